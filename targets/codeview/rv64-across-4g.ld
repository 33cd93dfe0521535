/* The RV64 corpus linked across 4 GiB: its code starts just below 0x1_0000_0000 and runs on above it; read by tests, never run. */
OUTPUT_ARCH(riscv)
ENTRY(_start)
MEMORY
{
  FLASH (rx) : ORIGIN = 0xFFFFF800, LENGTH = 1M
  RAM (rwx)  : ORIGIN = 0x100100000, LENGTH = 128K
}
telvo_abs_marker = 0x12345678;
SECTIONS
{
  .text : { KEEP(*(.text.start)) *(.text*) } > FLASH
  .rodata : { *(.rodata*) *(.srodata*) . = ALIGN(8); } > FLASH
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
