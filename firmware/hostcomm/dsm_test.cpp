// Data buffer pools, packets and watermark queues, on the simulated core.
#include "dsm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_test.h"
#include "kernel_test_support.h"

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
    std::vector<dsm_item_type*> items;
    for (int i = 0; i < 10; ++i) items.push_back(dsm_new_buffer(&g_pool));
    EXPECT_EQ(dsm_new_buffer(&g_pool), nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"fall 1 0", "fall 0 0"}));
    g_calls.clear();
    for (dsm_item_type* it : items) dsm_free_buffer(it);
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

}  // namespace
