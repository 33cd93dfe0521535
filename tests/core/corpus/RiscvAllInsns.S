// Every instruction form the RISC-V decoder knows, once or twice, for the objdump oracle; the
// code is never run.
        .option push
        .option arch, +m, +a, +f, +d, +c, +zicsr, +zifencei
        .text
        .globl all_insns
all_insns:
        lui     a0, 0x12345
        lui     t6, 0xfffff
        auipc   a1, 0x1
        jal     ra, 1f
        jal     t0, 1f
        jal     zero, 1f
1:      jalr    ra, 0(a5)
        jalr    zero, 12(a5)
        jalr    t1, 0(a4)
        jalr    t1, -8(a4)
        beq     a0, a1, 1b
        bne     a0, zero, 1b
        blt     a0, a1, 1b
        blt     zero, a1, 1b
        blt     a1, zero, 1b
        bge     a0, a1, 1b
        bge     zero, a1, 1b
        bge     a1, zero, 1b
        bltu    a0, a1, 1b
        bgeu    a0, a1, 1b
        lb      a0, -1(sp)
        lh      a0, 2(sp)
        lw      a0, 2047(sp)
        lbu     a0, -2048(sp)
        lhu     a0, 0(sp)
        sb      a0, 1(a1)
        sh      a0, -2(a1)
        sw      a0, 4(a1)
        addi    zero, zero, 0
        addi    a0, zero, -5
        addi    a0, a1, 0
        addi    sp, sp, -2000
        slti    a0, a1, 3
        sltiu   a0, a1, 1
        sltiu   a0, a1, 7
        xori    a0, a1, -1
        xori    a0, a1, 5
        ori     a0, a1, 5
        andi    a0, a1, 255
        andi    a0, a1, 5
        slli    a0, a1, 31
        srli    a0, a1, 1
        srai    a0, a1, 7
        add     a0, a1, a2
        add     a0, zero, a2
        sub     a0, a1, a2
        sub     a0, zero, a2
        sll     a0, a1, a2
        slt     a0, a1, a2
        slt     a0, a1, zero
        slt     a0, zero, a2
        sltu    a0, a1, a2
        sltu    a0, zero, a2
        xor     a0, a1, a2
        srl     a0, a1, a2
        sra     a0, a1, a2
        or      a0, a1, a2
        and     a0, a1, a2
        mul     a0, a1, a2
        mulh    a0, a1, a2
        mulhsu  a0, a1, a2
        mulhu   a0, a1, a2
        div     a0, a1, a2
        divu    a0, a1, a2
        rem     a0, a1, a2
        remu    a0, a1, a2
        fence
        fence   rw, w
        fence   i, o
        fence.tso
        fence.i
        ecall
        ebreak
        sret
        mret
        wfi
        sfence.vma
        sfence.vma a0
        sfence.vma a0, a1
        csrrw   a0, mstatus, a1
        csrrw   zero, mscratch, a1
        csrrs   a0, mepc, zero
        csrrs   zero, mie, a1
        csrrs   a0, mcause, a1
        csrrc   zero, mip, a1
        csrrc   a0, mtval, a1
        csrrwi  zero, mtvec, 4
        csrrwi  a0, mtvec, 4
        csrrsi  zero, mstatus, 8
        csrrsi  a0, mstatus, 8
        csrrci  zero, mstatus, 8
        csrrci  a0, mstatus, 8
        csrrs   a0, cycle, zero
        csrrs   a0, time, zero
        csrrs   a0, instret, zero
        csrrs   a0, fflags, zero
        csrrs   a0, frm, zero
        csrrs   a0, fcsr, zero
        csrrw   zero, fcsr, a1
        csrrw   a0, fcsr, a1
        csrrw   zero, frm, a1
        csrrw   zero, fflags, a1
        csrrwi  zero, frm, 2
        csrrwi  zero, fflags, 1
        csrrs   a0, misa, zero
        csrrs   a0, mhartid, zero
        csrrs   a0, pmpcfg0, zero
        csrrs   a0, pmpaddr3, zero
        csrrs   a0, mhpmcounter4, zero
        csrrs   a0, 0x7c0, zero
        csrrs   a0, dcsr, zero
        lr.w    a0, (a1)
        lr.w.aq a0, (a1)
        sc.w    a0, a2, (a1)
        sc.w.rl a0, a2, (a1)
        amoswap.w a0, a2, (a1)
        amoadd.w.aqrl a0, a2, (a1)
        amoxor.w a0, a2, (a1)
        amoand.w a0, a2, (a1)
        amoor.w a0, a2, (a1)
        amomin.w a0, a2, (a1)
        amomax.w a0, a2, (a1)
        amominu.w a0, a2, (a1)
        amomaxu.w.aqrl a0, a2, (a1)
        flw     fa0, 4(sp)
        fsw     fa0, -4(sp)
        fld     fa0, 8(sp)
        fsd     fa0, -8(sp)
        fmadd.s fa0, fa1, fa2, fa3
        fmsub.s fa0, fa1, fa2, fa3, rtz
        fnmsub.s fa0, fa1, fa2, fa3
        fnmadd.s fa0, fa1, fa2, fa3
        fmadd.d fa0, fa1, fa2, fa3
        fmsub.d fa0, fa1, fa2, fa3
        fnmsub.d fa0, fa1, fa2, fa3, rne
        fnmadd.d fa0, fa1, fa2, fa3
        fadd.s  fa0, fa1, fa2
        fadd.s  fa0, fa1, fa2, rup
        fsub.s  fa0, fa1, fa2
        fmul.s  fa0, fa1, fa2
        fdiv.s  fa0, fa1, fa2
        fsqrt.s fa0, fa1
        fsgnj.s fa0, fa1, fa2
        fsgnj.s fa0, fa1, fa1
        fsgnjn.s fa0, fa1, fa2
        fsgnjn.s fa0, fa1, fa1
        fsgnjx.s fa0, fa1, fa2
        fsgnjx.s fa0, fa1, fa1
        fmin.s  fa0, fa1, fa2
        fmax.s  fa0, fa1, fa2
        fcvt.w.s a0, fa1
        fcvt.w.s a0, fa1, rtz
        fcvt.wu.s a0, fa1, rdn
        fmv.x.w a0, fa1
        feq.s   a0, fa1, fa2
        flt.s   a0, fa1, fa2
        fle.s   a0, fa1, fa2
        fclass.s a0, fa1
        fcvt.s.w fa0, a1
        fcvt.s.wu fa0, a1, rmm
        fmv.w.x fa0, a1
        fadd.d  fa0, fa1, fa2
        fsub.d  fa0, fa1, fa2
        fmul.d  fa0, fa1, fa2
        fdiv.d  fa0, fa1, fa2
        fsqrt.d fa0, fa1
        fsgnj.d fa0, fa1, fa2
        fsgnj.d fa0, fa1, fa1
        fsgnjn.d fa0, fa1, fa1
        fsgnjx.d fa0, fa1, fa1
        fmin.d  fa0, fa1, fa2
        fmax.d  fa0, fa1, fa2
        fcvt.s.d fa0, fa1
        fcvt.d.s fa0, fa1
        feq.d   a0, fa1, fa2
        flt.d   a0, fa1, fa2
        fle.d   a0, fa1, fa2
        fclass.d a0, fa1
        fcvt.w.d a0, fa1, rtz
        fcvt.wu.d a0, fa1
        fcvt.d.w fa0, a1
        fcvt.d.wu fa0, a1
        c.addi4spn a0, sp, 16
        c.fld   fa0, 8(a1)
        c.lw    a0, 4(a1)
        c.fsd   fa0, 8(a1)
        c.sw    a0, 4(a1)
        c.nop
        c.addi  a0, -3
        c.li    a0, 31
        c.addi16sp sp, -64
        c.addi16sp sp, 496
        c.lui   a0, 0x1f
        c.lui   a0, 0xfffe0
        c.srli  a0, 3
        c.srai  a0, 3
        c.andi  a0, -1
        c.sub   a0, a1
        c.xor   a0, a1
        c.or    a0, a1
        c.and   a0, a1
        c.j     1b
        c.beqz  a0, 1b
        c.bnez  a0, 1b
        c.slli  a0, 4
        c.fldsp fa0, 8(sp)
        c.lwsp  a0, 4(sp)
        c.jr    a0
        c.jr    ra
        c.mv    a0, a1
        c.ebreak
        c.jalr  a0
        c.add   a0, a1
        c.fsdsp fa0, 8(sp)
        c.swsp  a0, 4(sp)
        .insn   r 0x33, 0, 0, x0, x0, x0
        slli    x0, x0, 0x1f
        ebreak
        srai    x0, x0, 7
#if __riscv_xlen == 64
        ld      a0, 8(sp)
        lwu     a0, 4(sp)
        sd      a0, 8(sp)
        addiw   a0, a1, 3
        addiw   a0, a1, 0
        slliw   a0, a1, 31
        srliw   a0, a1, 1
        sraiw   a0, a1, 2
        slli    a0, a1, 63
        srai    a0, a1, 40
        addw    a0, a1, a2
        subw    a0, a1, a2
        subw    a0, zero, a2
        sllw    a0, a1, a2
        srlw    a0, a1, a2
        sraw    a0, a1, a2
        mulw    a0, a1, a2
        divw    a0, a1, a2
        divuw   a0, a1, a2
        remw    a0, a1, a2
        remuw   a0, a1, a2
        lr.d    a0, (a1)
        sc.d.aq a0, a2, (a1)
        amoswap.d a0, a2, (a1)
        amoadd.d a0, a2, (a1)
        amoxor.d a0, a2, (a1)
        amoand.d a0, a2, (a1)
        amoor.d a0, a2, (a1)
        amomin.d a0, a2, (a1)
        amomax.d a0, a2, (a1)
        amominu.d a0, a2, (a1)
        amomaxu.d.rl a0, a2, (a1)
        fcvt.l.s a0, fa1
        fcvt.lu.s a0, fa1, rtz
        fcvt.s.l fa0, a1
        fcvt.s.lu fa0, a1
        fcvt.l.d a0, fa1
        fcvt.lu.d a0, fa1
        fcvt.d.l fa0, a1
        fcvt.d.lu fa0, a1
        fmv.x.d a0, fa1
        fmv.d.x fa0, a1
        c.ld    a0, 8(a1)
        c.sd    a0, 8(a1)
        c.addiw a0, 5
        c.addiw a0, 0
        c.subw  a0, a1
        c.addw  a0, a1
        c.ldsp  a0, 8(sp)
        c.sdsp  a0, 8(sp)
        c.srli  a0, 40
#else
        c.jal   1b
        c.flw   fa0, 4(a1)
        c.fsw   fa0, 4(a1)
        c.flwsp fa0, 4(sp)
        c.fswsp fa0, 4(sp)
        csrrs   a0, cycleh, zero
        csrrs   a0, minstreth, zero
#endif
        ret
        .option pop
