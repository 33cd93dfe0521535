#include "views/data/RegisterReader.h"

#include "expr/TypeDecl.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"

#include <QHash>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Where registers are being read inside clusters.
struct CLUSTER_CONTEXT
{
    U64 Offset = 0; // added to every register's offset
    int Index = -1; // array position appended to register names; -1 none
    // The names of the enclosing clusters, each followed by ".", as the file names them ("RXD.",
    // "CH[2]."): registers of two clusters may share a name, and their paths must not.
    QString Prefix;
};

// What one file's reading has spent and where it is reported.
struct READER
{
    REGISTER_TREE *Tree = nullptr;
    QString Path;
    U32 Width = 32; // the core's register width in bits
    U64 Spent = 0;
    bool OverBudget = false;
    const REGISTER_FILE *File = nullptr;
    // Offsets of the file's line breaks, read from the file when the first message needs a line
    // number (the parser has written over the document's own text).
    QList<qsizetype> LineBreaks;
    bool LineBreaksRead = false;
    // The element holding the file's peripherals, for derivedFrom paths that start at one.
    const XML_NODE *Peripherals = nullptr;
    // Named children of the containers derivedFrom has searched, by container and kind.
    QHash<QPair<const XML_NODE *, QByteArray>, QHash<QString, const XML_NODE *>> NamedChildren;
    // Messages already given: an element read once per array position reports once.
    QSet<QString> Reported;
    // The sub-group and display name of every register read into a parent, for telling apart
    // registers whose paths would be the same.
    QHash<const REGISTER_NODE *, QSet<QString>> RegisterPaths;
    // The cluster elements whose content is being read, outermost first (with the elements
    // they derive from).
    QList<const XML_NODE *> Expanding;
};

// What became of an element that may describe an array.
enum DIM_RESULT
{
    DIM_SINGLE,   // no array: the node itself is added
    DIM_EXPANDED, // the copies are added, the node is discarded
    DIM_SKIPPED,  // over a cap or no count: nothing is added, the node is discarded
};

REGISTER_MESSAGE_OBSERVER g_Observer = nullptr;

void Report(int level, const QString &text)
{
    if (level == REGISTER_MESSAGE_DEBUG)
        LOG_Debug(text);
    else
        LOG_Warning(text);
    if (g_Observer)
        g_Observer(level, text);
}

// The 1-based line of an element, 0 when unknown. The parser works in place, so element names
// point into the document's text at their original offsets.
int LineOf(READER *reader, const XML_NODE *element)
{
    if (!element || !reader->File)
        return 0;
    const QByteArray &text = reader->File->Document.Text;
    const qsizetype offset = element->name() - text.constData();
    if (offset < 0 || offset > text.size())
        return 0;
    if (!reader->LineBreaksRead) {
        reader->LineBreaksRead = true;
        const QByteArray original = VFile::ReadData(reader->Path);
        for (qsizetype i = original.indexOf('\n'); i >= 0; i = original.indexOf('\n', i + 1))
            reader->LineBreaks.append(i);
    }
    const auto before = std::lower_bound(reader->LineBreaks.cbegin(), reader->LineBreaks.cend(), offset);
    return int(before - reader->LineBreaks.cbegin()) + 1;
}

// A warning about one element, with the file and the element's line.
void ReportAt(READER *reader, const XML_NODE *element, const QString &text)
{
    const QString message = QStringLiteral("Register description %1 line %2: %3")
                                .arg(reader->Path, QString::number(LineOf(reader, element)), text);
    if (!reader->Reported.contains(message)) {
        reader->Reported.insert(message);
        Report(REGISTER_MESSAGE_WARNING, message);
    }
}

// Counts `count` against the file's node budget; false (logged once, with the line of the
// element not read) when it is spent.
bool Spend(READER *reader, U64 count, const XML_NODE *element)
{
    if (reader->OverBudget)
        return false;
    reader->Spent += count;
    if (count <= REGISTER_MAX_NODES_PER_FILE && reader->Spent <= REGISTER_MAX_NODES_PER_FILE)
        return true;
    reader->OverBudget = true;
    ReportAt(reader, element,
             QStringLiteral("more than %1 nodes, the rest of the file is skipped")
                 .arg(U64(REGISTER_MAX_NODES_PER_FILE)));
    return false;
}

// ---- XML access: names compared without regard to case

const XML_NODE *Child(const XML_NODE *element, const char *name)
{
    return element ? element->first_node(name, 0, false) : nullptr;
}

const XML_NODE *Next(const XML_NODE *element, const char *name)
{
    return element->next_sibling(name, 0, false);
}

QString Text(const XML_NODE *element)
{
    return QString::fromUtf8(element->value(), qsizetype(element->value_size()));
}

// Every run of blanks becomes one blank; tabs and line breaks stay.
QString CollapseBlanks(QString text)
{
    while (text.contains(QLatin1String("  ")))
        text.replace(QLatin1String("  "), QLatin1String(" "));
    return text;
}

// The kept text of a child element: true when the element is present.
bool ReadText(QString *target, const XML_NODE *element, const char *name)
{
    const XML_NODE *child = Child(element, name);
    if (!child)
        return false;
    *target = CollapseBlanks(Text(child));
    return true;
}

bool ReadDescription(QString *target, const XML_NODE *element)
{
    const XML_NODE *child = Child(element, "description");
    if (!child)
        return false;
    *target = Text(child).simplified();
    return true;
}

// A child read by C rules through the XML layer: false when absent or no number.
bool ReadXmlNumber(const XML_NODE *element, const char *name, U64 *value)
{
    const XML_NODE *child = Child(element, name);
    if (!child)
        return false;
    // The layer answers its default for no number: two different defaults tell it apart.
    const U64 low = Xml_GetNumber(child, 0);
    if (low != Xml_GetNumber(child, 1))
        return false;
    *value = low;
    return true;
}

// A boolean element: "true" and "false" (the schema's words, any case) or a number.
void ReadFlag(U8 *flag, const XML_NODE *element, const char *name)
{
    if (const XML_NODE *child = Child(element, name)) {
        const QString word = Text(child).trimmed();
        if (word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            *flag = 1;
            return;
        }
        if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            *flag = 0;
            return;
        }
    }
    U64 value = 0;
    if (ReadXmlNumber(element, name, &value))
        *flag = value != 0 ? 1 : 0;
}

// Digits of a base from the whole text; false for an empty text, another character or overflow.
bool ParseDigits(const QByteArray &digits, int base, U64 *value)
{
    if (digits.isEmpty())
        return false;
    const char *begin = digits.constData();
    const char *end = begin + digits.size();
    std::from_chars_result result = std::from_chars(begin, end, *value, base);
    return result.ec == std::errc() && result.ptr == end;
}

// C rules: "0x" hexadecimal, a leading 0 octal, else decimal.
bool ParseCNumber(const QByteArray &text, U64 *value)
{
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseDigits(text.mid(2), 16, value);
    if (text.size() > 1 && text[0] == '0')
        return ParseDigits(text.mid(1), 8, value);
    return ParseDigits(text, 10, value);
}

// ---- Texts with fixed vocabularies

struct WORD_VALUE
{
    const char *Word;
    U32 Value;
};

const WORD_VALUE kAccessWords[] = {
    {"read-write", REGISTER_ACCESS_READ_WRITE}, {"rw", REGISTER_ACCESS_READ_WRITE},
    {"read-only", REGISTER_ACCESS_READ_ONLY},   {"ro", REGISTER_ACCESS_READ_ONLY},
    {"write-only", REGISTER_ACCESS_WRITE_ONLY}, {"wo", REGISTER_ACCESS_WRITE_ONLY},
};
const WORD_VALUE kReadActionWords[] = {
    {"clear", READ_ACTION_CLEAR},
    {"set", READ_ACTION_SET},
    {"modify", READ_ACTION_MODIFY},
    {"modifyExternal", READ_ACTION_MODIFY_EXTERNAL},
};
const WORD_VALUE kModifiedWriteWords[] = {
    {"oneToClear", MWV_ONE_TO_CLEAR},
    {"oneToSet", MWV_ONE_TO_SET},
    {"oneToToggle", MWV_ONE_TO_TOGGLE},
    {"zeroToClear", MWV_ZERO_TO_CLEAR},
    {"zeroToSet", MWV_ZERO_TO_SET},
    {"zeroToToggle", MWV_ZERO_TO_TOGGLE},
    {"clear", MWV_CLEAR},
    {"set", MWV_SET},
    {"modify", MWV_MODIFY},
};

template <size_t N> bool LookUpWord(const WORD_VALUE (&words)[N], const QString &text, U32 *value)
{
    for (const WORD_VALUE &word : words)
        if (text.compare(QLatin1String(word.Word), Qt::CaseInsensitive) == 0) {
            *value = word.Value;
            return true;
        }
    return false;
}

void ReadAccessAndType(REGISTER_NODE *node, const XML_NODE *element)
{
    if (const XML_NODE *access = Child(element, "access"))
        LookUpWord(kAccessWords, Text(access).trimmed(), &node->Access);
    if (const XML_NODE *type = Child(element, "type")) {
        const CTypeDecl decl(0, Text(type).trimmed());
        node->Type = decl.Kind <= CTypeDecl::TYPE_BOOL ? decl.Kind : 0;
    }
}

void ReadActions(REGISTER_NODE *node, const XML_NODE *element)
{
    if (const XML_NODE *action = Child(element, "readAction")) {
        // The whole vocabulary is compared without regard to case ("modifyExternal" too).
        const QString text = Text(action).trimmed();
        if (!LookUpWord(kReadActionWords, text, &node->ReadAction))
            node->ReadAction = READ_ACTION_NONE;
    }
    if (const XML_NODE *modified = Child(element, "modifiedWriteValues")) {
        const QString text = Text(modified).trimmed();
        if (text.isEmpty())
            node->ModifiedWriteValues = MWV_MODIFY;
        else
            LookUpWord(kModifiedWriteWords, text, &node->ModifiedWriteValues);
    }
}

// `width` 0 stands for the core's register width.
void ReadWriteConstraint(READER *reader, REGISTER_NODE *node, const XML_NODE *element, U64 width)
{
    node->WriteConstraint = WRITE_CONSTRAINT();
    node->WriteConstraint.Maximum = Register_MaxValueOfWidth(width ? width : reader->Width);
    const XML_NODE *constraint = Child(element, "writeConstraint");
    if (!constraint)
        return;
    ReadFlag(&node->WriteConstraint.WriteAsRead, constraint, "writeAsRead");
    ReadFlag(&node->WriteConstraint.UseEnumeratedValues, constraint, "useEnumeratedValues");
    if (const XML_NODE *range = Child(constraint, "range"))
        if (RegisterReader_ReadNumber(&node->WriteConstraint.Minimum, range, "minimum"))
            RegisterReader_ReadNumber(&node->WriteConstraint.Maximum, range, "maximum");
}

// ---- Bit ranges

U64 RegisterBits(const REGISTER_NODE *reg)
{
    return reg->Size >= 1 && reg->Size <= 64 ? reg->Size : 64;
}

// A field's bits: they must lie inside the register; otherwise the field has none.
bool SetBits(REGISTER_NODE *field, U64 lsb, U64 width, U64 registerBits)
{
    field->Mask = 0;
    field->Width = 0;
    field->Lsb = 0;
    if (width < 1 || width > 64 || lsb >= 64 || lsb + width > registerBits)
        return false;
    field->Width = U8(width);
    field->Lsb = U8(lsb);
    field->Mask = (~U64(0) >> (64 - width)) << lsb;
    return true;
}

bool ParseDecimal(const QString &text, U64 *value)
{
    return ParseDigits(text.trimmed().toLatin1(), 10, value);
}

void ReadBitRange(REGISTER_NODE *field, const XML_NODE *element, U64 registerBits)
{
    U64 first = 0;
    U64 second = 0;
    if (RegisterReader_ReadNumber(&first, element, "bitOffset") &&
        RegisterReader_ReadNumber(&second, element, "bitWidth")) {
        SetBits(field, first, second, registerBits);
        return;
    }
    if (RegisterReader_ReadNumber(&first, element, "lsb") &&
        RegisterReader_ReadNumber(&second, element, "msb")) {
        SetBits(field, first, second >= first ? second - first + 1 : 0, registerBits);
        return;
    }
    SetBits(field, 0, 0, registerBits);
    const XML_NODE *range = Child(element, "bitRange");
    if (!range)
        return;
    QString text = Text(range);
    text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    if (text.trimmed().isEmpty())
        return;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        if (ParseDecimal(text, &first))
            SetBits(field, first, 1, registerBits);
    } else if (ParseDecimal(text.left(colon), &second) && ParseDecimal(text.mid(colon + 1), &first)) {
        SetBits(field, first, second >= first ? second - first + 1 : 0, registerBits);
    }
}

// ---- Enumerated values

bool IsTrueText(const QString &text)
{
    const QString t = text.trimmed();
    return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1");
}

// Each element is a record of its own: one without a value never takes its neighbour's.
void ReadEnumeratedValues(READER *reader, REGISTER_NODE *field, const XML_NODE *element)
{
    const XML_NODE *list = Child(element, "enumeratedValues");
    for (const XML_NODE *item = Child(list, "enumeratedValue"); item; item = Next(item, "enumeratedValue")) {
        if (!Spend(reader, 1, item))
            return;
        ENUM_VALUE record;
        ReadText(&record.Name, item, "name");
        ReadDescription(&record.Description, item);
        QList<U64> values;
        const XML_NODE *value = Child(item, "value");
        if (value && RegisterReader_ParseEnumValue(Text(value), &values)) {
            for (U64 v : values) {
                record.Value = v;
                field->EnumeratedValues.insert(v, record);
            }
            record.Value = values.first();
            field->EnumTexts.append(QString::number(record.Value) + QLatin1Char(' ') +
                                    Util::Parenthesize(record.Description));
        } else if (value) {
            ReportAt(reader, item,
                     QStringLiteral("enumerated value \"%1\" has the value \"%2\", which is no number or bit "
                                    "pattern; it is skipped")
                         .arg(record.Name, Text(value).trimmed()));
        } else if (const XML_NODE *isDefault = Child(item, "isDefault");
                   isDefault && IsTrueText(Text(isDefault))) {
            field->HasDefaultEnum = true;
            field->DefaultEnum = record;
        } else {
            ReportAt(
                reader, item,
                QStringLiteral("enumerated value \"%1\" has neither a value nor isDefault; it is skipped")
                    .arg(record.Name));
        }
    }
}

// ---- Arrays

struct DIM_TEXTS
{
    bool IsRange = false;
    long long First = 0;
    long long Last = -1;
    QStringList List;

    QString At(U64 i) const
    {
        QString text;
        if (IsRange) {
            if (i <= U64(Last - First))
                text = QString::number(First + (long long)i);
        } else if (i < U64(List.size())) {
            text = List[qsizetype(i)];
        }
        return text.isEmpty() ? QString::number(i) : text;
    }
};

bool ParseCInteger(const QString &text, long long *value)
{
    QByteArray bytes = text.trimmed().toLatin1();
    const bool negative = bytes.startsWith('-');
    if (negative)
        bytes.remove(0, 1);
    U64 magnitude = 0;
    if (!ParseCNumber(bytes, &magnitude) || magnitude > U64(LLONG_MAX))
        return false;
    *value = negative ? -(long long)magnitude : (long long)magnitude;
    return true;
}

DIM_TEXTS ReadDimIndex(const XML_NODE *element)
{
    DIM_TEXTS texts;
    const XML_NODE *index = Child(element, "dimIndex");
    if (!index)
        return texts;
    const QString text = CollapseBlanks(Text(index));
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        long long first = 0;
        long long last = 0;
        if (ParseCInteger(text.left(dash), &first) && ParseCInteger(text.mid(dash + 1), &last) &&
            last >= first) {
            texts.IsRange = true;
            texts.First = first;
            texts.Last = last;
        }
        return texts;
    }
    texts.List = text.split(QLatin1Char(','));
    return texts;
}

qsizetype SubtreeSize(const REGISTER_NODE *node)
{
    qsizetype count = 1;
    for (const REGISTER_NODE *child : node->Children)
        count += SubtreeSize(child);
    return count;
}

// Copies of a register or field that describes an array, in position order. A field copy
// keeps its own width and moves by the stride; a copy whose bits leave the register has none.
DIM_RESULT ExpandDimension(READER *reader, const REGISTER_NODE *node, const XML_NODE *element,
                           const REGISTER_NODE *reg, QList<REGISTER_NODE *> *copies)
{
    if (!Child(element, "dim"))
        return DIM_SINGLE;
    U64 dim = 0;
    U64 increment = 0;
    const bool counted = RegisterReader_ReadNumber(&dim, element, "dim");
    RegisterReader_ReadNumber(&increment, element, "dimIncrement");
    if (increment < 1 || increment > REGISTER_MAX_DIM_INCREMENT)
        return DIM_SINGLE;
    if (!counted || dim == 0) {
        ReportAt(reader, element,
                 QStringLiteral("dim \"%1\" of \"%2\" is no count of 1 or more, the element is skipped")
                     .arg(Text(Child(element, "dim")).trimmed(), node->Name));
        return DIM_SKIPPED;
    }
    if (dim > REGISTER_MAX_DIM) {
        ReportAt(reader, element,
                 QStringLiteral("dim %1 of \"%2\" is above the limit of %3, the element is skipped")
                     .arg(dim)
                     .arg(node->Name)
                     .arg(U64(REGISTER_MAX_DIM)));
        return DIM_SKIPPED;
    }
    // The node itself was counted already; each copy costs its subtree.
    if (!Spend(reader, dim * U64(SubtreeSize(node)), element))
        return DIM_SKIPPED;
    const DIM_TEXTS texts = ReadDimIndex(element);
    for (U64 i = 0; i < dim; ++i) {
        REGISTER_NODE *copy = node->Clone();
        const QString index = texts.At(i);
        copy->Name.replace(QLatin1String("%s"), index);
        if (copy->Kind == RN_FIELD) {
            if (node->Width)
                SetBits(copy, U64(node->Lsb) + i * increment, node->Width, RegisterBits(reg));
        } else {
            copy->DisplayName.replace(QLatin1String("%s"), index);
            copy->AddressOffset += i * increment;
        }
        copies->append(copy);
    }
    return DIM_EXPANDED;
}

// What to add for a read node: the node itself, or its array's copies (the node is then
// freed), or nothing when a cap was reached.
QList<REGISTER_NODE *> NodeOrCopies(READER *reader, REGISTER_NODE *node, const XML_NODE *element,
                                    const REGISTER_NODE *reg)
{
    QList<REGISTER_NODE *> copies;
    if (ExpandDimension(reader, node, element, reg, &copies) == DIM_SINGLE)
        copies.append(node);
    else
        delete node;
    return copies;
}

// ---- Registers, clusters and fields

void ReadRegisters(READER *reader, REGISTER_NODE *node, const XML_NODE *element);

void ReadRegisterProperties(READER *reader, REGISTER_NODE *node, const XML_NODE *element)
{
    ReadText(&node->Name, element, "name");
    ReadDescription(&node->Description, element);
    ReadAccessAndType(node, element);
    RegisterReader_ReadNumber(&node->Size, element, "size");
    RegisterReader_ReadNumber(&node->ResetValue, element, "resetValue");
    node->IsCpuModeItem = 0;
    ReadFlag(&node->IsCpuModeItem, element, "iscpumodeitem");
    if (node->Kind != RN_REGISTER)
        ReadRegisters(reader, node, element);
}

void ReadField(READER *reader, REGISTER_NODE *field, const XML_NODE *element, const REGISTER_NODE *reg)
{
    ReadText(&field->Name, element, "name");
    ReadDescription(&field->Description, element);
    ReadAccessAndType(field, element);
    ReadBitRange(field, element, RegisterBits(reg));
    ReadEnumeratedValues(reader, field, element);
    ReadWriteConstraint(reader, field, element, field->Width);
    ReadActions(field, element);
}

void ReadFields(READER *reader, REGISTER_NODE *reg, const XML_NODE *element)
{
    const XML_NODE *fields = Child(element, "fields");
    if (!Child(fields, "field"))
        return;
    reg->DeleteChildren();
    for (const XML_NODE *item = Child(fields, "field"); item; item = Next(item, "field")) {
        if (!Spend(reader, 1, item))
            return;
        REGISTER_NODE *field = new REGISTER_NODE(RN_FIELD);
        field->Access = reg->Access;
        field->WriteConstraint = reg->WriteConstraint;
        field->ModifiedWriteValues = reg->ModifiedWriteValues;
        field->ReadAction = reg->ReadAction;
        ReadField(reader, field, item, reg);
        for (REGISTER_NODE *copy : NodeOrCopies(reader, field, item, reg)) {
            copy->Parent = reg;
            reg->Children.append(copy);
        }
    }
}

// ---- derivedFrom of registers and clusters

const XML_ATTRIBUTE *DerivedFrom(const XML_NODE *element)
{
    return element->first_attribute("derivedFrom", 0, false);
}

QString NameOf(const XML_NODE *element)
{
    const XML_NODE *name = Child(element, "name");
    return name ? CollapseBlanks(Text(name)) : QString();
}

// The `kind` ("register" or "cluster") child of `container` of that name, the first one when
// several share it; null when none. Each container is indexed once, so that a file of many
// derived elements is read in linear time.
const XML_NODE *FindNamedChild(READER *reader, const XML_NODE *container, const char *kind,
                               const QString &name)
{
    if (!container)
        return nullptr;
    const auto key = qMakePair(container, QByteArray(kind));
    auto found = reader->NamedChildren.find(key);
    if (found == reader->NamedChildren.end()) {
        found = reader->NamedChildren.insert(key, {});
        for (const XML_NODE *item = Child(container, kind); item; item = Next(item, kind))
            found->insert(NameOf(item), item); // insert, not replace: the first one stays
    }
    return found->value(name, nullptr);
}

// The element a derivedFrom names: one of the same kind beside the element, else a dotted path
// from a peripheral down through its clusters ("UART0.RXD.PTR").
const XML_NODE *FindDerivationSource(READER *reader, const XML_NODE *element, const char *kind,
                                     const QString &name)
{
    if (const XML_NODE *sibling = FindNamedChild(reader, element->parent(), kind, name))
        return sibling;
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() < 2 || !reader->Peripherals)
        return nullptr;
    const XML_NODE *peripheral = FindNamedChild(reader, reader->Peripherals, "peripheral", parts.first());
    const XML_NODE *container = Child(peripheral, "registers");
    for (qsizetype i = 1; container && i + 1 < parts.size(); ++i)
        container = FindNamedChild(reader, container, "cluster", parts[i]);
    return FindNamedChild(reader, container, kind, parts.last());
}

// The elements a register or cluster is read from: the farthest source of its derivedFrom chain
// first, the element itself last. A name not found, a cycle or an overlong chain is logged at
// the element whose derivedFrom cannot be followed, and the chain stops there.
QList<const XML_NODE *> DerivationChain(READER *reader, const XML_NODE *element, const char *kind)
{
    QList<const XML_NODE *> chain{element};
    for (const XML_NODE *item = element; const XML_ATTRIBUTE *from = DerivedFrom(item);) {
        const QString name = QString::fromUtf8(from->value(), qsizetype(from->value_size())).trimmed();
        const XML_NODE *source = FindDerivationSource(reader, item, kind, name);
        QString problem;
        if (!source)
            problem = QStringLiteral("which is not found");
        else if (chain.contains(source))
            problem = QStringLiteral("in a derivedFrom cycle");
        else if (chain.size() > int(REGISTER_MAX_DERIVATION_DEPTH))
            problem = QStringLiteral("deeper than %1 derivations").arg(U64(REGISTER_MAX_DERIVATION_DEPTH));
        if (!problem.isEmpty()) {
            ReportAt(reader, item,
                     QStringLiteral("%1 \"%2\" derives from \"%3\", %4; the derivation stops there")
                         .arg(QLatin1String(kind), NameOf(item), name, problem));
            break;
        }
        chain.prepend(source);
        item = source;
    }
    return chain;
}

// The element of a chain that gives `childName`: the nearest to the derived element.
const XML_NODE *NearestWith(const QList<const XML_NODE *> &chain, const char *childName)
{
    for (qsizetype k = chain.size() - 1; k >= 0; --k)
        if (Child(chain[k], childName))
            return chain[k];
    return chain.last();
}

// True when an element after position `k` of the chain declares a `kind` child of that name,
// which then replaces the one derived.
bool DeclaredLater(READER *reader, const QList<const XML_NODE *> &chain, qsizetype k, const char *kind,
                   const QString &name)
{
    for (qsizetype j = k + 1; j < chain.size(); ++j)
        if (FindNamedChild(reader, chain[j], kind, name))
            return true;
    return false;
}

// The elements one register element fills; `first` for the first element of its chain (the
// ones after it keep what it read wherever they are silent).
void ReadRegisterElements(READER *reader, REGISTER_NODE *reg, const XML_NODE *element, bool first)
{
    ReadRegisterProperties(reader, reg, element);
    if (first || Child(element, "writeConstraint"))
        ReadWriteConstraint(reader, reg, element, reg->Size);
    ReadActions(reg, element);
    ReadText(&reg->DisplayName, element, "displayName");
    ReadText(&reg->GroupName, element, "groupName");
    ReadFields(reader, reg, element);
    RegisterReader_ReadNumber(&reg->AddressOffset, element, "addressOffset");
    ReadText(&reg->AliasName, element, "aliasName");
    if (Child(element, "index")) {
        U64 index = 0;
        reg->CpuIndex = ReadXmlNumber(element, "index", &index) && index <= 0xFFFFFFFFu ? U32(index) : 0;
    }
    if (!ReadText(&reg->Id, element, "id"))
        ReadText(&reg->Id, element, "csrno");
}

void ReadRegister(READER *reader, REGISTER_NODE *parent, const XML_NODE *element,
                  const CLUSTER_CONTEXT &context)
{
    if (!Spend(reader, 1, element))
        return;
    REGISTER_NODE *reg = new REGISTER_NODE(RN_REGISTER);
    reg->Access = parent->Access;
    reg->Description = parent->Description;
    reg->Name = parent->Name;
    reg->ResetValue = parent->ResetValue;
    reg->Size = parent->Size ? parent->Size : reader->Width;
    reg->Type = parent->Type;
    reg->WriteConstraint.Maximum = Register_MaxValueOfWidth(reader->Width);
    const QList<const XML_NODE *> chain = DerivationChain(reader, element, "register");
    for (const XML_NODE *item : chain)
        ReadRegisterElements(reader, reg, item, item == chain.first());
    reg->AddressOffset += context.Offset;
    if (context.Index >= 0)
        reg->Name += QLatin1Char('_') + QString::number(context.Index);
    // The cluster names go in front after the array's "%s" are replaced: they may hold one of
    // their own when their cluster was read as a single node.
    for (REGISTER_NODE *copy : NodeOrCopies(reader, reg, NearestWith(chain, "dim"), reg)) {
        copy->Name.prepend(context.Prefix);
        if (!copy->DisplayName.isEmpty())
            copy->DisplayName.prepend(context.Prefix);
        // A second register of the same path is kept, but a look-up by path finds the first.
        const QString key = copy->GroupName + QLatin1Char('\n') + Register_GetDisplayName(copy);
        if (reader->RegisterPaths[parent].contains(key))
            ReportAt(reader, element,
                     QStringLiteral("register \"%1\" is named like one before it in \"%2\"; a look-up by "
                                    "its path finds the one before")
                         .arg(Register_GetDisplayName(copy), parent->Name));
        reader->RegisterPaths[parent].insert(key);
        RegisterTree_AddRegister(reader->Tree, copy, parent);
    }
}

void ReadClusters(READER *reader, REGISTER_NODE *parent, const XML_NODE *element,
                  const CLUSTER_CONTEXT &enclosing, U64 depth, const QList<const XML_NODE *> &overriding);

// A cluster creates no node: its registers join the parent at the cluster's offset, named
// with the cluster's name in front. The registers and clusters of the elements it derives from
// come first, each unless a nearer element of the chain declares one of the same name.
void ReadClusterContent(READER *reader, REGISTER_NODE *parent, const QList<const XML_NODE *> &chain,
                        const CLUSTER_CONTEXT &context, U64 depth)
{
    const qsizetype outer = reader->Expanding.size();
    reader->Expanding.append(chain);
    for (qsizetype k = 0; k < chain.size(); ++k)
        for (const XML_NODE *item = Child(chain[k], "register"); item && !reader->OverBudget;
             item = Next(item, "register"))
            if (!DeclaredLater(reader, chain, k, "register", NameOf(item)))
                ReadRegister(reader, parent, item, context);
    for (qsizetype k = 0; k < chain.size(); ++k)
        ReadClusters(reader, parent, chain[k], context, depth + 1, chain.mid(k + 1));
    reader->Expanding.resize(outer);
}

void ReadClusters(READER *reader, REGISTER_NODE *parent, const XML_NODE *element,
                  const CLUSTER_CONTEXT &enclosing, U64 depth, const QList<const XML_NODE *> &overriding)
{
    U64 clusterOffset = 0;
    for (const XML_NODE *cluster = Child(element, "cluster"); cluster && !reader->OverBudget;
         cluster = Next(cluster, "cluster")) {
        if (depth > REGISTER_MAX_CLUSTER_DEPTH) {
            ReportAt(reader, cluster,
                     QStringLiteral("clusters nested deeper than %1, the inner cluster is skipped")
                         .arg(U64(REGISTER_MAX_CLUSTER_DEPTH)));
            return;
        }
        const QString name = NameOf(cluster);
        if (std::any_of(overriding.begin(), overriding.end(), [&](const XML_NODE *later) {
                return FindNamedChild(reader, later, "cluster", name) != nullptr;
            }))
            continue;
        QList<const XML_NODE *> chain = DerivationChain(reader, cluster, "cluster");
        // A cluster that derives from one being read around it would hold itself without end.
        for (qsizetype k = chain.size() - 2; k >= 0; --k)
            if (reader->Expanding.contains(chain[k])) {
                ReportAt(reader, chain[k + 1],
                         QStringLiteral("cluster \"%1\" derives from \"%2\", which holds it; the derivation "
                                        "stops there")
                             .arg(NameOf(chain[k + 1]), NameOf(chain[k])));
                chain = chain.mid(k + 1);
                break;
            }
        U64 offset = 0;
        if (RegisterReader_ReadNumber(&offset, NearestWith(chain, "addressOffset"), "addressOffset"))
            clusterOffset = enclosing.Offset + offset;
        const XML_NODE *dimElement = NearestWith(chain, "dim");
        U64 dim = 0;
        U64 increment = 0;
        const bool counted = RegisterReader_ReadNumber(&dim, dimElement, "dim");
        const bool isArray =
            Child(dimElement, "dim") &&
            RegisterReader_ReadNumber(&increment, NearestWith(chain, "dimIncrement"), "dimIncrement") &&
            increment >= 1 && increment <= REGISTER_MAX_DIM_INCREMENT;
        const QString prefix = name.isEmpty() ? enclosing.Prefix : enclosing.Prefix + name + QLatin1Char('.');
        if (!isArray) {
            // Each reading costs one: derivations may read one cluster's content many times.
            if (Spend(reader, 1, cluster))
                ReadClusterContent(reader, parent, chain, {clusterOffset, -1, prefix}, depth);
            continue;
        }
        if (!counted || dim == 0) {
            ReportAt(reader, cluster,
                     QStringLiteral(
                         "cluster dim \"%1\" of \"%2\" is no count of 1 or more, the cluster is skipped")
                         .arg(Text(Child(dimElement, "dim")).trimmed(), name));
            continue;
        }
        if (dim > REGISTER_MAX_DIM) {
            ReportAt(reader, cluster,
                     QStringLiteral("cluster dim %1 is above the limit of %2, the cluster is skipped")
                         .arg(dim)
                         .arg(U64(REGISTER_MAX_DIM)));
            continue;
        }
        // An array position is named as the file names it: "%s" in the cluster's name replaced
        // by the position's index text, else the index in brackets; a cluster without a name
        // leaves the position to the register names ("_" and the position).
        const DIM_TEXTS texts = ReadDimIndex(dimElement);
        for (U64 i = 0; i < dim && Spend(reader, 1, cluster); ++i) {
            CLUSTER_CONTEXT position{clusterOffset + i * increment, -1, enclosing.Prefix};
            if (name.isEmpty())
                position.Index = int(i);
            else if (name.contains(QLatin1String("%s")))
                position.Prefix += QString(name).replace(QLatin1String("%s"), texts.At(i)) + QLatin1Char('.');
            else
                position.Prefix += name + QLatin1Char('[') + texts.At(i) + QLatin1String("].");
            ReadClusterContent(reader, parent, chain, position, depth);
        }
    }
}

void ReadRegisters(READER *reader, REGISTER_NODE *node, const XML_NODE *element)
{
    const XML_NODE *registers = Child(element, "registers");
    if (!registers)
        return;
    node->DeleteChildren();
    const CLUSTER_CONTEXT top;
    for (const XML_NODE *item = Child(registers, "register"); item && !reader->OverBudget;
         item = Next(item, "register"))
        ReadRegister(reader, node, item, top);
    ReadClusters(reader, node, registers, top, 1, {});
}

// ---- Peripherals

REGISTER_NODE *NewGroupNode(U32 kind, const QString &name, U32 width)
{
    REGISTER_NODE *node = new REGISTER_NODE(kind);
    node->Name = name;
    node->Size = width;
    return node;
}

void AddPeripheralToGroup(READER *reader, REGISTER_NODE *peripheral, REGISTER_NODE *parent)
{
    QMultiHash<QString, REGISTER_NODE *> &groups = reader->Tree->NodesByKind[RN_PERIPHERAL_GROUP];
    REGISTER_NODE *group = groups.value(peripheral->GroupName, nullptr);
    if (!group) {
        group = NewGroupNode(RN_PERIPHERAL_GROUP, peripheral->GroupName, reader->Width);
        groups.replace(group->Name, group);
        parent->Children.append(group);
    }
    peripheral->Parent = group;
    group->Children.append(peripheral);
}

// Groups of one peripheral and the unnamed group dissolve into single peripherals; the named
// groups come first, then the single peripherals, each list ordered by name. Peripherals of
// equal name all stay; children of other kinds leave the tree but stay owned by it.
void RegroupPeripherals(READER *reader, REGISTER_NODE *node)
{
    QMultiHash<QString, REGISTER_NODE *> &groupIndex = reader->Tree->NodesByKind[RN_PERIPHERAL_GROUP];
    QList<REGISTER_NODE *> groups;
    QList<REGISTER_NODE *> singles;
    for (REGISTER_NODE *child : node->Children) {
        if (child->Kind == RN_PERIPHERAL) {
            singles.append(child);
        } else if (child->Kind == RN_PERIPHERAL_GROUP && !child->Name.isEmpty() &&
                   child->Children.size() != 1) {
            groups.append(child);
        } else if (child->Kind == RN_PERIPHERAL_GROUP) {
            groupIndex.remove(child->Name, child);
            singles.append(child->Children);
            child->Children.clear();
            delete child;
        } else {
            child->Parent = nullptr;
            reader->Tree->Detached.append(child);
        }
    }
    const auto byName = [](const REGISTER_NODE *a, const REGISTER_NODE *b) { return a->Name < b->Name; };
    std::stable_sort(groups.begin(), groups.end(), byName);
    std::stable_sort(singles.begin(), singles.end(), byName);
    node->Children = groups + singles;
}

REGISTER_NODE *NewPeripheral(READER *reader, const REGISTER_NODE *templateNode)
{
    REGISTER_NODE *peripheral = nullptr;
    if (templateNode) {
        peripheral = templateNode->Clone();
        peripheral->Kind = RN_PERIPHERAL;
        if (peripheral->Size == 0)
            peripheral->Size = reader->Width;
    } else {
        peripheral = NewGroupNode(RN_PERIPHERAL, QString(), reader->Width);
    }
    peripheral->GroupName.clear();
    peripheral->BaseAddress = 0;
    return peripheral;
}

void ReadPeripheralElements(READER *reader, REGISTER_NODE *peripheral, const XML_NODE *element)
{
    ReadRegisterProperties(reader, peripheral, element);
    ReadText(&peripheral->GroupName, element, "groupName");
    RegisterReader_ReadNumber(&peripheral->BaseAddress, element, "baseAddress");
}

// Why a peripheral's derivedFrom names nothing read so far: a cycle through derived peripherals,
// a derived peripheral further down the file (only those before it are read), or no such name.
QString MissingSourceReason(READER *reader, const XML_NODE *item, const QString &name)
{
    QList<const XML_NODE *> seen{item};
    for (const XML_NODE *next = FindNamedChild(reader, item->parent(), "peripheral", name); next;) {
        const XML_ATTRIBUTE *from = DerivedFrom(next);
        if (seen.contains(next))
            return QStringLiteral("in a derivedFrom cycle");
        if (!from || seen.size() > int(REGISTER_MAX_DERIVATION_DEPTH))
            break;
        seen.append(next);
        next = FindNamedChild(reader, item->parent(), "peripheral",
                              QString::fromUtf8(from->value(), qsizetype(from->value_size())).trimmed());
    }
    return FindNamedChild(reader, item->parent(), "peripheral", name)
               ? QStringLiteral("a derived peripheral further down the file")
               : QStringLiteral("which is not found");
}

// Plain peripherals first, so that a peripheral can derive from one that comes later; then
// the derived ones in document order.
void ReadPeripherals(READER *reader, const XML_NODE *element, REGISTER_NODE *parent,
                     const REGISTER_NODE *templateNode)
{
    reader->Peripherals = element;
    QMultiHash<QString, REGISTER_NODE *> &byName = reader->Tree->NodesByKind[RN_PERIPHERAL];
    for (const XML_NODE *item = Child(element, "peripheral"); item; item = Next(item, "peripheral")) {
        if (DerivedFrom(item))
            continue;
        if (!Spend(reader, templateNode ? U64(SubtreeSize(templateNode)) : 1, item))
            break;
        REGISTER_NODE *peripheral = NewPeripheral(reader, templateNode);
        ReadPeripheralElements(reader, peripheral, item);
        byName.replace(peripheral->Name, peripheral);
        AddPeripheralToGroup(reader, peripheral, parent);
    }
    for (const XML_NODE *item = Child(element, "peripheral"); item && !reader->OverBudget;
         item = Next(item, "peripheral")) {
        const XML_ATTRIBUTE *from = DerivedFrom(item);
        if (!from)
            continue;
        const QString name = QString::fromUtf8(from->value(), qsizetype(from->value_size()));
        const REGISTER_NODE *source = byName.value(name, nullptr);
        if (!source) {
            ReportAt(reader, item,
                     QStringLiteral("peripheral \"%1\" derives from \"%2\", %3; the peripheral is skipped")
                         .arg(NameOf(item), name, MissingSourceReason(reader, item, name.trimmed())));
            continue;
        }
        if (!Spend(reader, U64(SubtreeSize(source)), item))
            continue;
        REGISTER_NODE *copy = source->Clone();
        ReadPeripheralElements(reader, copy, item);
        byName.insert(copy->Name, copy);
        AddPeripheralToGroup(reader, copy, parent);
    }
    RegroupPeripherals(reader, parent);
}

// ---- Files

// The root element of an opened file; null when it is too small, does not parse or is empty.
// A file too small to be read is reported by each reader.
const XML_NODE *RootOf(const REGISTER_FILE &file)
{
    if (file.TooSmall) {
        Report(REGISTER_MESSAGE_DEBUG, QStringLiteral("not an SVD file: file size too small"));
        return nullptr;
    }
    for (const XML_NODE *node = file.Document.Document->first_node(); node; node = node->next_sibling())
        if (node->type() == rapidxml::node_element)
            return node;
    return nullptr;
}

bool NameIs(const XML_NODE *node, const char *name, bool caseSensitive)
{
    return node && rapidxml::internal::compare(node->name(), node->name_size(), name, std::strlen(name),
                                               caseSensitive);
}

int ReportBadRoot(const READER &reader)
{
    const QByteArray path = reader.Path.toUtf8();
    Report(REGISTER_MESSAGE_WARNING,
           QString::fromUtf8(Msg_GetText(MSG_UNSUPPORTED_ROOT, nullptr, 0, path.constData())));
    return REGISTER_FILE_BAD_ROOT;
}

int Finish(const READER &reader)
{
    return reader.OverBudget ? REGISTER_FILE_OVER_BUDGET : REGISTER_FILE_READ;
}

REGISTER_NODE *TopNode(READER *reader, U32 kind, const char *name, const char *description)
{
    QMultiHash<QString, REGISTER_NODE *> &entries = reader->Tree->NodesByKind[kind];
    const QString key = QLatin1String(name);
    if (REGISTER_NODE *node = entries.value(key, nullptr))
        return node;
    REGISTER_NODE *node = NewGroupNode(kind, key, reader->Width);
    node->Description = QLatin1String(description);
    node->Row = U32(reader->Tree->TopNodes.size());
    entries.replace(key, node);
    reader->Tree->TopNodes.append(node);
    return node;
}

} // namespace

void RegisterReader_SetMessageObserver(REGISTER_MESSAGE_OBSERVER observer)
{
    g_Observer = observer;
}

bool RegisterReader_ParseNumber(const QString &text, U64 *value)
{
    QByteArray bytes = text.toLatin1();
    bytes.replace('+', "");
    bytes = bytes.trimmed();
    if (bytes.isEmpty())
        return false;
    U64 factor = 1;
    switch (bytes.back()) {
    case 'k':
    case 'K':
        factor = 1000;
        break;
    case 'm':
    case 'M':
        factor = 1000000;
        break;
    case 'g':
    case 'G':
        factor = 1000000000;
        break;
    case 't':
    case 'T':
        factor = 1000000000000ull;
        break;
    default:
        break;
    }
    if (factor != 1)
        bytes.chop(1);
    U64 number = 0;
    const bool parsed =
        (bytes.startsWith('#') && ParseDigits(bytes.mid(1), 2, &number)) || ParseCNumber(bytes, &number);
    if (!parsed || __builtin_mul_overflow(number, factor, value)) {
        *value = 0;
        return false;
    }
    return true;
}

bool RegisterReader_ReadNumber(U64 *target, const XML_NODE *element, const char *childName)
{
    const XML_NODE *child = Child(element, childName);
    if (!child)
        return false;
    QString text = Text(child);
    text.remove(QLatin1Char('+'));
    if (text.trimmed().isEmpty())
        return false;
    U64 value = 0;
    const bool parsed = RegisterReader_ParseNumber(text, &value);
    *target = value;
    return parsed;
}

bool RegisterReader_ParseEnumValue(const QString &text, QList<U64> *values)
{
    values->clear();
    const QString trimmed = text.trimmed();
    QString digits;
    if (trimmed.startsWith(QLatin1Char('#')))
        digits = trimmed.mid(1);
    else if (trimmed.startsWith(QLatin1String("0b"), Qt::CaseInsensitive))
        digits = trimmed.mid(2);
    if (digits.isEmpty()) {
        U64 value = 0;
        if (!RegisterReader_ParseNumber(trimmed, &value))
            return false;
        values->append(value);
        return true;
    }
    if (digits.size() > 64)
        return false;
    U64 fixed = 0;
    QList<int> dontCare; // bit positions of "x" digits
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const QChar c = digits[i];
        const int bit = int(digits.size() - 1 - i);
        if (c == QLatin1Char('1'))
            fixed |= U64(1) << bit;
        else if (c == QLatin1Char('x') || c == QLatin1Char('X'))
            dontCare.append(bit);
        else if (c != QLatin1Char('0'))
            return false;
    }
    if (dontCare.size() > int(REGISTER_MAX_DONT_CARE_DIGITS))
        return false;
    for (U64 combination = 0; combination < (U64(1) << dontCare.size()); ++combination) {
        U64 value = fixed;
        for (qsizetype j = 0; j < dontCare.size(); ++j)
            if (combination & (U64(1) << j))
                value |= U64(1) << dontCare[j];
        values->append(value);
    }
    std::sort(values->begin(), values->end());
    return true;
}

void RegisterReader_OpenFile(REGISTER_FILE *file, const QString &path)
{
    file->Path = path;
    file->TooSmall = VFile::GetFileSize(path) < REGISTER_MIN_FILE_SIZE;
    // The path goes to the XML layer as UTF-8, so folders with any name work.
    if (!file->TooSmall)
        CXmlDocument::LoadFile(&file->Document, path.toUtf8().constData());
}

int RegisterReader_LoadCpuRegisterFile(REGISTER_TREE *tree, const QString &path, U32 registerWidth)
{
    REGISTER_FILE file;
    RegisterReader_OpenFile(&file, path);
    return RegisterReader_ReadCpuRegisters(tree, file, registerWidth);
}

int RegisterReader_LoadSvdFile(REGISTER_TREE *tree, const QString &path, U32 registerWidth)
{
    REGISTER_FILE file;
    RegisterReader_OpenFile(&file, path);
    return RegisterReader_ReadSvd(tree, file, registerWidth);
}

int RegisterReader_ReadCpuRegisters(REGISTER_TREE *tree, const REGISTER_FILE &file, U32 registerWidth)
{
    READER reader{tree, file.Path, registerWidth};
    reader.File = &file;
    const XML_NODE *root = RootOf(file);
    if (!root && file.TooSmall)
        return REGISTER_FILE_TOO_SMALL;
    const XML_NODE *cpu = nullptr;
    if (NameIs(root, "device", true)) {
        cpu = Child(root, "cpu");
    } else if (NameIs(root, "cpu", false)) {
        cpu = root;
    } else {
        return ReportBadRoot(reader);
    }
    // An SVD file's own <cpu> element describes the core and has no groups: no CPU node.
    const XML_NODE *groups = Child(cpu, "groups");
    if (!groups)
        return REGISTER_FILE_OTHER_KIND;
    for (const XML_NODE *item = Child(groups, "group"); item && !reader.OverBudget;
         item = Next(item, "group")) {
        // A group named by an attribute is not one of this reader's layout.
        if (item->first_attribute("name", 0, false)) {
            ReportAt(&reader, item,
                     QStringLiteral("CPU register group \"%1\" has a name attribute, the group is skipped")
                         .arg(NameOf(item)));
            continue;
        }
        if (!Spend(&reader, 1, item))
            continue;
        REGISTER_NODE *group = NewGroupNode(RN_CPU_GROUP, QString(), reader.Width);
        ReadRegisterProperties(&reader, group, item);
        tree->NodesByKind[RN_CPU_GROUP].insert(group->Name, group);
        REGISTER_NODE *cpuNode = TopNode(&reader, RN_CPU, "CPU", "CPU Registers");
        group->Parent = cpuNode;
        cpuNode->Children.append(group);
        if (group->Name.compare(QLatin1String("Peripherals"), Qt::CaseInsensitive) == 0)
            if (const XML_NODE *peripherals = Child(item, "peripherals"))
                ReadPeripherals(&reader, peripherals, group, nullptr);
    }
    return Finish(reader);
}

int RegisterReader_ReadSvd(REGISTER_TREE *tree, const REGISTER_FILE &file, U32 registerWidth)
{
    READER reader{tree, file.Path, registerWidth};
    reader.File = &file;
    const XML_NODE *root = RootOf(file);
    if (!root && file.TooSmall)
        return REGISTER_FILE_TOO_SMALL;
    if (!NameIs(root, "device", true))
        return NameIs(root, "cpu", false) ? REGISTER_FILE_OTHER_KIND : ReportBadRoot(reader);
    // The first SVD file's device-level elements are the defaults of every peripheral.
    REGISTER_NODE *templateNode = tree->NodesByKind[RN_DEVICE].value(QStringLiteral("device"), nullptr);
    if (!templateNode) {
        templateNode = NewGroupNode(RN_DEVICE, QStringLiteral("device"), reader.Width);
        ReadRegisterProperties(&reader, templateNode, root);
        tree->NodesByKind[RN_DEVICE].replace(QStringLiteral("device"), templateNode);
        tree->Detached.append(templateNode);
    }
    const XML_NODE *peripherals = Child(root, "peripherals");
    if (!peripherals)
        return Finish(reader);
    REGISTER_NODE *top = TopNode(&reader, RN_PERIPHERALS, "Peripherals", "Memory-Mapped Registers");
    ReadPeripherals(&reader, peripherals, top, templateNode);
    return Finish(reader);
}
