/* Globals of many C type shapes for the debugger's type and value tests: bit fields (with a
 * zero-width one), a named and an anonymous union, an enumeration, a 2-D array, nested
 * structures, pointers and a linked list, a file static, long double and unsigned 64-bit values.
 * Data only: the code of the demo stays where it is. Every global is used or volatile so that
 * -O2 keeps it. */
#include <stdint.h>

enum colour
{
    COLOUR_RED = 1,
    COLOUR_GREEN = 2,
    COLOUR_BLUE = 40,
};

struct bits
{
    unsigned int low : 3;
    unsigned int mid : 5;
    unsigned int : 0; /* the next field starts a new unit */
    unsigned int high : 7;
    signed int sign : 4;
    unsigned int wide : 13;
    uint8_t tail;
};

union word
{
    uint32_t u32;
    uint16_t half[2];
    uint8_t byte[4];
};

struct inner
{
    int16_t x;
    int16_t y;
};

struct outer
{
    uint8_t tag;
    struct inner pos;
    union word raw;
    union
    {
        int32_t as_int;
        float as_float;
    };
    enum colour hue;
    uint64_t stamp;
};

struct node
{
    uint32_t value;
    struct node *next;
};

volatile struct bits g_bits = {5, 19, 100, -3, 4321, 0xA5};
volatile union word g_word = {0x11223344u};
volatile enum colour g_colour = COLOUR_BLUE;
volatile int16_t g_matrix[3][4] = {{1, -2, 3, -4}, {5, -6, 7, -8}, {9, -10, 11, -12}};
volatile struct outer g_outer = {0x7E, {-100, 200}, {0xCAFEF00Du}, {-123456}, COLOUR_GREEN, 0x0123456789ABCDEFull};
struct node g_node_c = {333, 0};
struct node g_node_b = {222, &g_node_c};
struct node g_node_a = {111, &g_node_b};
struct node *volatile g_list = &g_node_a;
volatile uint64_t g_u64 = 0xFEDCBA9876543210ull;
volatile long double g_long_double = 2.5L;
volatile double g_double = -0.75;
volatile int8_t g_i8 = -7;
volatile _Bool g_flag = 1;
volatile int16_t *volatile g_cell = &g_matrix[1][2];
__attribute__((used)) static volatile uint32_t s_file_static = 0x5EED;

/* Text and code pointers for the value texts and typed-in values: a char array with room left,
 * one filled to its end without a terminating zero, and a function pointer. */
int scale(int x, int y);
volatile char g_label[8] = "probe";
volatile char g_tag[4] = {'a', 'b', '\n', 'c'};
int (*volatile g_scale_fn)(int, int) = scale;

/* A 64-bit value whose only set bit lies above bit 31 (a 32-bit reading of it is zero), and a
 * global and a function whose names are made of hexadecimal digits only. */
volatile uint64_t g_above_4g = 0x100000000ull;
volatile uint32_t cafe = 0xCAFEu;
uint32_t face(uint32_t x);
__attribute__((noinline, used)) uint32_t face(uint32_t x)
{
    return x ^ 0xFACEu;
}
