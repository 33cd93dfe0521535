// System instructions, CSR access and atomics for the RISC-V corpus: what compiled C seldom
// shows but a debugger meets in start-up code and trap handlers.
volatile int shared_counter;

// The C compiler does not enable the CSR and fence.i extensions by itself.
#define SYS_ASM(text) ".option push\n.option arch, +zicsr, +zifencei\n" text "\n.option pop"

unsigned long read_mstatus(void)
{
    unsigned long v;
    __asm__ volatile(SYS_ASM("csrr %0, mstatus") : "=r"(v));
    return v;
}

void set_mie(unsigned long bits)
{
    __asm__ volatile(SYS_ASM("csrs mie, %0") ::"r"(bits));
    __asm__ volatile(SYS_ASM("csrw mscratch, %0") ::"r"(bits));
    __asm__ volatile(SYS_ASM("csrci mstatus, 8"));
    __asm__ volatile(SYS_ASM("csrsi mstatus, 8"));
    __asm__ volatile(SYS_ASM("csrrw %0, mtvec, %0") : "+r"(bits));
}

void traps(void)
{
    __asm__ volatile("ecall");
    __asm__ volatile("wfi");
    __asm__ volatile("fence");
    __asm__ volatile(SYS_ASM("fence.i"));
    __asm__ volatile("fence rw, w");
}

void semihost_call(void)
{
    __asm__ volatile(".option push\n.option norvc\nslli x0, x0, 0x1f\nebreak\nsrai x0, x0, 7\n.option pop");
}

void trap_return(void)
{
    __asm__ volatile("mret");
}

int atomics(int v)
{
    int old = __atomic_fetch_add(&shared_counter, v, __ATOMIC_SEQ_CST);
    old += __atomic_exchange_n(&shared_counter, 3, __ATOMIC_ACQUIRE);
    int expected = 3;
    __atomic_compare_exchange_n(&shared_counter, &expected, v, 0, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED);
    __atomic_fetch_or(&shared_counter, 4, __ATOMIC_RELEASE);
    return old + expected;
}
