#pragma once

// Thumb / Thumb-2 decoding for M-profile cores (v6-M to v8.1-M): Capstone 4 for the mnemonic
// text and operands, our own rules for classification, branch targets, stack effects,
// literal addresses, IT blocks and the instructions Capstone 4 does not know (v8-M security
// extension, v8.1-M low-overhead loops). Every answer depends only on the bytes around the
// requested address: no decode state survives a call.

#include <cstdint>

// Reads len bytes at addr into buf; 0 when all were read.
typedef int (*ArmCodeReader)(void *ctx, uint64_t addr, uint32_t len, uint8_t *buf);

struct ArmDecoder;

struct ArmDecodeOptions
{
    bool numericRegNames; // r9..r12 instead of sb, sl, fp, ip
};

struct ArmInst
{
    uint64_t address;
    uint32_t length;  // 2 or 4
    uint32_t flags;   // INST_FLAG_*
    uint64_t target;  // with INST_FLAG_TARGET_KNOWN
    uint64_t literal; // with INST_FLAG_LITERAL
    int32_t spDelta;  // negative when the stack grows
    uint8_t bytes[4];
    bool known;        // decoded by Capstone or our own table; else length by the halfword rule
    bool inItBlock;    // covered by a preceding IT instruction
    uint8_t condition; // condition code 0..13 when conditional, 14 always
    bool isIt;         // an IT instruction; itCount instructions follow in its block
    uint8_t itCount;
    bool isBkpt;
    uint32_t bkptImm;
    char mnemonic[32];
    char operands[160];
};

ArmDecoder *ArmDecoder_Create(const ArmDecodeOptions *options);
void ArmDecoder_Destroy(ArmDecoder *decoder);
int ArmDecoder_SetOptions(ArmDecoder *decoder, const ArmDecodeOptions *options);

// Decodes the instruction at addr. 0 decoded (known or not), -1 when no bytes could be read.
int ArmDecoder_Decode(ArmDecoder *decoder, ArmCodeReader read, void *ctx, uint64_t addr, ArmInst *out);

// Length of the Thumb instruction whose first halfword is hw1.
uint32_t ArmDecode_LengthOf(uint16_t hw1);
