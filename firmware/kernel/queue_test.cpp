#include "queue.h"

#include <gtest/gtest.h>

#include <vector>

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

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

TEST_F(QueueTest, EmptyQueueGivesNull) {
  EXPECT_EQ(q_get(&q), nullptr);
  EXPECT_EQ(q_last_get(&q), nullptr);
  EXPECT_EQ(q_check(&q), nullptr);
  EXPECT_EQ(q_last_check(&q), nullptr);
  EXPECT_EQ(q_cnt(&q), 0);
}

TEST_F(QueueTest, FifoOrderFromBothEnds) {
  PutAll();
  EXPECT_EQ(q_cnt(&q), 5);
  EXPECT_EQ(static_cast<Item*>(q_get(&q))->value, 0);
  EXPECT_EQ(items[0].link.next_ptr, nullptr);
  EXPECT_EQ(static_cast<Item*>(q_last_get(&q))->value, 4);
  EXPECT_EQ(static_cast<Item*>(q_last_check(&q))->value, 3);
  EXPECT_EQ(Forward(&q), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Backward(&q), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(q_cnt(&q), 3);
}

TEST_F(QueueTest, InsertAndDeleteKeepBothDirectionsWhole) {
  q_put(&q, &items[0].link);
  q_put(&q, &items[2].link);
  q_insert(&q, &items[1].link, &items[2].link);
  q_insert(&q, &items[3].link, &items[0].link);
  EXPECT_EQ(Forward(&q), (std::vector<int>{3, 0, 1, 2}));
  EXPECT_EQ(Backward(&q), (std::vector<int>{3, 0, 1, 2}));
  q_delete(&q, &items[2].link);  // the tail
  EXPECT_EQ(q_delete_ext(&q, &items[3].link), 1);
  EXPECT_EQ(Forward(&q), (std::vector<int>{0, 1}));
  EXPECT_EQ(Backward(&q), (std::vector<int>{0, 1}));
  EXPECT_EQ(q_cnt(&q), 2);
}

TEST_F(QueueTest, LinearDeleteOfTailMovesTail) {
  PutAll();
  int four = 4;
  std::vector<int> acted;
  EXPECT_EQ(q_linear_delete_new(&q, MatchValue, &four, Record, &acted), &items[4]);
  EXPECT_EQ(acted, (std::vector<int>{4}));
  EXPECT_EQ(static_cast<Item*>(q_last_get(&q))->value, 3);
  int missing = 9;
  EXPECT_EQ(q_linear_delete_new(&q, MatchValue, &missing, nullptr, nullptr), nullptr);
  EXPECT_EQ(q_cnt(&q), 3);
}

TEST_F(QueueTest, LinearSearchAndDeleteWithoutValue) {
  PutAll();
  int two = 2;
  EXPECT_EQ(q_linear_search(&q, MatchValue, &two), &items[2]);
  std::vector<int> acted;
  q_linear_delete(&q, IsOdd, &acted, Record);
  EXPECT_EQ(acted, (std::vector<int>{1}));
  EXPECT_EQ(Forward(&q), (std::vector<int>{0, 2, 3, 4}));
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
