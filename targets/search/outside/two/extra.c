/* Not part of cm3_search.elf: a source file the program does not know (two). */
int outside_two(void)
{
	return 0; /* aaaa outside two */
}
