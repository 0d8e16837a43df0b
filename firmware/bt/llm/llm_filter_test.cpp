/*
 * Runs the filter and inquiry-list functions on a booted simulated chip, with each test body
 * executed on a firmware task through on_task. The filter lists, the auto-accept value and the
 * event mask are globals, so the tests that set filters check or clear them as they go.
 * Free-buffer counts taken from the pools show whether entries were really stored and given back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "llm_conndb.h"
#include "llm_filter.h"
#include "llm_test_support.h"
#include "sys_db.h"

using namespace llm_test;

namespace {
constexpr uint8_t kAddrA[6] = {1, 2, 3, 4, 5, 6}, kAddrB[6] = {9, 9, 9, 9, 9, 9};
constexpr uint8_t kCod[3] = {0x0C, 0x02, 0x5A};

// Builds the 7 condition bytes as the command carries them: six of address, then the auto-accept
// flag.
std::vector<uint8_t> addr_condition(const uint8_t* addr, uint8_t auto_accept) {
  std::vector<uint8_t> c(addr, addr + 6);
  c.push_back(auto_accept);
  return c;
}
std::vector<uint8_t> class_condition(const uint8_t* cod, const uint8_t* mask, uint8_t auto_accept) {
  return {cod[0], cod[1], cod[2], mask[0], mask[1], mask[2], auto_accept};
}
LLM_LinkRecord peer(const uint8_t* addr, const uint8_t* cod) {
  LLM_LinkRecord l{};
  std::copy(addr, addr + 6, l.peer_addr);
  std::copy(cod, cod + 3, l.peer_class);
  return l;
}
// Each stored filter holds one buffer of this pool, so a drop of one here means one entry was
// added.
uint8_t free_entries() { return BT_StaticPools[BT_POOL_RECORD_SMALL].free_count; }
}  // namespace

FW_TEST(LlmFilter, SetEventFilterStoresEachFilterOnceWithinFiveEntries) {
  auto host = boot(chip);
  on_task(host, [] {
    const uint8_t start = free_entries();
    // The counts below rest on exactly five free buffers at the start.
    ASSERT_EQ(start, 5);
    auto a = addr_condition(kAddrA, 1);
    EXPECT_EQ(LLM_filterSetEventFilter(2, 2, a.data()), 0);
    EXPECT_EQ(LLM_filterSetEventFilter(2, 2, a.data()), 0);
    EXPECT_EQ(LLM_filterLists[1].count, 1);
    // Even turns go to the connection list and odd ones to the inquiry list. With the first entry
    // that makes 1 + 4 = 5, which uses up the pool both lists share.
    for (uint8_t i = 0; i < 4; ++i) {
      uint8_t addr[6] = {i, 0, 0, 0, 0, 0x10};
      EXPECT_EQ(LLM_filterSetEventFilter(i % 2 ? 1 : 2, 2, addr_condition(addr, 1).data()), 0);
    }
    uint8_t sixth[6] = {7};
    // The sixth distinct filter finds no buffer and gets 0x07; the five stored ones stay.
    EXPECT_EQ(LLM_filterSetEventFilter(1, 2, addr_condition(sixth, 0).data()), 0x07);
    EXPECT_EQ(LLM_filterLists[0].count + LLM_filterLists[1].count, 5);
    EXPECT_EQ(LLM_filterSetEventFilter(0, 8, nullptr), 0);  // clear all
    EXPECT_EQ(free_entries(), start);
    EXPECT_EQ(fault_count(), 0u);
  });
}

FW_TEST(LlmFilter, RefusedTypesAreReportedAndChangeNothing) {
  auto host = boot(chip);
  on_task(host, [] {
    auto a = addr_condition(kAddrA, 1);
    ASSERT_EQ(LLM_filterSetEventFilter(1, 2, a.data()), 0);
    // Filter type 3 is refused before its condition type is looked at. Condition type 8 is refused
    // only for filter types 1 and 2, since filter type 0 clears everything whatever the condition
    // type.
    const struct {
      uint8_t filter, condition;
      const char* fault;
    } kCases[] = {{3, 2, "llm_filter:122"}, {1, 8, "llm_filter:148"}, {2, 8, "llm_filter:148"}};
    // The fault record is cleared on each turn, so a fault from the case before cannot satisfy the
    // check.
    for (const auto& c : kCases) {
      *PFAL_DBG_GetFaultRecord() = {};
      EXPECT_EQ(LLM_filterSetEventFilter(c.filter, c.condition, a.data()), 0x12);
      EXPECT_EQ(first_fault(), c.fault);
    }
    EXPECT_EQ(LLM_filterLists[0].count, 1);
  });
}

FW_TEST(LlmFilter, ChecksFollowTheirOwnListOnly) {
  auto host = boot(chip);
  on_task(host, [] {
    // Starting at 9 makes it visible that the call itself writes 0 to accept.
    uint8_t accept = 9, role = 9;
    // Nothing set: everything passes, nothing is auto-accepted.
    LLM_LinkRecord a = peer(kAddrA, kCod), b = peer(kAddrB, kCod);
    EXPECT_EQ(LLM_filterConnectionSetup(&a, &accept, &role), 1);
    EXPECT_EQ(accept, 0);
    EXPECT_EQ(LLM_filterCheck(1, kCod, kAddrB), 1);
    EXPECT_EQ(LLM_filterCheck(2, kCod, kAddrB), 1);
    // An inquiry-result filter restricts results, not connections.
    ASSERT_EQ(LLM_filterSetEventFilter(1, 2, addr_condition(kAddrA, 0).data()), 0);
    EXPECT_EQ(LLM_filterCheck(1, kCod, kAddrA), 1);
    EXPECT_EQ(LLM_filterCheck(1, kCod, kAddrB), 0);
    EXPECT_EQ(LLM_filterConnectionSetup(&b, &accept, &role), 1);
    // Type 3 is refused here because the inquiry list holds an entry; with both lists empty the
    // check would pass it.
    EXPECT_EQ(LLM_filterCheck(3, kCod, kAddrA), 0);
    LLM_filterClearAll();
    // A class filter with mask 0 matches every device.
    const uint8_t zero[3] = {0, 0, 0}, other[3] = {0x11, 0x22, 0x33};
    // The stored class 11 22 33 shares nothing with the device's, but under the zero mask both
    // sides become 0 and compare equal.
    ASSERT_EQ(LLM_filterSetEventFilter(1, 1, class_condition(other, zero, 0).data()), 0);
    EXPECT_EQ(LLM_filterCheck(1, kCod, kAddrB), 1);
    LLM_filterClearAll();
    // A condition-type-3 filter counts but never matches: every connection refused.
    std::vector<uint8_t> any(7, 0x5A);
    ASSERT_EQ(LLM_filterSetEventFilter(2, 3, any.data()), 0);
    EXPECT_EQ(free_entries(), 4);
    EXPECT_EQ(LLM_filterConnectionSetup(&a, &accept, &role), 0);
    LLM_filterClearAll();
  });
}

FW_TEST(LlmFilter, AutoAcceptAndTheMaskedConnectionRequest) {
  auto host = boot(chip);
  on_task(host, [] {
    uint8_t accept = 0, role = 0;
    LLM_LinkRecord a = peer(kAddrA, kCod), b = peer(kAddrB, kCod);
    const uint8_t all3 = 3;
    // One byte is enough for condition type 0, as only condition[0] is read.
    ASSERT_EQ(LLM_filterSetEventFilter(2, 0, &all3), 0);  // all devices, role switch allowed
    EXPECT_EQ(LLM_filterConnectionSetup(&b, &accept, &role), 1);
    EXPECT_EQ(accept, 1);
    EXPECT_EQ(role, 1);
    // A specific filter afterwards turns the all-devices auto-accept off.
    ASSERT_EQ(LLM_filterSetEventFilter(2, 2, addr_condition(kAddrA, 2).data()), 0);
    EXPECT_EQ(LLM_filterAllDevicesAutoAccept, 1);
    EXPECT_EQ(LLM_filterConnectionSetup(&a, &accept, &role), 1);
    EXPECT_EQ(accept, 1);
    EXPECT_EQ(role, 0);
    // The list now holds only the first device's address, so the second one is refused outright.
    EXPECT_EQ(LLM_filterConnectionSetup(&b, &accept, &role), 0);
    // A match without auto-accept goes to the host, unless the host masked the event.
    const uint8_t kMask[3] = {0, 0, 0};
    // The new entry goes to the front and matches both devices, with a flag that does not
    // auto-accept.
    ASSERT_EQ(LLM_filterSetEventFilter(2, 1, class_condition(kCod, kMask, 1).data()), 0);
    EXPECT_EQ(LLM_filterConnectionRequest(&b, &accept, &role), 1);
    EXPECT_EQ(accept, 0);
    // Event code 4 sits at bit 3 of the mask, one below its code.
    SYS_DB_masks[0][0] &= ~0x08;  // Connection Request masked
    EXPECT_EQ(LLM_filterConnectionRequest(&b, &accept, &role), 0);
    // The class entry in front matches first but does not accept; the search goes on to the older
    // address entry with flag 2. An accepted connection needs no host event, so the mask plays no
    // part.
    EXPECT_EQ(LLM_filterConnectionRequest(&a, &accept, &role), 1);  // auto-accepted
    SYS_DB_masks[0][0] |= 0x08;
    LLM_filterClearAll();
  });
}

FW_TEST(LlmFilter, InquiryResultListTakesItsBufferOnFirstFindAndFillsIt) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_InquiryResponseList list{};
    EXPECT_EQ(LLM_inqRespListAdd(&list, kAddrA, 1), 0);  // no buffer before a find
    EXPECT_EQ(LLM_inqRespListFind(&list, kAddrA), LLM_INQ_NOT_FOUND);
    ASSERT_NE(list.buffer, nullptr);
    // 296 / 7 gives 42 whole entries, with 2 bytes left over.
    EXPECT_EQ(list.capacity, 42);  // a 296-byte buffer
    // The first address byte and the result type both equal the index, so a lookup can be checked
    // against its position.
    for (uint8_t i = 0; i < 42; ++i) {
      uint8_t addr[6] = {i, 1, 2, 3, 4, 5};
      ASSERT_EQ(LLM_inqRespListAdd(&list, addr, i), 1);
    }
    EXPECT_EQ(LLM_inqRespListAdd(&list, kAddrB, 0), 0);  // the 43rd
    uint8_t addr7[6] = {7, 1, 2, 3, 4, 5};
    uint8_t i = LLM_inqRespListFind(&list, addr7);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(LLM_inqRespListGetType(&list, i), 7);
    LLM_inqRespListSetType(&list, i, 0x33);
    EXPECT_EQ(LLM_inqRespListGetType(&list, i), 0x33);
    // Valid indexes run from 0 to 41, so 42 reads as 0.
    EXPECT_EQ(LLM_inqRespListGetType(&list, 42), 0) << "no entry past the count";
    const uint8_t free_before = LLM_generalPools[4]->free_count;
    LLM_inqRespListReset(&list);
    // One more free buffer shows that the reset returned the one taken by the first find.
    EXPECT_EQ(LLM_generalPools[4]->free_count, free_before + 1);
    EXPECT_EQ(list.buffer, nullptr);
  });
}
