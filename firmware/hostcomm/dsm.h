// Data buffer pools: fixed-size items carved out of caller memory, chained into
// packets, shared through reference counts, and watermark queues that call back
// as they fill and drain. Pools report their fill level through free-level
// callbacks so that producers can throttle before a pool runs dry.
#pragma once

#include <cstdint>

#include "queue.h"

struct dsm_pool_mgmt_table_type;
typedef dsm_pool_mgmt_table_type* dsm_mempool_id_type;

struct dsm_item_type {
  q_link_type link;
  dsm_item_type* pkt_ptr;  // next item of the packet
  dsm_item_type* dup_ptr;  // for a duplicate: the item whose data it shares
  uint8_t* data_ptr;
  uint32_t app_field;
  void* app_ptr;
  dsm_pool_mgmt_table_type* pool_id;
  uint8_t* data_area;  // start of the item's own data area (null for external items)
  uint16_t size;       // bytes from data_ptr to the end of the data area
  uint16_t used;
  uint8_t references;  // 0 when free
  uint8_t kind;
  uint8_t priority;
};

constexpr uint32_t DSM_POOL_MGMT_TABLE_COOKIE = 0x7AB1E5E7;
constexpr int DSM_MEM_LEVEL_MAX = 23;
constexpr int8_t DSM_MEM_LEVEL_UNUSED = static_cast<int8_t>(0xFE);
constexpr uint8_t DSM_HIGHEST = 0x7F;  // priority of a packet that jumps the queue
// Cost of one item in pool memory besides its data and meta data: the item header
// and its free-stack slot.
constexpr uint32_t DSM_ITEM_OVERHEAD = 52;

enum dsm_mem_op_type { DSM_MEM_OP_FREE = 0, DSM_MEM_OP_NEW = 1 };
// Falling callbacks get operation 0, rising ones 1.
typedef void (*dsm_mem_event_cb)(dsm_mempool_id_type pool, int level, int op);
typedef void (*dsm_free_cb)(void* data, dsm_item_type* item);

struct dsm_mem_event_entry {
  int8_t level;  // DSM_MEM_LEVEL_UNUSED for an empty slot
  uint16_t avail_item_count;
  dsm_mem_event_cb new_cb;   // the free count rose to the threshold
  dsm_mem_event_cb free_cb;  // the free count fell below it
};

struct dsm_pool_mgmt_table_type {
  uint32_t cookie;
  uint8_t* item_array;  // address of the first item's data
  dsm_item_type* headers;
  dsm_item_type** free_stack;
  uint16_t free_count;
  uint16_t item_count;
  uint16_t pool_item_size;
  uint16_t pad_size;  // meta size
  int32_t mem_event_index;
  dsm_mem_event_entry mem_event_cb_list[DSM_MEM_LEVEL_MAX];
  dsm_free_cb free_cb;
  void* free_cb_data;
  dsm_pool_mgmt_table_type* next;
  const char* file;
  uint32_t line;
  uint32_t lock;
};
#define DSM_POOL_ITEM_SIZE(pool) ((pool)->pool_item_size)

// Pools.
uint32_t dsm_init_pool(dsm_mempool_id_type pool, uint8_t* memory, uint32_t size,
                       uint16_t item_size, uint16_t meta_size, const char* file, uint32_t line);
void dsm_remove_pool(dsm_mempool_id_type pool);
dsm_item_type* dsm_new_buffer(dsm_mempool_id_type pool);
dsm_item_type* dsm_offset_new_buffer(dsm_mempool_id_type pool, uint16_t offset);
dsm_item_type* dsm_free_buffer(dsm_item_type* item);  // returns its pkt_ptr
void dsm_free_packet(dsm_item_type** packet);
void dsm_reg_mem_event_level(dsm_mempool_id_type pool, int level, uint16_t threshold);
void dsm_reg_mem_event_cb(dsm_mempool_id_type pool, int level, int op, dsm_mem_event_cb cb);
uint16_t dsm_get_mem_event_level(dsm_mempool_id_type pool, int level);
void dsm_reg_mem_free_cb(dsm_mempool_id_type pool, dsm_free_cb cb, void* data);
uint16_t dsm_pool_free_cnt(dsm_mempool_id_type pool);
void dsm_verify_buffer(const dsm_item_type* item);
void dsm_verify_packet(const dsm_item_type* packet);
void dsm_verify_pool(dsm_mempool_id_type pool);
void dsm_verify_mem_all(void);

// Packets.
uint32_t dsm_length_packet(const dsm_item_type* packet);
uint32_t dsm_dup_packet(dsm_item_type** dup, dsm_mempool_id_type pool, dsm_item_type* packet,
                        uint32_t offset, uint32_t length);
uint32_t dsm_dup_external_buffer(dsm_item_type** packet, dsm_mempool_id_type pool,
                                 uint8_t* buffer, uint32_t length);
void dsm_append(dsm_item_type** packet, dsm_item_type** other);
uint32_t dsm_pushdown(dsm_item_type** packet, const void* data, uint32_t length,
                      dsm_mempool_id_type pool);
uint32_t dsm_pushdown_packed(dsm_item_type** packet, const void* data, uint32_t length,
                             dsm_mempool_id_type pool);
uint32_t dsm_pushdown_tail(dsm_item_type** packet, const void* data, uint32_t length,
                           dsm_mempool_id_type pool);
uint32_t dsm_pullup(dsm_item_type** packet, void* buffer, uint32_t length);
uint32_t dsm_pullup_tail(dsm_item_type** packet, void* buffer, uint32_t length);
int32_t dsm_pull8(dsm_item_type** packet);
int32_t dsm_pull16(dsm_item_type** packet);
uint32_t dsm_pull32(dsm_item_type** packet);
uint32_t dsm_extract(const dsm_item_type* packet, uint32_t offset, void* buffer,
                     uint32_t length);
int dsm_peek_byte(const dsm_item_type* packet, uint32_t offset, uint8_t* byte);
uint32_t dsm_insert(dsm_item_type** packet, dsm_mempool_id_type pool, uint32_t offset,
                    const void* buffer, uint32_t length);
int dsm_seek_extract(dsm_item_type** packet, uint32_t* offset, void* buffer, uint32_t* length);
void dsm_split_packet(dsm_item_type** packet, dsm_item_type** tail, uint32_t offset,
                      dsm_mempool_id_type pool);
typedef int (*dsm_iterator_fn)(void* argument, const uint8_t* data, uint32_t bytes);
void dsm_iterate(const dsm_item_type* packet, uint32_t offset, uint32_t length, void* argument,
                 dsm_iterator_fn function);

// Watermark queues.
typedef void (*dsm_wm_cb_type)(struct dsm_watermark_type* wm, void* data);
struct dsm_watermark_type {
  uint32_t lo_watermark;
  uint32_t hi_watermark;
  uint32_t dont_exceed_cnt;
  uint32_t current_cnt;
  uint64_t total_rcvd_cnt;
  dsm_wm_cb_type each_enqueue_func;
  void* each_enqueue_data;
  dsm_wm_cb_type lowater_func;
  void* lowater_data;
  dsm_wm_cb_type gone_empty_func;
  void* gone_empty_data;
  dsm_wm_cb_type non_empty_func;
  void* non_empty_data;
  dsm_wm_cb_type hiwater_func;
  void* hiwater_data;
  q_type* q_ptr;
  uint32_t lock;
  uint32_t cookie;
};
constexpr uint32_t DSM_WM_COOKIE = 0x0FF51DE5;

void dsm_queue_init(dsm_watermark_type* wm, uint32_t dont_exceed, q_type* q);
void dsm_queue_destroy(dsm_watermark_type* wm);
void dsm_enqueue(dsm_watermark_type* wm, dsm_item_type** packet);
void dsm_simple_enqueue_isr(dsm_watermark_type* wm, dsm_item_type** packet);
dsm_item_type* dsm_dequeue(dsm_watermark_type* wm);
void dsm_empty_queue(dsm_watermark_type* wm);
int dsm_is_wm_empty(dsm_watermark_type* wm);
void dsm_set_low_wm(dsm_watermark_type* wm, uint32_t value);
void dsm_set_hi_wm(dsm_watermark_type* wm, uint32_t value);
void dsm_set_dne(dsm_watermark_type* wm, uint32_t value);
uint32_t dsm_queue_cnt(dsm_watermark_type* wm);
