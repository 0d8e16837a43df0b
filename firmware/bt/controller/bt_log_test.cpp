#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bt_dbg.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"

using namespace bt_test;

namespace {

const Bytes kMarker = {0xC0, 0xFF, 0xEE, 0x5A, 0xA5, 0x11, 0x22, 0x33,
                       0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAB, 0xCD};

struct Logged {
  explicit Logged(sim::Chip& chip) : bt(chip), diag(chip) {
    diag.connect();
    diag.enable_messages(0x1f);
    diag.ctrl(sim::DiagHost::LogMask(1, 3, 1, std::vector<uint8_t>(258, 0xFF)));
  }
  void send(const Bytes& cmd, size_t events, bool recorded = true) {
    bt.host.events.clear();
    EXPECT_TRUE(recorded ? bt.host.command(cmd) : bt.host.command_unrecorded(cmd));
    bt.host.wait_events(events, kBound);
    bt.host.settle();
    diag.pump();
  }
  std::vector<Bytes> logs(uint16_t code) {
    std::vector<Bytes> out;
    for (const sim::DiagLog& l : diag.decoder.logs)
      if (l.code == code) out.push_back(l.payload);
    return out;
  }
  size_t faults() {
    return std::count_if(diag.decoder.messages.begin(), diag.decoder.messages.end(),
                         [](const sim::DiagMessage& m) {
                           return m.text.rfind("FAULT: PFAL_SMDL: Line: ", 0) == 0;
                         });
  }
  Bt bt;
  diag_test::Host diag;
};

Bytes with_marker(Bytes head) {
  for (uint8_t b : kMarker) head.push_back(b);
  head[2] = static_cast<uint8_t>(head.size() - 3);
  return head;
}

}  // namespace

FW_TEST(BtLog, PacketsAndFaultsReachTheDiagServiceButKeysNever) {
  Logged t(chip);
  t.send({0x03, 0x0C, 0x00}, 1);
  EXPECT_EQ(t.logs(BT_DBG_LOG_HCI_CMD), (std::vector<Bytes>{{0x03, 0x0C, 0x00}}));
  // A command whose length field claims more than the port delivered.
  t.send({0x03, 0x0C, 0x05}, 0, false);
  EXPECT_EQ(t.faults(), 1u);
  // Link Key Request Reply (address, key) and the LE vendor key write carry the
  // marker key; a plain command shows the link manager's log works.
  t.send(with_marker({0x0B, 0x04, 0, 1, 2, 3, 4, 5, 6}), 1);
  t.send(with_marker({0x55, 0xFD, 0, 0x02}), 2);
  t.send({0x14, 0x0C, 0x00}, 1);
  EXPECT_EQ(t.logs(BT_DBG_LOG_HCI_CMD).back(), (Bytes{0x14, 0x0C, 0x00}));
  auto& raw = t.diag.raw;
  EXPECT_EQ(std::search(raw.begin(), raw.end(), kMarker.begin(), kMarker.end()), raw.end());
  for (const sim::DiagLog& l : t.diag.decoder.logs)
    EXPECT_EQ(std::search(l.payload.begin(), l.payload.end(), kMarker.begin(), kMarker.end()),
              l.payload.end());
}

FW_TEST(BtLog, ALogMaskOfZeroSilencesTheLogs) {
  Logged t(chip);
  t.send({0x0B, 0xFC, 0x05, 0x01, 38, 0x02, 0x00, 0x00}, 2);  // item 38: mask 0
  size_t logs = t.diag.decoder.logs.size();
  t.send({0x03, 0x0C, 0x00}, 1);
  t.send({0x03, 0x0C, 0x05}, 0, false);
  EXPECT_EQ(t.diag.decoder.logs.size(), logs);
  EXPECT_EQ(t.faults(), 0u);
}

FW_TEST(BtLog, FaultRecordKeepsTheFirstFaultsFileTail) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    PFAL_DBG_Fault("PFAL_DBG_hci_vendor", 354);
    PFAL_DBG_Fault("short", 9);
  });
  const PFAL_DBG_FaultRecord* r = PFAL_DBG_GetFaultRecord();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, 2);
  EXPECT_STREQ(r->first_file, "DBG_hci_vendor");
  EXPECT_EQ(r->first_line, 354);
}
