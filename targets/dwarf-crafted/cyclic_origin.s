@ One compilation unit whose entries link in circles: abstract origins that name each other,
@ a specification that names itself, a specification and a declaration that name each other,
@ a variable whose specification and origin form a loop, and inlined instances that are their
@ own origin. Two functions hold deep nests of lexical blocks: 1,100 levels without
@ DW_AT_sibling and 100 levels with it. A plain function follows, so a reader that loses its
@ way in the nests shows it. Every byte of .debug_info has a fixed size, so the assembler
@ resolves the sibling offsets at once.

        .syntax unified
        .thumb
        .include "dwarf_common.inc"

        .set DEEP_LEVELS, 1100
        .set SIBLING_LEVELS, 100

        thumb_function _start
        thumb_function cyc_a
        thumb_function cyc_b
        thumb_function cyc_c
        thumb_function cyc_d
        thumb_function deep_nosib
        thumb_function deep_sib
        thumb_function after_deep

        .data
        .global cyc_var
cyc_var: .4byte 7

        .section .debug_line,"",%progbits
.Lline_base:
        line_table .Lline, "cyclic.c", cyc_a, 1

        .section .debug_abbrev,"",%progbits
.Labbrev:
        .uleb128 1, DW_TAG_compile_unit
        .byte 1
        .uleb128 DW_AT_name, DW_FORM_string, DW_AT_comp_dir, DW_FORM_string
        .uleb128 DW_AT_language, DW_FORM_data1, DW_AT_low_pc, DW_FORM_addr
        .uleb128 DW_AT_high_pc, DW_FORM_data4, DW_AT_stmt_list, DW_FORM_sec_offset
        .uleb128 0, 0
        .uleb128 2, DW_TAG_subprogram           @ a plain named function
        .byte 0
        .uleb128 DW_AT_external, DW_FORM_flag_present, DW_AT_name, DW_FORM_string
        .uleb128 DW_AT_decl_file, DW_FORM_data1, DW_AT_decl_line, DW_FORM_data1
        .uleb128 DW_AT_low_pc, DW_FORM_addr, DW_AT_high_pc, DW_FORM_data4
        .uleb128 0, 0
        .uleb128 4, DW_TAG_base_type
        .byte 0
        .uleb128 DW_AT_name, DW_FORM_string, DW_AT_byte_size, DW_FORM_data1
        .uleb128 DW_AT_encoding, DW_FORM_data1
        .uleb128 0, 0
        .uleb128 5, DW_TAG_subprogram           @ a function with an abstract origin
        .byte 0
        .uleb128 DW_AT_abstract_origin, DW_FORM_ref4
        .uleb128 DW_AT_low_pc, DW_FORM_addr, DW_AT_high_pc, DW_FORM_data4
        .uleb128 0, 0
        .uleb128 6, DW_TAG_subprogram           @ a function with a specification
        .byte 0
        .uleb128 DW_AT_specification, DW_FORM_ref4
        .uleb128 DW_AT_low_pc, DW_FORM_addr, DW_AT_high_pc, DW_FORM_data4
        .uleb128 0, 0
        .uleb128 7, DW_TAG_subprogram           @ a declaration with a specification
        .byte 0
        .uleb128 DW_AT_declaration, DW_FORM_flag_present, DW_AT_specification, DW_FORM_ref4
        .uleb128 0, 0
        .uleb128 8, DW_TAG_variable             @ a variable with a specification and a place
        .byte 0
        .uleb128 DW_AT_specification, DW_FORM_ref4, DW_AT_location, DW_FORM_exprloc
        .uleb128 0, 0
        .uleb128 9, DW_TAG_variable             @ a variable with an abstract origin
        .byte 0
        .uleb128 DW_AT_abstract_origin, DW_FORM_ref4
        .uleb128 0, 0
        .uleb128 10, DW_TAG_inlined_subroutine
        .byte 0
        .uleb128 DW_AT_abstract_origin, DW_FORM_ref4
        .uleb128 DW_AT_low_pc, DW_FORM_addr, DW_AT_high_pc, DW_FORM_data4
        .uleb128 0, 0
        .uleb128 11, DW_TAG_lexical_block
        .byte 1
        .uleb128 0, 0
        .uleb128 12, DW_TAG_lexical_block
        .byte 1
        .uleb128 DW_AT_sibling, DW_FORM_ref4
        .uleb128 0, 0
        .uleb128 13, DW_TAG_variable            @ a local on the frame
        .byte 0
        .uleb128 DW_AT_name, DW_FORM_string, DW_AT_type, DW_FORM_ref4
        .uleb128 DW_AT_location, DW_FORM_exprloc
        .uleb128 0, 0
        .uleb128 14, DW_TAG_subprogram          @ a named function with children
        .byte 1
        .uleb128 DW_AT_external, DW_FORM_flag_present, DW_AT_name, DW_FORM_string
        .uleb128 DW_AT_low_pc, DW_FORM_addr, DW_AT_high_pc, DW_FORM_data4
        .uleb128 0, 0
        .uleb128 0

        .section .debug_info,"",%progbits
.Lcu:
        .4byte .Lcu_end - .Lcu_version
.Lcu_version:
        .2byte 4
        .4byte .Labbrev
        .byte 4
        .byte 1                                 @ compile unit
        .asciz "cyclic.c"
        .asciz "/crafted"
        .byte DW_LANG_C99
        .4byte cyc_a_pc
        .4byte after_deep_pc + 2 - cyc_a_pc
        .4byte .Lline - .Lline_base
.Lint:
        .byte 4
        .asciz "int"
        .byte 4, 5
.La:                                            @ origin: b
        .byte 5
        .4byte .Lb - .Lcu
        .4byte cyc_a_pc
        .4byte 2
.Lb:                                            @ origin: a
        .byte 5
        .4byte .La - .Lcu
        .4byte cyc_b_pc
        .4byte 2
.Lc:                                            @ specification: itself
        .byte 6
        .4byte .Lc - .Lcu
        .4byte cyc_c_pc
        .4byte 2
.Ld:                                            @ specification: e
        .byte 6
        .4byte .Le - .Lcu
        .4byte cyc_d_pc
        .4byte 2
.Le:                                            @ declaration, specification: d
        .byte 7
        .4byte .Ld - .Lcu
.Lv1:                                           @ specification: v2, at cyc_var
        .byte 8
        .4byte .Lv2 - .Lcu
        .byte 5, DW_OP_addr
        .4byte cyc_var
.Lv2:                                           @ origin: v1
        .byte 9
        .4byte .Lv1 - .Lcu

.Ldeep:                                         @ 1,100 nested blocks, no DW_AT_sibling
        .byte 14
        .asciz "deep_nosib"
        .4byte deep_nosib_pc
        .4byte 2
.Lself_inline:                                  @ its own origin
        .byte 10
        .4byte .Lself_inline - .Lcu
        .4byte deep_nosib_pc
        .4byte 2
.Linline_x:                                     @ origin: y
        .byte 10
        .4byte .Linline_y - .Lcu
        .4byte deep_nosib_pc
        .4byte 2
.Linline_y:                                     @ origin: x
        .byte 10
        .4byte .Linline_x - .Lcu
        .4byte deep_nosib_pc
        .4byte 2
        .rept DEEP_LEVELS
        .byte 11
        .endr
.Ldeep_local:
        .byte 13
        .asciz "deep_local"
        .4byte .Lint - .Lcu
        .byte 2, DW_OP_fbreg, 0x78              @ fbreg -8
        .rept DEEP_LEVELS
        .byte 0
        .endr
        .byte 0                                 @ end of deep_nosib's children

.Lsib:                                          @ 100 nested blocks with DW_AT_sibling
        .byte 14
        .asciz "deep_sib"
        .4byte deep_sib_pc
        .4byte 2
.Lsib_blocks:
@ Block i (from the outside) starts at 5 i; its subtree ends after the inner local (18 bytes)
@ and the i + 1 innermost end markers.
        .set level, 0
        .rept SIBLING_LEVELS
        .byte 12
        .4byte .Lsib_blocks - .Lcu + 6 * SIBLING_LEVELS + 18 - level
        .set level, level + 1
        .endr
.Lsib_local:
        .byte 13
        .asciz "sib_local"
        .4byte .Lint - .Lcu
        .byte 2, DW_OP_fbreg, 0x78
.Lsib_local_end:
        .if .Lsib_local_end - .Lsib_local - 18
        .error "the sibling offsets assume an inner local of 18 bytes"
        .endif
        .rept SIBLING_LEVELS
        .byte 0
        .endr
        .byte 0                                 @ end of deep_sib's children

        .byte 2                                 @ after the nests
        .asciz "after_deep"
        .byte 1, 50
        .4byte after_deep_pc
        .4byte 2
        .byte 0                                 @ end of the unit's children
.Lcu_end:
