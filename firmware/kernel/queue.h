// Interrupt-safe doubly linked queue. The head is itself a link: an empty queue's
// next and prev point at the head. Every queued item starts with its q_link_type;
// a link whose next is NULL is in no queue.
#ifndef FIRMWARE_KERNEL_QUEUE_H
#define FIRMWARE_KERNEL_QUEUE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct q_link_struct {
  struct q_link_struct* next_ptr;
  struct q_link_struct* prev_ptr;
} q_link_type;

typedef struct {
  q_link_type link;
  int32_t cnt;
} q_type;

struct ORU_TCB;

// An item that reports its completion: q_item_done puts it on its done queue
// (when it has one) and then sets the signals on its task (when it has one).
typedef struct {
  q_link_type link;
  struct ORU_TCB* task_ptr;
  uint32_t sigs;
  q_type* done_q_ptr;
} q_generic_item_type;

typedef int (*q_compare_func_type)(void* item_ptr, void* compare_val);
typedef void (*q_action_func_type)(void* item_ptr, void* param);

q_type* q_init(q_type* q_ptr);
void q_destroy(q_type* q_ptr);
q_link_type* q_link(void* item_ptr, q_link_type* link_ptr);
void q_put(q_type* q_ptr, q_link_type* link_ptr);
void* q_get(q_type* q_ptr);
void* q_last_get(q_type* q_ptr);
int32_t q_cnt(q_type* q_ptr);
void* q_check(q_type* q_ptr);
void* q_last_check(q_type* q_ptr);
void* q_next(q_type* q_ptr, q_link_type* link_ptr);
void q_insert(q_type* q_ptr, q_link_type* q_insert_ptr, q_link_type* q_item_ptr);
void q_delete(q_type* q_ptr, q_link_type* q_delete_ptr);
int q_delete_ext(q_type* q_ptr, q_link_type* q_delete_ptr);
void* q_linear_search(q_type* q_ptr, q_compare_func_type compare_func, void* compare_val);
void* q_linear_delete_new(q_type* q_ptr, q_compare_func_type compare_func, void* compare_val,
                          q_action_func_type action_func, void* param);
void q_linear_delete(q_type* q_ptr, q_compare_func_type compare_func, void* param,
                     q_action_func_type action_func);
void q_item_done(void* item_ptr);

#ifdef __cplusplus
}
#endif

#endif
