// The coexistence transport against the external peer on the simulated coexistence
// UART, the host's vendor command 0xFC11, and the WLAN channel avoidance, on a
// booted firmware with the test host on the HCI ports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_hci_fixture.h"
#include "chip_coex_uart.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "llm_afh.h"
#include "llm_lmp_test_support.h"
#include "llm_test_task.h"
#include "pfal_coex.h"
#include "llm_scan_jobs.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "sys_db.h"

namespace {

using bt_test::Bytes;
using bt_test::kMs;
using sim::CoexUartPeer;

void run_ms(sim::Chip& chip, uint64_t ms) { chip.run_for(ms * kMs); }

// Mode 2 with a peer fitted: the transport starts (its acknowledgement wait is
// item 63 byte 0, 20 ms).
void start_transport(sim::Chip& chip, uint8_t mode = 0) {
  static uint8_t m;
  m = mode;
  llm_test::on_task(chip, [] {
    BT_CFG_ItemForWrite(53)[0] = 2;
    PFAL_COEX_KTA_Start();
    PFAL_COEX_protocol.mode = m;
  });
}

// A connected slave link (ACL state 1) reported to the transport.
LLM_LinkRecord* report_slave_link(sim::Chip& chip) {
  static LLM_LinkRecord* link;
  llm_test::on_task(chip, [] {
    LLM_LmRecord* conn = lmp_test::make_link(false, 1);
    link = conn ? conn->link : nullptr;
    if (!link) return;
    link->state = 0x81;
    (void)PFAL_COEX_KTA_ReportAcl(link);
  });
  return link;
}

bool has_bits(const uint8_t* map, uint32_t from, uint32_t to, bool set) {
  for (uint32_t c = from; c <= to; ++c)
    if ((((map[c >> 3] >> (c & 7)) & 1) != 0) != set) return false;
  return true;
}

}  // namespace

// The main road: the ACL report goes out framed, the peer's acknowledgement naming
// its type frees it, and only then does the next report leave; an acknowledgement
// naming another type leaves the head waiting.
FW_TEST(PfalCoexTransport, ReportWaitsForItsAcknowledgementBeforeTheNextLeaves) {
  bt_test::Bt bt(chip);
  CoexUartPeer peer(chip);
  peer.ack_delay = 5 * kMs;
  start_transport(chip);
  ASSERT_NE(report_slave_link(chip), nullptr);
  llm_test::on_task(chip, [] { (void)PFAL_COEX_KTA_ReportAcl(nullptr); });
  run_ms(chip, 2);
  ASSERT_EQ(peer.messages.size(), 1u);
  const Bytes m = peer.messages[0];
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0], 6);
  EXPECT_EQ(m[3], 0);  // the first sequence number
  EXPECT_EQ(m[4], 1);  // connected, slave
  EXPECT_EQ(Bytes(peer.wire.begin(), peer.wire.begin() + 3), (Bytes{0x7E, 0x06, 0x06}));
  EXPECT_EQ(peer.wire.back(), 0x7E);
  run_ms(chip, 6);  // the acknowledgement came; the second report left
  ASSERT_EQ(peer.messages.size(), 2u);
  EXPECT_EQ(peer.acks_sent[0], (Bytes{0, m[1], m[2], 6}));
  EXPECT_EQ(peer.messages[1][3], 1);
  EXPECT_EQ(peer.messages[1][4], 0);  // no link
  run_ms(chip, 10);
  EXPECT_EQ(PFAL_COEX_protocol.state, 0);

  peer.set_ack_mode(CoexUartPeer::AckMode::WrongType);
  llm_test::on_task(chip, [] { (void)PFAL_COEX_KTA_ReportAcl(nullptr); });
  run_ms(chip, 10);
  EXPECT_EQ(PFAL_COEX_protocol.state, 2) << "an acknowledgement of type 7 leaves the type-6 head waiting";
}

// A peer that never answers gets the head once: the acknowledgement timer's expiry
// does nothing, so the transport keeps waiting and sends nothing else, without a
// fault, until the next start clears the protocol state and both queues; a report
// made after it goes out.
FW_TEST(PfalCoexTransport, SilentPeerKeepsTheTransportWaitingUntilTheNextStart) {
  bt_test::Bt bt(chip);
  CoexUartPeer peer(chip);
  peer.set_ack_mode(CoexUartPeer::AckMode::Silent);
  start_transport(chip);
  static uint16_t faults_before;
  llm_test::on_task(chip, [] {
    faults_before = PFAL_DBG_GetFaultRecord()->count;
    (void)PFAL_COEX_KTA_ReportAcl(nullptr);
    (void)PFAL_COEX_KTA_ReportAcl(nullptr);
  });
  run_ms(chip, 200);  // ten acknowledgement waits
  ASSERT_EQ(peer.messages.size(), 1u);
  EXPECT_EQ(peer.messages[0][0], 6);
  EXPECT_EQ(PFAL_COEX_protocol.state, 2);
  EXPECT_EQ(PFAL_DBG_GetFaultRecord()->count, faults_before);
  start_transport(chip);
  run_ms(chip, 50);
  EXPECT_EQ(peer.messages.size(), 1u) << "the start dropped the queued report";
  EXPECT_EQ(PFAL_COEX_protocol.state, 0);
  llm_test::on_task(chip, [] { (void)PFAL_COEX_KTA_ReportAcl(nullptr); });
  run_ms(chip, 2);
  ASSERT_EQ(peer.messages.size(), 2u);
  EXPECT_EQ(peer.messages[1][0], 6);
}

// The UART's set-up at the start: the configuration word from item 53 bytes 8 to 11
// to + 0x08, bit 2 of + 0x0C set, 0x00200020 to + 0x14 and 0x07030103 to + 0x00,
// then bit 0 of + 0x0C (receive on).
FW_TEST(PfalCoexTransport, StartSetsTheUartUpInOrder) {
  bt_test::Bt bt(chip);
  const size_t before = chip.coex_uart().writes().size();
  static uint32_t config;
  start_transport(chip);
  llm_test::on_task(chip, [] {
    const uint8_t* i53 = BT_CFG_Item(53);
    config = uint32_t{i53[8]} | uint32_t{i53[9]} << 8 | uint32_t{i53[10]} << 16 | uint32_t{i53[11]} << 24;
  });
  const auto& w = chip.coex_uart().writes();
  size_t at = before;
  while (at < w.size() && w[at].first != 0x08) ++at;
  ASSERT_LE(at + 5, w.size());
  const std::vector<std::pair<uint32_t, uint32_t>> start(w.begin() + at, w.begin() + at + 5);
  EXPECT_EQ(start[0], (std::pair<uint32_t, uint32_t>{0x08, config}));
  EXPECT_EQ(start[1].first, 0x0Cu);
  EXPECT_EQ(start[1].second & 0x5, 0x4u);
  EXPECT_EQ(start[2], (std::pair<uint32_t, uint32_t>{0x14, 0x00200020}));
  EXPECT_EQ(start[3], (std::pair<uint32_t, uint32_t>{0x00, 0x07030103}));
  EXPECT_EQ(start[4].first, 0x0Cu);
  EXPECT_EQ(start[4].second & 0x5, 0x5u);
}

// The receive framer: each case is one stretch of line bytes and whether the
// controller took a message from it (it acknowledges what it takes).
FW_TEST(PfalCoexTransport, FramerTakesEscapedAndDoubleFlaggedFramesAndDropsTheRest) {
  bt_test::Bt bt(chip);
  CoexUartPeer peer(chip);
  start_transport(chip);
  struct Case {
    const char* what;
    Bytes line;
    uint32_t line_error;
    int acked_type;  // -1: nothing taken
  };
  const Bytes too_long = {0x7E, 14, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x7E};
  const Case cases[] = {
      {"an escaped 0x7E counts as one byte", {0x7E, 0x05, 0x09, 0x00, 0x00, 0x7D, 0x5E, 0x7E}, 0, 9},
      {"two flags in a row start one frame", {0x7E, 0x7E, 0x04, 0x09, 0x01, 0x02, 0x7E}, 0, 9},
      {"an empty frame is dropped", {0x7E, 0x01, 0x7E}, 0, -1},
      {"a frame whose count does not reach 0 is dropped", {0x7E, 0x05, 0x09, 0x7E}, 0, -1},
      {"a frame longer than an item is dropped whole", too_long, 0, -1},
      {"a frame past its length is dropped", {0x7E, 0x03, 0x09, 0x01, 0x02, 0x7E}, 0, -1},
      {"line errors flush the FIFO", {0x7E, 0x05, 0x09}, 0x02000000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer.clear();
    if (c.line_error) peer.inject_line_error(c.line_error, c.line);
    else peer.send_raw(c.line);
    run_ms(chip, 5);
    if (c.acked_type < 0) {
      EXPECT_TRUE(peer.messages.empty());
    } else {
      ASSERT_EQ(peer.messages.size(), 1u);
      EXPECT_EQ(peer.messages[0][0], 0);
      EXPECT_EQ(peer.messages[0][3], c.acked_type);
    }
    // The next good frame is taken in every case.
    peer.clear();
    peer.send({9, 0, 0});
    run_ms(chip, 5);
    ASSERT_EQ(peer.messages.size(), 1u);
    EXPECT_EQ(peer.messages[0], (Bytes{0, peer.messages[0][1], peer.messages[0][2], 9}));
  }
  EXPECT_GE(chip.coex_uart().flushes(), 1u);
  EXPECT_EQ(PFAL_COEX_stats.line_errors, 1u);
  // A sequence byte of 0x7E leaves as 7D 5E and the peer reads it back.
  peer.clear();
  llm_test::on_task(chip, [] {
    PFAL_COEX_protocol.sequence = 0x7E;
    (void)PFAL_COEX_KTA_ReportAcl(nullptr);
  });
  run_ms(chip, 5);
  ASSERT_FALSE(peer.reports().empty());
  EXPECT_EQ(peer.reports()[0][3], 0x7E);
  bool escaped = false;
  for (size_t i = 0; i + 1 < peer.wire.size(); ++i) escaped |= peer.wire[i] == 0x7D && peer.wire[i + 1] == 0x5E;
  EXPECT_TRUE(escaped);
}

// Sync with the current sequence queues nothing, with another one the remembered
// link reports again; reset clears the protocol state; a WLAN channels message with
// bit 0 (channel 1) removes Bluetooth channels 0..21 (centre 10, half-width 11).
FW_TEST(PfalCoexTransport, SyncResetAndWlanChannelMessages) {
  bt_test::Bt bt(chip);
  CoexUartPeer peer(chip);
  start_transport(chip);
  static LLM_LinkRecord* link;
  link = report_slave_link(chip);
  ASSERT_NE(link, nullptr);
  run_ms(chip, 5);
  ASSERT_EQ(peer.reports().size(), 1u);
  const uint8_t seq = PFAL_COEX_protocol.sequence;  // 1 after one report
  peer.clear();
  peer.send_sync(seq);
  run_ms(chip, 5);
  EXPECT_TRUE(peer.reports().empty());
  EXPECT_EQ(peer.messages.size(), 1u);  // its acknowledgement
  peer.clear();
  peer.send_sync(static_cast<uint8_t>(seq + 5));
  run_ms(chip, 10);
  ASSERT_EQ(peer.reports().size(), 1u);
  EXPECT_EQ(peer.reports()[0][0], 6);
  EXPECT_EQ(peer.reports()[0][4], 1);
  // A voice link that went is not reported again; the ACL link still is.
  llm_test::on_task(chip, [] {
    (void)PFAL_COEX_KTA_ReportSco(link);
    (void)PFAL_COEX_KTA_ScoGone(link);
  });
  run_ms(chip, 10);
  peer.clear();
  peer.send_sync(static_cast<uint8_t>(PFAL_COEX_protocol.sequence + 5));
  run_ms(chip, 10);
  ASSERT_EQ(peer.reports().size(), 1u);
  EXPECT_EQ(peer.reports()[0][0], 6);

  peer.clear();
  llm_test::on_task(chip, [] { PFAL_COEX_protocol.sequence = 9; });
  peer.send_reset();
  run_ms(chip, 5);
  EXPECT_EQ(PFAL_COEX_protocol.sequence, 0);
  EXPECT_EQ(PFAL_COEX_protocol.state, 0);

  peer.send_wlan_channels(0x0001 | 0x4000 | 0x8000);  // channels 15 and 16 name nothing
  run_ms(chip, 5);
  EXPECT_TRUE(has_bits(PFAL_COEX_channelMap, 0, 21, false));
  EXPECT_TRUE(has_bits(PFAL_COEX_channelMap, 22, 78, true));
  EXPECT_TRUE(has_bits(LLM_afh.host_map, 0, 21, false)) << "the map is applied as the host classification";
}

// The host's message: sub-command 0 reaches the peer unchanged with {0, 0}; another
// sub-command answers {1, sub}; a length past the command answers 0x12. With
// forwarding on, a frame from the peer reaches the host as vendor event 11 01 L ...
FW_TEST(PfalCoexTransport, VendorCommandAndForwardedFrames) {
  bt_test::Bt bt(chip);
  CoexUartPeer peer(chip);
  start_transport(chip, 2);
  auto cc = bt_test::exchange(bt, {0x11, 0xFC, 6, 0x00, 0x05, 0x03, 0x7E, 0x22, 0x33});
  ASSERT_FALSE(cc.empty());
  EXPECT_EQ(cc[0], bt_test::cc(0xFC11, {0, 0}));
  run_ms(chip, 5);
  ASSERT_FALSE(peer.messages.empty());
  EXPECT_EQ(peer.messages[0], (Bytes{0x03, 0x7E, 0x22, 0x33}));
  cc = bt_test::exchange(bt, {0x11, 0xFC, 2, 0x01, 0x05});
  ASSERT_FALSE(cc.empty());
  EXPECT_EQ(cc[0], bt_test::cc(0xFC11, {1, 1}));
  cc = bt_test::exchange(bt, {0x11, 0xFC, 3, 0x00, 0x05, 0x44});
  ASSERT_FALSE(cc.empty());
  EXPECT_EQ(cc[0], bt_test::cc(0xFC11, {0x12, 0}));
  run_ms(chip, 30);
  EXPECT_EQ(peer.messages.size(), 1u) << "the refused commands send nothing";
  EXPECT_EQ(PFAL_COEX_protocol.state, 0) << "the peer acknowledged the host's message";

  bt.host.events.clear();
  peer.send({0x09, 0x10, 0x20});
  bt.host.wait_events(1, bt_test::kBound);
  auto vendor = bt_test::of_code(bt.host.events, 0xFF);
  ASSERT_EQ(vendor.size(), 1u);
  EXPECT_EQ(vendor[0], (Bytes{0xFF, 6, 0x11, 0x01, 4, 0x09, 0x10, 0x20}));
  bt.host.flush_snoop();
  const std::string btmon = bt_test::run_tool("btmon -r " + bt.host.snoop_path());
  EXPECT_NE(btmon.find("Vendor"), std::string::npos) << btmon;
  EXPECT_EQ(btmon.find("invalid"), std::string::npos) << btmon;
}

// WLAN channel 6 clears Bluetooth channels 25..45 200 ms after the change, 14
// clears 72..78; 6 then 11 within 200 ms applies only 11; WLAN off for 900 ms and on
// again keeps the avoidance, off for 1000 ms restores the default map.
FW_TEST(PfalCoexAvoidance, WlanChannelDebounceApplyAndRestore) {
  bt_test::Bt bt(chip);
  static uint8_t w;
  auto wlan = [&](uint8_t channel) {
    w = channel;
    llm_test::on_task(chip, [] {
      PFAL_COEX_wlanChannel = w;
      bt_llm_TriggerEvent(12);
    });
  };
  wlan(6);
  run_ms(chip, 150);
  EXPECT_TRUE(has_bits(PFAL_COEX_channelMap, 0, 78, true));
  run_ms(chip, 100);
  EXPECT_TRUE(has_bits(PFAL_COEX_channelMap, 25, 45, false));
  EXPECT_TRUE(has_bits(PFAL_COEX_channelMap, 0, 24, true));
  EXPECT_TRUE(has_bits(PFAL_COEX_channelMap, 46, 78, true));

  wlan(14);
  run_ms(chip, 250);
  EXPECT_TRUE(has_bits(PFAL_COEX_channelMap, 72, 78, false));
  EXPECT_TRUE(has_bits(PFAL_COEX_channelMap, 0, 71, true));

  wlan(6);
  run_ms(chip, 100);
  wlan(11);
  run_ms(chip, 250);
  EXPECT_TRUE(has_bits(PFAL_COEX_channelMap, 50, 70, false)) << "channel 11: centre 62";
  EXPECT_TRUE(has_bits(PFAL_COEX_channelMap, 25, 45, true)) << "channel 6 was never applied";

  wlan(0);
  run_ms(chip, 900);
  wlan(11);
  run_ms(chip, 1500);
  EXPECT_TRUE(has_bits(PFAL_COEX_channelMap, 50, 70, false));
  wlan(0);
  run_ms(chip, 1010);
  EXPECT_TRUE(has_bits(PFAL_COEX_channelMap, 0, 78, true));
}

// The excluded range holds the longest free run, the first of equal runs, and
// 78/0 for a map without a free channel.
FW_TEST(PfalCoexAvoidance, ExcludedRangeIsTheLongestFreeRun) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, uint8_t>> free_runs;
    uint8_t first, last;
  };
  static const Case kCases[] = {
      {"no free channel", {}, 78, 0},
      {"one run", {{25, 45}}, 25, 45},
      {"the longer of two", {{2, 5}, {40, 60}}, 40, 60},
      {"the first of equal runs", {{10, 14}, {30, 34}}, 10, 14},
      {"a run open at channel 78", {{3, 4}, {70, 78}}, 70, 78},
      {"all free", {{0, 78}}, 0, 78},
  };
  static const Case* now;
  static uint8_t got[2], regs_first, regs_last;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    now = &c;
    llm_test::on_task(chip, [] {
      uint8_t map[10];
      std::memset(map, 0xFF, sizeof map);
      for (const auto& r : now->free_runs)
        for (uint32_t k = r.first; k <= r.second; ++k) map[k >> 3] = static_cast<uint8_t>(map[k >> 3] & ~(1u << (k & 7)));
      PFAL_COEX_SetExcludedRange(map);
      PFAL_COEX_GetExcludedRange(&got[0], &got[1]);
      regs_first = static_cast<uint8_t>(in_dword(0xFB3FF074));
      regs_last = static_cast<uint8_t>(in_dword(0xFB3FF078));
    });
    EXPECT_EQ(got[0], c.first);
    EXPECT_EQ(got[1], c.last);
    EXPECT_EQ(regs_first, c.first);
    EXPECT_EQ(regs_last, c.last);
  }
}

// Page start and inquiry start from the host: type-4 reports with sub-types 3 and
// 4, lengths the page timeout (0x2000 by default) and Inquiry_Length x 2048.
FW_TEST(PfalCoexTransport, PageAndInquiryStartsAreReported) {
  bt_test::Bt bt(chip);
  CoexUartPeer peer(chip);
  start_transport(chip);
  (void)bt_test::exchange(bt, {0x01, 0x04, 0x05, 0x33, 0x8B, 0x9E, 0x03, 0x00});  // Inquiry, 3 x 1.28 s
  run_ms(chip, 5);
  std::vector<Bytes> r = peer.reports();
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].size(), 7u);
  EXPECT_EQ(r[0][0], 4);
  EXPECT_EQ(r[0][3], 4);
  EXPECT_EQ(r[0][5] | r[0][6] << 8, 3 * 2048);
  (void)bt_test::exchange(bt, {0x02, 0x04, 0x00});  // Inquiry Cancel
  peer.clear();
  (void)bt_test::exchange(bt, {0x05, 0x04, 0x0D, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x18, 0xCC, 0x01, 0x00,
                               0x00, 0x00, 0x00});  // Create Connection
  run_ms(chip, 5);
  r = peer.reports();
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].size(), 7u);
  EXPECT_EQ(r[0][3], 3);
  EXPECT_EQ(r[0][5] | r[0][6] << 8, 0x2000);
}

// A scan-window notification job (kind 59) for an active page scan reports
// sub-type 5 with length a + b when it starts, led by item 63 byte 1; another window
// before the spacing 2 (a + b) has passed is not reported, and its job is freed.
FW_TEST(PfalCoexTransport, ScanWindowReportsAreRateLimited) {
  bt_test::Bt bt(chip);
  CoexUartPeer peer(chip);
  start_transport(chip);
  static uint32_t instant[2];
  static uint8_t kind;
  static SLC_DispatchJob marker;  // stands for the page scan's own job
  auto window = [&](int i) {
    static int at;
    at = i;
    llm_test::on_task(chip, [] {
      BT_CFG_ItemForWrite(63)[1] = 8;
      PFAL_COEX_transport.a = 100;
      PFAL_COEX_transport.b = 60;
      LLM_pageScanRec.job = &marker;
      PFAL_COEX_KTA_PostPageScanJob((SYS_DB_GetNativeClock() + 40) & 0x0FFFFFFF);
      SLC_DispatchJob* job = PFAL_COEX_transport.page_scan_job;
      if (!job) return;
      instant[at] = job->instant;
      kind = job->kind;
      BT_BufLock();
      (void)SLC_CoexWindowHook(job);  // as the dispatcher starts it
      BT_BufUnlock();
    });
    run_ms(chip, 5);
    llm_test::on_task(chip, [] { LLM_pageScanRec.job = nullptr; });
  };
  window(0);
  EXPECT_EQ(kind, 59);
  std::vector<Bytes> r = peer.reports();
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].size(), 7u);
  EXPECT_EQ(r[0][3], 5);
  EXPECT_EQ(r[0][5] | r[0][6] << 8, 160);
  EXPECT_EQ(PFAL_COEX_transport.page_scan_job, nullptr);
  window(1);
  EXPECT_EQ(peer.reports().size(), 1u) << "within the spacing: no second report";
  EXPECT_EQ(PFAL_COEX_transport.page_scan_job, nullptr);
  EXPECT_EQ(PFAL_COEX_transport.next_report, (2u * 160 + instant[0] + 8) & 0x0FFFFFFF);
}

// The scan-window jobs: page scan kind 59 with priority word 4, inquiry scan kind
// 60 with priority word 3, 4 ticks at the window start less item 63 byte 1; the
// window hook frees them, clears the pending one and answers 0 (nothing to run).
FW_TEST(PfalCoexTransport, ScanWindowJobsTakeTheirKindPriorityAndLead) {
  bt_test::Bt bt(chip);
  CoexUartPeer peer(chip);
  start_transport(chip);
  struct Got {
    uint8_t kind;
    uint16_t priority, duration;
    uint32_t instant, result, returned;
    bool cleared;
  };
  static Got got[2];
  static uint32_t start;
  llm_test::on_task(chip, [] {
    BT_CFG_ItemForWrite(63)[1] = 8;
    start = (SYS_DB_GetNativeClock() + 400) & 0x0FFFFFFF;
    for (int i = 0; i < 2; ++i) {
      SLC_DispatchJob** pending = i ? &PFAL_COEX_transport.inquiry_scan_job : &PFAL_COEX_transport.page_scan_job;
      if (i) PFAL_COEX_KTA_PostInquiryScanJob(start);
      else PFAL_COEX_KTA_PostPageScanJob(start);
      SLC_DispatchJob* job = *pending;
      if (!job) return;
      got[i] = {job->kind, job->priority, job->duration, job->instant, 0, 0, false};
      BT_BufLock();
      const uint32_t before = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count;
      got[i].result = SLC_CoexWindowHook(job);
      got[i].returned = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count - before;
      BT_BufUnlock();
      got[i].cleared = *pending == nullptr;
    }
  });
  run_ms(chip, 5);
  const struct {
    uint8_t kind;
    uint16_t priority;
  } kWant[2] = {{59, 4}, {60, 3}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].kind, kWant[i].kind);
    EXPECT_EQ(got[i].priority, kWant[i].priority);
    EXPECT_EQ(got[i].duration, 4u);
    EXPECT_EQ(got[i].instant, (start - 8) & 0x0FFFFFFF);
    EXPECT_EQ(got[i].result, 0u);
    EXPECT_EQ(got[i].returned, 1u);
    EXPECT_TRUE(got[i].cleared);
  }
}

// The restore after a sleep (three-wire coexistence, item 53 byte 0 = 2): item 74
// words 0 and 1 into 0xFB3FF1BC and 0xFB3FF1C0, item 53 byte 7 into 0xFB3FF15C
// and byte 2 into 0xFB3FF16C; another coexistence type leaves them alone.
FW_TEST(PfalCoexHw, TheRestoreWritesItsRegistersFromItems53And74) {
  bt_test::Bt bt(chip);
  static uint32_t regs[2][4];
  llm_test::on_task(chip, [] {
    uint8_t* i53 = BT_CFG_ItemForWrite(53);
    uint8_t* i74 = BT_CFG_ItemForWrite(74);
    if (!i53 || !i74) return;
    const uint8_t keep0 = i53[0];
    i74[0] = 0x34, i74[1] = 0x12, i74[2] = 0x78, i74[3] = 0x56;
    i53[7] = 0x5A;
    i53[2] = 0x21;
    static const uint32_t kAt[4] = {0xFB3FF1BC, 0xFB3FF1C0, 0xFB3FF15C, 0xFB3FF16C};
    for (int k = 0; k < 2; ++k) {
      for (uint32_t a : kAt) out_dword(a, 0xEEEE);
      i53[0] = k ? 2 : 1;
      PFAL_COEX_RestoreHw();
      for (int j = 0; j < 4; ++j) regs[k][j] = in_dword(kAt[j]);
    }
    i53[0] = keep0;
  });
  EXPECT_EQ(regs[0][0], 0xEEEEu);
  EXPECT_EQ(regs[0][1], 0xEEEEu);
  EXPECT_EQ(regs[1][0], 0x1234u);
  EXPECT_EQ(regs[1][1], 0x5678u);
  EXPECT_EQ(regs[1][2], 0x5Au);
  EXPECT_EQ(regs[1][3] & 0xFF, 0x21u);
}

// The coexistence registers' defaults (0x16C = item 53 byte 2 | 0x80,
// 0x164 = 0x4F, 0x074 = 0, 0x078 = 78) and the priority word: the current
// activity's priority while active, item 53 byte 6 | 0x40 | byte 4 while idle,
// nothing without a current activity.
FW_TEST(PfalCoexHw, DefaultsAndThePriorityWord) {
  bt_test::Bt bt(chip);
  static uint32_t r16c, r164, r074, r078, active, idle, untouched;
  static const uint8_t* item;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    item = BT_CFG_Item(53);
    out_dword(0xFB3FF074, 0x55);
    PFAL_COEX_HwDefaults();
    r16c = in_dword(0xFB3FF16C) & 0xFF;
    r164 = in_dword(0xFB3FF164) & 0xFF;
    r074 = in_dword(0xFB3FF074);
    r078 = in_dword(0xFB3FF078);
    SLC_activity.descriptor = &SLC_ActivityDescTable[2];
    SLC_activity.ap.coex_priority = 0x2A;
    PFAL_COEX_SetPriority(1);
    active = in_dword(0xFB3FF164) & 0xFF;
    PFAL_COEX_SetPriority(0);
    idle = in_dword(0xFB3FF164) & 0xFF;
    SLC_activity.descriptor = nullptr;
    out_dword(0xFB3FF164, 0x11);
    PFAL_COEX_SetPriority(1);
    untouched = in_dword(0xFB3FF164) & 0xFF;
  }, 50 * bt_test::kMs));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(r16c, (item[2] | 0x80u) & 0xFF);
  EXPECT_EQ(r164, 0x4Fu);
  EXPECT_EQ(r074, 0u);
  EXPECT_EQ(r078, 78u);
  EXPECT_EQ(active, 0x2Au);
  EXPECT_EQ(idle, (item[6] | 0x40u | item[4]) & 0xFF);
  EXPECT_EQ(untouched, 0x11u);
}
