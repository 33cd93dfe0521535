/* Start-up shared by the corpus programs. They are read, not run, but the entry still does what a
 * real one would: copy .data, clear .bss, run the static constructors, call main. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t __data_load[], __data_start[], __data_end[], __bss_start[], __bss_end[];
typedef void (*constructor_fn)(void);
extern constructor_fn __init_array_start[], __init_array_end[];
int main(void);

void _start(void)
{
    uint32_t *src = __data_load;
    for (uint32_t *dst = __data_start; dst < __data_end;)
        *dst++ = *src++;
    for (uint32_t *dst = __bss_start; dst < __bss_end;)
        *dst++ = 0;
    for (constructor_fn *fn = __init_array_start; fn < __init_array_end; ++fn)
        (*fn)();
    main();
    for (;;) {
    }
}

#ifdef __cplusplus
}
#endif
