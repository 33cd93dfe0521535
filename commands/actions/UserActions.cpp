/*
 * Answers lookups on the constant user-action table: a row by id, a command by name, and the pairs
 * that give older names and alternative key texts. Command names and parameter declarations are
 * not stored in the rows but cut from each prototype by the command text parser on first use, then
 * kept for the run. An id outside the table yields the sentinel row, an empty result or null,
 * depending on the function. Script calls are only passed on to the registry, which runs the
 * action.
 */
#include "commands/actions/UserActions.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActionTable.h"
#include "commands/console/CommandText.h"
#include "device/common/TargetState.h"

#include <array>

namespace {

// The name and parameter declarations of each row's prototype, cut once: the table is
// constant, and the console and the help ask for them row by row.
struct PROTOTYPE_PARTS
{
    QString Name;
    QStringList Params;
};

const std::array<PROTOTYPE_PARTS, ACTION_COUNT> &PrototypeParts()
{
    // The lambda runs on the first call only. ACTION_NameFromText and ACTION_SplitArgs must
    // therefore not ask for a row's name or parameters themselves, since that would re-enter this
    // initialization.
    static const std::array<PROTOTYPE_PARTS, ACTION_COUNT> parts = [] {
        std::array<PROTOTYPE_PARTS, ACTION_COUNT> result;
        for (int id = 0; id < ACTION_COUNT; ++id) {
            const QString prototype = QString::fromLatin1(ActionTable_Rows[id].Prototype);
            if (prototype.isEmpty())
                continue;
            // A prototype "__api__ int File.Open (const char* s);" gives the name "File.Open" and
            // the one declaration "const char* s".
            result[id].Name = ACTION_NameFromText(prototype);
            result[id].Params = ACTION_SplitArgs(prototype);
        }
        return result;
    }();
    return parts;
}

} // namespace

const USER_ACTION &ACTION_GetInfo(int id)
{
    return ActionTable_Rows[ACTION_IsValidId(id) ? id : ACTION_ID_SENTINEL];
}

// Gives null rather than the sentinel, so the shared fallback row cannot be changed through an
// invalid id.
USER_ACTION *ACTION_GetMutableRow(int id)
{
    return ACTION_IsValidId(id) ? &ActionTable_Rows[id] : nullptr;
}

QString ACTION_GetName(int id)
{
    return ACTION_IsValidId(id) ? PrototypeParts()[id].Name : QString();
}

QString ACTION_GetPrototype(int id)
{
    return QString::fromLatin1(ACTION_GetInfo(id).Prototype);
}

QStringList ACTION_GetParamDecls(int id)
{
    return ACTION_IsValidId(id) ? PrototypeParts()[id].Params : QStringList();
}

int ACTION_GetParamCount(int id)
{
    return int(ACTION_GetParamDecls(id).size());
}

bool ACTION_IsStringParam(int id, int index)
{
    if (!ACTION_IsValidId(id) || !ActionTable_Rows[id].pAction)
        return true;
    const QStringList params = ACTION_GetParamDecls(id);
    // An index outside the declarations leaves the text empty, which counts as not a string.
    const QString decl = index >= 0 && index < params.size() ? params.at(index) : QString();
    return decl.contains(QLatin1String("char")) && decl.contains(QLatin1Char('*'));
}

int ACTION_FindIdByName(const QString &name)
{
    for (int id = 0; id < ACTION_COUNT; ++id) {
        if (ACTION_GetName(id) == name)
            return id;
    }
    return -1;
}

QString ACTION_GetLegacyName(int id)
{
    const QString name = ACTION_GetName(id);
    if (name.isEmpty())
        return QString();
    // Both sides of a pair are compared, so an older name leads to the current one and the
    // reverse.
    for (const ACTION_NAME_PAIR &pair : ActionTable_LegacyNames) {
        const QString first = QString::fromLatin1(pair.First);
        const QString second = QString::fromLatin1(pair.Second);
        if (name.compare(first, Qt::CaseInsensitive) == 0)
            return second;
        if (name.compare(second, Qt::CaseInsensitive) == 0)
            return first;
    }
    return QString();
}

QString ACTION_GetLegacyPrototype(int id)
{
    const QString legacy = ACTION_GetLegacyName(id);
    if (legacy.isEmpty())
        return QString();
    QString prototype = ACTION_GetPrototype(id);
    prototype.replace(ACTION_GetName(id), legacy, Qt::CaseSensitive);
    return prototype;
}

QString ACTION_GetShortcutAlias(const QString &key)
{
    for (const ACTION_NAME_PAIR &pair : ActionTable_ShortcutAliases) {
        if (key == QLatin1String(pair.First))
            return QString::fromLatin1(pair.Second);
    }
    return QString();
}

QList<USER_ACTION> ACTION_FindByShortcutAlias(const QString &key)
{
    QList<USER_ACTION> rows;
    // A shortcut without an alias gives an empty text, so an empty key would match every such row.
    if (key.isEmpty())
        return rows;
    for (int id = 0; id < ACTION_COUNT; ++id) {
        if (ACTION_GetShortcutAlias(QString::fromLatin1(ActionTable_Rows[id].Shortcut)) == key)
            rows.append(ActionTable_Rows[id]);
    }
    return rows;
}

// The cases are row positions: moving a row in the table means changing them here. Ids between the
// listed ones, such as 184 and 197, give BP_STATE_UNKNOWN.
int ACTION_GetBreakStateOfAction(int id)
{
    switch (id) {
    case 183:
    case 186:
    case 188:
    case 190:
    case 192:
    case 194:
    case 196:
    case 199:
        return BP_STATE_ON;
    case 185:
    case 189:
    case 193:
    case 198:
        return BP_STATE_OFF;
    case 187:
    case 191:
    case 195:
    case 200:
        return BP_STATE_DISABLED;
    default:
        return BP_STATE_UNKNOWN;
    }
}

int ACTION_FindBySysVar(int sysVarId)
{
    for (int id = 0; id < ACTION_COUNT; ++id) {
        if (ActionTable_Rows[id].SysVarId == sysVarId)
            return id;
    }
    return -1;
}

const ACTION_NAME_PAIR *ACTION_GetLegacyPairs()
{
    return ActionTable_LegacyNames;
}

const ACTION_NAME_PAIR *ACTION_GetShortcutAliases()
{
    return ActionTable_ShortcutAliases;
}

I64 ACTION_DefaultScriptEntry(int id, const QStringList &arguments)
{
    QVariantList values;
    // The texts go on as a list, so a call is not bound to the eight values ACTION_ExecFromScript
    // takes.
    for (const QString &argument : arguments)
        values.append(argument);
    return ACTION_ExecValuesFromScript(id, values);
}
