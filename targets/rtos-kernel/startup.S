/* The reset handler and the default fault handler, hand-written and placed right behind the
 * vector table. Like many start-up files they give their symbols no size, so no function of
 * the symbol table spans their code: only their line sequences tell that they are live. */
    .syntax unified
    .thumb

    .section .text.Reset_Handler, "ax", %progbits
    .global Reset_Handler
    .type Reset_Handler, %function
    .thumb_func
Reset_Handler:
    ldr r0, =_sidata
    ldr r1, =_sdata
    ldr r2, =_edata
1:  cmp r1, r2
    bhs 2f
    ldr r3, [r0], #4
    str r3, [r1], #4
    b 1b
2:  ldr r1, =_sbss
    ldr r2, =_ebss
    movs r3, #0
3:  cmp r1, r2
    bhs 4f
    str r3, [r1], #4
    b 3b
4:  bl main
5:  bl port_idle_wait
    b 5b
    .ltorg

    .section .text.Fault_Handler, "ax", %progbits
    .global Fault_Handler
    .type Fault_Handler, %function
    .thumb_func
Fault_Handler:
    ldr r0, =kernel_faults
    ldr r1, [r0]
    adds r1, r1, #1
    str r1, [r0]
6:  b 6b
    .ltorg
