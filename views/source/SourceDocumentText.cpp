#include "views/source/SourceDocumentText.h"

#include "foundation/ProjectFileGateway.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/SourceFileQueries.h"

#include <QFile>
#include <QFileInfo>

#include <array>

namespace {

const QByteArray UTF8_BOM("\xEF\xBB\xBF");

} // namespace

QString SrcDoc_Decode(const QByteArray &bytes, SRCDOC_ENCODING *encoding)
{
    SRCDOC_ENCODING found;
    const QString decoded = Util::DecodeText(bytes, &found.Codec);
    // The decoders drop a leading mark; only UTF-8 needs to be told to write it back.
    found.Utf8Bom =
        bytes.startsWith(UTF8_BOM) && found.Codec.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
    QString text;
    text.reserve(decoded.size());
    std::array<int, 3> counts = {0, 0, 0};
    const qsizetype size = decoded.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = decoded.at(i);
        quint8 kind;
        if (c == QLatin1Char('\n')) {
            kind = SRCDOC_LINE_END_LF;
        } else if (c == QLatin1Char('\r')) {
            if (i + 1 < size && decoded.at(i + 1) == QLatin1Char('\n')) {
                kind = SRCDOC_LINE_END_CRLF;
                ++i;
            } else {
                kind = SRCDOC_LINE_END_CR;
            }
        } else {
            text.append(c);
            continue;
        }
        text.append(QLatin1Char('\n'));
        found.LineEnds.append(kind);
        ++counts[kind];
    }
    int best = SRCDOC_LINE_END_LF;
    for (int kind = 0; kind < int(counts.size()); ++kind) {
        if (counts[kind] > counts[best])
            best = kind;
    }
    found.DefaultLineEnd = quint8(best);
    if (encoding)
        *encoding = found;
    return text;
}

QByteArray SrcDoc_Encode(const QString &text, const SRCDOC_ENCODING &encoding)
{
    QString withEnds;
    withEnds.reserve(text.size() + text.size() / 16);
    int breakIndex = 0;
    for (const QChar c : text) {
        if (c != QLatin1Char('\n')) {
            withEnds.append(c);
            continue;
        }
        const quint8 kind = breakIndex < encoding.LineEnds.size() ? encoding.LineEnds.at(breakIndex)
                                                                  : encoding.DefaultLineEnd;
        ++breakIndex;
        if (kind == SRCDOC_LINE_END_CRLF)
            withEnds.append(QLatin1String("\r\n"));
        else if (kind == SRCDOC_LINE_END_CR)
            withEnds.append(QLatin1Char('\r'));
        else
            withEnds.append(QLatin1Char('\n'));
    }
    QByteArray bytes = Util::EncodeText(withEnds, encoding.Codec);
    if (encoding.Utf8Bom)
        bytes.prepend(UTF8_BOM);
    return bytes;
}

SRCDOC_LOAD_RESULT SrcDoc_ReadFile(const QString &path, QByteArray *bytes)
{
    if (path.isEmpty())
        return SRCDOC_MISSING;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return SRCDOC_NOT_REGULAR;
    if (!VFile::FileExists(path))
        return SRCDOC_MISSING;
    if (info.exists()) {
        if (info.size() > SRCDOC_MAX_FILE_SIZE)
            return SRCDOC_TOO_LARGE;
        if (!bytes)
            return info.isReadable() ? SRCDOC_LOADED : SRCDOC_UNREADABLE;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return SRCDOC_UNREADABLE;
        // Read at most one byte past the limit: a file that grew meanwhile is still refused.
        const QByteArray data = file.read(SRCDOC_MAX_FILE_SIZE + 1);
        if (data.size() > SRCDOC_MAX_FILE_SIZE)
            return SRCDOC_TOO_LARGE;
        *bytes = data;
        return SRCDOC_LOADED;
    }
    // A virtual file (exports written to memory).
    const QByteArray data = VFile::ReadData(path);
    if (data.size() > SRCDOC_MAX_FILE_SIZE)
        return SRCDOC_TOO_LARGE;
    if (bytes)
        *bytes = data;
    return SRCDOC_LOADED;
}

bool SrcDoc_WriteFile(const QString &path, const QByteArray &bytes, bool confined, QString *error)
{
    // The user's own file that is a link is saved where the link leads, as editors do.
    return FileGateway_SaveUserFile(path, bytes, confined, error);
}

QString SrcDoc_GetLoadResultText(SRCDOC_LOAD_RESULT result, const QString &path)
{
    switch (result) {
    case SRCDOC_LOADED:
        return QString();
    case SRCDOC_MISSING:
        return QStringLiteral("File not found: %1").arg(path);
    case SRCDOC_NOT_REGULAR:
        return QStringLiteral("Not a regular file: %1").arg(path);
    case SRCDOC_TOO_LARGE:
        return QStringLiteral("File too large to open as a document (the limit is %1 MB): %2")
            .arg(SRCDOC_MAX_FILE_SIZE / (1024 * 1024))
            .arg(path);
    case SRCDOC_UNREADABLE:
        return QStringLiteral("File could not be read: %1").arg(path);
    }
    return QString();
}

QString SrcDoc_GetKeyPath(const QString &path)
{
    return VFile::CleanPath(path);
}

I32 SrcDoc_GetFileNo(const QString &path)
{
    if (path.isEmpty())
        return 0;
    // The program's lookup falls back on the first file of the same name: a file of that name
    // in another folder is the program's file only while the program's own one is missing
    // (the document is where it was found) or when only a name was given.
    const I32 fileNo = ELF_GetSrcFileNumber(path);
    if (fileNo != 0 && fileNo != -1) {
        const bool bareName = !path.contains(QLatin1Char('/')) && !path.contains(QLatin1Char('\\'));
        if (bareName || SrcDoc_GetKeyPath(ELF_GetSrcFilePath(U32(fileNo))) == SrcDoc_GetKeyPath(path) ||
            !ELF_SrcFileExists(U32(fileNo)) || ELF_IsSrcFileFoundAt(U32(fileNo), path))
            return fileNo;
    }
    // djb2 over the UTF-8 bytes of the whole cleaned path: Latin-1 would fold every other
    // script to "?" and make unrelated paths equal.
    U32 hash = 5381;
    for (const char c : SrcDoc_GetKeyPath(path).toUtf8())
        hash = hash * 33u + U32(static_cast<unsigned char>(c));
    if (hash == 0 || hash == ~U32(0))
        hash = 1;
    return I32(hash);
}
