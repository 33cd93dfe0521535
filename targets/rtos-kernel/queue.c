/*
 * A ring in which waiting, not a comparison of head and tail, tells full from empty, so all eight
 * slots can be used. Each function masks interrupts while it works and then restores the earlier
 * mask, so it can also be called with interrupts already masked. Nothing blocks: a full or empty
 * queue shows in the return value.
 */
#include "queue.h"
#include "port.h"

void queue_init(struct queue *queue)
{
    KERNEL_ENTER_CRITICAL();
    for (uint32_t i = 0; i < QUEUE_LENGTH; ++i)
        queue->items[i] = 0;
    queue->head = 0;
    queue->tail = 0;
    queue->waiting = 0;
    queue->overflows = 0;
    KERNEL_EXIT_CRITICAL();
}

int queue_send(struct queue *queue, uint32_t item)
{
    int sent = 0;
    KERNEL_ENTER_CRITICAL();
    if (queue->waiting < QUEUE_LENGTH) {
        queue->items[queue->tail] = item;
        /* Wraps from slot 7 to slot 0. */
        queue->tail = (queue->tail + 1) % QUEUE_LENGTH;
        queue->waiting++;
        sent = 1;
    } else {
        /* The new item is dropped and the queued ones stay. */
        queue->overflows++;
    }
    KERNEL_EXIT_CRITICAL();
    return sent;
}

int queue_receive(struct queue *queue, uint32_t *item)
{
    int received = 0;
    KERNEL_ENTER_CRITICAL();
    if (queue->waiting > 0) {
        *item = queue->items[queue->head];
        queue->head = (queue->head + 1) % QUEUE_LENGTH;
        queue->waiting--;
        received = 1;
    }
    KERNEL_EXIT_CRITICAL();
    return received;
}

int queue_peek(const struct queue *queue, uint32_t *item)
{
    KERNEL_ENTER_CRITICAL();
    int found = queue->waiting > 0;
    if (found)
        *item = queue->items[queue->head];
    KERNEL_EXIT_CRITICAL();
    return found;
}

void queue_reset(struct queue *queue)
{
    KERNEL_ENTER_CRITICAL();
    /* The old items stay in the array but are no longer reachable, and overflows keeps its count. */
    queue->head = queue->tail;
    queue->waiting = 0;
    KERNEL_EXIT_CRITICAL();
}

uint32_t queue_spaces(const struct queue *queue)
{
    uint32_t spaces;
    KERNEL_ENTER_CRITICAL();
    spaces = QUEUE_LENGTH - queue->waiting;
    KERNEL_EXIT_CRITICAL();
    return spaces;
}
