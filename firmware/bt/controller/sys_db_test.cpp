// The system database on a booted firmware: filter lists, the local name, link
// collection across piconets, the reset from an HCI Reset of the host, and the
// activity report that vendor command 0xFD59 answers from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "slc_scheduler.h"
#include "oru.h"
#include "sys_db.h"
#include "sys_le_store.h"
#include "sys_util.h"

using namespace bt_test;

namespace {

// The top byte is widened before its shift because as an int a value of 0x80 or more would run
// into the sign bit. Nothing checks the range, so at + 3 must lie inside b.
uint32_t le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// An HCI command packet without its type byte: opcode 0x0C03 with the low byte first, then a
// parameter length of 0.
const Bytes kReset = {0x03, 0x0C, 0x00};

}  // namespace

// The calls on the white list build on each other: after the five adds it reads b, a, a, c, a with
// type 1, and the later finds and removes rely on that order. The lambda captures nothing, so its
// results leave through statics and are checked once the component has run.
FW_TEST(SysDb, FilterListsKeepOrderEqualsCapacityAndRefusals) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint8_t r[16];
  static SYS_FilterList dup;
  host.component([] {
    LLM_serverInit();
    SYS_FilterList* wl = &SYS_DB_whiteList;
    const uint8_t a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {0, 2, 3, 4, 5, 6}, c[6] = {1, 2, 3, 4, 5, 7};
    r[0] = SYS_FilterListAdd(wl, a, 0);
    r[1] = SYS_FilterListAdd(wl, a, 0);  // an equal entry goes after its equal
    r[2] = SYS_FilterListAdd(wl, b, 0);  // smaller first word: in front
    r[3] = SYS_FilterListAdd(wl, c, 0);  // same first word, larger second: last
    // The type sits above the last two address bytes, so this key's second word is 0x00010605.
    // That is greater than c's 0x0705, and the entry goes behind c although its address is
    // smaller.
    r[4] = SYS_FilterListAdd(wl, a, 1);  // the type is part of the second word
    r[5] = SYS_FilterListFind(wl, a, 0);
    r[6] = SYS_FilterListFind(wl, a, 2);
    r[7] = SYS_FilterListRemove(wl, a, 0);
    r[8] = wl->count;
    r[9] = SYS_FilterListFind(wl, a, 0);  // the other equal stays
    r[10] = SYS_FilterListAdd(nullptr, a, 0);
    // Type 3 was never added, so the remove answers 255 and must leave the list alone.
    r[11] = SYS_FilterListRemove(wl, a, 3);
    // A list of its own from the data pools, then filled to its capacity.
    r[12] = static_cast<uint8_t>(SYS_FilterListInit(&dup, 1));
    uint8_t x[6] = {0};
    uint8_t last = 0;
    // The first byte falls from 255, so each key is new and sorts to the front, which moves every
    // earlier entry up by one. A capacity of at most 254 keeps the byte at 2 or more, so the 0
    // used afterwards is a new key as well.
    for (uint32_t i = 0; i < dup.capacity; ++i) {
      x[0] = static_cast<uint8_t>(255 - i);
      last = SYS_FilterListAdd(&dup, x, 0);
    }
    r[13] = last;
    x[0] = 0;
    r[14] = SYS_FilterListAdd(&dup, x, 0);
    r[15] = dup.count;
  });
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 1);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(r[3], 3);
  EXPECT_EQ(r[4], 4);
  // Indexes 1 and 2 hold equal entries and the binary search may stop at either, so both answers
  // are right. The remove below is checked the same way.
  EXPECT_TRUE(r[5] == 1 || r[5] == 2) << int(r[5]);
  EXPECT_EQ(r[6], 255);
  EXPECT_TRUE(r[7] == 1 || r[7] == 2);
  EXPECT_EQ(r[8], 4);
  EXPECT_NE(r[9], 255);
  EXPECT_EQ(r[10], 255);
  EXPECT_EQ(r[11], 255);
  ASSERT_EQ(r[12], 1);
  // The divisor is the 8-byte entry plus the n of 1 passed to the init. Dividing the ACL pool's
  // payload size also expects that pool to be the largest with a free buffer.
  EXPECT_EQ(dup.capacity, SYS_DB_aclPool->payload_size / 9);
  EXPECT_EQ(r[13], 0);  // each new entry is the smallest so far
  EXPECT_EQ(r[14], 255);
  EXPECT_EQ(r[15], dup.capacity);
  // Entries stand in ascending order of their two words.
  const uint8_t* e = SYS_DB_whiteList.buffer;
  // Read as a little-endian 64-bit value, an entry has the first key word in its low half and the
  // second, with the type, in its high half. The last comparison allows equality because the list
  // keeps duplicates.
  for (uint32_t i = 1; i < SYS_DB_whiteList.count; ++i) {
    uint64_t prev, cur;
    std::memcpy(&prev, e + 8 * (i - 1), 8);
    std::memcpy(&cur, e + 8 * i, 8);
    EXPECT_TRUE(static_cast<uint32_t>(prev) < static_cast<uint32_t>(cur) ||
                (static_cast<uint32_t>(prev) == static_cast<uint32_t>(cur) && (prev >> 32) <= (cur >> 32)));
  }
}

// Fills the list to the last byte of its pool block: 128 entries of 8 bytes are 1024 bytes. One
// more accepted entry would be written past the block, so the refusal matters as much as the
// count.
FW_TEST(SysDb, WhiteListTakesExactly128Entries) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint8_t last, refused, count;
  host.component([] {
    LLM_serverInit();
    uint8_t a[6] = {0};
    for (uint32_t i = 0; i < 128; ++i) {
      // The product wraps at 256, so the addresses don't arrive sorted. For i = 37 the second byte
      // is 259 - 256 = 3 and the first word 0x0325, which belongs right behind entry 0 and makes
      // the add shift the rest.
      a[0] = static_cast<uint8_t>(i), a[1] = static_cast<uint8_t>(i * 7);
      last = SYS_FilterListAdd(&SYS_DB_whiteList, a, 0);
    }
    // This makes an address the list does not hold yet, though a duplicate would be refused just
    // the same, since only the count is compared with the capacity.
    a[5] = 0xEE;
    refused = SYS_FilterListAdd(&SYS_DB_whiteList, a, 0);
    count = SYS_DB_whiteList.count;
  });
  EXPECT_NE(last, 255);
  EXPECT_EQ(refused, 255);
  EXPECT_EQ(count, 128);
  EXPECT_EQ(BT_StaticPools[BT_POOL_DB_BLOCK].payload_size, 128 * 8);
}

// The stored length is the smallest of the string's own length, the n passed in and 248. A null
// name empties the stored one, whatever n says.
FW_TEST(SysDb, LocalNameIsCutAt248OrN) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint8_t len[3];
  host.component([] {
    std::string long_name(300, 'x');
    SYS_DB_SetLocalName(long_name.c_str(), 300);
    len[0] = SYS_DB_LocalName.length;
    SYS_DB_SetLocalName("controller", 10);
    len[1] = SYS_DB_LocalName.length;
    // The text is longer than n here, so the cut falls before the space. The string comparison
    // below passes only if a terminator follows the tenth character.
    SYS_DB_SetLocalName("controller name", 10);
    len[2] = SYS_DB_LocalName.length;
  });
  EXPECT_EQ(len[0], 248);
  EXPECT_EQ(len[1], 10);
  EXPECT_EQ(len[2], 10);
  EXPECT_STREQ(SYS_DB_LocalName.text, "controller");
  host.component([] { SYS_DB_SetLocalName(nullptr, 5); });
  EXPECT_EQ(SYS_DB_LocalName.length, 0);
  EXPECT_STREQ(SYS_DB_LocalName.text, "");
}

// Collection runs in two stages: first each piconet counts its own links, then the totals and the
// scatternet flag are worked out from them. After a link goes, its piconet has to be collected
// again before the totals, or they would still include it.
FW_TEST(SysDb, LinksInTwoPiconetsMakeAScatternetUntilOnePiconetLosesItsLinks) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint8_t flags[2], active[2], connected[2], marked[2];
  host.component([] {
    LLM_serverInit();
    LLM_standinAddLink(0, LLM_LINK_ACL, 0x81, 3, 1);
    LLM_standinAddLink(0, LLM_LINK_ACL, 0x81, 4, 2);
    LLM_LinkRecord* other = LLM_standinAddLink(1, LLM_LINK_ACL, 0x81, 5, 1);
    LLM_standinAddLink(1, LLM_LINK_LE, 14, 6, 0);
    LLM_standinAddLink(2, LLM_LINK_ACL, 0x20 | 0x81, 7, 1);  // being detached: not counted
    LLM_LinkRecord* mastered = LLM_standinAddLink(3, LLM_LINK_ACL, 0x81, 8, 1);
    LLM_LinkRecord* paging = LLM_standinAddLink(3, LLM_LINK_ACL, 12, 9, 2);
    SYS_DB_MarkMasterLinks();  // only connected links of the mastered piconet
    // The flags are copied out now because both records are freed next, which also leaves piconet
    // 3 without links for the collection.
    marked[0] = mastered->lm->update_flag, marked[1] = paging->lm->update_flag;
    SYS_DB_FreeLinkRecord(mastered);
    SYS_DB_FreeLinkRecord(paging);
    for (SYS_DB_PiconetRecord* p : SYS_DB_piconets) SYS_DB_CollectDeviceLinks(p);
    SYS_DB_CollectAclLinks();
    flags[0] = SYS_DB_State.flags, active[0] = SYS_DB_State.active_piconets;
    connected[0] = SYS_DB_State.connected_acl;
    SYS_DB_FreeLinkRecord(other);
    // Only piconet 1 lost a link, so only its counts need renewing; the totals still include the
    // two links found earlier in piconet 0.
    SYS_DB_CollectDeviceLinks(SYS_DB_piconets[1]);
    SYS_DB_CollectAclLinks();
    flags[1] = SYS_DB_State.flags, active[1] = SYS_DB_State.active_piconets;
    connected[1] = SYS_DB_State.connected_acl;
  });
  EXPECT_EQ(flags[0] & SYS_DB_FLAG_SCATTERNET, SYS_DB_FLAG_SCATTERNET);
  EXPECT_EQ(active[0], 2);
  // Two links in piconet 0 and one in piconet 1. The LE link and the one being detached in piconet
  // 2 do not count.
  EXPECT_EQ(connected[0], 3);
  EXPECT_EQ(SYS_DB_piconets[0]->acl_count, 2);
  EXPECT_EQ(flags[1] & SYS_DB_FLAG_SCATTERNET, 0);
  // Piconet 1 still has its LE link but no longer counts as active, so it takes an ACL link to
  // make a piconet active here.
  EXPECT_EQ(active[1], 1);
  EXPECT_EQ(connected[1], 2);
  EXPECT_EQ(SYS_DB_piconets[1]->acl_count, 0);
  EXPECT_EQ(SYS_DB_piconets[1]->le_count, 1);
  EXPECT_EQ(SYS_DB_State.listed_le, 1);
  EXPECT_EQ(marked[0], 1);
  EXPECT_EQ(marked[1], 0);
}

// Hangs buffers on the places a link or piconet can own them, resets through HCI, and compares the
// pools' free counts with those from before. A queue the reset forgot would leave a count too low,
// and a buffer given back twice could show in the fault count.
FW_TEST(SysDb, HostResetEmptiesTheLinkTableAndReturnsEveryBuffer) {
  Bt bt(chip);
  diag_test::Host host(chip);
  exchange(bt, kReset);  // the first reset creates the piconet records
  static uint32_t record_free, acl_free, pdu_free;
  host.component([] {
    // The baselines are read before any link is added, while the four piconet records of the first
    // reset are already taken from the record pool.
    record_free = LLM_standinRecordPool()->free_count;
    acl_free = SYS_DB_aclPool->free_count;
    pdu_free = BT_StaticPools[BT_POOL_PDU].free_count;
    LLM_LinkRecord* sco = LLM_standinAddLink(3, LLM_LINK_SYNC, 0x81, 2, 1);
    LLM_LinkRecord* le = LLM_standinAddLink(1, LLM_LINK_LE, 14, 8, 0);
    LLM_LinkRecord* ant = LLM_standinAddLink(2, LLM_LINK_ANT, 1, 9, 0);
    BT_BufQueuePut(BT_BufGet(SYS_DB_aclPool), &sco->tx_queue);
    BT_BufQueuePut(BT_BufGet(SYS_DB_aclPool), &le->tx_queue);
    // The link-manager record has owners of its own: a set of queues and the single security
    // buffer, which is a plain pointer and needs freeing apart from the queues.
    BT_BufQueuePut(BT_BufGet(&BT_StaticPools[BT_POOL_PDU]), &le->lm->queues[3]);
    le->lm->security = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
    BT_BufQueuePut(BT_BufGet(&BT_StaticPools[BT_POOL_PDU]), &ant->lm->queues[0]);
    BT_BufQueuePut(BT_BufGet(&BT_StaticPools[BT_POOL_PDU]), &SYS_DB_piconets[2]->jobs);
  });
  // The fault record may be absent, which counts as 0 faults. Taking the count now keeps faults
  // from the setup out of the comparison.
  uint32_t faults = PFAL_DBG_GetFaultRecord() ? PFAL_DBG_GetFaultRecord()->count : 0;
  auto events = exchange(bt, kReset);
  ASSERT_EQ(events.size(), 1u);
  // Exactly one event may answer: the Command Complete for opcode 0x0C03 with status 0. Freeing
  // the links must not send the host any disconnection event.
  EXPECT_EQ(events[0], cc(0x0C03, {0x00}));
  for (const LLM_LinkTableEntry& e : LLM_linkTable) EXPECT_EQ(e.record, nullptr);
  // One of the three links was of the sync kind, and its release must go through the SCO free
  // once.
  EXPECT_EQ(llm_standin.sco_frees, 1u);
  // The reset made fresh piconet records: four taken from the record pool again.
  EXPECT_EQ(LLM_standinRecordPool()->free_count, record_free);
  EXPECT_EQ(SYS_DB_aclPool->free_count, acl_free);
  EXPECT_EQ(BT_StaticPools[BT_POOL_PDU].free_count, pdu_free);
  EXPECT_EQ(PFAL_DBG_GetFaultRecord() ? PFAL_DBG_GetFaultRecord()->count : 0, faults);
  // This was the second reset, so the value starts afresh with each one and does not count them.
  EXPECT_EQ(SYS_DB_State.sequence, 1);
  EXPECT_EQ(SYS_DB_pageScan.interval, 0x0800);
  EXPECT_EQ(SYS_DB_inquiryScan.window, 0x0012);
  EXPECT_EQ(SYS_DB_inquiryAccessCodeValid, 1);
  EXPECT_EQ(SYS_DB_inquiryAccessCode.sync_word[0], 0xE2);
  EXPECT_EQ(SYS_DB_whiteList.capacity, 128);
  EXPECT_EQ(SYS_DB_leSync[1].access_address, SYS_LE_ADV_ACCESS_ADDRESS);
  EXPECT_EQ(SYS_DB_masks[0][5], 0x5F);
}

// With no traffic the report is all idle time. The second request shows that the first one
// restarted the measurement, since otherwise it would again give about 10000 ms.
FW_TEST(SysDb, ActivityReportGivesTheIdleTimeSinceTheLastReport) {
  Bt bt(chip);
  chip.run_until([&chip] { return chip.clock().now() >= 10 * sim::Clock::kTicksPerSecond; },
                 10 * sim::Clock::kTicksPerSecond);
  const Bytes kReport = {0x59, 0xFD, 0x00};
  // The report, then the vendor path's credit-only Command Complete.
  auto first = exchange(bt, kReport, 2);
  ASSERT_EQ(first.size(), 2u);
  // Two bytes of event header, three for the credit count and opcode, then 17 of return
  // parameters: the status at offset 5 and four 32-bit values from offset 6 on.
  ASSERT_EQ(first[0].size(), 2u + 3 + 17);
  EXPECT_EQ(first[0][5], 0x00);
  EXPECT_EQ(le32(first[0], 6), 0u);   // Tx
  EXPECT_EQ(le32(first[0], 10), 0u);  // Rx
  EXPECT_NEAR(le32(first[0], 14), 10000.0, 50.0);  // idle, ms
  auto second = exchange(bt, kReport, 2);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_LE(le32(second[0], 14), 200u);  // only the host's settling time between the two
}

// Drives each sum past 32 bits and expects it to stop at the maximum, not wrap. One full counter
// of a one-slot type gives 4294967295 x 5 / 8, about 2684354559 ms, so two such types already
// exceed the range.
FW_TEST(SysDb, EnergyReportSaturatesEachOutput) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t out[4];
  host.component([] {
    for (uint32_t i = 0; i < 18; ++i) SYS_activity.tx[i] = SYS_activity.rx[i] = 0xFFFFFFFF;
    uint8_t* item = BT_CFG_ItemForWrite(BT_CFG_ITEM_LE);
    // The bytes from 30 on hold the Tx power of each of the 18 packet types, as the weighing test
    // below uses them; all are set to their maximum so that the energy overflows too.
    for (uint32_t i = 30; i < 66; ++i) item[i] = 0xFF;
    SYS_ActivityEnergyReport(&out[0], &out[1], &out[2], &out[3]);
  });
  EXPECT_EQ(out[0], 0xFFFFFFFFu);
  EXPECT_EQ(out[1], 0xFFFFFFFFu);
  EXPECT_EQ(out[3], 0xFFFFFFFFu);
  for (uint32_t v : SYS_activity.tx) EXPECT_EQ(v, 0u);  // the counters start again
}

// Each packet type's counts weigh by its slots: 1 for types 0-9, 3 for 10-13, 5 for
// 14 and 15, 1 for 16 and 17; 8 slots are 5 ms. Only the Tx power of 1 per slot
// counts towards the energy here.
FW_TEST(SysDb, EnergyReportWeighsEachPacketTypeBySlots) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t got[18][3];
  host.component([] {
    uint8_t* item = BT_CFG_ItemForWrite(BT_CFG_ITEM_LE);
    // Clears the whole range around the power bytes first, so that the Rx counts and the idle time
    // add nothing to the energy.
    std::memset(item + 28, 0, 40);
    for (uint32_t i = 0; i < 18; ++i) item[30 + i] = 1;
    for (uint32_t i = 0; i < 18; ++i) {
      SYS_activity = {};
      // Eight packets of w slots last 5 x w ms and sixteen last 10 x w ms. For type 14, w is 5,
      // which gives 25 ms Tx, 50 ms Rx and, at a power of 1, an energy of 25.
      SYS_activity.tx[i] = 8;
      SYS_activity.rx[i] = 16;
      uint32_t idle = 0;
      SYS_ActivityEnergyReport(&got[i][0], &got[i][1], &idle, &got[i][2]);
    }
  });
  for (uint32_t i = 0; i < 18; ++i) {
    const uint32_t w = i < 10 ? 1 : i < 14 ? 3 : i < 16 ? 5 : 1;
    // Comparing the three values as one vector prints them together when a type fails.
    EXPECT_EQ((std::vector<uint32_t>{got[i][0], got[i][1], got[i][2]}), (std::vector<uint32_t>{5 * w, 10 * w, 5 * w}))
        << "type " << i;
  }
}

// Runs one monitor step on an LE link that rises into class 3 and one on a BR/EDR link that falls
// out of it. Just the LE link may report at once; the other has to stay low for more than one
// step.
FW_TEST(SysDb, RssiMonitorReportsClassChangesAndDebouncesBrEdrLinksLeavingTheHighClass) {
  Bt bt(chip);
  diag_test::Host host(chip);
  exchange(bt, kReset);
  // Drops the events of the reset, so that the wait and the size check below see only those of the
  // monitor.
  bt.host.events.clear();
  static LLM_LinkRecord* le;
  static LLM_LinkRecord* acl;
  host.component([] {
    le = LLM_standinAddLink(1, LLM_LINK_LE, 14, 6, 0);
    acl = LLM_standinAddLink(0, LLM_LINK_ACL, 0x81, 7, 1);
    // The level is an amplitude, so decibels are 20 x log10 of its ratio to a reference near
    // 316228. 1000 is about 1/316 of that, or -50 dB, which lies between the thresholds 10 and
    // -80. 3162278 is ten times it, or 20 dB.
    for (LLM_LinkRecord* l : {le, acl}) l->lm->rssi = {1000, 10, -80, 0, 2, 0, 0};  // -50 dB: class 2
    le->lm->rssi.level = 3162278;  // 20 dB above the reference: class 3
    SYS_RssiMonitorStep(le->lm);
    acl->lm->rssi.last_class = 3;  // leaving the high class: debounced
    SYS_RssiMonitorStep(acl->lm);
  });
  bt.host.wait_events(1, kBound);
  // Waiting for one event would return before a wrong second one arrived, so the host settles
  // before the events are counted.
  bt.host.settle();
  ASSERT_EQ(bt.host.events.size(), 1u);
  EXPECT_EQ(bt.host.events[0], (Bytes{0xFF, 5, 0xFF, 3, 6, 0, 20}));
  EXPECT_EQ(le->lm->rssi.last_class, 3);
  // The class stays at 3 and only the debounce count moves, so the next step still sees the link
  // as leaving the high class.
  EXPECT_EQ(acl->lm->rssi.last_class, 3);
  EXPECT_EQ(acl->lm->rssi.debounce, 1);
  // The suspended class and levels an LE link may not report change nothing.
  LLM_LmRecord probe{};
  // The fourth value is 1 here where the links above had 0. It turns the middle class from 2 into
  // 4, while levels above 10 or below -80 still get classes 3 and 1.
  probe.rssi = {0, 10, -80, 1, 2, 0, 0};
  EXPECT_EQ(SYS_RssiClass(&probe, 0), 4);
  EXPECT_EQ(SYS_RssiClass(&probe, 11), 3);
  EXPECT_EQ(SYS_RssiClass(&probe, -81), 1);
  // HCI gives an LE RSSI as -127 to 20, with 127 for a value that is not available, so 21 can't be
  // sent for an LE link but can for BR/EDR.
  EXPECT_EQ(SYS_RssiReportable(21, le->lm), 0u);
  EXPECT_EQ(SYS_RssiReportable(127, le->lm), 1u);
  EXPECT_EQ(SYS_RssiReportable(21, acl->lm), 1u);
}

// Four bytes of each buffer are not payload, and a size passes if 1021 bytes need at most 16
// buffers and the pool can hold them. Size 68 carries 64 bytes, so 1021 / 64 rounds up to 16; size
// 67 carries 63 and needs 17.
TEST(SysDbPure, AclBufferCheckCountsBuffersPerPayloadAndPoolRoom) {
  PFAL_SYS_LoadDefaults();  // item 71: 8 buffers of 339 bytes
  EXPECT_EQ(SYS_DB_CheckAclBufferSize(1025), 1u);  // one buffer per 1021-byte payload
  EXPECT_EQ(SYS_DB_CheckAclBufferSize(68), 1u);    // 16 buffers, and 39 fit the pool
  EXPECT_EQ(SYS_DB_CheckAclBufferSize(67), 0u);    // 17 buffers
  // Four bytes leave no payload at all, so this must be refused before the payload is used as a
  // divisor.
  EXPECT_EQ(SYS_DB_CheckAclBufferSize(4), 0u);
  BT_CFG_ItemForWrite(BT_CFG_ITEM_BUFFERS)[6] = 3;  // 3 x 339 bytes hold 14 of 68
  EXPECT_EQ(SYS_DB_CheckAclBufferSize(68), 0u);
  // The configuration is shared by the whole process, so the changed buffer count must not reach
  // later tests.
  PFAL_SYS_LoadDefaults();
}

TEST(SysDbPure, StoredKeysAreFoundByAddressAndOnlyOverwritten) {
  // The table is a 4-byte header with the record count in its first byte, then records of 22
  // bytes: a 6-byte address followed by a 16-byte key.
  uint8_t table[4 + 2 * 22] = {2, 0, 0, 0};
  for (uint32_t r = 0; r < 2; ++r) {
    uint8_t* rec = table + 4 + 22 * r;
    for (uint32_t i = 0; i < 6; ++i) rec[i] = static_cast<uint8_t>(0x10 * (r + 1) + i);
    std::memset(rec + 6, 0xA0 + r, 16);
  }
  SYS_DB_StoredKeyTable = table;
  LLM_LinkRecord link{};
  // This is the address of the second record, so a load that took the first without comparing
  // would give 0xA0 and not 0xA1.
  for (uint32_t i = 0; i < 6; ++i) link.peer_addr[i] = static_cast<uint8_t>(0x20 + i);
  link.key_pending = 1;
  SYS_DB_LoadStoredLinkKey(&link);
  EXPECT_EQ(link.link_key[15], 0xA1);
  EXPECT_EQ(link.key_pending, 0);
  std::memset(link.link_key, 0x5C, 16);
  SYS_DB_SaveStoredLinkKey(&link);
  // Header, one whole record and an address come first, so the second key starts at byte 32.
  EXPECT_EQ(table[4 + 22 + 6], 0x5C);
  EXPECT_EQ(table[4 + 6], 0xA0);  // the other record is untouched
  link.peer_addr[5] = 0x99;  // unknown peer: nothing loaded, nothing added
  link.key_pending = 1;
  SYS_DB_LoadStoredLinkKey(&link);
  SYS_DB_SaveStoredLinkKey(&link);
  EXPECT_EQ(link.key_pending, 1);
  EXPECT_EQ(table[0], 2);
  // The table lives on this test's stack, so the global pointer must be cleared before it goes out
  // of scope.
  SYS_DB_StoredKeyTable = nullptr;
}

FW_TEST(SysDb, BroadcastLinkIsCreatedOnceInTheMasteredPiconetAndGoesWithAReset) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static LLM_LinkRecord *first, *again, *after_reset;
  static uint32_t acl_count, listed, free_before, free_after;
  static uint8_t id, state;
  static bool is_broadcast, in_table;
  host.component([] {
    LLM_serverInit();
    SLC_SchedulerStop();
    // The server init has already taken the four piconet records by now. SYS_DB_Reset gives them
    // back without making new ones, which is why the count ends four higher and not equal as after
    // an HCI Reset.
    free_before = LLM_standinRecordPool()->free_count;
    first = SYS_DB_GetBroadcastLink();
    again = SYS_DB_GetBroadcastLink();
    // If no link was made, the statics stay zero and the assertion below reports it, where reading
    // through the null pointer would crash.
    if (first) {
      id = LLM_broadcastId;
      state = first->state;
      // The record's fields have to be read before the reset frees it. Later checks compare only
      // the pointer value.
      is_broadcast = SYS_DB_piconets[3]->broadcast == first->lm && first->piconet == SYS_DB_piconets[3];
      in_table = LLM_linkTable[0].record == first && LLM_linkTable[0].kind == LLM_LINK_ACL;
    }
    acl_count = SYS_DB_piconets[3]->acl_count;
    listed = SYS_DB_State.listed_acl;
    SYS_DB_Reset();
    free_after = LLM_standinRecordPool()->free_count;
    after_reset = SYS_DB_broadcastLink;
  });
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(again, first);
  EXPECT_EQ(id, 1);
  // 129 is 0x81, the state the tests above give a connected ACL link.
  EXPECT_EQ(state, 129);
  EXPECT_TRUE(is_broadcast);
  EXPECT_TRUE(in_table);
  EXPECT_EQ(acl_count, 1u);
  EXPECT_EQ(listed, 1u);
  EXPECT_EQ(after_reset, nullptr);
  // The reset returns the link, side and link-manager records with the four piconets.
  EXPECT_EQ(free_after, free_before + SYS_DB_PICONETS);
}

// The lists are shared with the frame interrupt: every operation takes the
// database lock and gives it back, so a caller that holds the lock still holds it
// afterwards and one that does not gets its interrupts back.
FW_TEST(SysDb, ListOperationsLeaveTheCallersLockAsTheyFoundIt) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  using Op = void (*)(const uint8_t* addr);
  // The operations capture nothing, so they convert to plain function pointers and the rows can be
  // static data.
  struct Row {
    const char* what;
    Op op;
  };
  static const uint8_t kIrk[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  static SYS_FilterList own;
  // In this order each remove and find meets the entries the adds made.
  static const Row rows[] = {
      {"filter add", [](const uint8_t* a) { (void)SYS_FilterListAdd(&SYS_DB_whiteList, a, 0); }},
      {"filter find", [](const uint8_t* a) { (void)SYS_FilterListFind(&SYS_DB_whiteList, a, 0); }},
      {"filter remove", [](const uint8_t* a) { (void)SYS_FilterListRemove(&SYS_DB_whiteList, a, 0); }},
      {"filter clear", [](const uint8_t*) { SYS_FilterListClear(&SYS_DB_whiteList); }},
      {"filter init", [](const uint8_t*) { (void)SYS_FilterListInit(&own, 1); }},
      {"resolving add", [](const uint8_t* a) { (void)SYS_ResolvAdd(kIrk, kIrk, a, 0); }},
      {"resolving remove", [](const uint8_t* a) { (void)SYS_ResolvRemove(a, 0); }},
      {"resolving add again", [](const uint8_t* a) { (void)SYS_ResolvAdd(kIrk, kIrk, a, 0); }},
      {"resolving clear", [](const uint8_t*) { SYS_ResolvClear(); }},
      {"resolving reset", [](const uint8_t*) { SYS_ResolvReset(); }},
  };
  static uint32_t held_inside[std::size(rows)], freed_after[std::size(rows)];
  host.component([] {
    LLM_serverInit();
    const uint8_t first[6] = {9, 8, 7, 6, 5, 4}, second[6] = {9, 8, 7, 6, 5, 3};
    for (size_t i = 0; i < std::size(rows); ++i) {
      // Each operation runs twice, first with the lock already held and then without it. One that
      // unlocked unconditionally would fail the first check, and one that forgot to unlock would
      // fail the second.
      BT_BufLock();
      rows[i].op(first);
      held_inside[i] = oru_int_lock() != 0;  // the caller's lock is still held
      BT_BufUnlock();
      rows[i].op(second);
      // Asking for the state also takes the lock. It is released again only if it was free before,
      // so the next row starts unlocked.
      const uint32_t was = oru_int_lock();
      freed_after[i] = was == 0;
      if (!was) (void)oru_int_free();
    }
    SYS_FilterListClear(&SYS_DB_whiteList);
    SYS_ResolvClear();
  });
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(held_inside[i], 1u);
    EXPECT_EQ(freed_after[i], 1u);
  }
}
