/* Start-up of the FreeRTOS firmware on sifive_e: gp and sp, the kernel's trap handler as the trap
   vector, .data copied from its load address, .bss cleared, then main. */
    .section .text.start, "ax"
    .globl _start
_start:
    .option push
    .option norelax
    la gp, __global_pointer$
    .option pop
    la sp, __stack_top
    la t0, freertos_risc_v_trap_handler
    .option push
    .option arch, +zicsr
    csrw mtvec, t0
    .option pop
    la t0, __data_load
    la t1, __data_start
    la t2, __data_end
1:
    bgeu t1, t2, 2f
    lw t3, 0(t0)
    sw t3, 0(t1)
    addi t0, t0, 4
    addi t1, t1, 4
    j 1b
2:
    la t0, __bss_start
    la t1, __bss_end
3:
    bgeu t0, t1, 4f
    sw zero, 0(t0)
    addi t0, t0, 4
    j 3b
4:
    call main
5:
    wfi
    j 5b
