// The link manager's side of the coexistence transport: the scan-window
// notifications its scan commands post, and a link's coexistence priority.
// The notifications: Write Scan
// Enable from the host with the coexistence transport on brings the external peer
// a report of the page-scan (sub-type 5) or inquiry-scan (sub-type 6) window;
// scans turned off withdraw the notifications still pending.
#include <gtest/gtest.h>

#include <vector>

#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "chip_coex_uart.h"
#include "firmware_test.h"
#include "llm_lmp_test_support.h"
#include "llm_scan_jobs.h"
#include "llm_test_task.h"
#include "pfal_coex.h"

using bt_test::Bytes;
using bt_test::kMs;

FW_TEST(PfalCoexScan, ScanEnableFromTheHostReportsBothScanWindows) {
  bt_test::Bt bt(chip);
  sim::CoexUartPeer peer(chip);
  llm_test::on_task(chip, [] {
    BT_CFG_ItemForWrite(53)[0] = 2;
    PFAL_COEX_KTA_Start();
    BT_CFG_ItemForWrite(63)[1] = 8;
    PFAL_COEX_transport.a = 100;
    PFAL_COEX_transport.b = 60;
  });
  // Write Scan Enable: page scan, then (past the reports' spacing) inquiry scan.
  auto window_reports = [&peer] {
    std::vector<uint8_t> subs;
    for (const Bytes& r : peer.reports())
      if (r.size() == 7 && r[0] == 4) {
        subs.push_back(r[3]);
        EXPECT_EQ(r[5] | r[6] << 8, 160) << "a + b";
      }
    return subs;
  };
  ASSERT_TRUE(bt.host.command({0x1A, 0x0C, 1, 0x02}));
  chip.run_for(1500 * kMs);  // a window comes at least every 1.28 s
  EXPECT_EQ(window_reports(), (std::vector<uint8_t>{5})) << "page-scan window";
  ASSERT_TRUE(bt.host.command({0x1A, 0x0C, 1, 0x00}));
  chip.run_for(50 * kMs);
  ASSERT_TRUE(bt.host.command({0x1A, 0x0C, 1, 0x01}));
  chip.run_for(1500 * kMs);  // a window comes at least every 1.28 s
  EXPECT_EQ(window_reports(), (std::vector<uint8_t>{5, 6})) << "inquiry-scan window";

  // Scans on again and straight off: the new notifications never run.
  static bool pending_after;
  ASSERT_TRUE(bt.host.command({0x1A, 0x0C, 1, 0x00}));
  chip.run_for(50 * kMs);
  ASSERT_TRUE(bt.host.command({0x1A, 0x0C, 1, 0x03}));
  ASSERT_TRUE(bt.host.command({0x1A, 0x0C, 1, 0x00}));
  chip.run_for(50 * kMs);
  llm_test::on_task(chip, [] {
    pending_after = PFAL_COEX_transport.page_scan_job || PFAL_COEX_transport.inquiry_scan_job;
  });
  EXPECT_FALSE(pending_after);
}

// The priority is the largest of the base and the item-63 bytes the link's
// coexistence byte (28, 29), its side record (31) and its connection's word bits
// 9 to 11 (33 to 35) call for; the class byte ends as the last rule that applied
// left it; a null link gives the base and class 25.
FW_TEST(PfalCoexLink, PriorityIsTheLargestApplyingByte) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    uint8_t link_byte;
    bool side;
    uint16_t conn_word;
    uint8_t base, priority, link_class;
  };
  static const Case kCases[] = {
      {"nothing applies", 0, false, 0, 9, 9, 4},
      {"byte 28", 0x01, false, 0, 9, 28, 4},
      {"bytes 28 and 29", 0x03, false, 0, 9, 29, 4},
      {"side record", 0, true, 0, 9, 31, 4},
      {"word bits 9 and 11", 0, false, 0x0A00, 9, 35, 4},
      {"word bit 10 below the base", 0, false, 0x0400, 40, 40, 4},
  };
  static const Case* now;
  static uint8_t priority, link_class, null_priority, null_class;
  llm_test::on_task(chip, [] {
    uint8_t* i63 = BT_CFG_ItemForWrite(63);
    for (uint32_t at = 28; at <= 35; ++at) i63[at] = static_cast<uint8_t>(at);
    null_priority = BT_CoexLinkPriority(nullptr, 7);
    null_class = PFAL_COEX_linkClass;
  });
  EXPECT_EQ(null_priority, 7);
  EXPECT_EQ(null_class, 25);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    now = &c;
    llm_test::on_task(chip, [] {
      static LLM_LmRecord* conn;
      static uint8_t side[88];
      if (!conn) conn = lmp_test::make_link(true, 1);
      conn->coex_link_byte = now->link_byte;
      void* saved = conn->side;
      conn->side = now->side ? side : nullptr;
      conn->link->coex_conn_word = now->conn_word;
      priority = BT_CoexLinkPriority(conn, now->base);
      link_class = PFAL_COEX_linkClass;
      conn->side = saved;
    });
    EXPECT_EQ(priority, now->priority);
    EXPECT_EQ(link_class, now->link_class);
  }
}

// Without a connection record the class shows the byte rules: 0 after rule 1, 25
// after rule 2, 0 after rule 3.
FW_TEST(PfalCoexLink, ClassByteFollowsTheLastRule) {
  bt_test::Bt bt(chip);
  static uint8_t after_first, after_second, after_side;
  llm_test::on_task(chip, [] {
    static LLM_LmRecord rec;
    static uint8_t side[88];
    rec = LLM_LmRecord{};
    rec.coex_link_byte = 0x01;
    (void)BT_CoexLinkPriority(&rec, 0);
    after_first = PFAL_COEX_linkClass;
    rec.coex_link_byte = 0x03;
    (void)BT_CoexLinkPriority(&rec, 0);
    after_second = PFAL_COEX_linkClass;
    rec.side = side;
    (void)BT_CoexLinkPriority(&rec, 0);
    after_side = PFAL_COEX_linkClass;
  });
  EXPECT_EQ(after_first, 0);
  EXPECT_EQ(after_second, 25);
  EXPECT_EQ(after_side, 0);
}
