// Test support for the coexistence manager: boots the whole image ("tmc" starts
// the manager), turns on every level of its log, and provides doubles of the two
// radios that register with it: a Bluetooth link manager (its own workloop and an
// interrupt-context entry, records its 13 entries' calls, native and per-link
// piconet clocks on virtual time) and a WLAN coexistence module (its own workloop,
// records its 22 slots' calls, a TSF per session, answers enter-coex by script). Included by tests only; each FW_TEST is its own process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chip.h"
#include "cxm.h"
#include "cxm_interval.h"
#include "cxm_named_only.h"
#include "cxm_state.h"
#include "dal_interrupt.h"
#include "dalsys.h"
#include "diag_test_support.h"
#include "oru.h"
#include "wlan_log.h"

namespace cxm_test {

inline std::vector<std::string>& bt_calls() {
  static std::vector<std::string> calls;
  return calls;
}
inline std::vector<std::string>& wlan_calls() {
  static std::vector<std::string> calls;
  return calls;
}
inline std::string call(const char* name, std::initializer_list<uint32_t> args = {}) {
  std::string s = name;
  s += "(";
  bool first = true;
  for (uint32_t a : args) {
    if (!first) s += ",";
    s += std::to_string(a);
    first = false;
  }
  return s + ")";
}
inline bool called(const std::vector<std::string>& calls, const std::string& c) {
  for (const auto& x : calls)
    if (x == c) return true;
  return false;
}
inline uint32_t count(const std::vector<std::string>& calls, const std::string& prefix) {
  uint32_t n = 0;
  for (const auto& x : calls) n += x.compare(0, prefix.size(), prefix) == 0;
  return n;
}

// --- Bluetooth double: posts from its own workloop "BT_DBL" or its interrupt ------------
struct BtDouble {
  uint32_t native_offset = 0;                  // half slots added to virtual time
  std::map<uint32_t, uint32_t> link_offset;    // per link handle
  bool frozen = false;                          // link clocks stand at their offsets
  bool native_frozen = false;                   // the native clock stands at its offset
  uint32_t critical = 0;
  DALSYSWorkLoopHandle workloop = nullptr;     // "BT_DBL": the double's own workloop
  DALSYSEventHandle event = nullptr;
  std::function<void()> work;                  // run on the workloop or in the interrupt
};
constexpr uint32_t kBtDoubleLine = 43;           // the double's interrupt-context entry
inline BtDouble& bt() {
  static BtDouble d;
  return d;
}
inline uint32_t half_slots_now() {
  return static_cast<uint32_t>(sim::Chip::current().clock().now() / 6000);  // 312.5 us = 6000 ticks
}
namespace btd {
inline void afh(uint32_t s) { bt_calls().push_back(call("AFH_ChanMap", {s})); }
inline void lte_afh(uint32_t a, uint32_t b) { bt_calls().push_back(call("LTE_AFHChanMap", {a, b})); }
inline uint32_t clk(uint32_t* out) {
  uint32_t v = ((bt().native_frozen ? 0 : half_slots_now()) + bt().native_offset) & 0x0fffffffu;
  if (out) *out = v;
  return v;
}
inline void three_wire(uint32_t on) { bt_calls().push_back(call("ConfigCoex_helper", {on})); }
inline void role_switch(uint32_t h) { bt_calls().push_back(call("RoleSwitch2M", {h})); }
inline void lps(uint32_t h, uint32_t v) { bt_calls().push_back(call("SetLocalLps", {h, v})); }
inline uint32_t piconet(uint32_t* out, uint32_t h) {
  auto it = bt().link_offset.find(h);
  if (it == bt().link_offset.end()) {
    if (out) *out = 0;
    return 0;
  }
  uint32_t v = ((bt().frozen ? 0 : half_slots_now()) + it->second) & 0x0fffffffu;
  if (out) *out = v;
  return 1;
}
inline void lte_state(uint32_t s) { bt_calls().push_back(call("LTE_ConnectedState", {s})); }
inline void force_pta(uint32_t on) { bt_calls().push_back(call("ForcePTALowPriority", {on})); }
inline uint32_t critical() { return bt().critical; }
inline uint32_t offset(uint32_t a, uint32_t b, uint32_t c) {
  bt_calls().push_back(call("CalClockOffset", {a, b, c}));
  return 1;
}
inline void frame_sync(uint32_t on) { bt_calls().push_back(call("LTE_SetFrameSyncCapture", {on})); }
inline uint32_t rand_value() { return 4; }
}  // namespace btd
inline const CxM_BtRegistration kBtRecord = {btd::afh,    btd::lte_afh,  btd::clk,       btd::three_wire, btd::role_switch,
                                             btd::lps,    btd::piconet,  btd::lte_state, btd::force_pta,  btd::critical,
                                             btd::offset, btd::frame_sync, btd::rand_value};

// --- WLAN double -------------------------------------------------------------------------
enum class AckScript { AckAfterDelay, NeverAck, Refuse, Nack };
struct WlanDouble {
  AckScript script = AckScript::AckAfterDelay;
  uint32_t ack_delay_us = 1000;
  uint32_t tsf_base[2] = {0, 0};               // TSF = base + virtual microseconds
  bool tsf_frozen = false;                     // TSF = base
  uint32_t tsf_high = 0;                       // the TSF's high word, added to both
  std::vector<uint32_t> enter_coex;            // settings asked for
  DALSYSWorkLoopHandle workloop = nullptr;     // "WLAN_DBL": acknowledgements are sent from it
  DALSYSEventHandle ack_event = nullptr;
  uint32_t pending_ack = 0;
  int32_t send_result = 0;
  int32_t constraint_result = 0;              // what the power constraint answers
  uint32_t polled_status = 0;
  uint32_t profile_selector = 2;               // the profile selector word WLAN configures                  // what coexWlanGetPolledDIDStatus answers
  std::function<void(CxM_WlanProfileConfig&)> profile_edit;  // changes the profile WLAN hands out
  std::vector<std::pair<uint64_t, std::string>> timed;  // every call with its virtual us
  DALSYSEventHandle work_event = nullptr;      // runs `work` on "WLAN_DBL"
  std::function<void()> work;
};
inline WlanDouble& wlan() {
  static WlanDouble d;
  return d;
}
inline uint32_t us_now() { return static_cast<uint32_t>(sim::Chip::current().clock().now() * 5 / 96); }
namespace wd {
inline void log(const char* n, std::initializer_list<uint32_t> a = {}) {
  wlan_calls().push_back(call(n, a));
  wlan().timed.emplace_back(sim::Chip::current().clock().now() * 5 / 96, wlan_calls().back());
}
inline uint32_t polled() { return log("coexWlanGetPolledDIDStatus"), wlan().polled_status; }
// The manager's locks are the interrupt lock: no call may return with it held
// (a held lock stops the run at once, in a test as in a benchmark).
inline void expect_the_lock_free(const char* who) {
  if (!oru_ints_are_locked()) return;
  std::fprintf(stderr, "%s returned with the interrupt lock held\n", who);
  std::abort();
}
inline uint32_t work_fired(DALSYSEventHandle, void*) {
  if (wlan().work) wlan().work();
  expect_the_lock_free("WLAN's work");
  return 0;
}
inline uint32_t start_interval(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
  return log("coexWlanStartInterval", {a, b, c, d, e, f}), 0;
}
inline uint32_t ack_fired(DALSYSEventHandle, void*) {
  (void)CxM_MSG_WLAN2CP_ModeAck(0, wlan().pending_ack);
  return 0;
}
inline int32_t enter_coex(uint32_t s) {
  log("coexWlanMsgCp2WlanEnterCoex", {s});
  wlan().enter_coex.push_back(s);
  switch (wlan().script) {
    case AckScript::Refuse: return 1;
    case AckScript::Nack: (void)CxM_MSG_WLAN2CP_ModeAck(1, s); return 0;
    case AckScript::NeverAck: return 0;
    case AckScript::AckAfterDelay:
      wlan().pending_ack = s;
      (void)DALSYS_StartTimerEvent(wlan().ack_event, wlan().ack_delay_us, 0);
      return 0;
  }
  return 0;
}
inline uint32_t read_tsf(uint32_t* low, uint32_t* high) {
  // Which session's TSF: the tests use session 0's unless they set both alike.
  uint64_t t = (uint64_t{wlan().tsf_high} << 32) + wlan().tsf_base[0] + (wlan().tsf_frozen ? 0 : us_now());
  *low = static_cast<uint32_t>(t);
  *high = static_cast<uint32_t>(t >> 32);
  log("coexWlanReadTsf");
  return 0;
}
inline uint32_t noa_on(uint32_t a, uint32_t b, uint32_t c) { return log("coexWlanMsgCp2WlanNoaOn", {a, b, c}), 0; }
inline uint32_t noa_off() { return log("coexWlanMsgCp2WlanNoaOFF"), 0; }
// The WLAN module's profile: the coexistence manager's own defaults.
inline uint32_t profile(CxM_WlanProfileConfig* c, CxM_VictimConfig* v) {
  log("coexWlanGetProfileConfig");
  *c = {};
  static const uint32_t kDurations[18] = {120000, 10000, 10000, 10000, 30000, 0, 0, 0, 250000,
                                          45000, 1, 1, 0, 60000, 90000, 30000, 30000, 0};
  for (int i = 0; i < 18; ++i) c->durations[i] = kDurations[i];
  c->selectors[0] = wlan().profile_selector;
  c->selectors[1] = 1;
  c->selectors[2] = 0;
  c->selectors[3] = 1;
  c->btcFastWlanConnPreffered = 1;
  c->intervalLimits[0] = 10;
  c->intervalLimits[1] = 15;
  c->forcedBtc = 0;
  if (wlan().profile_edit) wlan().profile_edit(*c);
  v->lteRange[0] = 0;
  return 1;
}
inline uint32_t three_wire(const void* v) {
  const auto* b = static_cast<const CxM_MccBytes*>(v)->b;
  return log("coexWlanChangeThreeWireSetting", {b[0], b[1], b[2]}), 0;
}
inline uint32_t pm(const void* v) {
  const auto* b = static_cast<const CxM_MccBytes*>(v)->b;
  return log("coexWlanChangePmControlSetting", {b[0], b[1]}), 0;
}
inline uint32_t queue(uint32_t on) { return log("coexWlanChangeQueueControlSetting", {on}), 0; }
inline uint32_t guidance(const void* v) {
  const auto* g = static_cast<const uint32_t*>(v);
  return log("coexWlanMccCoexSchedGuidance", {g[0], g[1], g[2], g[3]}), 0;
}
inline uint32_t grant() { return log("coexWlanDynamicGrant"), 0; }
inline int32_t sar(uint32_t on) { return log("coexWlanSetResetSARBackoff", {on}), 0; }
inline uint32_t tx_power() { return log("coexWlanGetCurrentWlanTxPower"), 0; }
inline int32_t constraint(uint32_t p, uint32_t on) {
  return log("coexWlanSetResetWlanTxPowerGlobalConstraint", {p, on}), wlan().constraint_result;
}
inline int32_t send(uint32_t c, const void*) { return log("coexWlanSendCommand", {c}), wlan().send_result; }
inline uint32_t timer() { return log("coexWlanCoexTimer"), 0; }
inline int32_t protection(uint32_t v) { return log("coexWlanSendProtection", {v}), 0; }
inline uint32_t bmps(uint32_t on) { return log("coexWlanDisableBmps", {on}), 0; }
inline uint32_t uapsd(uint32_t on) { return log("coexWlanDisableUapsd", {on}), 0; }
inline uint32_t activity(uint32_t v) { return log("coexWlanTriggerWlanActivityChangeStatus", {v}), 0; }
inline uint32_t conn_state(uint32_t v) { return log("coexWlanNotifyBTConnState", {v}), 0; }
}  // namespace wd
inline const CxM_WlanCallbacks kWlanRecord = {
    wd::polled,     wd::start_interval, wd::enter_coex, wd::read_tsf, wd::noa_on,     wd::noa_off,
    wd::profile,    wd::three_wire,     wd::pm,         wd::queue,    wd::guidance,   wd::grant,
    wd::sar,        wd::tx_power,       wd::constraint, wd::send,     wd::timer,      wd::protection,
    wd::bmps,       wd::uapsd,          wd::activity,   wd::conn_state};

// --- The rig ---------------------------------------------------------------------------------
struct Rig {
  sim::Chip& chip;
  sim::SmemPeer& apps;
  diag_test::Host host;
  explicit Rig(sim::Chip& c) : Rig(c, diag_test::boot(c)) {}
  // On an image another rig booted (with the other processors' peers).
  Rig(sim::Chip& c, sim::SmemPeer& booted_apps) : chip(c), apps(booted_apps), host(c) {
    host.component([] { WLAN_LogSetMask(WLAN_MODULE_CXM, 6, 1); });
  }
  // The manager's locks are the interrupt lock: no call may return with it held.
  static std::function<void()> leaving_the_lock_free(std::function<void()> work) {
    return [w = std::move(work)] {
      w();
      wd::expect_the_lock_free("the work");
    };
  }
  // Runs work on the component task, then lets the firmware run until it waits.
  void run(std::function<void()> work) { host.component(leaving_the_lock_free(std::move(work))); }
  // Runs work on the component task and then exactly `us` of virtual time.
  void run_for_us(std::function<void()> work, uint64_t us) {
    diag_test::component_work() = leaving_the_lock_free(std::move(work));
    chip.interrupts().pulse(diag_test::kComponentLine);
    chip.run_for(static_cast<uint64_t>(us * 19.2));
  }
  static uint32_t bt_workloop_entry(DALSYSEventHandle, void*) {
    if (bt().work) leaving_the_lock_free(bt().work)();
    return 0;
  }
  static void bt_isr_entry(void*) {
    if (bt().work) bt().work();
  }
  void register_bt() {
    run([] {
      (void)DALSYS_RegisterWorkLoopEx("BT_DBL", 4096, 200, 4, &bt().workloop, nullptr);
      (void)DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &bt().event, nullptr);
      (void)DALSYS_AddEventToWorkLoop(bt().workloop, bt_workloop_entry, nullptr, bt().event, nullptr);
      DalDeviceHandle* intc = nullptr;
      (void)DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &intc);
      (void)DalInterruptController_RegisterISR(intc, kBtDoubleLine, bt_isr_entry, nullptr,
                                               DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER);
    });
    bt_post([] { (void)CxM_CP_btRegister(&kBtRecord); });
  }
  // Runs work on the Bluetooth double's workloop, or in its interrupt.
  void bt_post(std::function<void()> work) {
    bt().work = std::move(work);
    run([] { (void)DALSYS_EventCtrl(bt().event, DALSYS_EVENT_CTRL_TRIGGER); });
  }
  // The interrupt entry within `us` of virtual time, for checks inside a running interval.
  void bt_isr_within(std::function<void()> work, uint32_t us) {
    bt().work = std::move(work);
    chip.interrupts().pulse(kBtDoubleLine);
    chip.run_for(uint64_t{us} * 96 / 5);
  }
  void bt_isr(std::function<void()> work) {
    bt().work = std::move(work);
    chip.interrupts().pulse(kBtDoubleLine);
    host.pump();
  }
  void register_wlan() {
    run([] {
      (void)DALSYS_RegisterWorkLoopEx("WLAN_DBL", 4096, 170, 4, &wlan().workloop, nullptr);
      (void)DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT | DALSYS_EVENT_ATTR_TIMEOUT_EVENT,
                               &wlan().ack_event, nullptr);
      (void)DALSYS_AddEventToWorkLoop(wlan().workloop, wd::ack_fired, nullptr, wlan().ack_event, nullptr);
      (void)DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &wlan().work_event, nullptr);
      (void)DALSYS_AddEventToWorkLoop(wlan().workloop, wd::work_fired, nullptr, wlan().work_event, nullptr);
      (void)CxM_CP_wlanRegister(&kWlanRecord);
    });
  }
  // Runs work on the WLAN double's workloop (WLAN's own thread).
  void wlan_post(std::function<void()> work) {
    wlan().work = std::move(work);
    run([] { (void)DALSYS_EventCtrl(wlan().work_event, DALSYS_EVENT_CTRL_TRIGGER); });
  }
  void register_both() {
    register_bt();
    register_wlan();
  }
  static std::pair<uint32_t, uint32_t> pair() {
    return {CxM_State.policy.curWlan, CxM_State.policy.curBtc};
  }
};

// The WLAN logger's task ring holds `text`.
inline bool logged(const char* text, uint32_t ring = WLAN_LOG_RING_TASK) {
  const WLAN_LogRing& r = gWlanLogRings[ring];
  if (!r.bytes) return false;
  std::string all(reinterpret_cast<const char*>(r.bytes), r.size);
  return all.find(text) != std::string::npos;
}

}  // namespace cxm_test
