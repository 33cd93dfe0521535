/* Hand-written Thumb routines of the port, described in .debug_frame: the ones with CFI
 * directives by the assembler (even start addresses), port_read_psp and port_idle_wait by the
 * descriptions written out at the end, whose start is the routine's Thumb symbol (bit 0 set),
 * as readelf shows them. */
    .syntax unified
    .thumb
    .cfi_sections .debug_frame

    .section .text.port_pend_switch, "ax", %progbits
    .global port_pend_switch
    .type port_pend_switch, %function
    .thumb_func
port_pend_switch:
    .cfi_startproc
    push {r4, lr}
    .cfi_def_cfa_offset 8
    .cfi_offset r4, -8
    .cfi_offset lr, -4
    ldr r4, =0xE000ED04        /* ICSR */
    mov r0, #0x10000000        /* PENDSVSET */
    str r0, [r4]
    dsb
    isb
    pop {r4, pc}
    .cfi_endproc
    .size port_pend_switch, . - port_pend_switch
    .ltorg

    .section .text.port_read_psp, "ax", %progbits
    .global port_read_psp
    .type port_read_psp, %function
    .thumb_func
port_read_psp:
    mrs r0, psp
    bx lr
    .size port_read_psp, . - port_read_psp

    .section .text.port_idle_wait, "ax", %progbits
    .global port_idle_wait
    .type port_idle_wait, %function
    .thumb_func
port_idle_wait:
    nop
    bx lr
    .size port_idle_wait, . - port_idle_wait

    /* The context switch: nothing to switch in this kernel, it only counts. */
    .section .text.PendSV_Handler, "ax", %progbits
    .global PendSV_Handler
    .type PendSV_Handler, %function
    .thumb_func
PendSV_Handler:
    .cfi_startproc
    ldr r0, =kernel_switches
    ldr r1, [r0]
    adds r1, r1, #1
    str r1, [r0]
    bx lr
    .cfi_endproc
    .size PendSV_Handler, . - PendSV_Handler
    .ltorg

    /* Never referenced: the linker discards it, its description stays at 0. */
    .section .text.port_unused_trap, "ax", %progbits
    .global port_unused_trap
    .type port_unused_trap, %function
    .thumb_func
port_unused_trap:
    .cfi_startproc
    bkpt 0
    b port_unused_trap
    .cfi_endproc
    .size port_unused_trap, . - port_unused_trap

    /* Frame descriptions written by hand: one CIE (code alignment 2, data alignment -4, return
     * address in lr, CFA = sp) and an FDE for each leaf routine, which keeps the CFA at sp. */
    .section .debug_frame, "", %progbits
.Lcie:
    .4byte .Lcie_end - .Lcie_start
.Lcie_start:
    .4byte 0xffffffff           /* CIE id */
    .byte 1                     /* version */
    .asciz ""                   /* augmentation */
    .uleb128 2                  /* code alignment */
    .sleb128 -4                 /* data alignment */
    .byte 14                    /* return address: lr */
    .byte 0x0c                  /* DW_CFA_def_cfa: sp, 0 */
    .uleb128 13
    .uleb128 0
    .p2align 2
.Lcie_end:
    .4byte .Lfde_psp_end - .Lfde_psp_start
.Lfde_psp_start:
    .4byte .Lcie
    .4byte port_read_psp
    .4byte 4
    .p2align 2
.Lfde_psp_end:
    .4byte .Lfde_idle_end - .Lfde_idle_start
.Lfde_idle_start:
    .4byte .Lcie
    .4byte port_idle_wait
    .4byte 4
    .p2align 2
.Lfde_idle_end:
