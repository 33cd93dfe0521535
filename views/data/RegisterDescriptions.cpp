/*
 * Loads register description files into a shared tree and answers lookups by passing them to the
 * tree functions. ReadDescriptionFiles either extends the current tree or starts a new one,
 * depending on the file list and on whether a copy still holds the tree. The register width is
 * settled before the files are read, because both readers need it.
 */
#include "views/data/RegisterDescriptions.h"

#include "device/plugins/CorePluginHost.h"
#include "views/data/RegisterReader.h"

#include <algorithm>

namespace {

enum : U32
{
    DEFAULT_REGISTER_BITS = 32, // while no core is loaded
};

} // namespace

CRegisterDescriptions::CRegisterDescriptions() : m_Tree(std::make_shared<REGISTER_TREE>()) {}

CRegisterDescriptions::~CRegisterDescriptions() = default;

U32 CRegisterDescriptions::GetRegisterWidth() const
{
    // A width set by the caller wins; otherwise the core's size in bytes is converted, so 4 gives
    // 32. A reported size of 0 also falls back to the default.
    if (m_RegisterWidth)
        return m_RegisterWidth;
    const U32 bytes = Core::IsInitialized() ? Core::GetStaticInfo().RegSize : 0;
    return bytes ? bytes * 8 : DEFAULT_REGISTER_BITS;
}

void CRegisterDescriptions::ReadDescriptionFiles(const QStringList &files)
{
    // With a and b loaded, the list a, b, c allows reading c alone, while a, c forces a rebuild
    // because b's nodes must go. With nothing loaded this is true.
    const bool onlyAdded = std::all_of(m_Tree->LoadedFiles.begin(), m_Tree->LoadedFiles.end(),
                                       [&](const QString &file) { return files.contains(file); });
    QStringList toRead = files;
    // A tree others still use is never changed under them: adding files to it builds a new
    // tree from every file.
    if (onlyAdded && m_Tree.use_count() == 1) {
        toRead.removeIf([&](const QString &file) { return m_Tree->LoadedFiles.contains(file); });
    } else {
        DeleteAllNodes();
    }
    const U32 width = GetRegisterWidth();
    for (const QString &file : toRead) {
        REGISTER_FILE opened;
        RegisterReader_OpenFile(&opened, file);
        RegisterReader_ReadCpuRegisters(m_Tree.get(), opened, width);
        RegisterReader_ReadSvd(m_Tree.get(), opened, width);
    }
    // Runs once after the last file, over the whole tree, so when extending it also meets nodes
    // finished by an earlier call.
    RegisterTree_Finish(m_Tree.get());
    // Replaced last, since the old list decides above which files are still to be read.
    m_Tree->LoadedFiles = files;
}

// Node pointers taken from the old tree dangle afterwards unless a copy still holds it.
void CRegisterDescriptions::DeleteAllNodes()
{
    m_Tree = std::make_shared<REGISTER_TREE>();
}

REGISTER_NODE *CRegisterDescriptions::FindNodeByName(const QString &text, int caseSensitivity) const
{
    return RegisterTree_FindNode(m_Tree.get(), text, caseSensitivity);
}

REGISTER_NODE *CRegisterDescriptions::FindRegisterByName(const QString &text, int caseSensitivity) const
{
    return RegisterTree_FindRegister(m_Tree.get(), text, caseSensitivity);
}

U64 CRegisterDescriptions::GetNodeAddress(const REGISTER_NODE *node, bool *valid) const
{
    return Register_GetNodeAddress(node, valid);
}

QStringList CRegisterDescriptions::GetCpuRegisterNames(U32 cpuIndex) const
{
    return RegisterTree_GetCpuRegisterNames(m_Tree.get(), cpuIndex);
}

QList<REGISTER_NODE *> CRegisterDescriptions::CollectRegisters(REGISTER_NODE *node, bool all) const
{
    return Register_CollectRegisters(node, all);
}

bool CRegisterDescriptions::IsCpuIndexRegister(const REGISTER_NODE *node) const
{
    return Register_IsCpuIndexRegister(node);
}

QString CRegisterDescriptions::GetNodePath(const REGISTER_NODE *node) const
{
    return node ? Register_GetNodePath(node) : QString();
}
