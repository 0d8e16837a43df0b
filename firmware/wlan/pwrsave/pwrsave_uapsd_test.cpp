// U-APSD through the host port: the AC parameters (93), enter U-APSD (80) and the
// speculative PS-Polls (195); trigger frames read from the simulated air; service
// periods closed by frames injected from the access point; dynamic WMM power save
// on the MAC's traffic counters. Times are virtual.
#include <algorithm>

#include "cli_log.h"
#include "pwrsave_doze_test_support.h"
#include "pwrsave_timer.h"
#include "pwrsave_uapsd.h"

namespace {

using namespace doze_test;

constexpr uint32_t kFeatDynWmmPs = 43;
constexpr uint8_t kVo = 3, kBe = 1;

void put32(Msg& m, size_t at, uint32_t v) { std::memcpy(m.data() + at, &v, 4); }

// AC parameters: service interval, inactivity time and suspension interval (ms).
Msg ac_params(uint8_t ac, uint8_t up, uint32_t si, uint32_t inactivity, uint32_t suspension) {
  Msg m = wlan_test::hal_msg(93, 23);
  m[8] = kSelf;
  m[9] = ac;
  m[10] = up;
  put32(m, 11, si);
  put32(m, 15, inactivity);
  put32(m, 19, suspension);
  return m;
}

struct Uapsd : Doze {
  explicit Uapsd(sim::Chip& c, bool dynWmm = true)
      : Doze(c, 2, BOOT_LINK_BASE, dynWmm ? std::initializer_list<uint32_t>{kFeatDynWmmPs} : std::initializer_list<uint32_t>{}) {
    on([&] { bss(0).psParams.ucUapsdSpTimeoutMs = 3; });  // as the BSS's parameter set-up leaves it
    rec().pwr.pTsfLoReg = sim::kMtuTsfLow[0];                 // the BSS's TSF runs on virtual time
  }
  // Trigger bits 0-3 and delivery bits 4-7 of the enter request, AC0..AC3.
  void enter(uint8_t acFlags) {
    Msg m = wlan_test::hal_msg(80, 10);
    m[8] = acFlags;
    m[9] = 0;
    rig.send(m);
    host_now();
  }
  void set_ac(uint8_t ac, uint8_t up, uint32_t si, uint32_t inactivity, uint32_t suspension) {
    rig.send(ac_params(ac, up, si, inactivity, suspension));
    host_now();
  }
  // The QoS NULL triggers that went out on queue 6 since the last look.
  std::vector<std::vector<uint8_t>> triggers() {
    std::vector<std::vector<uint8_t>> t;
    for (sim::TxFrame& f : tx.take())
      if (f.queue == 6) t.push_back(f.frame);
    return t;
  }
  // A QoS data frame (or QoS NULL) of the access point for TID `tid`.
  void from_ap(uint8_t tid, bool moreData, bool eosp, bool null = false) {
    std::vector<uint8_t> f = frame(null ? 0xC8 : 0x88, static_cast<uint8_t>(0x02 | (moreData ? 0x20 : 0)), kMe, kApMac,
                                   {static_cast<uint8_t>(tid | (eosp ? 0x10 : 0)), 0});  // data: the fixture's body
    sim::RxFields q;
    q.tx_sta = kAp;
    rx.inject_routed(f, q);
    ms(1);
  }
  PwrSaveDalTimer& ac_timer(uint32_t ac) { return PwrSave_GetBssTimers(0)->uapsdTrigger[ac]; }
};

void expect_trigger(const std::vector<uint8_t>& f, uint8_t up) {
  ASSERT_EQ(f.size(), 26u);
  EXPECT_EQ(f[0], 0xC8) << "QoS NULL";
  EXPECT_EQ(f[1], 0x11) << "To DS and Power Management";
  EXPECT_TRUE(std::equal(f.begin() + 4, f.begin() + 10, kApMac));
  EXPECT_TRUE(std::equal(f.begin() + 10, f.begin() + 16, kMe));
  EXPECT_TRUE(std::equal(f.begin() + 16, f.begin() + 22, kApMac));
  EXPECT_EQ(f[24] & 0xF, up);
  if (!p2p_test::have_tshark()) return;
  EXPECT_EQ(p2p_test::dissect(f, "-e wlan.fc.type_subtype -e wlan.fc.tods -e wlan.fc.pwrmgt -e wlan.qos.tid -e wlan.ra -e wlan.ta"),
            "0x002c,1,1," + std::to_string(up) + ",02:00:00:00:5b:00,02:00:00:00:5b:01");
}

// VO trigger- and delivery-enabled, 20 ms service interval: one QoS NULL of UP 7 every
// 20 ms, each opening a service period that the 3 ms timeout closes.
FW_TEST(PwrSaveUapsd, ScheduledTriggersOnTheServiceInterval) {
  Uapsd N(chip, false);
  N.set_ac(kVo, 7, 20, 0, 20);
  N.enter(0x88);
  ASSERT_TRUE(N.eng().uBssPsFlags & BSS_PS_UAPSD);
  EXPECT_EQ(N.eng().uTrigAcMask, 0xFC0000u);
  EXPECT_EQ(N.eng().uDelivAcMask, 0xFC0000u);
  EXPECT_EQ(N.eng().uAcSiFlags[kVo] & 1, 1u);
  N.triggers();
  uint32_t opened = 0;
  std::vector<std::vector<uint8_t>> all;
  for (uint32_t i = 0; i < 100; ++i) {
    N.ms(1);
    std::vector<std::vector<uint8_t>> t = N.triggers();
    if (!t.empty()) {
      opened += N.eng().uapsdAcState == 2;
      EXPECT_EQ(N.bss(0).psParams.ucUapsdSpTimeoutMs, 3u);
    }
    all.insert(all.end(), t.begin(), t.end());
  }
  ASSERT_GE(all.size(), 4u);
  EXPECT_LE(all.size(), 6u);
  EXPECT_GE(opened, 4u) << "each trigger opens a service period";
  expect_trigger(all[0], 7);
  N.ms(5);
  EXPECT_EQ(N.eng().uapsdAcState, 0u) << "closed by the SP timeout";
}

// The service-period timeout closes the period and always ends with a power-down
// request, with a period open or not.
FW_TEST(PwrSaveUapsd, ServicePeriodTimeoutRequestsPowerDown) {
  Uapsd N(chip, false);
  N.set_ac(kVo, 7, 0, 0, 20);
  N.enter(0x88);
  N.ms(5);
  for (const uint8_t state : {2, 0}) {
    SCOPED_TRACE(int(state));
    N.eng().uapsdAcState = state;
    const uint32_t downs = N.pwr_downs();
    N.now([&] { PwrSaveUapsd_UapsdTimerHandler(&N.bss(0)); });
    N.ms(2);
    EXPECT_EQ(N.eng().uapsdAcState, 0u);
    EXPECT_GE(N.pwr_downs(), downs + 1);
  }
}

// A trigger goes out unless a service period is open or dynamic WMM power save holds
// the BSS in PM0; a switch to PM1 that finds a period open says so in the log.
FW_TEST(PwrSaveUapsd, TriggerOnlyInPm1WithNoPeriodOpen) {
  Uapsd N(chip);
  N.set_ac(kVo, 7, 0, 0, 20);
  N.enter(0x88);
  ASSERT_EQ(N.eng().bDynWmmPs, 1u);
  N.ms(5);
  N.triggers();
  const struct {
    uint32_t pmMode, acState;
    size_t sent;
  } rows[] = {{1, 0, 1}, {0, 0, 0}, {1, 2, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "PM mode " << r.pmMode << ", AC state " << r.acState);
    N.now([&] {
      N.eng().uUapsdCurrentPmMode = r.pmMode;
      N.eng().uapsdAcState = r.acState;
      PwrSaveBmps_SendTrgFrm(&N.bss(0), kVo);
      N.eng().uapsdAcState = 0;
    });
    EXPECT_EQ(N.triggers().size(), r.sent);
  }
  N.now([&] {
    N.eng().uUapsdCurrentPmMode = 0;
    N.eng().bPm0InProgress = 0;
    N.eng().uSwitchToPm1Alg = 3;
    N.eng().uapsdAcState = 2;
    PwrSaveUapsd_PrepareSwitchToPm1Mode(0, 0);
  });
  EXPECT_EQ(N.eng().uUapsdCurrentPmMode, 1u);
  EXPECT_TRUE(wlan_test::logged("WMMPS: FATAL :: During prepare pm1 state, inconsisten uapsdAcState seen"));
  // The inactivity timer's expiry without a BSS, or for a BSS index past the two, does
  // nothing.
  static tHalBssEntry third;
  third = N.bss(0);
  third.bssIdx = 2;
  N.now([] {
    PwrSaveUapsd_DataInactivityTimerHandler(nullptr);
    PwrSaveUapsd_DataInactivityTimerHandler(&third);
  });
  EXPECT_FALSE(chip.core().halted());
}

// An AC with service interval 0 gets no scheduled trigger.
FW_TEST(PwrSaveUapsd, ServiceIntervalZeroSchedulesNothing) {
  Uapsd N(chip, false);
  N.set_ac(kVo, 7, 0, 0, 20);
  N.enter(0x88);
  N.triggers();
  N.ms(100);
  EXPECT_TRUE(N.triggers().empty());
  EXPECT_FALSE(N.ac_timer(kVo).bStarted);
  EXPECT_TRUE(N.eng().uBssPsFlags & BSS_PS_TRIG_TIM) << "TIMs trigger instead";
}

// Frames of the access point end the service period: EOSP closes it; More Data with
// EOSP sends the next trigger at once on the first full AC; no trigger goes out while
// a period is open.
FW_TEST(PwrSaveUapsd, EospAndMoreDataEndServicePeriods) {
  Uapsd N(chip, false);
  N.set_ac(kVo, 7, 0, 0, 0);
  N.set_ac(kBe, 0, 0, 0, 0);
  N.enter(0xAA);  // BE and VO trigger- and delivery-enabled, no scheduled triggers
  N.on([] { PwrSaveBmps_FwInDataPath(true); });
  N.triggers();
  N.now([&] {
    PwrSaveBmps_SendTrgFrm(&N.bss(0), kVo);
    N.eng().uapsdAcState = 2;
    PwrSaveBmps_SendTrgFrm(&N.bss(0), kVo);  // the period is open
  });
  EXPECT_EQ(N.triggers().size(), 1u);
  N.from_ap(6, false, true);
  EXPECT_EQ(N.eng().uapsdAcState, 0u) << "EOSP closes the period";
  N.now([&] { N.eng().uapsdAcState = 2; });
  N.triggers();
  N.from_ap(7, true, true);
  std::vector<std::vector<uint8_t>> t = N.triggers();
  ASSERT_EQ(t.size(), 1u) << "More Data with EOSP: the next trigger";
  expect_trigger(t[0], 0);  // AC1 comes first
  EXPECT_EQ(N.eng().uapsdAcState, 2u);
  // More Data without EOSP: the period goes on.
  N.from_ap(6, true, false);
  EXPECT_EQ(N.eng().uapsdAcState, 2u);
  EXPECT_TRUE(N.eng().uapsdTimer.active);
}

// An AC idle for its inactivity time moves to its suspension interval; the next data
// frame on it brings back the service interval.
FW_TEST(PwrSaveUapsd, IdleAcSuspendsAndComesBack) {
  Uapsd N(chip, false);
  N.set_ac(kVo, 7, 20, 50, 200);
  N.enter(0x88);
  N.on([] { PwrSaveBmps_FwInDataPath(true); });
  EXPECT_EQ(N.ac_timer(kVo).uPeriodUs, 200000u) << "the entry starts on the suspension interval";
  N.ms(210);
  EXPECT_EQ(N.ac_timer(kVo).uPeriodUs, 200000u) << "idle since the entry: stays suspended";
  N.from_ap(7, false, true);
  EXPECT_EQ(N.ac_timer(kVo).uPeriodUs, 20000u) << "traffic: the service interval";
  N.ms(100);
  EXPECT_EQ(N.ac_timer(kVo).uPeriodUs, 200000u) << "idle for 50 ms: suspended";
}

// The helpers: the first full AC, the TIM-AC flag, restart mode 2.
FW_TEST(PwrSaveUapsd, Helpers) {
  EXPECT_EQ(PwrSaveUapsd_FirstFullAc(0), 1u);
  EXPECT_EQ(PwrSaveUapsd_FirstFullAc(0xFC0000 | 0x3F), 0u);
  EXPECT_EQ(PwrSaveUapsd_FirstFullAc(0x3F000 | 0x1), 2u);
  Uapsd N(chip, false);
  N.set_ac(kVo, 7, 20, 0, 40);
  N.enter(0x88);
  EXPECT_EQ(N.eng().ucTimAc, 1u) << "BK, BE, VI not delivery-enabled";
  N.now([] { slmPsSetUapsdDeliveryAcs(&hal_table::g_bss[0], 1, 1, 1, 1); PwrSaveUapsd_UpdateTimEnabledAc(0); });
  EXPECT_EQ(N.eng().ucTimAc, 0u);
  N.now([] { PwrSaveUapsd_UpdateTimEnabledAc(2); });
  // Mode 2 keeps the service or suspension interval and stops any other period.
  N.now([&] { PwrSaveUtility_RestartAcTrigTimer(&N.bss(0), kVo, 2); });
  EXPECT_TRUE(N.ac_timer(kVo).bStarted);
  EXPECT_EQ(N.ac_timer(kVo).uPeriodUs, 40000u);
  N.now([&] {
    N.ac_timer(kVo).uPeriodUs = 30000;
    PwrSaveUtility_RestartAcTrigTimer(&N.bss(0), kVo, 2);
  });
  EXPECT_FALSE(N.ac_timer(kVo).bStarted);
  // Stopping the activity timers of no BSS or of an index past the two BSSs does nothing.
  N.now([&] {
    tHalBssEntry past = N.bss(0);
    past.bssIdx = 2;
    PwrSaveUapsd_StopActivityTimers(&past);
    PwrSaveUapsd_StopActivityTimers(nullptr);
  });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
}

// The trigger's descriptor: BD type 25 with bit 3, header offset 44 and length 26 (also
// the MPDU length), frame length 70 at the data offset field, queue 9, word 4's option
// field 1 and the AC's user priority as TID, the peer's station index, queue class and
// TX descriptor; a session of id 2 also sets word 5's option field.
FW_TEST(PwrSaveUapsd, TriggerDescriptor) {
  Uapsd N(chip, false);
  N.set_ac(kVo, 6, 0, 0, 0);
  N.on([&] {
    N.sta(kAp).signature = 0x35;
    N.sta(kAp).dpuIdx = 0x1d;
  });
  N.enter(0x88);
  N.on([] { PwrSaveBmps_FwInDataPath(true); });
  N.triggers();
  for (uint8_t session : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "session " << int{session});
    N.now([&] {
      N.bss(0).ucSessionId = session;
      N.eng().uapsdAcState = 0;
      PwrSaveUapsd_BuildTrgFrmTemplate(&N.bss(0));
      PwrSaveBmps_SendTrgFrm(&N.bss(0), kVo);
    });
    std::vector<sim::TxFrame> sent;
    for (sim::TxFrame& f : N.tx.take())
      if (f.queue == 6) sent.push_back(f);
    ASSERT_EQ(sent.size(), 1u);
    expect_trigger(sent[0].frame, 6);
    const std::vector<uint8_t>& b = sent[0].bd_bytes;
    auto w = [&](uint32_t n) {
      uint32_t v;
      std::memcpy(&v, &b[4 * n], 4);
      return v;
    };
    EXPECT_EQ(b[3], 25);
    EXPECT_EQ(w(0) >> 3 & 1, 1u);
    EXPECT_EQ(w(0) >> 21 & 7, 5u) << "the peer's queue class";
    EXPECT_EQ(b[22], kAp);
    EXPECT_EQ(b[23], 0x1d);
    EXPECT_EQ(b[14], 44);
    EXPECT_EQ(b[15], 26);
    EXPECT_EQ(w(3) >> 7 & 0x1ff, 70u);
    EXPECT_EQ(w(4) >> 16, 26u);
    EXPECT_EQ(w(4) >> 12 & 3, 1u);
    EXPECT_EQ(w(4) >> 8 & 0xf, 6u) << "the AC's user priority";
    EXPECT_EQ(w(5) >> 7 & 0x1f, 9u);
    EXPECT_EQ(w(5) >> 12 & 3, session == 2 ? 1u : 0u);
  }
  N.on([&] { N.bss(0).ucSessionId = 0; });
  // There are four ACs: no trigger for a fifth.
  N.now([&] {
    N.eng().uapsdAcState = 0;
    PwrSaveBmps_SendTrgFrm(&N.bss(0), 4);
  });
  EXPECT_TRUE(N.triggers().empty()) << "AC 4";
}

// A scan's start and end are noted for each BSS in a U-APSD session.
FW_TEST(PwrSaveUapsd, ScanStartAndEndNotedInASession) {
  Uapsd N(chip, false);
  cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 4);
  N.now([] { PwrSaveUapsd_ScanStartStop(1); });
  EXPECT_FALSE(wlan_test::logged("WMMPS: DYN WMM PS SCAN ENDS")) << "no session yet";
  N.set_ac(kVo, 7, 0, 0, 0);
  N.enter(0x88);
  N.now([] {
    PwrSaveUapsd_ScanStartStop(0);
    PwrSaveUapsd_ScanStartStop(1);
  });
  EXPECT_TRUE(wlan_test::logged("WMMPS: DYN WMM PS SCAN STARTS"));
  EXPECT_TRUE(wlan_test::logged("WMMPS: DYN WMM PS SCAN ENDS"));
  cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 0);
}

// --- Dynamic WMM power save ----------------------------------------------------------------
struct DynCase {
  const char* what;
  uint32_t txDelta, rxDelta;
  bool pm0;
};

// The activity tests after one 500 ms window: TX at its threshold switches, RX only
// above it; PM0 is announced with a PM=0 NULL.
FW_TEST(PwrSaveUapsd, ActivityTestsSwitchToPm0) {
  const DynCase cases[] = {{"TX delta at CFG 203", 50, 0, true},
                           {"TX delta under it", 49, 0, false},
                           {"RX delta at CFG 202", 0, 50, false},
                           {"RX delta above it", 0, 51, true}};
  Uapsd N(chip);
  N.set_ac(kVo, 7, 20, 0, 20);
  N.enter(0x88);
  ASSERT_EQ(N.eng().bDynWmmPs, 1u);
  // Counters well away from 0: the deltas are counted from the references.
  N.on([] {
    WLAN_Util_RegWrite(PWRSAVE_REG_DPU_TX_CNT, 1000);
    WLAN_Util_RegWrite(PWRSAVE_REG_RX_DMA_CNT, 1000);
  });
  for (const DynCase& c : cases) {
    // Each case starts from a fresh PM1 with new counter references.
    N.now([&] {
      CorexTimer_Stop(&N.eng().udataTimer);
      N.eng().bmpsState = BMPS_STATE_DOZE;
      PwrSaveUapsd_DynamicWmmPsDeInit(0);
      PwrSaveUapsd_DynamicWmmPsInit(0);
    });
    EXPECT_EQ(N.eng().uUapsdCurrentPmMode, 1u);
    N.air();
    N.on([&] {
      WLAN_Util_RegWrite(PWRSAVE_REG_DPU_TX_CNT, WLAN_Util_RegRead(PWRSAVE_REG_DPU_TX_CNT) + c.txDelta);
      WLAN_Util_RegWrite(PWRSAVE_REG_RX_DMA_CNT, WLAN_Util_RegRead(PWRSAVE_REG_RX_DMA_CNT) + c.rxDelta);
    });
    N.ms(502);
    EXPECT_EQ(N.eng().uUapsdCurrentPmMode, c.pm0 ? 0u : 1u) << c.what;
    uint32_t pm0Nulls = 0;
    for (const auto& f : N.air().nulls) pm0Nulls += (f[0] & 0x0c) == 0x08 && pm_bit(f) == 0;
    EXPECT_EQ(pm0Nulls, c.pm0 ? 1u : 0u) << c.what;
    if (!c.pm0) {
      EXPECT_TRUE(N.eng().txActTimer.active) << c.what << ": the TX test runs on";
      EXPECT_TRUE(N.eng().rxActTimer.active) << c.what << ": the RX test runs on";
    }
    if (c.pm0) N.complete(0);
  }
}

// PM0 then back: ten service periods with More Data switch; the inactivity test
// returns to PM1 with a PM=1 NULL and re-arms the AC timers; a data-inactivity period
// of 0 stays in PM0; the TX counter about to wrap is zeroed first.
FW_TEST(PwrSaveUapsd, ConsecutiveSpsThenInactivityBackToPm1) {
  Uapsd N(chip);
  N.set_ac(kVo, 7, 20, 0, 20);
  N.enter(0x88);
  N.on([] { PwrSaveBmps_FwInDataPath(true); });
  EXPECT_EQ(N.eng().ucDiPeriodMs, 20u);
  EXPECT_EQ(N.eng().uInactThresh, 10u);
  for (uint32_t i = 0; i < 10; ++i) {
    N.now([&] { N.eng().uapsdAcState = 2; });
    N.from_ap(7, true, true);
  }
  EXPECT_EQ(N.eng().uUapsdCurrentPmMode, 0u) << "the tenth SP with More Data";
  EXPECT_FALSE(N.ac_timer(kVo).bStarted) << "PM0 unregisters the AC timers";
  N.complete(0);
  EXPECT_EQ(N.eng().bPm0InProgress, 0u);
  N.air();
  N.ms(25);
  EXPECT_EQ(N.eng().uUapsdCurrentPmMode, 1u) << "no traffic for the inactivity period";
  EXPECT_TRUE(N.ac_timer(kVo).bStarted);
  uint32_t pm1Nulls = 0;
  for (const auto& f : N.air().nulls) pm1Nulls += pm_bit(f) == 1;
  EXPECT_EQ(pm1Nulls, 1u);
  EXPECT_NE(gPwrSaveGlobalCtx.uPm1BssMap & 1u, 0u) << "the PM1 NULL marks the BSS";
  EXPECT_FALSE(wlan_test::logged("WMMPS: FATAL :: During prepare pm1 state")) << "no service period was open";
  EXPECT_TRUE(N.eng().rxActTimer.active && N.eng().txActTimer.active) << "the activity tests run again";
  // A data-inactivity period of 0 keeps PM0.
  N.now([&] {
    N.eng().uSwitchToPm0Alg = 15;
    N.eng().bPm1InProgress = 0;
    N.eng().ucDiPeriodMs = 0;
    WLAN_Util_RegWrite(PWRSAVE_REG_DPU_TX_CNT, 0xFFFF);
    PwrSaveUapsd_PrepareSwitchToPm0Mode(0, 1);
  });
  EXPECT_EQ(WLAN_Util_RegRead(PWRSAVE_REG_DPU_TX_CNT), 0u) << "zeroed before use";
  N.complete(0);
  // The PM0 NULL takes the traffic snapshot: RX count plus TX count; the PS-Poll
  // More Data counters start again.
  N.now([&] {
    WLAN_Util_RegWrite(PWRSAVE_REG_DPU_TX_CNT, 7);
    WLAN_Util_RegWrite(PWRSAVE_REG_RX_DMA_CNT, 300);
    N.eng().ucPsPollMoreData = 4;
    N.eng().ucPsPollMoreData2 = 3;
    PwrSaveUapsd_PrepareSwitchToPm0Mode(0, 1);
    EXPECT_EQ(N.eng().uTrafficSnapshot, 307u);
    EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_PM0_SENT);
    EXPECT_EQ(N.eng().ucPsPollMoreData, 0u);
    EXPECT_EQ(N.eng().ucPsPollMoreData2, 0u);
  });
  N.complete(0);
  N.ms(200);
  EXPECT_EQ(N.eng().uUapsdCurrentPmMode, 0u);
  EXPECT_FALSE(N.eng().inactTimer.active);
  // A BMPS power-down resets every BSS to PM1.
  N.now([] { PwrSaveUapsd_ResetToPm1Mode(0); });
  EXPECT_EQ(N.eng().uUapsdCurrentPmMode, 1u);
  EXPECT_EQ(N.eng().uSwitchToPm0Alg, 15u);
}

// The return to PM1 registers the service-interval timer of every in-use AC, the
// first (AC 0) and the last (AC 3) alike.
FW_TEST(PwrSaveUapsd, ResetToPm1ArmsEveryInUseAc) {
  Uapsd N(chip);
  N.set_ac(0, 1, 20, 0, 20);
  N.set_ac(kVo, 7, 20, 0, 20);
  N.enter(0x99);
  N.now([&] {
    PwrSaveBssPsInfo& p = N.eng();
    for (uint32_t ac : {0u, 3u}) PwrSave_NtbttTimerUnregister(&N.ac_timer(ac));
    p.uUapsdCurrentPmMode = 0;
    p.uSwitchToPm0Alg = 0;
    PwrSaveUapsd_ResetToPm1Mode(0);
  });
  EXPECT_EQ(N.eng().uUapsdCurrentPmMode, 1u);
  EXPECT_TRUE(N.ac_timer(0).bStarted) << "AC 0";
  EXPECT_TRUE(N.ac_timer(kVo).bStarted) << "AC 3";
}

// The data-inactivity evaluation in PM0, one table: within the threshold on the tested
// counts it prepares PM1; above it, or a count below its reference, it starts the next
// period from new references; a scan or the evaluation limit (without TIM triggering)
// starts the next period on the old references.
FW_TEST(PwrSaveUapsd, DataInactivityEvaluation) {
  Uapsd N(chip);
  N.set_ac(kVo, 7, 20, 0, 20);
  N.enter(0x88);
  struct Case {
    const char* what;
    uint32_t alg, txRef, tx, rxRef, rx, evals, flags2;
    bool trigTim;
    bool pm1;          // PM1 prepared
    bool reRef;        // the next period on new references
    bool pm0Pending = false;  // the PM0 NULL not completed yet
  } cases[] = {
      {"Tx quiet", 1, 100, 110, 0, 999, 0, 0, true, true, false},
      {"Tx busy", 1, 100, 111, 0, 0, 0, 0, true, false, true},
      {"Tx count below its reference", 1, 100, 50, 0, 0, 0, 0, true, false, true},
      {"Rx quiet", 2, 0, 999, 200, 210, 0, 0, true, true, false},
      {"Rx busy", 2, 0, 0, 200, 211, 0, 0, true, false, true},
      {"Rx count below its reference", 2, 0, 0, 200, 100, 0, 0, true, false, true},
      {"Rx count at its reference", 2, 0, 0, 200, 200, 0, 0, true, true, false},
      {"Tx count at its reference", 1, 100, 100, 0, 0, 0, 0, true, true, false},
      {"both, Rx busy", 3, 100, 105, 200, 300, 0, 0, true, false, true},
      {"scan running", 1, 100, 105, 0, 0, 0, PS_FLAG2_SCAN_RUNNING, true, false, false},
      {"evaluation limit without TIM triggering", 1, 100, 105, 0, 0, 1000, 0, false, false, false},
      {"the PM0 NULL still in flight", 1, 100, 105, 0, 0, 3, 0, true, false, true, true},
  };
  for (const Case& c : cases) {
    N.now([&] {
      PwrSaveBssPsInfo& p = N.eng();
      p.uUapsdCurrentPmMode = 0;
      p.uSwitchToPm0Alg = 0;
      p.uSwitchToPm1Alg = c.alg;
      p.bPm0InProgress = c.pm0Pending ? 1 : 0;
      p.bPm1InProgress = 0;
      p.ucDiPeriodMs = 20;
      p.uInactThresh = 10;
      p.uInactTxRef = c.txRef;
      p.uInactRxRef = c.rxRef;
      p.uInactEvalCnt = c.evals;
      if (c.trigTim) p.uBssPsFlags |= BSS_PS_TRIG_TIM;
      else p.uBssPsFlags &= ~BSS_PS_TRIG_TIM;
      gPwrSaveGlobalCtx.uPsFlags2 |= c.flags2;
      CorexTimer_Stop(&p.inactTimer);
      WLAN_Util_RegWrite(PWRSAVE_REG_DPU_TX_CNT, c.tx);
      WLAN_Util_RegWrite(PWRSAVE_REG_RX_DMA_CNT, c.rx);
      PwrSaveUapsd_DataInactivityTimerHandler(&N.bss(0));
      EXPECT_EQ(p.bPm1InProgress, c.pm1 ? 1 : 0) << c.what;
      EXPECT_EQ(p.uUapsdCurrentPmMode, c.pm1 ? 1u : 0u) << c.what;
      EXPECT_EQ(p.inactTimer.active != 0, !c.pm1) << c.what;
      if (!c.pm1) {
        EXPECT_EQ(p.uInactTxRef, c.reRef ? c.tx : c.txRef) << c.what;
        EXPECT_EQ(p.uInactRxRef, c.reRef ? c.rx : c.rxRef) << c.what;
        EXPECT_EQ(p.uInactEvalCnt, c.reRef ? 0u : c.evals + 1) << c.what;
      }
      gPwrSaveGlobalCtx.uPsFlags2 &= ~c.flags2;
      p.bPm0InProgress = 0;
      CorexTimer_Stop(&p.inactTimer);
    });
    N.complete(0);
    N.air();
  }
}

// With CFG 206 = 0 a TIM switches a PM1 BSS with the PS-Poll count test to PM0 at once.
FW_TEST(PwrSaveUapsd, TimWithoutPsPollBudgetSwitchesToPm0) {
  Uapsd N(chip);
  N.set_ac(kVo, 7, 20, 0, 20);
  N.enter(0x88);
  EXPECT_EQ(N.eng().ucTimAc, 1u);
  N.air();
  N.beacon_air(kPsBeaconAid);
  EXPECT_EQ(N.eng().uUapsdCurrentPmMode, 0u);
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_PM0_SENT);
}

// The data-inactivity period: the delivery-enabled ACs' service intervals walked AC0
// to AC3, or the HAL's default when the walk ends on 0.
FW_TEST(PwrSaveUapsd, DataInactivityPeriod) {
  Uapsd N(chip);
  N.set_ac(0, 1, 20, 0, 20);
  N.set_ac(kBe, 0, 0, 0, 0);
  N.enter(0x33);  // AC0 SI 20, AC1 SI 0
  EXPECT_EQ(N.eng().ucDiPeriodMs, 100u) << "the HAL's default";
  EXPECT_EQ(N.eng().uInactThresh, 50u) << "10 x 100 / 20";
  N.now([] {
    // An inactivity evaluation under way: the deinit stops it too.
    CorexTimer_Start(&PwrSave_GetBssPsInfo(0)->inactTimer, 100, 0, 0, 0, PwrSaveUapsd_DataInactivityTimerHandler,
                     &hal_table::g_bss[0]);
    PwrSaveUapsd_DynamicWmmPsDeInit(0);
  });
  EXPECT_EQ(N.eng().ucDiPeriodMs, 0u);
  EXPECT_FALSE(N.eng().rxActTimer.active || N.eng().txActTimer.active);
  EXPECT_FALSE(N.eng().inactTimer.active);
  EXPECT_EQ(N.eng().uUapsdCurrentPmMode, 1u) << "back to PM1";
}

// --- Speculative PS-Poll --------------------------------------------------------------------
Msg spec_ps_poll(uint16_t si, uint16_t suspend, uint8_t acMask) {
  Msg m = wlan_test::hal_msg(195, 14);
  m[8] = 0;
  m[9] = static_cast<uint8_t>(si);
  m[10] = static_cast<uint8_t>(si >> 8);
  m[11] = static_cast<uint8_t>(suspend);
  m[12] = static_cast<uint8_t>(suspend >> 8);
  m[13] = acMask;
  return m;
}

// SI 0: the first frame on a masked AC starts a 1000 us timer, one PS-Poll goes out,
// then it waits; a frame on an unmasked AC does nothing.
FW_TEST(PwrSaveUapsd, SpeculativePsPollWithoutServiceInterval) {
  Uapsd N(chip, false);
  N.rig.send(spec_ps_poll(0, 0, 1u << kVo));
  N.host_now();
  ASSERT_EQ(N.eng().specPsPoll.specPsPollEn, 1u);
  N.air();
  N.now([&] { PwrSaveUtility_StartSpecPsPollTimer(&N.bss(0), kBe); });
  EXPECT_FALSE(PwrSave_GetBssTimers(0)->specPsPoll.bStarted) << "BE is not in the mask";
  N.now([&] {
    PwrSaveUtility_StartSpecPsPollTimer(&N.bss(0), kVo);
    EXPECT_EQ(N.eng().specPsPoll.bSpecPsPollRestart, 0u);
    EXPECT_EQ(PwrSave_GetBssTimers(0)->specPsPoll.uPeriodUs, 1000u);
  });
  N.ms(5);
  Doze::Air a = N.air();
  ASSERT_EQ(a.psPolls.size(), 1u);
  expect_ps_poll(a.psPolls[0]);
  EXPECT_EQ(N.eng().specPsPoll.bSpecPsPollRestart, 1u) << "waits for the next frame";
  EXPECT_FALSE(PwrSave_GetBssTimers(0)->specPsPoll.bStarted);
}

// With a service interval the PS-Polls repeat until no traffic was seen for the
// suspend interval.
FW_TEST(PwrSaveUapsd, SpeculativePsPollStopsAfterSuspendInterval) {
  Uapsd N(chip, false);
  N.rig.send(spec_ps_poll(10, 50, 1u << kVo));
  N.host_now();
  N.air();
  N.now([&] { PwrSaveUtility_StartSpecPsPollTimer(&N.bss(0), kVo); });
  N.ms(80);
  EXPECT_EQ(N.eng().specPsPoll.bSpecPsPollRestart, 1u) << "stopped after 50 ms without traffic";
  const size_t polls = N.air().psPolls.size();
  EXPECT_GE(polls, 1u);
  N.ms(50);
  EXPECT_TRUE(N.air().psPolls.empty());
}

}  // namespace

// A trigger timer's expiry posts the AC's timer job, except while dynamic WMM power
// save holds the BSS in PM0 (the timer keeps running, nothing is sent).
FW_TEST(PwrSaveUapsd, TriggerExpirySkippedOnlyInDynamicPm0) {
  Uapsd N(chip);
  struct Case {
    uint8_t dyn;
    uint32_t pmMode;
    bool posted;
  } cases[] = {{1, 0, false}, {1, 1, true}, {0, 0, true}};
  for (const Case& c : cases) {
    const uint32_t mark = slm_test::history_mark();
    N.now([&] {
      PwrSaveBssPsInfo& p = N.eng();
      const uint8_t dyn = p.bDynWmmPs;
      const uint32_t mode = p.uUapsdCurrentPmMode;
      p.bDynWmmPs = c.dyn;
      p.uUapsdCurrentPmMode = c.pmMode;
      PwrSave_BeTrgTimerCb(&hal_table::g_bss[0]);
      p.bDynWmmPs = dyn;
      p.uUapsdCurrentPmMode = mode;
    });
    const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), uint32_t{PWRSAVE_TIMER_JOB}) > 0, c.posted)
        << "dyn " << int(c.dyn) << " mode " << c.pmMode;
  }
}

// A scan bypasses both activity tests: the timers run on and keep their references,
// so the traffic counted during the scan switches to PM0 at the first window after it.
FW_TEST(PwrSaveUapsd, ScanBypassesTheActivityTests) {
  Uapsd N(chip);
  N.set_ac(kVo, 7, 20, 0, 20);
  N.enter(0x88);
  N.now([&] {
    CorexTimer_Stop(&N.eng().udataTimer);
    N.eng().bmpsState = BMPS_STATE_DOZE;
    PwrSaveUapsd_DynamicWmmPsDeInit(0);
    PwrSaveUapsd_DynamicWmmPsInit(0);
    gPwrSaveGlobalCtx.uPsFlags2 |= PS_FLAG2_SCAN_RUNNING;
  });
  ASSERT_EQ(N.eng().uUapsdCurrentPmMode, 1u);
  const uint32_t txRef = N.eng().uUapsdConsecTxCntRef, rxRef = N.eng().uUapsdConsecRxCntRef;
  N.air();
  N.on([&] {
    WLAN_Util_RegWrite(PWRSAVE_REG_DPU_TX_CNT, WLAN_Util_RegRead(PWRSAVE_REG_DPU_TX_CNT) + 60);
    WLAN_Util_RegWrite(PWRSAVE_REG_RX_DMA_CNT, WLAN_Util_RegRead(PWRSAVE_REG_RX_DMA_CNT) + 60);
  });
  N.ms(502);
  EXPECT_EQ(N.eng().uUapsdCurrentPmMode, 1u) << "no switch while scanning";
  EXPECT_TRUE(N.eng().txActTimer.active);
  EXPECT_TRUE(N.eng().rxActTimer.active);
  EXPECT_EQ(N.eng().uUapsdConsecTxCntRef, txRef);
  EXPECT_EQ(N.eng().uUapsdConsecRxCntRef, rxRef);
  N.now([] { gPwrSaveGlobalCtx.uPsFlags2 &= ~PS_FLAG2_SCAN_RUNNING; });
  N.ms(502);
  EXPECT_EQ(N.eng().uUapsdCurrentPmMode, 0u) << "the scan's traffic counts";
  N.complete(0);
}

// The re-initialisation in PM1 resets the consecutive-SP count (algorithm bit 0) and
// the PS-Poll count (bit 3); a U-APSD BSS found in PM0 is inconsistent and keeps both.
FW_TEST(PwrSaveUapsd, ReInitResetsTheCountersOnlyInPm1) {
  Uapsd N(chip);
  N.set_ac(kVo, 7, 20, 0, 20);
  N.enter(0x88);
  struct Row {
    uint32_t mode, alg;
    bool spReset, pollReset;
  };
  for (const Row& r : {Row{1, 15, true, true}, Row{1, 1, true, false}, Row{1, 8, false, true}, Row{1, 6, false, false},
                       Row{0, 15, false, false}}) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " algorithm " << r.alg);
    N.now([&] {
      PwrSaveBssPsInfo& p = N.eng();
      p.uUapsdCurrentPmMode = r.mode;
      p.uSwitchToPm0Alg = r.alg;
      p.uConsecSpCnt = 5;
      p.ucPsPollMoreData = 3;
      PwrSaveUapsd_ReInitDynWmmPsOperation(0);
    });
    EXPECT_EQ(N.eng().uConsecSpCnt, r.spReset ? 0u : 5u);
    EXPECT_EQ(N.eng().ucPsPollMoreData, r.pollReset ? 0u : 3u);
  }
  EXPECT_TRUE(wlan_test::logged("WMMPS: FATAL BssIdx 0 in inconsistent Dyn WMM PS State"));
}
