#include "queue.h"

#include "err_assert.h"
#include "oru.h"

namespace {

const char kFile[] = "queue";

// Interrupts stay locked while a queue call changes or reads the links.
class QueueLock {
 public:
  QueueLock() : was_locked_(oru_int_lock()) {}
  ~QueueLock() {
    if (was_locked_ == 0) oru_int_free();
  }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  uint32_t was_locked_;
};

bool IsEmpty(const q_type* q) { return q->link.next_ptr == &q->link; }

void Unlink(q_type* q, q_link_type* link) {
  link->prev_ptr->next_ptr = link->next_ptr;
  link->next_ptr->prev_ptr = link->prev_ptr;
  link->next_ptr = nullptr;
  q->cnt--;
}

q_link_type* FindLocked(q_type* q, q_compare_func_type compare, void* value) {
  for (q_link_type* l = q->link.next_ptr; l != &q->link; l = l->next_ptr) {
    if (compare(l, value) != 0) return l;
  }
  return nullptr;
}

}  // namespace

extern "C" {

q_type* q_init(q_type* q_ptr) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  QueueLock lock;
  q_ptr->link.next_ptr = &q_ptr->link;
  q_ptr->link.prev_ptr = &q_ptr->link;
  q_ptr->cnt = 0;
  return q_ptr;
}

void q_destroy(q_type* q_ptr) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  QueueLock lock;
  q_ptr->link.next_ptr = nullptr;
  q_ptr->link.prev_ptr = nullptr;
  q_ptr->cnt = 0;
}

q_link_type* q_link(void* item_ptr, q_link_type* link_ptr) {
  (void)item_ptr;
  ERR_ASSERT(kFile, link_ptr != NULL);
  link_ptr->next_ptr = nullptr;
  link_ptr->prev_ptr = nullptr;
  return link_ptr;
}

void q_put(q_type* q_ptr, q_link_type* link_ptr) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  ERR_ASSERT(kFile, link_ptr != NULL);
  QueueLock lock;
  q_link_type* tail = q_ptr->link.prev_ptr;
  link_ptr->next_ptr = &q_ptr->link;
  link_ptr->prev_ptr = tail;
  tail->next_ptr = link_ptr;
  q_ptr->link.prev_ptr = link_ptr;
  q_ptr->cnt++;
}

void* q_get(q_type* q_ptr) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  QueueLock lock;
  if (IsEmpty(q_ptr)) return nullptr;
  q_link_type* item = q_ptr->link.next_ptr;
  Unlink(q_ptr, item);
  return item;
}

void* q_last_get(q_type* q_ptr) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  QueueLock lock;
  if (IsEmpty(q_ptr)) return nullptr;
  q_link_type* item = q_ptr->link.prev_ptr;
  Unlink(q_ptr, item);
  return item;
}

int32_t q_cnt(q_type* q_ptr) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  QueueLock lock;
  return q_ptr->cnt;
}

void* q_check(q_type* q_ptr) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  QueueLock lock;
  return IsEmpty(q_ptr) ? nullptr : q_ptr->link.next_ptr;
}

void* q_last_check(q_type* q_ptr) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  QueueLock lock;
  return IsEmpty(q_ptr) ? nullptr : q_ptr->link.prev_ptr;
}

void* q_next(q_type* q_ptr, q_link_type* link_ptr) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  ERR_ASSERT(kFile, link_ptr != NULL);
  QueueLock lock;
  return link_ptr->next_ptr == &q_ptr->link ? nullptr : link_ptr->next_ptr;
}

void q_insert(q_type* q_ptr, q_link_type* q_insert_ptr, q_link_type* q_item_ptr) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  ERR_ASSERT(kFile, q_insert_ptr != NULL);
  ERR_ASSERT(kFile, q_item_ptr != NULL);
  QueueLock lock;
  q_insert_ptr->next_ptr = q_item_ptr;
  q_insert_ptr->prev_ptr = q_item_ptr->prev_ptr;
  q_item_ptr->prev_ptr->next_ptr = q_insert_ptr;
  q_item_ptr->prev_ptr = q_insert_ptr;
  q_ptr->cnt++;
}

void q_delete(q_type* q_ptr, q_link_type* q_delete_ptr) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  ERR_ASSERT(kFile, q_delete_ptr != NULL);
  QueueLock lock;
  Unlink(q_ptr, q_delete_ptr);
}

int q_delete_ext(q_type* q_ptr, q_link_type* q_delete_ptr) {
  q_delete(q_ptr, q_delete_ptr);
  return 1;
}

void* q_linear_search(q_type* q_ptr, q_compare_func_type compare_func, void* compare_val) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  ERR_ASSERT(kFile, compare_func != NULL);
  // Each step takes the lock on its own, so the walk may see concurrent changes.
  for (void* item = q_check(q_ptr); item != nullptr;
       item = q_next(q_ptr, static_cast<q_link_type*>(item))) {
    if (compare_func(item, compare_val) != 0) return item;
  }
  return nullptr;
}

void* q_linear_delete_new(q_type* q_ptr, q_compare_func_type compare_func, void* compare_val,
                          q_action_func_type action_func, void* param) {
  ERR_ASSERT(kFile, q_ptr != NULL);
  ERR_ASSERT(kFile, compare_func != NULL);
  QueueLock lock;
  q_link_type* item = FindLocked(q_ptr, compare_func, compare_val);
  if (item == nullptr) return nullptr;
  Unlink(q_ptr, item);
  if (action_func != nullptr) action_func(item, param);
  return item;
}

void q_linear_delete(q_type* q_ptr, q_compare_func_type compare_func, void* param,
                     q_action_func_type action_func) {
  q_linear_delete_new(q_ptr, compare_func, nullptr, action_func, param);
}

void q_item_done(void* item_ptr) {
  q_generic_item_type* item = static_cast<q_generic_item_type*>(item_ptr);
  if (item->done_q_ptr != nullptr) q_put(item->done_q_ptr, &item->link);
  if (item->task_ptr != nullptr) oru_set_sigs(item->task_ptr, item->sigs);
}

}  // extern "C"
