// IBSS peers on BSS 0 as an IBSS (role 2, the host's feature 26): the heartbeat
// timeout by peer count, silent peers probed with NULL frames on the air and an
// unanswered probe reported to the host (543 -> 203), the beacon check on BDs the
// test fills, the RSSI ring and its average, the freshness window in microseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "chip_clock.h"
#include "hal_table.h"
#include "pwrsave_bmps_tsf.h"
#include "slm_ibss.h"
#include "slm_net_test_support.h"
#include "slm_pm_frm.h"
#include "slm_tx.h"

namespace {

using namespace slm_net;

constexpr uint64_t kMs = sim::Clock::kTicksPerSecond / 1000;

struct Ibss : Net {
  explicit Ibss(sim::Chip& c) : Net(c, {26}) {
    rig.open_ports();
    bss(0).systemRole = 2;
    bss(0).bcastStaIdx = 0;
    rec().maxMissedBeacons = 10;
    std::memcpy(bss(0).ssid, "\x04mesh", 5);
  }
  tIbssBssState& st() { return rec().ibss; }
  uint32_t start(uint8_t peers) {
    st().numPeers = peers;
    on([&] { IBSS_StartHeartBeatTimer(&bss(0)); });
    return st().heartbeatTimer.active ? st().heartbeatTimer.period : 0;
  }
  std::vector<std::vector<uint8_t>> host() {
    chip.run_until_idle();
    return rig.apps.read_packets(rig.wlan);
  }
};

FW_TEST(SlmIbss, TimeoutByPeerCount) {
  Ibss I(chip);
  const struct {
    uint8_t peers;
    uint32_t ms;
  } rows[] = {{0, 0}, {1, 1000}, {8, 1000}, {9, 2000}, {16, 2000}, {17, 3000}, {25, 4000}};
  for (const auto& r : rows) EXPECT_EQ(I.start(r.peers), r.ms) << int(r.peers);
  EXPECT_TRUE(wlan_test::logged("numberOfPeers 9 ucMaxMissBeacon 10, tuBeaconInterval 100, nCountInMiliSecond 2000"));
  tHalBssEntry* none = nullptr;
  I.on([&] { IBSS_StartHeartBeatTimer(none); });
  EXPECT_TRUE(wlan_test::logged("IBSS_StartHeartBeatTimer :Unknown Bss Ctxt"));
}

// A peer the HAL adds to the IBSS starts from the BSS's TSF (not from 0, which would
// make it stale at once) and the peers are counted again for the heartbeat.
FW_TEST(SlmIbss, AddedPeerStartsFromTheTsf) {
  Ibss I(chip);
  constexpr uint64_t kTsf = 0x123456789abcull;
  PwrSave_SetBssTsfReg(&I.bss(0));
  I.chip.wlan().mtu().set_tsf(0, kTsf);
  I.on([&] {
    I.sta(kOther).updateFlag = 0;
    Common_AddSta(kOther, 0);
  });
  const uint64_t seen = slmCommonGetStaPrivInfo(kOther)->ibssLastSeen;
  EXPECT_GE(seen, kTsf);
  EXPECT_LT(seen, kTsf + 1000000) << "within a second of the TSF set";
  EXPECT_EQ(I.st().numPeers, 2u) << "counted again: stations 1 and 3";
  EXPECT_EQ(I.st().heartbeatTimer.period, 1000u);
}

// Peers 1 and 3 join. In the first period 1 was heard within T/2 (fresh: only
// marked) and 3 was not: 3 is probed, its unacknowledged probe reaches the host as
// 203. In the second period 1, marked and silent, is probed; acknowledged, nothing
// is reported.
FW_TEST(SlmIbss, SilentPeerProbedAndReported) {
  Ibss I(chip);
  uint64_t t0 = 0;
  I.on([&] {
    for (uint8_t s : {kAp, kOther}) {
      Common_IbssStaInitTsf(slmCommonGetStaPrivInfo(s), &I.bss(0));
      slmIbssHeartbeatStart(s);
    }
    t0 = I.chip.clock().now();
  });
  EXPECT_EQ(I.st().numPeers, 2u);
  ASSERT_EQ(I.st().heartbeatTimer.period, 1000u);
  I.host();
  I.chip.run_for(t0 + 700 * kMs - I.chip.clock().now());
  I.on([&] { slmCommonGetStaPrivInfo(kAp)->ibssLastSeen = PwrSave_GetBssTsf(halBssTableGetBssInfo(0)); });
  I.chip.run_for(t0 + 1002 * kMs - I.chip.clock().now());
  std::vector<sim::TxFrame> f = I.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].frame[0], 0x48);  // NULL
  EXPECT_EQ(f[0].frame[1], 0x00);  // no DS bits in an IBSS
  EXPECT_TRUE(std::equal(f[0].frame.begin() + 4, f[0].frame.begin() + 10, I.sta(kOther).mac));
  EXPECT_TRUE(logged_any("IBSS_Heartbeat_TimerHandler :Probing StaIdx:3"));
  EXPECT_EQ(slmCommonGetStaPrivInfo(kAp)->ibssMissed, 1);
  I.tx.complete(3);  // not acknowledged
  I.chip.run_for(2 * kMs);
  uint32_t inactive = 0;
  for (const auto& p : I.host())
    if (p.size() >= 10 && p[0] == 203) {
      ++inactive;
      EXPECT_EQ(p[8], 0);
      EXPECT_EQ(p[9], kOther);
    }
  EXPECT_EQ(inactive, 1u);
  EXPECT_TRUE(logged_any("Sending RWLANFW_FW2HOST_IBSS_PEER_INACTIVITY_IND for bssIdx:0 staIdx:3"));
  I.chip.run_for(t0 + 2002 * kMs - I.chip.clock().now());
  for (int k = 0; k < 2; ++k) {  // both silent now, one frame at a time
    ASSERT_EQ(I.tx.take().size(), 1u) << k;
    I.tx.complete(0);
    I.chip.run_for(2 * kMs);
  }
  for (const auto& p : I.host()) EXPECT_NE(p[0], 203);
}

// A peer heard T/2 ago (T in ms, the TSFs in us) is fresh; later it is not.
FW_TEST(SlmIbss, FreshnessWindowInMicroseconds) {
  Ibss I(chip);
  const uint64_t now = 50'000'000;
  EXPECT_TRUE(IBSS_PeerFresh(now - 500'000, now, 1000));
  EXPECT_FALSE(IBSS_PeerFresh(now - 500'001, now, 1000));
  EXPECT_TRUE(IBSS_PeerFresh(now + 10, now, 1000));  // ahead of the TSF
  EXPECT_TRUE(IBSS_PeerFresh(now - 400'000, now, 1000)) << "T/2 is 500 ms, not 500 us";
}

std::vector<uint8_t> ibss_beacon(uint16_t cap, const std::vector<uint8_t>& elements) {
  std::vector<uint8_t> body = {1, 2, 3, 4, 5, 6, 7, 8, 100, 0, static_cast<uint8_t>(cap), static_cast<uint8_t>(cap >> 8)};
  body.insert(body.end(), elements.begin(), elements.end());
  return frame(0x80, 0, kBcast, kApMac, body);
}

FW_TEST(SlmIbss, BeaconCheckTable) {
  Ibss I(chip);
  std::vector<uint8_t> ssid33(35, 'x');
  ssid33[0] = 0, ssid33[1] = 33;
  const struct {
    std::vector<uint8_t> frame;
    uint32_t result;
    const char* line;
  } rows[] = {
      {ibss_beacon(0x0002, {0, 4, 'm', 'e', 's', 'h', 1, 1, 0x82}), 1, "IBSS_ParseBeacon: Fwd to host"},
      {ibss_beacon(0x0002, {0, 4, 'm', 'e', 's', 'k'}), 0, nullptr},
      {ibss_beacon(0x0002, {0, 3, 'm', 'e', 's'}), 0, nullptr},
      {ibss_beacon(0x0001, {0, 4, 'm', 'e', 's', 'h'}), 0, "Beacon from a non-IBSS network"},
      {ibss_beacon(0x0002, ssid33), 0, "Improper Beacon (254) due to usBufLen Invalid (0<12)"},  // past the BD
      {ibss_beacon(0x0002, {3, 1, 6}), 0, "Missing SSID\n"},
      {ibss_beacon(0x0002, {0}), 0, "Improper Beacon(254) due to invalid usRemBufLen 1\r\n"},
      {ibss_beacon(0x0002, {0, 9, 'm'}), 0, "Improper Beacon(254) due to invalid usRemBufLen (3<11)\r\n"},
      {frame(0x80, 0, kBcast, kApMac, {1, 2, 3}), 0, "Improper Beacon (254) due to usBufLen Invalid (3<12)\r\n"},
  };
  for (const auto& r : rows) {
    const uint32_t bd = I.rx.take_free_bd();
    ASSERT_NE(bd, 0u);
    I.rx.write(bd, r.frame, sim::RxFields{});
    uint32_t got = 9;
    I.on([&] { got = IBSS_ParseBeacon(bd, &I.bss(0)); });
    EXPECT_EQ(got, r.result) << (r.line ? r.line : "");
    if (r.line) {
      EXPECT_TRUE(wlan_test::logged(r.line)) << r.line;
    }
  }
  // The check on a copy: a 33-byte SSID (longer than a receive BD holds).
  std::vector<uint8_t> body = ibss_beacon(0x0002, ssid33);
  body.erase(body.begin(), body.begin() + 24);
  uint32_t got = 9;
  I.on([&] { got = IBSS_CheckBeaconBody(body.data(), static_cast<uint32_t>(body.size()), 5, &I.bss(0)); });
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(wlan_test::logged("SSID length 33 corrupted\n"));
  body = ibss_beacon(0x0002, {0, 4, 'm', 'e', 's', 'h', 5, 40});
  body.erase(body.begin(), body.begin() + 24);
  body.resize(body.size() + 30, 0);  // a longer frame than a BD holds
  body[body.size() - 30] = 221;
  body[body.size() - 29] = 28;
  I.on([&] { got = IBSS_CheckBeaconBody(body.data(), static_cast<uint32_t>(body.size()), 5, &I.bss(0)); });
  EXPECT_EQ(got, 1u);
}

// The body a BD names must lie in the BD's copy: from the frame's start (byte 44) to
// its end (byte 128, with the swap's round-up); a body outside is no body at all.
FW_TEST(SlmIbss, BeaconBodyBoundsInTheBd) {
  Ibss I(chip);
  std::vector<uint8_t> body = {1, 2, 3, 4, 5, 6, 7, 8, 100, 0, 2, 0, 0, 4, 'm', 'e', 's', 'h'};
  const uint32_t len = static_cast<uint32_t>(body.size());  // 18, 20 with the round-up
  body.resize(20, 0);
  slmCommonSwapWords(body.data(), 20);  // the BD holds the body word-swapped
  const struct {
    uint32_t offset, result;
  } rows[] = {{44, 1}, {43, 0}, {108, 1}, {109, 0}};
  for (const auto& r : rows) {
    const uint32_t bd = I.rx.take_free_bd();
    ASSERT_NE(bd, 0u);
    I.rx.write(bd, ibss_beacon(0x0002, {0, 4, 'm', 'e', 's', 'h'}), sim::RxFields{});
    uint32_t got = 9;
    I.on([&] {
      uint8_t b[SLM_BD_LEN] = {};
      ASSERT_TRUE(slmCommonReadBd(bd, b));
      const uint32_t w3 = (hal_bytes::ld32(b + 12) & ~(0x1ffu << 7 | 0xffu << 24)) | r.offset << 7;
      hal_bytes::st32(b + 12, w3);  // header length 0: the body is the whole MPDU
      hal_bytes::st32(b + 16, (hal_bytes::ld32(b + 16) & 0xffffu) | len << 16);
      std::memcpy(b + r.offset, body.data(), std::min<size_t>(20, SLM_BD_LEN - r.offset));
      slmCommonWriteBd(bd, b);
      got = IBSS_ParseBeacon(bd, &I.bss(0));
    });
    EXPECT_EQ(got, r.result) << "body at " << r.offset;
  }
}

// 40 samples of 40 average -60 (196 as the byte); no samples give 156; a period
// without a frame repeats the last sample; the wrap clears the fresh flags.
FW_TEST(SlmIbss, RssiRingAndAverage) {
  Ibss I(chip);
  uint8_t avg = 0;
  I.on([&] {
    IBSS_RssiReset(slmCommonGetStaPrivInfo(kAp));
    slmCommonGetStaAvgRssi(kAp, &avg);
  });
  EXPECT_EQ(avg, 156);
  I.on([&] {
    for (int i = 0; i < 40; ++i) {
      IBSS_RssiAddSample(kAp, 40);
      IBSS_RssiUpdate_TimerHandler(&I.bss(0));
    }
    slmCommonGetStaAvgRssi(kAp, &avg);
  });
  const tIbssRssiRing& r = slmCommonGetStaPrivInfo(kAp)->ibssRssi;
  EXPECT_EQ(avg, 196);
  EXPECT_EQ(r.count, 40);
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(r.entry[5].fresh, 0);
  // One sample of 30, then two periods without frames: 30 twice more.
  I.on([&] {
    IBSS_RssiAddSample(kAp, 30);
    IBSS_RssiUpdate_TimerHandler(&I.bss(0));
    IBSS_RssiUpdate_TimerHandler(&I.bss(0));
    IBSS_RssiUpdate_TimerHandler(&I.bss(0));
    slmCommonGetStaAvgRssi(kAp, &avg);
  });
  EXPECT_EQ(r.entry[0].sample, 30);
  EXPECT_EQ(r.entry[1].sample, 30);
  EXPECT_EQ(r.entry[2].sample, 30);
  EXPECT_EQ(r.sum, 37u * 40 + 3 * 30);
  EXPECT_EQ(avg, static_cast<uint8_t>(39 - 100));  // 1570 / 40 = 39.25
  I.on([&] { IBSS_DumpRssiTable(kAp); });
  EXPECT_TRUE(wlan_test::logged("IBSS: staIdx:1 numOfSamples:40 currIdx:3 Rssi:-61"));
}

// A peer's beacon on the receive queue adds its RSSI to the peer's ring (the HAL's
// handlers read the average); the IBSS's BSS add starts the RSSI timer.
FW_TEST(SlmIbss, BeaconsSampleThePeersRssi) {
  Ibss I(chip);
  I.on([&] { IBSS_RssiReset(slmCommonGetStaPrivInfo(kAp)); });
  sim::RxFields f;
  f.tx_sta = kAp;
  f.rssi = static_cast<uint8_t>(-55 + 100);
  I.inject(7, ibss_beacon(0x0002, {0, 4, 'm', 'e', 's', 'h'}), f);
  const tIbssRssiRing& r = slmCommonGetStaPrivInfo(kAp)->ibssRssi;
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.entry[r.index].sample, -55 + 100);
  EXPECT_EQ(r.entry[r.index].fresh, 1);
  uint8_t avg = 0;
  I.on([&] { slmCommonGetStaAvgRssi(kAp, &avg); });
  EXPECT_EQ(static_cast<int8_t>(avg), -55) << "a lone sample is the average";
  EXPECT_EQ(I.st().rssiTimer.callback, nullptr);
  I.on([&] { CommonAddBss(0, 0); });
  EXPECT_EQ(I.st().rssiTimer.callback, IBSS_RssiUpdate_TimerHandler) << "started";
  EXPECT_EQ(I.st().rssiTimer.period, 25u) << "beacon interval 100 / 4";
}

// The dump logs the first 20 samples and the ring's state; an index past the station
// table has no ring, no average and no heartbeat, and a station of no BSS (index 2)
// starts none.
FW_TEST(SlmIbss, RingDumpAndStationsOutsideTheTable) {
  Ibss I(chip);
  I.on([&] {
    IBSS_RssiReset(slmCommonGetStaPrivInfo(kAp));
    for (uint8_t i = 1; i <= 20; ++i) {
      IBSS_RssiAddSample(kAp, i);
      IBSS_RssiUpdate_TimerHandler(&I.bss(0));
    }
    IBSS_DumpRssiTable(kAp);
  });
  EXPECT_TRUE(wlan_test::logged("IBSS: staIdx:1 RSSI Table: ** 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20"));
  // 210 / 20 = 10 remainder 10, at least half the count: 11, minus 100.
  EXPECT_TRUE(wlan_test::logged("IBSS: staIdx:1 numOfSamples:20 currIdx:20 Rssi:-89"));
  uint8_t avg = 0;
  uint32_t started = 9;
  I.on([&] {
    IBSS_RssiAddSample(SLM_NUM_STA, 7);
    slmCommonGetStaAvgRssi(SLM_NUM_STA, &avg);
    IBSS_DumpRssiTable(SLM_NUM_STA);
    started = slmIbssHeartbeatStart(SLM_NUM_STA);
  });
  EXPECT_EQ(avg, 156);
  EXPECT_EQ(started, 0u);
  EXPECT_FALSE(I.st().heartbeatTimer.active);
  I.on([&] {
    I.sta(kOther).bssIdx = 2;
    slmIbssHeartbeatStart(kOther);
    I.sta(kOther).bssIdx = 0;
  });
  EXPECT_FALSE(I.st().heartbeatTimer.active);
}

}  // namespace
