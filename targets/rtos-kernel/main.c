/* Two tasks that pass numbers through a queue, driven by the scheduler from main's loop and by
 * the SysTick interrupt. */
#include "port.h"
#include "queue.h"
#include "tasks.h"

#include <stdint.h>

#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)

static struct queue numbers;
volatile uint32_t produced;
volatile uint32_t consumed_sum;

/* Each call does one step and returns. If the queue is full, produced stays unchanged and the next
   call offers the same number again. */
static void producer(void *argument)
{
    uint32_t step = *(const uint32_t *)argument;
    if (queue_send(&numbers, produced + step))
        produced += step;
    /* This does not block: it only moves the task to the delayed list, and the function then
       returns. */
    task_delay(2);
}

static void consumer(void *argument)
{
    (void)argument;
    uint32_t value;
    while (queue_receive(&numbers, &value))
        consumed_sum += value;
    task_delay(1);
}

/* Static storage, because the task keeps only the pointer and reads it at every run. */
static uint32_t producer_step = 3;

int main(void)
{
    queue_init(&numbers);
    task_create(producer, "producer", 2, &producer_step);
    task_create(consumer, "consumer", 1, 0);
    /* The counter runs from 10000 down to 0, so a tick comes every 10001 cycles. */
    SYST_RVR = 10000;
    SYST_CSR = 7;
    for (;;) {
        scheduler_run_once();
        KERNEL_ENTER_CRITICAL();
        uint32_t ticks = kernel_tick_count;
        KERNEL_EXIT_CRITICAL();
        if (ticks % 16 == 0)
            (void)port_read_psp();
    }
}
