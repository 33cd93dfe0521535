/* Doubly linked task lists ordered by a key (wake-up tick or priority). */
#ifndef LIST_H
#define LIST_H

#include <stdint.h>

struct list;

struct list_item
{
    uint32_t key;
    struct list_item *next;
    struct list_item *prev;
    void *owner;
    struct list *container;
};

struct list
{
    uint32_t count;
    struct list_item end; /* the sentinel, key 0xFFFFFFFF */
};

void list_init(struct list *list);
void list_item_init(struct list_item *item, void *owner);
void list_insert_ordered(struct list *list, struct list_item *item);
void list_insert_end(struct list *list, struct list_item *item);
uint32_t list_remove(struct list_item *item);
/* Kept by no caller of the kernel: the linker discards them. */
void list_reverse(struct list *list);
uint32_t list_sum_keys(const struct list *list);

static inline int list_is_empty(const struct list *list)
{
    return list->count == 0;
}

static inline struct list_item *list_head(const struct list *list)
{
    return list->end.next;
}

#endif
