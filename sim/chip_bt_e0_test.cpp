// The air's E0 key stream against the published sample sets of basic-rate
// encryption: Kc', BD_ADDR and CLK26-1 in, the first 120 key-stream bits out,
// the first bit as the least significant bit of the first byte. The all-ones set is
// the one that shows where the key stream's combiner memory starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "chip_bt_e0.h"

namespace sim::btair {
namespace {

TEST(BtAirE0, KeyStreamMatchesThePublishedSets) {
  for (const auto& s : bt_air_test::kE0Rows) {
    SCOPED_TRACE(s.kc);
    const std::vector<uint8_t> kc = bt_air_test::hex_bytes(s.kc), addr = bt_air_test::hex_bytes(s.addr),
                               z = bt_air_test::hex_bytes(s.z);
    EXPECT_EQ(bt_air_test::packed(e0_keystream(kc.data(), addr.data(), s.clock, 8 * z.size())), z);
  }
}

}  // namespace
}  // namespace sim::btair
