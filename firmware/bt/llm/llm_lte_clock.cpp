// The LTE frame clock: the coexistence manager's clock callbacks place the LTE
// frame boundary on the Bluetooth clock from the clock the link controller
// captured at the frame sync and keep an accumulated alignment error; a 5 ms
// timer backs off the eSCO and A2DP transmit power while LTE timing is active;
// a 10 ms timer drives the manager's simulated frames for tests without a modem.
#include <cstdlib>

#include "bt_dbg.h"
#include "chip_io.h"
#include "dal_timer.h"
#include "llm_cxm.h"
#include "msg_const.h"
#include "pfal_lc.h"
#include "sys_util.h"

LLM_LteClockRecord LLM_lteClock;
LLM_LteTimers LLM_lteTimers;

namespace {
constexpr const char* kFile = "llm_lte_clock";
constexpr const char* kFaultFile = "LLM_CXM_LTE_clock";
constexpr uint32_t kLevel = MSG_LEGACY_HIGH;
constexpr int32_t kUnits = 5000;  // 1/16 us in one tick
constexpr uint32_t kClockMask = 0x0FFFFFFF;
constexpr uint32_t kClockCtrl = 0xFB3FF000 + 0x28;
constexpr uint32_t kCaptureMask = 0xFB380000 + 4;  // the capture interrupt's enable, through the alias
constexpr uint32_t kTimerVersion = 0x00010001;
constexpr uint32_t kTimerEventAttrs = 0xA0;
constexpr int8_t kSlew = 8;  // dB a run may move the power in force
const msg_const_record kTxPwrCreated = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, kLevel,
                                        "LTE TxPwr Timer Created successfully", kFile};
const msg_const_record kSimCreated = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, kLevel,
                                      "LTE SIM Timer Created successfully", kFile};
// Messages of more than three words.
#define LTE_SEND_VAR(fmt, n, ...)                                                                         \
  do {                                                                                                    \
    static const msg_const_record desc_ = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, kLevel, fmt, kFile}; \
    msg_send_var(&desc_, n, __VA_ARGS__);                                                                 \
  } while (0)
template <typename T>
uint32_t w(T v) { return static_cast<uint32_t>(v); }
// The figures go out as unsigned integers.
uint32_t w(float v) { return v > 0.0f ? (v < 4.0e9f ? static_cast<uint32_t>(v) : 0xFFFFFFFFu) : 0u; }
// A non-zero start: an all-zero LFSR state would stay zero.
uint32_t g_rand_state = 0xACE1;

uint32_t ticks_add(uint32_t a, int32_t b) { return (a + static_cast<uint32_t>(b)) & kClockMask; }

int8_t slew(int8_t target, int8_t last) {
  if (target > last + kSlew) return static_cast<int8_t>(last + kSlew);
  if (target < last - kSlew) return static_cast<int8_t>(last - kSlew);
  return target;
}
uint8_t power_index(int8_t last) { return static_cast<uint8_t>((last + 30) / 4); }
float clamp_backoff(float v, int32_t max) {
  if (v > static_cast<float>(max)) v = static_cast<float>(max);
  return v < 0.0f ? 0.0f : v;
}

const DalTimerInterface* timer_of(DalDeviceHandle* h) {
  return h ? reinterpret_cast<const DalTimerInterface*>(h->pVtbl) : nullptr;
}

// Attaches the timer device and registers a periodic callback event with it.
void create_timer(DalDeviceHandle** handle, DALSYSEventHandle* event, DALSYSCallbackFunc tick, uint32_t period_us,
                  uint32_t fault_line, const msg_const_record* created) {
  if (DAL_DeviceAttachEx(nullptr, DALDEVICEID_TIMER, kTimerVersion, handle) != DAL_SUCCESS) *handle = nullptr;
  if (!*handle) {
    PFAL_DBG_Fault(kFaultFile, fault_line);
    return;
  }
  if (DALSYS_EventCreate(kTimerEventAttrs, event, nullptr) != DAL_SUCCESS) return;
  (void)DALSYS_SetupCallbackEvent(*event, tick, nullptr);
  const DalTimerInterface* t = timer_of(*handle);
  if (t && t->Register(*handle, *event, period_us) == DAL_SUCCESS) msg_send_plain(created);
}
}  // namespace

// --- Coexistence callbacks ------------------------------------------------------------------
uint32_t CxM_CLOCK_CalClockOffset(uint32_t tdd_config, uint32_t clock_offset, uint32_t reference) {
  LLM_LteClockRecord& r = LLM_lteClock;
  if (r.flags & LLM_LTE_ROLE_SWITCH) return 1;
  MSG_SEND_3(kFile, kLevel, "TddCfg(%d), ClkOffset(%d), RefToCxMBt(%d)", tdd_config, clock_offset, reference);
  r.tdd_config = static_cast<uint8_t>(tdd_config);
  r.clock_offset = static_cast<int32_t>(clock_offset);
  r.lte_timing_active = 1;
  if (!LLM_lteTimers.tx_power_timer) LLM_lteCreateTxPwrTimer();
  return LLM_lteFrameAlign(static_cast<int32_t>(reference));
}

void CxM_CP2BT_LTE_SetFrameSyncCapture(uint32_t setting) {
  if (LLM_lteClock.flags & LLM_LTE_ROLE_SWITCH) return;
  const uint32_t ctrl = in_dword(kClockCtrl);
  MSG_SEND_2(kFile, kLevel, "ClkCtrl(0x%x), Settings(0x%x)", ctrl, setting);
  if (setting && (ctrl & 2)) {
    MSG_SEND_0(kFile, kLevel, "ClkCtrl setting good, return");
    return;
  }
  if (setting) out_dword(kCaptureMask, 0x7F);
  (void)PFAL_LC_SetClockCtxMode(setting);
}

uint32_t CxM_CP2BT_SimGetRand(void) { return SYS_Lfsr16Next(&g_rand_state); }

// --- Frame alignment ----------------------------------------------------------------------
uint32_t LLM_lteFrameAlign(int32_t reference) {
  LLM_LteClockRecord& r = LLM_lteClock;
  BT_Clock captured = {};
  PFAL_LC_GetSavedClock(&captured);
  r.captured = {captured.clock, captured.fraction};
  const int32_t O = static_cast<int32_t>(int64_t{r.clock_offset} * 160 / 192);
  LTE_SEND_VAR("CaptClkn captured,%u,%u, CxmOffset2Bt,%d, RefCxMOffsetToBT(%d)", 4, w(captured.clock),
               w(captured.fraction), w(O), w(reference));

  BT_Clock previous = {r.previous.ticks, r.previous.fraction}, delta = {};
  PFAL_LC_ClockSub(&captured, &previous, &delta);
  MSG_SEND_2(kFile, kLevel, "Delta CaptClkn,%u,%u", delta.clock, delta.fraction);
  r.previous = r.captured;

  // Sync clock = captured - R (signed division and remainder, one borrow).
  uint32_t sync_ticks = ticks_add(captured.clock, -(reference / kUnits));
  int32_t sync_fraction = static_cast<int32_t>(captured.fraction) - reference % kUnits;
  if (sync_fraction < 0) {
    sync_fraction += kUnits;
    sync_ticks = ticks_add(sync_ticks, -1);
  }
  MSG_SEND_3(kFile, kLevel, ",RefCxMToBt,%d, SyncClkn,%u,%u", reference, sync_ticks, sync_fraction);

  // Target = sync + O + A; a negative fraction sum borrows whole ticks.
  const int32_t A = r.accumulated_error;
  int32_t s = sync_fraction + O + A % kUnits;
  uint32_t target = ticks_add(sync_ticks, A / kUnits);
  if (s < 0) {
    MSG_SEND_1(kFile, kLevel, "AccuFrac < 0, %d", s);
    while (s < 0) {
      target = ticks_add(target, -1);
      s += kUnits;
    }
  }
  target = ticks_add(target, s / kUnits);
  const int32_t f = s % kUnits;
  const uint32_t h = target % 4;
  MSG_SEND_3(kFile, kLevel, "TgtClkn,%u,%u, Half Slot,%u", target, f, h);

  // Distances to tick 2 of the frame, fraction 0.
  static const int32_t kForward[4] = {10000, 5000, 20000, 15000};
  static const int32_t kBackward[4] = {10000, 15000, 0, 5000};
  const int32_t forward = kForward[h] - f, backward = -(f + kBackward[h]);
  int32_t d = forward;
  if (A != 0) d = std::abs(forward) < std::abs(backward) ? forward : backward;
  r.this_delta = d;
  LTE_SEND_VAR("Delta_Fw,%d, Delta_Bw,%d, ThisDelta,%d, LastDelta,%d", 4, w(forward), w(backward), w(d), w(A));

  if (std::abs(d) <= LLM_LTE_ALIGN_LIMIT || A == 0 || r.sim_reset) {
    r.accumulated_error = A + d;
    r.failure_count = 0;
    r.sim_reset = 0;
    return 1;
  }
  ++r.failure_count;
  MSG_SEND_2(kFile, kLevel, "This_Delta (%d) > 480,  accumulated error (%u)", d, r.failure_count);
  if (r.failure_count < 2) return 1;
  LTE_SEND_VAR(
               "FRAME_ALIGN Failure, Delta_Fw,%d, Delta_Bw,%d, ThisDelta,%d, LastDelta,%d, DeltaDelta,%d", 5,
               w(forward), w(backward), w(d), w(A), w(d - A));
  r.sim_reset = 1;
  MSG_SEND_1(kFile, kLevel, "Set SimResetCount (%d)", 1);
  return 0;
}

// --- Simulated frame sync -------------------------------------------------------------------
void LLM_lteSimFrameSync(uint32_t on) {
  LLM_LteClockRecord& r = LLM_lteClock;
  if (on) {
    r.sim_active = 1;
    if (!LLM_lteTimers.sim_timer) LLM_lteCreateSimTimer();
    return;
  }
  r.sim_active = 0;
  r.flags &= ~3u;
  r.accumulated_error = 0;
  r.sync_counter = 0;
}

void LLM_lteSimTimerTick(void) {
  if (LLM_lteClock.sim_active) CxM_LTE_SimFrameSync(LLM_lteClock.sim_reset);
}

// --- Transmit power back-off ----------------------------------------------------------------
void LLM_lteTxPowerBackoffTick(void) {
  LLM_LteClockRecord& r = LLM_lteClock;
  const int32_t M = CxM_DP_btMaxPowerBackoff(0, 1);
  if (!r.lte_timing_active) return;
  const uint32_t n = ++LLM_lteTimers.backoff_runs;
  if (n % 3 == 0) {
    const float a = static_cast<float>(r.esco_backoff) + (3.0f - r.txfer) * 5.0f;
    r.esco_backoff = static_cast<int8_t>(clamp_backoff(a, M));
    const int8_t q = static_cast<int8_t>(4 * (r.esco_backoff / 4));
    r.esco_last_power = slew(q, r.esco_last_power);
    r.esco_power_index = power_index(r.esco_last_power);
    LTE_SEND_VAR(
                 "LTE-TxPowerBackoff:eScoPowerIndex(%d), MaxPwrBackOff(%d), TXFER(%d), eScoPwrBackOff(%d), "
                 "eScoLastPwrBackoff(%d)",
                 5, w(r.esco_power_index), w(M), w(r.txfer), w(r.esco_backoff), w(r.esco_last_power));
  }
  if (n % 2 == 0) {
    const float k = r.a2dp_figure >= 20.0f ? 16.0f : 0.5f;
    const float b = r.a2dp_backoff - k * (r.a2dp_figure / 20.0f - 1.0f);
    r.a2dp_backoff = clamp_backoff(b, M);
    const int8_t d = static_cast<int8_t>(r.a2dp_backoff);
    r.a2dp_last_power = slew(d, r.a2dp_last_power);
    r.a2dp_power_index = power_index(r.a2dp_last_power);
    LTE_SEND_VAR(
                 "LTE-TxPowerBackoff:A2dpPowerIndex(%d), DeltaA2DpPowerIndex(%d), A2dpDP(%d), A2DpLastPowerIndex(%d)",
                 4, w(r.a2dp_power_index), w(d), w(r.a2dp_figure), w(r.a2dp_last_power));
  }
}

// --- Timers --------------------------------------------------------------------------------
void LLM_lteCreateTxPwrTimer(void) {
  create_timer(&LLM_lteTimers.tx_power_timer, &LLM_lteTimers.tx_power_event,
               [](void*) { LLM_lteTxPowerBackoffTick(); }, LLM_LTE_TX_POWER_PERIOD_US, 468, &kTxPwrCreated);
}

void LLM_lteCreateSimTimer(void) {
  create_timer(&LLM_lteTimers.sim_timer, &LLM_lteTimers.sim_event, [](void*) { LLM_lteSimTimerTick(); },
               LLM_LTE_SIM_PERIOD_US, 533, &kSimCreated);
}
