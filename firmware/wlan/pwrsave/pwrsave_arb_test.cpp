// The station side of the power request arbitration on a started firmware, with
// `bmpsCtrl` and `impsCtrl` on as the WMI layer's start sets them: the policies and
// the beacon of job 44 drive BMPS with no host message, the entry's retries, the
// external events and modulated DTIM. The entries are called from the component task
// as the WMI power handlers would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chip.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_ps.h"
#include "hal_scan_msgs.h"
#include "hal_table_entries.h"
#include "pwrsave_arb.h"
#include "pwrsave_engine.h"
#include "pwrsave_sleep_test_support.h"
#include "slm_main.h"
#include "slm_net_test_support.h"
#include "slm_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_test_support.h"

namespace {

using Msg = std::vector<uint8_t>;
constexpr uint64_t kTsf = 9000000;

struct Arb : slm_net::Net {
  explicit Arb(sim::Chip& c) : Net(c) {
    on([&] {
      bss(0).flags |= 1;
      bss(0).bssIdx = 0;
      bss(0).tsfSlot = 1;
      bss(0).dtimPeriod = 1;
      halPS_SetListenIntervalParam(halPS_GetContext(pMac), 1);
      gHalFwConfig.bmpsCtrl = 1;
      gHalFwConfig.impsCtrl = 1;
    });
    set_tsf(kTsf);
    on([] { pwrsave_test::hold_chip_up(); });
  }
  uint8_t flags(uint8_t b = 0) {
    uint8_t f = 0;
    on([&] { f = gWlanPowerCtx->bss[b].flags; });
    return f;
  }
  uint8_t hal_bss_state(uint8_t b = 0) {
    uint8_t s = 0;
    on([&] { s = halPS_GetContext(pMac)->bssPsState[b]; });
    return s;
  }
  // The beacon path's job 44: the DTIM period and the BSS.
  void beacon(uint8_t dtim = 1) {
    on([dtim] {
      uint8_t job[SLM_JOB_LEN] = {44};
      job[8] = dtim;
      job[12] = 0;
      slmJobPost(job, 1);
    });
    chip.run_until_idle();
  }
  // Acknowledges the PM NULLs on the air; their number.
  size_t ack_nulls() {
    size_t n = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t k = tx.take().size();
      if (!k) break;
      n += k;
      tx.complete(0);
      chip.run_until_idle();
    }
    return n;
  }
  std::vector<uint16_t> host_types() {
    std::vector<uint16_t> t;
    for (const Msg& m : rig.apps.read_packets(rig.wlan)) t.push_back(static_cast<uint16_t>(m[0] | m[1] << 8));
    return t;
  }
  void ms(uint32_t n) { chip.run_for(sim::Clock::kTicksPerSecond / 1000 * n); }
  void into_bmps() {
    on([&] {
      wlanPower_SetStaLinkState(pMac, 0, 2);
      wlanPower_ConfigBmps(pMac, 0, 1);
    });
    EXPECT_EQ(flags() & WLAN_POWER_ENTER_BUSY, 0) << "no beacon seen yet";
    beacon();
    EXPECT_GE(ack_nulls(), 1u) << "the entry's PM1 NULL";
  }
};

// A new BSS's own station gets the four AC defaults under `bmpsCtrl` (in the HAL's AC
// order: best effort and background exchanged); a BSS without its station answers 5;
// one AC from the WMI layer lands in its record; without `bmpsCtrl` nothing changes.
FW_TEST(PwrSaveArb, UapsdAcParametersOfTheBssAndTheWmiLayer) {
  Arb A(chip);
  auto ac = [&](uint32_t n) { return A.bss(0).psParams.uapsdAc[n]; };
  uint32_t r = 9;
  A.on([&] {
    A.bss(0).selfStaIdx = slm_net::kSelf;
    r = wlanPower_BssConfig(A.pMac, 0, 0);
  });
  EXPECT_EQ(r, 0u);
  const uint32_t want[4][4] = {{300, 2000, 3000, 2}, {300, 2000, 3000, 0}, {300, 2000, 3000, 5}, {20, 2000, 3000, 7}};
  for (uint32_t n = 0; n < 4; ++n) {
    EXPECT_EQ(ac(n).serviceInterval, want[n][0]) << n;
    EXPECT_EQ(ac(n).suspendInterval, want[n][1]) << n;
    EXPECT_EQ(ac(n).delayInterval, want[n][2]) << n;
    EXPECT_EQ(ac(n).userPriority, want[n][3]) << n;
  }
  const uint32_t vo[4] = {10, 500, 700, 6};
  A.on([&] { wlanPower_SetUapsdAcParams(slm_net::kSelf, 3, vo); });
  EXPECT_EQ(ac(3).serviceInterval, 10u);
  EXPECT_EQ(ac(3).suspendInterval, 500u);
  EXPECT_EQ(ac(3).delayInterval, 700u);
  EXPECT_EQ(ac(3).userPriority, 6u);
  A.on([&] { wlanPower_SetUapsdAcParams(slm_net::kSelf, 4, vo); });  // no fifth AC
  A.on([&] { r = wlanPower_BssConfig(A.pMac, 1, 0); });
  EXPECT_EQ(r, 5u) << "BSS 1 has no station";
  A.on([&] {
    gHalFwConfig.bmpsCtrl = 0;
    A.bss(0).psParams.uapsdAc[0].serviceInterval = 1;
    r = wlanPower_BssConfig(A.pMac, 0, 0);
  });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(ac(0).serviceInterval, 1u);
}

}  // namespace

FW_TEST(PwrSaveArb, LinkUpAndBeaconEnterBmpsWithoutTheHost) {
  Arb A(chip);
  A.host_types();
  A.into_bmps();
  EXPECT_EQ(A.flags(), WLAN_POWER_BMPS_ALLOWED | WLAN_POWER_LINK_UP | WLAN_POWER_BCN_SEEN | WLAN_POWER_IN_BMPS);
  EXPECT_NE(A.hal_bss_state() & HAL_PS_BSS_BMPS, 0);
  EXPECT_EQ(PwrSave_GetBssPsInfo(0)->uBssPsFlags & BSS_PS_BMPS, BSS_PS_BMPS);
  for (uint16_t t : A.host_types()) EXPECT_NE(t, 97) << "no host response: the arbitration took the outcome";
  // An IMPS hold in BMPS does nothing.
  uint32_t r = 1, map = 0;
  A.on([&] {
    r = wlanPower_ImpsReqStart(A.pMac, WLAN_POWER_REQ_EXT_EVENT);
    map = gWlanPowerCtx->impsReqMap;
  });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(map, 0u);
  // The link down clears everything and leaves BMPS.
  A.on([&] { wlanPower_SetStaLinkState(A.pMac, 0, 0); });
  A.ack_nulls();
  EXPECT_EQ(A.flags(), 0);
  EXPECT_EQ(A.hal_bss_state() & HAL_PS_BSS_BMPS, 0);
}

// The U-APSD configuration in BMPS: its bits 7..0 become the request's bits 7, 3, 6, 2,
// 4, 0, 5, 1 (trigger ACs in bits 0-3, delivery ACs in 4-7), as the engine then holds
// them (bits above 7 name no AC); configuration 0 leaves U-APSD.
FW_TEST(PwrSaveArb, UapsdConfigurationMapsItsBits) {
  Arb A(chip);
  A.into_bmps();
  struct Row {
    uint32_t config, trig, deliv;
  };
  for (const Row& c : {Row{0x01, 0xFC0, 0}, Row{0x02, 0, 0xFC0}, Row{0x04, 0x3F, 0}, Row{0x08, 0, 0x3F},
                       Row{0x10, 0x3F000, 0}, Row{0x20, 0, 0x3F000}, Row{0x40, 0xFC0000, 0}, Row{0x80, 0, 0xFC0000},
                       Row{0xFF, 0xFFFFFF, 0xFFFFFF}, Row{0x101, 0xFC0, 0}}) {
    A.on([&] { wlanPower_ConfigUapsd(A.pMac, 0, c.config); });
    A.chip.run_until_idle();
    const PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
    EXPECT_NE(A.flags() & WLAN_POWER_IN_UAPSD, 0) << std::hex << c.config;
    EXPECT_EQ(p.uTrigAcMask, c.trig) << std::hex << c.config;
    EXPECT_EQ(p.uDelivAcMask, c.deliv) << std::hex << c.config;
    EXPECT_EQ((p.uBssPsFlags & BSS_PS_TRIG_ALL) != 0, c.config == 0xFF) << std::hex << c.config;
    A.on([&] { wlanPower_ConfigUapsd(A.pMac, 0, 0); });
    A.chip.run_until_idle();
    EXPECT_EQ(A.flags() & WLAN_POWER_IN_UAPSD, 0) << std::hex << c.config;
  }
}

FW_TEST(PwrSaveArb, PendingScanAndFailedEntryRetryAfter1500Ms) {
  Arb A(chip);
  A.on([&] {
    gWlanPowerCtx->psReqPending = 1;
    wlanPower_SetStaLinkState(A.pMac, 0, 2);
    wlanPower_ConfigBmps(A.pMac, 0, 1);
  });
  A.beacon();
  EXPECT_TRUE(A.tx.take().empty()) << "a scan holds: the retry timer instead of the entry";
  // The timer restarts every 1500 ms while the scan holds; the first expiry after its end
  // enters.
  A.on([] { gWlanPowerCtx->psReqPending = 0; });
  A.ms(1600);
  EXPECT_NE(A.flags() & (WLAN_POWER_ENTER_BUSY | WLAN_POWER_IN_BMPS), 0) << "entered at the next retry";
  A.ack_nulls();
  // A failed entry (the HAL's outcome 5) retries after 1500 ms.
  A.on([&] {
    wlanPower_SetStaLinkState(A.pMac, 0, 0);
    wlanPower_SetStaLinkState(A.pMac, 0, 2);
    wlanPower_ConfigBmps(A.pMac, 0, 1);
  });
  A.ack_nulls();
  A.on([&] {
    gWlanPowerCtx->bss[0].flags |= WLAN_POWER_BCN_SEEN | WLAN_POWER_ENTER_BUSY;
    wlanPower_BmpsEntered(A.pMac, 0, 5);
  });
  EXPECT_TRUE(A.tx.take().empty());
  A.ms(1600);
  EXPECT_NE(A.flags() & (WLAN_POWER_ENTER_BUSY | WLAN_POWER_IN_BMPS), 0) << "the retry";
}

// The continuations power save calls around a scan: their status and argument.
struct ScanCalls {
  uint32_t count, status;
  void* arg;
} g_scan;
void scan_continues(tHalMacContext*, uint32_t status, void* arg) { g_scan = {g_scan.count + 1, status, arg}; }

// A scan in BMPS suspends it and goes on with the request it came with once the
// firmware answers; its end resumes BMPS. A scan during a BMPS request in progress
// waits for its end (a second one gets 5), then goes on.
FW_TEST(PwrSaveArb, ScansSuspendAndResumeBmps) {
  Arb A(chip);
  int request = 0, finish = 0;
  uint32_t r = 9, pending = 9;
  g_scan = {};
  // Out of BMPS the scan holds the chip out of IMPS and goes on at once; its end releases
  // the hold.
  uint32_t map = 0;
  A.on([&] {
    r = wlanPower_ScanRequest(A.pMac, scan_continues, &request, &pending);
    map = gWlanPowerCtx->impsReqMap;
  });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(map & 1u << WLAN_POWER_REQ_SCAN, 1u << WLAN_POWER_REQ_SCAN);
  A.on([&] {
    r = wlanPower_ScanDone(A.pMac, scan_continues, &finish, &pending);
    map = gWlanPowerCtx->impsReqMap;
  });
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(map & 1u << WLAN_POWER_REQ_SCAN, 0u);
  EXPECT_EQ(gWlanPowerCtx->psReqPending, 0);
  EXPECT_EQ(g_scan.count, 0u) << "the caller goes on by itself";

  A.into_bmps();
  A.on([&] { r = wlanPower_ScanRequest(A.pMac, scan_continues, &request, &pending); });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(pending, 1u) << "the suspension went to the firmware";
  A.ack_nulls();
  A.chip.run_until_idle();
  EXPECT_EQ(g_scan.count, 1u);
  EXPECT_EQ(g_scan.status, 0u);
  EXPECT_EQ(g_scan.arg, &request) << "the scan goes on with its own request";
  EXPECT_EQ(gWlanPowerCtx->psReqPending, 1);
  EXPECT_NE(halPS_GetPsState(A.pMac) & HAL_PS_BMPS_SUSPENDED, 0u);

  A.on([&] { r = wlanPower_ScanDone(A.pMac, scan_continues, &finish, &pending); });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(pending, 1u) << "the resume went to the firmware";
  A.ack_nulls();
  A.chip.run_until_idle();
  EXPECT_EQ(g_scan.count, 2u);
  EXPECT_EQ(g_scan.status, 0u);
  EXPECT_EQ(g_scan.arg, &finish);
  EXPECT_EQ(gWlanPowerCtx->psReqPending, 0);
  EXPECT_EQ(halPS_GetPsState(A.pMac) & HAL_PS_BMPS_SUSPENDED, 0u);
  EXPECT_NE(A.flags() & WLAN_POWER_IN_BMPS, 0);

  // Out of BMPS and in again: while the entry's NULL is in flight the scan waits.
  A.on([&] { wlanPower_SetStaLinkState(A.pMac, 0, 0); });
  A.ack_nulls();
  A.on([&] {
    wlanPower_SetStaLinkState(A.pMac, 0, 2);
    wlanPower_ConfigBmps(A.pMac, 0, 1);
  });
  A.beacon();
  ASSERT_NE(A.flags() & WLAN_POWER_ENTER_BUSY, 0) << "the entry is in progress";
  uint32_t r2 = 9, pending2 = 9;
  A.on([&] {
    r = wlanPower_ScanRequest(A.pMac, scan_continues, &request, &pending);
    r2 = wlanPower_ScanRequest(A.pMac, scan_continues, &finish, &pending2);
  });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(pending, 1u) << "behind the BMPS entry";
  EXPECT_EQ(r2, 5u) << "one scan waits at a time";
  EXPECT_EQ(pending2, 0u);
  EXPECT_EQ(g_scan.count, 2u);
  A.ack_nulls();
  A.chip.run_until_idle();
  EXPECT_EQ(g_scan.count, 3u) << "the entry's end lets the scan go on: BMPS suspended";
  EXPECT_EQ(g_scan.arg, &request);
  EXPECT_NE(halPS_GetPsState(A.pMac) & HAL_PS_BMPS_SUSPENDED, 0u);
}

FW_TEST(PwrSaveArb, ExternalEventsAndModulatedDtim) {
  Arb A(chip);
  A.into_bmps();
  uint32_t pending = 9, map = 0;
  uint8_t forced = 0;
  auto read = [&] {
    A.on([&] {
      map = gWlanPowerCtx->impsReqMap;
      forced = gWlanPowerCtx->bmpsForceDisable;
    });
  };
  // The first event takes requestor 2 (the HAL is in BMPS: the hold changes nothing).
  A.on([&] { wlanPower_ExtEvent(A.pMac, 0, 4, nullptr, nullptr, &pending); });
  read();
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(forced, 0);
  // The second forces BMPS off; the exit runs synchronously.
  static uint32_t called;
  called = 0;
  A.on([&] {
    wlanPower_ExtEvent(A.pMac, 0, 5, [](tHalMacContext*, uint32_t, void*) { ++called; }, nullptr, &pending);
  });
  A.ack_nulls();
  read();
  EXPECT_EQ(forced, 1);
  EXPECT_EQ(A.flags() & WLAN_POWER_IN_BMPS, 0);
  EXPECT_EQ(A.hal_bss_state() & HAL_PS_BSS_BMPS, 0);
  if (pending) {
    EXPECT_EQ(called, 1u) << "the waiting event's completion";
  }
  // With the chip awake the first event holds IMPS off; the end of one allows BMPS.
  A.on([&] { wlanPower_ExtEvent(A.pMac, 1, 5, nullptr, nullptr, &pending); });
  A.ack_nulls();
  read();
  EXPECT_EQ(forced, 0);
  EXPECT_NE(A.flags() & (WLAN_POWER_IN_BMPS | WLAN_POWER_ENTER_BUSY), 0) << "BMPS allowed again";
  A.ack_nulls();
  A.on([&] { wlanPower_ExtEvent(A.pMac, 1, 4, nullptr, nullptr, &pending); });
  read();
  EXPECT_EQ(map & 1u << WLAN_POWER_REQ_EXT_EVENT, 0u) << "the last end releases the hold";

  // Modulated DTIM 3 on the DTIM-1 BSS: out of BMPS and in again with the new skip.
  ASSERT_NE(A.flags() & WLAN_POWER_IN_BMPS, 0);
  A.on([&] { wlanPower_SetModulatedDtim(A.pMac, 0, 3); });
  EXPECT_GE(A.ack_nulls(), 2u) << "PM0 of the exit, PM1 of the entry";
  EXPECT_EQ(A.bss(0).psParams.numDtimSkip, 3);
  EXPECT_EQ(A.bss(0).psParams.maxSkipBeacons, 10);
  EXPECT_NE(A.flags() & WLAN_POWER_IN_BMPS, 0);
  EXPECT_NE(A.flags() & WLAN_POWER_BMPS_ALLOWED, 0);
}

// The entry's request carries the RSSI filter items: CFG 53 the period, CFG 31 the
// beacons per average and CFG 30 the filter's switch, which the HAL takes from a host of
// version 513 or later.
FW_TEST(PwrSaveArb, EntryCarriesTheRssiFilterItems) {
  Arb A(chip);
  auto set_cfg = [&](uint16_t id, uint32_t v) {
    A.on([&] {
      const std::vector<uint8_t> list = wlan_test::cfg_rec(id, wlan_test::u32v(v));
      wlan_hal_cfg_update(A.pMac, static_cast<uint32_t>(list.size()), list.data());
    });
  };
  set_cfg(80, 513);
  struct Row {
    uint32_t enable, perAvg, period;
  };
  for (const Row& r : {Row{1, 6, 3}, Row{0, 5, 4}}) {
    SCOPED_TRACE(r.enable);
    set_cfg(30, r.enable);
    set_cfg(31, r.perAvg);
    set_cfg(53, r.period);
    A.into_bmps();
    const tHalBssPsParams& p = A.bss(0).psParams;
    EXPECT_EQ((p.uPsFeatures & PS_FEAT_RSSI_FILTER) != 0, r.enable == 1);
    EXPECT_EQ(p.numBcnPerRssiAvg, r.perAvg);
    EXPECT_EQ(p.rssiFilterPeriod, r.period);
    A.on([&] { wlanPower_SetStaLinkState(A.pMac, 0, 0); });
    A.ack_nulls();
  }
}

// Job 44 counts as a beacon only for a BSS index below 2 whose HAL entry is valid; the
// job's DTIM period is the BSS's from then on.
FW_TEST(PwrSaveArb, BeaconJobOnlyForAValidBss) {
  Arb A(chip);
  A.on([&] { wlanPower_SetStaLinkState(A.pMac, 0, 2); });
  struct Row {
    const char* what;
    uint8_t bss;
    bool entryValid, counted;
  };
  for (const Row& c : {Row{"entry not valid", 0, false, false}, Row{"index 2", 2, true, false},
                       Row{"BSS 0", 0, true, true}}) {
    uint32_t r = 9;
    A.on([&] {
      uint8_t j[SLM_JOB_LEN] = {};
      j[4] = 3;
      j[8] = c.bss;
      if (!c.entryValid) A.bss(0).flags &= static_cast<uint8_t>(~1u);
      r = slmHandle_BcnRcvdJob(j);
      A.bss(0).flags |= 1;
    });
    EXPECT_EQ(r, 0u) << c.what;
    EXPECT_EQ((A.flags() & WLAN_POWER_BCN_SEEN) != 0, c.counted) << c.what;
    EXPECT_EQ(A.bss(0).dtimPeriod, c.counted ? 3 : 1) << c.what;
  }
  uint32_t r = 9;
  A.on([&] { r = slmHandle_BcnRcvdJob(nullptr); });
  EXPECT_EQ(r, 0u) << "no job";
}

// The U-APSD flag follows BMPS: a configuration out of BMPS enters nothing, and leaving
// BMPS from U-APSD leaves U-APSD first and clears its flag.
FW_TEST(PwrSaveArb, UapsdOnlyInsideBmps) {
  Arb A(chip);
  A.on([&] {
    wlanPower_SetStaLinkState(A.pMac, 0, 2);
    wlanPower_ConfigUapsd(A.pMac, 0, 0x0F);
  });
  A.chip.run_until_idle();
  EXPECT_EQ(A.flags() & WLAN_POWER_IN_UAPSD, 0) << "not in BMPS";
  A.on([&] { wlanPower_ConfigBmps(A.pMac, 0, 1); });
  A.beacon();
  A.ack_nulls();
  ASSERT_NE(A.flags() & WLAN_POWER_IN_BMPS, 0);
  EXPECT_NE(A.flags() & WLAN_POWER_IN_UAPSD, 0) << "the stored configuration follows the entry";
  A.on([&] { wlanPower_ConfigBmps(A.pMac, 0, 0); });
  A.ack_nulls();
  EXPECT_EQ(A.flags() & (WLAN_POWER_IN_UAPSD | WLAN_POWER_IN_BMPS), 0);
  EXPECT_EQ(A.hal_bss_state() & (HAL_PS_BSS_BMPS | HAL_PS_BSS_UAPSD), 0);
}

// A scan waiting behind a BMPS entry gives way to an external event that forces BMPS
// off: the scan is answered 5 and never goes on; the event's completion follows the
// BMPS requests' end.
FW_TEST(PwrSaveArb, ForcingEventRefusesTheWaitingScan) {
  Arb A(chip);
  A.on([&] {
    wlanPower_SetStaLinkState(A.pMac, 0, 2);
    wlanPower_ConfigBmps(A.pMac, 0, 1);
  });
  A.beacon();
  ASSERT_NE(A.flags() & WLAN_POWER_ENTER_BUSY, 0) << "the entry is in progress";
  A.host_types();
  g_scan = {};
  static uint32_t called;
  called = 0;
  int event = 0;
  uint32_t pending = 9, evPending = 9;
  A.on([&] {
    void* request = nullptr;
    palAllocateCommandBuff(&request, 16);
    gHalScan.source = eHALMSG_SRC_HOST;
    wlanPower_ScanRequest(A.pMac, scan_continues, request, &pending);
    wlanPower_ExtEvent(A.pMac, 0, 4, nullptr, nullptr, nullptr);
    wlanPower_ExtEvent(
        A.pMac, 0, 5, [](tHalMacContext*, uint32_t, void*) { ++called; }, &event, &evPending);
  });
  EXPECT_EQ(pending, 1u);
  EXPECT_EQ(evPending, 1u) << "the entry is still in progress";
  A.chip.run_until_idle();
  std::vector<uint16_t> types = A.host_types();
  EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end()) << "the scan's refusal";
  A.ack_nulls();
  A.chip.run_until_idle();
  EXPECT_EQ(g_scan.count, 0u) << "the scan never goes on";
  EXPECT_EQ(called, 1u) << "the event's completion";
  EXPECT_EQ(A.flags() & WLAN_POWER_IN_BMPS, 0);
}
