// The power sequencer, the wake-up timer and the cache ready bit.
#include "chip_spm.h"

#include "chip.h"

namespace sim {

namespace {
constexpr uint32_t kFrameCountLow = 0x00;
constexpr uint32_t kFrameCountHigh = 0x04;
constexpr uint32_t kFrameCompareLow = 0x20;
constexpr uint32_t kFrameCompareHigh = 0x24;
constexpr uint32_t kFrameControl = 0x2c;  // bit 0 enable, 1 mask, 2 status (read only)
constexpr uint64_t kCounterLast = (uint64_t{1} << 56) - 1;
}  // namespace

void Chip::build_spm() {
  spm_ = std::make_unique<Spm>(*this);
  spm_->build();
}

Spm::Spm(Chip& chip) : chip_(chip) {}

void Spm::build() {
  AddressSpace& m = chip_.memory();
  Clock& clock = chip_.clock();
  m.add_registers("spm", kBase, kSize);
  Register& info = m.reg(kInfo);
  info.value = kCommandWords << 24;
  info.writable = 0;
  m.reg(kStatus).writable = 0;

  // Cache maintenance completes at once on this model.
  m.reg(kCacheStatus).value = 1u << 31;
  m.reg(kCacheStatus).writable = ~(1u << 31);

  m.add_registers("wakeup_timer", kWakeTimerFrame, 0x1000);
  Register& lo = m.reg(kWakeTimerFrame + kFrameCountLow);
  lo.writable = 0;
  lo.compute = [&clock] { return static_cast<uint32_t>(clock.counter()); };
  Register& hi = m.reg(kWakeTimerFrame + kFrameCountHigh);
  hi.writable = 0;
  hi.compute = [&clock] { return static_cast<uint32_t>(clock.counter() >> 32) & 0xffffffu; };
  m.reg(kWakeTimerFrame + kFrameCompareLow).value = 0xffffffffu;
  m.reg(kWakeTimerFrame + kFrameCompareHigh).value = 0xffffff;
  m.reg(kWakeTimerFrame + kFrameCompareHigh).writable = 0xffffff;
  Register& ctl = m.reg(kWakeTimerFrame + kFrameControl);
  ctl.writable = 0x3;
  auto rearm = [this](uint32_t, uint32_t) { update_wake_timer(); };
  m.reg(kWakeTimerFrame + kFrameCompareLow).on_write = rearm;
  m.reg(kWakeTimerFrame + kFrameCompareHigh).on_write = rearm;
  ctl.on_write = rearm;
  ctl.compute = [&m, &clock] {
    uint32_t v = m.hw_value(kWakeTimerFrame + kFrameControl) & 0x3;
    const uint64_t cmp = uint64_t{m.hw_value(kWakeTimerFrame + kFrameCompareHigh)} << 32 |
                         m.hw_value(kWakeTimerFrame + kFrameCompareLow);
    if (clock.counter() >= cmp) v |= 0x4;
    return v;
  };
}

// Line 148 is high while the frame is enabled, unmasked and its compare is reached.
void Spm::update_wake_timer() {
  AddressSpace& m = chip_.memory();
  Clock& clock = chip_.clock();
  if (wake_event_) clock.cancel(wake_event_);
  wake_event_ = 0;
  const uint32_t ctl = m.hw_value(kWakeTimerFrame + kFrameControl);
  const uint64_t cmp = uint64_t{m.hw_value(kWakeTimerFrame + kFrameCompareHigh)} << 32 |
                       m.hw_value(kWakeTimerFrame + kFrameCompareLow);
  const bool on = (ctl & 1) && !(ctl & 2);
  if (on && clock.counter() >= cmp) {
    if (!chip_.interrupts().raised(kWakeTimerLine)) wake_timer_firings_.push_back(clock.counter());
    chip_.interrupts().raise(kWakeTimerLine);
    return;
  }
  chip_.interrupts().lower(kWakeTimerLine);
  // The reset compare, the counter's last value, is never reached in a run: no
  // event for it (a far event would keep the harness from seeing the firmware idle).
  if (on && cmp < kCounterLast) {
    wake_event_ = clock.schedule_at(clock.now() - clock.counter() + cmp, [this] {
      wake_event_ = 0;
      update_wake_timer();
    }, Clock::Kind::Timer);
  }
}

bool Spm::collapse_selected(bool* rpm_handshake) const {
  AddressSpace& m = chip_.memory();
  const uint32_t control = m.hw_value(kControl);
  if (!(control & 0x1) || !(control & 0x10000)) return false;
  bool power_down = false;
  *rpm_handshake = false;
  bool handshake_seen = false;
  for (uint32_t i = (control >> 4) & 0x7f; i < kCommandWords * 4; ++i) {
    const uint8_t cmd = static_cast<uint8_t>(m.hw_value(kCommands + (i & ~3u)) >> ((i & 3u) * 8));
    if (cmd == kCmdEnd) break;
    if (cmd == kCmdPowerDown) power_down = true;
    if (!handshake_seen && (cmd == kCmdHandshakeLocal || cmd == kCmdHandshakeRpm)) {
      handshake_seen = true;
      *rpm_handshake = cmd == kCmdHandshakeRpm;
    }
  }
  return power_down;
}

bool Spm::powered_down() const { return chip_.memory().hw_value(kStatus) & kStatusPoweredDown; }

void Spm::wait_for_interrupt() {
  Core& core = chip_.core();
  bool rpm = false;
  if (!collapse_selected(&rpm)) {
    core.wait_for_interrupt();
    return;
  }
  InterruptController& ic = chip_.interrupts();
  if (ic.output(InterruptController::kIrq) || ic.output(InterruptController::kFiq)) {
    ++refused_;
    return;
  }
  ++power_downs_;
  Register& status = chip_.memory().reg(kStatus);
  status.value = kStatusPoweredDown | (rpm ? kStatusRpmHandshake : 0);
  const uint64_t down = chip_.clock().now();
  core.wait_powered_down();
  last_wake_ = chip_.clock().now();
  downs_.push_back({down, last_wake_, rpm});
  core.consume(kPowerUpTicks);
  for (const auto& fn : wake_listeners_) fn();
  status.value = 0;
  // The reset: the system control register clears and the core starts over in the
  // reset state; this context waits for the firmware's resume.
  chip_.mmu().set_control(0);
  chip_.mmu().set_itcm_region(0);
  core.switch_to(core.context_create(core.reset_entry(), nullptr, kPsrReset));
}

}  // namespace sim
