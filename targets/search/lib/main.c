/* The search fixture's second unit, also named main.c, with CRLF line ends: two files of one
 * name in two folders, and names that rank against main in quick find. */
#define KEEP __attribute__((noipa))

volatile int g_domain_state;

/* The same static name as in app/main.c. */
KEEP static int helper(int v)
{
	return v * 2;
}

KEEP int domain_init(int seed)
{
	g_domain_state = seed;
	return helper(seed);
}

KEEP int Main(int value)
{
	return value ^ 0x5a; /* aaaa again, main Main MAIN */
}

KEEP int lib_helper_entry(int value)
{
	return helper(value) + (int)g_domain_state;
}
