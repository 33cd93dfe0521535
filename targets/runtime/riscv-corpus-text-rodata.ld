/* Corpus layout for RISC-V with the constants inside the code section, behind the code, as
   some vendor scripts place them: code and constants in flash, data and .ramfunc in RAM. */
OUTPUT_ARCH(riscv)
ENTRY(_start)
MEMORY
{
  FLASH (rx) : ORIGIN = 0x20400000, LENGTH = 1M
  RAM (rwx)  : ORIGIN = 0x80000000, LENGTH = 128K
}
telvo_abs_marker = 0x12345678;
SECTIONS
{
  .text : { KEEP(*(.text.start)) *(.text*) *(.rodata*) *(.srodata*) } > FLASH
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > FLASH
  __data_load = LOADADDR(.data);
  .data : { __data_start = .; *(.data*) *(.sdata*) . = ALIGN(8); __data_end = .; } > RAM AT > FLASH
  .ramfunc : { . = ALIGN(4); *(.ramfunc*) . = ALIGN(4); } > RAM AT > FLASH
  .bss (NOLOAD) : { __bss_start = .; *(.sbss*) *(.bss*) *(COMMON) . = ALIGN(8); __bss_end = .; } > RAM
  PROVIDE(__global_pointer$ = ADDR(.data) + 0x800);
}
