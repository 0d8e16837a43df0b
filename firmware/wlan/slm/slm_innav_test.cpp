// Indoor navigation on the link manager's BSS 0: message 0x123 as the HAL sends it,
// measurement frames read back from the transmit queue, completions of which the
// TPE model leaves the result the test gives it, and 531 at the HAL.
#include <gtest/gtest.h>

#include <vector>

#include "chip_clock.h"
#include "hal_mem_map.h"
#include "wlan_util_io.h"
#include "slm_innav.h"
#include "slm_main.h"
#include "slm_pm_frm.h"
#include "slm_tx.h"
#include "slm_net_test_support.h"

namespace {

using namespace slm_net;

constexpr uint64_t kMs = sim::Clock::kTicksPerSecond / 1000;
constexpr uint32_t kResult = 0x80000000u | (40u << 24) | (25u << 16) | 0x123;  // RSSI -60, SNR 25, RTT 0x123

struct InNav : Net {
  explicit InNav(sim::Chip& c) : Net(c) {}
  // 0x123: the station in byte 10, the peer in 12..15 and 18..19, the count in 17.
  void request(uint8_t sta, uint8_t count) {
    std::vector<uint8_t> body(12, 0);
    body[2] = sta;
    body[3] = 1;
    body[4] = kApMac[3], body[5] = kApMac[2], body[6] = kApMac[1], body[7] = kApMac[0];
    body[9] = count;
    body[10] = kApMac[5], body[11] = kApMac[4];
    on([&] { slmMsgDispatcher(slm_test::slm_msg(0x123, 20, body), 20); });
  }
  // The peer and the TPE: each measurement frame on the air is completed 0.1 ms
  // later with the next scripted status (0 acknowledged, 3 not); the TPE measures
  // the scripted result on the acknowledged ones. Past the script frames stay
  // without completion.
  struct Reply {
    uint32_t status, result;
  };
  std::vector<Reply> script;
  size_t next = 0;
  uint32_t frames = 0;
  void respond() {
    bmu().set_consumer(SLM_TX_WQ, [this](uint32_t bd) {
      if (bmu().hw_pop(SLM_TX_WQ) != bd) return;
      ++frames;
      const uint32_t cmem = chip.memory().hw_value(0xfb080f34) & 0x7ff;
      bmu().hw_push(bd < cmem ? 27 : 0, bd);
      if (next >= script.size()) return;
      const Reply r = script[next++];
      chip.wlan().tpe().set_measurement_result(0, r.result);
      chip.clock().schedule_in(kMs / 10, [this, r] { tx.complete(r.status); });
    });
  }
  // The 531 messages handed to the HAL since the start, and the last one's records.
  std::vector<uint32_t> reports() {
    if (innavState.reportsSent == 0) return {};
    std::vector<uint32_t> n(innavState.reportsSent, 0xffff);
    n.back() = innavState.lastReported;
    return n;
  }
};

FW_TEST(SlmInNav, TenMeasurementsCappedAtEight) {
  InNav N(chip);
  for (uint32_t i = 0; i < 10; ++i) N.script.push_back({0, kResult + i});
  N.respond();
  N.request(kAp, 10);
  N.chip.run_for(50 * kMs);
  EXPECT_EQ(N.frames, 10u);
  ASSERT_EQ(N.reports(), std::vector<uint32_t>{8});
  EXPECT_TRUE(wlan_test::logged("Capping measurements 8 "));
  EXPECT_EQ(innavState.extraSuccesses, 2u);
  EXPECT_EQ(innavState.results[7][0], innav_ResultWord(kResult + 7));
  EXPECT_EQ(innav_ResultWord(kResult), 25u | 0x123u << 14 | 40u << 25);
  EXPECT_EQ(innavState.control, 0u);
}

FW_TEST(SlmInNav, SecondUnacknowledged) {
  InNav N(chip);
  N.script = {{0, kResult}, {3, 0}, {0, kResult + 1}};
  N.respond();
  N.request(kAp, 3);
  N.chip.run_for(50 * kMs);
  EXPECT_TRUE(wlan_test::logged("INNAV meas failed\r\n"));
  EXPECT_EQ(N.reports(), std::vector<uint32_t>{2});
  EXPECT_EQ(innavState.results[1][0], innav_ResultWord(kResult + 1));
}

// No completion: after 100 ms the successes so far are reported.
FW_TEST(SlmInNav, TimeoutReportsTheSuccessesSoFar) {
  InNav N(chip);
  N.script = {{0, kResult}, {0, kResult}};
  N.respond();
  N.request(kAp, 5);
  N.chip.run_for(150 * kMs);
  EXPECT_EQ(N.frames, 3u);
  EXPECT_EQ(N.reports(), std::vector<uint32_t>{2});
  EXPECT_EQ(innavState.control, 0u);
}

// Station 16 is no hardware station: 531 with no records, nothing on the air.
FW_TEST(SlmInNav, StationSixteenRefused) {
  InNav N(chip);
  N.request(16, 3);
  N.chip.run_for(kMs);
  EXPECT_TRUE(N.tx.take().empty());
  EXPECT_EQ(N.reports(), std::vector<uint32_t>{0});
  EXPECT_EQ(innavState.control, 0u);
}

// No free BD: no frame, no timer, no answer; the request stays active until the next.
FW_TEST(SlmInNav, NoFreeBdKeepsTheRequest) {
  InNav N(chip);
  N.bmu().drain_free_list();
  N.request(kAp, 3);
  N.chip.run_for(300 * kMs);
  EXPECT_TRUE(N.tx.take().empty());
  EXPECT_TRUE(N.reports().empty());
  EXPECT_TRUE(wlan_test::logged("Zero BdIdx in innav_DoRttRssiMeasurement "));
  EXPECT_EQ(innav_Requested(innavState.control), 3u);
  N.request(kAp, 1);
  EXPECT_EQ(innav_Requested(innavState.control), 1u);
}

// Revision 0x20000000 takes the second set-up form (its 6-bit field and the per-TID
// bytes); the entry comes back as it was.
FW_TEST(SlmInNav, SecondFormOnTheFirstRevision) {
  InNav N(chip);
  N.pMac->hal.chipRevision = 0x20000000;
  uint8_t before[160] = {}, after[160] = {};
  auto entry = [&](uint8_t* out) {
    N.on([&] {
      halReadDeviceMemory(WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE) + kAp * halTpeGeometry.block, out, 160);
    });
  };
  entry(before);
  N.script = {{0, kResult}};
  N.respond();
  uint8_t during[160] = {};
  N.on([&] {
    slmMsgDispatcher(slm_test::slm_msg(0x123, 20, {0, 0, kAp, 1, 0, 0, 0, 0, 0, 1}), 20);
    halReadDeviceMemory(WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE) + kAp * halTpeGeometry.block, during, 160);
  });
  EXPECT_EQ(innavState.secondForm, 1);
  EXPECT_EQ(during[128], 1);
  EXPECT_EQ(during[13] & 0x3f, 1);
  EXPECT_EQ(N.reports(), std::vector<uint32_t>{1});
  entry(after);
  EXPECT_EQ(std::vector<uint8_t>(before, before + 160), std::vector<uint8_t>(after, after + 160));
}

}  // namespace
