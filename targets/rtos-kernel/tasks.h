/* Tasks, their ready and delayed lists, and the scheduler tick. */
#ifndef TASKS_H
#define TASKS_H

#include "list.h"

#include <stdint.h>

#define TASK_PRIORITIES 4
#define TASK_MAX 4

typedef void (*task_function_t)(void *argument);

struct task
{
    struct list_item state_item; /* in a ready list or the delayed list */
    uint32_t priority;
    uint32_t runs;
    task_function_t function;
    void *argument;
    const char *name;
};

extern volatile uint32_t kernel_tick_count;
extern struct task *volatile kernel_current_task;

int task_create(task_function_t function, const char *name, uint32_t priority, void *argument);
void task_delay(uint32_t ticks);
void scheduler_tick(void);
void scheduler_run_once(void);
/* Kept by no caller of the kernel: the linker discards them. */
void task_delete(struct task *task);
void task_raise_priority(struct task *task, uint32_t priority);
uint32_t task_count_ready(void);

#endif
