#pragma once

// The Disassembly class of the disassembly plug-in script: hands chosen instructions to the
// script's getInstInfo and printInstAsm entries, with the instruction's bytes in the script's
// global array "aInst". A script may restrict this to instructions whose bytes match patterns
// it registered with Debug.enableOverrideInst. GUI thread only, as every script call.

#include "foundation/Types.h"
#include "script/plugins/ScriptHostClasses.h"

#include <QByteArray>

#include <vector>

struct INST_INFO;

// The longest override pattern, and so the most instruction bytes a request hands to a script.
constexpr U32 SCRIPT_DASM_MAX_PATTERN_LENGTH = 128;

class CJavaScriptDasmClass : public CScriptHostClass
{
public:
    CJavaScriptDasmClass() : CScriptHostClass("Disassembly") {}
    // Creates the global array "aInst" and answers it.
    ESObject *InstallInto(ESContext &ctx) override;

    // 0 when the script filled `info` (or wrote `text`); -1 otherwise (failures reported).
    int GetInstInfo(ESContext &ctx, U64 address, U32 count, U32 parameter, bool overrideOnly,
                    INST_INFO *info);
    int PrintInstAsm(ESContext &ctx, U64 address, U32 count, U32 parameter, bool overrideOnly, char *text,
                     int size);

    // Debug.enableOverrideInst(bytes, mask): the script result 0, or -1 (reported).
    ESValue AddPattern(ESContext &ctx, int argc, ESValue *args);
    // Whether some pattern of exactly the bytes' length matches them under its mask.
    bool MatchesPattern(const QByteArray &bytes) const;

private:
    struct PATTERN
    {
        QByteArray Bytes; // Length bytes
        QByteArray Mask;  // as many as Bytes
    };

    // Reads the instruction and fills aInst; false when override-only and no pattern matches.
    bool PrepareRequest(ESContext &ctx, U64 address, U32 count, bool overrideOnly);
    // The bytes of a script array, at most SCRIPT_DASM_MAX_PATTERN_LENGTH.
    static QByteArray PatternBytes(ESContext &ctx, ESObject *array);

    std::vector<PATTERN> m_Patterns; // in the order added; only unloading the script clears them
    U32 m_LongestPattern = 0;        // 0 while there is no pattern
    ESObject *m_Inst = nullptr;      // aInst; pinned in the context
    U32 m_InstCount = 0;             // bytes the last request put into aInst
};
