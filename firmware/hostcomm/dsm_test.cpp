// Data buffer pools, packets and watermark queues, on the simulated core.
#include "dsm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fatal_test_support.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "msg_capture.h"

namespace {

alignas(32) uint8_t g_mem[21160];
dsm_pool_mgmt_table_type g_pool;
std::vector<std::string> g_calls;

void Falling(dsm_mempool_id_type, int level, int op) {
  g_calls.push_back("fall " + std::to_string(level) + " " + std::to_string(op));
}
void Rising(dsm_mempool_id_type, int level, int op) {
  g_calls.push_back("rise " + std::to_string(level) + " " + std::to_string(op));
}

FW_TEST(Dsm, PoolCountsAndFreeLevelCallbacks) {
  kernel_test::boot_kernel(chip, [] {
    EXPECT_EQ(dsm_init_pool(&g_pool, g_mem, sizeof g_mem, 2048, 0, "t", 1), 10u);
    dsm_reg_mem_event_level(&g_pool, 0, 4);
    dsm_reg_mem_event_level(&g_pool, 1, 8);
    for (int l = 0; l < 2; ++l) {
      dsm_reg_mem_event_cb(&g_pool, l, DSM_MEM_OP_FREE, Falling);
      dsm_reg_mem_event_cb(&g_pool, l, DSM_MEM_OP_NEW, Rising);
    }
    // A level falls when the free count goes below its threshold (8 after the third
    // allocation, 4 after the seventh) and rises when the threshold is at most the free
    // count again (4 at the fourth free, 8 at the eighth): the calls made so far after
    // each step.
    std::vector<dsm_item_type*> items;
    std::vector<size_t> calls_after;
    for (int i = 0; i < 10; ++i) {
      items.push_back(dsm_new_buffer(&g_pool));
      calls_after.push_back(g_calls.size());
    }
    EXPECT_EQ(calls_after, (std::vector<size_t>{0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(dsm_new_buffer(&g_pool), nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"fall 1 0", "fall 0 0"}));
    g_calls.clear();
    calls_after.clear();
    for (dsm_item_type* it : items) {
      dsm_free_buffer(it);
      calls_after.push_back(g_calls.size());
    }
    EXPECT_EQ(calls_after, (std::vector<size_t>{0, 0, 0, 1, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"rise 0 1", "rise 1 1"}));
    EXPECT_EQ(dsm_pool_free_cnt(&g_pool), 10u);
    dsm_remove_pool(&g_pool);
  });
  chip.run_until_idle();
}

FW_TEST(Dsm, PacketsDuplicatesAndQueues) {
  kernel_test::boot_kernel(chip, [] {
    dsm_init_pool(&g_pool, g_mem, sizeof g_mem, 2048, 0, "t", 1);
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    dsm_item_type* pkt = nullptr;
    EXPECT_EQ(dsm_pushdown_tail(&pkt, data.data(), 5000, &g_pool), 5000u);
    EXPECT_EQ(dsm_length_packet(pkt), 5000u);
    EXPECT_EQ(dsm_pool_free_cnt(&g_pool), 7u);
    dsm_verify_packet(pkt);  // three items in a chain are no loop
    // A freed item comes back (last freed, first taken) with its fields reset.
    dsm_item_type* once = dsm_new_buffer(&g_pool);
    ASSERT_NE(once, nullptr);
    once->priority = DSM_HIGHEST;
    once->app_field = 77;
    once->used = 9;
    dsm_free_buffer(once);
    dsm_item_type* again = dsm_new_buffer(&g_pool);
    EXPECT_EQ(again, once);
    EXPECT_EQ(again->priority, 0);
    EXPECT_EQ(again->app_field, 0u);
    EXPECT_EQ(again->used, 0u);
    dsm_free_buffer(again);
    // A duplicate keeps the original's items alive after the original is freed.
    dsm_item_type* dup = nullptr;
    EXPECT_EQ(dsm_dup_packet(&dup, &g_pool, pkt, 100, 3000), 3000u);
    dsm_free_packet(&pkt);
    EXPECT_EQ(pkt, nullptr);
    uint8_t b[4];
    EXPECT_EQ(dsm_extract(dup, 0, b, 4), 4u);
    EXPECT_EQ(b[0], 100);
    EXPECT_EQ(dsm_pull16(&dup), 100 << 8 | 101);
    dsm_free_packet(&dup);
    EXPECT_EQ(dsm_pool_free_cnt(&g_pool), 10u);
    // A one-byte packet: pull16 gives -1 and consumes the byte.
    uint8_t one = 9;
    dsm_pushdown_tail(&pkt, &one, 1, &g_pool);
    EXPECT_EQ(dsm_pull16(&pkt), -1);
    EXPECT_EQ(pkt, nullptr);
    // A full watermark queue frees the packet and clears the caller's pointer.
    q_type q;
    dsm_watermark_type wm{};
    dsm_queue_init(&wm, 100, &q);
    dsm_pushdown_tail(&pkt, data.data(), 80, &g_pool);
    dsm_enqueue(&wm, &pkt);
    EXPECT_EQ(pkt, nullptr);
    dsm_pushdown_tail(&pkt, data.data(), 30, &g_pool);
    dsm_enqueue(&wm, &pkt);
    EXPECT_EQ(pkt, nullptr);
    EXPECT_EQ(dsm_queue_cnt(&wm), 80u);
    EXPECT_EQ(dsm_pool_free_cnt(&g_pool), 9u);
    dsm_empty_queue(&wm);
    EXPECT_EQ(dsm_pool_free_cnt(&g_pool), 10u);
  });
  chip.run_until_idle();
}

// Small items, so that packets span several of them.
alignas(32) uint8_t g_small_mem[12000];
dsm_pool_mgmt_table_type g_small;

std::string Bytes(const dsm_item_type* p) {
  std::string s(dsm_length_packet(p), '\0');
  dsm_extract(p, 0, s.data(), static_cast<uint32_t>(s.size()));
  return s;
}
size_t Items(const dsm_item_type* p) {
  size_t n = 0;
  for (; p; p = p->pkt_ptr) ++n;
  return n;
}
std::string Seq(int from, int to) {  // bytes from..to-1
  std::string s;
  for (int i = from; i < to; ++i) s += static_cast<char>(i);
  return s;
}
dsm_item_type* Packet(const std::string& bytes) {
  dsm_item_type* p = nullptr;
  dsm_pushdown_tail(&p, bytes.data(), static_cast<uint32_t>(bytes.size()), &g_small);
  return p;
}

// Prepending uses the room in front of an unshared first item when it is enough, else a
// new item in front; the packed form fills that room and puts the rest at the end of new
// items, so no gap remains; a null head is logged and nothing is done.
FW_TEST(Dsm, PushdownUsesTheRoomInFrontOrNewItems) {
  kernel_test::boot_kernel(chip, [] {
    dsm_init_pool(&g_small, g_small_mem, sizeof g_small_mem, 64, 0, "t", 1);
    const uint16_t all = dsm_pool_free_cnt(&g_small);
    dsm_item_type* p = dsm_offset_new_buffer(&g_small, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(dsm_pushdown_tail(&p, "CDEF", 4, &g_small), 4u);
    EXPECT_EQ(dsm_pushdown(&p, "AB", 2, &g_small), 2u);
    EXPECT_EQ(Bytes(p), "ABCDEF");
    EXPECT_EQ(Items(p), 1u);
    EXPECT_EQ(dsm_pushdown(&p, std::string(20, 'z').data(), 20, &g_small), 20u);  // 14 left: too few
    EXPECT_EQ(Bytes(p), std::string(20, 'z') + "ABCDEF");
    EXPECT_EQ(Items(p), 2u);
    EXPECT_EQ(dsm_pool_free_cnt(&g_small), all - 2);
    dsm_free_packet(&p);

    // Appending fills the last item's free room, then new items: 10 used of 64, 60 more.
    const std::string full = Seq(0, 138), more = Seq(140, 200);
    dsm_item_type* r = Packet(full);
    ASSERT_EQ(Items(r), 3u);
    EXPECT_EQ(dsm_pushdown_tail(&r, more.data(), 60, &g_small), 60u);
    EXPECT_EQ(Bytes(r), full + more);
    ASSERT_EQ(Items(r), 4u);
    EXPECT_EQ(r->pkt_ptr->pkt_ptr->used, 64u);
    EXPECT_EQ(r->pkt_ptr->pkt_ptr->pkt_ptr->used, 6u);
    dsm_free_packet(&r);

    dsm_item_type* q = dsm_offset_new_buffer(&g_small, 16);
    dsm_pushdown_tail(&q, "XY", 2, &g_small);
    const std::string d = Seq(0, 150);
    EXPECT_EQ(dsm_pushdown_packed(&q, d.data(), 20, &g_small), 20u);
    EXPECT_EQ(Bytes(q), d.substr(0, 20) + "XY");
    ASSERT_EQ(Items(q), 2u);
    EXPECT_EQ(q->used, 4u);  // the 4 bytes the room could not take, at the end of the new item
    EXPECT_EQ(q->data_ptr - q->data_area, 60);
    EXPECT_EQ(q->pkt_ptr->used, 18u);
    EXPECT_EQ(dsm_pushdown_packed(&q, d.data(), 150, &g_small), 150u);
    EXPECT_EQ(Bytes(q), d + d.substr(0, 20) + "XY");
    EXPECT_EQ(Items(q), 4u);  // 60 in front of the first, 90 in two new items
    dsm_free_packet(&q);
    EXPECT_EQ(dsm_pool_free_cnt(&g_small), all);

    msg_capture_start();
    EXPECT_EQ(dsm_pushdown(nullptr, "a", 1, &g_small), 0u);
    EXPECT_STREQ(msg_capture_recent(0).text, "dsm_pushdown: Invalid packet head passed as parameter");
    EXPECT_EQ(dsm_pushdown_packed(nullptr, "a", 1, &g_small), 0u);
    EXPECT_STREQ(msg_capture_recent(0).text, "dsm_pushdown_packed: Invalid packet head passed as parameter");
    EXPECT_EQ(dsm_pushdown_tail(nullptr, "a", 1, &g_small), 0u);
    EXPECT_STREQ(msg_capture_recent(0).text, "dsm_pushdown_tail: Null packet pointer passed as parameter");
    EXPECT_EQ(dsm_pool_free_cnt(&g_small), all);
  });
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
}

// Pulling at the head and the tail frees emptied items; the pull forms read most
// significant first; extraction, peeking and seeking copy without removing.
FW_TEST(Dsm, PullExtractAndSeekAcrossItems) {
  kernel_test::boot_kernel(chip, [] {
    dsm_init_pool(&g_small, g_small_mem, sizeof g_small_mem, 64, 0, "t", 1);
    const uint16_t all = dsm_pool_free_cnt(&g_small);
    const std::string d = Seq(0, 138);
    dsm_item_type* p = Packet(d);
    ASSERT_EQ(Items(p), 3u);  // 64 + 64 + 10
    char buf[80] = {};
    EXPECT_EQ(dsm_extract(p, 60, buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), d.substr(60, 10));
    EXPECT_EQ(dsm_extract(p, 130, buf, 20), 8u);
    EXPECT_EQ(std::string(buf, 8), d.substr(130));
    uint8_t b = 0;
    EXPECT_EQ(dsm_peek_byte(p, 137, &b), 1);
    EXPECT_EQ(b, 137);
    EXPECT_EQ(dsm_peek_byte(p, 138, &b), 0);

    dsm_item_type* at = p;
    uint32_t off = 130, len = 20;
    EXPECT_EQ(dsm_seek_extract(&at, &off, buf, &len), 0);  // 8 of 20: a shortfall
    EXPECT_EQ(at, p->pkt_ptr->pkt_ptr);
    EXPECT_EQ(off, 2u);
    EXPECT_EQ(len, 8u);
    at = p;
    off = 64;
    EXPECT_EQ(dsm_seek_extract(&at, &off, nullptr, nullptr), 1);
    EXPECT_EQ(at, p->pkt_ptr);
    EXPECT_EQ(off, 0u);
    off = 138;
    EXPECT_EQ(dsm_seek_extract(&at, &off, nullptr, nullptr), 0);

    EXPECT_EQ(dsm_pullup(&p, buf, 70), 70u);
    EXPECT_EQ(std::string(buf, 70), d.substr(0, 70));
    EXPECT_EQ(Items(p), 2u);
    EXPECT_EQ(dsm_pool_free_cnt(&g_small), all - 2);
    EXPECT_EQ(dsm_pullup_tail(&p, buf, 20), 20u);
    EXPECT_EQ(std::string(buf, 20), d.substr(118, 20));
    EXPECT_EQ(Bytes(p), d.substr(70, 48));
    EXPECT_EQ(Items(p), 1u);
    EXPECT_EQ(dsm_pullup_tail(&p, nullptr, 100), 48u);  // all that is left
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(dsm_pool_free_cnt(&g_small), all);

    p = Packet("\x01\x02\x03\x04\x05");
    EXPECT_EQ(dsm_pull32(&p), 0x01020304u);
    EXPECT_EQ(dsm_pull8(&p), 5);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(dsm_pull8(&p), -1);
    p = Packet("\x07\x08");
    EXPECT_EQ(dsm_pull8(&p), 7);  // one byte taken, one left
    EXPECT_EQ(Bytes(p), "\x08");
    EXPECT_EQ(dsm_pull8(&p), 8);
    EXPECT_EQ(p, nullptr);
    p = Packet("\xa1\xb2\xc3");
    EXPECT_EQ(dsm_pull16(&p), 0xa1b2);
    EXPECT_EQ(dsm_pull32(&p), 0u);  // one byte left: 0, and it is consumed
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(dsm_pool_free_cnt(&g_small), all);
  });
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
}

std::vector<uint32_t> g_chunks;
int Collect(void* stop_after, const uint8_t*, uint32_t bytes) {
  g_chunks.push_back(bytes);
  return g_chunks.size() == *static_cast<size_t*>(stop_after) ? 1 : 0;
}

// Insertion overwrites across items, copies a shared item before writing it and appends
// past the end; a split at an item boundary moves whole items, one inside an item starts
// the tail with a duplicate of the rest; iteration visits the range item by item.
FW_TEST(Dsm, InsertSplitAndIterate) {
  kernel_test::boot_kernel(chip, [] {
    dsm_init_pool(&g_small, g_small_mem, sizeof g_small_mem, 64, 0, "t", 1);
    const uint16_t all = dsm_pool_free_cnt(&g_small);
    std::string d = Seq(0, 138);
    dsm_item_type* p = Packet(d);
    EXPECT_EQ(dsm_insert(&p, &g_small, 60, "ABCDEFGH", 8), 8u);
    d.replace(60, 8, "ABCDEFGH");
    EXPECT_EQ(Bytes(p), d);
    EXPECT_EQ(dsm_insert(&p, &g_small, 138, "ZZ", 2), 2u);
    d += "ZZ";
    EXPECT_EQ(Bytes(p), d);
    // Across the end: the last byte overwritten, the other five appended.
    EXPECT_EQ(dsm_insert(&p, &g_small, 139, "abcdef", 6), 6u);
    d.replace(139, 1, "abcdef");
    EXPECT_EQ(Bytes(p), d);
    EXPECT_EQ(Items(p), 3u);  // 64 + 64 + 17: the last item had the room

    dsm_item_type* dup = nullptr;
    EXPECT_EQ(dsm_dup_packet(&dup, &g_small, p, 0, 100), 100u);
    EXPECT_EQ(dsm_insert(&dup, &g_small, 2, "QQ", 2), 2u);
    EXPECT_EQ(Bytes(dup), d.substr(0, 2) + "QQ" + d.substr(4, 96));
    EXPECT_EQ(Bytes(p), d);  // the shared original is not written
    dsm_free_packet(&dup);
    EXPECT_EQ(dsm_dup_packet(&dup, &g_small, p, 10, 100), 100u);  // from inside the first item
    EXPECT_EQ(Bytes(dup), d.substr(10, 100));
    EXPECT_EQ(Items(dup), 2u);
    dsm_free_packet(&dup);

    size_t stop = 0;
    dsm_iterate(p, 60, 70, &stop, Collect);
    EXPECT_EQ(g_chunks, (std::vector<uint32_t>{4, 64, 2}));
    g_chunks.clear();
    stop = 1;
    dsm_iterate(p, 60, 70, &stop, Collect);
    EXPECT_EQ(g_chunks, (std::vector<uint32_t>{4}));

    dsm_item_type* tail = nullptr;
    dsm_split_packet(&p, &tail, 64, &g_small);
    EXPECT_EQ(Bytes(p), d.substr(0, 64));
    EXPECT_EQ(Bytes(tail), d.substr(64));
    dsm_item_type* rest = nullptr;
    dsm_split_packet(&p, &rest, 10, &g_small);
    EXPECT_EQ(Bytes(p), d.substr(0, 10));
    EXPECT_EQ(Bytes(rest), d.substr(10, 54));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->dup_ptr, p);
    dsm_free_packet(&p);
    EXPECT_EQ(Bytes(rest), d.substr(10, 54));  // the duplicate keeps the item alive
    dsm_free_packet(&rest);
    dsm_free_packet(&tail);
    EXPECT_EQ(dsm_pool_free_cnt(&g_small), all);
  });
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
}

alignas(32) uint8_t g_ext_mem[2048];
dsm_pool_mgmt_table_type g_ext;
uint8_t g_external[0x20005];

// A pool of item size 0 describes external memory, at most 0xFFFF bytes an item.
FW_TEST(Dsm, ExternalBuffersAreDescribedInItemsOfAtMost0xFFFFBytes) {
  kernel_test::boot_kernel(chip, [] {
    dsm_init_pool(&g_ext, g_ext_mem, sizeof g_ext_mem, 0, 0, "t", 1);
    dsm_item_type* e = nullptr;
    EXPECT_EQ(dsm_dup_external_buffer(&e, &g_ext, g_external, sizeof g_external), 0x20005u);
    ASSERT_EQ(Items(e), 3u);
    EXPECT_EQ(e->data_ptr, g_external);
    EXPECT_EQ(e->used, 0xFFFFu);
    EXPECT_EQ(e->pkt_ptr->data_ptr, g_external + 0xFFFF);
    EXPECT_EQ(e->pkt_ptr->pkt_ptr->used, 7u);
    EXPECT_EQ(dsm_length_packet(e), 0x20005u);
  });
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
}

uint32_t g_freed;
void CountFree(void* data, dsm_item_type*) { g_freed += *static_cast<uint32_t*>(data); }

// Layout: item sizes round up to 32, meta sizes so that meta + 16 is a multiple of 32,
// each item costing its size, its meta data and 52 bytes; a second initialisation keeps
// the pool; offset items, the free callback and the level thresholds.
FW_TEST(Dsm, PoolLayoutOffsetItemsAndTheFreeCallback) {
  kernel_test::boot_kernel(chip, [] {
    EXPECT_EQ(dsm_init_pool(&g_small, g_small_mem, sizeof g_small_mem, 33, 0, "t", 1), 12000u / (64 + 52));
    EXPECT_EQ(g_small.pool_item_size, 64u);
    msg_capture_start();
    EXPECT_EQ(dsm_init_pool(&g_small, g_small_mem, 64, 32, 0, "t", 1), 12000u / (64 + 52));  // kept
    EXPECT_EQ(std::string(msg_capture_recent(0).text).rfind("DSM Pool ", 0), 0u);
    EXPECT_EQ(dsm_init_pool(&g_ext, g_ext_mem, sizeof g_ext_mem, 0, 10, "t", 1), (2048u - 16) / (16 + 52));

    EXPECT_EQ(dsm_offset_new_buffer(&g_small, 65), nullptr);
    EXPECT_STREQ(msg_capture_recent(0).text, "Offset larger than pool item size");
    dsm_item_type* at = dsm_offset_new_buffer(&g_small, 64);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->size, 0u);
    EXPECT_EQ(at->data_ptr - at->data_area, 64);

    dsm_reg_mem_event_level(&g_small, 2, 40);
    dsm_reg_mem_event_level(&g_small, 5, 10);
    EXPECT_EQ(dsm_get_mem_event_level(&g_small, 2), 40u);
    EXPECT_EQ(dsm_get_mem_event_level(&g_small, 5), 10u);
    EXPECT_EQ(dsm_get_mem_event_level(&g_small, 7), 0u);
    dsm_reg_mem_event_level(&g_small, 2, 30);  // the same level's slot again
    EXPECT_EQ(dsm_get_mem_event_level(&g_small, 2), 30u);

    static uint32_t weight = 3;
    dsm_reg_mem_free_cb(&g_small, CountFree, &weight);
    dsm_free_buffer(at);
    EXPECT_EQ(g_freed, 3u);
    std::vector<dsm_item_type*> held;
    while (dsm_item_type* i = dsm_new_buffer(&g_small)) held.push_back(i);
    EXPECT_EQ(held.size(), 12000u / (64 + 52));
    EXPECT_EQ(std::string(msg_capture_recent(0).text).rfind("Out of memory in pool ", 0), 0u);
    EXPECT_EQ(dsm_offset_new_buffer(&g_small, 4), nullptr);
    EXPECT_STREQ(msg_capture_recent(0).text, "Unable to allocate offset item");
    for (dsm_item_type* i : held) dsm_free_buffer(i);
    EXPECT_EQ(g_freed, 3u * (1 + held.size()));
    dsm_verify_mem_all();
    dsm_remove_pool(&g_small);
    EXPECT_NE(g_small.cookie, DSM_POOL_MGMT_TABLE_COOKIE);
  });
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
}

std::vector<std::string> g_wm_calls;
void WmCall(dsm_watermark_type*, void* what) { g_wm_calls.push_back(static_cast<const char*>(what)); }

// The level check's callbacks in their order (non-empty, above high, every enqueue,
// below low, empty), the watermark setters' own calls, a priority packet in front of
// the others, the don't-exceed limit and an uninitialised record.
FW_TEST(Dsm, WatermarkQueueCallbacksAndLimits) {
  kernel_test::boot_kernel(chip, [] {
    dsm_init_pool(&g_small, g_small_mem, sizeof g_small_mem, 64, 0, "t", 1);
    const uint16_t all = dsm_pool_free_cnt(&g_small);
    static q_type q;
    static dsm_watermark_type wm;
    dsm_queue_init(&wm, 1000, &q);
    wm.non_empty_func = wm.hiwater_func = wm.each_enqueue_func = wm.lowater_func = wm.gone_empty_func = WmCall;
    wm.non_empty_data = const_cast<char*>("nonempty");
    wm.hiwater_data = const_cast<char*>("high");
    wm.each_enqueue_data = const_cast<char*>("each");
    wm.lowater_data = const_cast<char*>("low");
    wm.gone_empty_data = const_cast<char*>("empty");
    auto step = [](const char* what) { g_wm_calls.push_back(std::string("| ") + what); };
    dsm_set_hi_wm(&wm, 100);
    dsm_set_low_wm(&wm, 50);  // 0 is below 50 and was not below 0
    step("60");
    dsm_item_type* p = Packet(std::string(60, 'a'));
    dsm_enqueue(&wm, &p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(dsm_is_wm_empty(&wm), 0);
    step("100");
    p = Packet(std::string(40, 'b'));
    dsm_enqueue(&wm, &p);  // at the high watermark, not above it
    step("120");
    p = Packet(std::string(20, 'B'));
    dsm_enqueue(&wm, &p);
    EXPECT_EQ(dsm_queue_cnt(&wm), 120u);
    step("high 200, 100");
    dsm_set_hi_wm(&wm, 200);
    dsm_set_hi_wm(&wm, 100);  // 120 is above 100 and was not above 200
    step("priority");
    p = Packet("pppppppppp");
    p->priority = DSM_HIGHEST;
    dsm_enqueue(&wm, &p);
    step("out");
    dsm_item_type* first = dsm_dequeue(&wm);
    EXPECT_EQ(Bytes(first), "pppppppppp");
    dsm_free_packet(&first);
    dsm_item_type* second = dsm_dequeue(&wm);
    EXPECT_EQ(Bytes(second), std::string(60, 'a'));
    dsm_free_packet(&second);
    step("below low");
    dsm_item_type* third = dsm_dequeue(&wm);
    EXPECT_EQ(Bytes(third), std::string(40, 'b'));
    dsm_free_packet(&third);
    step("last out");
    third = dsm_dequeue(&wm);
    EXPECT_EQ(Bytes(third), std::string(20, 'B'));
    dsm_free_packet(&third);
    EXPECT_EQ(dsm_dequeue(&wm), nullptr);
    EXPECT_EQ(dsm_is_wm_empty(&wm), 1);
    EXPECT_EQ(wm.total_rcvd_cnt, 130u);
    EXPECT_EQ(g_wm_calls, (std::vector<std::string>{"low", "| 60", "nonempty", "each", "| 100", "each", "| 120",
                                                    "high", "each", "| high 200, 100", "high", "| priority", "each",
                                                    "| out", "| below low", "low", "| last out", "empty"}));

    // A one-byte packet: its dequeue still empties the queue. A count standing at the
    // old high watermark was not above it, so lowering the mark calls the callback.
    g_wm_calls.clear();
    p = Packet("1");
    dsm_enqueue(&wm, &p);
    dsm_set_hi_wm(&wm, 1);  // 1 is not above 1
    step("high 0");
    dsm_set_hi_wm(&wm, 0);
    step("out");
    third = dsm_dequeue(&wm);
    dsm_free_packet(&third);
    EXPECT_EQ(g_wm_calls, (std::vector<std::string>{"nonempty", "each", "| high 0", "high", "| out", "empty"}));

    // Draining to exactly the low watermark is not below it, nor is setting the mark to
    // the count; no packet or a null packet is not queued.
    g_wm_calls.clear();
    dsm_set_hi_wm(&wm, 1000);
    p = Packet(std::string(20, 'f'));
    dsm_enqueue(&wm, &p);
    p = Packet(std::string(50, 'g'));
    dsm_enqueue(&wm, &p);
    step("down to 50");
    third = dsm_dequeue(&wm);
    dsm_free_packet(&third);
    step("low 50 again");
    dsm_set_low_wm(&wm, 50);
    step("no packet");
    dsm_enqueue(&wm, nullptr);
    p = nullptr;
    dsm_enqueue(&wm, &p);
    EXPECT_EQ(dsm_queue_cnt(&wm), 50u);
    step("out");
    third = dsm_dequeue(&wm);
    dsm_free_packet(&third);
    EXPECT_EQ(g_wm_calls, (std::vector<std::string>{"nonempty", "each", "each", "| down to 50", "| low 50 again",
                                                    "| no packet", "| out", "low", "empty"}));

    dsm_set_dne(&wm, 10);
    msg_capture_start();
    p = Packet(std::string(20, 'c'));
    dsm_enqueue(&wm, &p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(dsm_queue_cnt(&wm), 0u);
    const std::string full = msg_capture_recent(0).text;
    EXPECT_EQ(full.rfind("WM full,freeing packet 0x", 0), 0u) << full;
    EXPECT_NE(full.find(":Watermark 0x"), std::string::npos) << full;
    EXPECT_EQ(full.substr(full.size() - 9), ":Tried 20") << full;
    dsm_set_dne(&wm, 1000);
    p = Packet(std::string(20, 'c'));
    dsm_enqueue(&wm, &p);
    dsm_queue_destroy(&wm);  // frees what is queued and forgets the record
    EXPECT_EQ(dsm_pool_free_cnt(&g_small), all);
    p = Packet("d");
    dsm_enqueue(&wm, &p);
    EXPECT_STREQ(msg_capture_recent(0).text, "DSM WM QUEUE UNINITIALIZED:Call dsm_queue_init on WMs before using.");
    EXPECT_NE(p, nullptr);  // not taken
    EXPECT_EQ(dsm_queue_cnt(&wm), 0u);
    EXPECT_EQ(dsm_dequeue(&wm), nullptr);
    EXPECT_EQ(dsm_is_wm_empty(&wm), 1);
    dsm_free_packet(&p);
    EXPECT_EQ(dsm_pool_free_cnt(&g_small), all);
  });
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
}

// Initialising a record clears it but keeps the lock of a record already initialised;
// the don't-exceed limit itself may be reached.
FW_TEST(Dsm, QueueInitClearsTheRecordKeepsItsLockAndTheLimitMayBeReached) {
  kernel_test::boot_kernel(chip, [] {
    dsm_init_pool(&g_small, g_small_mem, sizeof g_small_mem, 64, 0, "t", 1);
    static q_type q;
    static dsm_watermark_type wm;
    std::memset(&wm, 0xA5, sizeof wm);  // no cookie: whatever lock it holds is not kept
    dsm_queue_init(&wm, 30, &q);
    EXPECT_NE(wm.lock, 0xA5A5A5A5u);
    EXPECT_EQ(wm.cookie, DSM_WM_COOKIE);
    dsm_item_type* p = Packet(std::string(30, 'x'));  // exactly the limit
    dsm_enqueue(&wm, &p);
    EXPECT_EQ(dsm_queue_cnt(&wm), 30u);
    dsm_set_hi_wm(&wm, 5);
    dsm_set_low_wm(&wm, 3);
    wm.lock = 7;
    wm.non_empty_func = WmCall;
    dsm_queue_init(&wm, 40, &q);  // initialised: the lock stays, everything else starts over
    EXPECT_EQ(wm.lock, 7u);
    EXPECT_EQ(wm.dont_exceed_cnt, 40u);
    EXPECT_EQ(wm.current_cnt, 0u);
    EXPECT_EQ(wm.hi_watermark, 0u);
    EXPECT_EQ(wm.lo_watermark, 0u);
    EXPECT_EQ(wm.total_rcvd_cnt, 0u);
    EXPECT_EQ(wm.non_empty_func, nullptr);
    EXPECT_EQ(dsm_is_wm_empty(&wm), 1);
    // A priority packet on an empty queue goes to the tail; the next one ahead of the
    // first packet that is not a priority packet.
    for (const char* bytes : {"1", "n", "2"}) {
      p = Packet(bytes);
      if (bytes[0] != 'n') p->priority = DSM_HIGHEST;
      dsm_enqueue(&wm, &p);
    }
    for (const char* want : {"1", "2", "n"}) {
      dsm_item_type* out = dsm_dequeue(&wm);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(Bytes(out), want);
      dsm_free_packet(&out);
    }
    // A packet that grew while queued takes the count down to 0, not below it.
    p = Packet("abcde");
    dsm_item_type* queued = p;
    dsm_enqueue(&wm, &p);
    dsm_pushdown_tail(&queued, "0123456789", 10, &g_small);
    dsm_item_type* grown = dsm_dequeue(&wm);
    EXPECT_EQ(Bytes(grown), "abcde0123456789");
    EXPECT_EQ(dsm_queue_cnt(&wm), 0u);
    EXPECT_EQ(dsm_dequeue(&wm), nullptr);
    dsm_free_packet(&grown);
  });
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
}

struct DsmFatal {
  const char* name;
  void (*body)();
  const char* message;
  const char* file = "dsm";
};
const DsmFatal kDsmFatals[] = {
    {"insert without a head", [] { dsm_insert(nullptr, &g_small, 0, "a", 1); },
     "Assertion pkt_head_ptr != NULL failed"},
    {"insert without bytes",
     [] {
       dsm_item_type* p = Packet("abc");
       dsm_insert(&p, &g_small, 0, nullptr, 1);
     },
     "Assertion buf != NULL failed"},
    {"insert of nothing",
     [] {
       dsm_item_type* p = Packet("abc");
       dsm_insert(&p, &g_small, 0, "a", 0);
     },
     "Assertion len > 0 failed"},
    {"insert past the end",
     [] {
       dsm_item_type* p = Packet("abc");
       dsm_insert(&p, &g_small, 5, "a", 1);
     },
     "Assertion offset == 0 failed"},
    {"split into a non-empty tail",
     [] {
       dsm_item_type* p = Packet("abc");
       dsm_item_type* t = Packet("d");
       dsm_split_packet(&p, &t, 1, &g_small);
     },
     "Second argument tail pointer references a non-null value:ref 0x%x"},
    {"iterate without a function", [] { dsm_iterate(Packet("abc"), 0, 3, nullptr, nullptr); },
     "iterator function must be valid pointer"},
    {"external memory on a sized pool",
     [] {
       dsm_item_type* e = nullptr;
       dsm_dup_external_buffer(&e, &g_small, g_external, 4);
     },
     "Assertion DSM_POOL_ITEM_SIZE(pool) == 0 failed"},
    {"item size and meta size", [] { dsm_init_pool(&g_ext, g_ext_mem, sizeof g_ext_mem, 32, 16, "t", 1); },
     "Assertion item_size == 0 || meta_size == 0 failed", "dsm_pool"},
    {"a small number for a pool", [] { dsm_new_buffer(reinterpret_cast<dsm_mempool_id_type>(uintptr_t{16})); },
     "Assertion (unsigned int)pool_id > 256 failed", "dsm_pool"},
    {"removing a pool with an item in use",
     [] {
       dsm_new_buffer(&g_small);
       dsm_remove_pool(&g_small);
     },
     "Memory pool has %d unfreed items still in use", "dsm_pool"},
    {"the free count of a pool never set up",
     [] {
       static dsm_pool_mgmt_table_type stray;
       dsm_pool_free_cnt(&stray);
     },
     "Assertion table->cookie == DSM_POOL_MGMT_TABLE_COOKIE failed", "dsm_pool"},
    {"removing a pool twice",
     [] {
       dsm_remove_pool(&g_small);
       dsm_remove_pool(&g_small);
     },
     "Assertion table->cookie == DSM_POOL_MGMT_TABLE_COOKIE failed", "dsm_pool"},
    {"removing a pool that was never listed",
     [] {
       static dsm_pool_mgmt_table_type stray;
       stray.cookie = DSM_POOL_MGMT_TABLE_COOKIE;
       dsm_remove_pool(&stray);
     },
     "Memory pool could not be found in list of pools", "dsm_pool"},
    {"level 23", [] { dsm_reg_mem_event_level(&g_small, 23, 1); }, "dsm: Invalid Mem Level = %d", "dsm_pool"},
    {"a callback on a level not set", [] { dsm_reg_mem_event_cb(&g_small, 3, DSM_MEM_OP_NEW, Rising); },
     "Attempt to register a mem level CB for a non-configured mem level %d", "dsm_pool"},
    {"operation 2",
     [] {
       dsm_reg_mem_event_level(&g_small, 3, 5);
       dsm_reg_mem_event_cb(&g_small, 3, 2, Rising);
     },
     "dsm: Invalid Mem Operation = %d", "dsm_pool"},
    {"freeing an item twice",
     [] {
       dsm_item_type* i = dsm_new_buffer(&g_small);
       dsm_free_buffer(i);
       dsm_free_buffer(i);
     },
     "Assertion item_ptr->references > 0 failed", "dsm_pool"},
    {"a packet linked to itself",
     [] {
       dsm_item_type* p = Packet(std::string(100, 'x'));
       p->pkt_ptr->pkt_ptr = p;
       dsm_verify_packet(p);
     },
     "dsm_verify_packet: Packet Linked to Self", "dsm_pool"},
    {"more used than room",
     [] {
       dsm_item_type* p = Packet("abc");
       p->used = 65;
       dsm_verify_mem_all();
     },
     "dsm_verify_buffer: USED field is out of range: USED %d:MAX %d", "dsm_pool"},
    {"data before the data area",
     [] {
       dsm_item_type* p = Packet("abc");
       p->data_ptr = p->data_area - 1;
       dsm_verify_pool(&g_small);
     },
     "dsm_verify_buffer: DATA_PTR out of range: DATA_PTR 0x%x", "dsm_pool"},
    {"initialising no record", [] { dsm_queue_init(nullptr, 10, nullptr); }, "DSM WM POINTER IS NULL", "dsm_queue"},
    {"queue without a record",
     [] {
       dsm_item_type* p = Packet("abc");
       dsm_enqueue(nullptr, &p);
     },
     "DSM WM POINTER IS NULL", "dsm_queue"},
    {"queue without its queue",
     [] {
       static dsm_watermark_type wm;
       dsm_queue_init(&wm, 100, nullptr);
       dsm_dequeue(&wm);
     },
     "Assertion wm_ptr->q_ptr != NULL failed", "dsm_queue"},
    {"an empty queue whose count is not 0",
     [] {
       static q_type q;
       static dsm_watermark_type wm;
       dsm_queue_init(&wm, 1000, &q);
       wm.current_cnt = 5;
       dsm_dequeue(&wm);
     },
     "Assertion wm_ptr->current_cnt == 0 failed", "dsm_queue"},
    {"a chain given to the interrupt form",
     [] {
       static q_type q;
       static dsm_watermark_type wm;
       dsm_queue_init(&wm, 1000, &q);
       dsm_item_type* p = Packet(std::string(100, 'x'));
       dsm_simple_enqueue_isr(&wm, &p);
     },
     "Assertion temp_ptr->pkt_ptr == NULL failed", "dsm_queue"},
};
const DsmFatal* g_dsm_fatal;

// Each misuse, on a fresh small pool, ends in the fatal path with its message.
TEST(Dsm, PacketMisusesAreFatal) {
  for (const DsmFatal& c : kDsmFatals) {
    g_dsm_fatal = &c;  // the child sees it
    kernel_test::expect_fatal({c.name,
                               [] {
                                 dsm_init_pool(&g_small, g_small_mem, sizeof g_small_mem, 64, 0, "t", 1);
                                 g_dsm_fatal->body();
                               },
                               c.message, c.file});
  }
}

}  // namespace
