# RISC-V corpus: the shared C programs plus RISC-V ones, for RV32IMAC, RV32IMAFC and RV64GC at
# -O0, -O2 and -Os, and objdump's view of each (with and without pseudo-instructions) as the
# oracle. Without the cross toolchain (scripts/setup installs it) the oracle tests fail. Included from this folder's CMakeLists.txt
# after core_tests exists.
find_program(CORE_TEST_RISCV_GCC riscv64-unknown-elf-gcc)
find_program(CORE_TEST_RISCV_OBJDUMP riscv64-unknown-elf-objdump)
set(riscv_corpus_outputs "")
set(have_riscv_corpus 0)
if(CORE_TEST_RISCV_GCC AND CORE_TEST_RISCV_OBJDUMP)
  set(have_riscv_corpus 1)
  set(src "${CMAKE_CURRENT_SOURCE_DIR}/corpus")
  set(riscv_sources "${src}/loops.c" "${src}/switches.c" "${src}/RiscvFloat.c" "${src}/RiscvSystem.c"
      "${src}/RiscvAllInsns.S")
  foreach(config "rv32imac:ilp32" "rv32imafc:ilp32f" "rv64gc:lp64d")
    string(REPLACE ":" ";" parts "${config}")
    list(GET parts 0 arch)
    list(GET parts 1 abi)
    foreach(opt O0 O2 Os)
      set(elf "${corpus_dir}/${arch}-${opt}.elf")
      set(dis "${corpus_dir}/${arch}-${opt}.dis")
      set(raw "${corpus_dir}/${arch}-${opt}.raw")
      add_custom_command(OUTPUT "${dis}" "${raw}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${corpus_dir}"
        COMMAND "${CORE_TEST_RISCV_GCC}" -march=${arch} -mabi=${abi} -${opt} -g0 -w -nostdlib -Wl,-e,main
                -Wl,-Ttext=0x20000000 -Wl,--no-warn-rwx-segments ${riscv_sources} -lgcc -o "${elf}"
        COMMAND sh -c "\"${CORE_TEST_RISCV_OBJDUMP}\" -d \"${elf}\" > \"${dis}\""
        COMMAND sh -c "\"${CORE_TEST_RISCV_OBJDUMP}\" -d -M no-aliases \"${elf}\" > \"${raw}\""
        DEPENDS ${riscv_sources}
        COMMENT "Building core test corpus ${arch} -${opt}"
        VERBATIM)
      list(APPEND riscv_corpus_outputs "${dis}" "${raw}")
    endforeach()
  endforeach()
endif()
add_custom_target(core_test_riscv_corpus DEPENDS ${riscv_corpus_outputs})
add_dependencies(core_tests core_test_riscv_corpus)
target_compile_definitions(core_tests PRIVATE CORE_TEST_HAVE_RISCV_CORPUS=${have_riscv_corpus})
