@ One DWARF 5 unit whose line table lists file entry 0 only (a source named relative to
@ its directory) and whose one sequence never sets the file register: its rows keep the
@ register's initial 1, which names no entry, so the rows belong to entry 0. The table
@ maps initial_file's two instructions to lines 10 and 11 of "/crafted/initial.c".

        .syntax unified
        .thumb
        .include "dwarf_common.inc"

        .set DW_UT_compile, 0x01
        .set DW_FORM_udata, 0x0f
        .set DW_LNCT_path, 0x1
        .set DW_LNCT_directory_index, 0x2

        .text
        .global initial_file
        .type initial_file, %function
        .thumb_func
initial_file:
initial_file_pc:
        nop
        bx lr
        .size initial_file, . - initial_file

        .section .debug_abbrev,"",%progbits
.Labbrev:
        .uleb128 1, DW_TAG_compile_unit
        .byte 0
        .uleb128 DW_AT_name, DW_FORM_string, DW_AT_comp_dir, DW_FORM_string
        .uleb128 DW_AT_language, DW_FORM_data1
        .uleb128 DW_AT_low_pc, DW_FORM_addr, DW_AT_high_pc, DW_FORM_data4
        .uleb128 DW_AT_stmt_list, DW_FORM_sec_offset
        .uleb128 0, 0
        .uleb128 0

        .section .debug_info,"",%progbits
.Lcu:
        .4byte .Lcu_end - .Lcu_version
.Lcu_version:
        .2byte 5
        .byte DW_UT_compile
        .byte 4                                 @ address size
        .4byte .Labbrev
        .uleb128 1
        .asciz "initial.c"
        .asciz "/crafted"
        .byte DW_LANG_C99
        .4byte initial_file_pc
        .4byte 4
        .4byte .Lline
.Lcu_end:

        .section .debug_line,"",%progbits
.Lline:
        .4byte .Lline_end - .Lline_version
.Lline_version:
        .2byte 5
        .byte 4                                 @ address size
        .byte 0                                 @ segment selector size
        .4byte .Lline_program - .Lline_header
.Lline_header:
        .byte 2                                 @ minimum instruction length
        .byte 1                                 @ maximum operations per instruction
        .byte 1                                 @ default is_stmt
        .byte -5                                @ line base
        .byte 14                                @ line range
        .byte 13                                @ opcode base
        .byte 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1
        .byte 1                                 @ directory entry format: a path
        .uleb128 DW_LNCT_path, DW_FORM_string
        .uleb128 1                              @ one directory
        .asciz "/crafted"
        .byte 2                                 @ file entry format: a path and its directory
        .uleb128 DW_LNCT_path, DW_FORM_string
        .uleb128 DW_LNCT_directory_index, DW_FORM_udata
        .uleb128 1                              @ one file: entry 0, no entry 1
        .asciz "initial.c"
        .uleb128 0
.Lline_program:
        .byte 0, 5, 2                           @ DW_LNE_set_address
        .4byte initial_file_pc
        .byte 3                                 @ DW_LNS_advance_line
        .sleb128 9
        .byte 1                                 @ DW_LNS_copy: line 10
        .byte 2, 1                              @ DW_LNS_advance_pc by one unit
        .byte 3                                 @ DW_LNS_advance_line
        .sleb128 1
        .byte 1                                 @ DW_LNS_copy: line 11
        .byte 2, 1                              @ DW_LNS_advance_pc by one unit
        .byte 0, 1, 1                           @ DW_LNE_end_sequence
.Lline_end:
