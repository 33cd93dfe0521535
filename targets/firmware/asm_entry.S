/* asm_entry: an assembler function that the build assembles without debug information, so only
 * the symbol table knows it (on ARM its Thumb bit is set there). f1 calls it from the main loop. */
#if defined(__arm__)
    .syntax unified
    .thumb
    .section .text.asm_entry, "ax", %progbits
    .balign 2
    .globl asm_entry
    .type asm_entry, %function
    .thumb_func
asm_entry:
    adds r0, r0, #1
    bx lr
    .size asm_entry, . - asm_entry
#elif defined(__riscv)
    .section .text.asm_entry, "ax", @progbits
    .balign 2
    .globl asm_entry
    .type asm_entry, @function
asm_entry:
    addi a0, a0, 1
    ret
    .size asm_entry, . - asm_entry
#else
#error "asm_entry.S: ARM or RISC-V only"
#endif
