/* Host-class fixture for QEMU mps2-an385: globals whose conversion into script values has edges
 * (a C string longer than the host reads, the same pointer as a structure member, an array longer
 * than the member limit, a structure nested deeper than the host converts) and hand-written code
 * whose symbols are not where functions start (a global label inside a function, a literal pool
 * followed by more code, which gives a lone "$t" mapping symbol). `main` fills the values and
 * calls `hostclasses_stop`, where the tests halt. */
#include "../firmware/demo_board.h"

/* The fill loop in main uses the same constant as the array, so a change here keeps both in step. */
#define HOSTCLASSES_INT_COUNT 1000

/* The text has 86 characters before its terminator. A reader that stops after 63 ends inside the
   word "that", at "reader th". The volatile applies to the pointer, not to the characters, so code
   that uses the pointer has to load it from memory. */
const char *volatile g_long_text =
    "This text is longer than sixty-three characters, so a reader that stops there cuts it.";

/* On this 32-bit target the pointer follows the int directly, at offset 4, and the structure takes
   8 bytes. The characters lie elsewhere, so a reader has to follow the pointer to show them. */
struct text_holder {
    int id;
    const char *text;
};
/* Both members have static initialisers and main does not write them, so they keep these values at
   every stop. */
struct text_holder g_holder = {7, "a member text"};

/* Without an initialiser the array starts as zeros, and its contents mean something only after the
   first loop in main. It takes 4000 bytes with 4-byte ints. */
int g_ints[HOSTCLASSES_INT_COUNT];

/* level_N holds level_(N-1): the outermost, g_deep, is 105 structures deep. */
struct level_0 {
    /* The innermost structure ends the chain: it has no inner member, so a walk through the
       members stops here. */
    int depth;
};
/* Each further level puts its own depth in front of the whole previous structure. Level N
   therefore holds N + 1 ints: this one takes 8 bytes, with the depth of level_0 at offset 4. */
struct level_1 {
    int depth;
    struct level_0 inner;
};
struct level_2 {
    int depth;
    struct level_1 inner;
};
struct level_3 {
    int depth;
    struct level_2 inner;
};
struct level_4 {
    int depth;
    struct level_3 inner;
};
struct level_5 {
    int depth;
    struct level_4 inner;
};
struct level_6 {
    int depth;
    struct level_5 inner;
};
struct level_7 {
    int depth;
    struct level_6 inner;
};
struct level_8 {
    int depth;
    struct level_7 inner;
};
struct level_9 {
    int depth;
    struct level_8 inner;
};
struct level_10 {
    int depth;
    struct level_9 inner;
};
struct level_11 {
    int depth;
    struct level_10 inner;
};
struct level_12 {
    int depth;
    struct level_11 inner;
};
struct level_13 {
    int depth;
    struct level_12 inner;
};
struct level_14 {
    int depth;
    struct level_13 inner;
};
struct level_15 {
    int depth;
    struct level_14 inner;
};
struct level_16 {
    int depth;
    struct level_15 inner;
};
struct level_17 {
    int depth;
    struct level_16 inner;
};
struct level_18 {
    int depth;
    struct level_17 inner;
};
struct level_19 {
    int depth;
    struct level_18 inner;
};
struct level_20 {
    int depth;
    struct level_19 inner;
};
struct level_21 {
    int depth;
    struct level_20 inner;
};
struct level_22 {
    int depth;
    struct level_21 inner;
};
struct level_23 {
    int depth;
    struct level_22 inner;
};
struct level_24 {
    int depth;
    struct level_23 inner;
};
struct level_25 {
    int depth;
    struct level_24 inner;
};
struct level_26 {
    int depth;
    struct level_25 inner;
};
struct level_27 {
    int depth;
    struct level_26 inner;
};
struct level_28 {
    int depth;
    struct level_27 inner;
};
struct level_29 {
    int depth;
    struct level_28 inner;
};
struct level_30 {
    int depth;
    struct level_29 inner;
};
struct level_31 {
    int depth;
    struct level_30 inner;
};
struct level_32 {
    int depth;
    struct level_31 inner;
};
struct level_33 {
    int depth;
    struct level_32 inner;
};
struct level_34 {
    int depth;
    struct level_33 inner;
};
struct level_35 {
    int depth;
    struct level_34 inner;
};
struct level_36 {
    int depth;
    struct level_35 inner;
};
struct level_37 {
    int depth;
    struct level_36 inner;
};
struct level_38 {
    int depth;
    struct level_37 inner;
};
struct level_39 {
    int depth;
    struct level_38 inner;
};
struct level_40 {
    int depth;
    struct level_39 inner;
};
struct level_41 {
    int depth;
    struct level_40 inner;
};
struct level_42 {
    int depth;
    struct level_41 inner;
};
struct level_43 {
    int depth;
    struct level_42 inner;
};
struct level_44 {
    int depth;
    struct level_43 inner;
};
struct level_45 {
    int depth;
    struct level_44 inner;
};
struct level_46 {
    int depth;
    struct level_45 inner;
};
struct level_47 {
    int depth;
    struct level_46 inner;
};
struct level_48 {
    int depth;
    struct level_47 inner;
};
struct level_49 {
    int depth;
    struct level_48 inner;
};
struct level_50 {
    int depth;
    struct level_49 inner;
};
struct level_51 {
    int depth;
    struct level_50 inner;
};
struct level_52 {
    int depth;
    struct level_51 inner;
};
/* About half way: 54 ints, 216 bytes. Inside g_deep this structure starts at index 104 - 53 = 51,
   so main leaves 51 in its depth. */
struct level_53 {
    int depth;
    struct level_52 inner;
};
struct level_54 {
    int depth;
    struct level_53 inner;
};
struct level_55 {
    int depth;
    struct level_54 inner;
};
struct level_56 {
    int depth;
    struct level_55 inner;
};
struct level_57 {
    int depth;
    struct level_56 inner;
};
struct level_58 {
    int depth;
    struct level_57 inner;
};
struct level_59 {
    int depth;
    struct level_58 inner;
};
struct level_60 {
    int depth;
    struct level_59 inner;
};
struct level_61 {
    int depth;
    struct level_60 inner;
};
struct level_62 {
    int depth;
    struct level_61 inner;
};
struct level_63 {
    int depth;
    struct level_62 inner;
};
struct level_64 {
    int depth;
    struct level_63 inner;
};
struct level_65 {
    int depth;
    struct level_64 inner;
};
struct level_66 {
    int depth;
    struct level_65 inner;
};
struct level_67 {
    int depth;
    struct level_66 inner;
};
struct level_68 {
    int depth;
    struct level_67 inner;
};
struct level_69 {
    int depth;
    struct level_68 inner;
};
struct level_70 {
    int depth;
    struct level_69 inner;
};
struct level_71 {
    int depth;
    struct level_70 inner;
};
struct level_72 {
    int depth;
    struct level_71 inner;
};
struct level_73 {
    int depth;
    struct level_72 inner;
};
struct level_74 {
    int depth;
    struct level_73 inner;
};
struct level_75 {
    int depth;
    struct level_74 inner;
};
struct level_76 {
    int depth;
    struct level_75 inner;
};
struct level_77 {
    int depth;
    struct level_76 inner;
};
struct level_78 {
    int depth;
    struct level_77 inner;
};
struct level_79 {
    int depth;
    struct level_78 inner;
};
struct level_80 {
    int depth;
    struct level_79 inner;
};
struct level_81 {
    int depth;
    struct level_80 inner;
};
struct level_82 {
    int depth;
    struct level_81 inner;
};
struct level_83 {
    int depth;
    struct level_82 inner;
};
struct level_84 {
    int depth;
    struct level_83 inner;
};
struct level_85 {
    int depth;
    struct level_84 inner;
};
struct level_86 {
    int depth;
    struct level_85 inner;
};
struct level_87 {
    int depth;
    struct level_86 inner;
};
struct level_88 {
    int depth;
    struct level_87 inner;
};
struct level_89 {
    int depth;
    struct level_88 inner;
};
struct level_90 {
    int depth;
    struct level_89 inner;
};
struct level_91 {
    int depth;
    struct level_90 inner;
};
struct level_92 {
    int depth;
    struct level_91 inner;
};
struct level_93 {
    int depth;
    struct level_92 inner;
};
struct level_94 {
    int depth;
    struct level_93 inner;
};
struct level_95 {
    int depth;
    struct level_94 inner;
};
struct level_96 {
    int depth;
    struct level_95 inner;
};
struct level_97 {
    int depth;
    struct level_96 inner;
};
struct level_98 {
    int depth;
    struct level_97 inner;
};
struct level_99 {
    int depth;
    struct level_98 inner;
};
struct level_100 {
    int depth;
    struct level_99 inner;
};
struct level_101 {
    int depth;
    struct level_100 inner;
};
struct level_102 {
    int depth;
    struct level_101 inner;
};
struct level_103 {
    int depth;
    struct level_102 inner;
};
/* The outermost type holds 105 ints, 420 bytes in all. Adding or removing a level changes that
   size, and the loop bound in main follows it through sizeof, but the type of g_deep has to be
   changed by hand. */
struct level_104 {
    int depth;
    struct level_103 inner;
};
/* Since the outermost depth comes first, the depth of level_k lies at int index 104 - k. After
   main has filled it, g_deep.depth is 0, g_deep.inner.depth is 1 and the depth in level_0 is 104. */
struct level_104 g_deep;

/* Volatile makes every increment a real load and store, so the count in memory is current whenever
   the program is halted between calls. */
volatile int g_stops;

/* A halt on entry, before the increment, shows the number of calls already completed: 0 at the
   first stop, 1 at the second. */
void hostclasses_stop(void)
{
    ++g_stops;
}

/* A literal pool inside the function: the code after it starts with a "$t" mapping symbol that
 * no function or label shares. `hostclasses_label` is a global label (no function) in the middle of it. */
__attribute__((naked)) void hostclasses_pool(void)
{
    /* The constant does not fit an immediate operand, so the assembler loads it from a literal
       pool, which .ltorg places right here. The branch to label 1 has to jump over those four
       bytes, or the core would execute them as instructions. The function is naked, so the
       compiler adds no prologue or return: the closing bx lr is the only way back, and it works
       because nothing before it changes lr. Only r0 is overwritten, which a caller does not expect
       to be preserved. */
    __asm__ volatile("ldr r0, =0x12345678\n"
                     "b 1f\n"
                     ".ltorg\n"
                     "1:\n"
                     "nop\n"
                     ".global hostclasses_label\n"
                     "hostclasses_label:\n"
                     "nop\n"
                     "bx lr\n");
}

int main(void)
{
    /* All the members are 4-byte ints, so there is no padding between levels and 420 / 4 = 105
       steps cover the whole structure. */
    int *depths = &g_deep.depth;
    board_uart_init();
    /* The values rise by 3 from -500 and change sign between index 166 (-2) and 167 (1); the last,
       at index 999, is 2497. */
    for (int i = 0; i < HOSTCLASSES_INT_COUNT; ++i)
        g_ints[i] = i * 3 - 500;
    /* The depth members lie one after the other, outermost first. */
    for (int i = 0; i < (int)(sizeof(g_deep) / sizeof(int)); ++i)
        depths[i] = i;
    /* Both loops come before this call and before the first stop, so a halt in either function
       finds the data complete. */
    hostclasses_pool();
    /* The stop function is called without end, so a test can halt there as often as it needs. */
    for (;;)
        hostclasses_stop();
    return 0;
}
