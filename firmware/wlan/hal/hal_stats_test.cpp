// The statistics messages through "WLAN_CTRL" on the infrastructure BSS: GET_STATS from
// counters the test writes into the AP station's TPE statistics area, the counter
// registers and the DPU descriptors; the transmit-rate information; the station
// delete's totals; TSM_STATS from the BMU model's delay bins.
#include <gtest/gtest.h>

#include <cstring>

#include "chip_wlan.h"
#include "chip_wlan_tpe.h"
#include "firmware_test.h"
#include "hal_ps.h"
#include "hal_chmove_test_support.h"
#include "hal_mem_map.h"
#include "hal_ra_adapt.h"
#include "hal_rate_table.h"
#include "hal_stats.h"
#include "hal_ps_offload.h"
#include "hal_table_entries.h"
#include "pwrsave_bss.h"
#include "pwrsave_engine.h"
#include "slm_common.h"
#include "hal_table.h"
#include "hal_tpe.h"
#include "hal_callees.h"
#include "slm_links.h"
#include "wmi_msg.h"

namespace {

using namespace chmove_test;
using hal_bytes::ld16;

Msg get_stats(uint32_t sta, uint32_t mask, uint32_t len = 16) {
  Msg m = hal_msg(46, len);
  if (len >= 16) {
    st32(m.data() + 8, sta);
    st32(m.data() + 12, mask);
  }
  return m;
}

struct StatsRig : ChRig {
  explicit StatsRig(sim::Chip& c) : ChRig(c) {
    pending_stats_calls = {};
    join();
    rig.host.component([&] { halTable_GetStaIndexForBss(pMac, 0, &ap); });
  }
  // The AP station's TPE statistics area in the chip.
  uint8_t* area() {
    uint32_t a = 0;
    rig.host.component([&] { a = halTpe_GetStaDescAddr(pMac, ap) + halTpeGeometry.desc; });
    return static_cast<uint8_t*>(rig.chip.memory().to_host(a, halTpeGeometry.stats));
  }
  void put(uint32_t off, uint16_t v) { hal_bytes::st16(area() + off, v); }
  // R(b, n) of access category i (b = 7 - i).
  void put_ac(uint32_t ac, uint32_t field, uint16_t v) { put(92 + 20 * (7 - ac) + field, v); }
  void set_reg(uint32_t a, uint32_t v) { rig.chip.memory().hw_set(a, v); }
  // The single answer of a statistics request.
  Msg answer(const Msg& req, uint32_t len) {
    Packets p = send(req);
    EXPECT_EQ(p.size(), 1u);
    if (p.size() != 1) return Msg(len);
    EXPECT_EQ(type_of(p[0]), 47);
    EXPECT_EQ(p[0].size(), len);
    return p[0];
  }
  // What reaches the host without a request.
  Packets drain() {
    rig.chip.run_until_idle();
    Packets p = rig.apps.read_packets(rig.wlan);
    rig.chip.run_until_idle();
    return p;
  }
  uint8_t ap = 0;
};

uint32_t w(const Msg& m, uint32_t off) { return ld32(m.data() + off); }

FW_TEST(HalStats, ResponseLayoutByMaskAndRefusals) {
  StatsRig S(chip);
  uint32_t capacity = 0, snr = 0;
  S.rig.host.component([&] {
    capacity = ra_GetStaStats(S.ap, 0);
    snr = CommonUtility_getSNR(S.ap);
  });
  struct Case {
    const char* what;
    Msg req;
    uint32_t len, status, trailer;
  } cases[] = {
      {"mask 0", get_stats(S.ap, 0), 36, 0, 24},
      {"receive and aggregation", get_stats(S.ap, 0x28), 84, 0, 72},
      {"all blocks", get_stats(S.ap, 0x2f), 24 + 96 + 32 + 80 + 24 + 24 + 12, 0, 24 + 256},
      {"station 41", get_stats(41, 0x28), 84, 5, 72},
      {"a request under 16 bytes", get_stats(0, 0, 12), 36, 5, 24},
  };
  for (const Case& c : cases) {
    Msg m = S.answer(c.req, c.len);
    EXPECT_EQ(w(m, 8), c.status) << c.what;
    EXPECT_EQ(ld16(m.data() + 20), 47) << c.what;
    EXPECT_EQ(ld16(m.data() + 22), c.len - 8) << c.what;
    EXPECT_EQ(w(m, c.trailer), 0u) << c.what;  // RSSI 0 in the immediate form
    if (c.status == 0) {
      EXPECT_EQ(w(m, c.trailer + 4), capacity) << c.what;
      EXPECT_EQ(w(m, c.trailer + 8), snr) << c.what;
    } else {
      for (uint32_t i = 24; i < c.len; ++i) ASSERT_EQ(m[i], 0) << c.what << " byte " << i;
    }
  }
}

FW_TEST(HalStats, TransmitBlockFollowsItsFormulasAndCountsWraps) {
  StatsRig S(chip);
  static const uint8_t kFields[8] = {10, 8, 0, 6, 12, 16, 14, 2};
  for (uint32_t ac = 0; ac < 4; ++ac)
    for (uint32_t f = 0; f < 8; ++f) S.put_ac(ac, kFields[f], static_cast<uint16_t>(100 * (f + 1) + ac));
  S.set_reg(0xfb080880, 7);   // DMA send
  S.set_reg(0xfb080a98, 9);
  S.set_reg(0xfb08087c, 11);  // FCS errors
  S.set_reg(0xfb080888, 13);  // BMU get failures
  Msg m = S.answer(get_stats(S.ap, 0x01), 24 + 96 + 12);
  const uint8_t* b = m.data() + 24;
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ld32(b + 4 * i), 100 + i) << i;        // R(7 - i, 10)
    EXPECT_EQ(ld32(b + 16 + 4 * i), 200 + i) << i;   // R(7 - i, 8)
    EXPECT_EQ(ld32(b + 32 + 4 * i), 300 + i) << i;   // R(7 - i, 0)
    EXPECT_EQ(ld32(b + 56 + 4 * i), 400 + i) << i;   // R(7 - i, 6)
  }
  EXPECT_EQ(ld32(b + 72), 4 * 500u + 6);
  EXPECT_EQ(ld32(b + 76), 4 * 600u + 6);
  EXPECT_EQ(ld32(b + 80), 4 * 700u + 6);
  EXPECT_EQ(ld32(b + 48), 7u);
  EXPECT_EQ(ld32(b + 52), 9u);
  EXPECT_EQ(ld32(b + 84), 11u + 13u);
  EXPECT_EQ(ld32(b + 88), 11u);
  // A 16-bit counter read at 65000 and then at 100 has wrapped once.
  S.put_ac(0, 10, 65000);
  EXPECT_EQ(ld32(S.answer(get_stats(S.ap, 0x01), 132).data() + 24), 65000u);
  S.put_ac(0, 10, 100);
  EXPECT_EQ(ld32(S.answer(get_stats(S.ap, 0x01), 132).data() + 24), 65536u + 100u);
  // The sums of the receive and aggregation blocks carry their overflows too.
  S.put(34, 60000);
  S.put(40, 1);
  S.put(54, 2);
  S.set_reg(0xfb082820, 0x00ab0000);
  Msg rx = S.answer(get_stats(S.ap, 0x08), 60);
  EXPECT_EQ(w(rx, 24), 0xabu);
  EXPECT_EQ(w(rx, 32), 60003u);
  S.put(34, 5);
  rx = S.answer(get_stats(S.ap, 0x08), 60);
  EXPECT_EQ(w(rx, 32), 65536u + 5 + 3);
}

FW_TEST(HalStats, PowerSaveWaitsForTheRssiAndWmiTakesTheEvent) {
  StatsRig S(chip);
  // BMPS: the response is formed and completed by power save's RSSI (the mean of the
  // station BSS's beacon samples, -61 dBm).
  S.rig.host.component([&] {
    PwrSaveRssiBlock& r = PwrSave_GetBssPsInfo(slmCommonGetStaBssCtx(S.ap)->bssIdx)->rssi;
    r.ucRssiSampleIdx = 0;
    r.aRssiSamples[0][0] = r.aRssiSamples[1][0] = 1;
    r.aRssiSamples[0][1] = r.aRssiSamples[1][1] = 39;
  });
  halPS_GetContext(S.pMac)->psState = 0x24;
  Packets p = S.send(get_stats(S.ap, 0));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].size(), 36u);
  EXPECT_EQ(w(p[0], 8), 0u);
  EXPECT_EQ(static_cast<int32_t>(w(p[0], 24)), -61);
  EXPECT_EQ(halPS_HeldRssiAnswers(), 0u);
  // IMPS: status 5 and zero blocks, still through the RSSI request.
  halPS_GetContext(S.pMac)->psState = 1;
  p = S.send(get_stats(S.ap, 0x08));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(w(p[0], 8), 5u);
  for (uint32_t i = 24; i < 48; ++i) EXPECT_EQ(p[0][i], 0) << i;
  halPS_GetContext(S.pMac)->psState = 0;
  // Under WMI the response goes to the WMI layer's update-statistics event (its own
  // tests follow it to the host), not to the host in HAL form.
  WLANWMI_State.initialized = 1;
  EXPECT_TRUE(S.send(get_stats(S.ap, 0)).empty());
  WLANWMI_State.initialized = 0;
}

// The index of the first rate row with all `want` bits and none of `not_bits`.
uint32_t find_rate(uint32_t want, uint32_t not_bits, uint16_t phyRate = 0) {
  for (uint32_t i = 0; i < 138; ++i) {
    const tHalRateEntry& r = gHalRateTable[i];
    if ((r.property & want) == want && !(r.property & not_bits) && (!phyRate || r.phyRate == phyRate)) return i;
  }
  return 287;
}

FW_TEST(HalStats, TransmitRateInformation) {
  StatsRig S(chip);
  const uint32_t ofdm54 = find_rate(HAL_RATE_OFDM, HAL_RATE_DISABLED | HAL_RATE_DUP, 540);
  const uint32_t vht80 = find_rate(HAL_RATE_VHT | HAL_RATE_80MHZ | HAL_RATE_SGI, HAL_RATE_DISABLED);
  ASSERT_LT(ofdm54, 287u);
  ASSERT_LT(vht80, 287u);
  auto set_rates = [&](uint8_t sta, uint32_t rate) {
    S.rig.host.component([&] {
      for (uint32_t kind : {HAL_TPE_RATE_20MHZ, HAL_TPE_RATE_40MHZ, HAL_TPE_RATE_80MHZ}) {
        uint8_t* g = halTpe_GetStaDescRateInfo(S.pMac, sta, kind);
        ASSERT_NE(g, nullptr);
        st32(g, (ld32(g) & ~0x1ffu) | rate);
        halTpe_SetStaDescRateInfo(S.pMac, sta, kind, g);
      }
    });
  };
  int8_t bssPower = 0;
  S.rig.host.component([&] { halRate_GetMaxTxPowerdBm(S.pMac, 0, &bssPower); });
  struct Case {
    const char* what;
    uint8_t sta;
    uint32_t rate;
    uint32_t f12, f20, f24, f28;
  } cases[] = {
      {"OFDM 54", S.ap, ofdm54, static_cast<uint32_t>(static_cast<int32_t>(bssPower)), 108, 0, 1},
      {"VHT 80 MHz short GI", S.ap, vht80, static_cast<uint32_t>(static_cast<int32_t>(bssPower)),
       gHalRateTable[vht80].phyRate * 52429u / 262144u, gHalRateTable[vht80].ieMcsIdx, 136},
  };
  for (const Case& c : cases) {
    set_rates(c.sta, c.rate);
    uint8_t out[32] = {};
    S.rig.host.component([&] { halStats_FillTxRateInfo(S.pMac, out, c.sta); });
    EXPECT_EQ(ld32(out + 12), c.f12) << c.what;
    EXPECT_EQ(ld32(out + 20), c.f20) << c.what;
    EXPECT_EQ(ld32(out + 24), c.f24) << c.what;
    EXPECT_EQ(ld32(out + 28), c.f28) << c.what;
  }
  // A station whose BSS cannot be found reports 22 dBm.
  uint8_t self = 0;
  S.rig.host.component([&] {
    halTable_GetBssSelfStaIdxForBss(S.pMac, 0, &self);
    halTable_SetStaBssIdx(S.pMac, self, 2);
  });
  set_rates(self, ofdm54);
  uint8_t out[32] = {};
  S.rig.host.component([&] { halStats_FillTxRateInfo(S.pMac, out, self); });
  EXPECT_EQ(ld32(out + 12), 22u);
  EXPECT_EQ(ld32(out + 20), 108u);
}

FW_TEST(HalStats, ClassBBlockFromTheDescriptorsAndTheDeleteTotals) {
  StatsRig S(chip);
  uint8_t dpu = 255, bcast = 255;
  uint32_t base = 0;
  S.rig.host.component([&] {
    halTable_GetStaDpuIdx(S.pMac, S.ap, &dpu);
    halTable_GetStaBcastDpuIdx(S.pMac, S.ap, &bcast);
    base = halMemMap_Get(S.pMac, MEMMAP_DPU_DESC);
  });
  ASSERT_NE(dpu, 255);
  auto desc = [&](uint8_t i) { return static_cast<uint8_t*>(chip.memory().to_host(base + 96 * i, 96)); };
  auto fill = [&](uint8_t* d, uint8_t seed) {
    for (uint32_t n = 40; n < 64; ++n) d[n] = static_cast<uint8_t>(seed + n);
  };
  fill(desc(dpu), 0);
  const bool haveBcast = bcast != 255 && bcast != dpu;
  if (haveBcast) fill(desc(bcast), 100);
  Msg m = S.answer(get_stats(S.ap, 0x04), 24 + 80 + 12);
  const uint8_t* b = m.data() + 24;
  const uint8_t* d = desc(dpu);
  EXPECT_EQ(ld32(b + 0), d[44] + d[45] * 256u + d[46] * 65536u);
  EXPECT_EQ(ld32(b + 4), d[47]);
  EXPECT_EQ(ld32(b + 8), d[62]);
  EXPECT_EQ(ld32(b + 12), ld16(d + 50));
  EXPECT_EQ(ld32(b + 16), ld32(d + 40));
  EXPECT_EQ(ld32(b + 20), ld32(d + 52));
  EXPECT_EQ(ld32(b + 24), ld16(d + 48));
  EXPECT_EQ(ld32(b + 32), ld32(d + 56));
  // No broadcast descriptor: the second half stays zero and the station is named.
  S.rig.host.component([&] { halTable_SetStaBcastDpuIdx(S.pMac, S.ap, 255); });
  m = S.answer(get_stats(S.ap, 0x04), 24 + 80 + 12);
  for (uint32_t i = 64; i < 104; ++i) ASSERT_EQ(m[i], 0) << i;
  EXPECT_TRUE(wlan_test::logged("Cannot get the DPU index, STA index"));

  // The delete folds the counter groups into the totals and zeroes the record.
  tHalStaStatsRecord& r = gHalStats.perSta[5];
  r.group[1][2] = {1, 10};
  r.current[1][2] = 4;  // lower than the last value: one more overflow
  r.current[0][0] = 9;
  const uint64_t before = gHalStats.totals[1][2];
  uint32_t status = 0;
  S.rig.host.component([&] { status = halStats_DelSta(S.pMac, 5); });
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(gHalStats.totals[1][2] - before, (2ull << 32) + 4);
  EXPECT_EQ(gHalStats.perSta[5].current[0][0], 0u);
  S.rig.host.component([&] { status = halStats_DelSta(S.pMac, 41); });
  EXPECT_EQ(status, 5u);
}

Msg tsm(uint8_t tid, uint32_t len = 15) {
  Msg m = hal_msg(168, 15);
  m[8] = tid;
  std::memcpy(m.data() + 9, kBssid, 6);
  m.resize(len);
  st32(m.data() + 4, len);
  return m;
}

FW_TEST(HalStats, TrafficStreamMetrics) {
  StatsRig S(chip);
  const uint32_t first[4] = {10, 0, 0, 10}, second[4] = {0, 5, 0, 0};
  chip.wlan().bmu().set_delay_bins(6, 0, first);
  chip.wlan().bmu().set_delay_bins(6, 1, second);
  S.put_ac(3, 0, 321);  // voice: backoff record 4
  S.put_ac(3, 6, 12);
  EXPECT_EQ(S.status(tsm(6), 169, 33), 0u);
  const Msg& m = S.last;
  EXPECT_EQ(ld16(m.data() + 12), 25);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ld16(m.data() + 14 + 2 * i), first[i]) << i;
  EXPECT_EQ(ld32(m.data() + 22), 20u);
  EXPECT_EQ(ld16(m.data() + 26), 12);
  EXPECT_EQ(ld16(m.data() + 28), 321);
  EXPECT_EQ(m[30] | m[31] | m[32], 0);
  // The refusals: a TID above 15, a short request, an unknown BSSID.
  EXPECT_EQ(S.status(tsm(16), 169, 33), 5u);
  EXPECT_EQ(S.status(tsm(6, 14), 169, 33), 5u);
  Msg other = tsm(6);
  other[14] ^= 1;
  EXPECT_EQ(S.status(other, 169, 33), 5u);
  // Sent under WMI too.
  WLANWMI_State.initialized = 1;
  EXPECT_EQ(S.status(tsm(6), 169, 33), 0u);
  WLANWMI_State.initialized = 0;
}

}  // namespace

// Frames the transmit engine sends for the AP station show in GET_STATS: 5 frames a
// millisecond of video for 200 ms, none lost, are 1000 transmitted on AC 2 and none on
// the other categories.
FW_TEST(HalStats, TransmittedFramesOfTheEngineAreCountedPerCategory) {
  StatsRig S(chip);
  sim::TpeModel::Traffic t;
  t.framesPerMs = 5;
  t.ac = 2;
  chip.wlan().tpe().start_traffic(S.ap, t);
  chip.run_for(200 * sim::Clock::kTicksPerSecond / 1000 + 1);
  chip.wlan().tpe().stop_traffic(S.ap);
  const Msg m = S.answer(get_stats(S.ap, 1), 24 + 96 + 12);
  EXPECT_EQ(w(m, 24 + 0), 0u);
  EXPECT_EQ(w(m, 24 + 4), 0u);
  EXPECT_EQ(w(m, 24 + 8), 1000u);
  EXPECT_EQ(w(m, 24 + 12), 0u);
}
