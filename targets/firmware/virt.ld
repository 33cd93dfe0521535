/* QEMU riscv32 virt: everything in RAM at 0x80000000 (-bios none starts there). */
OUTPUT_ARCH(riscv)
ENTRY(_start)
MEMORY
{
  RAM (rwx) : ORIGIN = 0x80000000, LENGTH = 1M
}
SECTIONS
{
  .text : { KEEP(*(.text.start)) *(.text*) } > RAM
  .rodata : { *(.rodata*) *(.srodata*) . = ALIGN(4); } > RAM
  .data : { __data_start = .; *(.data*) *(.sdata*) . = ALIGN(4); __data_end = .; } > RAM
  __data_load = LOADADDR(.data);
  .bss (NOLOAD) : { __bss_start = .; *(.sbss*) *(.bss*) *(COMMON) . = ALIGN(4); __bss_end = .; } > RAM
  . = ALIGN(16);
  __stack_top = . + 0x4000;
  PROVIDE(__global_pointer$ = ADDR(.data) + 0x800);
}
