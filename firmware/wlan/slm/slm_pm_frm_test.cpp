// The PM-frame sender on the chip model: frames read back by the transmit
// reader, completions through the TX status register and source 96, timeouts
// on virtual time (a step of 1 ms lets each frame reach the reader well inside
// its indication timeout).
#include <gtest/gtest.h>

#include "chip_clock.h"
#include "hal_mem_map.h"
#include "pwrsave_engine.h"
#include "slm_net_test_support.h"
#include "slm_mcc.h"
#include "slm_pm_frm.h"
#include "wlan_util_io.h"

namespace {

// Power save's reports of its NULL frames since the mark: acknowledged, failed.
struct Reports {
  PwrSaveStats at = gPwrSaveStats;
  uint32_t ok() const { return gPwrSaveStats.txCompl[1] - at.txCompl[1]; }
  uint32_t failed() const { return gPwrSaveStats.txCompl[0] - at.txCompl[0]; }
  uint32_t all() const { return ok() + failed(); }
};

using namespace slm_net;

struct Pm : Net {
  explicit Pm(sim::Chip& c) : Net(c) {}
  void send(uint32_t source, uint8_t pm, uint8_t retry = 0, uint8_t self = kSelf, uint8_t peer = kAp) {
    on([&] { slmPmSendFrm(source, pm, retry, 0, nullptr, nullptr, 0, self, peer); });
    ms(1);
  }
  void complete(uint32_t status) {
    tx.complete(status);
    ms(1);
  }
  uint8_t pm_byte(uint8_t s) {
    uint8_t v = 0;
    on([&] {
      const uint32_t base = WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE) + s * halTpeGeometry.block;
      halReadDeviceMemory(base + SLM_PM_DESC_PM_BYTE, &v, 1);
    });
    return v;
  }
  static uint32_t seq(const sim::TxFrame& t) { return (t.frame[22] | t.frame[23] << 8) >> 4; }
  void ms(uint32_t n) { chip.run_for(sim::Clock::kTicksPerSecond / 1000 * n); }
};

FW_TEST(SlmPmFrm, BmpsNullFrameAndCompletion) {
  Pm N(chip);
  const uint32_t freeAtStart = N.bmu().free_count();
  const Reports reports;
  N.send(PM_SRC_BMPS, 1);
  std::vector<sim::TxFrame> f = N.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].queue, 25u);
  ASSERT_EQ(f[0].frame.size(), 24u);
  EXPECT_EQ(f[0].frame[0], 0x48);
  EXPECT_EQ(f[0].frame[1], 0x11) << "ToDS; the transmit engine sets the PM bit from the PM state";
  EXPECT_TRUE(std::equal(f[0].frame.begin() + 4, f[0].frame.begin() + 10, kApMac));
  EXPECT_TRUE(std::equal(f[0].frame.begin() + 10, f[0].frame.begin() + 16, N.sta(kSelf).mac));
  EXPECT_TRUE(std::equal(f[0].frame.begin() + 16, f[0].frame.begin() + 22, kApMac));
  EXPECT_EQ(N.pm_byte(kAp) & 2, 2);
  EXPECT_EQ(N.pm_byte(kSelf) & 2, 2);
  EXPECT_EQ(N.reg(SLM_REG_TPE_SW_PM), 0xffu);
  const uint32_t first = Pm::seq(f[0]);
  // A second request waits for the first to complete.
  N.send(PM_SRC_BMPS, 0);
  EXPECT_TRUE(N.tx.take().empty());
  N.complete(0);
  ASSERT_EQ(reports.all(), 1u);
  EXPECT_EQ(reports.ok(), 1u);
  f = N.tx.take();
  ASSERT_EQ(f.size(), 1u) << "the queued frame starts";
  EXPECT_EQ(Pm::seq(f[0]), (first + 1) & 0xfff);
  EXPECT_EQ(N.pm_byte(kAp) & 2, 0);
  EXPECT_EQ(N.reg(SLM_REG_TPE_SW_PM), 0u);
  N.complete(0);
  EXPECT_EQ(gSlmPmDeferQueue.pmSendSource, 0u);
  EXPECT_EQ(N.bmu().free_count(), freeAtStart);
}

FW_TEST(SlmPmFrm, FortyQueuedFillTheRing) {
  Pm N(chip);
  const uint32_t freeAtStart = N.bmu().free_count();
  const Reports reports;
  uint32_t reportsAfter40 = 0;
  // One task run, so that no indication timeout passes in between.
  N.on([&] {
    for (int i = 0; i < 41; ++i) slmPmSendFrm(PM_SRC_BMPS, 1, 0, 0, nullptr, nullptr, 0, kSelf, kAp);
    reportsAfter40 = reports.all();
    slmPmSendFrm(PM_SRC_BMPS, 1, 0, 0, nullptr, nullptr, 0, kSelf, kAp);
  });
  EXPECT_EQ(reportsAfter40, 0u);
  ASSERT_EQ(reports.all(), 1u);
  EXPECT_EQ(reports.failed(), 1u) << "not sent";
  N.ms(1);
  EXPECT_EQ(N.bmu().free_count(), freeAtStart - 40) << "forty composed BDs wait, the 41st went back";
  for (int i = 0; i < 41; ++i) N.complete(0);
  EXPECT_EQ(N.tx.take().size(), 41u);
  EXPECT_EQ(N.bmu().free_count(), freeAtStart);
}

FW_TEST(SlmPmFrm, CoexistenceSequenceNumbers) {
  Pm N(chip);
  N.send(PM_SRC_BMPS, 1);
  N.complete(0);
  N.send(PM_SRC_COEX, 1);
  N.complete(0);
  N.send(PM_SRC_COEX, 0);
  N.complete(0);
  N.send(PM_SRC_BMPS, 0);
  N.complete(0);
  const std::vector<sim::TxFrame> f = N.tx.take();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(Pm::seq(f[1]), 555u);
  EXPECT_EQ(Pm::seq(f[2]), 999u);
  // The station's own NULLs are numbered by the transmit engine, one after the other;
  // the sender's counter still advanced for each frame.
  EXPECT_EQ(Pm::seq(f[3]), (Pm::seq(f[0]) + 1) & 0xfff);
  EXPECT_EQ(gSlmPmDeferQueue.seqCtrl & 0xfff, 4u);
  // A second coexistence request for the BSS while one is queued changes its PM value.
  N.send(PM_SRC_BMPS, 1);
  N.send(PM_SRC_COEX, 1);
  const uint8_t w = gSlmPmDeferQueue.writeIdx;
  N.send(PM_SRC_COEX, 0);
  EXPECT_EQ(gSlmPmDeferQueue.writeIdx, w);
  EXPECT_EQ(gSlmPmDeferQueue.slots[(w + SLM_PM_SLOTS - 1) % SLM_PM_SLOTS].pm, 0);
}

FW_TEST(SlmPmFrm, RetransmissionsThenFailure) {
  Pm N(chip);
  const uint32_t freeAtStart = N.bmu().free_count();
  const Reports reports;
  N.send(PM_SRC_BMPS, 1, 1);
  for (uint32_t i = 0; i < slmPmFrmRetryLimit + 1u; ++i) N.complete(3);
  EXPECT_EQ(reports.all(), 0u);
  N.complete(5);
  ASSERT_EQ(reports.all(), 1u);
  EXPECT_EQ(reports.failed(), 1u);
  const std::vector<sim::TxFrame> f = N.tx.take();
  ASSERT_EQ(f.size(), slmPmFrmRetryLimit + 2u);
  for (size_t i = 1; i < f.size(); ++i) {
    EXPECT_EQ(Pm::seq(f[i]), (Pm::seq(f[i - 1]) + 1) & 0xfff);
    EXPECT_EQ(f[i].bd_bytes[21] >> 4 & 3, 1) << "a retransmission";
  }
  EXPECT_EQ(gSlmPmDeferQueue.pmSendSource, 0u);
  EXPECT_EQ(N.bmu().free_count(), freeAtStart);
}

// A deleted station's queued frames go back to the pool: the next queued frame, to
// another station, is the one that starts when the frame in flight completes.
FW_TEST(SlmPmFrm, DeletedStationsQueuedFramesAreDropped) {
  Pm N(chip);
  const uint32_t freeAtStart = N.bmu().free_count();
  N.send(PM_SRC_BMPS, 1);
  ASSERT_EQ(N.tx.take().size(), 1u);
  N.send(PM_SRC_COEX, 1);
  N.send(PM_SRC_TDLS_OFFCHAN, 0, 0, kSelf, kOther);
  N.send(PM_SRC_BMPS, 0);
  N.on([&] { slmPmDeferQueue_StaCleanup(kAp); });
  N.complete(0);
  std::vector<sim::TxFrame> f = N.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(std::equal(f[0].frame.begin() + 4, f[0].frame.begin() + 10, N.sta(kOther).mac));
  N.complete(0);
  EXPECT_TRUE(N.tx.take().empty()) << "nothing else was left for the deleted station";
  EXPECT_EQ(gSlmPmDeferQueue.pmSendSource, 0u);
  EXPECT_EQ(N.bmu().free_count(), freeAtStart);
}

FW_TEST(SlmPmFrm, HardwareRetryWaitsForTheTimeout) {
  Pm N(chip);
  const Reports reports;
  N.on([&] {
    slmPmSendFrm(PM_SRC_BMPS, 1, 0, 0, nullptr, nullptr, 0, kSelf, kAp);
    slmPmSendFrm(PM_SRC_TX_DATA, 0, 0, 0, nullptr, nullptr, 0, kSelf, kAp);
  });
  N.complete(7);
  EXPECT_EQ(reports.all(), 0u);
  EXPECT_EQ(N.tx.take().size(), 1u) << "the queued frame waits";
  N.ms(600);
  ASSERT_EQ(reports.all(), 1u);
  EXPECT_EQ(reports.failed(), 1u);
  EXPECT_EQ(N.tx.take().size(), 1u) << "then the next starts";
  EXPECT_EQ(gSlmPmDeferQueue.pmSendSource, PM_SRC_TX_DATA);
  N.ms(1100);
  // The HAL hears the frame timed out.
  EXPECT_TRUE(wlan_test::logged("DeAuth DisAssoc status ack failed and status is 1"));
}

// MCC's indication timeouts come from its configuration: a PM1 frame waits the longest
// NULL send time, a PM0 frame the minimum channel time of the BSS's slot (10 ms for a
// BSS without one) and 5 ms more; a timed-out PM1 frame turns the NULL-frame software
// backoff on while the configuration enables it.
FW_TEST(SlmPmFrm, MccIndicationTimeoutsFollowTheMccConfiguration) {
  Pm N(chip);
  N.on([] { mcc_SetConfigParams(0, 2, 4); });  // maxNullSendTime 4 ms
  struct Case {
    uint32_t source;
    uint32_t timeoutMs;
  };
  for (const Case& c : {Case{PM_SRC_MCC_PM1, 4}, Case{PM_SRC_MCC_PM0, 15}}) {
    N.send(c.source, c.source == PM_SRC_MCC_PM1 ? 1 : 0);
    ASSERT_EQ(N.tx.take().size(), 1u) << c.source;
    EXPECT_EQ(gSlmPmDeferQueue.indTimer.period, c.timeoutMs) << c.source;
    N.ms(c.timeoutMs + 2);
    if (c.source == PM_SRC_MCC_PM1) {
      EXPECT_TRUE(logged_any("enabling NULL frame Sw backoff workaround"));
      EXPECT_EQ(slmPmStats.nullBkoff[0].downCount, 100u);
    }
    N.complete(0);
    N.tx.take();
  }
}

FW_TEST(SlmPmFrm, MccAlreadyInStateAndDeletedPeer) {
  Pm N(chip);
  N.send(PM_SRC_BMPS, 1);
  N.complete(0);
  N.tx.take();
  N.send(PM_SRC_MCC_PM1, 1);
  N.ms(3);
  EXPECT_TRUE(N.tx.take().empty());
  // Reported to MCC at once as a success (no failure line), which has no slot to act on.
  // (The completion runs in the fast-interrupt context and logs to its ring.)
  EXPECT_TRUE(wlan_test::logged("mcc_HandleTxCompleteInterrupt: curBss invalid. (activeSlot 2) ignored",
                                WLAN_LOG_RING_FIQ));
  EXPECT_FALSE(wlan_test::logged("NULL 1 Failed"));
  // A queued frame whose peer is deleted meanwhile is dropped without a report.
  const uint32_t freeAtStart = N.bmu().free_count();
  N.on([&] {
    slmPmSendFrm(PM_SRC_BMPS, 0, 0, 0, nullptr, nullptr, 0, kSelf, kAp);
    slmPmSendFrm(PM_SRC_IBSS, 0, 0, 0, nullptr, nullptr, 0, kSelf, kOther);
    slmPmSendFrm(PM_SRC_BMPS, 1, 0, 0, nullptr, nullptr, 0, kSelf, kAp);
  });
  N.sta(kOther).flags &= ~1;
  const uint32_t sunk = slmPmStats.sinkBds;
  N.complete(0);
  EXPECT_EQ(slmPmStats.sinkBds, sunk + 1) << "the deleted peer's frame is dropped";
  // A report would reach the IBSS code, which finds no BSS for the deleted peer.
  EXPECT_FALSE(logged_any("IBSS_HandleTxCompleteInterrupt"));
  std::vector<sim::TxFrame> f = N.tx.take();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_TRUE(std::equal(f[1].frame.begin() + 4, f[1].frame.begin() + 10, kApMac));
  N.complete(0);
  EXPECT_EQ(N.bmu().free_count(), freeAtStart);
  N.sta(kOther).flags |= 1;
}

// Several requesters on one frame: the report goes to the first of them in the order
// of its outcome (the scan's start, its end and the TDLS scan ahead of BMPS, BMPS
// ahead of coexistence and of the transmit path), and a frame of the scan's start
// alone is reported to it whatever the outcome, never to an unknown source.
FW_TEST(SlmPmFrm, ReportGoesToTheFirstRequester) {
  Pm N(chip);
  constexpr int kTimeout = -1;
  struct Case {
    uint32_t sources;
    int status;  // the TX status, or the indication timer running out
    bool bmps;   // BMPS hears of it
  } cases[] = {
      {PM_SRC_BMPS | PM_SRC_TX_DATA, 0, true},      {PM_SRC_BMPS | PM_SRC_TX_DATA, 3, true},
      {PM_SRC_BMPS | PM_SRC_TX_DATA, kTimeout, true}, {PM_SRC_BMPS | PM_SRC_COEX, 0, true},
      {PM_SRC_BMPS | PM_SRC_COEX, 3, true},         {PM_SRC_BMPS | PM_SRC_COEX, kTimeout, true},
      {PM_SRC_BMPS | PM_SRC_SCAN_START, 0, false},  {PM_SRC_BMPS | PM_SRC_SCAN_START, 3, false},
      {PM_SRC_BMPS | PM_SRC_SCAN_START, kTimeout, false},
      {PM_SRC_BMPS | PM_SRC_SCAN_END, 0, false},    {PM_SRC_BMPS | PM_SRC_TDLS_SCAN, 3, false},
      {PM_SRC_SCAN_START, 0, false},                {PM_SRC_SCAN_START, 3, false},
      {PM_SRC_SCAN_START, kTimeout, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.sources << " status " << std::dec << c.status);
    const Reports reports;
    const uint32_t unknown = slmPmStats.unknownSource;
    N.send(c.sources, 1);
    ASSERT_EQ(N.tx.take().size(), 1u);
    if (c.status == kTimeout) {
      N.ms(1100);
    } else {
      N.complete(static_cast<uint32_t>(c.status));
    }
    N.ms(5);
    EXPECT_EQ(reports.all(), c.bmps ? 1u : 0u);
    EXPECT_EQ(slmPmStats.unknownSource, unknown);
    EXPECT_EQ(gSlmPmDeferQueue.pmSendSource, 0u);
    N.tx.take();
  }
  // The transmit path's deauthentication status was never the one reported.
  EXPECT_FALSE(wlan_test::logged("DeAuth DisAssoc status ack"));
}

}  // namespace
