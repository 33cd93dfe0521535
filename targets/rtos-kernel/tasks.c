/*
 * Runs tasks from a fixed pool as plain functions that are called again and again. task_create
 * links a task into the ready list of its priority; scheduler_run_once picks from the highest list
 * that is not empty and calls the function, which runs until it returns. task_delay moves the
 * current task to the delayed list, and scheduler_tick moves it back when its time comes. Both
 * sides change the same lists, so they do it with interrupts masked.
 */
#include "tasks.h"
#include "port.h"

volatile uint32_t kernel_tick_count;
struct task *volatile kernel_current_task;

static struct task task_pool[TASK_MAX];
static uint32_t task_used;
static struct list ready_lists[TASK_PRIORITIES];
static struct list delayed_list;
/* An upper bound: no ready task has a higher priority, but this list may be empty until
   select_next lowers the value. */
static uint32_t top_ready_priority;
static int lists_ready;

static void init_lists(void)
{
    for (uint32_t p = 0; p < TASK_PRIORITIES; ++p)
        list_init(&ready_lists[p]);
    list_init(&delayed_list);
    lists_ready = 1;
}

/* Call with interrupts masked and the item in no list. */
static void make_ready(struct task *task)
{
    list_insert_end(&ready_lists[task->priority], &task->state_item);
    if (task->priority > top_ready_priority)
        top_ready_priority = task->priority;
}

int task_create(task_function_t function, const char *name, uint32_t priority, void *argument)
{
    int created = 0;
    KERNEL_ENTER_CRITICAL();
    if (!lists_ready)
        init_lists();
    if (task_used < TASK_MAX && priority < TASK_PRIORITIES) {
        /* Slots are not reused, so four tasks can be created in all. */
        struct task *task = &task_pool[task_used++];
        list_item_init(&task->state_item, task);
        task->priority = priority;
        task->runs = 0;
        task->function = function;
        task->argument = argument;
        task->name = name;
        make_ready(task);
        created = 1;
    }
    KERNEL_EXIT_CRITICAL();
    return created;
}

void task_delay(uint32_t ticks)
{
    KERNEL_ENTER_CRITICAL();
    struct task *task = kernel_current_task;
    /* Without a current task, or with zero ticks, the task stays ready. */
    if (task && ticks) {
        list_remove(&task->state_item);
        /* The key is an absolute tick: a delay of 2 at tick 100 gives 102. */
        task->state_item.key = kernel_tick_count + ticks;
        list_insert_ordered(&delayed_list, &task->state_item);
    }
    KERNEL_EXIT_CRITICAL();
}

static struct task *select_next(void)
{
    while (top_ready_priority > 0 && list_is_empty(&ready_lists[top_ready_priority]))
        top_ready_priority--;
    struct list *ready = &ready_lists[top_ready_priority];
    if (list_is_empty(ready))
        return 0;
    struct list_item *item = list_head(ready);
    /* Round robin within one priority: the chosen task goes to the end. */
    list_remove(item);
    list_insert_end(ready, item);
    return (struct task *)item->owner;
}

void scheduler_tick(void)
{
    KERNEL_ENTER_CRITICAL();
    uint32_t now = ++kernel_tick_count;
    /* The list is sorted by key, so the first item not yet due ends the search. Several tasks may
       wake in one tick. */
    while (!list_is_empty(&delayed_list)) {
        struct list_item *item = list_head(&delayed_list);
        if (item->key > now)
            break;
        list_remove(item);
        make_ready((struct task *)item->owner);
    }
    KERNEL_EXIT_CRITICAL();
    port_pend_switch();
}

void scheduler_run_once(void)
{
    struct task *task;
    KERNEL_ENTER_CRITICAL();
    task = select_next();
    kernel_current_task = task;
    KERNEL_EXIT_CRITICAL();
    if (task) {
        task->runs++;
        /* Called outside the critical section, so ticks can arrive while the task runs. */
        task->function(task->argument);
    } else {
        port_idle_wait();
    }
}

void task_delete(struct task *task)
{
    KERNEL_ENTER_CRITICAL();
    /* A null container means the item is in no list, and list_remove would follow that pointer. */
    if (task->state_item.container)
        list_remove(&task->state_item);
    task->function = 0;
    KERNEL_EXIT_CRITICAL();
}

void task_raise_priority(struct task *task, uint32_t priority)
{
    KERNEL_ENTER_CRITICAL();
    if (priority < TASK_PRIORITIES && priority > task->priority) {
        /* A ready task has to change lists along with its priority; a delayed one is put in the
           right list by make_ready when it wakes. */
        if (task->state_item.container == &ready_lists[task->priority]) {
            list_remove(&task->state_item);
            task->priority = priority;
            make_ready(task);
        } else {
            task->priority = priority;
        }
    }
    KERNEL_EXIT_CRITICAL();
}

uint32_t task_count_ready(void)
{
    uint32_t count = 0;
    KERNEL_ENTER_CRITICAL();
    /* Includes the running task, which stays in its ready list until it delays. */
    for (uint32_t p = 0; p < TASK_PRIORITIES; ++p)
        count += ready_lists[p].count;
    KERNEL_EXIT_CRITICAL();
    return count;
}
