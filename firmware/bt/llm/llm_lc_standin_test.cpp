// The link-controller stand-in's own behaviour: the inquiry's responses on the
// hand-over queue reaching the host in the form its inquiry mode asks for.
#include <gtest/gtest.h>

#include <vector>

#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_lc_standin.h"

using bt_test::Bytes;
using bt_test::of_code;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
}  // namespace

// One inquiry per inquiry mode with two devices, one of which sends an extended
// response: mode 0 gives Inquiry Result for both, mode 1 Inquiry Result with
// RSSI for both, mode 2 Inquiry Result with RSSI for the plain device and
// Extended Inquiry Result for the other. Each result carries the device's
// fields; both decoders read the trace cleanly.
FW_TEST(LcStandin, InquiryResponsesReachTheHostInTheFormOfTheInquiryMode) {
  bt_test::Bt bt(chip);
  lc_standin::install();
  lc_standin::InquiryResponse plain{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
  plain.rssi = -40;
  lc_standin::InquiryResponse eir{{0x21, 0x22, 0x33, 0x44, 0x55, 0x66}, true, {0x04, 0x04, 0x24}, 0x1234, -70, 2};
  lc_standin::inquiry_responses() = {plain, eir};
  struct Case {
    uint8_t mode;
    uint8_t plain_code, eir_code;
  };
  for (const Case& c : {Case{0, 0x02, 0x02}, Case{1, 0x22, 0x22}, Case{2, 0x22, 0x2F}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    auto ev = bt_test::exchange(bt, {0x45, 0x0C, 1, c.mode});
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0], (Bytes{0x0E, 4, 1, 0x45, 0x0C, 0}));
    bt.host.events.clear();
    ASSERT_TRUE(bt.host.command({0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 0x01, 2}));  // limit 2: ends at the second
    chip.run_until(
        [&] {
          bt.host.collect();
          return !of_code(bt.host.events, 0x01).empty();
        },
        500 * kMs);
    std::vector<Bytes> results;
    for (const Bytes& e : bt.host.events)
      if (e[0] == 0x02 || e[0] == 0x22 || e[0] == 0x2F) results.push_back(e);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0][0], c.plain_code);
    EXPECT_EQ(results[1][0], c.eir_code);
    EXPECT_EQ(of_code(bt.host.events, 0x01).size(), 1u) << "Inquiry Complete at the limit";
    const Bytes& r = results[1];
    ASSERT_GE(r.size(), 17u);
    EXPECT_EQ(r[2], 1) << "one response";
    EXPECT_EQ(Bytes(r.begin() + 3, r.begin() + 9), Bytes(eir.addr, eir.addr + 6));
    EXPECT_EQ(r[9], 2) << "page-scan repetition mode";
    const size_t cls = c.mode == 0 ? 12 : 11;
    EXPECT_EQ(Bytes(r.begin() + cls, r.begin() + cls + 3), (Bytes{0x04, 0x04, 0x24}));
    EXPECT_EQ(r[cls + 3] | r[cls + 4] << 8, 0x1234);
    if (c.mode != 0) {
      EXPECT_EQ(static_cast<int8_t>(r[cls + 5]), -70);
    }
    if (c.eir_code == 0x2F) {
      EXPECT_EQ(r[1], 255);
    }
  }
  EXPECT_EQ(bt_test::decoded_completes(bt.host),
            (std::vector<std::string>{"0x0c45,0x00,1", "0x0c45,0x00,1", "0x0c45,0x00,1"}));
}
