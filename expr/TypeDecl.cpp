#include "expr/TypeDecl.h"

#include "expr/Expression.h"
#include "expr/ProgramFileCache.h"
#include "foundation/ValueFormat.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QtGlobal>

namespace {

const char *const kBaseTypeNames[] = {
    "void",         "char",        "unsigned char", "short",     "unsigned short",     "int",
    "unsigned int", "long",        "unsigned long", "long long", "unsigned long long", "float",
    "double",       "long double", "bool"};

struct Synonym
{
    const char *synonym;
    const char *canonical;
};

// Table order matters: the first synonym found as a whole word wins.
const Synonym kSynonyms[] = {
    {"unsigned long long int", "unsigned long long"},
    {"long long unsigned int", "unsigned long long"},
    {"long ulong", "unsigned long long"},
    {"ullong", "unsigned long long"},
    {"unsigned long int", "unsigned long"},
    {"long unsigned int", "unsigned long"},
    {"long uint", "unsigned long"},
    {"ulong", "unsigned long"},
    {"uint", "unsigned int"},
    {"unsigned short int", "unsigned short"},
    {"short unsigned int", "unsigned short"},
    {"ushort", "unsigned short"},
    {"uchar", "unsigned char"},
    {"signed long long int", "long long"},
    {"long long int", "long long"},
    {"signed long long", "long long"},
    {"long long signed int", "long long"},
    {"signed llong", "long long"},
    {"llong", "long long"},
    {"long int", "long"},
    {"signed long int", "long"},
    {"signed long", "long"},
    {"long signed int", "long"},
    {"signed int", "int"},
    {"signed short", "short"},
    {"short int", "short"},
    {"short signed int", "short"},
    {"signed short int", "short"},
};

// The one spelling of a run of C's integer and floating keywords in any order
// ("unsigned" -> "unsigned int", "long unsigned" -> "unsigned long", "int long long" ->
// "long long"). "signed char" stays: it is a type of its own, signed where plain char is not.
QString CanonicalKeywordRun(const QString &run)
{
    const QStringList words = run.split(u' ', Qt::SkipEmptyParts);
    const qsizetype longs = words.count(QStringLiteral("long"));
    const bool isUnsigned = words.contains(QStringLiteral("unsigned"));
    const bool isSigned = words.contains(QStringLiteral("signed"));
    const QString sign = isUnsigned ? QStringLiteral("unsigned ") : QString();
    if (words.contains(QStringLiteral("double")))
        return longs != 0 ? QStringLiteral("long double") : QStringLiteral("double");
    if (words.contains(QStringLiteral("char")))
        return isUnsigned ? QStringLiteral("unsigned char")
               : isSigned ? QStringLiteral("signed char")
                          : QStringLiteral("char");
    if (words.contains(QStringLiteral("short")))
        return sign + QStringLiteral("short");
    if (longs >= 2)
        return sign + QStringLiteral("long long");
    if (longs == 1)
        return sign + QStringLiteral("long");
    return sign + QStringLiteral("int");
}

QString CanonicalKeywords(const QString &text)
{
    static const QRegularExpression run(QStringLiteral(
        R"(\b(?:signed|unsigned|char|short|int|long|double)(?:\s+(?:signed|unsigned|char|short|int|long|double))*\b)"));
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = run.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(from, match.capturedStart() - from);
        out += CanonicalKeywordRun(match.captured());
        from = match.capturedEnd();
    }
    return out + text.mid(from);
}

// Endings tested in order; "long double" before "double", the unsigned forms before the
// signed ones they end with.
struct Ending
{
    const char *text;
    U32 id;
};
const Ending kEndings[] = {
    {"bool", CTypeDecl::TYPE_BOOL},
    {"_Bool", CTypeDecl::TYPE_BOOL},
    {"unsigned char", CTypeDecl::TYPE_UNSIGNED_CHAR},
    {"char", CTypeDecl::TYPE_CHAR},
    {"unsigned short", CTypeDecl::TYPE_UNSIGNED_SHORT},
    {"short", CTypeDecl::TYPE_SHORT},
    {"unsigned long long", CTypeDecl::TYPE_UNSIGNED_LONG_LONG},
    {"long long", CTypeDecl::TYPE_LONG_LONG},
    {"unsigned int", CTypeDecl::TYPE_UNSIGNED_INT},
    {"unsigned long", CTypeDecl::TYPE_UNSIGNED_LONG},
    {"int", CTypeDecl::TYPE_INT},
    {"long double", CTypeDecl::TYPE_LONG_DOUBLE},
    {"long", CTypeDecl::TYPE_LONG},
    {"float", CTypeDecl::TYPE_FLOAT},
    {"double", CTypeDecl::TYPE_DOUBLE},
};

const char *const kQualifiers[] = {"const", "volatile", "restrict", "_Atomic"};
const char *const kStorageClasses[] = {"static", "register", "auto", "extern", "mutable"};
// Removed from the base text: the storage words that may precede a type.
const char *const kRemovedStorageWords[] = {"static", "register", "auto"};
const char *const kTypeKeywords[] = {"enum", "struct", "union", "class", "typedef"};

QRegularExpression WholeWord(const QString &word, bool caseInsensitive)
{
    return QRegularExpression(
        QStringLiteral("\\b") + QRegularExpression::escape(word) + QStringLiteral("\\b"),
        caseInsensitive ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
}

// Removes every whole-word occurrence of the words: "const" goes, "constraint_t" stays.
template <size_t N> QString RemoveWords(QString text, const char *const (&words)[N])
{
    for (const char *word : words)
        text.remove(WholeWord(QString::fromLatin1(word), false));
    return text.simplified();
}

template <size_t N> bool IsOneOf(const QString &token, const char *const (&words)[N])
{
    for (const char *word : words) {
        if (token == QLatin1StringView(word))
            return true;
    }
    return false;
}

// Whether the text begins with the whole word: "struct s" and "struct" do, "structure" does not.
// A plain comparison, since every evaluation asks this of its operands' types (a regular
// expression built per call made that most of an evaluation's time).
bool BeginsWithWord(const QString &text, const char *word)
{
    const QLatin1StringView start(word);
    if (!text.startsWith(start))
        return false;
    if (text.size() == start.size())
        return true;
    // The word ends where a character other than an ASCII letter, digit or '_' follows, as a
    // regular expression's \b sees it.
    const char16_t next = text[start.size()].unicode();
    const bool wordCharacter = (next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z') ||
                               (next >= u'0' && next <= u'9') || next == u'_';
    return !wordCharacter;
}

// The core's answer for a basic type of the ELF class; false when it has none.
bool AskCore(U32 elfClass, U32 typeId, Util::C_TYPE_INFO *info)
{
    *info = Util::GetCTypeInfo(int(elfClass), int(typeId));
    return info->Size != 0;
}

U64 CoreSize(U32 elfClass, U32 typeId)
{
    Util::C_TYPE_INFO info{};
    return AskCore(elfClass, typeId, &info) ? info.Size : 0;
}

// The cache of descriptions, keyed by ELF class and the whole text (or basic id).
CProgramFileCache<QString, CTypeDecl> &Cache()
{
    // Type texts come from the program's types and what users type: a few thousand at most in
    // use at once.
    static CProgramFileCache<QString, CTypeDecl> cache(4096);
    return cache;
}

QString TextKey(int elfClass, const QString &text)
{
    return QStringLiteral("%1 text ").arg(elfClass) + text;
}

QString BasicKey(int elfClass, int basicTypeId)
{
    return QStringLiteral("%1 basic %2").arg(elfClass).arg(basicTypeId);
}

} // namespace

CTypeDecl::CTypeDecl(int elfClass, const QString &text)
{
    const QString key = TextKey(elfClass, text);
    if (const CTypeDecl *hit = Cache().Find(key)) {
        *this = *hit;
        return;
    }
    ElfClass = U32(elfClass);
    FullText = NormalizeSynonyms(text);
    Parse(FullText);
    Cache().Insert(key, *this);
}

CTypeDecl::CTypeDecl(int elfClass, int basicTypeId)
{
    const QString key = BasicKey(elfClass, basicTypeId);
    if (const CTypeDecl *hit = Cache().Find(key)) {
        *this = *hit;
        return;
    }
    FullText = GetBaseTypeName(basicTypeId);
    BaseText = FullText;
    Name = FullText;
    Kind = U32(basicTypeId);
    ElfClass = U32(elfClass);
    Util::C_TYPE_INFO info{};
    if (AskCore(ElfClass, Kind, &info)) {
        Size = info.Size;
        Attr = info.Reserved;
        IsSigned = (info.Flags & 0xFF) != 0 ? 1 : 0;
    }
    Cache().Insert(key, *this);
}

QString CTypeDecl::NormalizeSynonyms(const QString &text)
{
    for (const Synonym &row : kSynonyms) {
        const QString synonym = QString::fromLatin1(row.synonym);
        if (!text.contains(synonym))
            continue;
        const QRegularExpression word = WholeWord(synonym, true);
        if (!word.match(text).hasMatch())
            continue; // only inside a longer word ("uint" in uint32_t)
        QString normalised = text;
        normalised.replace(word, QString::fromLatin1(row.canonical));
        return CanonicalKeywords(normalised);
    }
    return CanonicalKeywords(text);
}

U32 CTypeDecl::GetBaseTypeId(const QString &name)
{
    const QString normalised = NormalizeSynonyms(name.trimmed());
    for (const Ending &ending : kEndings) {
        const QLatin1StringView text(ending.text);
        if (!normalised.endsWith(text))
            continue;
        // Only the whole word counts: "myint" and "point" are no int.
        const qsizetype before = normalised.size() - text.size() - 1;
        if (before < 0 || normalised[before] == u' ')
            return ending.id;
    }
    return TYPE_VOID;
}

QString CTypeDecl::GetBaseTypeName(int basicTypeId)
{
    if (basicTypeId < 0 || basicTypeId > int(TYPE_BOOL))
        return QString();
    return QString::fromLatin1(kBaseTypeNames[basicTypeId]);
}

int CTypeDecl::Parse(const QString &text)
{
    // The expression tokenizer cuts the text at declarator characters; blanks join words, so
    // "const char" stays one token and only words beside a declarator stand alone. The rewriting
    // may turn a "*" or "&" into its prefix mark: both are declarators here.
    QStringList tokens = CExpression(text).GetTokens();
    for (QString &token : tokens) {
        token.replace(Expr_DereferenceMark, QStringLiteral("*"));
        token.replace(Expr_AddressOfMark, QStringLiteral("&"));
    }

    Qualifiers.clear();
    Declarators.clear();
    StorageClass.clear();
    for (const QString &token : tokens) {
        if (IsOneOf(token, kQualifiers))
            Qualifiers.append(token);
        if (StorageClass.isEmpty() && IsOneOf(token, kStorageClasses))
            StorageClass = token;
        if (token == u"[" || token == u"*" || token == u"&")
            Declarators.append(token);
    }

    QString base = RemoveWords(text, kRemovedStorageWords);
    for (const QChar cut : {u'*', u'&', u'[', u']'}) {
        const qsizetype at = base.indexOf(cut);
        if (at >= 0)
            base.truncate(at);
    }
    BaseText = RemoveWords(base, kQualifiers);
    Name = RemoveWords(BaseText, kTypeKeywords);

    // A struct, union or class named like a basic type is still no basic type.
    if (WholeWord(QStringLiteral("enum"), false).match(BaseText).hasMatch())
        Kind = TYPE_ENUM;
    else if (BeginsWithWord(BaseText, "struct") || BeginsWithWord(BaseText, "union") ||
             BeginsWithWord(BaseText, "class"))
        Kind = TYPE_VOID;
    else
        Kind = GetBaseTypeId(Name);

    if (text.contains(u'[') && ParseArrayInfo(text) != ARRAY_PARSE_OK)
        qWarning().noquote() << QStringLiteral("Error parsing array info: ") + text;

    Util::C_TYPE_INFO info{};
    if (Kind != TYPE_VOID && Declarators.isEmpty() && AskCore(ElfClass, Kind, &info)) {
        Size = info.Size;
        Attr = info.Reserved;
        IsSigned = (info.Flags & 0xFF) != 0 ? 1 : 0;
    } else {
        Size = GetDefaultSize();
        Attr = 0;
        IsSigned = 0;
    }
    // The core answers for plain char; "signed char" (int8_t) is signed on every target.
    if (Kind == TYPE_CHAR && Declarators.isEmpty() &&
        WholeWord(QStringLiteral("signed"), false).match(Name).hasMatch())
        IsSigned = 1;
    return 0;
}

int CTypeDecl::ParseArrayInfo(const QString &text)
{
    std::fill(std::begin(ArrayInfo), std::end(ArrayInfo), U64(0));
    // The elements of "char *[4]" are pointers, not chars.
    const qsizetype firstBracket = text.indexOf(u'[');
    const qsizetype star = text.indexOf(u'*');
    U64 elementSize = 0;
    if (star >= 0 && star < firstBracket)
        elementSize = CoreSize(ElfClass, TYPE_POINTER);
    else if (Kind != TYPE_VOID)
        elementSize = CoreSize(ElfClass, Kind);
    else
        elementSize = Core::GetAddrSize();

    U64 count = 0;
    U64 dimensions = 0;
    qsizetype position = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'[', position);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u']', open);
        if (close < 0)
            break;
        bool ok = false;
        const U64 dimension = text.mid(open + 1, close - open - 1).toULongLong(&ok, 10);
        if (!ok)
            break;
        U64 product = dimension;
        const bool overflow = count != 0 && __builtin_mul_overflow(count, dimension, &product);
        if (dimensions == ARRAY_MAX_DIMENSIONS || overflow) {
            std::fill(std::begin(ArrayInfo), std::end(ArrayInfo), U64(0));
            return ARRAY_PARSE_FAILED;
        }
        count = product;
        ArrayInfo[ARRAY_FIRST_DIMENSION + dimensions] = dimension;
        ++dimensions;
        position = close + 1;
    }
    U64 total = 0;
    if (__builtin_mul_overflow(count, elementSize, &total)) {
        std::fill(std::begin(ArrayInfo), std::end(ArrayInfo), U64(0));
        return ARRAY_PARSE_FAILED;
    }
    ArrayInfo[ARRAY_TOTAL_SIZE] = total;
    ArrayInfo[ARRAY_ELEMENT_SIZE] = elementSize;
    ArrayInfo[ARRAY_ELEMENT_COUNT] = count;
    ArrayInfo[ARRAY_DIMENSION_COUNT] = dimensions;
    return ARRAY_PARSE_OK;
}

U64 CTypeDecl::GetDefaultSize() const
{
    if (FullText.isEmpty())
        return 0;
    // The outermost shape decides: a pointer to an enumeration has the size of a pointer.
    const QString last = LastDeclarator();
    if (last == u"*")
        return CoreSize(ElfClass, TYPE_POINTER);
    if (last == u"[")
        return ArrayInfo[ARRAY_TOTAL_SIZE] != 0 ? ArrayInfo[ARRAY_TOTAL_SIZE]
                                                : CoreSize(ElfClass, TYPE_POINTER);
    if (!last.isEmpty())
        return 0; // a reference
    if (IsEnum())
        return CoreSize(ElfClass, TYPE_ENUM);
    return Kind != TYPE_VOID ? CoreSize(ElfClass, Kind) : 0;
}

bool CTypeDecl::StartsWithWord(const char *word) const
{
    return Declarators.isEmpty() && BeginsWithWord(BaseText, word);
}

bool CTypeDecl::IsEnum() const
{
    return Kind == TYPE_ENUM || StartsWithWord("enum");
}

bool CTypeDecl::IsStruct() const
{
    return StartsWithWord("struct");
}

bool CTypeDecl::IsUnion() const
{
    return StartsWithWord("union");
}

bool CTypeDecl::IsClass() const
{
    return StartsWithWord("class");
}

bool CTypeDecl::IsSinglePointer() const
{
    return Declarators.size() == 1 && Declarators.first() == u"*";
}

bool CTypeDecl::IsIntegerOrPointer() const
{
    const QString last = LastDeclarator();
    if (last == u"*")
        return true;
    return last.isEmpty() && Kind != TYPE_VOID && Kind != TYPE_FLOAT && Kind != TYPE_DOUBLE &&
           Kind != TYPE_LONG_DOUBLE;
}

int CTypeDecl::GetTypeTag() const
{
    const QString last = LastDeclarator();
    if (last == u"*")
        return TAG_POINTER;
    if (last == u"&")
        return TAG_REFERENCE;
    if (last == u"[")
        return TAG_ARRAY;
    if (IsEnum())
        return TAG_ENUM;
    if (IsStruct())
        return TAG_STRUCT;
    if (IsUnion())
        return TAG_UNION;
    if (IsClass())
        return TAG_CLASS;
    if (Kind != TYPE_VOID && last.isEmpty())
        return TAG_BASE;
    return TAG_NONE;
}

CTypeDecl CTypeDecl::GetElementType() const
{
    const QString last = LastDeclarator();
    if (last == u"*")
        return CTypeDecl(int(ElfClass), FullText.left(FullText.lastIndexOf(u'*')).trimmed());
    if (last == u"&")
        return CTypeDecl(int(ElfClass), FullText.left(FullText.lastIndexOf(u'&')).trimmed());
    if (last == u"[") {
        const qsizetype open = FullText.indexOf(u'[');
        const qsizetype close = FullText.indexOf(u']');
        if (open >= 0 && open < close) {
            QString element = FullText;
            element.remove(open, close - open + 1);
            return CTypeDecl(int(ElfClass), element.simplified());
        }
    }
    return CTypeDecl();
}
