// LE advertising on the simulated air, through the dispatcher's advertising
// jobs, the advertising descriptors and the slot state machine's LE chain: a
// set's events go out on 37, 38 and 39 four ticks apart with the random delay
// between events, a scanning device decodes every PDU (CRC good, AdvA and data
// as set), an active scanner's SCAN_REQ gets the SCAN_RSP in the same event,
// the stop ends the events, and tshark's LE dissector reads the capture
// cleanly. Also the connection-event arithmetic and the scan backoff.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "bt_hci_fixture.h"
#include "chip_bt_air_le.h"
#include "cxm.h"
#include "firmware_test.h"
#include "le_ll_test_component.h"
#include "llm_test_task.h"
#include "peer_bt_le.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_frame.h"
#include "slc_le.h"
#include "slc_scheduler.h"

namespace {

constexpr uint64_t kMs = bt_test::kMs;
constexpr std::array<uint8_t, 6> kOwn = {0x52, 0x4C, 0x45, 0x10, 0x20, 0xC0};
constexpr std::array<uint8_t, 6> kScanner = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC6};
namespace ble = sim::bleair;

le_ll_test::Component g_ll;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}
std::string pcap_path(const char* name) { return ::testing::TempDir() + "slc_le_adv_" + name + ".pcap"; }
bool clean(const std::string& path) {
  return bt_air_test::run("tshark -r " + path +
                          " -Y '_ws.malformed || btle.crc.incorrect' -T fields -e frame.number 2>/dev/null") == "";
}

}  // namespace

FW_TEST(LeAdvAir, AnUndirectedSetSendsThreeChannelsPerEventAndAScannerHearsThem) {
  bt_test::Bt bt(chip);
  const std::string path = pcap_path("passive");
  sim::BtLeDevice scanner(chip.bt_baseband(), {kScanner, true, path});
  scanner.scan(false);
  static const std::vector<uint8_t> kData = {2, 1, 6, 7, 9, 'L', 'E', '-', 'A', 'D', 'V'};
  on_task(chip, [] {
    g_ll.install();
    le_ll_test::AdvParams p;
    p.address = kOwn;
    p.data = kData;
    p.interval_slots = 160;
    EXPECT_TRUE(g_ll.start_advertising(0, p));
  });
  chip.run_for(560 * kMs);
  const auto& heard = scanner.heard();
  ASSERT_GE(heard.size(), 12u);
  std::vector<uint8_t> want = {0x00, static_cast<uint8_t>(6 + kData.size())};
  want.insert(want.end(), kOwn.begin(), kOwn.end());
  want.insert(want.end(), kData.begin(), kData.end());
  std::set<uint64_t> gaps;
  for (size_t i = 0; i + 3 <= heard.size(); i += 3) {
    for (size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(i + k);
      EXPECT_EQ(heard[i + k].channel, 37 + k);
      EXPECT_TRUE(heard[i + k].crc_ok);
      EXPECT_EQ(heard[i + k].pdu, want);
      if (k) {
        EXPECT_EQ(heard[i + k].us - heard[i + k - 1].us, 1250u);  // 4 ticks apart
      }
    }
    if (i >= 3) {
      const uint64_t gap = heard[i].us - heard[i - 3].us;  // the interval and 0 to 8 x 1.25 ms of delay
      EXPECT_GE(gap, 100000u);
      EXPECT_LE(gap, 110000u);
      EXPECT_EQ((gap - 100000) % 1250, 0u);
      gaps.insert(gap);
    }
  }
  EXPECT_GE(gaps.size(), 2u) << "the random delay varies";
  EXPECT_TRUE(clean(path));

  // The stop ends the events.
  on_task(chip, [] { EXPECT_TRUE(g_ll.stop_advertising(0)); });
  chip.run_for(20 * kMs);
  const size_t n = heard.size();
  chip.run_for(300 * kMs);
  EXPECT_EQ(heard.size(), n);
  EXPECT_EQ(g_ll.set(0).active, 0);
}

FW_TEST(LeAdvAir, AnActiveScannersRequestGetsTheScanResponseInTheSameEvent) {
  bt_test::Bt bt(chip);
  static const std::vector<uint8_t> kRsp = {9, 9, 'S', 'C', 'A', 'N', '-', 'R', 'S', 'P'};
  // Both scannable types answer: connectable undirected (ADV_IND) and scannable
  // undirected (ADV_SCAN_IND).
  struct Case {
    uint8_t adv_type, pdu_type;
    const char* name;
  };
  for (const Case& c : {Case{0, ble::kAdvInd, "active"}, Case{2, ble::kAdvScanInd, "active_scannable"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = pcap_path(c.name);
    sim::BtLeDevice scanner(chip.bt_baseband(), {kScanner, true, path});
    scanner.scan(true);
    static uint8_t adv_type;
    adv_type = c.adv_type;
    on_task(chip, [] {
      g_ll.install();
      SLC_leAdvStats = {};
      le_ll_test::AdvParams p;
      p.adv_type = adv_type;
      p.address = kOwn;
      p.data = {2, 1, 6};
      p.scan_rsp = kRsp;
      p.interval_slots = 320;
      EXPECT_TRUE(g_ll.start_advertising(1, p));
    });
    chip.run_for(450 * kMs);
    on_task(chip, [] { EXPECT_TRUE(g_ll.stop_advertising(1)); });
    chip.run_for(10 * kMs);
    // Each advertisement is followed at the turnaround by the device's SCAN_REQ and
    // the chip's SCAN_RSP, before the next channel's advertisement.
    const auto& heard = scanner.heard();
    std::vector<uint8_t> rsp = {0x04, static_cast<uint8_t>(6 + kRsp.size())};
    rsp.insert(rsp.end(), kOwn.begin(), kOwn.end());
    rsp.insert(rsp.end(), kRsp.begin(), kRsp.end());
    uint32_t responses = 0;
    for (size_t i = 0; i + 1 < heard.size(); ++i) {
      if ((heard[i].pdu[0] & 0xF) != c.pdu_type) continue;
      SCOPED_TRACE(i);
      ASSERT_EQ(heard[i + 1].pdu, rsp);
      EXPECT_EQ(heard[i + 1].channel, heard[i].channel);
      // The advertisement (19 bytes on air with preamble, access address, header and
      // CRC), 150 us, SCAN_REQ (22 bytes on air, 176 us), 150 us.
      const uint64_t adv_us = (1 + 4 + 2 + 9 + 3) * 8;
      EXPECT_NEAR(static_cast<double>(heard[i + 1].us - heard[i].us), adv_us + 150 + 176 + 150, 1.0);
      ++responses;
    }
    EXPECT_GE(responses, 6u);
    EXPECT_EQ(scanner.scan_requests_sent(), responses);
    EXPECT_EQ(SLC_leAdvStats.scan_rsp, responses);
    EXPECT_TRUE(clean(path));
    EXPECT_EQ(bt_air_test::run("tshark -r " + path + " -Y btle.advertising_header.pdu_type==4 -T fields "
                               "-e btle.advertising_address 2>/dev/null | head -1"),
              "c0:20:10:45:4c:52\n");
  }
}

// Advertising-event planning: the delay after each interval is 0 to 8 steps of
// 4 ticks, 1-7 drawn twice as often as 0 and 8 (LFSR outputs 9-15 fold onto
// 1-7); a high duty cycle directed set has none.
FW_TEST(LeAdvAir, EventPlanningDrawsTheAdvertisingDelay) {
  diag_test::boot(chip);
  on_task(chip, [] {
    static SYS_DB_AdvSet sets[SYS_DB_ADV_SETS];
    SYS_DB_advSets = sets;
    sets[2] = {};
    sets[2].interval = 160;
    sets[2].type = 2;
    SLC_DispatchJob job{};
    job.kind_byte = 2;
    SYS_leLfsrState = 0x1234;
    std::map<uint32_t, uint32_t> count;
    uint32_t clock = 1000;
    for (int i = 0; i < 3000; ++i) {
      sets[2].anchor = clock - 4;
      SLC_LePlanAdvEvent(&job, clock);
      const uint32_t delay = job.instant - (clock - 4 + 320);
      ASSERT_EQ(delay % 4, 0u);
      ++count[delay / 4];
      EXPECT_EQ(job.duration, 4u);
      clock += 1000;
    }
    EXPECT_EQ(count.size(), 9u);
    EXPECT_EQ(count.rbegin()->first, 8u);
    for (uint32_t r = 1; r <= 7; ++r) EXPECT_GT(count[r], count[0] * 3 / 2) << r;
    sets[2].type = 1;
    sets[2].anchor = clock - 4;
    SLC_LePlanAdvEvent(&job, clock);
    EXPECT_EQ(job.instant, clock - 4 + 320);
    EXPECT_EQ(job.duration, 4u);
  });
}

TEST(LeConnArithmetic, InstantsChannelsAnchorsAndBackoff) {
  struct Instant {
    uint16_t instant, counter;
    uint32_t result;
  };
  const Instant instants[] = {
      {100, 100, 1}, {static_cast<uint16_t>(100 + 0x7FFE), 100, 2}, {static_cast<uint16_t>(100 + 0x7FFF), 100, 0},
      {99, 100, 0},  {1, 0xFFFF, 2},
  };
  for (const Instant& c : instants) EXPECT_EQ(SLC_InstantCompare(c.instant, c.counter), c.result) << c.instant;
  EXPECT_EQ(SLC_LeNextUnmapped(35, 5), 3);
  EXPECT_EQ(SLC_LeNextUnmapped(36, 5), 4);
  EXPECT_EQ(SLC_LeNextUnmapped(0, 16), 16);
  // 37 channels in 37 events with any hop from 5 to 16 (37 is prime).
  for (uint8_t hop = 5; hop <= 16; ++hop) {
    std::set<uint8_t> seen;
    uint8_t c = 0;
    for (int i = 0; i < 37; ++i) seen.insert(c = SLC_LeNextUnmapped(c, hop));
    EXPECT_EQ(seen.size(), 37u) << int{hop};
  }
  // The master's first anchor lies after its clock, across bit 27 and the wrap.
  for (uint32_t clock : {0u, 5u, 0x7FFFFFEu, 0x7FFFFFFu, 0x8000001u, 0xFFFFFF0u, 0xFFFFFFFu}) {
    for (uint32_t interval : {6u, 12u, 400u}) {
      const uint32_t a = SLC_LeFirstAnchor(clock, 3, interval);
      const uint32_t d = (a - clock) & BT_CLOCK_MASK;
      EXPECT_GE(d, 1u) << clock;
      EXPECT_LE(d, 2 * interval + 6) << clock;
    }
  }
  // The transmit window offset: v = anchor - x - 4 ticks, less 4; units of 4.
  uint16_t off = 0;
  uint8_t size = 0;
  SLC_LeWindowOffset(100, 124, &off, &size);
  EXPECT_EQ(off, 4);
  EXPECT_EQ(size, 1);
  SLC_LeWindowOffset(100, 126, &off, &size);
  EXPECT_EQ(off, 4);
  EXPECT_EQ(size, 2);
  SLC_LeWindowOffset(100, 105, &off, &size);
  EXPECT_EQ(off, 0);
  EXPECT_EQ(size, 1);
  // Anchor advance: past clock + span by single intervals.
  EXPECT_EQ(SLC_LeAdvanceAnchor(100, 6, 1000, 7), 1012u);  // 100 + 75 x 12, then one more past 1007
  EXPECT_EQ(SLC_LeAdvanceAnchor(2000, 6, 1000, 7), 2000u);
  // The backoff: two successes halve the limit, two failures double it (1..256).
  SLC_LeBackoff b{0, 1, 0};
  for (int i = 0; i < 20; ++i) SLC_LeScanBackoffStep(&b, 0);
  EXPECT_EQ(b.limit, 256);
  SLC_LeScanBackoffStep(&b, 1);
  EXPECT_EQ(b.limit, 256);
  SLC_LeScanBackoffStep(&b, 1);
  EXPECT_EQ(b.limit, 128);
  for (int i = 0; i < 20; ++i) SLC_LeScanBackoffStep(&b, 1);
  EXPECT_EQ(b.limit, 1);
  SLC_LeScanBackoffDraw(&b);
  EXPECT_EQ(b.backoff, 1);
  // CONNECT_REQ link-layer data a connection could follow, and the ones it could not.
  struct Req {
    const char* what;
    uint8_t window, interval, hop;
    uint8_t map[5];
    bool valid;
  };
  const Req reqs[] = {
      {"valid", 2, 6, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, true},
      {"hop 16, two channels", 1, 40, 16, {0x03, 0, 0, 0, 0}, true},
      {"interval 0", 2, 0, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, false},
      {"hop 4", 2, 6, 4, {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, false},
      {"hop 17", 2, 6, 17, {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, false},
      {"one channel", 2, 6, 5, {0, 0, 0x10, 0, 0}, false},
      {"window 0", 0, 6, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, false},
      {"only the advertising bits above 36", 2, 6, 5, {0, 0, 0, 0, 0xE0}, false},
  };
  for (const Req& r : reqs) {
    uint8_t ll[22] = {0x4b, 0x4c, 0x65, 0x50, 1, 2, 3, r.window, 0, 0, r.interval, 0, 0, 0, 100, 0};
    for (int i = 0; i < 5; ++i) ll[16 + i] = r.map[i];
    ll[21] = static_cast<uint8_t>(r.hop | 5 << 5);
    EXPECT_EQ(SLC_LeConnectReqValid(ll), r.valid) << r.what;
  }
  b.limit = 16;
  for (int i = 0; i < 50; ++i) {
    SLC_LeScanBackoffDraw(&b);
    EXPECT_GE(b.backoff, 1);
    EXPECT_LE(b.backoff, 16);
  }
}

// A scan window is capped at 80 slots per 50 ms unit of item 73's byte 0, and at 6,710
// slots once 50,000 x the byte reaches 0x3FFFFF.
TEST(LeConnArithmetic, ScanWindowCapFollowsItem73) {
  uint8_t* item = BT_CFG_ItemForWrite(73);
  ASSERT_NE(item, nullptr);
  const uint8_t saved = item[0];
  struct Row {
    uint8_t units;
    uint32_t length, capped;
  } rows[] = {{3, 239, 239}, {3, 1000, 240}, {83, 10000, 6640}, {84, 10000, 6710}, {255, 100, 100}};
  for (const Row& r : rows) {
    item[0] = r.units;
    EXPECT_EQ(SLC_LeCapWindow(r.length), r.capped) << int{r.units} << " " << r.length;
  }
  item[0] = saved;
}

// An advertising event the coexistence manager refuses at its start ends in the
// same interrupt: nothing goes on air, the coexistence manager hears that the LE
// event is done, the LE idle word is written and the next activity (the set's
// next channel) is dispatched.
FW_TEST(LeAdvAir, ARefusedEventEndsAtOnceAndTheNextIsDispatched) {
  bt_test::Bt bt(chip);
  sim::BtLeDevice scanner(chip.bt_baseband(), {kScanner, true, ""});
  scanner.scan(false);
  static uint32_t asked, done;
  static uint32_t idle_word;
  on_task(chip, [] {
    asked = done = 0;
    PFAL_LC_leCoex.check_priority_ex = [](uint32_t, uint32_t, uint32_t) -> uint32_t {
      ++asked;
      return 0;
    };
    PFAL_LC_leCoex.data_done = [](uint32_t) { ++done; };
    idle_word = PFAL_LC_CoexLevel(6) | 0x4020 | PFAL_LC_CoexLevel(3);
    g_ll.install();
    le_ll_test::AdvParams p;
    p.address = kOwn;
    p.interval_slots = 160;
    EXPECT_TRUE(g_ll.start_advertising(0, p));
  });
  chip.bt_baseband().clear_coex_words();
  chip.run_for(250 * kMs);
  EXPECT_TRUE(scanner.heard().empty());
  EXPECT_GE(asked, 6u);  // two or three events of three channels
  EXPECT_EQ(done, asked);
  const auto& words = chip.bt_baseband().coex_words();
  EXPECT_NE(std::find(words.begin(), words.end(), idle_word), words.end());
  on_task(chip, [] { PFAL_LC_leCoex = {CxM_DP_btCheckPriority, CxM_DP_btCheckPriorityEx, CXM_DP_bleDataDone}; });
  chip.run_for(250 * kMs);
  EXPECT_FALSE(scanner.heard().empty());
}

// The advertising descriptors' set-ups on a stopped frame engine: the listening
// transmit set-up (45) sets radio register 0x37C bit 2; the listening window (45)
// sets receive control bits 0-1, clears the receive status and arms (result 1);
// without a window (44) the status is cleared and nothing is armed (result 0);
// the SCAN_RSP (46) takes byte 21 of the LE configuration as its coexistence
// priority and is counted.
FW_TEST(LeAdvAir, TheAdvertisingDescriptorsSetUps) {
  bt_test::Bt bt(chip);
  static uint32_t reg37c, rx_ctrl, listen_status, listen_result, no_rx_status, no_rx_result, rsp_result, rsp_coex,
      rsp_counted, coex_byte;
  on_task(chip, [] {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();
    pfal_bb_out(0x37C, 0);
    pfal_bb_out(BB_RX_CTRL, 0x10);
    (void)SLC_LeAdvTxListening(&SLC_activity);
    reg37c = pfal_bb_in(0x37C);
    pfal_bb_out(BB_RX_STATUS, 0x98);
    listen_result = SLC_LeAdvListen(&SLC_activity);
    rx_ctrl = pfal_bb_in(BB_RX_CTRL);
    listen_status = pfal_bb_in(BB_RX_STATUS);
    pfal_bb_out(BB_RX_STATUS, 0x98);
    no_rx_result = SLC_LeNoRx(&SLC_activity);
    no_rx_status = pfal_bb_in(BB_RX_STATUS);
    const uint32_t before = SLC_leAdvStats.scan_rsp;
    coex_byte = SLC_leConfig[21];
    SLC_activity.ap.coex_priority = static_cast<uint8_t>(coex_byte + 1);
    rsp_result = SLC_LeScanRspTx(&SLC_activity);
    rsp_coex = SLC_activity.ap.coex_priority;
    rsp_counted = SLC_leAdvStats.scan_rsp - before;
  });
  EXPECT_EQ(reg37c & 0x04, 0x04u);
  EXPECT_EQ(listen_result, 1u);
  EXPECT_EQ(rx_ctrl & 0x03, 0x03u);
  EXPECT_EQ(rx_ctrl & 0x10, 0x10u) << "the other bits stay";
  EXPECT_EQ(listen_status, 0u);
  EXPECT_EQ(no_rx_result, 0u);
  EXPECT_EQ(no_rx_status, 0u);
  EXPECT_EQ(rsp_result, 1u);
  EXPECT_EQ(rsp_coex, coex_byte);
  EXPECT_EQ(rsp_counted, 1u);
}
