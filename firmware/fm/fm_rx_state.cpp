// The FM receive state machine: change of state, dispatch, the common event
// handling and the handlers of RADIO_OFF, IDLE, TUNING, AF_TUNING and TUNED.
// SEARCHING's enter operation and handler belong to the station search.
#include "fm_rx_state.h"

#include <cstring>

#include "chip_io.h"
#include "fm_ctrl.h"
#include "fm_hci.h"
#include "fm_log.h"
#include "fm_rx_rds.h"
#include "fm_rx_search.h"
#include "fm_state_queue.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pf_tmr.h"
#include "pfal_fm_audio.h"
#include "pfal_fm_core.h"
#include "pfal_fm_rds.h"
#include "pfal_fm_rxtx.h"
#include "pfal_fm_ssbi.h"
#include "pfal_fm_sys.h"
#include "pfal_fm_tune.h"

TUNE_VARS FM_RX_TuneVars;
AF_VARS FM_RX_AfVars;
FM_RX_StateStatsRec FM_RX_StateStats;

namespace {

constexpr const char* kFile = "fm_rx_state.c";
constexpr const char* kNames[6] = {"RX_RADIO_OFF", "RX_IDLE", "RX_TUNING", "RX_SEARCHING", "RX_AF_TUNING", "RX_TUNED"};
constexpr uint8_t kStatusRefused = 2;
constexpr uint8_t kStatusBadState = 8;
constexpr uint8_t kDebugPin = 2;

bool g_audio_disable_called;

const uint8_t* timing() { return PF_CFG_Item(CFG_FM_RX_TIMING); }
uint16_t timing16(uint32_t at) { return static_cast<uint16_t>(timing()[at] | timing()[at + 1] << 8); }
void start(uint32_t id, uint32_t ticks) { PF_TMR_Start(id, ticks); }
void mute_output() { PFAL_FM_CORE_MuteAll(); }

uint8_t af_count() { return PF_CFG_Item(13)[6]; }
uint32_t af_entry(uint32_t n) { return FM_RX_STATE_AfEntry(n); }
int8_t rmssi_threshold() { return static_cast<int8_t>(PF_CFG_Item(CFG_FM_RX_CONFIG)[12]); }

// Enter operations that take no argument refuse any other.
bool argument_ok(uint16_t argument, uint32_t line) {
  if (argument == 0) return true;
  FM_AssertFailed(kFile, line);
  return false;
}

void pulse_core() {
  out_dword(PFAL_FM_RX_FRONT_BASE + 0x04, 1);
  out_dword(PFAL_FM_RX_FRONT_BASE + 0x04, 0);
  PFAL_FM_SSBI_Write(0x305, 1);
  PFAL_FM_SSBI_Write(0x305, 0);
}

void read_metrics(PFAL_FM_SYS_Metrics* m) { PFAL_FM_SYS_GetMetrics(m); }

// --- Enter operations ---------------------------------------------------------------

void radio_off_enter(uint16_t argument) {
  if (!argument_ok(argument, 118)) return;
  PFAL_FM_CORE_MuteAndSettle();
  g_audio_disable_called = false;
}

void idle_enter(uint16_t argument) {
  if (!argument_ok(argument, 131)) return;
  PFAL_FM_CORE_Init();
  PFAL_FM_RX_PrepareTuner();
  PFAL_FM_CORE_ApplyCalibration();
  PFAL_FM_CORE_SetSide(FM_CTRL_GetRxHlsi() == 2 ? 2 : 1);
  PFAL_FM_RX_LoadDemodControl();
}

void tuning_enter(uint16_t channel) {
  FM_RX_TuneVars.target = channel;
  FM_MSG(kFile, "Freq: %d", FM_CTRL_ChanToFreq(channel));
  PFAL_FM_RDS_Stop();
  FM_CTRL_ClearRegBits(5, 0xE0);
  FM_CTRL_SetReg(30, 0);
  PFAL_FM_CORE_MuteAndSettle();
}

void af_tuning_enter(uint16_t argument) {
  if (!argument_ok(argument, 190)) return;
  if (af_count() == 0) return;
  PFAL_FM_CORE_MuteAndSettle();
  FM_RX_AfVars.demod_word = in_dword(PFAL_FM_DEMOD_BASE + 0x04) & 0xFFFFF;
  FM_RX_AfVars.usStartFreq = FM_RX_TuneVars.tuned;
}

void tuned_enter(uint16_t argument) {
  if (!argument_ok(argument, 205)) return;
  pulse_core();
  bool rds = FM_CTRL_IsRdsOn();
  if (!FM_RX_TuneVars.af_return) {
    start(1, timing()[7]);
    if (rds) FM_RX_RDS_ResetAf();
  } else {
    FM_RX_TuneVars.af_return = 0;
    start(1, timing()[13]);
  }
  if (rds) {
    start(PF_TMR_TIMER_NONCOHERENT, timing16(2));
    FM_RX_RDS_ResetPs();
    FM_RX_RDS_ResetRt();
    FM_RX_RDS_ResetGroup1();
    FM_RX_RDS_ResetPtyn();
    FM_RX_RDS_ResetRtPlus();
  }
  FM_CTRL_SetReg(13, 0);
  FM_CTRL_SetReg(14, 0);
}

void enter(uint8_t state, uint16_t argument) {
  switch (state) {
    case FM_RX_RADIO_OFF: radio_off_enter(argument); break;
    case FM_RX_IDLE: idle_enter(argument); break;
    case FM_RX_TUNING: tuning_enter(argument); break;
    case FM_RX_SEARCHING: FM_RX_STATE_SEARCHING_Enter(argument); break;
    case FM_RX_AF_TUNING: af_tuning_enter(argument); break;
    case FM_RX_TUNED: tuned_enter(argument); break;
    default: break;
  }
}

// --- AF jump ------------------------------------------------------------------------

void return_to_start() {
  AF_VARS& af = FM_RX_AfVars;
  af.ucAfListIndex = 0;
  uint32_t w = in_dword(PFAL_FM_DEMOD_BASE + 0x04);
  out_dword(PFAL_FM_DEMOD_BASE + 0x04, (w & ~0xFFFFFu) | af.demod_word);
  FM_CTRL_SetTunedChan(af.usStartFreq);
  FM_MSG(kFile, "@@@@ Return to starting frequency %d @@@@", af.usStartFreq);
  FM_RX_STATE_TUNED_SetAfReturn();
  FM_RX_STATE_ChangeState(FM_RX_TUNING, af.usStartFreq);
}

// Tunes the next candidate of the AF list, or returns to the start channel.
void try_next_af() {
  AF_VARS& af = FM_RX_AfVars;
  for (;;) {
    if (af.ucAfListIndex >= FM_RDS_AF_LIST_SIZE) {
      FM_MSG(kFile, "@@@@ bReturnToStart=TRUE FM_RDS_AF_LIST_SIZE %d @@@@", FM_RDS_AF_LIST_SIZE);
      return return_to_start();
    }
    uint32_t khz = af_entry(af.ucAfListIndex);
    af.usTuneFreq = FM_CTRL_FreqToChan(khz);
    if (af.usTuneFreq == 0) {
      FM_MSG(kFile, "@@@@ End of AF List bReturnToStart=TRUE ucAfListIndex %d CFG_FM_RDS_AF_0_NUMAF %d @@@@",
             af.ucAfListIndex, af_count());
      return return_to_start();
    }
    if (af.usTuneFreq == af.usStartFreq) {
      ++af.ucAfListIndex;
      FM_MSG(kFile, "++++ Same as Start Freq usTuneFreq %d ++++", af.usTuneFreq);
      continue;
    }
    if (khz < 87600 || khz > 107900) {
      FM_MSG(kFile, "@@@@ bReturnToStart = DW8051_TRUE usTuneFreq %d @@@@", af.usTuneFreq);
      return return_to_start();
    }
    PFAL_FM_CORE_DisableDccBit();
    PFAL_FM_CORE_Tune(af.usTuneFreq);
    FM_MSG(kFile, "@@@@ ucAfListIndex %d AF_VARS.usTuneFreq %d CFG_FM_RDS_AF_0_NUMAF %d @@@@", af.ucAfListIndex,
           af.usTuneFreq, af_count());
    start(0, timing()[6]);
    ++af.ucAfListIndex;
    return;
  }
}

void drop_rds_and_try_next() {
  PF_TMR_Stop(9);
  PFAL_FM_RDS_Stop();
  try_next_af();
}

void check_pi_match(uint16_t pi) {
  AF_VARS& af = FM_RX_AfVars;
  PFAL_FM_RDS_Stop();
  PFAL_FM_SYS_Metrics m;
  read_metrics(&m);
  FM_MSG(kFile, "@@@@ CheckPiMatch: scRmssi %d CFG_FM_RX_CONFIG_RMSSITH %d @@@@", static_cast<int8_t>(m.Rmssi),
         rmssi_threshold());
  uint16_t current = FM_RX_RDS_GetCurrentPi();
  if (pi == current) {
    af.ucAfListIndex = 0;
    FM_MSG(kFile, "@@@@ AF Jump Successful usPi %d CurrentPi %d @@@@", pi, current);
    FM_CTRL_SetTunedChan(af.usTuneFreq);
    FM_RX_STATE_ChangeState(FM_RX_TUNED, 0);
  } else {
    FM_MSG(kFile, "@@@@ AF Jump Unsuccessful usPi %d CurrentPi %d @@@@", pi, current);
    try_next_af();
  }
}

// Search mode 7 is the AF jump: with an empty AF list only the report is sent.
void search_start(const uint8_t ev[3]) {
  if (ev[2] == 7) {
    if (af_count() == 0) FM_RX_STATE_SEARCHING_Report(0);
    else FM_RX_STATE_ChangeState(FM_RX_AF_TUNING, 0);
    return;
  }
  FM_RX_STATE_ChangeState(FM_RX_SEARCHING, static_cast<uint16_t>(ev[1] | ev[2] << 8));
}

void tune_to_registers() { FM_RX_STATE_ChangeState(FM_RX_TUNING, FM_CTRL_GetTunedChan()); }

// A tune from IDLE or TUNED: taken only while receiving.
uint8_t tune_in_rx_mode() {
  if (FM_GetMode() != FM_MODE_RX) return kStatusRefused;
  tune_to_registers();
  return 0;
}

// --- Timers -------------------------------------------------------------------------

void radio_off_timer(uint8_t id) {
  if (id == 2) {
    mute_output();
    if (!g_audio_disable_called) {
      PF_FM_DisableAudio(0);
      g_audio_disable_called = true;
      FM_MSG(kFile, "Called PF_FM_DisableAudio");
      start(PF_TMR_TIMER_AUDIO_GUARD, FM_RX_AUDIO_GUARD_TICKS);
    } else {
      FM_MSG(kFile, "ERROR: Tried to call PF_FM_DisableAudio again!!!");
    }
  } else if (id == PF_TMR_TIMER_AUDIO_GUARD) {
    const uint8_t stopped[3] = {12, 0, 0};
    FM_RX_STATE_PostEvent(stopped);
    FM_MSG(kFile, "ERROR: Audio callback timer expires");
  }
}

void tuning_timer(uint8_t id) {
  TUNE_VARS& t = FM_RX_TuneVars;
  if (id == 2) {
    mute_output();
    PFAL_FM_CORE_DisableDccBit();
    PFAL_FM_CORE_Tune(t.target);
    t.tuned = t.target;
    start(0, timing()[6]);
  } else if (id == 0) {
    if (t.tuned == t.target) FM_RX_STATE_ChangeState(FM_RX_TUNED, 0);
    else FM_MSG(kFile, "FM %d instead of %d is expected", t.tuned, t.target);
  }
}

void af_timer(uint8_t id) {
  switch (id) {
    case 2:
      mute_output();
      try_next_af();
      break;
    case 0:
      pulse_core();
      start(1, timing()[15]);
      break;
    case 1: {
      PFAL_FM_CORE_EnableDccBit();
      PFAL_FM_CORE_RdsSelectMode();
      PFAL_FM_SYS_Metrics m;
      read_metrics(&m);
      int8_t rmssi = static_cast<int8_t>(m.Rmssi);
      FM_MSG(kFile, "@@@@ scRmssi: %d, CFG_FM_RX_CONFIG_RMSSITH: %d @@@@", rmssi, rmssi_threshold());
      if (rmssi > rmssi_threshold()) {
        start(PF_TMR_TIMER_RDS_TIMEOUT, timing()[11]);
      } else {
        FM_MSG(kFile, "@@@@ scRmssi is less than or equal to CFG_FM_RX_CONFIG_RMSSITH - Disabling RDS @@@@");
        drop_rds_and_try_next();
      }
      break;
    }
    case PF_TMR_TIMER_RDS_TIMEOUT:
      FM_MSG(kFile, "@@@@ PF_TMR_TIMER_RDS_TIMEOUT - Disabling RDS @@@@");
      drop_rds_and_try_next();
      break;
    case 9: PFAL_FM_RDS_TimerExpiry(9); break;
    default: break;
  }
}

void settle_done() {
  PFAL_FM_CORE_EnableDccBit();
  PFAL_FM_SYS_Metrics m;
  read_metrics(&m);
  UpdateBlendIdx(&m);
  UpdateSmuteIdx(&m);
  PFAL_FM_SYS_SignalTask(&m);
  PFAL_FM_CORE_ApplyMute();
  uint8_t status = 4;
  if (FM_CTRL_ReadClearTuneRequest()) {
    status = 0;
  } else if (FM_CTRL_GetSrchCmd()) {
    FM_CTRL_SetSrchCmd(0);
    status = 2;
  }
  FM_CTRL_ReportTuneStatus(status);
  start(4, timing()[8]);
  start(3, timing()[9]);
  start(10, timing16(0));
  if (FM_CTRL_IsRdsOn()) {
    PF_TMR_Stop(12);
    PF_TMR_Stop(PF_TMR_TIMER_NONCOHERENT);
    FM_MSG(kFile, "Host is forcing non-coherent, enabling rds...");
    PFAL_FM_CORE_RdsSelectMode();
  }
}

void tuned_timer(uint8_t id) {
  switch (id) {
    case 1: settle_done(); break;
    case 2: mute_output(); break;
    case 3:
      PFAL_FM_SYS_CheckInterference();
      start(3, static_cast<uint8_t>(timing()[9] - 1));
      break;
    case 4: {
      PFAL_FM_SYS_Metrics m;
      read_metrics(&m);
      PFAL_FM_SYS_SignalTask(&m);
      start(4, static_cast<uint8_t>(timing()[8] - 1));
      break;
    }
    case 6: FM_RX_RDS_FlushBuffer(); break;
    case 7: FM_RX_RDS_MarkNewPsList(); break;
    case 8:
    case 9: PFAL_FM_RDS_TimerExpiry(id); break;
    case 10:
      PFAL_FM_CORE_PeriodicVcoCheck();
      start(10, timing16(0));
      break;
    case 12:
      if (PFAL_FM_SYS_IsPilotPresent() && FM_CTRL_IsRdsOn()) {
        FM_MSG(kFile, "Pilot detected enabling rds...");
        PFAL_FM_CORE_RdsSelectMode();
      }
      break;
    case PF_TMR_TIMER_NONCOHERENT:
      if (!PFAL_FM_SYS_IsPilotPresent() && FM_CTRL_IsRdsOn()) {
        FM_MSG(kFile, "PF_TMR_TIMER_NONCOHERENT expired enabling rds...");
        PFAL_FM_CORE_RdsSelectMode();
      }
      break;
    default: break;
  }
}

void send_rx_config() {
  const uint8_t* band = PF_CFG_Item(CFG_FM_BAND);
  uint32_t low = static_cast<uint32_t>(band[0] | band[1] << 8) * 100u + 76000u;
  uint32_t high = static_cast<uint32_t>(band[2] | band[3] << 8) * 100u + 76000u;
  HCI_FM_SendEnableComplete(0x4C01, FM_STATUS_SUCCESS, FM_CTRL_IsRxEmphasis0() ? 0 : 1, FM_CTRL_GetRxChSpacing(),
                            FM_CTRL_GetRxRdsStd(), FM_CTRL_GetRxHlsi(), low, high);
}

// The audio processor never confirmed the stream start: refuse the enable and
// switch the receiver off again.
void enable_timed_out() {
  FM_MSG(kFile, "ERROR: Audio callback timer expires");
  PF_FM_DisableAudio(0);
  FM_Shutdown();
  HCI_FM_SendEnableComplete(0x4C01, FM_STATUS_NOT_ALLOWED, 0, 0, 0, 0, 0, 0);
}

// --- Handlers -----------------------------------------------------------------------

// Events every state handles alike; returns false when the state's own table decides.
bool common(uint8_t state, const uint8_t ev[3], uint8_t* status) {
  if (ev[0] == 1) {
    if (ev[2] != 1) {
      *status = kStatusRefused;
      return true;
    }
    if (state == FM_RX_RADIO_OFF) FM_RX_STATE_ChangeState(FM_RX_IDLE, 0);
    PFAL_FM_CORE_SetEmphasis(FM_CTRL_IsRxEmphasis0() ? 0 : 1);
    if (state == FM_RX_RADIO_OFF) {
      // An audio start never confirmed still answers the host (IDLE, timer 19).
      start(PF_TMR_TIMER_AUDIO_GUARD, FM_RX_AUDIO_GUARD_TICKS);
      PF_FM_EnableAudio(0);
    }
    *status = 0;
    return true;
  }
  if (ev[0] == 3) {
    if (state == FM_RX_SEARCHING || state == FM_RX_TUNED) PFAL_FM_RX_UpdateHardMute();
    PFAL_FM_RX_LoadDemodControl();
    PFAL_FM_CORE_ApplyAudioBit6();
    *status = 0;
    return true;
  }
  return false;
}

uint8_t radio_off_handler(const uint8_t ev[3]) {
  switch (ev[0]) {
    case 0: FM_SetMode(FM_MODE_OFF); return 0;
    case 8: radio_off_timer(ev[1]); return 0;
    case 12:
      FM_Shutdown();
      HCI_FM_SendDisableComplete(0x4C02, FM_STATUS_SUCCESS);
      return 0;
    case 2: case 5: case 9: case 11: return kStatusRefused;
    default: return 0;
  }
}

uint8_t idle_handler(const uint8_t ev[3]) {
  switch (ev[0]) {
    case 0: FM_RX_STATE_ChangeState(FM_RX_RADIO_OFF, 0); return 0;
    case 2: return tune_in_rx_mode();
    case 5:
      if (ev[2] == 7) return kStatusRefused;
      FM_RX_STATE_ChangeState(FM_RX_SEARCHING, static_cast<uint16_t>(ev[1] | ev[2] << 8));
      return 0;
    case 11:
      PF_TMR_Stop(PF_TMR_TIMER_AUDIO_GUARD);
      send_rx_config();
      return 0;
    case 8:
      if (ev[1] == PF_TMR_TIMER_AUDIO_GUARD) enable_timed_out();
      return 0;
    case 9: case 12: return kStatusRefused;
    default: return 0;
  }
}

uint8_t tuning_handler(const uint8_t ev[3]) {
  switch (ev[0]) {
    case 0: FM_RX_STATE_ChangeState(FM_RX_RADIO_OFF, 0); return 0;
    case 2:
      PF_TMR_Stop(0);
      tune_to_registers();
      return 0;
    case 5:
      PF_TMR_Stop(0);
      PF_TMR_Stop(2);
      search_start(ev);
      return 0;
    case 8: tuning_timer(ev[1]); return 0;
    case 9: case 11: case 12: return kStatusRefused;
    default: return 0;
  }
}

uint8_t af_tuning_handler(const uint8_t ev[3]) {
  switch (ev[0]) {
    case 0: FM_RX_STATE_ChangeState(FM_RX_RADIO_OFF, 0); return 0;
    case 8: af_timer(ev[1]); return 0;
    case 9:
      PF_TMR_Stop(PF_TMR_TIMER_RDS_TIMEOUT);
      check_pi_match(static_cast<uint16_t>(ev[1] | ev[2] << 8));
      return 0;
    case 2: case 4: case 5: case 6: case 11: case 12: return kStatusRefused;
    default: return 0;
  }
}

uint8_t tuned_handler(const uint8_t ev[3]) {
  switch (ev[0]) {
    case 0: FM_RX_STATE_ChangeState(FM_RX_RADIO_OFF, 0); return 0;
    case 2: return tune_in_rx_mode();
    case 5: search_start(ev); return 0;
    case 6:
      if (ev[2]) PFAL_FM_CORE_RdsSelectMode();
      else PFAL_FM_RDS_Stop();
      return 0;
    case 8: tuned_timer(ev[1]); return 0;
    case 4: case 9: case 11: case 12: return kStatusRefused;
    default: return 0;
  }
}

uint8_t handle(uint8_t state, const uint8_t ev[3]) {
  uint8_t status = 0;
  if (state <= FM_RX_TUNED && common(state, ev, &status)) return status;
  switch (state) {
    case FM_RX_RADIO_OFF: return radio_off_handler(ev);
    case FM_RX_IDLE: return idle_handler(ev);
    case FM_RX_TUNING: return tuning_handler(ev);
    case FM_RX_SEARCHING: return FM_RX_STATE_SEARCHING_Handler(ev);
    case FM_RX_AF_TUNING: return af_tuning_handler(ev);
    case FM_RX_TUNED: return tuned_handler(ev);
    default: return kStatusBadState;
  }
}

}  // namespace

void FM_RX_STATE_ChangeState(uint8_t state, uint16_t argument) {
  if (state != FM_RX_TUNED) PF_TMR_StopAll();
  if (FM_RX_STATE_GetState() != FM_RX_RADIO_OFF) PFAL_FM_RDS_Stop();
  FM_RX_STATE_SetState(state);
  if (state <= FM_RX_TUNED) FM_MSG(kFile, "%s", kNames[state]);
  enter(state, argument);
}

void FM_RX_STATE_Dispatch(void) {
  uint8_t ev[3];
  if (!FM_RX_STATE_GetEvent(ev)) return;
  PF_DebugPinsSet(kDebugPin);
  uint8_t state = FM_RX_STATE_GetState();
  uint8_t status = 0;
  if (ev[0] == 0 && state != FM_RX_RADIO_OFF) {
    FM_RX_STATE_ChangeState(FM_RX_RADIO_OFF, 0);
  } else if (ev[0] == 10) {
    PFAL_FM_RX_PrepareTuner();
    PFAL_FM_CORE_ApplyCalibration();
  } else {
    status = handle(state, ev);
  }
  if (status) PF_SetLastError(status, ev[0], ev[1]);
  std::memcpy(FM_RX_StateStats.last_event, ev, 3);
  ++FM_RX_StateStats.handled;
  PF_DebugPinsClear(kDebugPin);
}

uint32_t FM_RX_STATE_AfEntry(uint32_t n) {
  if (n >= FM_RDS_AF_LIST_SIZE) return 0;
  const uint8_t* p = n < 11 ? PF_CFG_Item(13) + 8 + 4 * n : PF_CFG_Item(14) + 4 * (n - 11);
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void FM_RX_STATE_TUNED_SetAfReturn(void) { FM_RX_TuneVars.af_return = 1; }

void FM_Shutdown(void) {
  PF_TMR_StopAll();
  PFAL_FM_CORE_Cleanup();
  FM_RX_RDS_Reset();
  FM_ResetStateMachines();
}
