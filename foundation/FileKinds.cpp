/*
 * Tells the kind of a file from its extension and, for ELF, S-record and HEX files without one,
 * from its first bytes. The filter strings serve two purposes: MatchesFilter compares an extension
 * with their entries, and DialogFilter turns them into the text of a file dialog filter through
 * AdaptFilter. Only IsElfFile, IsMotFile, IsHexFile and IsProgramFile, which calls them, may read
 * the file; the other tests judge the name alone.
 */
#include "foundation/FileKinds.h"

#include "foundation/VFile.h"

#include <QByteArray>
#include <QStringList>

#include <cstring>

namespace VFile {

// Entries are separated by one space. MatchesFilter lowers the extension but not the entries, so
// each kind needs its lower-case entry; "*.H" matches nothing there and "*.h" covers both
// spellings.
const char *const FILTER_PROGRAM_FILES = "*.bin *.mot *.srec *.hex *.elf *.out *.axf";
const char *const FILTER_ELF_FILES = "*.elf *.out *.axf";
const char *const FILTER_MOT_FILES = "*.mot *.srec";
const char *const FILTER_HEX_FILES = "*.hex";
const char *const FILTER_SVD_FILES = "*.svd *.xml";
const char *const FILTER_SOURCE_FILES = "*.h *.c *.hpp *.cpp *.hh *.cc *.H *.C *.hxx *.cxx *.s";
const char *const FILTER_HEADER_FILES = "*.h *.hpp *.hh *.H *.hxx";
const char *const FILTER_PROJECT_FILES = "*.vorproj";
const char *const FILTER_DOCUMENT_FILES = "*.txt *.pdf *.html";
const char *const FILTER_LIBRARY_FILES = "*.dll *.so *.dylib";
const char *const FILTER_CSV_FILES = "*.csv";
const char *const FILTER_ASM_FILES = "*.s *.asm";
const char *const FILTER_XML_FILES = "*.xml";
const char *const FILTER_ALL_FILES = "*";

namespace {

// ELF magic, 32-bit class, little-endian, version 1, OS ABI 0, ABI version 0, padding.
const unsigned char elf32LittleSignature[12] = {0x7F, 0x45, 0x4C, 0x46, 0x01, 0x01,
                                                0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

// Content tests apply to names without an extension; a dot in a folder name does
// not count as one.
bool HasNoExtension(const QString &path)
{
    return GetExtension(GetFileName(path)).isEmpty();
}

bool StartsWith(const QString &path, const void *signature, int length)
{
    QByteArray head = ReadData(path, length);
    // The size is compared first, because a file shorter than the signature gives fewer bytes than
    // memcmp would read. memcmp rather than a string comparison, as a signature may hold zero
    // bytes.
    return head.size() == length &&
           std::memcmp(head.constData(), signature, static_cast<size_t>(length)) == 0;
}

// Builds the "label (patterns)" form that Qt file dialogs take apart: "CSV Files" with "*.csv"
// gives "CSV Files (*.csv *.CSV)".
QString DialogFilter(const char *label, const QString &patterns)
{
    return QString::fromLatin1(label) + QStringLiteral(" (") + AdaptFilter(patterns) + QLatin1Char(')');
}

// Extension is lower case and has no dot, the form that GetKindDescription compares with.
struct KIND_DESCRIPTION
{
    const char *Extension;
    const char *Description;
};

const KIND_DESCRIPTION kindDescriptions[] = {
    {"elf", "Executable and Linkable Format File"},
    {"out", "Executable and Linkable Format File"},
    {"axf", "Executable and Linkable Format File"},
    {"bin", "Binary Data File"},
    {"mot", "Motorola S-Record File"},
    {"hex", "Intel Hexadecimal File"},
    {"srec", "S-Record File"},
    {"h", "C Header File"},
    {"c", "C Source File"},
    {"s", "Assembly Script"},
    {"asm", "Assembly Code File"},
    {"hpp", "C++ Header File"},
    {"cpp", "C++ Source File"},
    {"svd", "System View Descr. File"},
    {"xml", "Xml File"},
    {"vorta", "Vorta Script File"},
    {"js", "Java Script File"},
    {"vorproj", "Telvo - The Vorta Debugger project file"},
};

} // namespace

QString AdaptFilter(const QString &filter)
{
    QStringList patterns;
    const QStringList parts = filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Adds the upper-case form of each pattern for dialogs that match by letter case, without
    // duplicates: "*.h *.H" stays as it is. Mixed case such as "*.Hex" is not covered, and a plain
    // "*" has no second form.
    for (const QString &part : parts) {
        if (!patterns.contains(part))
            patterns.append(part);
        QString upper = part.toUpper();
        if (part.startsWith(QLatin1String("*.")) && !patterns.contains(upper))
            patterns.append(upper);
    }
    return patterns.join(QLatin1Char(' '));
}

bool MatchesFilter(const QString &name, const QString &filter)
{
    QString extension = GetExtension(name).toLower();
    // Splitting keeps empty parts, so without this test a doubled space in a filter would match a
    // name without an extension.
    if (extension.isEmpty())
        return false;
    const QStringList parts = filter.split(QLatin1Char(' '));
    for (QString part : parts) {
        part.remove(QLatin1String("*."));
        // The entire extension has to be equal, so "s" does not match "*.svd". There are no
        // wildcards: "*" does not match every name here.
        if (part == extension)
            return true;
    }
    return false;
}

bool IsProgramFile(const QString &path)
{
    // The name test comes first, so a file with a listed extension is accepted without being
    // opened.
    return MatchesFilter(path, QLatin1String(FILTER_PROGRAM_FILES)) || IsElfFile(path) || IsMotFile(path) ||
           IsHexFile(path);
}

bool IsBinaryFile(const QString &path)
{
    return GetExtension(path).toLower() == QLatin1String("bin");
}

bool IsElfFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (MatchesFilter(path, QLatin1String(FILTER_ELF_FILES)))
        return true;
    // All 12 bytes have to agree, so an ELF file of another class or byte order is recognised by
    // its extension only.
    return HasNoExtension(path) && StartsWith(path, elf32LittleSignature, sizeof elf32LittleSignature);
}

bool IsMotFile(const QString &path)
{
    if (MatchesFilter(path, QLatin1String(FILTER_MOT_FILES)))
        return true;
    // Judges by the character that opens an S-record line. The test for an empty path is needed
    // because such a path has no extension either and would otherwise be read.
    return !path.isEmpty() && HasNoExtension(path) && StartsWith(path, "S", 1);
}

bool IsHexFile(const QString &path)
{
    if (MatchesFilter(path, QLatin1String(FILTER_HEX_FILES)))
        return true;
    return !path.isEmpty() && HasNoExtension(path) && StartsWith(path, ":", 1);
}

bool IsSvdFile(const QString &path)
{
    // Every "xml" file counts as well, whatever it contains.
    return MatchesFilter(path, QLatin1String(FILTER_SVD_FILES));
}

bool IsSourceFile(const QString &path)
{
    return MatchesFilter(path, QLatin1String(FILTER_SOURCE_FILES));
}

bool IsHeaderFile(const QString &path)
{
    return MatchesFilter(path, QLatin1String(FILTER_HEADER_FILES));
}

bool IsProjectFile(const QString &path)
{
    return MatchesFilter(path, QLatin1String(FILTER_PROJECT_FILES));
}

bool IsDocumentFile(const QString &path)
{
    return MatchesFilter(path, QLatin1String(FILTER_DOCUMENT_FILES));
}

bool IsLibraryFile(const QString &path)
{
    return MatchesFilter(path, QLatin1String(FILTER_LIBRARY_FILES));
}

QString GetProgramFileFilter(bool withBinaryFiles)
{
    QString patterns = QLatin1String(FILTER_PROGRAM_FILES);
    if (!withBinaryFiles)
        patterns.remove(QLatin1String("*.bin "));
    return DialogFilter("Program Files", patterns);
}

QString GetAllFilesFilter()
{
    return DialogFilter("All Files", QLatin1String(FILTER_ALL_FILES));
}

QString GetSvdFileFilter()
{
    return DialogFilter("Svd Files", QLatin1String(FILTER_SVD_FILES));
}

QString GetCsvFileFilter()
{
    return DialogFilter("CSV Files", QLatin1String(FILTER_CSV_FILES));
}

QString GetAsmFileFilter()
{
    return DialogFilter("Assembly Code Files", QLatin1String(FILTER_ASM_FILES));
}

QString GetXmlFileFilter()
{
    return DialogFilter("Xml Files", QLatin1String(FILTER_XML_FILES));
}

QString GetProjectFileFilter()
{
    return DialogFilter("Project Files", QLatin1String(FILTER_PROJECT_FILES));
}

QString GetLibraryExtension()
{
    // Given without a dot, as is the script extension, because the file finder puts the dot in
    // when it retries a name.
    return QStringLiteral("so");
}

QString GetScriptExtension()
{
    return QStringLiteral("js");
}

QString GetKindDescription(const QString &extension)
{
    QString lower = extension.toLower();
    // The extension is expected without its dot; an unlisted one gives an empty text.
    for (const KIND_DESCRIPTION &kind : kindDescriptions) {
        if (lower == QLatin1String(kind.Extension))
            return QString::fromLatin1(kind.Description);
    }
    return QString();
}

int GetSourceLanguage(const QString &extension)
{
    // Judged by the extension alone, so an "h" file counts as C even if C++ code includes it.
    QString lower = extension.toLower();
    if (lower == QLatin1String("cpp") || lower == QLatin1String("hpp"))
        return SOURCE_LANGUAGE_CPP;
    if (lower == QLatin1String("c") || lower == QLatin1String("h"))
        return SOURCE_LANGUAGE_C;
    if (lower == QLatin1String("asm") || lower == QLatin1String("s"))
        return SOURCE_LANGUAGE_ASM;
    return SOURCE_LANGUAGE_NONE;
}

} // namespace VFile
