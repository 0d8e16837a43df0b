#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bt_buf.h"
#include "dalsys_test_support.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "oru.h"

using namespace kernel_test;

namespace {

void in_kernel(void (*body)()) {
  static void (*run)() = nullptr;
  run = body;
  boot_kernel(sim::Chip::current(), [] {
    dalsys_test::start_system_layer();
    run();
  });
  sim::Chip::current().run_until_idle();
}

std::vector<uint8_t*> queue_items(const BT_BufQueue& q) {
  std::vector<uint8_t*> out;
  for (uint8_t* b = q.head; b; b = BT_BufHeader(b)->next) out.push_back(b);
  return out;
}

}  // namespace

FW_TEST(BtBuf, PoolHandsOutItsBuffersInAddressOrderThenGrowsLazilyToItsTotal) {
  in_kernel([] {
    BT_BufPool pool{};
    ASSERT_EQ(BT_BufPoolCreate(&pool, 10, 2, 4, nullptr), &pool);
    EXPECT_EQ(pool.free_count, 4);
    EXPECT_EQ(pool.lazy_count, 2);
    uint8_t* a = BT_BufGet(&pool);
    uint8_t* b = BT_BufGet(&pool);
    EXPECT_EQ(b - a, static_cast<long>(BT_BufElementSize(10)));  // rounded payload + header
    EXPECT_EQ(reinterpret_cast<uintptr_t>(BT_BufHeader(b)) % alignof(BT_BufHdr), 0u);
    EXPECT_EQ(BT_BufHeader(a)->owner, &pool);
    EXPECT_NE(BT_BufGet(&pool), nullptr);  // lazy
    EXPECT_NE(BT_BufGet(&pool), nullptr);
    EXPECT_EQ(pool.lazy_count, 0);
    EXPECT_EQ(BT_BufGet(&pool), nullptr);  // free list empty, nothing left to allocate
    EXPECT_EQ(pool.free_count, 0);
    BT_BufFree(a);
    BT_BufFree(a);  // already free: ignored
    BT_BufFree(nullptr);
    EXPECT_EQ(pool.free_count, 1);
    EXPECT_EQ(BT_BufGet(&pool), a);
    // A pool record made with its elements in one block.
    BT_BufPool* own = BT_BufPoolCreate(nullptr, 36, 3, 3, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(BT_BufGet(own), reinterpret_cast<uint8_t*>(own) + sizeof(BT_BufPool) + sizeof(BT_BufHdr));
  });
}

FW_TEST(BtBuf, HeapExhaustionLeavesAnEmptyPool) {
  in_kernel([] {
    BT_BufPool pool{};
    BT_BufPoolCreate(&pool, 60000, 255, 255, nullptr);  // ~15 MB: more than the heap
    EXPECT_EQ(pool.free_count, 0);
    EXPECT_EQ(pool.lazy_count, 0);
    EXPECT_EQ(BT_BufGet(&pool), nullptr);
    EXPECT_EQ(BT_BufPoolCreate(nullptr, 60000, 255, 255, nullptr), nullptr);
    BT_BufPool lazy{};
    BT_BufPoolCreate(&lazy, 60000, 0, 255, nullptr);
    for (int i = 0; i < 255 && BT_BufGet(&lazy); ++i) {
    }
    uint8_t left = lazy.lazy_count;
    EXPECT_GT(left, 0);
    EXPECT_EQ(BT_BufGet(&lazy), nullptr);  // counts unchanged by the failed growth
    EXPECT_EQ(lazy.lazy_count, left);
  });
}

FW_TEST(BtBuf, QueueOperationsKeepHeadTailAndCount) {
  in_kernel([] {
    static uint8_t memory[8 * BT_BufElementSize(8)];
    BT_BufPool pool{};
    BT_BufPoolCreate(&pool, 8, 8, 8, memory);
    uint8_t* b[6];
    for (uint8_t*& x : b) x = BT_BufGet(&pool);
    BT_BufQueue q{}, r{};

    BT_BufQueuePutFront(b[0], &q);  // into an empty queue: also the tail
    EXPECT_EQ(q.tail, b[0]);
    BT_BufQueuePut(b[1], &q);
    BT_BufQueuePut(b[2], &q);
    EXPECT_EQ(BT_BufQueueRemove(&q, b[2]), 1u);  // the tail: moves back to b[1]
    EXPECT_EQ(q.tail, b[1]);
    BT_BufQueuePut(b[3], &q);
    EXPECT_EQ(queue_items(q), (std::vector<uint8_t*>{b[0], b[1], b[3]}));
    EXPECT_EQ(BT_BufQueueRemove(&q, b[2]), 0u);  // not in the queue
    EXPECT_EQ(BT_BufQueueRemove(&q, b[0]), 1u);  // the head
    EXPECT_EQ(q.count, 2);

    BT_BufQueueAppendQueue(&r, &q);  // into an empty destination: takes the count
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(q.tail, nullptr);
    BT_BufQueueAppendQueue(&r, &q);  // an empty source changes nothing
    EXPECT_EQ(r.count, 2);
    BT_BufQueuePut(b[4], &q);
    BT_BufQueuePut(b[5], &q);
    BT_BufQueueAppendQueue(&r, &q);
    EXPECT_EQ(queue_items(r), (std::vector<uint8_t*>{b[1], b[3], b[4], b[5]}));
    EXPECT_EQ(r.tail, b[5]);
    EXPECT_EQ(r.count, 4);

    uint8_t before = pool.free_count;
    BT_BufQueueFreeFirst(&r, 1);
    EXPECT_EQ(r.head, b[3]);
    EXPECT_EQ(pool.free_count, before + 1);
    BT_BufQueueFreeFirst(&r, 10);  // more than it holds
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.tail, nullptr);
    EXPECT_EQ(pool.free_count, before + 4);
    EXPECT_EQ(BT_BufQueueGet(&r), nullptr);
  });
}

FW_TEST(BtBuf, FlushReturnsEveryBufferToItsOwnPool) {
  in_kernel([] {
    BT_BufPool p1{}, p2{};
    BT_BufPoolCreate(&p1, 20, 2, 2, nullptr);
    BT_BufPoolCreate(&p2, 40, 1, 1, nullptr);
    BT_BufQueue q{};
    BT_BufQueuePut(BT_BufGet(&p1), &q);
    BT_BufQueuePut(BT_BufGet(&p2), &q);
    BT_BufQueuePut(BT_BufGet(&p1), &q);
    EXPECT_EQ(p1.free_count + p2.free_count, 0);
    BT_BufQueueFlush(&q);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(q.tail, nullptr);
    EXPECT_EQ(p1.free_count, 2);
    EXPECT_EQ(p2.free_count, 1);
    EXPECT_NE(BT_BufGet(&p2), nullptr);
  });
}

// The Bluetooth init's static pools, in their order: payload bytes and buffers,
// every buffer allocated at once. The notification and dispatcher-job records hold
// pointers, so those two payloads follow the host's pointer size.
FW_TEST(BtBuf, StaticPoolsTakeTheirSizesAndCountsAtOnce) {
  in_kernel([] {
    struct PoolSize {
      uint16_t payload;
      uint8_t count;
    };
    const PoolSize kPools[BT_POOL_STATIC_COUNT] = {
        {36, 12}, {260, 2}, {260, 2}, {36, 14}, {36, 14}, {20, 14}, {BT_NOTIFY_PAYLOAD, 7}, {8, 5},
        {BT_DISPATCH_PAYLOAD, 28}, {50, 10}, {12, 7}, {1024, 3}, {5, 8}, {20, 10}, {20, 10}, {90, 10}, {90, 10}};
    BT_BufCreateStaticPools();
    for (uint32_t i = 0; i < BT_POOL_STATIC_COUNT; ++i) {
      SCOPED_TRACE(i);
      const BT_BufPool& p = BT_StaticPools[i];
      EXPECT_EQ(p.payload_size, kPools[i].payload);
      EXPECT_EQ(p.free_count, kPools[i].count);
      EXPECT_EQ(p.lazy_count, 0);
    }
  });
}

// The buffer lock is the interrupt lock and nests: every pool and queue operation
// taken under a caller's lock leaves it held.
FW_TEST(BtBuf, OperationsKeepTheCallersLock) {
  in_kernel([] {
    BT_BufPool pool{};
    ASSERT_NE(BT_BufPoolCreate(&pool, 8, 4, 4, nullptr), nullptr);
    BT_BufQueue a{}, b{};
    std::vector<bool> held;
    BT_BufLock();
    held.push_back(oru_int_lock() != 0);
    const std::vector<std::function<void()>> ops = {
        [&] { BT_BufQueuePut(BT_BufGet(&pool), &a); },
        [&] { BT_BufQueuePutFront(BT_BufGet(&pool), &b); },
        [&] { BT_BufQueueAppendQueue(&a, &b); },
        [&] {
          uint8_t* last = a.tail;
          (void)BT_BufQueueRemove(&a, last);
          BT_BufFree(last);
        },
        [&] { BT_BufFree(BT_BufQueueGet(&a)); },
        [&] { BT_BufQueuePut(BT_BufGet(&pool), &a); },
        [&] { BT_BufQueueFreeFirst(&a, 1); },
        [&] { BT_BufQueueFlush(&a); },
    };
    for (const auto& op : ops) {
      op();
      held.push_back(oru_int_lock() != 0);
    }
    BT_BufUnlock();
    EXPECT_EQ(held, std::vector<bool>(ops.size() + 1, true));
    EXPECT_EQ(pool.free_count, 4) << "every buffer went back";
  });
}
