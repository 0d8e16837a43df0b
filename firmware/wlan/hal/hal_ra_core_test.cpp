// The rate-adaptation core's control on virtual time: the period and stop commands,
// the set of adapted stations (all 41 indices), the control job's refusals and the TX
// PER tracking record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_ind_msgs.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_ra.h"
#include "hal_ra_core.h"
#include "hal_ra_ctx.h"
#include "hal_ra_sta.h"
#include "hal_ra_tables.h"
#include "hal_rate_table.h"
#include "hal_named_only.h"
#include "hal_table.h"
#include "phy_cal.h"
#include "phy_rf_config.h"
#include "slm_callees.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

constexpr uint64_t kMs = sim::Clock::kTicksPerSecond / 1000;

// Runs the control job with a message of `type` and `data` from the component task.
uint32_t on_job(Rig& rig, uint16_t type, std::vector<uint8_t> data) {
  uint8_t m[HAL_RA_CTRL_LEN] = {};
  hal_bytes::st16(m + 10, type);
  for (size_t i = 0; i < data.size() && i < HAL_RA_CTRL_DATA; ++i) m[12 + i] = data[i];
  uint32_t r = 99;
  rig.host.component([&] { r = ra_HandleCtrlJob(m); });
  return r;
}
std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
  std::vector<uint8_t> d;
  for (uint32_t w : ws)
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return d;
}

FW_TEST(RaCore, PeriodAndStopOnVirtualTime) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  // The HAL's period command reaches the job through message 0x120.
  rig.host.component([&] { halMacRaSetPeriod(pMac, 100); });
  rig.chip.run_until_idle();
  EXPECT_EQ(pMac->hal.raGlobal.raPeriod, 100);
  EXPECT_EQ(gRaCore.running, 1);
  const uint32_t t0 = gRaCore.ticks;
  rig.chip.run_for(1000 * kMs + 5 * kMs);
  EXPECT_EQ(gRaCore.ticks - t0, 10u);  // one tick per 100 ms
  // Stop: no more ticks.
  rig.host.component([&] {
    uint8_t d[4];
    hal_bytes::st16(d, HAL_RA_TIMER_STOP);
    hal_bytes::st16(d + 2, 0);
    halMacRaSendCtrl(pMac, HAL_RA_CTRL_TIMER, 4, d);
  });
  rig.chip.run_until_idle();
  const uint32_t t1 = gRaCore.ticks;
  rig.chip.run_for(500 * kMs);
  EXPECT_EQ(gRaCore.ticks, t1);
  EXPECT_EQ(gRaCore.running, 0);
  // While WLAN goes down a tick does nothing.
  gWlanSubsysShutdown = 1;
  EXPECT_EQ(on_job(rig, HAL_RA_CTRL_TICK, {}), 0u);
  EXPECT_EQ(gRaCore.ticks, t1);
  EXPECT_TRUE(wlan_test::logged("Abort RA WLAN_SS dwn"));
  gWlanSubsysShutdown = 0;
}

// Every sixth tick runs the PHY's temperature compensation: its dispatcher (which logs
// the power mode) when either variant's compensation is enabled, else the open-loop one
// (silent while the fuse enable is off).
FW_TEST(RaCore, SixthTicksRunTheTemperatureCompensation) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  rig.host.component([&] { halMacRaSetPeriod(pMac, 100); });
  rig.chip.run_until_idle();
  struct Case {
    uint8_t scpc, clpc;
    bool dispatcher;
  } cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}, {2, 0, false}};
  for (const Case& c : cases) {
    const uint8_t saved[2] = {phyRfConfig.tempCmpTFuseEnable, phyRfConfig.tempCmpTFuseEnableCLPC};
    const uint32_t before = wlan_test::logged_count("HW_PWR_MODE_CODEWORD_CLPC_3");
    rig.host.component([&] {
      phyRfConfig.tempCmpTFuseEnable = c.scpc;
      phyRfConfig.tempCmpTFuseEnableCLPC = c.clpc;
      tempCmpSwCountInterval = 0;  // the dispatcher acts at its next call
    });
    rig.chip.run_for(600 * kMs + 5 * kMs);  // six ticks: one compensation
    rig.host.component([&] {
      phyRfConfig.tempCmpTFuseEnable = saved[0];
      phyRfConfig.tempCmpTFuseEnableCLPC = saved[1];
    });
    EXPECT_EQ(wlan_test::logged_count("HW_PWR_MODE_CODEWORD_CLPC_3") > before, c.dispatcher)
        << int{c.scpc} << " " << int{c.clpc};
  }
}

// Every station index counts: a lone station 9 starts the timer and its removal stops
// it; virtual station 20 keeps it running after station 2 leaves.
FW_TEST(RaCore, AdaptedStationSet) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  struct Step {
    const char* what;
    bool add;
    uint32_t sta;
    uint8_t running;
  };
  const Step steps[] = {
      {"station 9 alone", true, 9, 1},   {"station 9 leaves", false, 9, 0},
      {"station 2", true, 2, 1},         {"virtual station 20", true, 20, 1},
      {"station 2 leaves", false, 2, 1}, {"station 20 leaves", false, 20, 0},
  };
  for (const Step& s : steps) {
    rig.host.component([&] { s.add ? ra_StaAdded(s.sta) : ra_StaRemoved(s.sta); });
    EXPECT_EQ(gRaCore.running, s.running) << s.what;
    const uint32_t t = gRaCore.ticks;
    rig.chip.run_for(120 * kMs);
    EXPECT_EQ(gRaCore.ticks > t, s.running == 1) << s.what;
  }
  EXPECT_EQ(gRaCore.activeSet, 0u);
  uint32_t r[2] = {};
  rig.host.component([&] { r[0] = ra_StaAdded(41), r[1] = ra_StaRemoved(41); });
  EXPECT_EQ(r[0], RA_STATUS_BAD_PARAM);
  EXPECT_EQ(r[1], RA_STATUS_BAD_PARAM);
}

// The control job's other types: parameter updates and fixed rates go to their owners
// (bad station or slot refused), TX PER tracking stores or clears its record.
FW_TEST(RaCore, ControlJobTypes) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  EXPECT_EQ(on_job(rig, HAL_RA_CTRL_PARAM, words({32, 5})), 0u);  // station 5 is not adapted: nothing
  EXPECT_EQ(on_job(rig, HAL_RA_CTRL_FIXED, words({41, 0, 8, 8, 8})), RA_STATUS_BAD_PARAM);
  EXPECT_EQ(on_job(rig, HAL_RA_CTRL_FIXED, words({4, 3, 8, 8, 8})), RA_STATUS_BAD_PARAM);
  EXPECT_EQ(on_job(rig, HAL_RA_CTRL_FIXED, words({4, 2, 23, 19, 16})), 0u);
  EXPECT_EQ(halMacRaGetInfo(4)->rateAdaptMode, 0);  // fixed at the first rate
  EXPECT_EQ(halMacRaGetInfo(4)->currentRate, 23);
  EXPECT_EQ(gRaStaCtx[4].state, 2);
  // A third rate of none hands the station back to rate adaptation.
  EXPECT_EQ(on_job(rig, HAL_RA_CTRL_FIXED, words({4, 2, 23, 19, HAL_RATE_NONE})), 0u);
  EXPECT_NE(gRaStaCtx[4].state, 2);
  std::vector<uint8_t> per = words({0x1234, 0, 10});
  per[4] = 1, per[5] = 2, per[6] = 3;
  EXPECT_EQ(on_job(rig, HAL_RA_CTRL_PER_TRACKING, per), 0u);
  const tRaTxPerTracking& t = gRaCore.perTracking;
  EXPECT_EQ(t.enable, 1);
  EXPECT_EQ(t.context, 0x1234u);
  EXPECT_EQ(t.intervalUs, 2000000u);
  EXPECT_EQ(t.perThreshold, 30u);
  EXPECT_EQ(t.minTx, 10u);
  per[4] = 0;
  EXPECT_EQ(on_job(rig, HAL_RA_CTRL_PER_TRACKING, per), 0u);
  EXPECT_EQ(t.enable, 0);
  EXPECT_EQ(t.minTx, 0u);
  uint32_t r = 0;
  rig.host.component([&] { r = ra_HandleCtrlJob(nullptr); });
  EXPECT_EQ(r, RA_STATUS_BAD_PARAM);
}

// The update job runs a tick only while the timer runs; the delete-station indication
// carries the station's type, index, BSS and the reason.
FW_TEST(RaCore, UpdateJobAndDeleteStationIndication) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t sta = 0;
  rig.host.component([&] {
    const uint8_t bssid[6] = {0x02, 0, 0, 0, 0x46, 1}, mac[6] = {0x02, 0, 0, 0, 0x47, 1};
    uint8_t bss = 9;
    halTable_GetBssIndex(pMac, bssid, &bss);
    halTable_GetStaId(pMac, 1, bssid, mac, &sta, 0);
  });
  uint32_t t = gRaCore.ticks;
  rig.host.component([] { ra_PostUpdateJob(); });
  rig.chip.run_until_idle();
  EXPECT_EQ(gRaCore.ticks, t);  // not running: nothing posted
  pMac->hal.raGlobal.raPeriod = 60000;  // no timer tick during the check
  rig.host.component([] { ra_StaAdded(3); });
  t = gRaCore.ticks;
  rig.host.component([] { ra_PostUpdateJob(); });
  rig.chip.run_until_idle();
  EXPECT_EQ(gRaCore.ticks, t + 1);

  rig.apps.read_packets(rig.wlan);
  uint32_t r[2] = {9, 9};
  rig.host.component([&] { r[0] = ra_SendDelStaInd(sta, 2), r[1] = ra_SendDelStaInd(41, 1); });
  rig.chip.run_until_idle();
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], RA_STATUS_BAD_PARAM);
  // Job 37 reaches the host as the station's deletion indication with reason 2.
  const std::vector<std::vector<uint8_t>> host = rig.apps.read_packets(rig.wlan);
  ASSERT_EQ(host.size(), 1u);
  ASSERT_EQ(host[0].size(), HAL_DELETE_STA_CONTEXT_IND_LEN);
  EXPECT_EQ(host[0][10], sta);
  EXPECT_EQ(hal_bytes::ld16(host[0].data() + 24), 2);
  const std::string line = "FW2H delSta. staId: " + std::to_string(sta) + " RC=2";
  EXPECT_TRUE(wlan_test::logged(line.c_str()));
}

// The wake-up's reset clears the saved CCA and 8-bit counter readings of the adapted
// peer stations (kinds 1 and 2) only; with the RA log on, the shared tables' set-up
// names the expected size of the packet-count table, 1,144.
FW_TEST(RaCore, CcaSnapshotsAndTheSharedTablesLog) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  const struct {
    uint8_t sta, kind;
    bool active, cleared;
  } rows[] = {{4, 1, true, true}, {5, 2, true, true}, {6, 3, true, false}, {7, 1, false, false}};
  rig.host.component([&] {
    for (const auto& r : rows) {
      tHalRaInfo* ra = halMacRaGetInfo(r.sta);
      ASSERT_NE(ra, nullptr);
      ra->raStaKind = r.kind;
      ra->raFlags = static_cast<uint8_t>(r.active ? ra->raFlags | HAL_RA_ACTIVE : ra->raFlags & ~HAL_RA_ACTIVE);
      gRaStaCtx[r.sta].lastCcaRead = 7000;
      gRaStaCtx[r.sta].last8BitCounter = 9;
    }
    ra_ResetStaState();
  });
  for (const auto& r : rows) {
    EXPECT_EQ(gRaStaCtx[r.sta].lastCcaRead, r.cleared ? 0u : 7000u) << int(r.sta);
    EXPECT_EQ(gRaStaCtx[r.sta].last8BitCounter, r.cleared ? 0u : 9u) << int(r.sta);
  }
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  const uint8_t saved = gHalRaLogSetting;
  gHalRaLogSetting = 1;
  rig.host.component([] { ra_InitSharedTables(nullptr); });
  gHalRaLogSetting = saved;
  EXPECT_TRUE(wlan_test::logged("(expected sz=1144)"));
  EXPECT_TRUE(wlan_test::logged("gRaTpeVStaDescBaseAddress = 0x0"));
}

}  // namespace
