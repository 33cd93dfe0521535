# A generated large embedded program (many units, functions, types and inlined
# instances; several MB of DWARF), compiled with arm-none-eabi-gcc -g. The open
# benchmark measures the program model on it, and the program tests check that
# closing it gives its memory back.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
find_program(TELVO_LARGE_PROGRAM_GCC arm-none-eabi-gcc)
set(TELVO_LARGE_PROGRAM_GENERATOR "${CMAKE_CURRENT_LIST_DIR}/../bench/scripts/gen_large_program.py")

# telvo_large_program(<target> <folder> <units> <functions per unit> [FIRMWARE]) defines
# the custom target <target> that builds <folder>/large_program.elf, and sets
# <target>_ELF to that path in the caller's scope. Without the compiler the target
# is not defined and the path names a file that will not exist.
# FIRMWARE: the generator's firmware shape (a large device header, deep always-inline
# driver helpers), compiled at -O2 with a section per function and linked at 0 with
# --gc-sections, as firmware for a part with its flash at 0 is.
function(telvo_large_program target folder units functions)
  cmake_parse_arguments(PARSE_ARGV 4 shape "FIRMWARE" "" "")
  set(generator_options "")
  set(flags -mcpu=cortex-m4 -mthumb -g -O1 -nostdlib -nostartfiles -ffreestanding)
  set(link_options -Wl,-e,Reset_Handler -Wl,-Ttext=0x08000000 -Wl,-Tdata=0x20000000)
  if(shape_FIRMWARE)
    set(generator_options --firmware)
    set(flags -mcpu=cortex-m4 -mthumb -g -O2 -ffunction-sections -fdata-sections -nostdlib -nostartfiles
              -ffreestanding)
    set(link_options -Wl,--gc-sections -Wl,-e,Reset_Handler -Wl,-Ttext=0 -Wl,-Tdata=0x20000000)
  endif()
  set(elf "${folder}/large_program.elf")
  set(sources "${folder}/main.c")
  math(EXPR last_unit "${units} - 1")
  foreach(unit RANGE ${last_unit})
    string(LENGTH "000${unit}" unit_length)
    math(EXPR unit_start "${unit_length} - 4")
    string(SUBSTRING "000${unit}" ${unit_start} 4 unit_number)
    list(APPEND sources "${folder}/unit${unit_number}.c")
  endforeach()
  add_custom_command(
    OUTPUT ${sources} "${folder}/large_program.h"
    COMMAND Python3::Interpreter "${TELVO_LARGE_PROGRAM_GENERATOR}" ${generator_options} "${folder}" ${units}
            ${functions}
    DEPENDS "${TELVO_LARGE_PROGRAM_GENERATOR}"
    COMMENT "Generating a large program's sources (${units} units)")
  if(TELVO_LARGE_PROGRAM_GCC)
    # One compile per unit, then one link: a single command for all of them ran the units one
    # after another for a minute and a half on one core while the others waited for it.
    set(objects "")
    foreach(source IN LISTS sources)
      cmake_path(REPLACE_EXTENSION source LAST_ONLY ".o" OUTPUT_VARIABLE object)
      add_custom_command(
        OUTPUT "${object}"
        COMMAND "${TELVO_LARGE_PROGRAM_GCC}" ${flags} -I "${folder}" -c "${source}" -o "${object}"
        DEPENDS "${source}" "${folder}/large_program.h"
        VERBATIM)
      list(APPEND objects "${object}")
    endforeach()
    add_custom_command(
      OUTPUT "${elf}"
      COMMAND "${TELVO_LARGE_PROGRAM_GCC}" ${flags} ${link_options} ${objects} -o "${elf}"
      DEPENDS ${objects}
      COMMENT "Linking a large program (${units} units, several MB of DWARF)"
      VERBATIM)
    add_custom_target(${target} DEPENDS "${elf}")
  endif()
  set(${target}_ELF "${elf}" PARENT_SCOPE)
endfunction()
