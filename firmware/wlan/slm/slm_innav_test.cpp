// Indoor navigation on the link manager's BSS 0: message 0x123 as the HAL sends it,
// measurement frames read back from the transmit queue, completions of which the
// TPE model leaves the result the test gives it, and 531 at the HAL.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip_clock.h"
#include "hal_mem_map.h"
#include "hal_phy.h"
#include "agc_reg_map.h"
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
  void request(uint8_t sta, uint8_t count, const uint8_t* peer = kApMac) {
    std::vector<uint8_t> body(12, 0);
    body[2] = sta;
    body[3] = 1;
    body[4] = peer[3], body[5] = peer[2], body[6] = peer[1], body[7] = peer[0];
    body[9] = count;
    body[10] = peer[5], body[11] = peer[4];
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
  EXPECT_EQ(innavState.peerHi, 0u) << "the finish clears the address words";
  EXPECT_EQ(innavState.peerLo, 0u);
}

// Eight successes are reported as they are: no capping.
FW_TEST(SlmInNav, EightMeasurementsAreNotCapped) {
  InNav N(chip);
  for (uint32_t i = 0; i < 8; ++i) N.script.push_back({0, kResult + i});
  N.respond();
  N.request(kAp, 8);
  N.chip.run_for(50 * kMs);
  EXPECT_EQ(N.reports(), std::vector<uint32_t>{8});
  EXPECT_FALSE(logged_any("Capping measurements 8 "));
  EXPECT_EQ(innavState.extraSuccesses, 0u);
}

// A frame without an acknowledgement, or acknowledged with a result whose valid bit
// (31) is clear, is an attempt without a success; the last attempt ends the run either
// way: the report follows at once, and no frame beyond the count is sent.
FW_TEST(SlmInNav, AttemptsWithoutASuccess) {
  const struct {
    const char* what;
    std::vector<InNav::Reply> script;
    const char* line;
    uint32_t successes;
  } rows[] = {
      {"second unacknowledged", {{0, kResult}, {3, 0}, {0, kResult + 1}}, "INNAV meas failed\r\n", 2},
      {"last without valid info", {{0, kResult}, {0, kResult & 0x7fffffffu}},
       "innav measurement succeeded but the info is not valid\r\n", 1},
  };
  InNav N(chip);
  N.respond();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    N.script = r.script;
    N.next = 0;
    N.frames = 0;
    const uint32_t reports = innavState.reportsSent;
    N.request(kAp, static_cast<uint8_t>(r.script.size()));
    N.chip.run_for(50 * kMs);
    EXPECT_TRUE(wlan_test::logged(r.line));
    EXPECT_EQ(N.frames, r.script.size());
    EXPECT_EQ(innavState.reportsSent, reports + 1);
    EXPECT_EQ(innavState.lastReported, r.successes);
    EXPECT_EQ(innavState.results[r.successes - 1][0], innav_ResultWord(kResult + r.successes - 1));
  }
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
  // A pattern of distinct bytes: a field saved or put back one byte off shows.
  N.on([&] {
    uint8_t pattern[160];
    for (uint32_t i = 0; i < 160; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 3);
    halWriteDeviceMemory(WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE) + kAp * halTpeGeometry.block, pattern, 160);
  });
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

// While a measurement frame is out, the borrowed entry (first form) has halfword 26's
// low 9 bits 8, flags byte 15 = (low three bits + 0x50) with bits 1 and 2 reset and
// bit 1 set, byte 13's nibble 1, the peer's address and word 4's bits 20 and 21
// clear, and 0xfb08203c has bit 9 clear; the time-out gives the borrowed fields and
// the register back.
FW_TEST(SlmInNav, FirstFormBorrowsTheEntryUntilTheTimeout) {
  struct Row {
    uint8_t fill;
    uint16_t hw26;
    uint8_t flags, b13;
    uint32_t w4, tpeCtrl;
  };
  const Row rows[] = {
      {0xff, 0xfe08, 0x53, 0xf1, 0xffcfffffu, 0xfffffdffu},
      {0x00, 0x0008, 0x52, 0x01, 0, 0},
      {0x0c, 0x0c08, 0x52, 0x01, 0x0c0c0c0cu, 0x0c0c0c0cu},
  };
  InNav N(chip);
  N.respond();  // no script: the frames stay without completion
  auto entry_at = [] { return WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE) + kAp * halTpeGeometry.block; };
  for (const Row& r : rows) {
    SCOPED_TRACE(int{r.fill});
    std::vector<uint8_t> before(32, r.fill), during(32, 0), after(32, 0);
    const uint32_t ctrl = r.fill * 0x01010101u;
    chip.memory().hw_set(INNAV_REG_TPE_CTRL, ctrl);
    N.on([&] { halWriteDeviceMemory(entry_at(), before.data(), 32); });
    // Read while the frame is out: the run to idle after the request reaches the time-out.
    uint32_t tpeDuring = 0;
    N.on([&] {
      slmMsgDispatcher(slm_test::slm_msg(0x123, 20, {0, 0, kAp, 1, 0, 0, 0, 0, 0, 1}), 20);
      halReadDeviceMemory(entry_at(), during.data(), 32);
      tpeDuring = WLAN_Util_RegRead(INNAV_REG_TPE_CTRL);
    });
    // The address words hold the peer (all zero in this request).
    EXPECT_EQ(std::vector<uint8_t>(during.begin(), during.begin() + 6), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(static_cast<uint16_t>(during[26] | during[27] << 8), r.hw26);
    EXPECT_EQ(during[15], r.flags);
    EXPECT_EQ(during[13], r.b13);
    uint32_t w4 = 0;
    std::memcpy(&w4, &during[16], 4);
    EXPECT_EQ(w4, r.w4);
    EXPECT_EQ(tpeDuring, r.tpeCtrl);
    N.chip.run_for(150 * kMs);
    EXPECT_TRUE(logged_any("innav measurement timedout\r\n"));
    N.on([&] { halReadDeviceMemory(entry_at(), after.data(), 32); });
    // Word 4's two bits are not among the borrowed fields.
    std::memcpy(&after[16], &before[16], 4);
    EXPECT_EQ(after, before);
    EXPECT_EQ(N.reg(INNAV_REG_TPE_CTRL), ctrl);
  }
}

// Each measurement frame is a NULL from the BSS's own station (BSSID as address 3)
// with the next sequence number.
FW_TEST(SlmInNav, MeasurementFrames) {
  InNav N(chip);
  const uint8_t own[6] = {0x02, 0, 0, 0, 0x5c, 0x02}, bssid[6] = {0x02, 0, 0, 0, 0x5d, 0x07};
  std::memcpy(N.sta(kSelf).mac, own, 6);
  std::memcpy(N.bss(0).bssid, bssid, 6);
  N.sta(kAp).bssIdx = 0;
  N.script = {{0, kResult}, {0, kResult}, {0, kResult}};
  std::vector<std::vector<uint8_t>> frames;
  N.bmu().set_consumer(SLM_TX_WQ, [&](uint32_t bd) {
    if (N.bmu().hw_pop(SLM_TX_WQ) != bd) return;
    std::vector<uint8_t> f(24);
    const uint8_t* b = N.bmu().bd_bytes(bd);
    // The BD holds the header at byte 44 in big-endian words.
    for (uint32_t i = 0; i < 24; ++i) f[i] = b[44 + ((i & ~3u) + 3 - (i & 3))];
    frames.push_back(f);
    const uint32_t cmem = chip.memory().hw_value(0xfb080f34) & 0x7ff;
    N.bmu().hw_push(bd < cmem ? 27 : 0, bd);
    if (N.next >= N.script.size()) return;
    const InNav::Reply r = N.script[N.next++];
    chip.wlan().tpe().set_measurement_result(0, r.result);
    chip.clock().schedule_in(kMs / 10, [&N, r] { N.tx.complete(r.status); });
  });
  N.request(kAp, 3);
  N.chip.run_for(50 * kMs);
  ASSERT_EQ(frames.size(), 3u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t>& f = frames[i];
    EXPECT_EQ(f[0], 0x48);
    EXPECT_EQ(f[1], 0x01);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 10, f.begin() + 16), std::vector<uint8_t>(own, own + 6));
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 16, f.begin() + 22), std::vector<uint8_t>(bssid, bssid + 6));
    if (i) {
      EXPECT_EQ((f[22] | f[23] << 8) >> 4, (((frames[i - 1][22] | frames[i - 1][23] << 8) >> 4) + 1) & 0xfff);
      EXPECT_EQ(f[22] & 0xf, 0) << "fragment 0";
    }
  }
}

// The request's BSSID record holds the address as the HAL writes it (bytes 12-15 the
// BSSID's bytes 3, 2, 1, 0; byte 18 its byte 5, byte 19 its byte 4), and the measurement
// frame goes to that BSSID (taking byte 12 as the first octet sent a request for
// 02:00:00:00:5b:00 to 00:00:00:02:00:5b).
FW_TEST(SlmInNav, MeasurementFrameGoesToTheRequestedBssid) {
  InNav N(chip);
  static const uint8_t kPeer[6] = {0x02, 0x34, 0x56, 0x78, 0x9a, 0xbc};  // every octet its own
  N.request(kAp, 1, kPeer);
  std::vector<sim::TxFrame> out = N.tx.take();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_GE(out[0].frame.size(), 10u);
  EXPECT_EQ(std::vector<uint8_t>(out[0].frame.begin() + 4, out[0].frame.begin() + 10),
            std::vector<uint8_t>(kPeer, kPeer + 6));
}

// The later revisions' set-up: bit 14 of 0xfb016404, then the round-trip mode
// register's fields A (1 for mode 0), B (1 for mode 3) and C (1 for modes 0 and 3,
// 2 for mode 2); any other revision is left alone.
FW_TEST(SlmInNav, ChipSetupByModeAndRevision) {
  const struct {
    uint32_t revision, mode, value;
    bool applied;
  } rows[] = {
      {0x20010000, 0, 0x11, true}, {0x20060000, 1, 0x00, true},  {0x20030000, 2, 0x02, true},
      {0x20010000, 3, 0x09, true}, {0x20050000, 4, 0x00, true},  {0x20000000, 0, 0, false},
      {0x20070000, 0, 0, false},   {0x20020001, 0, 0, false},    {0x2000ffff, 0, 0, false},
  };
  InNav N(chip);
  const uint32_t modeReg = agcAddr(RWLAN_AGC_BDD8_REG);
  ASSERT_NE(modeReg, 0u);
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.revision << " mode " << r.mode);
    N.pMac->hal.chipRevision = r.revision;
    chip.memory().hw_set(INNAV_REG_RTT_ENABLE, 0);
    chip.memory().hw_set(modeReg, 0xffffffffu);
    N.on([&] { innav_ChipSetup(r.mode); });
    EXPECT_EQ(N.reg(INNAV_REG_RTT_ENABLE), r.applied ? 1u << 14 : 0u);
    EXPECT_EQ(N.reg(modeReg), r.applied ? r.value : 0xffffffffu);
  }
}

}  // namespace
