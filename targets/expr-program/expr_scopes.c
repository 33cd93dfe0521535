/* The second file of the expression fixture: a global that expr_program.c's file static of the
 * same name hides there, and a function that halts where this file's global is the one seen. */
void expr_stop(int arg);

volatile int g_shadow = 22;

__attribute__((noinline)) int scopes_other_file(int step)
{
    g_shadow += step;
    expr_stop(g_shadow);
    return g_shadow;
}
