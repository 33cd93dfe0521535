/*
 * Circular lists linked through items that the caller owns, so nothing is allocated. The sentinel
 * closes the ring, which spares insertion and removal any special case at the ends. An item's
 * container names its list, so list_remove needs only the item; an item must be in no list when it
 * is inserted.
 */
#include "list.h"

void list_init(struct list *list)
{
    list->count = 0;
    list->end.key = 0xFFFFFFFFu;
    list->end.next = &list->end;
    list->end.prev = &list->end;
    list->end.owner = 0;
    list->end.container = list;
}

void list_item_init(struct list_item *item, void *owner)
{
    item->key = 0;
    item->next = 0;
    item->prev = 0;
    item->owner = owner;
    item->container = 0;
}

void list_insert_ordered(struct list *list, struct list_item *item)
{
    struct list_item *after = &list->end;
    /* Passing equal keys keeps arrival order: a new 5 put into 2, 5, 9 lands between 5 and 9. */
    while (after->next != &list->end && after->next->key <= item->key)
        after = after->next;
    item->next = after->next;
    item->prev = after;
    after->next->prev = item;
    after->next = item;
    item->container = list;
    list->count++;
}

void list_insert_end(struct list *list, struct list_item *item)
{
    struct list_item *last = list->end.prev;
    item->next = &list->end;
    item->prev = last;
    last->next = item;
    list->end.prev = item;
    item->container = list;
    list->count++;
}

uint32_t list_remove(struct list_item *item)
{
    struct list *list = item->container;
    item->prev->next = item->next;
    item->next->prev = item->prev;
    item->container = 0;
    list->count--;
    return list->count;
}

void list_reverse(struct list *list)
{
    struct list_item *at = &list->end;
    /* The sentinel's links are swapped too, hence the test at the end. */
    do {
        struct list_item *next = at->next;
        at->next = at->prev;
        at->prev = next;
        at = next;
    } while (at != &list->end);
}

uint32_t list_sum_keys(const struct list *list)
{
    uint32_t sum = 0;
    for (const struct list_item *at = list->end.next; at != &list->end; at = at->next)
        sum += at->key;
    return sum;
}
