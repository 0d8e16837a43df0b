#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "llm_conndb.h"
#include "llm_pending.h"
#include "llm_scan_jobs.h"
#include "sys_db.h"
#include "llm_test_support.h"

using namespace llm_test;

namespace {
// Takes every free buffer of a general pool; returns them for freeing.
std::vector<uint8_t*> drain(uint32_t pool) {
  std::vector<uint8_t*> out;
  while (uint8_t* b = BT_BufGet(LLM_generalPools[pool])) out.push_back(b);
  return out;
}
void give_back(std::vector<uint8_t*>& bufs) {
  for (uint8_t* b : bufs) BT_BufFree(b);
  bufs.clear();
}
BT_BufPool* owner(uint8_t* b) { return BT_BufHeader(b)->owner; }
}  // namespace

FW_TEST(LlmConnDb, RequestsGoToTheSmallestFittingPoolAndSpillUpward) {
  auto host = boot(chip);
  on_task(host, [] {
    uint8_t* b = LLM_connDbAllocBuffer(57);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(owner(b), LLM_generalPools[1]);  // 88 bytes
    BT_BufFree(b);
    auto p2 = drain(1), p3 = drain(2);
    b = LLM_connDbAllocBuffer(57);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(owner(b), LLM_generalPools[3]);  // 88 and 144 empty: 160
    BT_BufFree(b);
    give_back(p2), give_back(p3);
    EXPECT_EQ(fault_count(), 0u);
    EXPECT_EQ(LLM_connDbAllocBuffer(297), nullptr);
    EXPECT_EQ(first_fault(), "llm_conndb:1786");
  });
}

FW_TEST(LlmConnDb, LargestFirstReportsTheSizeItGave) {
  auto host = boot(chip);
  on_task(host, [] {
    uint32_t size = 0;
    uint8_t* b = LLM_connDbAllocDataBuffer(&size);
    EXPECT_EQ(size, 296u);
    BT_BufFree(b);
    auto p5 = drain(4);
    b = LLM_connDbAllocDataBuffer(&size);
    EXPECT_EQ(size, 160u);
    EXPECT_EQ(owner(b), LLM_generalPools[3]);
    BT_BufFree(b);
    give_back(p5);
  });
}

FW_TEST(LlmConnDb, TheTwentySecondConnectionRecordIsRefusedAndAFreeAtZeroKeepsZero) {
  auto host = boot(chip);
  on_task(host, [] {
    std::vector<uint8_t*> recs;
    for (int i = 0; i < 21; ++i) recs.push_back(LLM_connDbAllocConnRecord());
    for (uint8_t* r : recs) ASSERT_NE(r, nullptr);
    EXPECT_GT(LLM_generalPools[4]->free_count, 0);
    EXPECT_EQ(LLM_connDbAllocConnRecord(), nullptr);
    for (uint8_t* r : recs) LLM_connDbFreeConnRecord(r);
    EXPECT_EQ(LLM_connDbConnRecordCount(), 0u);
    EXPECT_EQ(fault_count(), 0u);
    // One free too many: reported, and the count does not wrap to 255.
    LLM_connDbFreeConnRecord(LLM_connDbAllocBuffer(296));
    EXPECT_EQ(fault_count(), 1u);
    EXPECT_EQ(LLM_connDbConnRecordCount(), 0u);
    uint8_t* again = LLM_connDbAllocConnRecord();
    EXPECT_NE(again, nullptr);
    LLM_connDbFreeConnRecord(again);
  });
}

FW_TEST(LlmConnDb, LinkIndexesStartAtOneAdvancePastAPageAndWrap) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LinkRecord a{}, b{}, c{};
    EXPECT_EQ(LLM_connDbEnterLink(&a, LLM_LINK_ACL), 1);
    EXPECT_EQ(a.link_index, 1);
    EXPECT_EQ(LLM_connDbAclLink(1), &a);
    LLM_indexSetAdvance(&LLM_linkIndexes, 1);  // the page on 1 succeeded
    LLM_indexSetRelease(&LLM_linkIndexes, 1);
    LLM_linkTable[1] = {};
    EXPECT_EQ(LLM_connDbEnterLink(&b, LLM_LINK_LE), 2);
    EXPECT_EQ(LLM_connDbAclLink(2), nullptr);  // another kind
    EXPECT_EQ(LLM_connDbLeLink(2), &b);
    EXPECT_EQ(LLM_connDbAclLink(30), nullptr);
    EXPECT_EQ(LLM_connDbLeLink(255), nullptr);
    LLM_indexSetAdvance(&LLM_linkIndexes, 29);  // past the top: the search wraps
    EXPECT_EQ(LLM_connDbEnterLink(&c, LLM_LINK_ACL), 1);
    LLM_linkTable[1] = LLM_linkTable[2] = {};
    // The own piconet's slot is taken; index 0 never goes to a link.
    EXPECT_TRUE(LLM_indexSetTest(&LLM_piconetSlots, 3));
    EXPECT_EQ(LLM_indexSetFreeCount(&LLM_piconetSlots), 3u);
    EXPECT_EQ(LLM_indexSetClaim(&LLM_linkIndexes, 0), LLM_INDEX_NONE);
    EXPECT_EQ(LLM_indexSetClaim(&LLM_linkIndexes, 30), LLM_INDEX_NONE);
  });
}

FW_TEST(LlmConnDb, LtAddrsRunOneToSevenAndAnEighthFails) {
  auto host = boot(chip);
  on_task(host, [] {
    uint8_t v = 0;
    for (uint8_t want = 1; want <= 7; ++want) {
      ASSERT_TRUE(LLM_ltAddrAlloc(&v));
      EXPECT_EQ(v, want);
    }
    EXPECT_FALSE(LLM_ltAddrAlloc(&v));
    EXPECT_FALSE(LLM_ltAddrClaim(3));
    LLM_ltAddrRelease(3);
    EXPECT_TRUE(LLM_ltAddrClaim(3));
    EXPECT_FALSE(LLM_ltAddrClaim(0));
  });
}

FW_TEST(LlmConnDb, LookupByAddressSkipsTheExcludedThePageScanAndOtherKinds) {
  auto host = boot(chip);
  on_task(host, [] {
    const uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
    LLM_LinkRecord le{}, a{}, b{};
    LLM_LmRecord conn{};
    for (LLM_LinkRecord* l : {&le, &a, &b}) std::copy(addr, addr + 6, l->peer_addr);
    b.lm = &conn;
    ASSERT_EQ(LLM_connDbEnterLink(&le, LLM_LINK_LE), 1);
    ASSERT_EQ(LLM_connDbEnterLink(&a, LLM_LINK_ACL), 2);
    ASSERT_EQ(LLM_connDbEnterLink(&b, LLM_LINK_ACL), 3);
    EXPECT_EQ(LLM_connDbFindByAddr(addr, nullptr), &a);  // LE links are not looked at
    EXPECT_EQ(LLM_connDbFindByAddr(addr, &a), &b);
    LLM_pageScanRec.setup_link = &a;  // the page scan's reserved link is skipped
    LLM_pageScanRec.reserved_piconet = SYS_DB_piconets[0];
    EXPECT_EQ(LLM_connDbFindByAddr(addr, nullptr), &b);
    LLM_pageScanRec = {};
    const uint8_t other[6] = {1, 2, 3, 4, 5, 7};
    EXPECT_EQ(LLM_connDbFindByAddr(other, nullptr), nullptr);
    LLM_LinkRecord* found = nullptr;
    EXPECT_TRUE(LLM_connDbFindConnected(addr, &found));
    EXPECT_EQ(found, &b);  // a has no connection record
    b.lm = nullptr;
    EXPECT_FALSE(LLM_connDbFindConnected(addr, &found));
    EXPECT_EQ(found, nullptr);
    for (uint32_t i : {1u, 2u, 3u}) LLM_linkTable[i] = {};
  });
}

// A slave piconet's slot: taken with its record and its flow words clear; given back
// and taken again, the same record; released by the database (the record freed and
// the table entry cleared), the slot is free again and taking it makes a new record.
// Slot 3 is the own piconet's and never given out.
FW_TEST(LlmConnDb, PiconetSlotsComeBackWithCleanFlowWordsAndAFreedRecordIsMadeAgain) {
  auto host = boot(chip);
  on_task(host, [] {
    const uint32_t free_at_start = LLM_indexSetFreeCount(&LLM_piconetSlots);
    ASSERT_EQ(free_at_start, 3u);
    SYS_DB_PiconetRecord* p = LLM_connDbAllocPiconet();
    ASSERT_NE(p, nullptr);
    const uint8_t slot = p->link_index;
    ASSERT_LT(slot, 3u);
    EXPECT_EQ(SYS_DB_piconets[slot], p);
    p->lt_words[1] = 0x41;
    LLM_indexSetRelease(&LLM_piconetSlots, slot);
    EXPECT_EQ(LLM_connDbAllocPiconet(), p) << "the record the slot still holds";
    EXPECT_EQ(p->lt_words[1], 0) << "the per-LT_ADDR flow words start clear";
    SYS_DB_ReleasePiconet(p);
    EXPECT_EQ(SYS_DB_piconets[slot], nullptr);
    EXPECT_EQ(LLM_indexSetFreeCount(&LLM_piconetSlots), free_at_start);
    SYS_DB_PiconetRecord* again = LLM_connDbAllocPiconet();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->link_index, slot);
    EXPECT_EQ(SYS_DB_piconets[slot], again);
    // Every slave slot taken: none is left, and the own piconet's is not given out.
    std::vector<SYS_DB_PiconetRecord*> taken;
    while (SYS_DB_PiconetRecord* q = LLM_connDbAllocPiconet()) taken.push_back(q);
    EXPECT_EQ(taken.size(), free_at_start - 1);
    for (SYS_DB_PiconetRecord* q : taken) EXPECT_NE(q->link_index, 3u);
  });
}

// A new link record starts with no flush deadline (0x10000000) and no coexistence
// low-power state (0xFF); a released connection record gives its side record back
// with it; the records' pool holds 73 (28 links and 45 other records).
FW_TEST(LlmConnDb, NewLinksStartClearAndReleasedRecordsReturnTheirSideRecord) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LinkRecord* link = LLM_connDbAllocLink(5);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->link_index, 5);
    EXPECT_EQ(link->next_flush_deadline, 0x10000000u);
    EXPECT_EQ(link->coex_lps, 0xFF);
    EXPECT_EQ(LLM_connDbAllocLink(5), nullptr) << "the index is taken";
    LLM_connDbFreeLink(link);

    LLM_LmRecord* lm = LLM_connDbAllocLmRecord();
    ASSERT_NE(lm, nullptr);
    lm->side = LLM_connDbAllocSideRecord();
    ASSERT_NE(lm->side, nullptr);
    BT_BufPool* records = owner(reinterpret_cast<uint8_t*>(lm));
    const uint8_t free_before = records->free_count;
    LLM_connDbReleaseLmRecord(lm);
    EXPECT_EQ(records->free_count, free_before + 2);

    std::vector<void*> all;
    while (void* r = LLM_connDbAllocSideRecord()) all.push_back(r);
    EXPECT_LE(all.size(), 73u);
    EXPECT_GT(all.size(), 60u);
    for (void* r : all) BT_BufFree(static_cast<uint8_t*>(r));
  });
}

// The link indexes run from 0 to 29, 0 held back; a set reaches index 31 at most.
FW_TEST(LlmConnDb, IndexSetsCoverTheirWholeRange) {
  auto host = boot(chip);
  on_task(host, [] {
    EXPECT_EQ(LLM_indexSetFreeCount(&LLM_linkIndexes), 29u);
    LLM_indexSetRelease(&LLM_linkIndexes, 0);
    EXPECT_EQ(LLM_indexSetFreeCount(&LLM_linkIndexes), 30u) << "index 0 belongs to the range";
    (void)LLM_indexSetClaim(&LLM_linkIndexes, 0);
    EXPECT_EQ(LLM_indexSetClaim(&LLM_linkIndexes, 29), 29);
    LLM_IndexSet wide{};
    LLM_indexSetReset(&wide, 0, 31);
    EXPECT_EQ(LLM_indexSetClaim(&wide, 31), 31);
    EXPECT_EQ(LLM_indexSetClaim(&wide, 31), LLM_INDEX_NONE);
    EXPECT_EQ(LLM_indexSetFreeCount(&wide), 31u);
  });
}
