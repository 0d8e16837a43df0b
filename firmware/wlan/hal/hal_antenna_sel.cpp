// Adaptive antenna selection (see hal_antenna_sel.h).
#include "hal_antenna_sel.h"

#include <cstring>

#include "agc_reg_map.h"
#include "hal_antenna_ctrl.h"
#include "hal_bmu.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_phy.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_links.h"
#include "pwrsave_rssi_mon.h"
#include "slm_common.h"
#include "slm_links.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

// Runs three cooperating state blocks, one for the station-role controller, one for the RTS
// measurement and one for the access-point sampler. An alert from the RSSI monitor or a timer tick
// posts an event job, the event handler picks an antenna and starts a measurement, and the
// measurement's own job later hands the figures to a result callback and then to a done callback.
// The done callback posts the next event, so a cycle advances one job at a time instead of waiting
// inside a call. There is a single measurement block, shared by both users, so one measurement can
// be open at a time. Scan notifications cut a cycle short and restart it afterwards.
tAntCtrlState antCtrlState;
tSigQltyState sigQltyState;
tAsdState asdState;

namespace {

constexpr char kLogSource[] = "wlan_antenna_ctrl.cpp";
// Item ids for halCfg_Value. Diversity has to read 3 before adaptive control is reported as
// supported; the other three seed both the controller's settings and the access-point sampler's.
constexpr uint32_t kCfgDiversity = 112, kCfgPeriod = 171, kCfgBadRssi = 172, kCfgRssiDiff = 173;
constexpr uint32_t kFrameLen = 24, kHdrOffset = 44;
// Indexed by the tAntCtrlStateId value, so the order must follow that enum. The last entry doubles
// as the name for an out-of-range state.
const char* const kStateNames[] = {"AC_ADAPTIVE_LOGIC_DISABLED",        "AC_ADAPTIVE_LOGIC_IN_PROGRESS",
                                   "AC_ADAPTIVE_LOGIC_IDLE",            "AC_ADAPTIVE_LOGIC_BLOCKED_BY_SCAN",
                                   "AC_ADAPTIVE_LOGIC_BLOCKED_BY_TIMEOUT", "AC_ADAPTIVE_LOGIC_POST_MEM_JOB",
                                   "AC_ADAPTIVE_LOGIC_INVALID"};

tAntCtrlState& C() { return antCtrlState; }
tSigQltyState& Q() { return sigQltyState; }
tHalMacContext* mac() { return halGetMacContext(); }
uint32_t cfg(uint32_t id) { return halCfg_Value(mac(), id); }
// The role decides which mechanism Enable and Disable use: these roles go through the RSSI
// monitor, those of ap_role through the sampling timer. A role in neither set changes nothing and
// still returns 0.
bool sta_role(uint8_t role) { return role == 3 || role == 6; }
bool ap_role(uint8_t role) { return role == 1 || role == 7; }
// An index at or beyond SLM_NUM_BSS yields null instead of a table access, which is why callers
// test the result before using it.
tHalBssEntry* bss_of(uint8_t bssIdx) { return bssIdx < SLM_NUM_BSS ? halBssTableGetBssInfo(bssIdx) : nullptr; }

// The clamp to 6 protects only the name lookup; the state is stored as given.
void set_state(uint16_t s) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] change %s, to %s", kStateNames[C().state < 7 ? C().state : 6],
           kStateNames[s < 7 ? s : 6]);
  C().state = s;
}

// The BSS index goes at offset 4 and the event at offset 6. wlanAntennaCtrl_EventJob reads them
// back at offsets 0 and 2, so the pointer it gets must be the start of this payload, past the
// four-byte head.
void post_event(uint8_t bssIdx, uint16_t event) {
  uint8_t job[SLM_JOB_LEN] = {static_cast<uint8_t>(ANT_JOB_EVENT)};
  hal_bytes::st16(job + 4, bssIdx);
  hal_bytes::st16(job + 6, event);
  slmJobPost(job, 1);
}

// curAntenna must follow the hardware, because store_result files a measurement under it. The
// access-point sampler keeps its own index in asdState.
void use_antenna(uint32_t id) {
  C().curAntenna = static_cast<uint16_t>(id);
  halAntennaCtrl_SelectAntenna(id);
}

// Makes the next start event begin at measurement one. The selected antenna stays as it is.
void reset_cycle() {
  C().cycleCount = 0;
  std::memset(C().antMeas, 0, sizeof C().antMeas);
  C().flags &= ~(AC_FLAG_SCAN | AC_FLAG_TIMEOUT);
}

// Files the figures under the antenna in use. The mask keeps the index within the two slots.
void store_result(uint32_t rssi, uint32_t snr, uint32_t rtt, uint32_t raw1, uint32_t raw2) {
  tAntCtrlState& c = C();
  c.antMeas[c.curAntenna & 1] = {rssi, snr, rtt, raw1, raw2, 0};
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] AntID %d, rssi %d db,snr %d,rtt %d", c.curAntenna,
           static_cast<int>(rssi) - 100, snr, rtt);
  // Without a result from the first antenna tried there is nothing to compare, so the cycle ends
  // here on the starting antenna. measurement_done still posts event 2 right after this, and
  // state_machine uses that event to clear the cycle and return to idle.
  if (rssi == 0 && c.cycleCount == 1) {
    c.flags |= AC_FLAG_TIMEOUT;
    set_state(AC_BLOCKED_BY_TIMEOUT);
    use_antenna(c.cycleStartAntenna);
  }
}

// Posts event 2 instead of calling the state machine directly, so the next step runs from a fresh
// job.
void measurement_done(tHalBssEntry* bss) { post_event(bss ? bss->bssIdx : C().alertBss, 2); }

// With two results the higher RSSI wins, and a tie goes to antenna 0. With one result that antenna
// must beat the monitor's average by more than rssiDiffThreshold; otherwise the starting antenna
// is kept. For example, a reading of 45 is -55 dBm; against an average of -70 the gain is 15,
// which wins with a threshold of 10 but not with 15.
void select_best() {
  tAntCtrlState& c = C();
  const bool m0 = c.antMeas[0].rssi != 0, m1 = c.antMeas[1].rssi != 0;
  uint32_t choice = c.cycleStartAntenna;
  if (m0 && m1) {
    choice = c.antMeas[1].rssi > c.antMeas[0].rssi ? 1 : 0;
  } else if (m0 || m1) {
    const uint32_t m = m1 ? 1 : 0;
    // Stays at -100 when the BSS or the averaging function is absent, so the gain then equals the
    // raw reading.
    int8_t avg = -100;
    tHalBssEntry* bss = bss_of(c.alertBss);
    if (bss && PwrSave_GetAvgRssi) PwrSave_GetAvgRssi(bss, &avg);
    const int32_t measured = static_cast<int32_t>(c.antMeas[m].rssi) - 100;
    // The first test guarantees a positive difference, so the cast to unsigned cannot turn a loss
    // into a huge gain.
    if (measured > avg && static_cast<uint32_t>(measured - avg) > c.rssiDiffThreshold) choice = m;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] Algorithm selected Ant ID %d", choice);
  // After two measurements the starting antenna is active again, so a switch is needed only when
  // the other one won.
  if (choice != c.curAntenna) use_antenna(choice);
  set_state(AC_IDLE);
  std::memset(c.antMeas, 0, sizeof c.antMeas);
}

// A start event raises the count to 1 and measures the other antenna, the first event 2 raises it
// to 2 and measures the starting one, and the second event 2 raises it to 3, which leads to the
// choice. With antenna 0 active at the start the order is 1, then 0, then select_best.
void next_measurement() {
  tAntCtrlState& c = C();
  if (++c.cycleCount > 2) {
    c.cycleCount = 0;
    select_best();
    return;
  }
  use_antenna(c.curAntenna ? 0 : 1);
  tHalBssEntry* bss = bss_of(c.alertBss);
  if (!bss) return;
  wlanSigQlty_StartMeasurement(bss, bss->selfStaIdx, bss->peerStaIdx, store_result, measurement_done);
}

// Event 1 asks for a cycle and event 2 reports a finished measurement. In the disabled state
// events are dropped.
void state_machine(uint8_t bssIdx, uint32_t event) {
  tAntCtrlState& c = C();
  switch (c.state) {
    case AC_IDLE:
      if (event != 1) return;
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] ANTNA_CTRL_START_MESURMENTS received");
      c.alertBss = bssIdx;
      // The state and the starting antenna are recorded before next_measurement, which changes
      // curAntenna and whose completion event is accepted only while in progress.
      set_state(AC_IN_PROGRESS);
      c.cycleStartAntenna = c.curAntenna;
      if (PwrSaveUtility_WlanChipPwrUp) PwrSaveUtility_WlanChipPwrUp();
      next_measurement();
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] HandelStartMeasurments called");
      return;
    case AC_IN_PROGRESS:
      if (event == 2) next_measurement();
      return;
    // An alert that arrives during a scan is not lost: moving to AC_POST_MEM_JOB makes the end of
    // the scan post a new start event for alertBss.
    case AC_BLOCKED_BY_SCAN:
      if (c.flags & (AC_FLAG_SCAN | AC_FLAG_TIMEOUT)) reset_cycle();
      if (event == 1) set_state(AC_POST_MEM_JOB);
      return;
    // Reached through the event 2 that follows a failed first measurement. Any event leads back to
    // idle, so a later alert can try again.
    case AC_BLOCKED_BY_TIMEOUT:
      if (c.flags & (AC_FLAG_SCAN | AC_FLAG_TIMEOUT)) reset_cycle();
      set_state(AC_IDLE);
      return;
    // Events are only logged here, including a late event 2 from a cycle the scan interrupted.
    // wlanAntennaCtrl_ProcessEvent(1) leaves this state.
    case AC_POST_MEM_JOB:
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] recived antCtrlEvt %d in AC_ADAPTIVE_LOGIC_POST_MEM_JOB", event);
      return;
    default:
      return;
  }
}

// --- The measurement --------------------------------------------------------------------
uint32_t desc_address(uint8_t sta) {
  return WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE) + sta * halTpeGeometry.block;
}

// Undoes the descriptor changes of wlanSigQlty_StartMeasurement, using the descSta and savedAddr
// it left behind, so it is meaningful only after such a start. Byte 15 is read first so that only
// bits 1 and 2 change.
void restore_descriptor() {
  tSigQltyState& q = Q();
  const uint32_t d = desc_address(q.descSta);
  uint8_t b15 = 0;
  halReadDeviceMemory(d + 15, &b15, 1);
  b15 = static_cast<uint8_t>(b15 & ~6u);
  halWriteDeviceMemory(d + 15, &b15, 1);
  halWriteDeviceMemory(d, q.savedAddr, 6);
}

// Marks the measurement failed and leaves the rest to wlanSigQlty_MeasJob. The state must be 2
// before the job is posted, because the job ignores states other than 2 and 3.
void timer_expired(void*) {
  slmCommonIntrLock();
  WLAN_LOG(WLAN_MODULE_SLM, 2, "[wlanAntennaCtrl] Timeout happened while RTT pm source:0x%X ", ANT_PM_SOURCE);
  pwrSavePmSourceMask &= ~PWRSAVE_PM_SOURCE_SIG_QLTY;
  Q().state = 2;
  slmCommonIntrUnlock();
  uint8_t job[SLM_JOB_LEN] = {static_cast<uint8_t>(ANT_JOB_MEAS), 0, 0, 0, 1};
  slmJobPost(job, 1);
}

// Accepts only revisions whose low half is zero, from 0x20010000 to 0x20060000: 0x20030000 passes,
// 0x20030001 and 0x20070000 do not.
bool chip_with_rtt_mode() {
  const uint32_t r = mac()->hal.chipRevision;
  return (r & 0xffff) == 0 && r >= 0x20010000 && r <= 0x20060000;
}

// --- SoftAP mode -------------------------------------------------------------------------
tAsdState& A() { return asdState; }

void asd_restart_timer();
// Opens a new sampling round on the antenna chosen last and posts event 7, so the measurement
// starts from a job and not from the timer callback.
void asd_timer(void*) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAsd] Prob Timeout");
  A().curAntenna = A().chosenAntenna;
  A().sampleCount = 0;
  post_event(A().bssIdx, 7);
}
// Stopping first leaves at most one timer pending. With no peer it stays stopped, which is how
// sampling ends. The period is scaled by 100, so a setting of 5 starts the timer with 500.
void asd_restart_timer() {
  CorexTimer_Stop(&A().timer);
  if (A().peer != ANT_NO_PEER) CorexTimer_Start(&A().timer, A().schedulerPeriod * 100, 0, 0, 0, asd_timer, nullptr);
}
// Requires both flag bits, the same BSS, and a station other than the BSS's own and broadcast
// entries. The index is not checked here, so callers keep it below SLM_NUM_STA.
bool assoc_peer_of(uint8_t bssIdx, uint32_t s) {
  const tHalStaEntry& e = hal_table::g_sta[s];
  const tHalBssEntry* bss = bss_of(bssIdx);
  return (e.flags & 1) && (e.flags & 0x80) && e.bssIdx == bssIdx && bss && s != bss->selfStaIdx &&
         s != bss->bcastStaIdx;
}
// A failed measurement arrives as rssi 0 and is still stored and counted, so it later compares as
// -100 dBm.
void asd_store(uint32_t rssi, uint32_t snr, uint32_t rtt, uint32_t raw1, uint32_t raw2) {
  A().asdMeas[A().curAntenna & 1] = {rssi, snr, rtt, raw1, raw2, 0};
  ++A().sampleCount;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAsd_Sta] AntID %d, rssi %d db,snr %d,rtt %d", A().curAntenna,
           static_cast<int>(rssi) - 100, snr, rtt);
}
void asd_done(tHalBssEntry* bss) { post_event(bss ? bss->bssIdx : A().bssIdx, 8); }
// Measures the first associated station by index, which with a single peer is that peer, and stops
// searching there.
void asd_measure(uint8_t bssIdx) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAsd] recived start sample event");
  tHalBssEntry* bss = bss_of(bssIdx);
  if (!bss) return;
  for (uint32_t s = 0; s < SLM_NUM_STA; ++s) {
    if (!assoc_peer_of(bssIdx, s)) continue;
    wlanSigQlty_StartMeasurement(bss, bss->selfStaIdx, static_cast<uint8_t>(s), asd_store, asd_done);
    return;
  }
}
// Ends a round after one or two samples. A first reading at or above badRssiThreshold only
// restarts the timer; a worse one switches antenna and asks for a second sample. With a threshold
// of -70, a reading of 25 is -75 dBm and triggers it; if the other antenna then reads 40, the
// difference of 15 beats a rssiDiffThreshold of 10 and that antenna is chosen.
void asd_finish(uint8_t bssIdx) {
  tAsdState& a = A();
  const int32_t cur = static_cast<int32_t>(a.asdMeas[a.curAntenna & 1].rssi) - 100;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAsd] recived RTTFinish event sampleEvt %d", a.sampleCount);
  if (a.sampleCount < 2 && cur < a.badRssiThreshold) {
    a.curAntenna = a.curAntenna ? 0 : 1;
    halAntennaCtrl_SelectAntenna(a.curAntenna);
    post_event(bssIdx, 7);
  } else if (a.sampleCount < 2) {
    asd_restart_timer();
  } else {
    a.sampleCount = 0;
    const uint32_t r0 = a.asdMeas[0].rssi, r1 = a.asdMeas[1].rssi;
    const uint32_t diff = r0 > r1 ? r0 - r1 : r1 - r0;
    // A difference within the threshold keeps the earlier choice, which avoids flipping between
    // near-equal antennas. The select call below then switches back from the antenna just sampled.
    if (diff > a.rssiDiffThreshold) a.chosenAntenna = r1 > r0 ? 1 : 0;
    halAntennaCtrl_SelectAntenna(a.chosenAntenna);
    asd_restart_timer();
  }
}
// The peer is stored before the timer is restarted, because asd_restart_timer does nothing more
// than stop when there is none. Going through SetMode also brings the controller's curAntenna to
// 0.
void asd_make_peer(uint8_t bssIdx, uint8_t s) {
  A().bssIdx = bssIdx;
  A().peer = s;
  A().chosenAntenna = 0;
  wlanAntennaCtrl_SetMode(bssIdx, 0);
  asd_restart_timer();
}

}  // namespace

// --- Controller ------------------------------------------------------------------------------
uint32_t wlanAntennaCtrl_Init(void) {
  tAntCtrlState& c = C();
  c = {};
  c.state = AC_DISABLED;
  c.schedulerPeriod = cfg(kCfgPeriod);
  c.badRssiThreshold = static_cast<int32_t>(cfg(kCfgBadRssi));
  c.rssiDiffThreshold = cfg(kCfgRssiDiff);
  c.rssiClient[0] = c.rssiClient[1] = ANT_NO_CLIENT;
  if (cfg(kCfgDiversity) == 3) halAntennaCtrl_SelectAntenna(0);
  wlanAsd_Init();
  return 0;
}

uint32_t wlanAntennaCtrl_IsAdaptiveControlSupported(uint8_t) {
  const uint32_t on = halAntennaCtrl_IsDiversityActive() && cfg(kCfgDiversity) == 3 ? 1 : 0;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] IsAdaptiveControlSupported %d", on);
  return on;
}

// A second enable in a station role finds the client slot taken and returns 0 without registering
// twice. Only a missing BSS gives 5.
uint32_t wlanAntennaCtrl_EnableAdaptiveControl(uint8_t bssIdx, uint8_t staIdx) {
  tHalBssEntry* bss = bss_of(bssIdx);
  if (!bss) return 5;
  if (sta_role(bss->systemRole)) {
    if (C().rssiClient[bssIdx] != ANT_NO_CLIENT) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] Could Not Enable Adaptive Control bssidx %d", bssIdx);
      return 0;
    }
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] Enable Adaptive Control bssidx %d", bssIdx);
    wlanAntennaCtrl_SetMode(bssIdx, 3);
  } else if (ap_role(bss->systemRole)) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] Enable Adaptive Control for bssidx %d", bssIdx);
    wlanAsd_Start(bssIdx, staIdx);
  }
  return 0;
}

uint32_t wlanAntennaCtrl_DisableAdaptiveControl(uint8_t bssIdx, uint8_t staIdx) {
  tHalBssEntry* bss = bss_of(bssIdx);
  if (!bss) return 5;
  if (sta_role(bss->systemRole)) {
    if (C().rssiClient[bssIdx] == ANT_NO_CLIENT) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] Could Not Disable Adaptive Control bssidx %d", bssIdx);
      return 0;
    }
    // The client id is still needed for this call, so the slot is marked free only afterwards.
    if (PwrSaveBmps_RssiMonClearClient) PwrSaveBmps_RssiMonClearClient(C().rssiClient[bssIdx]);
    wlanAntennaCtrl_SetMode(bssIdx, 0);
    C().rssiClient[bssIdx] = ANT_NO_CLIENT;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] Disable Adaptive Control bssidx %d", bssIdx);
  } else if (ap_role(bss->systemRole)) {
    wlanAsd_Stop(bssIdx, staIdx);
    C().rssiClient[bssIdx] = ANT_NO_CLIENT;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] Disable Adaptive Control bssidx %d", bssIdx);
  }
  return 0;
}

// Modes 0 and 1 fix that antenna at once and register nothing. A higher mode registers with the
// RSSI monitor and makes the controller idle, ready for its alerts.
uint32_t wlanAntennaCtrl_SetMode(uint8_t bssIdx, uint32_t mode) {
  if (mode < 2) {
    use_antenna(mode);
    return 0;
  }
  if (bssIdx >= SLM_NUM_BSS) return 5;
  // The monitor compares its threshold with the average in dBm, the unit of
  // badRssiThreshold: the alert comes when the link falls to the bad-RSSI level.
  PwrSaveRssiClient client = {};
  client.type = PWRSAVE_RSSI_CLIENT_NOTIFIED;
  client.callback = wlanAntennaCtrl_RssiAlert;
  client.bssIdx = bssIdx;
  // Both settings are narrowed to 8 bits, so the period must stay within 0 to 255 and the
  // threshold within -128 to 127.
  client.rssiCalculationPeriod = static_cast<uint8_t>(C().schedulerPeriod);
  client.rssiThreshould = static_cast<int8_t>(C().badRssiThreshold);
  client.flags = 1;
  // If the monitor's register function is absent the slot keeps the "none" value, so a later
  // enable can try again.
  C().rssiClient[bssIdx] = static_cast<uint8_t>(
      PwrSaveBmps_RssiMonRegisterClient ? PwrSaveBmps_RssiMonRegisterClient(&client) : ANT_NO_CLIENT);
  set_state(AC_IDLE);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] Registration done with rssi module,clientID %d",
           C().rssiClient[bssIdx]);
  return 0;
}

// Only notes the BSS and posts event 1; the cycle itself starts in the job. alertBss is also what
// a restart after a scan uses.
void wlanAntennaCtrl_RssiAlert(tHalBssEntry* bss, int32_t) {
  if (!bss) return;
  C().alertBss = bss->bssIdx;
  post_event(bss->bssIdx, 1);
}

// Splits the event numbers between the two mechanisms: 1 to 4 for the controller, 7 and 8 for the
// access-point sampler. Others are ignored, and the result is 0 in every case.
uint32_t wlanAntennaCtrl_HandleBssEvent(uint8_t bssIdx, uint32_t event) {
  if (event >= 1 && event <= 4) {
    state_machine(bssIdx, event);
  } else if (event == 7) {
    asd_measure(bssIdx);
  } else if (event == 8) {
    asd_finish(bssIdx);
  }
  return 0;
}

uint32_t wlanAntennaCtrl_EventJob(void* job) {
  const auto* p = static_cast<const uint8_t*>(job);
  return wlanAntennaCtrl_HandleBssEvent(static_cast<uint8_t>(hal_bytes::ld16(p)), hal_bytes::ld16(p + 2));
}

// Value 0 blocks the controller for a scan and 1 releases it. An idle controller just waits, while
// a running cycle is aborted and marked for restart.
void wlanAntennaCtrl_ProcessEvent(uint32_t scanEvent) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] scanEvent %d received", scanEvent);
  tAntCtrlState& c = C();
  if (scanEvent == 0) {
    c.flags |= AC_FLAG_SCAN;
    if (c.state == AC_IDLE) {
      set_state(AC_BLOCKED_BY_SCAN);
    } else if (c.state == AC_IN_PROGRESS) {
      // The abort sets the measurement state to 0, so a measurement job already queued returns
      // without calling the callbacks and no event 2 follows from it.
      wlanSigQlty_Abort();
      set_state(AC_POST_MEM_JOB);
    }
  } else if (scanEvent == 1) {
    c.flags |= AC_FLAG_SCAN;
    // Taken before the state is overwritten with idle below, or the interrupted cycle would be
    // forgotten.
    const bool restart = c.state == AC_POST_MEM_JOB;
    if (restart) wlanSigQlty_Abort();
    if (c.state != AC_DISABLED) {
      reset_cycle();
      set_state(AC_IDLE);
    }
    // The cycle the scan cut short starts again (after the state is IDLE: the job
    // may run before this returns).
    if (restart) post_event(c.alertBss, 1);
  }
}

void WlanAntennaCtrl_HandleDumpCommands(tHalMacContext* pMac, uint32_t command, uint32_t a1, uint32_t a2,
                                        uint32_t a3) {
  // Commands 0, 2 and 5 name a BSS or a monitor client: two of each exist.
  if ((command == 0 || command == 2 || command == 5) && a1 >= 2) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "[wlanAntennaCtrl] dump command %d: index %d refused", command, a1);
    return;
  }
  switch (command) {
    case 0:
      if (PwrSaveBmps_RssiMonClearClient) PwrSaveBmps_RssiMonClearClient(a1);
      break;
    case 1:
      halAntennaCtrl_ConfigureGpio(0);
      halAntennaCtrl_ConfigureGpio(1);
      break;
    case 2:
      wlanAntennaCtrl_SetMode(static_cast<uint8_t>(a1), a2);
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl]BssId %d,AntennaID %d, chipid 0x%X", a1, a2,
               pMac->hal.chipRevision);
      break;
    case 3:
      // The threshold is entered on the reading scale of dBm plus 100, so 30 becomes -70. A
      // registered client keeps its old threshold until command 5 or a new registration.
      C().schedulerPeriod = a1;
      C().badRssiThreshold = static_cast<int32_t>(a2) - 100;
      C().rssiDiffThreshold = a3;
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl]gWlanAcSchedulerPeriod %d, gWlanAcBadRssiThreshold %d",
               C().schedulerPeriod, C().badRssiThreshold);
      break;
    case 4: WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] Current selected AntennaID %d", C().curAntenna); break;
    case 5:
      if (PwrSaveBmps_RssiMonSetThreshold) PwrSaveBmps_RssiMonSetThreshold(a1, static_cast<int32_t>(a2) - 100);
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] Current selected AntennaID %d", C().curAntenna);
      break;
    case 6: halAntennaCtrl_DumpConfig(pMac); break;
    default: break;
  }
}

// Here the threshold is taken as it comes, in the dBm unit that asd_finish compares, without the
// subtraction of 100 in the controller's command 3. A new period counts from the next timer start.
void wlanAsd_SapHandleDumpCommands(tHalMacContext*, uint32_t sub, uint32_t a1, uint32_t a2, uint32_t a3) {
  if (sub != 1) return;
  A().schedulerPeriod = a1;
  A().badRssiThreshold = static_cast<int32_t>(a2);
  A().rssiDiffThreshold = a3;
}

// --- Signal-quality measurement ------------------------------------------------------------------
void wlanSigQlty_StartMeasurement(tHalBssEntry* bss, uint8_t staIdx, uint8_t index2, tSigQltyResultCb resultCb,
                                  tSigQltyDoneCb doneCb) {
  tSigQltyState& q = Q();
  q.bss = bss;
  q.staIdx = staIdx;
  q.index2 = index2;
  q.resultCb = resultCb;
  q.doneCb = doneCb;
  // For these personas both the descriptor and the address are those of index2. Otherwise the
  // descriptor of staIdx temporarily carries the address of the BSS's peer station.
  const bool ap = bss->halBssPersona == 1 || bss->halBssPersona == 3;
  const uint8_t peer = ap ? index2 : bss->peerStaIdx;
  q.descSta = ap ? index2 : staIdx;
  // Checked before device memory is touched, as both indexes select table entries below.
  if (q.descSta >= SLM_NUM_STA || peer >= SLM_NUM_STA) return;
  const uint32_t d = desc_address(q.descSta);
  uint8_t b15 = 0;
  halReadDeviceMemory(d + 15, &b15, 1);
  // Sets bits 1 and 2 and keeps the rest, so 0x81 becomes 0x87.
  b15 = static_cast<uint8_t>((b15 & ~6u) | 6u);
  halWriteDeviceMemory(d + 15, &b15, 1);
  // The old address must be saved before the next write replaces it, as restore_descriptor writes
  // it back.
  halReadDeviceMemory(d, q.savedAddr, 6);
  halWriteDeviceMemory(d, hal_table::g_sta[peer].mac, 6);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] pTpeStaDescCfg->macAddr1Lo 0x%X, pSta->apMacAddrHi:0x%X ",
           hal_bytes::ld32(q.savedAddr), hal_bytes::ld16(hal_table::g_sta[peer].mac + 4));
  wlanSigQlty_ConfigRttMode(0);
  // The RTS to the peer, straight from a free BD.
  const uint32_t bd = WLAN_Util_RegRead(SLM_REG_BMU_ALLOC) & 0x7ff;
  halBmu_TraceCommand(__func__, __LINE__, 44, 0xdead, bd);
  if (bd == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Zero BdIdx in innav_DoRttRssiMeasurement ");
    return;
  }
  uint8_t b[SLM_BD_LEN] = {};
  // Packs the total length 44 + 24 = 68 from bit 7, the header offset 44 from bit 16 and the
  // header length 24 from bit 24, giving 0x182C2200.
  hal_bytes::st32(b + 12, (kHdrOffset + kFrameLen) << 7 | kHdrOffset << 16 | kFrameLen << 24);
  hal_bytes::st32(b + 16, kFrameLen << 16);
  hal_bytes::st32(b + 20, uint32_t{q.descSta} << 16);
  uint8_t* h = b + kHdrOffset;
  h[0] = 0xb4;  // RTS
  std::memcpy(h + 4, hal_table::g_sta[peer].mac, 6);
  if (staIdx < SLM_NUM_STA) std::memcpy(h + 10, hal_table::g_sta[bss->selfStaIdx < SLM_NUM_STA ? bss->selfStaIdx : staIdx].mac, 6);
  // The header is built in byte order, so the swap has to come after its last byte is filled and
  // before the BD is written.
  slmCommonSwapWords(h, kFrameLen);
  slmCommonWriteBd(bd, b);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] pm source:0x%X bdIdx %d", ANT_PM_SOURCE, bd);
  q.timeout = ap ? 301 : 100;
  // Set before the frame is queued: wlanSigQlty_RttIsr ignores a completion unless the state is 1.
  q.state = 1;
  // The exchange keeps the chip awake until its completion or abort.
  slmCommonIntrLock();
  pwrSavePmSourceMask |= PWRSAVE_PM_SOURCE_SIG_QLTY;
  slmCommonIntrUnlock();
  slmPmEnqueueBdIdx(ANT_PM_SOURCE, 0, 0, 0, nullptr, nullptr, 0, bd, bss->selfStaIdx, peer);
  CorexTimer_Start(&q.timer, q.timeout, 0, 0, 0, timer_expired, nullptr);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] RTS sent");
}

// Does nothing on chips that chip_with_rtt_mode rejects. Mode 0 writes 9, mode 2 writes 2, mode 3
// writes 5 and other modes write 0.
void wlanSigQlty_ConfigRttMode(uint32_t mode) {
  if (!chip_with_rtt_mode()) return;
  WLAN_Util_RegWrite(ANT_REG_RTT_ENABLE, WLAN_Util_RegRead(ANT_REG_RTT_ENABLE) | 1u << 14);
  uint32_t v = 0;
  if (mode == 0) v = 0x8 | 1;
  else if (mode == 2) v = 2;
  else if (mode == 3) v = 0x4 | 1;
  agcWrite(RWLAN_AGC_BDD8_REG, v);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] RTT mode configured ");
}

// A completion that comes after a timeout or an abort finds another state and is dropped, so it
// posts no second job.
void wlanSigQlty_RttIsr(uint32_t force) {
  tSigQltyState& q = Q();
  if (q.state != 1) return;
  slmCommonIntrLock();
  pwrSavePmSourceMask &= ~PWRSAVE_PM_SOURCE_SIG_QLTY;
  CorexTimer_Stop(&q.timer);
  // A nonzero force ends the wait as successful without the valid bit. The job looks at bit 31
  // again, so such a measurement still reports no result if the bit is clear.
  const bool ok = (WLAN_Util_RegRead(ANT_REG_RESULT) >> 31) || force;
  q.state = ok ? 3 : 2;
  slmCommonIntrUnlock();
  uint8_t job[SLM_JOB_LEN] = {static_cast<uint8_t>(ANT_JOB_MEAS), 0, 0, 0, static_cast<uint8_t>(ok ? 0 : 1)};
  slmJobPost(job, 1);
  if (!ok) WLAN_LOG(WLAN_MODULE_SLM, 2, "[wlanAntennaCtrl] RTT failed");
}

uint32_t wlanSigQlty_MeasJob(void* job) {
  tSigQltyState& q = Q();
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAntennaCtrl] processing 0x%X event in 0x%X State",
           static_cast<const uint8_t*>(job)[0], q.state);
  // Drops a job whose measurement was aborted or already handled.
  if (q.state != 2 && q.state != 3) return 0;
  restore_descriptor();
  const uint32_t reg = WLAN_Util_RegRead(ANT_REG_RESULT);
  // Cleared after reading so that an old valid bit is not taken for the next measurement's result.
  WLAN_Util_RegWrite(ANT_REG_RESULT, 0);
  uint32_t r[5];
  if (reg >> 31) {
    ++q.successes;
    // Bits 24 to 30 hold the RSSI, 16 to 23 the SNR and 0 to 10 the RTT. For example, 0xAD1E0123
    // gives 45 (-55 dBm), 30 and 291.
    r[0] = reg >> 24 & 0x7f, r[1] = reg >> 16 & 0xff, r[2] = reg & 0x7ff;
    r[3] = WLAN_Util_RegRead(ANT_REG_RAW1), r[4] = WLAN_Util_RegRead(ANT_REG_RAW2);
  } else {
    ++q.failures;
    r[0] = 0, r[1] = r[2] = r[3] = r[4] = 0xffffffffu;
  }
  // The block is idle again before the callbacks run. The result goes first because store_result
  // may change the controller state that the event from the done callback will meet.
  q.state = 0;
  if (q.resultCb) q.resultCb(r[0], r[1], r[2], r[3], r[4]);
  if (q.doneCb) q.doneCb(q.bss);
  return 0;
}

// Ends a measurement silently, with neither callback called. The lock keeps the state, the
// power-save bit and the timer consistent with the completion path.
void wlanSigQlty_Abort(void) {
  tSigQltyState& q = Q();
  slmCommonIntrLock();
  if (q.state != 0) {
    pwrSavePmSourceMask &= ~PWRSAVE_PM_SOURCE_SIG_QLTY;
    CorexTimer_Stop(&q.timer);
    q.state = 0;
  }
  slmCommonIntrUnlock();
}

// The PM-frame sender's report of the RTS's completion.
void slmSigQualityMon_TxComplete(uint32_t status) { wlanSigQlty_RttIsr(status); }

// --- SoftAP mode ---------------------------------------------------------------------------------
void wlanAsd_Init(void) {
  tAsdState& a = A();
  CorexTimer_Stop(&a.timer);
  a.peer = ANT_NO_PEER;
  a.sampleCount = 0;
  a.schedulerPeriod = cfg(kCfgPeriod);
  a.badRssiThreshold = static_cast<int32_t>(cfg(kCfgBadRssi));
  a.rssiDiffThreshold = cfg(kCfgRssiDiff);
}

// When a peer is already being sampled the request goes to wlanAsd_Stop, whose own conditions
// decide whether sampling moves, ends or continues.
void wlanAsd_Start(uint8_t bssIdx, uint8_t staIdx) {
  if (A().peer != ANT_NO_PEER) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAsd] Stop Asd as we stupport only point to point links");
    wlanAsd_Stop(bssIdx, staIdx);
    return;
  }
  asd_make_peer(bssIdx, staIdx);
}

// Counts the BSS's associated stations first. With exactly two, one of them staIdx, sampling
// restarts on staIdx; otherwise it ends only if staIdx is the sampled peer, and antenna 0 is
// selected again. Other calls change nothing.
void wlanAsd_Stop(uint8_t bssIdx, uint8_t staIdx) {
  uint32_t active = 0;
  for (uint32_t s = 0; s < SLM_NUM_STA; ++s) active += assoc_peer_of(bssIdx, s);
  if (active == 2 && staIdx < SLM_NUM_STA && assoc_peer_of(bssIdx, staIdx)) {
    asd_make_peer(bssIdx, staIdx);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAsd] Asd restarted on staid %d activePeerStas %d", staIdx, active);
  } else if (staIdx == A().peer) {
    CorexTimer_Stop(&A().timer);
    A().peer = ANT_NO_PEER;
    A().chosenAntenna = 0;
    halAntennaCtrl_SelectAntenna(0);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[wlanAsd] Asd stopped activePeerStas %d", active);
  }
}
