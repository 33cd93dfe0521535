/* Placement of what the linker script does not place by input section: the descriptor and the hook
   table, which must begin the code section. */
#ifndef NORFLET_SECTION_H
#define NORFLET_SECTION_H

#if defined(NORFLET_HOST)
#define NORFLET_DESCRIPTOR
#define NORFLET_HOOK_TABLE
#else
#define NORFLET_DESCRIPTOR __attribute__((section("DevDscr"), used))
#define NORFLET_HOOK_TABLE __attribute__((section("PrgCode.HookTable"), used))
#endif

#endif
