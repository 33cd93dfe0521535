/* QEMU sifive_e: the mask ROM jumps to XIP flash at 0x20400000; data and stack live in the 16 KiB DTIM. */
OUTPUT_ARCH(riscv)
ENTRY(_start)
MEMORY
{
  FLASH (rx) : ORIGIN = 0x20400000, LENGTH = 4M
  RAM (rwx)  : ORIGIN = 0x80000000, LENGTH = 16K
}
SECTIONS
{
  .text : { KEEP(*(.text.start)) *(.text*) } > FLASH
  .rodata : { *(.rodata*) *(.srodata*) . = ALIGN(4); } > FLASH
  .data : { __data_start = .; *(.data*) *(.sdata*) . = ALIGN(4); __data_end = .; } > RAM AT > FLASH
  __data_load = LOADADDR(.data);
  .bss (NOLOAD) : { __bss_start = .; *(.sbss*) *(.bss*) *(COMMON) . = ALIGN(4); __bss_end = .; } > RAM
  __stack_top = ORIGIN(RAM) + LENGTH(RAM);
  PROVIDE(__global_pointer$ = ADDR(.data) + 0x800);
}
