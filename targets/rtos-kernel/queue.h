/* A fixed-size message queue: a ring of 32-bit items guarded by critical sections. */
#ifndef QUEUE_H
#define QUEUE_H

#include <stdint.h>

#define QUEUE_LENGTH 8

struct queue
{
    uint32_t items[QUEUE_LENGTH];
    uint32_t head;
    uint32_t tail;
    uint32_t waiting;
    uint32_t overflows;
};

void queue_init(struct queue *queue);
int queue_send(struct queue *queue, uint32_t item);
int queue_receive(struct queue *queue, uint32_t *item);
/* Kept by no caller of the kernel: the linker discards them. */
int queue_peek(const struct queue *queue, uint32_t *item);
void queue_reset(struct queue *queue);
uint32_t queue_spaces(const struct queue *queue);

#endif
