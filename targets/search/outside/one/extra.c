/* Not part of cm3_search.elf: a source file the program does not know (one). */
int outside_one(void)
{
	return 0; /* aaaa outside one */
}
