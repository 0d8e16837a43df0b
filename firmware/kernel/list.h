// Unlocked singly linked list with a tail pointer; the caller serialises. The
// head is a link whose next is the first item: an empty list has first = last =
// the head. Every item starts with its list_link_type.
#ifndef FIRMWARE_KERNEL_LIST_H
#define FIRMWARE_KERNEL_LIST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct list_link_struct {
  struct list_link_struct* next_ptr;
} list_link_type;

typedef struct {
  list_link_type link;  // link.next_ptr is the first item
  list_link_type* back_ptr;
  int32_t size;
} list_type;

typedef int (*list_compare_func_type)(void* item_ptr, void* compare_val);
typedef void (*list_action_func_type)(void* item_ptr, void* param);

void list_init(list_type* list);
void list_item_init(list_link_type* item);
void list_push_back(list_type* list, list_link_type* item);
void* list_pop_front(list_type* list);
void* list_pop_back(list_type* list);
void list_push_before(list_type* list, list_link_type* item, list_link_type* before);
void* list_peek_front(list_type* list);
void* list_peek_next(list_type* list, list_link_type* item);
void list_delete(list_type* list, list_link_type* item);
int list_delete_ext(list_type* list, list_link_type* item);
void* list_linear_search(list_type* list, list_compare_func_type compare, void* value);
void list_linear_delete(list_type* list, list_compare_func_type compare, void* param,
                        list_action_func_type action);

#ifdef __cplusplus
}
#endif

#endif
