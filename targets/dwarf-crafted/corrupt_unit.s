@ Five compilation units: the first and last are sound, the entries below the second one's
@ root use a damaged abbreviation table, the third has a header of an unknown DWARF version and
@ the fourth one whose abbreviation offset lies past the table. A reader must skip the three bad
@ units with a warning each and load the good ones, also the one after the bad headers.

        .syntax unified
        .thumb
        .include "dwarf_common.inc"

        thumb_function _start
        thumb_function good_a
        thumb_function broken_b
        thumb_function good_c

        .data
        .global good_a_var, broken_b_var, good_c_var
good_a_var:   .4byte 0xa
broken_b_var: .4byte 0xb
good_c_var:   .4byte 0xc

        .section .debug_line,"",%progbits
.Lline_base:
        line_table .Lline_a, "good_a.c", good_a, 10
        line_table .Lline_b, "broken_b.c", broken_b, 20
        line_table .Lline_c, "good_c.c", good_c, 30

        .section .debug_abbrev,"",%progbits
.Labbrev_base:
.Labbrev_good:
        .uleb128 1, DW_TAG_compile_unit
        .byte 1
        .uleb128 DW_AT_name, DW_FORM_string, DW_AT_comp_dir, DW_FORM_string
        .uleb128 DW_AT_language, DW_FORM_data1, DW_AT_low_pc, DW_FORM_addr
        .uleb128 DW_AT_high_pc, DW_FORM_data4, DW_AT_stmt_list, DW_FORM_sec_offset
        .uleb128 0, 0
        .uleb128 2, DW_TAG_subprogram
        .byte 0
        .uleb128 DW_AT_external, DW_FORM_flag_present, DW_AT_name, DW_FORM_string
        .uleb128 DW_AT_decl_file, DW_FORM_data1, DW_AT_decl_line, DW_FORM_data1
        .uleb128 DW_AT_low_pc, DW_FORM_addr, DW_AT_high_pc, DW_FORM_data4
        .uleb128 0, 0
        .uleb128 3, DW_TAG_variable
        .byte 0
        .uleb128 DW_AT_name, DW_FORM_string, DW_AT_decl_file, DW_FORM_data1
        .uleb128 DW_AT_decl_line, DW_FORM_data1, DW_AT_type, DW_FORM_ref4
        .uleb128 DW_AT_external, DW_FORM_flag_present, DW_AT_location, DW_FORM_exprloc
        .uleb128 0, 0
        .uleb128 4, DW_TAG_base_type
        .byte 0
        .uleb128 DW_AT_name, DW_FORM_string, DW_AT_byte_size, DW_FORM_data1
        .uleb128 DW_AT_encoding, DW_FORM_data1
        .uleb128 0, 0
        .uleb128 0
@ The damaged table: the unit entry's code is sound, the function's code 2 uses a form that does
@ not exist, and codes 3 and 4 are gone. The unit header and root read, its children do not.
.Labbrev_broken:
        .uleb128 1, DW_TAG_compile_unit
        .byte 1
        .uleb128 DW_AT_name, DW_FORM_string, DW_AT_comp_dir, DW_FORM_string
        .uleb128 DW_AT_language, DW_FORM_data1, DW_AT_low_pc, DW_FORM_addr
        .uleb128 DW_AT_high_pc, DW_FORM_data4, DW_AT_stmt_list, DW_FORM_sec_offset
        .uleb128 0, 0
        .uleb128 2, DW_TAG_subprogram
        .byte 0
        .uleb128 DW_AT_name, 0x7f
        .uleb128 0, 0
        .uleb128 0

@ unit <label> <abbreviations> <version> <source> <function> <variable> <line table> <line>
        .macro unit label, abbrev, version, source, function, variable, line, decl
        .section .debug_info,"",%progbits
\label:
        .4byte \label\()_end - \label\()_version
\label\()_version:
        .2byte \version
        .4byte \abbrev
        .byte 4
        .byte 1                                 @ compile unit
        .asciz "\source"
        .asciz "/crafted"
        .byte DW_LANG_C99
        .4byte \function\()_pc
        .4byte 2
        .4byte \line - .Lline_base
\label\()_int:
        .byte 4                                 @ int
        .asciz "int"
        .byte 4, 5
        .byte 2                                 @ the function
        .asciz "\function"
        .byte 1, \decl
        .4byte \function\()_pc
        .4byte 2
        .byte 3                                 @ its variable
        .asciz "\variable"
        .byte 1, \decl + 1
        .4byte \label\()_int - \label
        .byte 5, DW_OP_addr
        .4byte \variable
        .byte 0
\label\()_end:
        .endm

        unit .Lcu_a, .Labbrev_good - .Labbrev_base, 4, "good_a.c", good_a, good_a_var, .Lline_a, 10
        unit .Lcu_b, .Labbrev_broken - .Labbrev_base, 4, "broken_b.c", broken_b, broken_b_var, .Lline_b, 20
        unit .Lcu_d, .Labbrev_good - .Labbrev_base, 9, "bad_version.c", good_c, good_c_var, .Lline_c, 40
        unit .Lcu_e, 0x100000, 4, "bad_abbrev.c", good_c, good_c_var, .Lline_c, 50
        unit .Lcu_c, .Labbrev_good - .Labbrev_base, 4, "good_c.c", good_c, good_c_var, .Lline_c, 30
