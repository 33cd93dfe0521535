/*
 * Norflet's image: code and constants in PrgCode (beginning with the hook table), zero-initialised
 * data in PrgData, the device descriptor in DevDscr at its fixed place. All in one RAM region; the
 * caller provides the stack.
 */
MEMORY
{
  RAM (rwx) : ORIGIN = 0x24000000, LENGTH = 0x10000
}

ENTRY(Init)

SECTIONS
{
  PrgCode 0x24000000 :
  {
    KEEP(*(PrgCode.HookTable))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
  } > RAM

  PrgData (NOLOAD) : ALIGN(4)
  {
    *(.bss .bss.*)
    *(COMMON)
  } > RAM

  DevDscr 0x24001F00 :
  {
    KEEP(*(DevDscr))
  } > RAM

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.init) *(.fini) }
}

ASSERT(ADDR(PrgData) + SIZEOF(PrgData) <= ADDR(DevDscr), "PrgCode and PrgData overlap the device descriptor")
ASSERT(SIZEOF(DevDscr) == 0x10A0, "the device descriptor is 4256 bytes")
ASSERT(ADDR(DevDscr) + SIZEOF(DevDscr) <= 0x24000000 + 0x10000, "the image exceeds its RAM region")
