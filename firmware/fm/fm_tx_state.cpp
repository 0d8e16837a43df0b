// The FM transmit state machine: change of state, dispatch, the common event
// handling, the power, tuning and RDS states with their next-group rules, the
// group builders and the item steps that feed them.
#include "fm_tx_state.h"

#include <cstring>

#include "fm_ctrl.h"
#include "fm_hci.h"
#include "fm_log.h"
#include "fm_rx_state.h"
#include "fm_state_queue.h"
#include "pf_cfg.h"
#include "pf_tmr.h"
#include "pfal_fm_audio.h"
#include "pfal_fm_core.h"
#include "pfal_fm_rds.h"
#include "pfal_fm_rxtx.h"
#include "pfal_fm_ssbi.h"
#include "pfal_fm_tune.h"

TX_PS_RECORD FM_TX_PsRecord;
TX_RT_RECORD FM_TX_RtRecord;
TX_RAW_GROUPS FM_TX_RawGroups;
uint8_t FM_TX_LoadedCount;
FM_TX_StateStatsRec FM_TX_StateStats;

namespace {

constexpr const char* kFile = "fm_tx_state.c";
constexpr const char* kNames[11] = {"TX_RADIO_OFF", "TX_IDLE",   "TX_TUNING",  "TX_TUNED",
                                    "TX_RAW",       "TX_RT",     "TX_PS",      "TX_RT_PS",
                                    "TX_RT_RAW",    "TX_PS_RAW", "TX_RT_PS_RAW"};
constexpr uint8_t kStatusRefused = 2;
constexpr uint8_t kStatusBadState = 8;
constexpr uint8_t kDebugPin = 2;
constexpr uint8_t kTimerTune = 0;
constexpr uint8_t kTimerVco = 10;
constexpr uint8_t kRawValue = 62;  // the value of the raw-group events
constexpr uint8_t kLastErrorRawFull = 5;

// Events of the transmit queue.
enum : uint8_t {
  kOff = 0, kOn = 1, kTune = 2, kRdsCtrl = 3, kRawOn = 4, kRawOff = 5, kRtOn = 7, kRtOff = 8,
  kPsOn = 9, kPsOff = 10, kNextGroup = 11, kTimer = 12, kRestart = 13, kAudioStarted = 14, kAudioStopped = 15
};

uint8_t g_mix;      // PS groups since the last RadioText group
uint8_t g_ps_reps;  // repetitions of the current PS name

uint8_t* item(uint32_t id) { return PF_CFG_Item(id); }
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint16_t vco_period() { return u16_at(item(CFG_FM_RX_TIMING)); }
// The item's name count, never more than the names the record holds.
uint8_t ps_name_count() {
  uint8_t n = item(1)[0] & 0x0F;
  return n > FM_TX_PS_NAMES ? FM_TX_PS_NAMES : n;
}

TX_RAW_GROUPS& raw() { return FM_TX_RawGroups; }
bool ring_has_group() { return PF_RingCount(&raw().ring) >= FM_TX_RAW_GROUP_BYTES; }
bool stop_when_empty() { return raw().flags & FM_TX_RAW_STOP_WHEN_EMPTY; }
void clear_stop_when_empty() { raw().flags = static_cast<uint8_t>(raw().flags & ~FM_TX_RAW_STOP_WHEN_EMPTY); }

void load(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  const uint16_t blocks[4] = {a, b, c, d};
  PFAL_FM_RDS_TX_LoadGroup(blocks);
}

void set_loaded_count(uint8_t count) {
  FM_TX_LoadedCount = count;
  FM_CTRL_WriteRdsCounter(count);
}

bool argument_ok(uint16_t argument, uint32_t line) {
  if (argument == 0) return true;
  FM_AssertFailed(kFile, line);
  return false;
}

// --- Enter operations ---------------------------------------------------------------

void radio_off_enter(uint16_t argument) {
  if (!argument_ok(argument, 162)) return;
  PF_FM_DisableAudio(1);
  // A stop the audio processor never confirms still ends in the shutdown.
  PF_TMR_Start(PF_TMR_TIMER_AUDIO_GUARD, FM_RX_AUDIO_GUARD_TICKS);
}

void idle_enter(uint16_t argument) {
  if (!argument_ok(argument, 176)) return;
  PFAL_FM_CORE_Init();
  PFAL_FM_RX_PrepareTuner();
  PFAL_FM_CORE_SetSide(0);
  PFAL_FM_CORE_ApplyCalibration();
}

void tuning_enter(uint16_t channel) {
  PFAL_FM_SSBI_ClearBits(0x103, 0x50);
  PFAL_FM_CORE_Tune(channel);
  PF_TMR_Start(kTimerTune, item(CFG_FM_RX_TIMING)[6]);
}

void tuned_enter(uint16_t from_tuning) {
  uint8_t ab = FM_TX_RtRecord.ab_flag;
  PFAL_FM_RDS_TX_Stop();
  g_mix = 0;
  g_ps_reps = 0;
  raw().raw_counter = 0;
  std::memset(&FM_TX_RtRecord, 0, sizeof FM_TX_RtRecord);
  std::memset(&FM_TX_PsRecord, 0, sizeof FM_TX_PsRecord);
  FM_TX_LoadedCount = 0;  // register 27 keeps its value until the next change
  FM_TX_RtRecord.ab_flag = ab;
  if (from_tuning) {
    FM_CTRL_SetRegBits(5, 0x20);
    FM_CTRL_ReportTuneStatus(FM_CTRL_ReadClearTuneRequest() ? 0 : 4);
  }
  PF_TMR_Start(kTimerVco, vco_period());
}

void raw_enter(uint16_t argument) {
  if (!argument_ok(argument, 251)) return;
  PFAL_FM_RDS_TX_Start();
  FM_TX_RDS_SendRawGroup();
}

void rt_enter(uint16_t argument) {
  if (!argument_ok(argument, 262)) return;
  FM_TX_RDS_PrepareRt();
  FM_TX_RDS_SendRtGroup();
  PFAL_FM_RDS_TX_Start();
}

void ps_enter(uint16_t argument) {
  if (!argument_ok(argument, 274)) return;
  FM_TX_RDS_PreparePs();
  FM_TX_RDS_SendPsGroup();
  PFAL_FM_RDS_TX_Start();
}

void enter(uint8_t state, uint16_t argument) {
  switch (state) {
    case FM_TX_RADIO_OFF: radio_off_enter(argument); break;
    case FM_TX_IDLE: idle_enter(argument); break;
    case FM_TX_TUNING: tuning_enter(argument); break;
    case FM_TX_TUNED: tuned_enter(argument); break;
    case FM_TX_RAW: raw_enter(argument); break;
    case FM_TX_RT: rt_enter(argument); break;
    case FM_TX_PS: ps_enter(argument); break;
    default: break;  // the combined states have no enter operation
  }
}

// --- Replies --------------------------------------------------------------------------

void send_tx_config() {
  HCI_FM_SendEnableComplete(0x5001, FM_STATUS_SUCCESS, FM_CTRL_IsTxEmphasis0() ? 0 : 1, 0, FM_CTRL_GetTxRdsStd(), 0,
                            0, 0);
}

// The audio processor never confirmed the stream start: refuse the enable and
// switch the transmitter off again.
void enable_timed_out() {
  FM_MSG(kFile, "ERROR: Audio callback timer expires");
  PF_FM_DisableAudio(1);
  FM_Shutdown();
  HCI_FM_SendEnableComplete(0x5001, FM_STATUS_NOT_ALLOWED, 0, 0, 0, 0, 0, 0);
}

void shut_down() {
  FM_Shutdown();
  HCI_FM_SendDisableComplete(0x5002, FM_STATUS_SUCCESS);
}

// --- Next group -----------------------------------------------------------------------

// The empty-ring rule of the combined raw states: a one-pass sending that ran
// out leaves for `without_raw`; true when that happened.
bool raw_ran_out(uint8_t without_raw) {
  if (ring_has_group() || !stop_when_empty()) return false;
  clear_stop_when_empty();
  FM_TX_STATE_ChangeState(without_raw, 0);
  return true;
}

void next_raw() {
  TX_RAW_GROUPS& r = raw();
  if (!ring_has_group()) {
    if (stop_when_empty()) {
      clear_stop_when_empty();
      HCI_FM_EvtTxRawDone();
      FM_TX_STATE_ChangeState(FM_TX_TUNED, 0);
    } else {
      HCI_FM_EvtTxRawRestart();
      FM_TX_RDS_SendRawGroup();
    }
    return;
  }
  ++r.progress;
  if (stop_when_empty() && r.progress >= r.interval) {
    r.progress = 0;
    HCI_FM_EvtTxRawProgress(r.interval);
  }
  FM_TX_RDS_SendRawGroup();
}

void next_rt_ps() {
  if (g_mix < 2) {
    FM_TX_RDS_SendPsGroup();
    ++g_mix;
  } else {
    FM_TX_RDS_SendRtGroup();
    g_mix = 0;
  }
}

void next_rt_raw() {
  TX_RAW_GROUPS& r = raw();
  if (r.raw_counter < 2) {
    if (!ring_has_group()) {
      if (raw_ran_out(FM_TX_RT)) return;
    } else if (r.raw_counter == 1) {
      clear_stop_when_empty();
    }
    FM_TX_RDS_SendRawGroup();
    ++r.raw_counter;
    return;
  }
  clear_stop_when_empty();
  FM_TX_RDS_SendRtGroup();
  r.raw_counter = 0;
}

void next_ps_raw() {
  TX_RAW_GROUPS& r = raw();
  if (r.raw_counter == 0) {
    if (raw_ran_out(FM_TX_PS)) return;
    FM_TX_RDS_SendRawGroup();
    ++r.raw_counter;
    return;
  }
  bool was_set = stop_when_empty();
  clear_stop_when_empty();
  r.raw_counter = 0;
  if (was_set) FM_TX_STATE_ChangeState(FM_TX_PS, 0);  // its enter sends the PS group
  else FM_TX_RDS_SendPsGroup();
}

void next_rt_ps_raw() {
  TX_RAW_GROUPS& r = raw();
  if (g_mix < 2) {
    FM_TX_RDS_SendPsGroup();
    ++g_mix;
  } else if (r.raw_counter < 2) {
    if (raw_ran_out(FM_TX_RT_PS)) return;
    FM_TX_RDS_SendRawGroup();
    ++r.raw_counter;
  } else {
    clear_stop_when_empty();
    FM_TX_RDS_SendRtGroup();
    g_mix = 0;
    r.raw_counter = 0;
  }
}

void next_group(uint8_t state) {
  switch (state) {
    case FM_TX_RAW: next_raw(); break;
    case FM_TX_RT: FM_TX_RDS_SendRtGroup(); break;
    case FM_TX_PS: FM_TX_RDS_SendPsGroup(); break;
    case FM_TX_RT_PS: next_rt_ps(); break;
    case FM_TX_RT_RAW: next_rt_raw(); break;
    case FM_TX_PS_RAW: next_ps_raw(); break;
    case FM_TX_RT_PS_RAW: next_rt_ps_raw(); break;
    default: break;
  }
}

// --- Handlers -------------------------------------------------------------------------

uint8_t common(uint8_t state, const uint8_t ev[3]) {
  switch (ev[0]) {
    case kOff: FM_TX_STATE_ChangeState(FM_TX_RADIO_OFF, 0); return 0;
    case kOn:
      if (ev[2] != 2) return kStatusRefused;
      PFAL_FM_CORE_SetEmphasis(FM_CTRL_IsTxEmphasis0() ? 0 : 1);
      return 0;
    case kRdsCtrl:
      if (!ev[2] && state >= FM_TX_RAW) FM_TX_STATE_ChangeState(FM_TX_TUNED, 0);
      return 0;
    case kRestart:
      PFAL_FM_RX_PrepareTuner();
      PFAL_FM_CORE_ApplyCalibration();
      return kStatusRefused;
    default: return kStatusRefused;
  }
}

uint8_t radio_off_handler(const uint8_t ev[3]) {
  switch (ev[0]) {
    case kOff: return 0;
    case kOn:
      if (ev[2] != 2) return kStatusRefused;
      FM_TX_STATE_ChangeState(FM_TX_IDLE, 0);
      PFAL_FM_CORE_SetEmphasis(FM_CTRL_IsTxEmphasis0() ? 0 : 1);
      // An audio start never confirmed still answers the host (timer 19 in IDLE).
      PF_TMR_Start(PF_TMR_TIMER_AUDIO_GUARD, FM_RX_AUDIO_GUARD_TICKS);
      PF_FM_EnableAudio(1);
      return 0;
    case kRestart: return common(FM_TX_RADIO_OFF, ev);
    case kAudioStopped: shut_down(); return 0;
    case kTimer:
      if (ev[1] != PF_TMR_TIMER_AUDIO_GUARD) return kStatusRefused;
      FM_MSG(kFile, "ERROR: Audio callback timer expires");
      shut_down();
      return 0;
    default: return kStatusRefused;
  }
}

uint8_t tune_to_registers() {
  if (FM_GetMode() != FM_MODE_TX) return kStatusRefused;
  FM_TX_STATE_ChangeState(FM_TX_TUNING, FM_CTRL_GetTunedChan());
  return 0;
}

uint8_t idle_handler(const uint8_t ev[3]) {
  switch (ev[0]) {
    case kTune: return tune_to_registers();
    case kAudioStarted:
      PF_TMR_Stop(PF_TMR_TIMER_AUDIO_GUARD);
      send_tx_config();
      return 0;
    case kTimer:
      if (ev[1] != PF_TMR_TIMER_AUDIO_GUARD) return kStatusRefused;
      enable_timed_out();
      return 0;
    default: return common(FM_TX_IDLE, ev);
  }
}

uint8_t tuning_handler(const uint8_t ev[3]) {
  switch (ev[0]) {
    case kTimer:
      if (ev[1] == kTimerTune) FM_TX_STATE_ChangeState(FM_TX_TUNED, 1);
      return 0;
    default: return common(FM_TX_TUNING, ev);
  }
}

uint8_t tuned_handler(const uint8_t ev[3]) {
  bool rds = FM_CTRL_IsRdsOn();
  switch (ev[0]) {
    case kTune: return tune_to_registers();
    case kRawOn: if (!rds) return kStatusRefused; FM_TX_STATE_ChangeState(FM_TX_RAW, 0); return 0;
    case kRtOn: if (!rds) return kStatusRefused; FM_TX_STATE_ChangeState(FM_TX_RT, 0); return 0;
    case kPsOn: if (!rds) return kStatusRefused; FM_TX_STATE_ChangeState(FM_TX_PS, 0); return 0;
    case kRawOff: case kNextGroup: return 0;
    default: return common(FM_TX_TUNED, ev);
  }
}

// The RDS states' table: what each of them does on events 4, 5, 7, 8, 9 and 10.
// A target of 0xFF refuses the event, the state itself stays (or re-enters, for
// the combined raw states).
struct RdsRow {
  uint8_t raw_on, raw_off, rt_on, rt_off, ps_on, ps_off;
};
constexpr uint8_t kNo = 0xFF;
constexpr RdsRow kRdsTable[7] = {
    /* RAW */ {FM_TX_RAW, FM_TX_TUNED, FM_TX_RT_RAW, kNo, FM_TX_PS_RAW, kNo},
    /* RT */ {FM_TX_RT_RAW, FM_TX_RT, FM_TX_RT, FM_TX_TUNED, FM_TX_RT_PS, kNo},
    /* PS */ {FM_TX_PS_RAW, FM_TX_PS, FM_TX_RT_PS, kNo, FM_TX_PS, FM_TX_TUNED},
    /* RT_PS */ {FM_TX_RT_PS_RAW, FM_TX_RT_PS, FM_TX_RT_PS, FM_TX_PS, FM_TX_RT_PS, FM_TX_RT},
    /* RT_RAW */ {FM_TX_RT_RAW, FM_TX_RT, FM_TX_RT_RAW, FM_TX_RAW, FM_TX_RT_PS_RAW, kNo},
    /* PS_RAW */ {FM_TX_PS_RAW, FM_TX_PS, FM_TX_RT_PS_RAW, kNo, FM_TX_PS_RAW, FM_TX_RAW},
    /* RT_PS_RAW */ {FM_TX_RT_PS_RAW, FM_TX_RT_PS, FM_TX_RT_PS_RAW, FM_TX_PS_RAW, FM_TX_RT_PS_RAW, FM_TX_RT_RAW},
};

// Moves to `target`: the combined raw states enter themselves again on a new text
// or name; RT, PS and RT_PS stay without a change of state; the raw-group events
// leave the state alone when it already sends raw groups.
void rds_move(uint8_t state, uint8_t target, bool renew) {
  if (target != state) {
    FM_TX_STATE_ChangeState(target, 0);
  } else if (renew && state >= FM_TX_RT_RAW) {
    FM_TX_STATE_ChangeState(state, 0);
  }
}

uint8_t rds_handler(uint8_t state, const uint8_t ev[3]) {
  const RdsRow& row = kRdsTable[state - FM_TX_RAW];
  switch (ev[0]) {
    case kRawOn: rds_move(state, row.raw_on, false); return 0;
    case kRawOff: rds_move(state, row.raw_off, false); return 0;
    case kRtOn:
      FM_TX_RDS_PrepareRt();
      rds_move(state, row.rt_on, true);
      return 0;
    case kPsOn:
      FM_TX_RDS_PreparePs();
      rds_move(state, row.ps_on, true);
      return 0;
    case kRtOff:
      if (row.rt_off == kNo) return kStatusRefused;
      rds_move(state, row.rt_off, false);
      return 0;
    case kPsOff:
      if (row.ps_off == kNo) return kStatusRefused;
      rds_move(state, row.ps_off, false);
      return 0;
    case kNextGroup: next_group(state); return 0;
    default: return common(state, ev);
  }
}

uint8_t handle(uint8_t state, const uint8_t ev[3]) {
  switch (state) {
    case FM_TX_RADIO_OFF: return radio_off_handler(ev);
    case FM_TX_IDLE: return idle_handler(ev);
    case FM_TX_TUNING: return tuning_handler(ev);
    case FM_TX_TUNED: return tuned_handler(ev);
    default: return state <= FM_TX_RT_PS_RAW ? rds_handler(state, ev) : kStatusBadState;
  }
}

}  // namespace

void FM_TX_STATE_ChangeState(uint8_t state, uint16_t argument) {
  PF_TMR_StopAll();
  FM_TX_STATE_SetState(state);
  if (state <= FM_TX_RT_PS_RAW) FM_MSG(kFile, "%s", kNames[state]);
  enter(state, argument);
}

void FM_TX_STATE_Dispatch(void) {
  uint8_t ev[3];
  if (!FM_TX_STATE_GetEvent(ev)) return;
  PF_DebugPinsSet(kDebugPin);
  uint8_t status = 0;
  if (ev[0] == kTimer && ev[1] == kTimerVco) {
    PFAL_FM_CORE_PeriodicVcoCheck();
    PF_TMR_Start(kTimerVco, vco_period());
  } else {
    status = handle(FM_TX_STATE_GetState(), ev);
  }
  if (status) PF_SetLastError(status, ev[0], ev[1]);
  std::memcpy(FM_TX_StateStats.last_event, ev, 3);
  ++FM_TX_StateStats.handled;
  PF_DebugPinsClear(kDebugPin);
}

// --- Group builders -------------------------------------------------------------------

void FM_TX_RDS_SendRtGroup(void) {
  TX_RT_RECORD& rt = FM_TX_RtRecord;
  uint16_t s = rt.next_segment & 0x0F;
  const uint8_t* t = rt.text + 4 * s;
  load(rt.pi, static_cast<uint16_t>(0x2000 | (rt.pty & 0x1F) << 5 | (rt.ab_flag & 1) << 4 | s),
       static_cast<uint16_t>(t[0] << 8 | t[1]), static_cast<uint16_t>(t[2] << 8 | t[3]));
  ++s;
  rt.next_segment = s >= rt.length / 4 || s > 15 ? 0 : s;
}

void FM_TX_RDS_SendPsGroup(void) {
  uint8_t count = ps_name_count();
  if (count == 0) return;
  TX_PS_RECORD& ps = FM_TX_PsRecord;
  uint8_t s = ps.next_segment & 3;
  load(ps.pi, static_cast<uint16_t>((ps.pty & 0x1F) << 5 | s), 0xE0CD,
       static_cast<uint16_t>(static_cast<uint8_t>(ps.current[2 * s]) << 8 | static_cast<uint8_t>(ps.current[2 * s + 1])));
  if (s < 3) {
    ps.next_segment = static_cast<uint8_t>(s + 1);
    return;
  }
  ps.next_segment = 0;
  if (++g_ps_reps < (item(1)[4] & 0x0F)) return;
  g_ps_reps = 0;
  ps.name_index = static_cast<uint8_t>((ps.name_index + 1) % count);
  std::memcpy(ps.current, ps.names[ps.name_index], FM_TX_PS_NAME_BYTES);
}

void FM_TX_RDS_SendRawGroup(void) {
  TX_RAW_GROUPS& r = raw();
  if (!ring_has_group()) {
    if (stop_when_empty()) return;
    r.ring.read = r.ring.start;  // cyclic sending replays from the buffer's start
  }
  if (PF_RingRead(&r.ring, r.group, FM_TX_RAW_GROUP_BYTES) == FM_TX_RAW_GROUP_BYTES)
    load(u16_at(r.group), u16_at(r.group + 2), u16_at(r.group + 4), u16_at(r.group + 6));
  set_loaded_count(static_cast<uint8_t>(PF_RingCount(&r.ring) / FM_TX_RAW_GROUP_BYTES));
}

void FM_TX_RDS_PrepareRt(void) {
  TX_RT_RECORD& rt = FM_TX_RtRecord;
  const uint8_t* header = item(8);
  rt.ab_flag ^= 1;
  rt.next_segment = 0;
  rt.pty = header[1];
  rt.pi = u16_at(header + 2);
  for (uint32_t i = 0; i < 4; ++i) std::memcpy(rt.text + 16 * i, item(9 + i), 16);
  uint8_t length = header[0] > 64 ? 64 : header[0];
  rt.length = static_cast<uint8_t>((length + 3) & ~3);
}

void FM_TX_RDS_PreparePs(void) {
  TX_PS_RECORD& ps = FM_TX_PsRecord;
  ps.next_segment = 0;
  ps.name_index = 0;
  g_ps_reps = 0;
  std::memcpy(ps.current, ps.names[0], FM_TX_PS_NAME_BYTES);
}

// --- Item steps -----------------------------------------------------------------------

namespace {
void post(uint8_t id, uint8_t p1 = 0) {
  const uint8_t event[3] = {id, p1, 0};
  (void)FM_TX_STATE_PostEvent(event);
}
}  // namespace

void FM_TX_RDS_ApplyPsItem(void) {
  const uint8_t* header = item(1);
  if (!(header[4] & 0x80)) {
    post(kPsOff);
    return;
  }
  TX_PS_RECORD& ps = FM_TX_PsRecord;
  ps.name_count = header[0] & 0x0F;
  ps.pty = header[1];
  ps.pi = u16_at(header + 2);
  for (uint32_t i = 0; i < 6; ++i) std::memcpy(&ps.names[2 * i][0], item(2 + i), 2 * FM_TX_PS_NAME_BYTES);
  post(kPsOn);
}

void FM_TX_RDS_ApplyRtItem(void) {
  uint8_t* header = item(8);
  post(header[1] & 0x80 ? kRtOn : kRtOff);
  header[1] &= 0x7F;
}

void FM_TX_RDS_InitRawRing(void) {
  TX_RAW_GROUPS& r = raw();
  if (r.flags & FM_TX_RAW_RING_SET_UP) return;
  std::memset(r.buffer, 0, sizeof r.buffer);
  PF_RingInit(&r.ring, r.buffer, FM_TX_RAW_RING_BYTES);
  r.flags |= FM_TX_RAW_RING_SET_UP;
}

void FM_TX_STATE_ResetRaw(void) {
  TX_RAW_GROUPS& r = raw();
  FM_TX_RDS_InitRawRing();
  PF_RingReset(&r.ring);
  std::memset(r.buffer, 0, sizeof r.buffer);
  std::memset(r.group, 0, sizeof r.group);
  FM_TX_LoadedCount = 0;
}

void FM_TX_RDS_ApplyRawItem(const uint8_t group[10]) {
  TX_RAW_GROUPS& r = raw();
  FM_TX_RDS_InitRawRing();
  uint8_t control = group[0] & 0x7F;
  if (control == 3) {
    FM_TX_STATE_ResetRaw();
    FM_CTRL_WriteRdsCounter(FM_TX_LoadedCount);
    return;
  }
  if (control > 3) return;
  if (!(group[0] & 0x80)) {
    if (PF_RingWrite(&r.ring, group + 2, FM_TX_RAW_GROUP_BYTES) < FM_TX_RAW_GROUP_BYTES) {
      PF_SetLastError(kLastErrorRawFull, FM_TX_LoadedCount, 0);
    } else {
      set_loaded_count(static_cast<uint8_t>(FM_TX_LoadedCount + 1));
    }
  }
  if (control == 0) {
    post(kRawOff);
    return;
  }
  if (control == 2) r.flags |= FM_TX_RAW_STOP_WHEN_EMPTY;
  post(kRawOn, control);
}

void FM_TX_RDS_ResetRecords(void) {
  std::memset(&FM_TX_RtRecord, 0, sizeof FM_TX_RtRecord);
  std::memset(&FM_TX_PsRecord, 0, sizeof FM_TX_PsRecord);
  std::memset(&FM_TX_RawGroups, 0, sizeof FM_TX_RawGroups);
  FM_TX_LoadedCount = 0;
  g_mix = 0;
  g_ps_reps = 0;
}
