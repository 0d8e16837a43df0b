// LE scanning on the simulated air, through the scan window jobs, the scanning
// descriptors and the slot state machine's scan chain: a peer's advertisement
// heard in a window becomes one report (type, address, data, RSSI) with LLM
// event 19; a directed advertisement to another device, one with 32 data bytes
// and one with a CRC error are not reported. The active scan, whose SCAN_REQ
// brings the peer's SCAN_RSP, runs from the host through the link manager
// (firmware/bt/llm/llm_le_scan_test.cpp).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "cxm.h"
#include "firmware_test.h"
#include "le_ll_test_component.h"
#include "llm_test_task.h"
#include "peer_bt_le.h"
#include "slc_le.h"
#include "sys_db.h"
#include "sys_le_store.h"

namespace {

constexpr uint64_t kMs = bt_test::kMs;
constexpr std::array<uint8_t, 6> kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0xC6};
// Ten data bytes: one manufacturer-specific structure.
const std::vector<uint8_t> kTen = {9, 0xFF, 0x34, 0x12, 5, 6, 7, 8, 9, 10};
namespace ble = sim::bleair;

le_ll_test::Component g_ll;
std::vector<le_ll_test::Component::Report> g_reports;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}
std::vector<le_ll_test::Component::Report> scan_for(sim::Chip& chip, uint8_t mode, uint64_t ms,
                                                    uint8_t filter_policy = 0) {
  static uint8_t policy;
  policy = filter_policy;
  on_task(chip, [mode] {
    g_ll.install();
    (void)g_ll.take_reports();
    EXPECT_TRUE(g_ll.start_scanning(mode, 16, 32));
    SLC_leScan[0].filter_policy = policy;
  });
  chip.run_for(ms * kMs);
  on_task(chip, [] {
    EXPECT_TRUE(g_ll.stop_scanning());
    g_reports = g_ll.take_reports();
  });
  chip.run_for(30 * kMs);  // the stop runs after the window on the air
  return g_reports;
}

}  // namespace

FW_TEST(LeScanAir, APeersAdvertisementInAWindowGivesOneReport) {
  bt_test::Bt bt(chip);
  const std::string path = ::testing::TempDir() + "slc_le_scan_passive.pcap";
  sim::BtLeDevice adv(chip.bt_baseband(), {kPeer, true, path});
  adv.advertise(ble::kAdvInd, kTen);
  const auto reports = scan_for(chip, 0, 60);
  ASSERT_FALSE(reports.empty());
  EXPECT_LE(reports.size(), adv.sent().size());
  for (const auto& r : reports) {
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.event_type, 0);
    EXPECT_EQ(r.address_type, 1);
    EXPECT_EQ(r.address, kPeer);
    EXPECT_EQ(r.data, kTen);
    EXPECT_LT(r.rssi, 0);
  }
  // The windows step over the three advertising channels.
  std::set<uint8_t> channels;
  for (const auto& p : adv.sent()) channels.insert(p.channel);
  EXPECT_EQ(channels, (std::set<uint8_t>{37, 38, 39}));
  EXPECT_EQ(bt_air_test::run("tshark -r " + path + " -Y '_ws.malformed || btle.crc.incorrect' -T fields "
                             "-e frame.number 2>/dev/null"),
            "");
}

FW_TEST(LeScanAir, InvalidOrForeignAdvertisementsAreNotReported) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    uint8_t type;
    size_t data;
    bool corrupt;
    bool reported;
  };
  const Case cases[] = {
      {"ADV_DIRECT_IND to another device", ble::kAdvDirectInd, 0, false, false},
      {"32 data bytes", ble::kAdvInd, 32, false, false},
      {"31 data bytes, the most a report carries", ble::kAdvInd, 31, false, true},
      {"a CRC error on every packet", ble::kAdvInd, 10, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::BtLeDevice adv(chip.bt_baseband(), {kPeer, false, ""});
    std::vector<uint8_t> data(c.data, 0x5A);
    if (!data.empty()) data[0] = static_cast<uint8_t>(c.data - 1);
    adv.advertise(c.type, data, {0x99, 0x88, 0x77, 0x66, 0x55, 0x44});
    adv.corrupt_crc_always(c.corrupt);
    const auto reports = scan_for(chip, 0, 40);
    EXPECT_GT(adv.sent().size(), 0u);
    if (c.reported) {
      ASSERT_FALSE(reports.empty());
      EXPECT_EQ(reports[0].data, data);
    } else {
      EXPECT_TRUE(reports.empty()) << reports.size();
    }
    adv.stop_advertising();
  }
}


// An active scanner asks a scannable advertiser once and then remembers it; a
// scan whose duty cycle is at most item 98's byte 0 forgets the answered
// advertisers at each new window and asks again.
FW_TEST(LeScanAir, ALowDutyScanForgetsAnsweredAdvertisersAtEachWindow) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t threshold;  // item 98 byte 0, percent
    bool asked_again;
  };
  for (const Case& c : {Case{0, false}, Case{60, true}}) {
    SCOPED_TRACE(int(c.threshold));
    sim::BtLeDevice adv(chip.bt_baseband(), {kPeer, true, ""});
    adv.advertise(ble::kAdvScanInd, kTen);
    adv.set_scan_response({3, 0x09, 'a', 'b'});
    static uint8_t threshold;
    threshold = c.threshold;
    on_task(chip, [] {
      if (uint8_t* item = BT_CFG_ItemForWrite(98)) item[0] = threshold;
      g_ll.install();
      EXPECT_TRUE(g_ll.start_scanning(1, 16, 32));  // windows of 16 slots every 32: duty 50 %
      SLC_leScan[0].duplicates = 1;
    });
    chip.run_for(600 * kMs);
    on_task(chip, [] {
      EXPECT_TRUE(g_ll.stop_scanning());
      (void)g_ll.take_reports();
    });
    chip.run_for(30 * kMs);
    if (c.asked_again)
      EXPECT_GE(adv.scan_responses_sent(), 2u);
    else
      EXPECT_EQ(adv.scan_responses_sent(), 1u);
    adv.stop_advertising();
  }
}

// A device in the white list by its identity that advertises with a resolvable
// private address passes a filtering scan once the resolving list knows that
// address (its entry's last resolved address), and is reported as its identity
// address and type; an RPA the list does not know is filtered out, and with
// filtering off it is reported as received.
FW_TEST(LeScanAir, AResolvedPrivateAddressPassesTheWhiteListAsItsIdentity) {
  bt_test::Bt bt(chip);
  static constexpr std::array<uint8_t, 6> kRpa = {0x01, 0x02, 0x03, 0x04, 0x05, 0x4A};
  static constexpr std::array<uint8_t, 6> kIdentity = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x00};
  struct Case {
    const char* what;
    bool known;
    uint8_t policy;
    bool reported;
    std::array<uint8_t, 6> address;
    uint8_t type;
  };
  const Case cases[] = {
      {"known RPA, white list", true, 1, true, kIdentity, 0},
      {"unknown RPA, white list", false, 1, false, {}, 0},
      {"unknown RPA, no filtering", false, 0, true, kRpa, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static bool known;
    known = c.known;
    on_task(chip, [] {
      SYS_ResolvClear();
      SYS_FilterListClear(&SYS_DB_whiteList);
      ASSERT_NE(SYS_FilterListAdd(&SYS_DB_whiteList, kIdentity.data(), 0), 255);
      if (known) {
        const uint8_t irk[16] = {1, 2, 3};
        ASSERT_EQ(SYS_ResolvAdd(irk, irk, kIdentity.data(), 0), 0);
        std::memcpy(SYS_resolvList.entries[0].last_rpa, kRpa.data(), 6);
      }
    });
    sim::BtLeDevice adv(chip.bt_baseband(), {kRpa, true, ""});
    adv.advertise(ble::kAdvInd, kTen);
    const auto reports = scan_for(chip, 0, 60, c.policy);
    EXPECT_EQ(!reports.empty(), c.reported);
    for (const auto& r : reports) {
      EXPECT_EQ(r.address, c.address);
      EXPECT_EQ(r.address_type, c.type);
      EXPECT_EQ(r.data, kTen);
    }
    adv.stop_advertising();
  }
  on_task(chip, [] {
    SYS_ResolvClear();
    SYS_FilterListClear(&SYS_DB_whiteList);
  });
}

// An active scan's SCAN_REQ: the advertiser's SCAN_RSP counts as a backoff
// success, one naming another advertiser as a failure (that it is not reported
// is checked through the host, llm_le_air_test.cpp). A window reception that
// answers goes on without asking the coexistence manager again (only the
// windows' starts ask).
FW_TEST(LeScanAir, AScanResponseFromAnotherAdvertiserIsAFailureAndAnswersAskNoCoexistenceAgain) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    bool foreign;
  };
  for (const Case& c : {Case{"the advertiser's own", false}, Case{"another advertiser's", true}}) {
    SCOPED_TRACE(c.what);
    sim::BtLeDevice adv(chip.bt_baseband(), {kPeer, true, ""});
    adv.advertise(ble::kAdvScanInd, kTen);
    adv.set_scan_response({3, 0x09, 'a', 'b'});
    if (c.foreign) adv.set_scan_response_address({0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01});
    static uint32_t asked, asked_again;
    on_task(chip, [] {
      asked = asked_again = 0;
      PFAL_LC_leCoex.check_priority = [](uint32_t h, uint32_t p, uint32_t code) -> uint32_t {
        ++asked;
        return CxM_DP_btCheckPriority(h, p, code);
      };
      PFAL_LC_leCoex.check_priority_ex = [](uint32_t h, uint32_t p, uint32_t code) -> uint32_t {
        ++asked_again;
        return CxM_DP_btCheckPriorityEx(h, p, code);
      };
    });
    (void)scan_for(chip, 1, 40);
    static SLC_LeBackoff backoff;
    on_task(chip, [] {
      backoff = SLC_leScan[0].backoff;
      PFAL_LC_leCoex = {CxM_DP_btCheckPriority, CxM_DP_btCheckPriorityEx, CXM_DP_bleDataDone};
    });
    ASSERT_GE(adv.scan_responses_sent(), 1u);
    EXPECT_EQ(backoff.count < 0 || backoff.limit > 1, c.foreign) << int(backoff.count) << " " << backoff.limit;
    EXPECT_GE(asked, 1u);
    EXPECT_EQ(asked_again, 0u);
    adv.stop_advertising();
  }
}

// Scan window planning on the record and the clock: the slots since the window
// start are used; a window goes on from the next frame while 4 more slots fit
// under the maximum and the anchor, 16 ticks earlier, is still ahead, cut 20 ticks
// before the anchor; otherwise the next window starts at the anchor (moved past
// the clock by whole intervals), with the host's pending parameters (a window as
// long as the interval one slot shorter). Scanning continues as kind 56 for twice
// its length and starts as 54 for 2 x (window + 1), 2 more when odd; initiating
// continues as 57 and starts as 55, both 4 ticks. Priority 4.
TEST(LeScanArithmetic, ScanWindowPlanning) {
  struct Row {
    const char* what;
    bool init;
    uint32_t window_start, clock, anchor;
    uint16_t used, maximum, window, interval;
    uint8_t pending;
    uint16_t pending_window, pending_interval;
    // after
    uint32_t instant, anchor_after;
    uint8_t kind;
    uint16_t duration, used_after, length;
  };
  static const Row rows[] = {
      {"goes on", false, 1000, 1020, 1200, 0, 40, 40, 100, 0, 0, 0, 1024, 1200, 56, 52, 14, 26},
      {"goes on, cut before the anchor", false, 1600, 1700, 1800, 0, 300, 300, 400, 0, 0, 0, 1704, 1800, 56, 76, 54, 38},
      {"anchor too close: the next window", false, 1600, 1785, 200, 0, 300, 300, 400, 0, 0, 0, 1800, 1800, 54, 602, 0,
       300},
      {"4 more slots reach the maximum", false, 1000, 1000, 1800, 296, 300, 300, 400, 0, 0, 0, 1800, 1800, 54, 602, 0,
       300},
      {"3 more stay under it", false, 1000, 1000, 1800, 295, 300, 300, 400, 0, 0, 0, 1004, 1800, 56, 2, 299, 1},
      {"pending odd window", false, 1600, 1785, 1800, 0, 300, 300, 400, 1, 51, 100, 1800, 1800, 54, 106, 0, 51},
      {"pending window as long as the interval", false, 1600, 1785, 1800, 0, 300, 300, 400, 1, 100, 100, 1800, 1800, 54,
       202, 0, 99},
      {"initiating goes on", true, 1000, 1020, 1200, 0, 40, 40, 100, 0, 0, 0, 1024, 1200, 57, 4, 14, 26},
      {"initiating, the next window", true, 1600, 1785, 1800, 0, 300, 300, 400, 0, 0, 0, 1800, 1800, 55, 4, 0, 300},
  };
  SLC_LeScanRecord scanning{};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SLC_LeScanRecord& rec = r.init ? SLC_leScan[1] : scanning;
    rec = {};
    rec.window_start = r.window_start;
    rec.next_anchor = r.anchor;
    rec.used = r.used;
    rec.maximum = r.maximum;
    rec.window = r.window;
    rec.interval = r.interval;
    rec.pending = r.pending;
    rec.pending_window = r.pending_window;
    rec.pending_interval = r.pending_interval;
    SLC_DispatchJob job{};
    job.priority = 9;
    SLC_LePlanScanWindow(&job, r.clock, &rec);
    EXPECT_EQ(job.instant, r.instant);
    EXPECT_EQ(rec.next_anchor, r.anchor_after);
    EXPECT_EQ(job.kind, r.kind);
    EXPECT_EQ(job.duration, r.duration);
    EXPECT_EQ(job.priority, 4);
    EXPECT_EQ(rec.used, r.used_after);
    EXPECT_EQ(rec.length, r.length);
    if (r.pending && !r.init) {
      EXPECT_EQ(rec.pending, 0);
      EXPECT_EQ(rec.interval, r.pending_interval);
    }
  }
  SLC_leScan[1] = {};
}
