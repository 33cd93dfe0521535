@ Which function is the program's main one: one unit whose functions come in the order each
@ case needs. Assembled once per case, with MAIN_CASE set to:
@   1  a function named "main", then one with DW_AT_main_subprogram (the latter is main);
@   2  "helper", then two functions named "main" (the first of them is main);
@   3  a declaration "main", a definition named only through DW_AT_specification of it, then a
@      function named "main" (the definition is main: it comes first);
@   4  the same with the declaration named "helper" (the function named "main" is main).
@ Each function's code is its own symbol (first_code, second_code, third_code), so nm tells
@ where the main function must start.

        .syntax unified
        .thumb
        .include "dwarf_common.inc"

        thumb_function first_code
        thumb_function second_code
        thumb_function third_code

        .section .debug_abbrev,"",%progbits
.Labbrev:
        .uleb128 1, DW_TAG_compile_unit
        .byte 1
        .uleb128 DW_AT_name, DW_FORM_string, DW_AT_language, DW_FORM_data1
        .uleb128 DW_AT_low_pc, DW_FORM_addr, DW_AT_high_pc, DW_FORM_data4
        .uleb128 0, 0
        .uleb128 2, DW_TAG_subprogram           @ a function with its own name
        .byte 0
        .uleb128 DW_AT_external, DW_FORM_flag_present, DW_AT_name, DW_FORM_string
        .uleb128 DW_AT_low_pc, DW_FORM_addr, DW_AT_high_pc, DW_FORM_data4
        .uleb128 0, 0
        .uleb128 3, DW_TAG_subprogram           @ a function that says it is the main one
        .byte 0
        .uleb128 DW_AT_external, DW_FORM_flag_present, DW_AT_name, DW_FORM_string
        .uleb128 DW_AT_main_subprogram, DW_FORM_flag_present
        .uleb128 DW_AT_low_pc, DW_FORM_addr, DW_AT_high_pc, DW_FORM_data4
        .uleb128 0, 0
        .uleb128 4, DW_TAG_subprogram           @ a declaration without code
        .byte 0
        .uleb128 DW_AT_external, DW_FORM_flag_present, DW_AT_name, DW_FORM_string
        .uleb128 DW_AT_declaration, DW_FORM_flag_present
        .uleb128 0, 0
        .uleb128 5, DW_TAG_subprogram           @ a function named only through its declaration
        .byte 0
        .uleb128 DW_AT_specification, DW_FORM_ref4
        .uleb128 DW_AT_low_pc, DW_FORM_addr, DW_AT_high_pc, DW_FORM_data4
        .uleb128 0, 0
        .uleb128 0

@ function <abbreviation> <name> <code>: a function entry with its own name over a code symbol.
        .macro function abbreviation, name, code
        .uleb128 \abbreviation
        .asciz "\name"
        .4byte \code\()_pc
        .4byte 2
        .endm

        .section .debug_info,"",%progbits
.Lunit:
        .4byte .Lunit_end - .Lunit_version
.Lunit_version:
        .2byte 4
        .4byte .Labbrev
        .byte 4
        .uleb128 1
        .asciz "main_function.c"
        .byte DW_LANG_C99
        .4byte first_code_pc
        .4byte third_code_pc + 2 - first_code_pc
.if MAIN_CASE == 1
        function 2, "main", first_code
        function 3, "program_entry", second_code
.endif
.if MAIN_CASE == 2
        function 2, "helper", first_code
        function 2, "main", second_code
        function 2, "main", third_code
.endif
.if MAIN_CASE == 3 || MAIN_CASE == 4
.Ldeclaration:
        .uleb128 4
  .if MAIN_CASE == 3
        .asciz "main"
  .else
        .asciz "helper"
  .endif
        .uleb128 5
        .4byte .Ldeclaration - .Lunit
        .4byte first_code_pc
        .4byte 2
        function 2, "main", third_code
.endif
        .byte 0
.Lunit_end:
