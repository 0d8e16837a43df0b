// The link manager's coexistence with the real coexistence manager: registration,
// the SCO run with the Bluetooth double and frames on the simulated air, the mode
// table, failed PM frames, the host's indications, the coexistence timer on the
// manager's interrupt, the schemes' edges, WLAN events and sessions, the hooks and
// the manager's calls into the link manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>
#include <cstdlib>
#include <string>

#include "hal_rate_table.h"
#include "chip_clock.h"
#include "cxm_state.h"
#include "cxm_test_support.h"
#include "hal_table.h"
#include "hal_callees.h"
#include "pwrsave_bmps_tsf.h"
#include "slm_coex.h"
#include "slm_fw_rx_wq.h"
#include "slm_rx.h"
#include "slm_net_test_support.h"
#include "slm_pm_frm.h"
#include "slm_tx.h"
#include "wlan_air_tshark.h"
#include "wlan_txpwr_mgr.h"
#include "wlan_util_io.h"

namespace {

using namespace slm_net;

// WLAN log lines written since a mark of the logger's rings (the task's and the
// interrupts', where the manager's timer runs the schemes).
struct LogMark {
  static constexpr uint32_t kRings[3] = {WLAN_LOG_RING_TASK, WLAN_LOG_RING_IRQ, WLAN_LOG_RING_FIQ};
  uint32_t at[3] = {gWlanLogRings[kRings[0]].written, gWlanLogRings[kRings[1]].written, gWlanLogRings[kRings[2]].written};
  static std::string since(uint32_t ring, uint32_t from) {
    const WLAN_LogRing& r = gWlanLogRings[ring];
    if (!r.bytes || r.written <= from) return {};
    const uint32_t n = r.written - from < r.size ? r.written - from : r.size;
    std::string out;
    for (uint32_t i = r.written - n; i != r.written; ++i) out += static_cast<char>(r.bytes[i & (r.size - 1)]);
    return out;
  }
  uint32_t count(const std::string& text) const {
    uint32_t n = 0;
    for (uint32_t k = 0; k < 3; ++k) {
      const std::string s = since(kRings[k], at[k]);
      for (size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) ++n;
    }
    return n;
  }
};

struct Coex : Net {
  explicit Coex(sim::Chip& c) : Net(c) {
    rig.apps.read_packets(rig.wlan);
    WLAN_LogSetMask(WLAN_MODULE_CXM, 6, 1);
    bss(0).channel = 6;
  }
  void ms(uint32_t n) { chip.run_for(sim::Clock::kTicksPerSecond / 1000 * n); }
  void us(uint32_t n) { chip.run_for(uint64_t{n} * 96 / 5); }
  // Runs `n` ms, completing every frame on the air with `status`; the frames seen.
  std::vector<sim::TxFrame> serve(uint32_t n, uint32_t status = 0) {
    std::vector<sim::TxFrame> seen;
    for (uint32_t i = 0; i < n; ++i) {
      ms(1);
      for (auto& f : tx.take()) {
        seen.push_back(f);
        tx.complete(status);
      }
    }
    return seen;
  }
  // A station associated on channel 6 whose post-connection protection has ended.
  void connect() {
    on([] {
      slmCoexChannelChangeInfo(6);
      slmCoexMsgWlanEvent(0, 2);
      slmCoexConnSetupStopMsgHandler(0);
      slmCoexMsgWlanEvent(0, 14);
    });
  }
  // The manager asks for its mode `cxm`; the entry and its frames run their course.
  void enter(uint32_t cxm) {
    on([cxm] { cxm2SlmOperatingMode(cxm, 0); });
    serve(5);
  }
  // The host's messages of a type since the last read; for type 129 the indication type.
  std::vector<std::vector<uint8_t>> host(uint16_t type) {
    std::vector<std::vector<uint8_t>> out;
    for (auto& p : rig.apps.read_packets(rig.wlan))
      if (p.size() >= 8 && (p[0] | p[1] << 8) == type) out.push_back(p);
    return out;
  }
  static uint32_t word(const std::vector<uint8_t>& p, uint32_t at) {
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
  }
  static bool pm_bit(const sim::TxFrame& f) { return f.frame.size() > 1 && (f.frame[1] & 0x10); }
  // Runs work on the component task and then exactly `n` us of virtual time.
  void at(std::function<void()> work, uint32_t n) {
    diag_test::component_work() = std::move(work);
    chip.interrupts().pulse(diag_test::kComponentLine);
    us(n);
  }
  // The coexistence manager's Bluetooth double (firmware/coex/cxm_test_support.h) on
  // this image: its workloop and interrupt entry, then its registration.
  void register_bt() {
    on([] {
      (void)DALSYS_RegisterWorkLoopEx("BT_DBL", 4096, 200, 4, &cxm_test::bt().workloop, nullptr);
      (void)DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &cxm_test::bt().event, nullptr);
      (void)DALSYS_AddEventToWorkLoop(cxm_test::bt().workloop, cxm_test::Rig::bt_workloop_entry, nullptr,
                                      cxm_test::bt().event, nullptr);
      DalDeviceHandle* intc = nullptr;
      (void)DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &intc);
      (void)DalInterruptController_RegisterISR(intc, cxm_test::kBtDoubleLine, cxm_test::Rig::bt_isr_entry, nullptr,
                                               DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER);
    });
    bt_post([] { (void)CxM_CP_btRegister(&cxm_test::kBtRecord); });
  }
  void bt_post(std::function<void()> work) {
    cxm_test::bt().work = std::move(work);
    on([] { (void)DALSYS_EventCtrl(cxm_test::bt().event, DALSYS_EVENT_CTRL_TRIGGER); });
  }
  void bt_isr(std::function<void()> work) {
    cxm_test::bt().work = std::move(work);
    chip.interrupts().pulse(cxm_test::kBtDoubleLine);
    rig.host.pump();
  }
};

bool has(const std::vector<uint32_t>& v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// The TX-completion hook by operating mode: the completion job each mode posts, mode 0's
// PM-1 frame state and timer code, and the interval flag that swallows one completion.
FW_TEST(SlmCoex, TxCompletionByMode) {
  Coex N(chip);
  N.connect();
  slmCoexContextRec& c = slmCoexContext;
  // The completion jobs among the jobs run since `mark` (the scheduler runs others too).
  auto completions = [](uint32_t mark) {
    std::vector<uint32_t> out;
    for (uint32_t j : slm_test::jobs_since(mark))
      if (j == 1 || j == 3 || j == 5 || j == 7 || j == 9 || j == 11 || j == 22 || j == 25) out.push_back(j);
    return out;
  };
  struct Case {
    uint8_t mode, change, interval;
    std::vector<uint32_t> jobs;
    uint8_t intervalAfter;
  } cases[] = {
      {0, 1, 0, {1}, 0}, {0, 0, 1, {}, 0},  {1, 1, 0, {3}, 0},  {1, 1, 1, {}, 0}, {1, 0, 1, {}, 0},
      {2, 0, 0, {5}, 0}, {3, 0, 0, {7}, 0}, {4, 0, 0, {9}, 0},  {5, 0, 0, {11}, 0}, {6, 0, 0, {22}, 0},
      {7, 0, 0, {25}, 0}, {8, 0, 1, {}, 1},
  };
  for (const Case& k : cases) {
    c.opMode = k.mode;
    c.modeChangePending = k.change;
    c.intervalFlag = k.interval;
    const uint32_t mark = slm_test::history_mark();
    N.on([&] { slmCoexCombinedIntrHandler(&N.bss(0), 0); });
    EXPECT_EQ(completions(mark), k.jobs) << int{k.mode} << " " << int{k.change} << int{k.interval};
    EXPECT_EQ(c.intervalFlag, k.intervalAfter) << int{k.mode} << " " << int{k.change} << int{k.interval};
  }
  // Mode 0 without a change: acknowledged moves the PM-1 state 1 -> 2 and arms code 4,
  // failed 1 -> 3 and code 5.
  c.opMode = 0;
  c.modeChangePending = c.intervalFlag = 0;
  for (uint32_t status : {0u, 1u}) {
    c.pm1FrameState = 1;
    N.on([&] { slmCoexCombinedIntrHandler(&N.bss(0), status); });
    EXPECT_EQ(c.pm1FrameState, status == 0 ? 2 : 3) << status;
    EXPECT_EQ(c.lastTimerCode, status == 0 ? COEX_TMR_LONG_PM_ACK : COEX_TMR_LONG_PM_FAIL) << status;
  }
  // No BSS: logged, nothing posted.
  c.opMode = 3;
  const uint32_t mark = slm_test::history_mark();
  N.on([&] { slmCoexCombinedIntrHandler(nullptr, 0); });
  EXPECT_TRUE(completions(mark).empty());
  EXPECT_TRUE(wlan_test::logged("slmCoexCombinedIntrHandler() Unknown Bss Ctxt"));
}

// The one-plus guard from the PS-Poll response samples: the second-largest sample plus
// the extension, in mode 7 raised to the LTE minimum (750, 1200 or 2000) or capped at 1000.
FW_TEST(SlmCoex, PsPollGuardAndLteMinimum) {
  Coex N(chip);
  N.connect();
  slmCoexSessionInfo& x = slmCoexContext.session[0];
  struct Case {
    uint8_t mode;
    std::vector<uint32_t> samples;  // a retry is marked by adding 10000
    uint32_t extension;
    uint16_t lteState, total;
    uint8_t cck5m, mcs01;
    uint32_t guard;
    uint16_t cckOther = 0;
  } cases[] = {
      {1, {}, 0, 0, 0, 0, 0, 7500},           {1, {400}, 0, 0, 0, 0, 0, 400},
      {1, {400, 900, 600}, 50, 0, 0, 0, 0, 650}, {1, {10400, 900}, 0, 0, 0, 0, 0, 900},
      {1, {0, 7501}, 0, 0, 0, 0, 0, 7500},    {7, {500}, 0, 0, 0, 0, 0, 750},
      {7, {900}, 0, 0, 0, 0, 0, 900},         {7, {3000}, 0, 0, 0, 0, 0, 1000},
      {7, {900}, 0, 1, 8, 1, 0, 1200},        {7, {3000}, 0, 1, 8, 0, 0, 1000},
      {7, {1500}, 0, 1, 8, 1, 1, 2000},       {7, {900}, 0, 1, 7, 1, 1, 900},
      {7, {500}, 0, 0, 8, 1, 1, 750},         {7, {900}, 0, 1, 8, 0, 0, 2000, 2},
      {7, {900}, 0, 1, 8, 0, 0, 1200, 1},
  };
  for (const Case& k : cases) {
    slmCoexContext.opMode = k.mode;
    std::fill(std::begin(x.psPollSamples), std::end(x.psPollSamples), 0u);
    x.sampleNext = 0;
    x.extension = k.extension;
    x.lte = {};
    x.lte.state = k.lteState, x.lte.total = k.total, x.lte.cck5m = k.cck5m, x.lte.mcs01 = k.mcs01;
    x.lte.cckOther = k.cckOther;
    uint32_t g = 0;
    N.on([&] {
      if (k.samples.empty()) g = slmCoexPsPollSample(0, 0, 0);
      for (uint32_t v : k.samples) g = slmCoexPsPollSample(0, v % 10000, v >= 10000);
    });
    EXPECT_EQ(g, k.guard) << int{k.mode} << " first " << (k.samples.empty() ? 0 : k.samples[0]);
    EXPECT_EQ(x.oneplusGuard, k.guard);
  }
  x.extension = 0;
}

// The BT interval filter: the working value is the second-largest sample of the run,
// held in 250..5000; samples above 5000 are left out; after 25 samples the maximum and
// the working value restart from the exponential average (weight 1/8).
FW_TEST(SlmCoex, BtIntervalFilterRestartsFromItsAverage) {
  Coex N(chip);
  N.connect();
  auto& f = slmCoexContext.session[0].btFilter;
  f = {};
  std::vector<uint32_t> got;
  N.on([&] {
    for (uint32_t v : {1000u, 600u, 2000u, 6000u, 1500u}) got.push_back(slmCoexBtIntervalFilter(0, v));
  });
  EXPECT_EQ(got, (std::vector<uint32_t>{250, 600, 1000, 1000, 1500}));
  EXPECT_EQ(f.count, 4u);
  f = {};
  uint32_t restarted = 0;
  N.on([&] {
    for (int i = 0; i < 25; ++i) slmCoexBtIntervalFilter(0, 4000);
    restarted = slmCoexBtIntervalFilter(0, 100);
  });
  const double average = 4000.0 * (1.0 - std::pow(7.0 / 8.0, 25));
  EXPECT_EQ(restarted, static_cast<uint32_t>(average));
  EXPECT_EQ(f.count, 1u);
  EXPECT_EQ(slmCoexContext.session[0].btIntervalLen, restarted);
}

// More of the manager's slots: the BT activity answer from the arbiter's state while a
// PS-Poll is outstanding, the notice-of-absence on and off, the three-wire control bits
// and the MCC PM state of a session.
FW_TEST(SlmCoex, ManagerSlotsActivityNoaAndControls) {
  Coex N(chip);
  N.connect();
  const CxM_WlanCallbacks& cb = *slmCoexCxmCallbacks();
  slmCoexContext.wlanPowered = 1;
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  ASSERT_LT(s, SLM_COEX_SESSIONS);
  struct Activity {
    uint8_t outstanding;
    uint32_t arbiter;  // bits 1..3 of the arbiter register
    uint32_t answer;
  } activities[] = {{1, 0, 0}, {1, 1, 1}, {1, 2, 1}, {1, 3, 2}, {1, 5, 1}, {1, 7, 3}, {0, 7, 0}};
  for (const Activity& a : activities) {
    slmCoexContext.session[s].psPollOutstanding = a.outstanding;
    N.chip.memory().hw_set(COEX_REG_ARBITER, a.arbiter << 1 | 1u);
    uint32_t got = 9;
    N.on([&] { got = cb.coexWlanGetPolledDIDStatus(); });
    EXPECT_EQ(got, a.answer) << a.arbiter << " " << int{a.outstanding};
  }
  slmCoexContext.wlanPowered = 0;
  uint32_t off = 9;
  N.on([&] { off = cb.coexWlanGetPolledDIDStatus(); });
  EXPECT_EQ(off, 0u);
  slmCoexContext.wlanPowered = 1;
  // NoA on: type 2 with the manager's times, sync pending and requested; a status 4 turns
  // into 128 with CTS. Off clears them.
  auto& noa = slmCoexContext.session[s].noa;
  noa.status = 4;
  N.on([&] { cb.coexWlanMsgCp2WlanNoaOn(3000, 20000, 0x1ff); });
  EXPECT_EQ(noa.type, 2);
  EXPECT_EQ(noa.duration, 3000u);
  EXPECT_EQ(noa.interval, 20000u);
  EXPECT_EQ(noa.intervalCount, 0xff);
  EXPECT_EQ(noa.syncPending, 1);
  EXPECT_EQ(noa.requested, 1);
  EXPECT_EQ(noa.status, 128);
  EXPECT_EQ(noa.cts, 1);
  N.on([&] { cb.coexWlanMsgCp2WlanNoaOFF(); });
  EXPECT_EQ(noa.duration, 0u);
  EXPECT_EQ(noa.interval, 0u);
  EXPECT_EQ(noa.syncPending, 0);
  EXPECT_EQ(noa.requested, 0);
  // Three-wire control bits: any set turns bit 6 of the enable register on, none off.
  N.chip.memory().hw_set(COEX_REG_ENABLE, 0);
  const uint8_t on[3] = {0, 0, 1}, none[3] = {0, 0, 0};
  N.on([&] { cb.coexWlanChangeThreeWireSetting(on); });
  EXPECT_EQ(N.reg(COEX_REG_ENABLE) & 1u << 6, 1u << 6);
  N.on([&] { cb.coexWlanChangeThreeWireSetting(none); });
  EXPECT_EQ(N.reg(COEX_REG_ENABLE) & 1u << 6, 0u);
  // The MCC PM state {indication, session}: session 2 is past the table.
  const uint8_t pm[2] = {2, 1}, far[2] = {1, SLM_COEX_SESSIONS};
  slmCoexContext.mccPm[1] = {};
  N.on([&] {
    cb.coexWlanChangePmControlSetting(pm);
    cb.coexWlanChangePmControlSetting(far);
  });
  EXPECT_EQ(slmCoexContext.mccPm[1].valid, 1);
  EXPECT_EQ(slmCoexContext.mccPm[1].pmIndication, 2);
}

// The power-down: the suspend stops the coexistence timer, ends mode 7's interval,
// clears the PM words of both sessions, the scheme flag and the active session's
// PM-frame request and marks the WLAN unpowered; a second suspend changes nothing. The
// resume of the connected station in mode 0 asks for its PM frame again and ends the
// suspension with the WLAN powered.
FW_TEST(SlmCoex, SuspendAndResumeAroundAPowerDown) {
  Coex N(chip);
  N.connect();
  slmCoexContextRec& c = slmCoexContext;
  c.opMode = 7;
  c.currentInterval = 5;
  c.intervalFlag = 1;
  c.pm1FrameState = 1;
  for (auto& x : c.session) x.lastPmIndication = 1;
  c.session[0].pmFrameRequest = 1;
  uint32_t r = 0;
  LogMark logs;
  N.on([&] { r = slmCoexSuspendForPowerDown(); });
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(logs.count("slm2CxmPowerEventStub(1)"), 1u);
  EXPECT_EQ(c.suspended, 1);
  EXPECT_EQ(c.wlanPowered, 0);
  EXPECT_EQ(c.currentInterval, 0);
  EXPECT_EQ(c.intervalFlag, 0);
  EXPECT_EQ(c.pm1FrameState, 0);
  for (const auto& x : c.session) EXPECT_EQ(x.lastPmIndication, 0);
  EXPECT_EQ(c.session[0].pmFrameRequest, 0);
  c.currentInterval = 5;
  N.on([&] { r = slmCoexSuspendForPowerDown(); });
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(c.currentInterval, 5);
  EXPECT_EQ(logs.count("slm2CxmPowerEventStub(1)"), 1u);

  c.opMode = 0;
  N.on([] { slmCoexResumeFromPowerDown(0); });
  EXPECT_EQ(c.suspended, 0);
  EXPECT_EQ(c.wlanPowered, 1);
  EXPECT_EQ(c.session[0].pmFrameRequest, 1);
  EXPECT_EQ(logs.count("slm2CxmPowerEventStub(0)"), 1u);
}

// The PM state MCC asks of a session: mode 0 answers 1 in intervals 2 and 3 for a
// 2.4 GHz session controlled by PM indication; modes 1 and 8 take a valid MCC PM state
// unless it is 2 or the default is 1; mode 2 answers 1; others, and sessions past 1,
// the default.
FW_TEST(SlmCoex, MccPmStateByMode) {
  Coex N(chip);
  N.connect();
  slmCoexContextRec& c = slmCoexContext;
  struct Case {
    uint8_t mode, interval, method, valid, pm, dflt, session, want;
  } cases[] = {
      {0, 2, 1, 0, 0, 0, 0, 1}, {0, 3, 1, 0, 0, 0, 0, 1}, {0, 1, 1, 0, 0, 0, 0, 0}, {0, 4, 1, 0, 0, 0, 0, 0},
      {0, 2, 2, 0, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 1, 0, 0, 1}, {1, 0, 0, 1, 2, 0, 0, 0},
      {1, 0, 0, 1, 0, 1, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0}, {8, 0, 0, 1, 1, 0, 0, 1}, {7, 0, 0, 1, 1, 0, 0, 0},
      {2, 0, 0, 0, 0, 0, 0, 1}, {3, 0, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 1, 0, 1}, {2, 0, 0, 0, 0, 0, 2, 0},
  };
  const uint8_t interval = c.currentInterval;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << " interval " << int(k.interval) << " method "
                                    << int(k.method) << " mcc " << int(k.valid) << "/" << int(k.pm) << " default "
                                    << int(k.dflt) << " session " << int(k.session));
    c.opMode = k.mode;
    c.currentInterval = k.interval;
    c.session[0].wlanControlMethod = k.method;
    c.mccPm[0].valid = k.valid;
    c.mccPm[0].pmIndication = k.pm;
    uint8_t got = 9;
    N.on([&] { got = slmCoexGetMccCoexPmState(k.session, k.dflt); });
    EXPECT_EQ(got, k.want);
  }
  c.currentInterval = interval;
  c.mccPm[0] = {0, 0};
}

// The MCC coexistence context from the bands of two sessions (a channel below 15 is
// 2.4 GHz): type 0 gives 6, 7, 8, 9 for both, A only, B only, neither on 2.4 GHz; type 1
// 2, 3, 4, 5; type 2 0 or 1 by B's band and makes B the active session.
FW_TEST(SlmCoex, MccContextFromTheSessionsBands) {
  Coex N(chip);
  N.connect();
  slmCoexContextRec& c = slmCoexContext;
  struct Case {
    uint32_t type;
    uint8_t chA, chB, want;
  } cases[] = {
      {0, 6, 6, 6},   {0, 6, 36, 7}, {0, 36, 6, 8}, {0, 36, 36, 9}, {0, 14, 15, 7}, {0, 15, 14, 8},
      {1, 1, 11, 2},  {1, 14, 40, 3}, {1, 149, 1, 4}, {1, 15, 15, 5}, {2, 36, 6, 0},  {2, 6, 15, 1},
  };
  const uint8_t chans[2] = {c.session[0].channel, c.session[1].channel};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "type " << k.type << " channels " << int(k.chA) << ", " << int(k.chB));
    c.session[0].channel = k.chA;
    c.session[1].channel = k.chB;
    c.activeSession = 0;
    N.on([&] { slmCoexMccUpdateContextInfo(k.type, 0, 1, 0x1234); });
    EXPECT_EQ(c.mccContext, k.want);
    EXPECT_EQ(c.activeSession, k.type == 2 ? 1 : 0);
  }
  c.session[0].channel = chans[0];
  c.session[1].channel = chans[1];
  c.mccContext = 0;
}

// The coexistence hardware after the start: 0xfb080d04 bit 6, 0xfb080e14 bits 10 and 11,
// 0xfb081580 bits 6-21 0xAAAA and bit 22, 0xfb082058 bit 26, 0xfb080e18 bits 8-15 0x30.
FW_TEST(SlmCoex, InitProgramsTheCoexistenceHardware) {
  Coex N(chip);
  EXPECT_NE(N.reg(0xfb080d04) & 1u << 6, 0u);
  EXPECT_EQ(N.reg(0xfb080e14) >> 10 & 3, 3u);
  EXPECT_EQ(N.reg(0xfb081580) >> 6 & 0xffff, 0xAAAAu);
  EXPECT_NE(N.reg(0xfb081580) & 1u << 22, 0u);
  EXPECT_NE(N.reg(0xfb082058) & 1u << 26, 0u);
  EXPECT_EQ(N.reg(0xfb080e18) >> 8 & 0xff, 0x30u);
}

// The LTE receive statistics: each frame's rate falls in one class (HAL rates 0-2 CCK
// 5.5 and below, 3-7 other CCK, 8-10 OFDM to 12 Mb/s, 11-15 other OFDM, then by MCS:
// 0-1, 2, 3-4, 5-7, other). At the end of the window the low-rate state is set when
// more than one MCS 2, any MCS 0-1 or CCK 5.5, more than one other CCK, or more than
// one 12 Mb/s OFDM frame among more than 20 were seen.
FW_TEST(SlmCoex, LteRxStatsClassesAndLowRateState) {
  Coex N(chip);
  N.connect();
  slmCoexLteRxStats& l = slmCoexContext.session[0].lte;
  const auto rate_of_mcs = [](uint32_t mcs) {
    for (uint32_t r = 16; r < 286; ++r)
      if (gHalRateTable[r].ieMcsIdx == mcs) return r;
    return 0u;
  };
  // The nine class counters in order: CCK 5.5, other CCK, OFDM 12, other OFDM, MCS 0-1,
  // MCS 2, MCS 3-4, MCS 5-7, other.
  const auto counts = [](const slmCoexLteRxStats& s) {
    return std::vector<uint32_t>{s.cck5m, s.cckOther, s.g12m, s.gOther, s.mcs01, s.mcs2, s.mcs34, s.nHi, s.other};
  };
  struct Class {
    uint32_t rate, which;
  } classes[] = {
      {0, 0}, {2, 0}, {3, 1}, {7, 1}, {8, 2}, {10, 2}, {11, 3}, {15, 3},
      {rate_of_mcs(0), 4}, {rate_of_mcs(1), 4}, {rate_of_mcs(2), 5}, {rate_of_mcs(3), 6},
      {rate_of_mcs(4), 6}, {rate_of_mcs(5), 7}, {rate_of_mcs(7), 7},
  };
  for (const Class& k : classes) {
    SCOPED_TRACE(k.rate);
    if (k.which >= 4) {
      ASSERT_GE(k.rate, 16u);
    }
    N.on([&] {
      l = {};
      l.windowStart = WLAN_Util_RegRead(COEX_REG_USEC);
      slmCoexLteRxStatsFrame(0, k.rate, 60);
    });
    std::vector<uint32_t> want(9, 0);
    want[k.which] = 1;
    EXPECT_EQ(counts(l), want);
    EXPECT_EQ(l.total, 1u);
  }
  // A frame of session 1 counts there, its RSSI as a magnitude; an index past the
  // sessions counts on session 0.
  N.on([&] {
    for (slmCoexSessionInfo& x : slmCoexContext.session) {
      x.lte = {};
      x.lte.windowStart = WLAN_Util_RegRead(COEX_REG_USEC);
    }
    slmCoexLteRxStatsFrame(1, 11, 0xc4);
    slmCoexLteRxStatsFrame(5, 11, 60);
  });
  EXPECT_EQ(slmCoexContext.session[1].lte.total, 1u);
  EXPECT_EQ(slmCoexContext.session[1].lte.rssiSum, 60u) << "-60 dBm";
  EXPECT_EQ(l.total, 1u);
  struct Low {
    uint16_t mcs2, mcs01, cck5m, cckOther, g12m, total;
    uint16_t state;
  } lows[] = {
      {2, 0, 0, 0, 0, 10, 1}, {1, 0, 0, 0, 0, 10, 0}, {0, 1, 0, 0, 0, 10, 1}, {0, 0, 1, 0, 0, 10, 1},
      {0, 0, 0, 2, 0, 10, 1}, {0, 0, 0, 1, 0, 10, 0}, {0, 0, 0, 0, 2, 21, 1}, {0, 0, 0, 0, 2, 19, 0},
      {0, 0, 0, 0, 1, 30, 0},
  };
  for (const Low& k : lows) {
    SCOPED_TRACE(testing::Message() << k.mcs2 << " " << k.mcs01 << " " << k.cck5m << " " << k.cckOther << " " << k.g12m
                                    << " of " << k.total);
    LogMark logs;
    N.on([&] {
      l = {};
      l.mcs2 = k.mcs2, l.mcs01 = k.mcs01, l.cck5m = k.cck5m, l.cckOther = k.cckOther, l.g12m = k.g12m;
      l.total = k.total;  // the frame below makes one more, of the other OFDM class
      l.rssiSum = 60u * k.total;
      l.windowStart = WLAN_Util_RegRead(COEX_REG_USEC) - 600000;
      slmCoexLteRxStatsFrame(0, 11, 60);
    });
    char line[64];
    std::snprintf(line, sizeof line, "slm2CxmWlanRxMonitorStub(60, %u, %u, 0)", k.state, k.total + 1u);
    EXPECT_EQ(logs.count(line), 1u) << line;
    EXPECT_EQ(l.state, k.state);
    EXPECT_EQ(l.total, 0u);
  }
  // The fast evaluation first puts a window of more than 50 frames, over three quarters
  // of them MCS 5-7, back to the normal state (the window's log shows 1 -> 0).
  struct Fast {
    uint16_t total, nHi;  // with the window's last frame
    bool normal;
  } fasts[] = {{51, 39, true}, {50, 38, false}, {52, 39, false}, {52, 40, true}};
  for (const Fast& k : fasts) {
    SCOPED_TRACE(testing::Message() << k.nHi << " of " << k.total);
    LogMark logs;
    N.on([&] {
      l = {};
      l.state = 1;
      l.nHi = k.nHi;
      l.total = static_cast<uint16_t>(k.total - 1);
      l.rssiSum = 60u * k.total;
      l.windowStart = WLAN_Util_RegRead(COEX_REG_USEC) - 60000;
      slmCoexContext.fastEval = 1;
      slmCoexLteRxStatsFrame(0, 11, 60);
    });
    EXPECT_EQ(logs.count(k.normal ? "state: 1 -> 0" : "state: 1 -> 1"), 1u);
    EXPECT_EQ(slmCoexContext.fastEval, 0) << "one fast window";
  }
}

// A received-frame interrupt of type 0 in modes 1 and 7 asks for a PS-Poll and drops
// the owed ones; in the other modes past 0 it changes neither.
FW_TEST(SlmCoex, RxpInterruptInThePsPollModes) {
  Coex N(chip);
  N.connect();
  slmCoexContextRec& c = slmCoexContext;
  slmCoexSessionInfo& x = c.session[0];
  for (uint8_t m : {1, 7, 2, 8}) {
    SCOPED_TRACE(int(m));
    c.opMode = m;
    x.pmFrameRequest = m == 7 ? 0 : 1;  // awake either way: the session is not in power save
    x.psPollRequest = 0;
    x.psPollsOwed = 5;
    N.on([&] { slmCoexRxpIntrHandler(&N.bss(0), 0); });
    const bool polls = m == 1 || m == 7;
    EXPECT_EQ(x.psPollRequest, polls ? 1 : 0);
    EXPECT_EQ(x.psPollsOwed, polls ? 0 : 5);
  }
  x.pmFrameRequest = 0;
}

// The receive hook's counters of one frame (frames, data, retries): control frames are
// not counted, every other frame is, data frames other than NULLs count as data, and
// the retry bit counts a retry.
FW_TEST(SlmCoex, RxFrameHookCounters) {
  Coex N(chip);
  N.connect();
  struct Case {
    uint8_t fc0, fc1;
    std::vector<uint32_t> counts;
  } cases[] = {
      {0x08, 0x00, {1, 1, 0}}, {0x88, 0x08, {1, 1, 1}}, {0x48, 0x00, {1, 0, 0}},
      {0xc8, 0x08, {1, 0, 1}}, {0x80, 0x00, {1, 0, 0}}, {0xa4, 0x08, {0, 0, 0}},
      {0x98, 0x00, {1, 1, 0}}, {0xb4, 0x00, {0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(k.fc0) << " " << int(k.fc1));
    uint8_t bd[SLM_BD_LEN] = {};
    const uint32_t w3 = 32u << 16;  // the header at byte 32, its words byte-swapped
    std::memcpy(bd + 12, &w3, 4);
    bd[35] = k.fc0;
    bd[34] = k.fc1;
    uint32_t counts[3] = {};
    N.on([&] { slmCoexRxFrameHook(0, bd, counts); });
    EXPECT_EQ(std::vector<uint32_t>(counts, counts + 3), k.counts);
  }
  // The header's first word must lie in the BD; session 2 does not exist.
  for (const auto& [session, hdr, counted] : {std::tuple<uint8_t, uint32_t, uint32_t>{0, SLM_BD_LEN - 4, 1},
                                              {0, SLM_BD_LEN - 3, 1}, {0, SLM_BD_LEN, 0}, {2, 32, 0}}) {
    SCOPED_TRACE(testing::Message() << "session " << int{session} << " header at " << hdr);
    uint8_t bd[SLM_BD_LEN] = {};
    const uint32_t w3 = hdr << 16;
    std::memcpy(bd + 12, &w3, 4);
    if (hdr + 4 <= SLM_BD_LEN + 3) bd[(hdr & ~3u) + 3] = 0x08;
    uint32_t counts[3] = {};
    N.on([&] { slmCoexRxFrameHook(session, bd, counts); });
    EXPECT_EQ(counts[0], counted);
  }
}

// The RSSI monitor job starts the LTE window of the first valid session whose role is
// 1, 3, 6 or 7, and turns the fast evaluation on either way.
FW_TEST(SlmCoex, RssiMonitorJobStartsTheWindowOfAStationRole) {
  Coex N(chip);
  N.connect();
  slmCoexLteRxStats& l = slmCoexContext.session[0].lte;
  const uint8_t role0 = N.bss(0).systemRole, role1 = N.bss(1).systemRole;
  N.bss(1).systemRole = 0;
  for (uint8_t r = 0; r <= 8; ++r) {
    SCOPED_TRACE(int{r});
    N.bss(0).systemRole = r;
    l.windowStart = 1;
    slmCoexContext.fastEval = 0;
    N.on([] { slmCoexRssiMonitorJob(nullptr); });
    const bool station = r == 1 || r == 3 || r == 6 || r == 7;
    EXPECT_EQ(l.windowStart != 1, station);
    EXPECT_EQ(slmCoexContext.fastEval, 1);
  }
  N.bss(0).systemRole = role0;
  N.bss(1).systemRole = role1;
  N.on([] {
    uint32_t off = 0;
    slmCoexLteRxPathJob(&off);
  });
}

// The RX activity of the active session over a period (1280 a slot): 30 frames a slot
// on either counter is busy (2), under 20 on both is quiet (1), in between the state
// stays.
FW_TEST(SlmCoex, RxActivityFromEitherCounter) {
  Coex N(chip);
  N.connect();
  slmCoexContextRec& c = slmCoexContext;
  const uint32_t len = c.wlanIntervalLen;
  c.wlanIntervalLen = 20000;
  struct Case {
    uint32_t a, b;
    uint8_t before, after;
  } cases[] = {{30, 0, 1, 2}, {0, 30, 1, 2}, {29, 29, 1, 1}, {19, 19, 2, 1}, {20, 0, 2, 2}, {0, 20, 2, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << " and " << k.b << " from " << int{k.before});
    uint32_t got = 0;
    N.on([&] {
      slmCoexSessionInfo& x = c.session[slmCoex_getActiveSessionBssIdx()];
      x.rxActivityState = k.before;
      x.rxCounterA = WLAN_Util_RegRead(COEX_REG_RX_CNT_A) - k.a;
      x.rxCounterB = WLAN_Util_RegRead(COEX_REG_RX_CNT_B) - k.b;
      got = slmCoexRxActivityEval(1280);
    });
    EXPECT_EQ(got, k.after);
  }
  c.wlanIntervalLen = len;
}

// Mode 0's one-rate guidance from a data frame's rate: 1 at the PS-Poll rate or above
// (unless the session is a client whose association is done), 0 at the alternative
// rate or below, else unchanged.
FW_TEST(SlmCoex, RxFrameHookOneRateGuidance) {
  Coex N(chip);
  N.connect();
  slmCoexContextRec& c = slmCoexContext;
  slmCoexSessionInfo& x = c.session[0];
  c.opMode = 0;
  x.intervalState = 0;
  x.psPollRate = 50;
  x.altPsPollRate = 20;
  struct Case {
    const char* name;
    bool client, assocDone;
    uint32_t rate;
    uint8_t before, after;
  };
  for (const Case& k : {Case{"fast, not a client", false, false, 60, 0, 1}, Case{"fast, associating", false, true, 50, 0, 1},
                        Case{"fast, an associated client", true, true, 60, 0, 0},
                        Case{"fast, a client still associating", true, false, 60, 0, 1},
                        Case{"slow", false, false, 20, 1, 0}, Case{"in between", false, false, 30, 1, 1},
                        Case{"in between, from 0", false, false, 30, 0, 0}}) {
    SCOPED_TRACE(k.name);
    const uint32_t ctx = x.opContext, state = x.wlanState;
    x.opContext = k.client ? (ctx | COEX_CTX_CLIENT) : (ctx & ~COEX_CTX_CLIENT);
    x.wlanState = k.assocDone ? (state | COEX_WLAN_ASSOC_DONE) : (state & ~COEX_WLAN_ASSOC_DONE);
    x.oneRateThresholdGuidance = k.before;
    uint8_t bd[SLM_BD_LEN] = {};
    const uint32_t w3 = 32u << 16, w6 = k.rate << 23;
    std::memcpy(bd + 12, &w3, 4);
    std::memcpy(bd + 24, &w6, 4);
    bd[35] = 0x08;  // data
    N.on([&] { slmCoexRxFrameHook(0, bd, nullptr); });
    EXPECT_EQ(x.oneRateThresholdGuidance, k.after);
    x.opContext = ctx;
    x.wlanState = state;
  }
}

// The receive monitor in mode 0: a session's data frames note the time, and the time
// since the BT activity's start is a sample of the BT interval filter.
FW_TEST(SlmCoex, RxMonitorNotesDataAndTheBtInterval) {
  Coex N(chip);
  N.connect();
  slmCoexContextRec& c = slmCoexContext;
  slmCoexSessionInfo& x = c.session[0];
  c.opMode = 0;
  x.btFilter = {};
  x.lastDataTime = 0;
  const uint32_t frames[2] = {1, 0}, none[2] = {0, 0}, data[2] = {1, 0};
  c.btTracker.startTime = 100000;
  N.on([&] { slmCoexRxMonitor(101200, none, none, frames, 0); });
  EXPECT_EQ(x.lastDataTime, 0u);
  N.on([&] { slmCoexRxMonitor(100900, none, data, frames, 0); });
  EXPECT_EQ(x.lastDataTime, 100900u);
  EXPECT_EQ(x.btIntervalLen, 900);  // samples 1200 then 900: the second largest
  // An awake session without more data no longer asks for a PS-Poll.
  x.pmFrameRequest = 1;
  x.psPollRequest = 1;
  N.on([&] { slmCoexRxMonitor(101000, none, none, frames, 0); });
  EXPECT_EQ(x.psPollRequest, 0);
  x.pmFrameRequest = 0;
  // In modes 1 and 7 the time since the PS-Poll went out is a guard sample; not in the
  // other modes.
  for (uint8_t m : {1, 7, 2}) {
    SCOPED_TRACE(int(m));
    c.opMode = m;
    std::fill(std::begin(x.psPollSamples), std::end(x.psPollSamples), 0u);
    x.sampleNext = 0;
    x.extension = 0;
    x.lte = {};
    x.oneplusGuard = 1;
    x.psPollSendTime = 200000;
    N.on([&] { slmCoexRxMonitor(200900, none, none, frames, 0); });
    EXPECT_EQ(x.oneplusGuard, m == 2 ? 1u : 900u);
  }
}

// The coexistence queries over one table of session states each: an active session,
// same- and multi-channel concurrency, the choice of the active session, coexistence
// control of a session, the PM bit of an MCC switch, RTS by mode and the dynamic
// active probe's refusals.
FW_TEST(SlmCoex, SessionQueryTables) {
  Coex X(chip);
  slmCoexContextRec& c = slmCoexContext;
  auto clear = [&] {
    for (slmCoexSessionInfo& s : c.session) {
      s.wlanState = s.softApState = s.p2pState = s.ibssState = s.btAmpState = 0;
      s.channel = 6;
      s.wlanControlMethod = s.mode0Flag = s.pmFrameHold = 0;
      s.opContext = 0;
    }
  };
  // A session is active with a state other than scanning alone.
  const struct {
    uint8_t wlan, ap, p2p, ibss, amp;
    uint32_t active;
  } states[] = {{0, 0, 0, 0, 0, 0}, {COEX_WLAN_SCANNING, 0, 0, 0, 0, 0}, {COEX_WLAN_CONNECTED, 0, 0, 0, 0, 1},
                {COEX_WLAN_CONNECTED | COEX_WLAN_SCANNING, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1},
                {0, 0, 1, 0, 0, 1}, {0, 0, 0, 1, 0, 1}, {0, 0, 0, 0, 1, 1}};
  for (const auto& r : states) {
    uint32_t got[2] = {9, 9};
    X.on([&] {
      clear();
      slmCoexSessionInfo& s = c.session[1];
      s.wlanState = r.wlan, s.softApState = r.ap, s.p2pState = r.p2p, s.ibssState = r.ibss, s.btAmpState = r.amp;
      got[0] = slmCoexIsSessionActive(1);
      got[1] = slmCoexIsSessionActive(2);
    });
    EXPECT_EQ(got[0], r.active) << int(r.wlan) << int(r.ap) << int(r.p2p) << int(r.ibss) << int(r.amp);
    EXPECT_EQ(got[1], 0u);
  }
  // Concurrency and the active session: {session 0, session 1} states, channels, the
  // stored active session; SCC, MCC and the session chosen.
  const struct {
    uint8_t wlan0, p2p0, ap0, wlan1, ibss1, ch1, stored;
    uint32_t scc, mcc;
    uint8_t chosen;
  } pairs[] = {
      {COEX_WLAN_CONNECTED, 0, 0, COEX_WLAN_CONNECTED, 0, 6, 1, 1, 0, 0},
      {COEX_WLAN_CONNECTED, 0, 0, COEX_WLAN_CONNECTED, 0, 36, 1, 0, 1, 1},
      {COEX_WLAN_CONNECTED, 0, 0, COEX_WLAN_CONNECTED, 0, 36, 5, 0, 1, 0},
      {COEX_WLAN_CONNECTED, 1, 0, COEX_WLAN_CONNECTED, 0, 6, 0, 1, 0, 1},
      {0, 0, 1, 0, 0, 36, 1, 0, 0, 0},
      {0, 0, 0, 0, 1, 36, 0, 0, 0, 1},
      {COEX_WLAN_SCANNING, 0, 0, COEX_WLAN_SCANNING, 0, 36, 1, 0, 0, 0},
      {COEX_WLAN_SCANNING, 0, 0, COEX_WLAN_CONNECTED, 0, 36, 0, 0, 0, 1},
  };
  for (const auto& r : pairs) {
    uint32_t scc = 9, mcc = 9;
    uint8_t chosen = 9;
    X.on([&] {
      clear();
      c.session[0].wlanState = r.wlan0, c.session[0].p2pState = r.p2p0, c.session[0].softApState = r.ap0;
      c.session[1].wlanState = r.wlan1, c.session[1].ibssState = r.ibss1, c.session[1].channel = r.ch1;
      c.activeSession = r.stored;
      scc = slmCoexIsScc(), mcc = slmCoexIsMcc(), chosen = slmCoex_getActiveSessionBssIdx();
    });
    SCOPED_TRACE(testing::Message() << int(r.wlan0) << "/" << int(r.p2p0) << "/" << int(r.ap0) << " "
                                    << int(r.wlan1) << "/" << int(r.ibss1) << " ch " << int(r.ch1));
    EXPECT_EQ(scc, r.scc);
    EXPECT_EQ(mcc, r.mcc);
    EXPECT_EQ(chosen, r.chosen);
  }
  // Under coexistence control, the MCC PM bit (default 0 and 1) and RTS, by mode.
  const struct {
    uint8_t mode, interval, method, mode0, ch, valid, ind;
    uint32_t control;
    uint8_t pm0, pm1;
  } modes[] = {
      {0, 1, 1, 0, 6, 0, 0, 0, 0, 1}, {0, 2, 1, 0, 6, 0, 0, 1, 1, 1}, {0, 3, 1, 0, 6, 0, 0, 1, 1, 1},
      {0, 1, 0, 1, 6, 0, 0, 1, 0, 1}, {0, 2, 1, 0, 36, 0, 0, 1, 0, 1}, {0, 2, 2, 0, 6, 0, 0, 1, 0, 1},
      {1, 0, 1, 0, 6, 1, 1, 1, 1, 1}, {1, 0, 2, 0, 6, 1, 2, 0, 0, 1}, {1, 0, 1, 0, 6, 0, 1, 1, 0, 1},
      {8, 0, 1, 0, 6, 1, 1, 0, 1, 1}, {8, 0, 1, 0, 6, 1, 0, 0, 0, 1}, {2, 0, 1, 0, 6, 0, 0, 1, 1, 1},
      {7, 0, 1, 0, 6, 1, 1, 1, 0, 1}, {3, 0, 1, 0, 6, 0, 0, 0, 0, 1}, {4, 0, 1, 0, 6, 0, 0, 0, 0, 1},
      {5, 0, 1, 0, 6, 0, 0, 0, 0, 1}, {6, 0, 1, 0, 6, 0, 0, 0, 0, 1},
  };
  for (const auto& r : modes) {
    uint32_t control = 9, rts = 9, other = 9;
    uint8_t pm[3] = {9, 9, 9};
    X.on([&] {
      clear();
      c.opMode = r.mode, c.currentInterval = r.interval;
      c.session[0].wlanControlMethod = r.method, c.session[0].mode0Flag = r.mode0, c.session[0].channel = r.ch;
      c.mccPm[0].valid = r.valid, c.mccPm[0].pmIndication = r.ind;
      control = slmCoexIsActiveForSession(0);
      other = slmCoexIsActiveForSession(2);
      pm[0] = slmCoexGetMccCoexPmState(0, 0), pm[1] = slmCoexGetMccCoexPmState(0, 1);
      pm[2] = slmCoexGetMccCoexPmState(2, 0);
      rts = slmCoexEnableRTS();
    });
    SCOPED_TRACE(testing::Message() << "mode " << int(r.mode) << " interval " << int(r.interval) << " method "
                                    << int(r.method) << " ch " << int(r.ch) << " pm " << int(r.valid) << "/"
                                    << int(r.ind));
    EXPECT_EQ(control, r.control);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(pm[0], r.pm0);
    EXPECT_EQ(pm[1], r.pm1);
    EXPECT_EQ(pm[2], 0);
    EXPECT_EQ(rts, r.mode == 4 || r.mode == 6 ? 1u : 0u);
  }
  // The dynamic active probe: refused while the PM frame is held or for a SoftAP, a
  // group owner, a 2.4 GHz SCC, TDLS or IBSS context.
  const struct {
    uint32_t context;
    uint8_t hold, on;
  } probes[] = {{0, 0, 1},           {COEX_CTX_STA, 0, 1},     {COEX_CTX_CLIENT, 0, 1}, {COEX_CTX_SCC_5G, 0, 1},
                {0, 1, 0},           {COEX_CTX_SOFTAP, 0, 0},  {COEX_CTX_GO, 0, 0},     {COEX_CTX_SCC_2G, 0, 0},
                {COEX_CTX_TDLS, 0, 0}, {COEX_CTX_IBSS, 0, 0}};
  for (const auto& r : probes) {
    uint8_t on = 9, request = 9;
    X.on([&] {
      clear();
      slmCoexSessionInfo& s = c.session[1];
      s.opContext = r.context, s.pmFrameHold = r.hold;
      s.dynActiveProbeOn = 0, s.pmFrameRequest = 0;
      slmCoexDynActiveProbeOn(1);
      on = s.dynActiveProbeOn, request = s.pmFrameRequest;
    });
    EXPECT_EQ(on, r.on) << r.context << "/" << int(r.hold);
    EXPECT_EQ(request, r.on) << r.context << "/" << int(r.hold);
  }
  // The control bits: 1 sets, 0 clears, anything else keeps (bits 3, 4 and 15).
  uint32_t bits[2] = {};
  X.on([&] {
    WLAN_Util_RegWrite(COEX_REG_CTRL, 1u << 4 | 1u << 15 | 1u << 0);
    slmCoexSetCtrlBits(1, 0, 2);
    bits[0] = WLAN_Util_RegRead(COEX_REG_CTRL);
    slmCoexSetCtrlBits(2, 1, 0);
    bits[1] = WLAN_Util_RegRead(COEX_REG_CTRL);
  });
  EXPECT_EQ(bits[0], 1u << 3 | 1u << 15 | 1u << 0);
  EXPECT_EQ(bits[1], 1u << 3 | 1u << 4 | 1u << 0);
}

// The PM frame's completion by mode: the control bits (3, 4, 15), the BTQM vote and
// the coexistence reason in the firmware's RX data path; a failed frame continues in
// modes 0, 4 and 7 and abandons the mode elsewhere.
FW_TEST(SlmCoex, ModeCompletionSettingsTable) {
  Coex X(chip);
  const struct {
    uint8_t mode, vote, a, b, rxPath;
  } rows[] = {{0, 0, 1, 1, 1}, {1, 0, 1, 1, 1}, {2, 0, 1, 1, 0}, {3, 1, 0, 0, 0}, {4, 1, 1, 1, 0},
              {5, 1, 1, 0, 0}, {6, 1, 0, 0, 0}, {7, 0, 1, 1, 1}, {8, 1, 1, 1, 0}};
  const uint32_t coexBit = 1u << SLM_FWDP_COEX;
  for (const auto& r : rows) {
    uint32_t bits = 0, mask = 0, vote = 9;
    X.on([&] {
      for (slmCoexSessionInfo& s : slmCoexContext.session) s.opContext = 0;
      slmCoexContext.opMode = r.mode;
      WLAN_Util_RegWrite(COEX_REG_CTRL, r.a ? 1u << 15 : (1u << 3 | 1u << 4 | 1u << 15));
      slmFwDataPathMask &= ~coexBit;
      slmCoexModeComplete(r.mode, 0);
      bits = WLAN_Util_RegRead(COEX_REG_CTRL) & (1u << 3 | 1u << 4 | 1u << 15);
      mask = slmFwDataPathMask;
      const slmBtqmCtrl2StateRec& q = slmBtqmCtrl2State;
      vote = q.history[1][q.historyIndex[1]].enable;
      slmFwDataPathMask &= ~coexBit;
    });
    SCOPED_TRACE(int(r.mode));
    EXPECT_EQ(bits, uint32_t{r.a} << 3 | uint32_t{r.b} << 4);
    EXPECT_EQ(vote, r.vote);
    EXPECT_EQ((mask & coexBit) != 0, r.rxPath == 1);
  }
  for (uint8_t mode : {0, 4, 7, 1}) {
    uint8_t after = 0;
    X.on([&] {
      slmCoexContext.opMode = mode;
      slmCoexModeComplete(mode, 1);
      after = slmCoexContext.opMode;
    });
    const bool goesOn = mode != 1;
    EXPECT_EQ(after, goesOn ? mode : 255) << int(mode);
    const std::string line = "[SLM] PM sent failed, mode (" + std::to_string(mode) + ")";
    EXPECT_EQ(logged_any((line + ", continued anyway").c_str()), goesOn) << int(mode);
  }
  EXPECT_TRUE(logged_any("[SLM] PM sent failed, mode (1)"));
}

// The WLAN events one by one on session 0: the session's states before and after,
// its post-connection protection and DHCP window, and the event reported to the
// manager (-1: none).
FW_TEST(SlmCoex, WlanEventTable) {
  Coex N(chip);
  const struct {
    uint8_t event;
    uint8_t wlan, ap, amp, p2p, prot, ibss;        // before
    uint8_t wlanA, apA, ampA, p2pA, protA, ibssA;  // after
    int reported;
  } rows[] = {
      {0, 0x01, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 4},   {1, 0x03, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 5},
      {2, 0x00, 0, 0, 0, 1, 0, 0x04, 0, 0, 0, 0, 0, 0},   {3, 0x0c, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 1, 0, 2},
      {4, 0xff, 0, 0, 0, 1, 0, 0xc2, 0, 0, 0, 0, 0, 3},   {5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 6},
      {5, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1},        {6, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7},
      {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},        {7, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 8},
      {8, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9},         {9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10},
      {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 11},       {10, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, -1},
      {11, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 12},       {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
      {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 13},       {12, 0, 0, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, -1},
      {13, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 14},       {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
      {14, 0x01, 0, 0, 0, 1, 0, 0x01, 0, 0, 0, 0, 0, 15}, {14, 0x01, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, -1},
      {15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16},       {16, 0x01, 0, 0, 0, 0, 0, 0x09, 0, 0, 0, 0, 0, 1},
      {16, 0x01, 0, 0, 4, 0, 0, 0x09, 0, 0, 4, 0, 0, 18}, {21, 0x01, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 1, 0, 23},
      {22, 0x01, 0, 0, 0, 1, 0, 0x01, 0, 0, 0, 0, 0, 24}, {22, 0x01, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 24},
      {26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 28},       {27, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 29},
      {28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30},       {29, 0x01, 0, 0, 0, 0, 0, 0x11, 0, 0, 0, 0, 0, 31},
      {30, 0x01, 0, 0, 0, 0, 0, 0x21, 0, 0, 0, 0, 0, 32}, {17, 0x01, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, -1},
      {31, 0x01, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, -1},
  };
  for (const auto& r : rows) {
    LogMark logs;
    slmCoexSessionInfo after{};
    N.on([&] {
      slmCoexSessionInfo& x = slmCoexContext.session[0];
      x.wlanState = r.wlan, x.softApState = r.ap, x.btAmpState = r.amp, x.p2pState = r.p2p;
      x.postConnProtection = r.prot, x.ibssState = r.ibss;
      x.dhcpProtectStart = 5, x.beaconIntervalUs = 1;
      slmCoexMsgWlanEvent(0, r.event);
      after = x;
    });
    SCOPED_TRACE(testing::Message() << "event " << int(r.event) << " from 0x" << std::hex << int(r.wlan) << " "
                                    << int(r.ap) << int(r.amp) << int(r.p2p) << int(r.prot));
    EXPECT_EQ(after.wlanState, r.wlanA);
    EXPECT_EQ(after.softApState, r.apA);
    EXPECT_EQ(after.btAmpState, r.ampA);
    EXPECT_EQ(after.p2pState, r.p2pA);
    EXPECT_EQ(after.postConnProtection, r.protA);
    EXPECT_EQ(after.ibssState, r.ibssA);
    // A set-up start opens the DHCP window, a disconnection closes it and takes the
    // default beacon interval again.
    EXPECT_EQ(after.dhcpProtectStart, r.event == 2 ? 1u : r.event == 4 ? 0u : after.dhcpProtectStart);
    EXPECT_EQ(after.beaconIntervalUs, r.event == 4 ? 102400u : 1u);
    if (r.reported < 0) {
      EXPECT_EQ(logs.count("slm2CxmWlanEventStub("), 0u);
    } else {
      EXPECT_EQ(logs.count("slm2CxmWlanEventStub(" + std::to_string(r.reported) + ", 0)"), 1u);
    }
  }
}

}  // namespace

// After the host's start the manager's WLAN record holds the link manager's 22
// callbacks; the stop deregisters.
FW_TEST(SlmCoex, RegistersItsCallbacksAndTheStopDeregisters) {
  Coex N(chip);
  EXPECT_NE(CxM_State.profile.regFlags & REG_WLAN, 0);
  EXPECT_EQ(std::memcmp(&CxM_WlanCallbacksRecord, slmCoexCxmCallbacks(), sizeof(CxM_WlanCallbacks)), 0)
      << "no slot keeps its _stub default";
  EXPECT_EQ(slmCoexContext.opMode, 4) << "the manager's first request (3) is entered";
  EXPECT_EQ(slmCoexContext.wlanPowered, 1);
  N.rig.send(wlan_test::hal_msg(2, 12));
  N.rig.apps.read_packets(N.rig.wlan);
  EXPECT_EQ(CxM_State.profile.regFlags & REG_WLAN, 0);

  // A manager that refuses the registration: logged, and the link manager starts
  // and keeps its coexistence state all the same.
  LogMark logs;
  slmCoexRegisterEntry = [](const CxM_WlanCallbacks*) { return 7; };
  N.rig.send(wlan_test::hal_msg(0, 16));
  slmCoexRegisterEntry = nullptr;
  const auto rsp = N.rig.apps.read_packets(N.rig.wlan);
  ASSERT_FALSE(rsp.empty());
  EXPECT_EQ(rsp[0][0], 1) << "START_RSP";
  EXPECT_EQ(rsp[0][8] | rsp[0][9] << 8, 0) << "status";
  EXPECT_EQ(logs.count("slmCoexInitCxmIf failed to register callbacks with CxM (7)"), 1u);
  EXPECT_EQ(CxM_State.profile.regFlags & REG_WLAN, 0);
  EXPECT_EQ(slmCoexContext.wlanPowered, 1);
  N.on([] { slmCoexMsgWlanEvent(0, 0); });
  EXPECT_EQ(slmCoexContext.session[0].wlanState & COEX_WLAN_SCANNING, COEX_WLAN_SCANNING);
}

// The SCO run with the real WLAN: a station connected on channel 6, an ACL link and
// then SCO from the Bluetooth double. Every setting the manager asks for is entered
// through job 29 and the mode's entry job; the modes that announce power save do so
// with a NULL frame through the coexistence source, whose TX status 0 posts the
// completion job and acknowledges the setting; the manager applies SCO's pair.
FW_TEST(SlmCoex, ScoRunEntersEachSettingWithFramesOnTheAir) {
  Coex N(chip);
  N.register_bt();
  N.connect();
  const uint32_t mark = slm_test::history_mark();
  std::vector<sim::TxFrame> frames;
  auto step = [&](std::function<void()> bt, bool isr = false) {
    if (isr) N.bt_isr(std::move(bt));
    else N.bt_post(std::move(bt));
    const auto seen = N.serve(5);
    frames.insert(frames.end(), seen.begin(), seen.end());
  };
  step([] { CxM_MSG_BT2CP_ConnEstStart(); });
  step([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 1, 2, 3); });
  step([] { CxM_MSG_BT2CP_ConnEstEnd(); }, true);
  step([] { CxM_MSG_BT2CP_xSCOStart(2, 0, 6, 2); });
  EXPECT_EQ(cxm_test::Rig::pair(), std::make_pair(6u, 6u));
  EXPECT_EQ(slmCoexContext.opMode, 1) << "SCO's setting 6 is the short scheme";
  EXPECT_EQ(slmCoexContext.modeChangePending, 0);
  const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
  EXPECT_TRUE(has(jobs, 29));
  EXPECT_TRUE(has(jobs, 2)) << "the short scheme's entry";
  EXPECT_TRUE(has(jobs, 3)) << "its PM-frame completion";
  // The settings before SCO put the station in power save; SCO's protection
  // (slot 17) makes CTS-to-self the control method, so the short scheme's entry
  // tells the access point the station is awake again.
  ASSERT_GE(frames.size(), 2u);
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), Coex::pm_bit));
  EXPECT_FALSE(Coex::pm_bit(frames.back()));
  EXPECT_TRUE(std::equal(frames.back().frame.begin() + 4, frames.back().frame.begin() + 10, kApMac));
  EXPECT_EQ(slmCoexContext.session[0].wlanControlMethod, 2);

  // The SCO chain's interval starts (1875 us every 3750 us) run the short scheme's
  // WLAN interval on the manager's timer interrupt, each ending in the two
  // end-of-WLAN steps.
  N.ms(60);
  LogMark logs;
  N.bt_isr([] { CxM_DP_btComputeNextWindow(0, 9); });
  uint32_t wlanParts = 0, endParts = 0, last = slmCoexContext.currentInterval;
  for (uint32_t i = 0; i < 40 * 20; ++i) {
    N.us(50);
    const uint32_t now = slmCoexContext.currentInterval;
    if (now != last) wlanParts += now == 4, endParts += now == 6;
    last = now;
  }
  EXPECT_GE(wlanParts, 8u);
  EXPECT_GE(endParts, 8u);
  EXPECT_GE(logs.count("[WWAN COEX] slmIsrCoexTimer called with func=7"), 8u);
}

// A station busy in a SCO call: the short scheme hands each Bluetooth slot over with
// a CTS to the station itself whose NAV covers the slot (the station is out of
// PS-Poll mode, so the manager keeps CTS protection on). Idle again, the station goes
// back to PS-Polls, the manager withdraws the protection and no CTS goes out. The
// CTS frames are judged on the air capture by tshark.
FW_TEST(SlmCoex, ScoShortSchemeProtectsABusyStationWithCtsToSelf) {
  Coex N(chip);
  N.register_bt();
  N.connect();
  // The access point's data, one frame a millisecond at HT MCS 4 (rate index 20).
  const std::vector<uint8_t> data = frame(0x08, 0x02, kMe, kApMac, std::vector<uint8_t>(200, 0xaa));
  sim::RxFields from_ap;
  from_ap.tx_sta = kAp;
  from_ap.rx_sta = kSelf;
  from_ap.a1_class = 0;
  from_ap.rate = 20;
  auto run = [&](uint32_t ms, bool busy) {
    for (uint32_t i = 0; i < ms; ++i) {
      if (busy) N.rx.inject_routed(data, from_ap);
      N.us(1000);
      N.bmu().take_host_frames();
      for (size_t k = N.tx.take().size(); k; --k) N.tx.complete(0);
    }
  };
  auto step = [&](std::function<void()> bt, bool isr = false) {
    if (isr) N.bt_isr(std::move(bt));
    else N.bt_post(std::move(bt));
    N.serve(5);
  };
  step([] { CxM_MSG_BT2CP_ConnEstStart(); });
  step([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 1, 2, 3); });
  step([] { CxM_MSG_BT2CP_ConnEstEnd(); }, true);
  run(200, true);  // the ACL setting's long scheme sees the traffic
  step([] { CxM_MSG_BT2CP_xSCOStart(2, 0, 6, 2); });
  ASSERT_EQ(slmCoexContext.opMode, 1) << "the short scheme";
  N.bt_isr([] { CxM_DP_btComputeNextWindow(0, 9); });
  run(400, true);
  const size_t busyEnd = chip.wlan().medium().frames().size();
  run(400, false);
  const size_t idleAfter400 = chip.wlan().medium().frames().size();
  run(200, false);
  const std::string pcap = testing::TempDir() + "sco_cts.pcap";
  ASSERT_TRUE(chip.wlan().medium().write_pcap(pcap));
  const auto cts = sim::tshark_fields(pcap, "wlan.fc.type_subtype == 0x001c && radiotap.present.txflags",
                                      {"frame.number", "frame.time_epoch", "wlan.ra", "wlan.duration", "radiotap.datarate"});
  uint32_t busy = 0, late = 0;
  long navEndPhase = -1;
  for (const auto& row : cts) {
    ASSERT_EQ(row.size(), 5u);
    const size_t n = std::stoul(row[0]);
    if (n <= busyEnd) ++busy;
    if (n > idleAfter400) ++late;
    SCOPED_TRACE(n);
    EXPECT_EQ(row[2], "02:00:00:00:5b:01") << "CTS to the station itself";
    // The NAV reaches over the Bluetooth's 1875 us of the 3750-us SCO period (the
    // first one, whose WLAN time was not yet trimmed, goes out a few us into the
    // slot), or over two slots and the WLAN slot the manager gives Bluetooth in every
    // fifth period with the ACL link; it always ends where a WLAN slot starts: on one
    // phase of the SCO grid.
    // Timed from the trigger (the frame's hand-over to the air), since a busy air may
    // hold the CTS back by DIFS and a backoff after the firmware computed its NAV.
    const uint64_t at = chip.wlan().medium().frames().at(n - 1).at;
    const long us = static_cast<long>(at * 1'000'000 / sim::Clock::kTicksPerSecond), nav = std::stol(row[3]);
    EXPECT_GE(nav, 1865);
    EXPECT_LT(nav, 2 * 3750);
    const long phase = (us + nav) % 3750;
    if (navEndPhase < 0) navEndPhase = phase;
    EXPECT_LE(std::labs(phase - navEndPhase), 2) << "NAV end off the SCO grid";
    EXPECT_EQ(row[4], "6") << "the coexistence CTS rate: OFDM 6 Mb/s";
  }
  // PS-Poll mode, chosen at the SCO start, holds for 200 ms after the switch and
  // ends with ten fresh fast frames: in the last 150 ms of the traffic every SCO
  // period ends in a CTS.
  EXPECT_GE(busy, 40u);
  // 300 ms after the last frame the station is back in PS-Poll mode.
  EXPECT_EQ(late, 0u);
  EXPECT_EQ(slmCoexContext.isCts2sOnSta, 0) << "the manager withdrew the protection";
}

// The manager's modes in a table: the link manager's mode, its entry job and its
// PM-frame completion (none for 13, whose completion runs inline); then a repeated
// identical request is acknowledged with no job.
FW_TEST(SlmCoex, ModeTable) {
  Coex N(chip);
  N.connect();
  struct Case {
    uint32_t cxm;
    uint8_t mode, entry;
    int completion;
  };
  // Modes 3 and 6 keep the PM state power save announces (awake here): no frame, the
  // completion runs inline.
  const Case cases[] = {{5, 0, 0, 1}, {6, 1, 2, 3}, {1, 2, 4, 5}, {2, 3, 6, -1}, {0, 6, 21, -1}, {9, 7, 24, 25}, {13, 8, 46, -1}};
  for (const Case& c : cases) {
    const uint32_t mark = slm_test::history_mark();
    LogMark logs;
    N.on([&] { EXPECT_EQ(cxm2SlmOperatingMode(c.cxm, 0), 0u); });
    N.serve(5);
    const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
    EXPECT_EQ(slmCoexContext.opMode, c.mode) << c.cxm;
    EXPECT_TRUE(has(jobs, 29)) << c.cxm;
    EXPECT_TRUE(has(jobs, c.entry)) << c.cxm;
    if (c.completion >= 0) {
      EXPECT_TRUE(has(jobs, static_cast<uint32_t>(c.completion))) << c.cxm;
    }

    EXPECT_EQ(logs.count("slm2CxmEnterModeCompleteStub(0, " + std::to_string(c.cxm) + ")"), 1u) << c.cxm;
  }
  // The first request after init posts its job even when the mode is unchanged (init
  // leaves mode 4, the manager's 3).
  uint32_t mark0 = slm_test::history_mark();
  N.on([] {
    slmCoexInit();
    slmCoexChangeMode(1, 3, 0);
  });
  N.serve(2);
  EXPECT_EQ(slm_test::jobs_since(mark0), std::vector<uint32_t>{8});
  mark0 = slm_test::history_mark();
  N.on([] { cxm2SlmOperatingMode(3, 0); });
  N.serve(2);
  EXPECT_EQ(slm_test::jobs_since(mark0), std::vector<uint32_t>{29}) << "the second one does not";
  N.enter(13);
  // The same request again: acknowledged at once, no entry job.
  const uint32_t mark = slm_test::history_mark();
  LogMark logs;
  N.on([] { cxm2SlmOperatingMode(13, 0); });
  N.serve(2);
  EXPECT_EQ(slm_test::jobs_since(mark), std::vector<uint32_t>{29});
  EXPECT_EQ(logs.count("slm2CxmEnterModeCompleteStub(0, 13)"), 1u);
  // A group owner always re-enters.
  slmCoexContext.session[0].p2pState = 2;
  const uint32_t mark2 = slm_test::history_mark();
  N.on([] { cxm2SlmOperatingMode(13, 0); });
  N.serve(2);
  EXPECT_TRUE(has(slm_test::jobs_since(mark2), 46));
}

// A failed PM frame abandons mode 1 (opMode 255, the manager hears -1); mode 0
// carries on.
FW_TEST(SlmCoex, FailedPmFrame) {
  Coex N(chip);
  N.connect();
  for (uint32_t cxm : {6u, 5u}) {
    LogMark logs;
    N.on([&] { cxm2SlmOperatingMode(cxm, 0); });
    N.serve(20, 3);
    if (cxm == 6) {
      EXPECT_EQ(slmCoexContext.opMode, SLM_COEX_NO_MODE);
      EXPECT_EQ(logs.count("[SLM] PM sent failed, mode (1)"), 1u);
      EXPECT_EQ(logs.count("slm2CxmEnterModeCompleteStub(-1, 8)"), 1u) << "the manager hears the failure";
    } else {
      EXPECT_EQ(slmCoexContext.opMode, 0);
      EXPECT_EQ(logs.count("[SLM] PM sent failed, mode (0), continued anyway"), 1u);
      EXPECT_EQ(logs.count("slm2CxmEnterModeCompleteStub(0, 5)"), 1u);
    }
  }
}

// Modes 2 and 7 turn the link-monitor indication on (host type 129, indication 0),
// the others off (1), each only on a change.
FW_TEST(SlmCoex, LinkMonitorIndicationOnlyOnChange) {
  Coex N(chip);
  N.connect();
  N.host(129);
  auto indications = [&](uint32_t cxm) {
    N.on([&] { cxm2SlmOperatingMode(cxm, 0); });
    N.serve(5);
    std::vector<uint32_t> types;
    for (auto& p : N.host(129)) types.push_back(Coex::word(p, 8));
    return types;
  };
  EXPECT_EQ(indications(1), (std::vector<uint32_t>{0, 2})) << "mode 2: link monitor off, aggregation on";
  EXPECT_EQ(indications(9), std::vector<uint32_t>{}) << "mode 7: unchanged";
  EXPECT_EQ(indications(3), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(indications(2), std::vector<uint32_t>{});
}

// A mode-4 resume job leaves the mode, the rates and the registers alone and redoes
// steps 12-15 only.
FW_TEST(SlmCoex, ResumeJobRedoesTheLastSteps) {
  Coex N(chip);
  N.connect();
  N.enter(3);
  ASSERT_EQ(slmCoexContext.opMode, 4);
  slmCoexContext.session[0].intervalState = 1;
  slmCoexContext.arbitration = 77;
  const uint32_t enable = N.reg(COEX_REG_ENABLE);
  N.chip.memory().hw_set(COEX_REG_ENABLE, enable & ~(1u << 6));
  N.on([] {
    const uint8_t params[8] = {0, 0, 1, 0};
    slmCoexModeEntry(4, params);
  });
  N.serve(5);
  EXPECT_EQ(slmCoexContext.opMode, 4);
  EXPECT_EQ(slmCoexContext.arbitration, 77) << "step 9 did not run";
  EXPECT_EQ(N.reg(COEX_REG_ENABLE) & 1u << 6, 0u) << "step 8 did not run";
  EXPECT_EQ(slmCoexContext.session[0].intervalState, 0) << "step 12 ran";
}

// The coexistence timer on the manager's WLAN timer (interrupt 130), and the
// schemes' edges.
FW_TEST(SlmCoex, TimerAndIntervals) {
  Coex N(chip);
  N.connect();
  // A timeout below 100 arms 100; the code runs from the manager's interrupt.
  LogMark logs;
  N.at([] { slmCoexTimerSet(40, COEX_TMR_END_1); }, 80);
  EXPECT_EQ(slmCoexContext.lastTimeout, 100u);
  EXPECT_EQ(logs.count("slmIsrCoexTimer called with func=8"), 0u);
  N.us(60);
  EXPECT_EQ(logs.count("slmIsrCoexTimer called with func=8"), 1u);
  EXPECT_EQ(slmCoexContext.currentInterval, 5);
  // A code no scheme arms is logged and runs nothing.
  N.on([] { slmCoexTimerSet(100, 99); });
  N.us(200);
  EXPECT_EQ(logs.count("slmIsrCoexTimer unknown func=99"), 1u);
  // Nothing while WLAN is powered down.
  slmCoexContext.wlanPowered = 0;
  N.on([] { slmCoexTimerSet(100, COEX_TMR_END_1); });
  N.us(200);
  EXPECT_EQ(logs.count("but power off"), 1u);
  slmCoexContext.wlanPowered = 1;

  // Mode 0: an interval of length 0 arms code 3 (Bluetooth only); a usable time of
  // 10000 or less is a short interval.
  N.enter(5);
  ASSERT_EQ(slmCoexContext.opMode, 0);
  N.on([] { cxm2SlmStartInterval(0, 0, 0, 0, 0, 0); });
  EXPECT_EQ(slmCoexContext.lastTimerCode, COEX_TMR_LONG_BT_ONLY);
  N.on([] { slmCoexTimerStop(); });
  slmCoexContext.wlanIntervalLen = 10000 + 5000;  // W = L - one drain of 5000
  slmCoexContext.longB = 40000;
  N.on([] { slmCoexLongStartInterval(1, 0); });
  EXPECT_EQ(slmCoexContext.oneIntLengthGuidance, 1);
  EXPECT_EQ(slmCoexContext.longW, 15000u);
  slmCoexContext.wlanIntervalLen = 20000;
  N.on([] { slmCoexLongStartInterval(1, 0); });
  EXPECT_EQ(slmCoexContext.oneIntLengthGuidance, 0);
  EXPECT_EQ(slmCoexContext.longW, 15000u);
  N.on([] { slmCoexTimerStop(); });

  // Dynamic active probing gives up after 10 tries of the long scheme.
  slmCoexContext.session[0].dynActiveProbeOn = 1;
  slmCoexContext.session[0].nullFrameTryCount = 10;
  N.on([] {
    slmCoexLongStartInterval(1, 0);
    slmCoexTimerStop();
  });
  EXPECT_EQ(slmCoexContext.session[0].dynActiveProbeOn, 0);
  EXPECT_EQ(logs.count("[SLM] dynActiveProbeOFF"), 1u);

  // One-plus: a non-WLAN grant for a plain station is refused.
  N.enter(9);
  ASSERT_EQ(slmCoexContext.opMode, 7);
  N.on([] { cxm2SlmDynamicGrant(0, 5000, 2); });
  EXPECT_EQ(logs.count("[WWAN Coex] Should not see non WLAN grants if we're not in SAP."), 1u);
}

// A group owner's NoA synchronisation with a NoA interval of 0 uses five beacon
// intervals.
FW_TEST(SlmCoex, NoaIntervalZeroUsesFiveBeaconIntervals) {
  Coex N(chip);
  N.connect();
  N.enter(6);
  slmCoexSessionInfo& x = slmCoexContext.session[0];
  x.wlanState = 0;
  x.p2pState = 2;
  x.noa.cts = 1;
  x.noa.goBcnUpdateStatus = 1;
  x.noa.syncPending = 1;
  x.noa.interval = 0;
  x.noa.duration = 1000;
  x.noa.goBeaconInterval = 102400;
  LogMark logs;
  uint64_t before = 0;
  N.on([&] {
    before = PwrSave_GetBssTsf(halBssTableGetBssInfo(0));
    cxm2SlmStartInterval(20000, 40000, 0, 1, 0, 0);
    slmCoexTimerStop();
  });
  EXPECT_EQ(logs.count("FailSafe Workaround!!!! UInterval IS ZERO"), 1u);
  const uint64_t expect = before + 5 * 102400 - 1000 - 250 + 1000;
  EXPECT_GE(x.noa.startTsf, expect);
  EXPECT_LT(x.noa.startTsf, expect + 1000);
  EXPECT_EQ(x.noa.syncPending, 0) << "the descriptor went out as job 30";
}

// WLAN events and sessions.
FW_TEST(SlmCoex, EventsAndSessions) {
  Coex N(chip);
  LogMark logs;
  N.on([] {
    slmCoexMsgWlanEvent(0, 5);
    slmCoexMsgWlanEvent(0, 5);
    slmCoexMsgWlanEvent(1, 6);
    slmCoexMsgWlanEvent(0, 0);
  });
  EXPECT_EQ(logs.count("slm2CxmWlanEventStub(6, 0)"), 1u) << "event 5 twice reports once";
  EXPECT_EQ(logs.count("slm2CxmWlanEventStub(7,"), 0u) << "event 6 without a SoftAP";
  EXPECT_EQ(logs.count("slm2CxmWlanEventStub(4, 0)"), 1u) << "scan start";
  // Refused indices.
  N.on([] {
    EXPECT_EQ(slmCoexMsgWlanEvent(2, 3), 0u);
    slmCoexMsgWlanEventExtended(0, 23, 32);
    slmCoexMsgWlanEventExtended(2, 23, 1);
  });
  EXPECT_EQ(logs.count("slmCoexMsgWlanEvent() event (3) Invalid bssIdx (2)"), 1u);
  EXPECT_EQ(logs.count("Invalid staIdx (32)"), 1u);
  EXPECT_EQ(logs.count("Invalid bssIdx (2) Invalid staIdx (1)"), 1u);

  // Two sessions on one channel: bit 5 on 2.4 GHz, bit 6 on 5 GHz.
  struct Case {
    uint8_t channel;
    uint32_t bit;
  };
  for (const Case& c : {Case{6, COEX_CTX_SCC_2G}, Case{36, COEX_CTX_SCC_5G}}) {
    N.on([&] {
      slmCoexChannelChangeInfo(c.channel);
      slmCoexMsgWlanEvent(0, 2);
      slmCoexMsgWlanEvent(1, 12);
    });
    for (uint8_t s = 0; s < 2; ++s) EXPECT_EQ(slmCoexContext.session[s].opContext & (COEX_CTX_SCC_2G | COEX_CTX_SCC_5G), c.bit);
    N.on([] {
      slmCoexMsgWlanEvent(0, 4);
      slmCoexMsgWlanEvent(1, 13);
      slmCoexMsgWlanEvent(0, 6);
    });
  }
  // A session that only scans is not active.
  N.on([] { slmCoexMsgWlanEvent(1, 0); });
  EXPECT_EQ(slmCoexIsSessionActive(1), 0u);
  EXPECT_EQ(slmCoex_getActiveSessionBssIdx(), 0);

  // The BT-AMP messages without a BT-AMP session; the three-wire message.
  for (uint16_t id : {0x10B, 0x10C, 0x10D}) {
    uint32_t r = 9;
    N.on([&] { r = slmMsgDispatch(slm_test::slm_msg(id, 12), 12); });
    EXPECT_EQ(r, 1u) << id;
  }
  EXPECT_EQ(logs.count("slmCoexBtampConnSetupStartMsgHandler() Unknown Bss Ctxt"), 1u);
  EXPECT_EQ(logs.count("slmCoexBtampConnSetupStopMsgHandler() Unknown Bss Ctxt"), 1u);
  EXPECT_EQ(logs.count("slmCoexBtampConnTerminatedMsgHandler() Unknown Bss Ctxt"), 1u);
  N.chip.memory().hw_set(COEX_REG_ENABLE, 0);
  N.chip.memory().hw_set(COEX_REG_CTRL, 1u << 15);
  N.on([] { slmMsgDispatch(slm_test::slm_msg(0x135, 12, {1, 1, 0}), 12); });
  EXPECT_EQ(N.reg(COEX_REG_CTRL), 1u << 3 | 1u << 4);
  EXPECT_EQ(N.reg(COEX_REG_ENABLE), 1u << 6);
  // A post-association message for a BSS beyond the table (2 sessions) answers 25.
  for (uint8_t bss : {2, 7}) {
    uint8_t msg[12] = {0x2B, 0x01, 12, 0, 0, 0, 0, 0, bss}, done = 0;
    uint32_t r = 9;
    N.on([&] { r = slmCoexConnSetupPostAssocMsgHandler(msg, 12, &done); });
    EXPECT_EQ(r, SLM_STATUS_INVALID_BSS) << int(bss);
    EXPECT_EQ(done, 1);
  }
}

// The hooks of the interrupts and the receive path.
FW_TEST(SlmCoex, HooksAndRxMonitoring) {
  Coex N(chip);
  N.connect();
  // A TX completion while suspended posts nothing.
  slmCoexContext.suspended = 1;
  slmCoexContext.opMode = 3;
  uint32_t mark = slm_test::history_mark();
  N.on([&] { slmCoexCombinedIntrHandler(&N.bss(0), 0); });
  EXPECT_TRUE(slm_test::jobs_since(mark).empty());
  slmCoexContext.suspended = 0;
  N.on([&] { slmCoexCombinedIntrHandler(&N.bss(0), 0); });
  EXPECT_EQ(slm_test::jobs_since(mark), std::vector<uint32_t>{7});
  // A PS-Poll response sample of 8000 is ignored.
  slmCoexContext.opMode = 1;
  N.on([] {
    EXPECT_EQ(slmCoexPsPollSample(0, 2000, 0), 2000u);
    EXPECT_EQ(slmCoexPsPollSample(0, 8000, 0), 2000u);
    EXPECT_EQ(slmCoexPsPollSample(0, 3000, 0), 2000u) << "the second largest";
  });
  // An LTE RX window that passed with no frames does not report; the first frame
  // after it reports and restarts the record.
  LogMark logs;
  slmCoexContext.session[0].lte = {};
  N.on([] {
    const uint32_t none[2] = {0, 0};
    slmCoexRxMonitor(WLAN_Util_RegRead(COEX_REG_USEC), none, none, none, 0);
  });
  EXPECT_EQ(logs.count("slm2CxmWlanRxMonitorStub"), 0u);
  N.on([] { slmCoexLteRxStatsFrame(0, 0, 50); });
  EXPECT_EQ(logs.count("slm2CxmWlanRxMonitorStub(50, 1, 1, 0)"), 1u) << "a CCK frame: low rates seen";
  EXPECT_EQ(slmCoexContext.session[0].lte.total, 0u);
  // A channel of 0 changes nothing.
  N.on([] { slmCoexChannelChangeInfo(0); });
  EXPECT_EQ(slmCoexContext.currentChannel, 6);
  EXPECT_EQ(logs.count("Not reported to CxM"), 1u);
  // An MCC indication of type 0 with 5 ms is processed 3 ms later as 2 ms.
  N.at([] { slmCoexMccIndicationHandler(0, 0, 1, 5); }, 100);
  EXPECT_EQ(logs.count("slm2CxmMccIndication("), 0u);
  N.us(1500);
  EXPECT_EQ(logs.count("slm2CxmMccIndication("), 0u);
  N.us(2500);
  EXPECT_EQ(logs.count("slm2CxmMccIndication(2, 1, 2000)"), 1u);
  // The action category of a received frame: the first body byte after the header.
  uint8_t bd[SLM_BD_LEN] = {};
  bd[14] = 76;  // the header's offset
  bd[15] = 24;  // the body's offset from it
  bd[100 + 3] = 4;  // byte 100 of the byte-swapped words
  EXPECT_EQ(slmGetActionCategory(bd), 4u);
  bd[15] = 60;
  EXPECT_EQ(slmGetActionCategory(bd), 0u) << "past the BD";
}

// The manager's calls into the link manager, in a table of slots.
FW_TEST(SlmCoex, ManagerInterface) {
  Coex N(chip);
  N.connect();
  const CxM_WlanCallbacks& cb = *slmCoexCxmCallbacks();
  LogMark logs;
  // Slot 2 while WLAN is powered down: -1 and no job.
  slmCoexContext.wlanPowered = 0;
  uint32_t mark = slm_test::history_mark();
  N.on([&] {
    EXPECT_EQ(cb.coexWlanMsgCp2WlanEnterCoex(5), -1);
    EXPECT_EQ(slmCoexLteCommand(1, nullptr), 9);
    EXPECT_EQ(slmCoexLteCommand(5, nullptr), 9);
  });
  EXPECT_TRUE(slm_test::jobs_since(mark).empty());
  slmCoexContext.wlanPowered = 1;
  // Slot 3 for BSS 1 without a valid BSS: the TSF register pair.
  uint32_t lo = 0, hi = 0, regLo = 0, regHi = 0;
  N.on([&] {
    slm2CxmReadTsf(1, &lo, &hi);
    regHi = WLAN_Util_RegRead(COEX_REG_TSF_HI);
    regLo = WLAN_Util_RegRead(COEX_REG_TSF_LO);
  });
  EXPECT_EQ(logs.count("slm2CxmReadTsf() Unknown Bss Ctxt (1)"), 1u);
  EXPECT_EQ(hi, regHi);
  EXPECT_LE(regLo - lo, 5u) << "the timing unit's TSF, read just before";
  // Slot 9: BTQM votes of the coexistence source.
  N.on([&] { cb.coexWlanChangeQueueControlSetting(0); });
  EXPECT_NE(slmBtqmCtrl2State.sourceBits & 2, 0);
  N.on([&] { cb.coexWlanChangeQueueControlSetting(1); });
  EXPECT_EQ(slmBtqmCtrl2State.sourceBits & 2, 0);
  // Slot 10 reaches MCC.
  const uint32_t prefs[4] = {1, 2, 3, 4};
  N.on([&] { cb.coexWlanMccCoexSchedGuidance(prefs); });
  // Slot 13: the current TX power of the constraint manager.
  int8_t dBm = 0;
  uint32_t expect = 0;
  N.on([&] {
    expect = wlanTxPwrMgr_GetCurrentTxPwrDbm(halGetMacContext(), &dBm) == 0 ? static_cast<uint32_t>(dBm) : 0;
    EXPECT_EQ(cb.coexWlanGetCurrentWlanTxPower(), expect);
  });
  EXPECT_EQ(logs.count("<cxm2SlmGetCurrentWlanTxPower 0x0"), 1u);
  // Slot 14 sets and resets global constraint 3 (WWAN).
  int8_t c3 = 0;
  N.on([&] {
    EXPECT_EQ(cb.coexWlanSetResetWlanTxPowerGlobalConstraint(12, 1), 0);
    wlanTxPwrMgr_GetConstraintGlobal(halGetMacContext(), 3, &c3);
  });
  EXPECT_EQ(c3, 12);
  N.on([&] {
    cb.coexWlanSetResetWlanTxPowerGlobalConstraint(0, 0);
    wlanTxPwrMgr_GetConstraintGlobal(halGetMacContext(), 3, &c3);
  });
  EXPECT_EQ(c3, -1);
  // Powered down the constraint is stored and LTE command 6 applies it.
  slmCoexContext.wlanPowered = 0;
  N.on([&] {
    EXPECT_EQ(cb.coexWlanSetResetWlanTxPowerGlobalConstraint(10, 1), 5);
    wlanTxPwrMgr_GetConstraintGlobal(halGetMacContext(), 3, &c3);
  });
  EXPECT_EQ(c3, 10);
  EXPECT_EQ(logs.count("Delay WLAN Apply Constraint as WLAN POWER OFF"), 1u);
  slmCoexContext.wlanPowered = 1;
  N.on([] { EXPECT_EQ(slmCoexLteCommand(6, nullptr), 0); });
  EXPECT_EQ(logs.count("[APPLY_CONSTRAINT]Send Delayed ApplyConstraintsToAll"), 1u);
  // Slot 12: SAR back-off as constraint 2; removal sets 21 dBm, applies and resets;
  // removing one never applied changes nothing.
  static slmCoexHalConfig cfg = {};
  cfg.sarBackoffDbm = 9;
  slmCoexHalCfg = &cfg;
  int8_t c2 = 0;
  N.on([&] {
    EXPECT_EQ(cb.coexWlanSetResetSARBackoff(0), 0);
    EXPECT_EQ(cb.coexWlanSetResetSARBackoff(1), 0);
    wlanTxPwrMgr_GetConstraintGlobal(halGetMacContext(), 2, &c2);
  });
  EXPECT_EQ(logs.count("SAR backoff was not applied, so need not Remove anything"), 1u);
  EXPECT_EQ(c2, 9);
  N.on([&] {
    EXPECT_EQ(cb.coexWlanSetResetSARBackoff(0), 0);
    wlanTxPwrMgr_GetConstraintGlobal(halGetMacContext(), 2, &c2);
  });
  EXPECT_EQ(logs.count("Removing SAR backoff = 21 dBm!"), 1u);
  EXPECT_EQ(c2, -1);
  slmCoexHalCfg = nullptr;
  // LTE commands: 0 and 1 post job 50, 5 posts job 70, 7 gives 25.
  mark = slm_test::history_mark();
  N.on([] {
    EXPECT_EQ(slmCoexLteCommand(1, nullptr), 0);
    EXPECT_EQ(slmCoexLteCommand(0, nullptr), 0);
    EXPECT_EQ(slmCoexLteCommand(5, nullptr), 0);
    EXPECT_EQ(slmCoexLteCommand(7, nullptr), 25);
  });
  EXPECT_EQ(slm_test::jobs_since(mark), (std::vector<uint32_t>{50, 50, 70}));
  // Command 4: an empty list while the host holds no ranges tells it nothing; six
  // ranges send four; an empty list then clears them; a null list answers 38.
  N.host(233);
  const uint32_t none[9] = {};
  N.on([&] { EXPECT_EQ(slmCoexLteCommand(4, none), 0); });
  EXPECT_TRUE(N.host(233).empty());
  const uint32_t list[13] = {6, 2412, 2422, 2432, 2442, 2452, 2462, 2472, 2482, 1, 2, 3, 4};
  N.on([&] {
    EXPECT_EQ(slmCoexLteCommand(4, list), 0);
    EXPECT_EQ(slmCoexLteCommand(4, nullptr), 38);
  });
  EXPECT_EQ(logs.count("[CA] count = 6 is more than 4!!!"), 1u);
  const auto ind = N.host(233);
  ASSERT_EQ(ind.size(), 1u);
  ASSERT_EQ(ind[0].size(), 44u);
  EXPECT_EQ(Coex::word(ind[0], 4), 44u);
  EXPECT_EQ(Coex::word(ind[0], 8), 4u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Coex::word(ind[0], 12 + 4 * i), list[1 + i]) << i;
  N.on([&] { slmCoexLteCommand(4, none); });
  const auto cleared = N.host(233);
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(Coex::word(cleared[0], 8), 0u);
}

// What the link manager's other modules and power save read of the coexistence
// state, and the one-word notices by slot.
FW_TEST(SlmCoex, ReadersAndNotices) {
  Coex N(chip);
  N.connect();
  slmCoexContextRec& c = slmCoexContext;
  c.opMode = 7;
  EXPECT_EQ(slmCoexGetOpMode(), 7u);
  EXPECT_EQ(slmCoexGetSessionState(0), COEX_WLAN_CONNECTED);
  EXPECT_EQ(slmCoexGetSessionState(2), 0u) << "beyond the sessions";
  EXPECT_EQ(slmCoexSessionsShareChannel(), 0u) << "one session";
  N.on([] {
    slmCoexMsgWlanEvent(1, 12);  // a P2P client on the current channel
  });
  EXPECT_EQ(slmCoexSessionsShareChannel(), 1u);
  N.on([] { slmCoexMsgWlanEvent(1, 13); });
  // Busy while the active session must stay awake for coexistence.
  c.session[0].pmFrameRequest = 1;
  EXPECT_EQ(slmCoexActiveSessionBusy(), 1u);
  c.wlanPowered = 0;
  EXPECT_EQ(slmCoexActiveSessionBusy(), 0u) << "not while suspended";
  c.wlanPowered = 1;
  c.session[0].pmFrameRequest = 0;
  EXPECT_EQ(slmCoexActiveSessionBusy(), 0u);
  // The PM value to announce: 1 while coexistence protects the session.
  struct Pm {
    uint8_t mode, method, interval;
    uint32_t pm;
  };
  for (const Pm& p : {Pm{1, 1, 0, 1}, Pm{7, 1, 0, 1}, Pm{2, 1, 0, 1}, Pm{1, 2, 0, 0}, Pm{4, 1, 0, 0},
                      Pm{0, 0, 3, 1}, Pm{0, 0, 1, 0}, Pm{8, 1, 0, 0}}) {
    c.opMode = p.mode;
    c.session[0].wlanControlMethod = p.method;
    c.currentInterval = p.interval;
    EXPECT_EQ(slmCoexGetPmSetting(0), p.pm) << int{p.mode} << " " << int{p.method};
  }
  EXPECT_EQ(slmCoexGetPmSetting(2), 0u);
  // Notices: the receive path's end of a beacon is power event 3; a slot that takes
  // no single word is refused.
  LogMark logs;
  N.on([] {
    slmCoexNotify(4, 3);
    slmCoexNotify(7, 1);
    slmCoexNotify(5, 1);
  });
  EXPECT_EQ(logs.count("slm2CxmPowerEventStub(3)"), 1u);
  EXPECT_EQ(logs.count("slm2CxmHostReadyStub(1)"), 1u);
  EXPECT_EQ(logs.count("slmCoexNotify: slot (5) takes no single word"), 1u);
  EXPECT_EQ(logs.count("slm2CxmEnterModeCompleteStub"), 0u);
  // An IBSS's beacon interval reaches the manager's IBSS record; BSS 2 does not.
  N.on([] {
    slmCoexIbssBeaconInterval(1, 102400);
    slmCoexIbssBeaconInterval(2, 102400);
  });
  EXPECT_EQ(logs.count("CxM - IBSS IBSS beacon 102400"), 1u);
  EXPECT_EQ(logs.count("slmCoexIbssBeaconInterval() Invalid bssIdx (2)"), 1u);
}

// Dynamic active probing gives up with firmware status 10 to the HAL: the long
// scheme after 10 tries, the one-plus scheme after 20 (for BSS index 0); the
// one-plus non-WLAN grant keeps the PS-Poll budget of the end of WLAN time.
FW_TEST(SlmCoex, ActiveProbingLimitsAndOnePlusBudget) {
  Coex N(chip);
  N.connect();
  slmCoexSessionInfo& x = slmCoexContext.session[0];
  struct Case {
    uint32_t cxm;
    uint8_t tries;
    bool gives_up;
  };
  for (const Case& k : {Case{5, 9, false}, Case{5, 10, true}, Case{9, 19, false}, Case{9, 20, true}}) {
    N.enter(k.cxm);
    const uint32_t before = wlan_test::logged_count("HAL received Missed beacon indication from FW for bssIdx:");
    x.dynActiveProbeOn = 1;
    x.nullFrameTryCount = k.tries;
    slmCoexContext.wlanIntervalLen = 20000;
    slmCoexContext.longB = 40000;
    N.on([&] {
      if (k.cxm == 5) slmCoexLongStartInterval(1, 0);
      else slmCoexOnePlusWlanInterval();
      slmCoexTimerStop();
    });
    N.serve(2);
    EXPECT_EQ(x.dynActiveProbeOn, k.gives_up ? 0 : 1) << k.cxm << " " << int{k.tries};
    EXPECT_EQ(x.nullFrameTryCount, k.gives_up ? 0 : k.tries + 1) << k.cxm;
    EXPECT_EQ(wlan_test::logged_count("HAL received Missed beacon indication from FW for bssIdx:0"), before + (k.gives_up ? 1u : 0u)) << k.cxm;
  }
  // Code 14 (non-WLAN grant): no PS-Poll outstanding narrows the extension by 10.
  ASSERT_EQ(slmCoexContext.opMode, 7);
  x.psPollOutstanding = 0;
  x.extension = 35;
  N.at([] { slmCoexTimerSet(100, COEX_TMR_ONEPLUS_NON_WLAN); }, 300);
  EXPECT_EQ(slmCoexContext.currentInterval, 9);
  EXPECT_EQ(x.extension, 25u);
}

// The long scheme's PM frame: acknowledged before (B - W) / 2 the WLAN keeps its
// usable time (the second part follows); acknowledged at B / 2 or later the
// interval restarts as kind 3 (Bluetooth only).
FW_TEST(SlmCoex, LongSchemeLateAcknowledgementRestartsAsKind3) {
  Coex N(chip);
  N.connect();
  N.enter(5);
  ASSERT_EQ(slmCoexContext.opMode, 0);
  for (uint32_t ackAfterMs : {5u, 25u}) {
    N.at([] {
      slmCoexTimerStop();
      slmCoexContext.wlanIntervalLen = 20000;
      slmCoexContext.longB = 40000;
      slmCoexContext.intervalStartTime = WLAN_Util_RegRead(COEX_REG_USEC);
      slmCoexLongStartInterval(1, 1);
    }, 100);
    ASSERT_EQ(slmCoexContext.session[0].intervalState, 0) << "NULL frames, not PS-Polls";
    EXPECT_EQ(slmCoexContext.longH1, (40000u - slmCoexContext.longW) / 2);
    EXPECT_EQ(slmCoexContext.longH2, 20000u);
    N.ms(ackAfterMs);
    const auto frames = N.tx.take();
    ASSERT_EQ(frames.size(), 1u) << ackAfterMs;
    EXPECT_TRUE(Coex::pm_bit(frames[0]));
    EXPECT_EQ(slmCoexContext.currentInterval, 1);
    LogMark logs;
    N.tx.complete(0);
    N.us(400);
    const int32_t D = slmCoexContext.session[0].pmCompletionDelay;
    EXPECT_GE(D, static_cast<int32_t>(ackAfterMs * 1000)) << ackAfterMs;
    if (ackAfterMs == 5) {
      EXPECT_EQ(slmCoexContext.pm1FrameState, 2) << "acknowledged";
      EXPECT_EQ(slmCoexContext.currentInterval, 1);
      EXPECT_EQ(slmCoexContext.lastTimerCode, COEX_TMR_LONG_SECOND);
    } else {
      // The restart announces power save again with a new PM 1 frame.
      EXPECT_EQ(slmCoexContext.currentInterval, 3);
      EXPECT_EQ(logs.count("[curInt] currentInterval= 3"), 1u);
      EXPECT_EQ(slmCoexContext.pm1FrameState, 1);
      EXPECT_EQ(N.tx.take().size(), 1u);
    }
  }
}
