/* The search fixture's first unit: text shapes that find in files must handle. Stable lines are
 * listed in targets/README.md; tests find them again with grep. */
#include "demo_board.h"

#define KEEP __attribute__((noipa))

volatile int g_search_counter;
int g_search_table[4] = {1, 2, 3, 4};
const char g_search_text[] = "a.b and a/b";

int domain_init(int seed);
int Main(int value);
int lib_helper_entry(int value);
int shape_entry(int value);

/* Kept apart from its namesake in lib/main.c: the same static name in two units. */
KEEP static int helper(int v)
{
	return v + 1;
}


/* Two empty lines above: a wildcard that matches nothing must not skip the lines below. */
KEEP int search_paths(int x)
{
	/* aaaa */
	int y = x; /* a.b a/b */
	/* back\slash \* \\ */
	/* Grüße, naïve café – UTF-8 */
	return y + helper(x);
}

int main(void)
{
	for (;;) {
		g_search_counter = search_paths(g_search_counter);
		g_search_counter += domain_init(g_search_counter);
		g_search_counter += Main(g_search_counter);
		g_search_counter += lib_helper_entry(g_search_counter);
		g_search_counter += shape_entry(g_search_counter);
		g_search_table[g_search_counter & 3] = g_search_text[0];
	}
	return 0;
}

/* A tab in the middle of a line:	aa stands after it. */
