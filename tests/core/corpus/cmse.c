// Armv8-M security extension: entry functions and non-secure calls (SG, BXNS, BLXNS, TT).
#include <arm_cmse.h>

typedef int __attribute__((cmse_nonsecure_call)) ns_callback(int);

int __attribute__((cmse_nonsecure_entry)) secure_increment(int x) { return x + 1; }

int call_nonsecure(ns_callback *fn, int x) { return fn(x) * 2; }

int check_address(void *p) { return cmse_TT(p).value != 0; }
