/* The first unit of the C corpus: globals of every shape, statics and the calls into util.c. */
#include "util.h"

/* Defines initialised globals of many types and runs a loop that feeds one running total through
   the helpers of the other units. Each round's counter picks the operation and the switch case,
   and results are written back to the globals. The loop ends once the counter reads 0xffffffff. */
int g_matrix[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
struct record g_records[2] = {
    {COLOUR_GREEN, {.raw = 42}, {1, 5, -3, 100}, {10, 20}, "first", &g_records[1]},
    {COLOUR_BLUE, {.raw = 7}, {0, 2, 7, 4095}, {-1, -2}, "second", 0},
};
union value g_value = {.as_int = 0x3f800000};
volatile uint32_t g_counter;
const char g_greeting[] = "corpus";
enum colour g_colour = COLOUR_BLUE;
binary_op g_operations[2] = {util_add, util_mul};
point_t g_origin;
float g_ratio = 0.25f;
double g_precise = 2.5;
int64_t g_wide = -1234567890123ll;
uint8_t g_empty_rows[0][4]; /* zero-length dimension (GNU) */
static int s_file_static = 17;
/* Read through struct packet in main: on a little-endian target the first two bytes give length 4,
   and the four letters are the payload. */
static const uint8_t s_packet_bytes[] = {4, 0, 'a', 'b', 'c', 'd'};

static int next_id(void)
{
    static int s_next = 100; /* function-static with a fixed address */
    return s_next++;
}

int main(void)
{
    int total = 0;
    const struct packet *packet = (const struct packet *)s_packet_bytes;

    for (;;) {
        g_counter++;
        total += util_sum(4, 1, 2, 3, (int)g_counter);
        total += util_factorial(5);
        total += util_is_odd(g_counter & 15u);
        total += util_apply(g_operations[g_counter & 1u], total, 3);
        /* Selectors run from 0 to 29, so 24 to 29 reach the default branch. */
        total += util_big_switch((int)(g_counter % 30u), total);
        total += util_chain_entry(total);
        total += clamp_int(total, -1000, 1000);
        total += stdin_unit_value(s_file_static);
        total += (int)util_checksum(packet);
        total += next_id();
        total += util_ram_scale(total);
        /* The value lies between -4 and 3, which fits the signed 4-bit field. */
        g_records[0].flags.level = (signed)(total & 7) - 4;
        g_value.as_float = util_mix(g_ratio, (float)g_precise, 0.5f);
        g_origin.x = total;
        g_colour = (enum colour)(total & 1 ? COLOUR_RED : COLOUR_GREEN);
        g_wide += total;
        if (g_counter == 0xffffffffu)
            break;
    }
    /* The array has no rows, so its size adds 0. */
    return total + (int)sizeof g_empty_rows;
}
