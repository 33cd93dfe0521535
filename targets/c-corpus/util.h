/* Types and helpers shared by the C corpus units; the static inline helpers appear in every unit
 * that uses them, with their own copies of the debug information. */
#ifndef TELVO_CORPUS_UTIL_H
#define TELVO_CORPUS_UTIL_H

#include <stdint.h>

/* Declares the data layouts, shared globals and function prototypes that let the corpus units call
   each other. A record nests the colour, flags and point types and links to another record, while
   the inline helpers give each including unit its own clamp and rotate. */
enum colour
{
    COLOUR_RED,
    COLOUR_GREEN = 5,
    COLOUR_BLUE,
    COLOUR_LAST = 255
};

typedef struct
{
    int x;
    int y;
} point_t;

struct flags
{
    unsigned ready : 1;
    unsigned mode : 3;
    signed level : 4;
    /* The unnamed zero-width field ends the current storage unit, so wide starts in a new one. */
    unsigned : 0;
    unsigned wide : 12;
};

union value {
    int32_t as_int;
    float as_float;
    uint8_t bytes[4];
};

struct record
{
    enum colour colour;
    union {
        int32_t raw;
        float ratio;
    };
    struct flags flags;
    point_t where;
    char name[8];
    struct record *next;
};

struct packet
{
    uint16_t length;
    /* Flexible array member: sizeof leaves it out, and whoever provides the packet must supply
       length bytes behind the header. */
    uint8_t payload[];
};

typedef int (*binary_op)(int, int);

extern int g_matrix[3][4];
extern const volatile uint32_t g_status_register;
extern struct record g_records[2];

static inline int clamp_int(int v, int lo, int hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

static inline uint32_t rotate_left(uint32_t v, unsigned n)
{
    /* Reducing n to 0..31 keeps the left shift defined; 0 returns v unchanged because a right
       shift by 32 would be undefined. */
    n &= 31u;
    return n ? (v << n) | (v >> (32u - n)) : v;
}

int util_sum(int count, ...);
int util_factorial(int n);
int util_is_even(unsigned n);
int util_is_odd(unsigned n);
int util_add(int a, int b);
int util_mul(int a, int b);
int util_apply(binary_op op, int a, int b);
int util_big_switch(int selector, int value);
int util_chain_entry(int x);
float util_mix(float a, float b, float t);
uint32_t util_checksum(const struct packet *p);
int stdin_unit_value(int x);
int util_ram_scale(int v);

#endif
