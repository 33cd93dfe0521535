#pragma once
// Bytecode of the script engine's stack machine. Operands are 16 bits, high byte first.

#include <cstdint>

enum ESOpcode : uint8_t
{
    OP_NUM = 0, // N
    OP_NUM_0 = 1,
    OP_NUM_1 = 2,
    OP_NUM_2 = 3,
    OP_NUM_3 = 4,
    OP_NUM_4 = 5,
    OP_NUM_M1 = 6,
    OP_NULL = 7,
    OP_TRUE = 8,
    OP_FALSE = 9,
    OP_UNDEFINED = 10,
    OP_THIS = 11,
    OP_STR = 12, // S
    OP_NEW = 13,
    OP_NEWA = 14, // C
    OP_DROP = 15,
    OP_DUP = 16,
    OP_VOID = 17,
    OP_TYPEOF = 18,
    OP_ENUM = 19,
    OP_NEXT = 20,    // J
    OP_CLOSURE = 21, // F: index in the unit's function list
    OP_MKARRAY = 22, // C
    OP_NEWOBJ = 23,
    OP_WITH = 24,
    OP_ENDWITH = 25,
    OP_INITF = 26, // S
    OP_CALLW = 27, // S C
    OP_CALLF = 28, // S C
    OP_CALLG = 29, // G C
    OP_CALLA = 30,
    OP_CALLAM = 31,
    OP_CALLL = 32,
    OP_CALLLM = 33,
    OP_CALLX = 34, // C
    OP_GETW = 35,
    OP_GETF = 36,
    OP_GETG = 37,
    OP_GETA = 38,
    OP_GETL = 39,
    OP_GETAM = 40,
    OP_GETLM = 41,
    OP_GETX = 42,
    OP_PUTW = 43,
    OP_PUTF = 44,
    OP_PUTG = 45,
    OP_PUTA = 46,
    OP_PUTL = 47,
    OP_PUTAM = 48,
    OP_PUTLM = 49,
    OP_PUTX = 50,
    OP_ADD = 51, // each binary operator is followed by its X form (o[k] op= v)
    OP_SUB = 53,
    OP_MUL = 55,
    OP_DIV = 57,
    OP_MOD = 59,
    OP_BITAND = 61,
    OP_BITOR = 63,
    OP_BITXOR = 65,
    OP_SHL = 67,
    OP_SHR = 69,
    OP_USHR = 71,
    OP_INCG = 74,
    OP_INCA = 75,
    OP_INCL = 76,
    OP_INCAM = 77,
    OP_INCLM = 78,
    OP_DECG = 80,
    OP_DECA = 81,
    OP_DECL = 82,
    OP_DECAM = 83,
    OP_DECLM = 84,
    OP_PREINCX = 85, // name -> r, the variable found by name
    OP_POSTINCX = 86,
    OP_PREDECX = 87,
    OP_POSTDECX = 88,
    OP_DELETEW = 89,
    OP_DELETEX = 90,
    OP_LT = 91,
    OP_LE = 92,
    OP_EQ = 93,
    OP_NE = 94,
    OP_IDENTITY = 95,
    OP_NIDENTITY = 96,
    OP_LOGNOT = 97,
    OP_BITNOT = 98,
    OP_POS = 99,
    OP_NEG = 100,
    OP_LOGAND = 101,
    OP_LOGOR = 102,
    OP_J = 103,
    OP_JT = 104,
    OP_JF = 105,
    OP_JT_DROP = 106,
    OP_JLT = 107,
    OP_RET = 108,
    OP_RETU = 109,
    OP_THROW = 110, // v -> (raised)
    OP_TRY = 111,   // J: handler; the thrown value is pushed there
    OP_ENDTRY = 112,
    OP_CATCHSCOPE = 113, // S: v -> (a scope holding S = v joins the chain)
    OP_PREINCP = 114,    // o k -> r, the property o[k]
    OP_POSTINCP = 115,
    OP_PREDECP = 116,
    OP_POSTDECP = 117,
    OP_CALLV = 118, // C: a1..aC f -> r, this the global object
    OP_LAST = 118,
};

constexpr int ES_NO_JUMP = 0xFFFF;
