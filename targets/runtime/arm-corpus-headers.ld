/* The ARM corpus layout with the ELF and program headers inside the first loadable segment, as
   hosted linkers lay out programs: a reader must skip them when it loads that segment. */
ENTRY(_start)
telvo_abs_marker = 0x12345678;
PHDRS
{
  flash PT_LOAD FILEHDR PHDRS;
  ram PT_LOAD;
}
SECTIONS
{
  . = 0x08000000 + SIZEOF_HEADERS;
  .text : { KEEP(*(.text.start)) *(.text*) *(.rodata*) . = ALIGN(4); } :flash
  .ARM.exidx : { *(.ARM.exidx*) } :flash
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } :flash
  .data 0x20000000 : AT(ALIGN(LOADADDR(.init_array) + SIZEOF(.init_array), 4))
    { __data_start = .; *(.data*) . = ALIGN(4); __data_end = .; } :ram
  __data_load = LOADADDR(.data);
  .ramfunc : AT(LOADADDR(.data) + SIZEOF(.data)) { . = ALIGN(4); *(.ramfunc*) . = ALIGN(4); } :ram
  .bss (NOLOAD) : { __bss_start = .; *(.bss*) *(COMMON) . = ALIGN(4); __bss_end = .; } :ram
}
