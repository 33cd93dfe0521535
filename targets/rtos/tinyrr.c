/* A four-task round-robin scheduler for QEMU mps2-an385 (Cortex-M3), for OS-awareness tests.
 *
 * Every task has a control block on the list that starts at os_tcb_list; os_current is the task
 * that runs. The layout of a control block is fixed (tests and plug-ins read it by offset):
 *   0 sp (the saved stack pointer: r4-r11 below the hardware frame), 4 name, 8 state,
 *   12 priority, 16 id, 20 delay, 24 next.
 * SVC starts the first task, PendSV switches tasks, SysTick (1 ms at 25 MHz) counts delays.
 * The program is deterministic under QEMU's -icount, so a stop at the n-th call of
 * task_b_marker always finds the same task states. */
#include <stdint.h>

enum
{
    OS_TASK_READY = 0,
    OS_TASK_RUNNING = 1,
    OS_TASK_WAITING = 2,
};

struct os_tcb
{
    uint32_t *sp;
    const char *name;
    uint32_t state;
    uint32_t prio;
    uint32_t id;
    uint32_t delay;
    struct os_tcb *next;
};

#define OS_TASK_COUNT 4u
#define OS_STACK_WORDS 128u
#define OS_SAVED_WORDS 16u /* r4-r11, then r0-r3, r12, lr, pc, xpsr */

#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t *)0xE000E018u)
#define SCB_ICSR (*(volatile uint32_t *)0xE000ED04u)
#define SCB_SHPR3 (*(volatile uint32_t *)0xE000ED20u)
#define ICSR_PENDSVSET (1u << 28)
#define CORE_CLOCK_HZ 25000000u
#define TICK_HZ 1000u
#define XPSR_THUMB 0x01000000u

struct os_tcb os_tcbs[OS_TASK_COUNT];
struct os_tcb *os_tcb_list;
struct os_tcb *volatile os_current;
static struct os_tcb *os_flag_waiter;
static volatile uint32_t os_flag;
static uint32_t os_stacks[OS_TASK_COUNT][OS_STACK_WORDS] __attribute__((aligned(8)));

volatile uint32_t os_ticks;
volatile uint32_t os_switches;
volatile uint32_t task_a_count, task_b_count, task_c_count, task_idle_count;

static inline void os_irq_off(void)
{
    __asm__ volatile("cpsid i" ::: "memory");
}

static inline void os_irq_on(void)
{
    __asm__ volatile("cpsie i" ::: "memory");
}

void os_yield(void)
{
    SCB_ICSR = ICSR_PENDSVSET;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
}

void os_delay(uint32_t ticks)
{
    os_irq_off();
    os_current->delay = ticks;
    os_current->state = OS_TASK_WAITING;
    os_irq_on();
    os_yield();
}

void os_wait_flag(void)
{
    for (;;) {
        os_irq_off();
        if (os_flag) {
            os_flag = 0;
            os_irq_on();
            return;
        }
        os_current->state = OS_TASK_WAITING;
        os_flag_waiter = os_current;
        os_irq_on();
        os_yield();
    }
}

void os_signal(void)
{
    os_irq_off();
    os_flag = 1;
    if (os_flag_waiter) {
        os_flag_waiter->state = OS_TASK_READY;
        os_flag_waiter = 0;
    }
    os_irq_on();
}

/* Called by PendSV with the outgoing task's context saved: the next task on the list that is not
 * waiting runs (Idle never waits). */
void os_schedule(void)
{
    struct os_tcb *previous = os_current;
    if (previous->state == OS_TASK_RUNNING)
        previous->state = OS_TASK_READY;
    struct os_tcb *next = previous;
    do {
        next = next->next ? next->next : os_tcb_list;
    } while (next->state == OS_TASK_WAITING && next != previous);
    next->state = OS_TASK_RUNNING;
    os_current = next;
    os_switches++;
}

void SysTick_Handler(void)
{
    os_ticks++;
    for (struct os_tcb *tcb = os_tcb_list; tcb; tcb = tcb->next) {
        if (tcb->delay && --tcb->delay == 0 && tcb->state == OS_TASK_WAITING)
            tcb->state = OS_TASK_READY;
    }
    SCB_ICSR = ICSR_PENDSVSET;
}

__attribute__((naked)) void PendSV_Handler(void)
{
    __asm__ volatile("mrs r0, psp\n\t"
                     "stmdb r0!, {r4-r11}\n\t"
                     "ldr r1, =os_current\n\t"
                     "ldr r2, [r1]\n\t"
                     "str r0, [r2]\n\t"
                     "push {r3, lr}\n\t"
                     "bl os_schedule\n\t"
                     "pop {r3, lr}\n\t"
                     "ldr r1, =os_current\n\t"
                     "ldr r2, [r1]\n\t"
                     "ldr r0, [r2]\n\t"
                     "ldmia r0!, {r4-r11}\n\t"
                     "msr psp, r0\n\t"
                     "bx lr\n\t"
                     ".ltorg");
}

/* Starts the first task: its context is restored as PendSV would, then the exception returns to
 * thread mode on the process stack. */
__attribute__((naked)) void SVC_Handler(void)
{
    __asm__ volatile("ldr r1, =os_current\n\t"
                     "ldr r2, [r1]\n\t"
                     "ldr r0, [r2]\n\t"
                     "ldmia r0!, {r4-r11}\n\t"
                     "msr psp, r0\n\t"
                     "ldr lr, =0xFFFFFFFD\n\t"
                     "bx lr\n\t"
                     ".ltorg");
}

/* Kept out of line: a debugger stops here on every round of the Worker. */
__attribute__((noinline)) void task_b_marker(uint32_t n)
{
    task_b_count = n;
    __asm__ volatile("" ::: "memory");
}

static void task_exit(void)
{
    for (;;) {
    }
}

void task_a(void)
{
    uint32_t round = 0;
    for (;;) {
        os_delay(2);
        task_a_count++;
        if (++round % 3u == 0)
            os_signal();
    }
}

void task_b(void)
{
    uint32_t n = 0;
    for (;;) {
        for (volatile uint32_t spin = 0; spin < 200u; spin++) {
        }
        task_b_marker(++n);
        os_yield();
    }
}

void task_c(void)
{
    for (;;) {
        os_wait_flag();
        task_c_count++;
    }
}

void task_idle(void)
{
    for (;;) {
        task_idle_count++;
        os_yield();
    }
}

static void os_create(uint32_t index, const char *name, uint32_t prio, void (*entry)(void))
{
    struct os_tcb *tcb = &os_tcbs[index];
    uint32_t *sp = &os_stacks[index][OS_STACK_WORDS - OS_SAVED_WORDS];
    for (uint32_t i = 0; i < OS_SAVED_WORDS; i++)
        sp[i] = 0;
    sp[13] = (uint32_t)(uintptr_t)task_exit; /* lr */
    sp[14] = (uint32_t)(uintptr_t)entry;     /* pc */
    sp[15] = XPSR_THUMB;
    tcb->sp = sp;
    tcb->name = name;
    tcb->state = OS_TASK_READY;
    tcb->prio = prio;
    tcb->id = index + 1u;
    tcb->delay = 0;
    tcb->next = index + 1u < OS_TASK_COUNT ? &os_tcbs[index + 1u] : 0;
}

int main(void)
{
    os_create(0, "Ticker", 3, task_a);
    os_create(1, "Worker", 2, task_b);
    os_create(2, "Consumer", 1, task_c);
    os_create(3, "Idle", 0, task_idle);
    os_tcb_list = &os_tcbs[0];
    os_current = &os_tcbs[0];
    os_current->state = OS_TASK_RUNNING;
    /* PendSV lowest, SysTick just above it: a switch never interrupts the tick. */
    SCB_SHPR3 = (0xC0u << 24) | (0xFFu << 16);
    SYST_RVR = CORE_CLOCK_HZ / TICK_HZ - 1u;
    SYST_CVR = 0;
    SYST_CSR = 7u; /* processor clock, interrupt, enable */
    __asm__ volatile("svc 0");
    for (;;) {
    }
}
