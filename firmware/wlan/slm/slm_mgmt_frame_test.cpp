// Beacon parsing (the scapy-built fixtures in received BDs), the quiet element
// on virtual time with its BTQM reason, the VHT group-ID frame and the SNR average.
#include <gtest/gtest.h>

#include <string>

#include "hal_ps.h"
#include "slm_mgmt_frame.h"
#include "slm_net_test_support.h"
#include "slm_rx_route.h"
#include "slm_tx.h"
#include "wlan_util_io.h"
#include "testdata/rx_frames.inc"

namespace {

using slm_net::frame;
using slm_net::kAp;
using slm_net::kApMac;
using slm_net::kMe;
using slm_net::kOther;
using slm_net::kSelf;
using slm_net::Net;

constexpr uint64_t kMs = 19200;

sim::RxFields from_ap(uint8_t snr = 20) {
  sim::RxFields f;
  f.tx_sta = kAp;
  f.rx_sta = kSelf;
  f.snr = snr;
  return f;
}

// Parses a frame as the receive handler does: the BD copied into the beacon buffer.
uint32_t parse(Net& N, const std::vector<uint8_t>& f, uint8_t* tim = nullptr, uint32_t word0 = 0,
               uint32_t inPowerSave = 0) {
  sim::RxFields fields = from_ap();
  fields.word0_bits = word0;
  const uint32_t bd = N.rx.take_free_bd();
  N.rx.write(bd, f, fields);
  static uint8_t buffer[2048];
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, N.bmu().bd_bytes(bd), 128);
  N.bmu().hw_push(0, bd);
  uint32_t r = 99;
  uint8_t t = tim ? *tim : 0;
  N.on([&] { r = CommonUtility_ParseBeacon(buffer, inPowerSave, &t, &N.bss(0)); });
  if (tim) *tim = t;
  return r;
}

// Without the host's link-monitor feature the interval, capabilities and the IE
// filter are tracked only for a beacon parsed in power save (argument 1).
FW_TEST(SlmBeacon, TrackingWithoutTheFeatureOnlyInPowerSave) {
  Net N(chip);
  auto& ps = N.rec().ps;
  ps.beaconInterval = 100;
  ps.capability = 0x0104;
  parse(N, kBeaconPlain, nullptr, 0, 1);  // the first beacon after association
  struct Row {
    const char* what;
    const std::vector<uint8_t>* beacon;
    uint32_t inPowerSave, result;
  } rows[] = {
      {"interval changed, awake", &kBeaconInterval200, 0, 0},
      {"interval changed, state 2", &kBeaconInterval200, 2, 0},
      {"interval changed, in power save", &kBeaconInterval200, 1, 16},
      {"capabilities changed, awake", &kBeaconCap, 0, 0},
      {"capabilities changed, in power save", &kBeaconCap, 1, 16},
  };
  for (const Row& r : rows) EXPECT_EQ(parse(N, *r.beacon, nullptr, 0, r.inPowerSave), r.result) << r.what;
}

// Of the vendor elements in the IE filter only a WPA element counts: four bytes
// or more starting 00 50 F2 01. Its appearing and its going away are forwarded.
FW_TEST(SlmBeacon, IeFilterCountsOnlyTheWpaVendorElement) {
  Net N(chip, {8});
  auto& ps = N.rec().ps;
  ps.beaconInterval = 100;
  ps.capability = 0x0401;
  N.rec().pwr.aBcnIeFilter[0] = PwrSaveIeFilterEntry{221, 0, {}, {}, {}, {}, {}};
  N.rec().pwr.uBcnIeFilterCount = 1;
  ps.ieFilter[221 / 8] = static_cast<uint8_t>(1u << (221 % 8));
  parse(N, kBeaconPlain);
  struct Row {
    const char* what;
    const std::vector<uint8_t>* beacon;
    uint32_t result;
  } rows[] = {
      {"a WMM element does not count", &kBeaconWmm, 0},
      {"a 4-byte WPA element appears", &kBeaconWpa4, 16},
      {"and stays", &kBeaconWpa4, 0},
      {"only a WMM element again", &kBeaconWmm, 16},
  };
  for (const Row& r : rows) EXPECT_EQ(parse(N, *r.beacon), r.result) << r.what;
}

// One table of beacons, parsed in order (the state carries from row to row).
FW_TEST(SlmBeacon, ParseTable) {
  Net N(chip, {8});
  auto& ps = N.rec().ps;
  ps.beaconInterval = 100;
  ps.capability = 0x0104;
  struct Row {
    const char* what;
    const std::vector<uint8_t>* beacon;
    uint32_t result;
  } rows[] = {
      {"12-byte body, first after association", &kBeaconPlain, 16},
      {"12-byte body", &kBeaconPlain, 0},
      {"TIM period 1 count 0", &kBeaconTim, 0},
      {"TIM period 3: the period is stored once", &kBeaconTimPeriod3, 0},
      {"TIM period 1 count 1", &kBeaconTimCount1, 17},
      {"3-byte TIM", &kBeaconTimShort, 17},
      {"2-byte TIM", &kBeaconTim2Bytes, 17},
      {"1-byte TIM", &kBeaconTim1Byte, 17},
      {"element past the body", &kBeaconOverrun, 17},
      {"zero timestamp", &kBeaconZeroTs, 17},
      {"beacon interval changed", &kBeaconInterval200, 16},
      {"beacon interval changed back", &kBeaconPlain, 16},
      {"capabilities changed", &kBeaconCap, 16},
      {"capabilities as before", &kBeaconCap, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(parse(N, *r.beacon), r.result) << r.what;
  EXPECT_EQ(N.rec().pwr.uBssPsFlags >> 19 & 0xff, 1u);
  // An ignore mask of 0xffff: capabilities are not tracked.
  ps.capIgnoreMask = 0xffff;
  EXPECT_EQ(parse(N, kBeaconPlain), 0u);
  ps.capIgnoreMask = 0;
  EXPECT_EQ(parse(N, kBeaconCap), 0u);
  // An element of the IE filter appearing is forwarded once.
  ps.ieFilter[0] = 1;  // element 0 (SSID)
  EXPECT_EQ(parse(N, kBeaconSsid), 16u);
  EXPECT_EQ(parse(N, kBeaconSsid), 0u);
  EXPECT_EQ(parse(N, kBeaconCap), 16u);  // and its going away
  // Trailing bytes: nine malformed beacons, the tenth accepted and then kept.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(parse(N, kBeaconTrailing2), 17u) << i;
  EXPECT_EQ(parse(N, kBeaconTrailing2), 0u);
  EXPECT_EQ(parse(N, kBeaconTrailing2), 0u);
  EXPECT_EQ(ps.malformedCount, 11u);
  EXPECT_EQ(parse(N, kBeaconPlain), 0u);
  EXPECT_EQ(ps.malformedCount, 0u);
  // The TIM goes to power save's processing; BD bit 12 with the status block's
  // bit 4 forces the forwarding; without the TSF register nothing is parsed.
  uint8_t tim = 9;
  gHalFwConfig.flags |= 0x2;  // reference TBTT adjustment on
  N.rec().pwr.ullRefTbtt = 0;
  EXPECT_EQ(parse(N, kBeaconTim, &tim), 0u);
  EXPECT_EQ(tim, 0u);
  EXPECT_NE(N.rec().pwr.ullRefTbtt, 0u) << "power save took the first reference TBTT from the beacon";
  // A beacon without a TIM leaves the TIM result and the reference TBTT alone.
  N.rec().pwr.ullRefTbtt = 0;
  tim = 0xee;
  EXPECT_EQ(parse(N, kBeaconPlain, &tim), 0u);
  EXPECT_EQ(tim, 0u) << "a beacon without a TIM answers 0";
  EXPECT_EQ(N.rec().pwr.ullRefTbtt, 0u);
  gHalFwConfig.flags &= ~0x2u;
  // BD word 0 bit 12 forces the forwarding, only with bit 4 of the status block's flag word.
  const uint32_t flags = N.status_flags();
  N.set_status_flags(flags & ~(1u << 4));
  EXPECT_EQ(parse(N, kBeaconPlain, nullptr, 1u << 12), 0u);
  N.set_status_flags(flags | 1u << 4);
  EXPECT_EQ(parse(N, kBeaconPlain, nullptr, 1u << 12), 16u);
  EXPECT_EQ(parse(N, kBeaconPlain), 0u);
  N.set_status_flags(flags);
  // A BSS waiting for its first beacon (power-save bit 9) is told once: the bit is cleared.
  N.rec().pwr.uBssPsFlags |= 1u << 9;
  parse(N, kBeaconPlain);
  EXPECT_EQ(N.rec().pwr.uBssPsFlags & 3u << 9, 0u);
  N.rec().pwr.pTsfLoReg = 0;
  EXPECT_EQ(parse(N, kBeaconPlain), 25u);
  EXPECT_TRUE(slm_net::logged_any("CommonUtility_ParseBeacon() TSF register is not yet initialized.\r\n"));
  EXPECT_TRUE(slm_net::logged_any("Improper Beacon line due to invalid Dtim count (1) and period (1)\r\n"));
  EXPECT_TRUE(slm_net::logged_any("Improper Beacon line due to invalid Dtim count (0) and period (2)\r\n"));
  EXPECT_TRUE(slm_net::logged_any("Improper Beacon line due to invalid Dtim count (0) and period (0)\r\n"))
      << "a TIM too short for its count and period reads both as 0";
  EXPECT_TRUE(slm_net::logged_any("Not resetting malformed bcn variable"));
}

// The quiet element on virtual time: the interval timer from the TSF, then the
// BSS's stations disabled for reason 4 (command 6) for the duration and enabled
// again (command 1).
FW_TEST(SlmBeacon, QuietElementOnVirtualTime) {
  Net N(chip);
  auto& quiet = N.rec().quiet;
  N.rx.inject(7, kBeaconQuiet, from_ap());
  N.chip.run_for(2 * kMs);
  ASSERT_NE(quiet.flags & SLM_QUIET_INTERVAL, 0u);
  const uint64_t tsf = N.chip.wlan().mtu().tsf(0);
  ASSERT_GT(quiet.start, tsf);
  EXPECT_EQ(quiet.end - quiet.start, 10u * 1024);
  EXPECT_EQ(quiet.start % (100 * 1024), 5u * 1024);  // a TBTT plus the offset
  const size_t n = N.bmu().station(kAp).commands.size();
  N.chip.run_for((quiet.start - tsf) / 1000 * kMs + 2 * kMs);
  EXPECT_NE(quiet.flags & SLM_QUIET_DURATION, 0u);
  EXPECT_EQ(slmCommonGetStaPrivInfo(kAp)->btqmDisableReasons, 4u);
  EXPECT_EQ(N.bmu().station(kAp).last_command, 6u);
  N.chip.run_for(15 * kMs);
  EXPECT_EQ(quiet.flags, 0u);
  EXPECT_EQ(slmCommonGetStaPrivInfo(kAp)->btqmDisableReasons, 0u);
  const std::vector<uint32_t>& all = N.bmu().station(kAp).commands;
  EXPECT_EQ(std::vector<uint32_t>(all.begin() + n, all.end()), (std::vector<uint32_t>{6, 1}));
  EXPECT_TRUE(slm_net::logged_any("QuietDurationTimerHandler"));
}

// Durations of 5000 TU are processed, 5001 ignored; a short element is ignored;
// an element whose count equals its period leaves the pending schedule; the
// quiet state and the restart after power save.
FW_TEST(SlmBeacon, QuietElementEdges) {
  Net N(chip);
  N.bss(0).beaconInterval = 1000;  // the quiet period starts two seconds ahead
  auto& quiet = N.rec().quiet;
  parse(N, kBeaconQuietLong);
  EXPECT_EQ(quiet.flags, 0u);
  EXPECT_TRUE(slm_net::logged_any("Quiet duration is more than 5sec ignore quiet duration 0x1389"));
  parse(N, kBeaconQuietShort);
  EXPECT_EQ(quiet.flags, 0u);
  parse(N, kBeaconQuietMax);
  EXPECT_EQ(quiet.flags, SLM_QUIET_INTERVAL);
  EXPECT_EQ(quiet.end - quiet.start, 5000u * 1024);
  const uint64_t start = quiet.start;
  parse(N, kBeaconQuietCountIsPeriod);
  EXPECT_EQ(quiet.start, start);
  uint64_t left = 0;
  uint32_t state = 9;
  N.on([&] { state = Common_GetQuietState(0, &left); });
  EXPECT_EQ(state, 1u);
  EXPECT_GT(left, 0u);
  N.on([&] {
    CorexTimer_Stop(&quiet.interval);
    EXPECT_EQ(Common_restartQuietProcessing(0), 1u);
  });
  EXPECT_TRUE(quiet.interval.active);
  N.on([&] { Common_StopQuietProcessing(&N.bss(0)); });
  EXPECT_EQ(quiet.flags, 0u);
  EXPECT_FALSE(quiet.interval.active);
  N.on([&] { EXPECT_EQ(Common_GetQuietState(2, &left), 3u); });
  // The start is `count` beacon intervals after the last TBTT, plus the offset: count 2
  // with no offset lies between one and two intervals ahead.
  parse(N, kBeaconQuietMax);
  ASSERT_EQ(quiet.flags, SLM_QUIET_INTERVAL);
  const uint64_t tsf = N.chip.wlan().mtu().tsf(0);
  EXPECT_EQ(quiet.start % (1000 * 1024), 0u);
  EXPECT_GT(quiet.start - tsf, 950u * 1024);  // the TSF read just after the parse
  EXPECT_LE(quiet.start - tsf, 2000u * 1024);
  N.on([&] { Common_StopQuietProcessing(&N.bss(0)); });
  // A period of 1 is a quiet period; a count, period or duration of 0 stops the processing.
  struct Row {
    const char* what;
    const std::vector<uint8_t>* beacon;
    uint32_t flags;
  } rows[] = {
      {"period 1", &kBeaconQuietPeriod1, SLM_QUIET_INTERVAL},
      {"period 0", &kBeaconQuietPeriod0, 0},
      {"period 1 again", &kBeaconQuietPeriod1, SLM_QUIET_INTERVAL},
      {"duration 0", &kBeaconQuietDuration0, 0},
  };
  for (const Row& r : rows) {
    parse(N, *r.beacon);
    EXPECT_EQ(quiet.flags, r.flags) << r.what;
  }
  N.on([&] { Common_ProcessQuietElement(&N.bss(0), nullptr); });
  EXPECT_EQ(quiet.flags, 0u) << "no element starts nothing";
}

// The VHT group-ID frame of a MU-MIMO access point: a 26-byte payload fills the
// twelve group registers; 25 bytes are ignored.
FW_TEST(SlmBeacon, VhtGroupIdFrame) {
  Net N(chip);
  std::vector<uint8_t> body = {21, 1};
  for (uint8_t i = 0; i < 24; ++i) body.push_back(static_cast<uint8_t>(0x10 + i));
  for (size_t len : {size_t{25}, size_t{26}}) {
    std::vector<uint8_t> f = frame(0xd0, 0, kMe, kApMac, std::vector<uint8_t>(body.begin(), body.begin() + len));
    const uint32_t bd = N.rx.take_free_bd();
    N.rx.write(bd, f, from_ap());
    std::vector<uint8_t> copy(N.bmu().bd_bytes(bd), N.bmu().bd_bytes(bd) + 128);
    N.bmu().hw_push(0, bd);
    N.on([&] {
      CommonUtility_ClearVhtGroupRegs();
      CommonUtility_ParseActionFrame(0, copy.data());
    });
    if (len == 25) {
      EXPECT_EQ(N.reg(SLM_REG_VHT_GROUP), 0u);
      EXPECT_TRUE(slm_net::logged_any("Ignore Action frm due to payload len 25"));
      continue;
    }
    for (uint32_t i = 0; i < 12; ++i)
      EXPECT_EQ(N.reg(SLM_REG_VHT_GROUP + 4 * i), uint32_t{body[2 + 2 * i]} | uint32_t{body[3 + 2 * i]} << 8) << i;
  }
  EXPECT_TRUE(slm_net::logged_any("MSA Reg0 value 1110"));
  EXPECT_EQ(N.reg(0xfb00f1d0), 0x2726u);
}

// The average beacon SNR: values 0 and 35 are not samples; halves round up (one more when
// 2 x remainder >= count: a single sample is itself, a third stays down; see the departures).
FW_TEST(SlmBeacon, SnrAverage) {
  Net N(chip);
  auto& ps = N.rec().ps;
  struct Case {
    std::vector<uint8_t> samples;
    uint8_t average;
  } cases[] = {{{10, 11}, 11}, {{5, 5, 5, 6}, 5}, {{20}, 20}, {{0, 35, 20}, 20}, {{}, 35}, {{0, 35}, 35},
               {{10, 10, 11}, 10}, {{10, 10, 11, 11}, 11}};
  for (const Case& c : cases) {
    std::memset(ps.snr, 0, sizeof ps.snr);
    for (size_t i = 0; i < c.samples.size(); ++i) {
      ps.snr[i][0] = 1;
      ps.snr[i][1] = c.samples[i];
    }
    uint8_t avg = 0;
    N.on([&] { avg = CommonUtility_getSNR(kAp); });
    EXPECT_EQ(avg, c.average) << c.samples.size();
  }
  // Samples come from the beacons' BDs, capped at 35.
  std::memset(ps.snr, 0, sizeof ps.snr);
  ps.snrIndex = 19;
  sim::RxFields f = from_ap(100);
  const uint32_t bd = N.rx.take_free_bd();
  N.rx.write(bd, kBeaconPlain, f);
  static uint8_t buffer[2048];
  std::memcpy(buffer, N.bmu().bd_bytes(bd), 128);
  N.bmu().hw_push(0, bd);
  uint8_t tim = 0;
  N.on([&] { CommonUtility_ParseBeacon(buffer, 0, &tim, &N.bss(0)); });
  EXPECT_EQ(ps.snrIndex, 0u);
  EXPECT_EQ(ps.snr[0][1], 35u);
  parse(N, kBeaconPlain);  // SNR 20 into the next slot
  EXPECT_EQ(ps.snrIndex, 1u);
  EXPECT_EQ(ps.snr[1][0], 1u);
  EXPECT_EQ(ps.snr[1][1], 20u);
  ps.snrIndex = 20;
  uint8_t avg = 0;
  N.on([&] { avg = CommonUtility_getSNR(kAp); });
  EXPECT_EQ(avg, 35u);
  N.on([&] { avg = CommonUtility_getSNR(40); });
  EXPECT_EQ(avg, 0u);
}

}  // namespace
