#pragma once

#include <cstdint>

// Fixed-width integer types used in every interface. Target addresses and
// register values are U64 throughout, also for 32-bit targets.
typedef uint8_t U8;
typedef uint16_t U16;
typedef uint32_t U32;
typedef uint64_t U64;
typedef int8_t I8;
typedef int16_t I16;
typedef int32_t I32;
typedef int64_t I64;
