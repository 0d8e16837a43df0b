#include "list.h"

namespace {

// The link whose next is item, walking at most size items from the head; NULL
// when item is not in the list.
list_link_type* Predecessor(list_type* list, list_link_type* item) {
  list_link_type* p = &list->link;
  for (int32_t i = 0; i < list->size; ++i) {
    if (p->next_ptr == item) return p;
    p = p->next_ptr;
  }
  return nullptr;
}

void Remove(list_type* list, list_link_type* pred, list_link_type* item) {
  pred->next_ptr = item->next_ptr;
  if (list->back_ptr == item) list->back_ptr = pred;
  item->next_ptr = nullptr;
  list->size--;
}

list_link_type* Find(list_type* list, list_compare_func_type compare, void* value) {
  list_link_type* p = list->link.next_ptr;
  for (int32_t i = 0; i < list->size; ++i, p = p->next_ptr) {
    if (compare(p, value) != 0) return p;
  }
  return nullptr;
}

}  // namespace

extern "C" {

void list_init(list_type* list) {
  list->link.next_ptr = &list->link;
  list->back_ptr = &list->link;
  list->size = 0;
}

void list_item_init(list_link_type* item) { item->next_ptr = nullptr; }

void list_push_back(list_type* list, list_link_type* item) {
  item->next_ptr = &list->link;
  list->back_ptr->next_ptr = item;
  list->back_ptr = item;
  list->size++;
}

void* list_pop_front(list_type* list) {
  if (list->size == 0) return nullptr;
  list_link_type* item = list->link.next_ptr;
  Remove(list, &list->link, item);
  return item;
}

void* list_pop_back(list_type* list) {
  if (list->size == 0) return nullptr;
  list_link_type* item = list->back_ptr;
  Remove(list, Predecessor(list, item), item);
  return item;
}

void list_push_before(list_type* list, list_link_type* item, list_link_type* before) {
  list_link_type* pred = Predecessor(list, before);
  if (pred == nullptr) return;
  item->next_ptr = before;
  pred->next_ptr = item;
  list->size++;
}

void* list_peek_front(list_type* list) { return list->size == 0 ? nullptr : list->link.next_ptr; }

void* list_peek_next(list_type* list, list_link_type* item) {
  return item->next_ptr == &list->link ? nullptr : item->next_ptr;
}

int list_delete_ext(list_type* list, list_link_type* item) {
  list_link_type* pred = Predecessor(list, item);
  if (pred == nullptr) return 0;
  Remove(list, pred, item);
  return 1;
}

void list_delete(list_type* list, list_link_type* item) { (void)list_delete_ext(list, item); }

void* list_linear_search(list_type* list, list_compare_func_type compare, void* value) {
  return Find(list, compare, value);
}

void list_linear_delete(list_type* list, list_compare_func_type compare, void* param,
                        list_action_func_type action) {
  list_link_type* item = Find(list, compare, nullptr);
  if (item == nullptr) return;
  list_delete(list, item);
  if (action != nullptr) action(item, param);
}

}  // extern "C"
