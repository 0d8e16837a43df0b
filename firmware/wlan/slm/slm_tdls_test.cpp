// TDLS peer U-APSD, the sleeping side, on the chip model: the link set up by the
// HAL's 0x13D, the inactivity timer on virtual time, the QoS NULL read back by the
// transmit reader and completed through the TX status.
#include <gtest/gtest.h>

#include <cstring>

#include "chip_clock.h"
#include "slm_fw_rx_wq.h"
#include "slm_net_test_support.h"
#include "slm_pm_frm.h"
#include "slm_rx.h"
#include "slm_tdls.h"

namespace {

using namespace slm_net;

constexpr uint8_t kPeer = 6;
constexpr uint8_t kPeerMac[6] = {0x02, 0, 0, 0, 0x7c, 0x06};

struct Tdls : Net {
  explicit Tdls(sim::Chip& c, uint8_t inactivityS = 1) : Net(c) {
    sta(kPeer).flags |= 1;
    sta(kPeer).bssIdx = 0;
    sta(kPeer).staType = 4;
    std::memcpy(sta(kPeer).mac, kPeerMac, 6);
    slm_tdls_steer.bufferStaWord = 1;
    slm_tdls_steer.peerBufferSta[kPeer] = 1;
    slm_tdls_steer.peerDelMask[kPeer] = 0x0f;
    gSlmTdlsSysCfg.tdlsPuapsdInactivityTime = inactivityS;
    gSlmTdlsSysCfg.tdlsPuapsdRxFrameThresholdInSP = 2;
  }
  uint32_t cmd(uint16_t type, uint8_t staIdx = kPeer) {
    uint32_t result = 0;
    on([&] {
      uint8_t m[12 + 145] = {};
      m[0] = 0x3d;
      m[1] = 0x01;
      m[2] = sizeof m;
      m[10] = static_cast<uint8_t>(type);
      m[12 + 10] = staIdx;
      uint8_t freeFlag = 0;
      result = slmTdlsCmdMsgHandler(m, sizeof m, &freeFlag);
    });
    return result;
  }
  void ms(uint32_t n) { chip.run_for(sim::Clock::kTicksPerSecond / 1000 * n); }
  void complete(uint32_t status) {
    tx.complete(status);
    ms(1);
  }
  uint8_t state() const { return gSlmTdlsStaPriv[kPeer].tdlsSelfStaPowerSaveState; }
  static bool qos_null_to_peer(const sim::TxFrame& f) {
    // QoS NULL without DS bits, the PM bit as the transmit engine sets it.
    return f.frame.size() >= 26 && f.frame[0] == 0xc8 && (f.frame[1] & 0x03) == 0 &&
           std::equal(kPeerMac, kPeerMac + 6, f.frame.begin() + 4) &&
           std::equal(kApMac, kApMac + 6, f.frame.begin() + 16);
  }
};

FW_TEST(SlmTdls, QuietPeriodPutsTheStationToSleep) {
  Tdls T(chip);
  ASSERT_EQ(T.cmd(1), 0u);
  EXPECT_TRUE(slmFwDataPathMask & (1u << SLM_FWDP_TDLS)) << "the peer has U-APSD queues";
  EXPECT_EQ(T.reg(0xfb0818f8) & 0xff, 7u);
  T.ms(800);
  EXPECT_TRUE(T.tx.take().empty());
  T.ms(300);
  std::vector<sim::TxFrame> f = T.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Tdls::qos_null_to_peer(f[0]));
  EXPECT_EQ(T.state(), 1);
  T.complete(0);
  EXPECT_EQ(T.state(), 3);
  T.ms(3000);
  EXPECT_TRUE(T.tx.take().empty()) << "asleep: the timer stays off";
  ASSERT_EQ(T.cmd(2), 0u);
  EXPECT_TRUE(slmFwDataPathMask & (1u << SLM_FWDP_TDLS)) << "the peer still has U-APSD queues";
  T.sta(kPeer).flags &= ~1;  // the HAL deletes the peer's station
  ASSERT_EQ(T.cmd(2), 0u);
  EXPECT_FALSE(slmFwDataPathMask & (1u << SLM_FWDP_TDLS));
}

FW_TEST(SlmTdls, TrafficInEveryPeriodKeepsItAwake) {
  Tdls T(chip);
  ASSERT_EQ(T.cmd(1), 0u);
  for (int i = 0; i < 4; ++i) {
    T.on([] { ++gSlmTdlsStaPriv[kPeer].currentTxRxFrameCount; });
    T.ms(1000);
  }
  EXPECT_TRUE(T.tx.take().empty());
  EXPECT_EQ(T.state(), 0);
  T.ms(1000);
  EXPECT_EQ(T.tx.take().size(), 1u) << "the first quiet period";
}

FW_TEST(SlmTdls, InactivityTimeZeroNeverSleeps) {
  Tdls T(chip, 0);
  ASSERT_EQ(T.cmd(1), 0u);
  T.ms(5000);
  EXPECT_TRUE(T.tx.take().empty());
  EXPECT_EQ(T.state(), 0);
}

// A PM 1 frame that fails returns to awake and re-arms the timer; one that times out keeps the state.
FW_TEST(SlmTdls, FailedPm1ReturnsToAwake) {
  Tdls T(chip);
  ASSERT_EQ(T.cmd(1), 0u);
  T.ms(1010);
  for (int i = 0; i < 5; ++i) {  // the frame and its four resends
    ASSERT_EQ(T.tx.take().size(), 1u);
    T.complete(3);
  }
  EXPECT_EQ(T.state(), 0);
  T.ms(1010);
  std::vector<sim::TxFrame> f = T.tx.take();
  ASSERT_EQ(f.size(), 1u) << "the next quiet period tries again";
  EXPECT_EQ(T.state(), 1);
  T.on([] { slmTdlsPuapsdTxComplete(1, kPeer); });
  EXPECT_EQ(T.state(), 1) << "a time-out keeps the state";
}

FW_TEST(SlmTdls, TestHookSendsTheNullAndStopsTheTimer) {
  Tdls T(chip);
  ASSERT_EQ(T.cmd(1), 0u);
  T.on([] { slmTdlsTestSendNullFrm(kPeer, 1); });
  T.ms(1);
  std::vector<sim::TxFrame> f = T.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Tdls::qos_null_to_peer(f[0]));
  T.complete(0);
  T.ms(3000);
  EXPECT_TRUE(T.tx.take().empty()) << "the inactivity timer was stopped";
}

}  // namespace
