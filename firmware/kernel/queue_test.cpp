#include "queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "kernel_test_support.h"
#include "list.h"

namespace {

struct Item {
  q_link_type link;
  int value;
};

struct ListItem {
  list_link_type link;
  int value;
};

int MatchValue(void* item, void* value) {
  return static_cast<Item*>(item)->value == *static_cast<int*>(value);
}

int IsOdd(void* item, void*) { return static_cast<Item*>(item)->value % 2; }

void Record(void* item, void* out) {
  static_cast<std::vector<int>*>(out)->push_back(static_cast<Item*>(item)->value);
}

std::vector<int> Forward(q_type* q) {
  std::vector<int> v;
  for (void* p = q_check(q); p; p = q_next(q, static_cast<q_link_type*>(p))) {
    v.push_back(static_cast<Item*>(p)->value);
  }
  return v;
}

// Walks the prev links from the tail: both directions must agree.
std::vector<int> Backward(q_type* q) {
  std::vector<int> v;
  for (q_link_type* l = q->link.prev_ptr; l != &q->link; l = l->prev_ptr) {
    v.insert(v.begin(), reinterpret_cast<Item*>(l)->value);
  }
  return v;
}

struct QueueTest {
  QueueTest() {
    q_init(&q);
    for (int i = 0; i < 5; ++i) {
      items[i].value = i;
      q_link(&items[i], &items[i].link);
    }
  }
  void PutAll() {
    for (auto& it : items) q_put(&q, &it.link);
  }
  q_type q;
  Item items[5];
};

void EmptyQueueGivesNull(QueueTest& f) {
  EXPECT_EQ(q_get(&f.q), nullptr);
  EXPECT_EQ(q_last_get(&f.q), nullptr);
  EXPECT_EQ(q_check(&f.q), nullptr);
  EXPECT_EQ(q_last_check(&f.q), nullptr);
  EXPECT_EQ(q_cnt(&f.q), 0);
}

void FifoOrderFromBothEnds(QueueTest& f) {
  f.PutAll();
  EXPECT_EQ(q_cnt(&f.q), 5);
  EXPECT_EQ(static_cast<Item*>(q_get(&f.q))->value, 0);
  EXPECT_EQ(f.items[0].link.next_ptr, nullptr);
  EXPECT_EQ(static_cast<Item*>(q_last_get(&f.q))->value, 4);
  EXPECT_EQ(static_cast<Item*>(q_last_check(&f.q))->value, 3);
  EXPECT_EQ(Forward(&f.q), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Backward(&f.q), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(q_cnt(&f.q), 3);
}

void InsertAndDeleteKeepBothDirectionsWhole(QueueTest& f) {
  q_put(&f.q, &f.items[0].link);
  q_put(&f.q, &f.items[2].link);
  q_insert(&f.q, &f.items[1].link, &f.items[2].link);
  q_insert(&f.q, &f.items[3].link, &f.items[0].link);
  EXPECT_EQ(Forward(&f.q), (std::vector<int>{3, 0, 1, 2}));
  EXPECT_EQ(Backward(&f.q), (std::vector<int>{3, 0, 1, 2}));
  q_delete(&f.q, &f.items[2].link);  // the tail
  EXPECT_EQ(q_delete_ext(&f.q, &f.items[3].link), 1);
  EXPECT_EQ(Forward(&f.q), (std::vector<int>{0, 1}));
  EXPECT_EQ(Backward(&f.q), (std::vector<int>{0, 1}));
  EXPECT_EQ(q_cnt(&f.q), 2);
}

void LinearDeleteOfTailMovesTail(QueueTest& f) {
  f.PutAll();
  int four = 4;
  std::vector<int> acted;
  EXPECT_EQ(q_linear_delete_new(&f.q, MatchValue, &four, Record, &acted), &f.items[4]);
  EXPECT_EQ(acted, (std::vector<int>{4}));
  EXPECT_EQ(static_cast<Item*>(q_last_get(&f.q))->value, 3);
  int missing = 9;
  EXPECT_EQ(q_linear_delete_new(&f.q, MatchValue, &missing, nullptr, nullptr), nullptr);
  EXPECT_EQ(q_cnt(&f.q), 3);
}

void LinearSearchAndDeleteWithoutValue(QueueTest& f) {
  f.PutAll();
  int two = 2;
  EXPECT_EQ(q_linear_search(&f.q, MatchValue, &two), &f.items[2]);
  std::vector<int> acted;
  q_linear_delete(&f.q, IsOdd, &acted, Record);
  EXPECT_EQ(acted, (std::vector<int>{1}));
  EXPECT_EQ(Forward(&f.q), (std::vector<int>{0, 2, 3, 4}));
}


// Queue calls lock interrupts, so every scenario runs as Main Task's body.
void (*g_queue_scenario)(QueueTest&) = nullptr;

void RunQueueScenario(sim::Chip& chip) {
  kernel_test::boot_kernel(chip, [] {
    QueueTest fixture;
    g_queue_scenario(fixture);
    EXPECT_EQ(oru_ints_are_locked(), 0u);
  });
  chip.run_until_idle();
}

FW_TEST(Queue, EmptyQueueGivesNull) {
  g_queue_scenario = EmptyQueueGivesNull;
  RunQueueScenario(chip);
}

FW_TEST(Queue, FifoOrderFromBothEnds) {
  g_queue_scenario = FifoOrderFromBothEnds;
  RunQueueScenario(chip);
}

FW_TEST(Queue, InsertAndDeleteKeepBothDirectionsWhole) {
  g_queue_scenario = InsertAndDeleteKeepBothDirectionsWhole;
  RunQueueScenario(chip);
}

FW_TEST(Queue, LinearDeleteOfTailMovesTail) {
  g_queue_scenario = LinearDeleteOfTailMovesTail;
  RunQueueScenario(chip);
}

FW_TEST(Queue, LinearSearchAndDeleteWithoutValue) {
  g_queue_scenario = LinearSearchAndDeleteWithoutValue;
  RunQueueScenario(chip);
}

FW_TEST(Queue, ItemDoneQueuesTheItemThenSignalsItsTask) {
  kernel_test::boot_kernel(chip, [] {
    q_type done;
    q_init(&done);
    q_generic_item_type both = {{nullptr, nullptr}, oru_self(), 0x30, &done};
    q_generic_item_type queue_only = {{nullptr, nullptr}, nullptr, 0x40, &done};
    q_generic_item_type signal_only = {{nullptr, nullptr}, oru_self(), 0x400, nullptr};
    oru_clr_sigs(oru_self(), 0xffffffffu);
    q_item_done(&both);
    EXPECT_EQ(q_cnt(&done), 1);
    EXPECT_EQ(oru_get_sigs(oru_self()), 0x30u);
    q_item_done(&queue_only);
    EXPECT_EQ(q_cnt(&done), 2);
    EXPECT_EQ(q_last_check(&done), &queue_only);
    EXPECT_EQ(oru_get_sigs(oru_self()), 0x30u);
    q_item_done(&signal_only);
    EXPECT_EQ(q_cnt(&done), 2);
    EXPECT_EQ(oru_get_sigs(oru_self()), 0x430u);
    EXPECT_EQ(q_get(&done), &both);
  });
  chip.run_until_idle();
}

int ListMatch(void* item, void* value) {
  return value == nullptr ? static_cast<ListItem*>(item)->value == 2
                          : static_cast<ListItem*>(item)->value == *static_cast<int*>(value);
}

std::vector<int> ListValues(list_type* l) {
  std::vector<int> v;
  for (void* p = list_peek_front(l); p; p = list_peek_next(l, static_cast<list_link_type*>(p))) {
    v.push_back(static_cast<ListItem*>(p)->value);
  }
  return v;
}

TEST(List, PushPopAndDeleteKeepTheTail) {
  list_type l;
  list_init(&l);
  ListItem it[4];
  for (int i = 0; i < 4; ++i) {
    it[i].value = i;
    list_item_init(&it[i].link);
  }
  EXPECT_EQ(list_pop_front(&l), nullptr);
  EXPECT_EQ(list_pop_back(&l), nullptr);
  list_push_back(&l, &it[0].link);
  list_push_back(&l, &it[2].link);
  list_push_before(&l, &it[1].link, &it[2].link);
  EXPECT_EQ(ListValues(&l), (std::vector<int>{0, 1, 2}));

  // Removing the last item must move the tail so a later push appends.
  list_linear_delete(&l, ListMatch, nullptr, nullptr);
  list_push_back(&l, &it[3].link);
  EXPECT_EQ(ListValues(&l), (std::vector<int>{0, 1, 3}));

  EXPECT_EQ(list_pop_back(&l), &it[3]);
  EXPECT_EQ(list_delete_ext(&l, &it[3].link), 0);
  int one = 1;
  EXPECT_EQ(list_linear_search(&l, ListMatch, &one), &it[1]);
  list_delete(&l, &it[0].link);
  EXPECT_EQ(list_pop_front(&l), &it[1]);
  EXPECT_EQ(l.size, 0);
  list_push_back(&l, &it[2].link);
  EXPECT_EQ(ListValues(&l), (std::vector<int>{2}));
}

}  // namespace
