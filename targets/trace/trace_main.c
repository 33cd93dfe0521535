/* The instruction-trace fixture for mps2-an385: a known mix of control flow for the trace store, the
 * trace window and its oracles. leaf() holds an ITE pair; mid() calls it in a loop; rec(n) recurses
 * (200 levels on every 16th pass); padded() ends in bx lr and three NOPs inside its
 * size; pooled()'s trailing NOPs precede its literal pool; SysTick_Handler runs about every 100,000
 * instructions under -icount shift=0; wave is computed in soft float; switch_to() swaps the stack
 * pointer between two cooperative tasks and returns into the other one. The program never ends. */
#include <stdint.h>

#define KEEP __attribute__((noipa))

volatile uint32_t counter;
volatile float wave;
volatile uint32_t ticks;
volatile uint32_t task_b_runs;

/* SysTick: enable, interrupt, processor clock. 25 MHz against 1 ns per instruction under
 * -icount shift=0 gives one count per 40 instructions. */
#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t *)0xE000E018u)
#define SYSTICK_RELOAD 2499u

void SVC_Handler(void);
void PendSV_Handler(void);
void SysTick_Handler(void);

void SVC_Handler(void)
{
    for (;;) {
    }
}

void PendSV_Handler(void)
{
    for (;;) {
    }
}

void SysTick_Handler(void)
{
    ticks++;
}

/* The condition runs both ways over the calls of mid(): lslgt for x > 5, addle otherwise. */
KEEP int leaf(int x)
{
    int r;
    __asm__ volatile("cmp %1, #5\n\t"
                     "ite gt\n\t"
                     "lslgt %0, %1, #2\n\t"
                     "addle %0, %1, #7\n\t"
                     : "=&r"(r)
                     : "r"(x)
                     : "cc");
    return r;
}

KEEP int mid(int n)
{
    int sum = 0;
    for (int i = 0; i < n; i++)
        sum += leaf(i);
    return sum;
}

KEEP int rec(int n)
{
    if (n <= 0)
        return 0;
    return rec(n - 1) + 1;
}

/* Assembler, so exactly three NOPs follow bx lr inside its size. */
__asm__(".section .text.padded,\"ax\",%progbits\n"
        ".global padded\n"
        ".type padded, %function\n"
        ".thumb_func\n"
        ".p2align 1\n"
        "padded:\n"
        "    adds r0, r0, #1\n"
        "    bx lr\n"
        "    nop\n"
        "    nop\n"
        "    nop\n"
        ".size padded, . - padded\n"
        ".text\n");
void padded(void);

/* Assembler, so its layout is fixed: code, trailing NOPs, then the literal pool. */
__asm__(".section .text.pooled,\"ax\",%progbits\n"
        ".global pooled\n"
        ".type pooled, %function\n"
        ".thumb_func\n"
        ".p2align 2\n"
        "pooled:\n"
        "    ldr r0, 1f\n"
        "    bx lr\n"
        "    nop\n"
        "    nop\n"
        "    .p2align 2\n"
        "1:  .word 0x9E3779B9\n"
        ".size pooled, . - pooled\n"
        ".text\n");
unsigned pooled(void);

/* switch_to(save, next): pushes the callee-saved registers and the return address, stores the stack
 * pointer through save, continues on next's stack and returns into the task that stack belongs to. */
__asm__(".section .text.switch_to,\"ax\",%progbits\n"
        ".global switch_to\n"
        ".type switch_to, %function\n"
        ".thumb_func\n"
        "switch_to:\n"
        "    push {r4-r11, lr}\n"
        "    str sp, [r0]\n"
        "    mov sp, r1\n"
        "    pop {r4-r11, pc}\n"
        ".size switch_to, . - switch_to\n"
        ".text\n");
void switch_to(uint32_t **save, uint32_t *next);

static uint32_t *main_sp;
static uint32_t *task_b_sp;
static uint32_t task_b_stack[256] __attribute__((aligned(8)));

KEEP void task_b(void)
{
    for (;;) {
        task_b_runs++;
        switch_to(&task_b_sp, main_sp);
    }
}

/* task_b's first frame as switch_to leaves it: r4-r11, then the address pop {pc} goes to. */
static void task_b_init(void)
{
    uint32_t *sp = task_b_stack + 256;
    *--sp = (uint32_t)(uintptr_t)task_b; /* Thumb bit set by the linker */
    for (int i = 0; i < 8; i++)
        *--sp = 0;
    task_b_sp = sp;
}

KEEP float wave_step(float phase)
{
    return phase * 0.5f + 0.25f;
}

int main(void)
{
    SYST_RVR = SYSTICK_RELOAD;
    SYST_CVR = 0;
    SYST_CSR = 7;
    task_b_init();
    float phase = 0.0f;
    for (;;) {
        counter++;
        mid(10);
        rec((counter & 15) == 0 ? 200 : 8);
        padded();
        pooled();
        phase += 1.0f;
        if (phase >= 100.0f)
            phase = 0.0f;
        wave = wave_step(phase);
        switch_to(&main_sp, task_b_sp);
    }
}
