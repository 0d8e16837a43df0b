// HCI Reset at instants spread over the controller's radio states: page scan, inquiry
// scan, both, fast connectable (interlaced page scan every 22.5 ms), a page nobody
// answers and an inquiry. Every Reset is answered with its Command Complete and the
// controller works after it (Read BD_ADDR answered). One test per state (a shard).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bt_hci_fixture.h"
#include "firmware_test.h"

using namespace bt_test;

namespace {

const Bytes kReset = {0x03, 0x0C, 0x00};
const Bytes kReadBdAddr = {0x09, 0x10, 0x00};

Bytes write_scan_enable(uint8_t v) { return {0x1A, 0x0C, 1, v}; }
Bytes scan_activity(uint16_t opcode_low, uint16_t interval, uint16_t window) {
  return {static_cast<uint8_t>(opcode_low), 0x0C, 4, static_cast<uint8_t>(interval), static_cast<uint8_t>(interval >> 8),
          static_cast<uint8_t>(window), static_cast<uint8_t>(window >> 8)};
}

// Puts the controller in a state: the commands' answers are not looked at here.
using Enter = std::function<void(Bt&)>;

void page_scan(Bt& bt) {
  bt_test::exchange(bt, scan_activity(0x1C, 0x0100, 0x0012));  // 11.25 ms every 160 ms
  bt_test::exchange(bt, write_scan_enable(2));
}
void inquiry_scan(Bt& bt) {
  bt_test::exchange(bt, scan_activity(0x1E, 0x0100, 0x0012));
  bt_test::exchange(bt, write_scan_enable(1));
}
void both_scans(Bt& bt) {
  bt_test::exchange(bt, scan_activity(0x1C, 0x0100, 0x0012));
  bt_test::exchange(bt, scan_activity(0x1E, 0x0100, 0x0012));
  bt_test::exchange(bt, write_scan_enable(3));
}
void fast_connectable(Bt& bt) {
  bt_test::exchange(bt, {0x47, 0x0C, 1, 1});                    // interlaced page scan
  bt_test::exchange(bt, scan_activity(0x1C, 0x0024, 0x0012));  // 11.25 ms every 22.5 ms
  bt_test::exchange(bt, write_scan_enable(2));
}
void page(Bt& bt) {
  bt_test::exchange(bt, {0x05, 0x04, 13, 0x56, 0x34, 0x12, 0x9A, 0x78, 0xBC, 0x18, 0xCC, 1, 0, 0, 0, 1});
}
void inquiry(Bt& bt) { bt_test::exchange(bt, {0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 8, 0}); }

// `n` Resets, the i-th `i` x `span` / n after the state was entered.
void resets_in(sim::Chip& chip, const char* state, const Enter& enter, uint64_t span, int n) {
  Bt bt(chip);
  int answered = 0, working = 0;
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(testing::Message() << state << ", reset " << i);
    enter(bt);
    chip.run_for(span * static_cast<uint64_t>(i) / static_cast<uint64_t>(n));
    const std::vector<Bytes> r = bt_test::exchange(bt, kReset);
    const bool ok = !r.empty() && r.back() == cc(0x0C03, {0x00});
    answered += ok;
    if (!ok) {
      ADD_FAILURE() << "Reset unanswered";
      break;
    }
    const std::vector<Bytes> a = bt_test::exchange(bt, kReadBdAddr);
    const bool works = !a.empty() && a.back().size() == 12 && a.back()[5] == 0x00;
    working += works;
    if (!works) {
      ADD_FAILURE() << "Read BD_ADDR unanswered after the Reset";
      break;
    }
  }
  std::printf("%s: %d of %d Resets answered, controller working after %d\n", state, answered, n, working);
  EXPECT_EQ(answered, n);
  EXPECT_EQ(working, n);
}


}  // namespace

FW_TEST(BtResetStates, ResetInPageScanAnswers) { resets_in(chip, "page scan", page_scan, 160 * kMs, 84); }
FW_TEST(BtResetStates, ResetInInquiryScanAnswers) { resets_in(chip, "inquiry scan", inquiry_scan, 160 * kMs, 84); }
FW_TEST(BtResetStates, ResetInBothScansAnswers) { resets_in(chip, "both scans", both_scans, 160 * kMs, 84); }
FW_TEST(BtResetStates, ResetInFastConnectableAnswers) {
  resets_in(chip, "fast connectable", fast_connectable, 23 * kMs, 84);
}
FW_TEST(BtResetStates, ResetInAPageAnswers) { resets_in(chip, "page", page, 60 * kMs, 82); }
FW_TEST(BtResetStates, ResetInAnInquiryAnswers) { resets_in(chip, "inquiry", inquiry, 60 * kMs, 82); }
