// The Bluetooth clock: latched reads of the clock unit, clock arithmetic, the
// slot offset between piconets, the baseband interrupt and the frame-sync report.
#include "bt_llm.h"
#include "dal_interrupt.h"
#include "hw_wait.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"

PFAL_LC_StateHandler PFAL_LC_currentState;
uint32_t PFAL_LC_isrCount;

namespace {

BT_Clock latch(uint32_t command) {
  pfal_bb_out(BB_CLK_CMD, command);
  return {pfal_bb_in(BB_CLK_RESULT) & BT_CLOCK_MASK, static_cast<uint16_t>(pfal_bb_in(BB_CLK_RESULT + 4))};
}

// Interrupt enables and status bits 0-5 drive the slot state machine; bit 7 is
// the frame-sync capture.
constexpr uint32_t kSlotEvents = 0x3F;
constexpr uint32_t kSyncCapture = 0x80;
// A clock tick is 312.5 us, but a counted receive window (a scan window's slots in
// the slot count, up to 255) raises none until it ends: the wait for the next tick
// covers that window and a few ticks.
constexpr uint32_t kTickWaitBoundUs = 255 * 625 + 2000;

void quiet_interrupts() {
  pfal_bb_out_masked(BB_INT_ENABLE, kSlotEvents, static_cast<uint8_t>(~kSlotEvents));
  pfal_bb_out(BB_INT_STATUS, kSlotEvents);
  pfal_bb_out_masked(BB_INT_ENABLE, kSyncCapture, static_cast<uint8_t>(~kSyncCapture));
  pfal_bb_out(BB_INT_STATUS, kSyncCapture);
}

void isr_entry(void*) { (void)PFAL_LC_Isr(); }

}  // namespace

uint32_t PFAL_LC_GetNativeClock(void) { return latch(BB_CLK_LATCH_NATIVE).clock; }
void PFAL_LC_GetNativeClockTime(BT_Clock* out) { *out = latch(BB_CLK_LATCH_NATIVE); }
uint32_t PFAL_LC_GetActivityClock(void) { return latch(BB_CLK_LATCH_ACTIVITY).clock; }

void PFAL_LC_GetSavedClock(BT_Clock* out) {
  out->clock = pfal_bb_in(BB_SYNC_CAPTURE) & BT_CLOCK_MASK;
  out->fraction = static_cast<uint16_t>(pfal_bb_in(BB_SYNC_CAPTURE + 4));
}

uint32_t PFAL_LC_SetClockCtxMode(uint32_t enable) {
  if (!enable) return 0;
  pfal_bb_out(BB_CLK_CTRL, 2);
  return 2;
}

void PFAL_LC_ClockAdd(const BT_Clock* a, const BT_Clock* b, BT_Clock* out) {
  uint16_t f = static_cast<uint16_t>(a->fraction + b->fraction);
  uint32_t carry = 0;
  if (f >= BT_CLOCK_UNITS_PER_TICK) {
    f = static_cast<uint16_t>(f - BT_CLOCK_UNITS_PER_TICK);
    carry = 1;
  }
  out->clock = (a->clock + b->clock + carry) & BT_CLOCK_MASK;
  out->fraction = f;
}

void PFAL_LC_ClockSub(const BT_Clock* a, const BT_Clock* b, BT_Clock* out) {
  int32_t f = static_cast<int32_t>(a->fraction) - static_cast<int32_t>(b->fraction);
  uint32_t borrow = 0;
  if (f < 0) {
    f += BT_CLOCK_UNITS_PER_TICK;
    borrow = 1;
  }
  out->clock = (a->clock - borrow - b->clock) & BT_CLOCK_MASK;
  out->fraction = static_cast<uint16_t>(f);
}

void PFAL_LC_ClockNegate(BT_Clock* c) {
  c->clock = (BT_CLOCK_MASK - c->clock) & BT_CLOCK_MASK;
  c->fraction = static_cast<uint16_t>(BT_CLOCK_UNITS_PER_TICK - 1 - c->fraction);
}

void PFAL_LC_ClockFromUnits(uint32_t units, BT_Clock* out) {
  out->clock = units / BT_CLOCK_UNITS_PER_TICK;
  out->fraction = static_cast<uint16_t>(units % BT_CLOCK_UNITS_PER_TICK);
}

void PFAL_LC_ClockRoundUp(BT_Clock* c) {
  static const BT_Clock kThreeTicksAndAll = {3, BT_CLOCK_UNITS_PER_TICK - 1};
  PFAL_LC_ClockAdd(c, &kThreeTicksAndAll, c);
  c->fraction = 0;
}

uint32_t PFAL_LC_FramePositionUs(const BT_Clock* c) {
  return (c->fraction >> 4) + (((c->clock & 3) * BT_CLOCK_UNITS_PER_TICK) >> 4);
}

void PFAL_LC_GetSlotOffset(PFAL_LC_SlotOffset* out, const BT_Clock* offset) {
  BT_Clock d = latch(BB_CLK_LATCH_OFFSET);
  PFAL_LC_ClockSub(&d, offset, &d);
  uint32_t us = PFAL_LC_FramePositionUs(&d);
  out->microseconds = static_cast<uint16_t>(us >= 1250 ? 1249 : us);
  BT_Clock at = latch(BB_CLK_LATCH_FRAME_NATIVE);
  PFAL_LC_ClockAdd(&at, offset, &at);
  out->clock = at.clock;
}

void PFAL_LC_RegisterIsr(void) {
  DalDeviceHandle* h = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &h) != DAL_SUCCESS || !h) {
    PFAL_LC_Ctx.intc = nullptr;
    return;
  }
  PFAL_LC_Ctx.intc = h;
  if (DalInterruptController_RegisterISR(h, PFAL_BB_IRQ, isr_entry, nullptr,
                                         DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) != DAL_SUCCESS) {
    DAL_DeviceDetach(h);
    PFAL_LC_Ctx.intc = nullptr;
  }
}

uint32_t PFAL_LC_Isr(void) {
  ++PFAL_LC_isrCount;
  uint32_t pending = pfal_bb_in(BB_INT_STATUS) & pfal_bb_in(BB_INT_ENABLE);
  // Without a state handler nobody would acknowledge the slot events; the loop
  // then ends rather than spin on them.
  while ((pending & ~kSyncCapture) && PFAL_LC_currentState) {
    PFAL_LC_StateHandler was = PFAL_LC_currentState;
    was();
    uint32_t now = pfal_bb_in(BB_INT_STATUS) & pfal_bb_in(BB_INT_ENABLE);
    // A state that consumed nothing and stayed current waits for another event:
    // calling it again for the same events would never end.
    if (PFAL_LC_currentState == was && now == pending) break;
    pending = now;
  }
  if (pending & kSyncCapture) PFAL_LC_HandleSyncCapture();
  return 0;
}

void PFAL_LC_HandleSyncCapture(void) {
  pfal_bb_out(BB_INT_STATUS, kSyncCapture);
  LLM_CXM_FrameSyncReport& r = LLM_CXM_frameSyncReport;
  uint8_t before = r.event_count++;
  if (before >= r.report_divider) {
    BT_Clock c;
    PFAL_LC_GetSavedClock(&c);
    LLM_CXM_sendLteMetricsEvent(&c);
    r.event_count = 0;
  }
}

void PFAL_LC_StopBaseband(void) {
  quiet_interrupts();
  HW_WAIT_OR_FATAL("pfal_lc_clock", "PFAL_LC_StopBaseband: no clock tick in %d us", kTickWaitBoundUs,
                   pfal_bb_in(BB_INT_STATUS) & 1, HW_WAIT_POLL_US, kTickWaitBoundUs);
  quiet_interrupts();
  pfal_bb_out(BB_ABORT, 1);
}
