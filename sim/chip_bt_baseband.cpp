// The Bluetooth baseband block's registers, interrupts and clock unit.
#include "chip_bt_baseband.h"

#include <algorithm>

namespace sim {

namespace {
constexpr uint32_t kClockMask = 0x0fffffff;
constexpr uint32_t kTicksPerClock = 6000;  // 19.2 MHz counter ticks in 312.5 us
constexpr uint64_t kPeriodUnits = (uint64_t{1} << 28) * 30000;  // the clock's wrap in 1/96 us
constexpr uint64_t kMaxCountedSlots = 255;  // the slot counter's longest count

// Clock-unit command words.
enum : uint32_t {
  kLatchNative = 0x2004f,
  kLatchActivity = 0x3004f,
  kLatchOffset = 0x3214f,
  kLatchFrameNative = 0x2314f,  // native clock at the activity clock's last frame boundary
  kLatchNativePlus = 0x2104f,
  kSetOffset = 0x2101f,
  kClearOffset = 0x2001f,
  kAddActivity = 0x3101f,
  kLoadTrainHop = 0x10018,
  kLoadScanHop = 0x21018,
  kArmMeasurement = 0x1017,
  kAlarmWord = 0x41040,
  kAlarmWordFraction = 0x41140,
};
}  // namespace

BtBaseband::BtBaseband(AddressSpace& memory, Clock& clock, InterruptController& interrupts)
    : memory_(memory), clock_(clock), irq_(interrupts) {
  AddressSpace::RegisterBlock& plain = memory_.add_registers("bt_baseband", kBtBasebandRegBase, 0x1000);
  plain.read_word = [this](uint32_t off) { return read(off); };
  plain.write_word = [this](uint32_t off, uint32_t v, uint32_t lanes) { write(off, v, lanes); };
  // The alias view below the plain block: mask in address bits 19..12, and only
  // data bits 0-7 can be enabled.
  AddressSpace::RegisterBlock& alias =
      memory_.add_registers("bt_baseband_alias", kBtBasebandAliasBase, kBtBasebandRegBase - kBtBasebandAliasBase);
  alias.read_word = [this](uint32_t off) { return read(off & 0xfff); };
  alias.write_word = [this](uint32_t off, uint32_t v, uint32_t lanes) {
    write(off & 0xfff, v, (off >> 12) & 0xff & lanes);
  };
  memory_.add_ram("bt_exchange", kBtExchangeBase, kBtExchangeSize);
  memory_.add_registers("bt_mem_window", kBtMemWindowBase, kBtMemWindowSize);
}

BtBaseband::ClockValue BtBaseband::add(ClockValue a, ClockValue b) {
  uint32_t f = a.fraction + b.fraction;
  uint32_t carry = f >= 5000;
  return {(a.word + b.word + carry) & kClockMask, carry ? f - 5000 : f};
}

BtBaseband::ClockValue BtBaseband::sub(ClockValue a, ClockValue b) {
  int32_t f = static_cast<int32_t>(a.fraction) - static_cast<int32_t>(b.fraction);
  uint32_t borrow = f < 0;
  return {(a.word - borrow - b.word) & kClockMask, static_cast<uint32_t>(borrow ? f + 5000 : f)};
}

uint64_t BtBaseband::activity_units(uint64_t counter) const {
  return 5 * counter + 6 * (uint64_t{offset_.word} * 5000 + offset_.fraction);
}

BtBaseband::ClockValue BtBaseband::native() const {
  uint64_t c = clock_.now();
  return {static_cast<uint32_t>(c / kTicksPerClock) & kClockMask,
          static_cast<uint32_t>(c % kTicksPerClock * 5 / 6)};
}

BtBaseband::ClockValue BtBaseband::activity() const {
  uint64_t u = activity_units(clock_.now());
  return {static_cast<uint32_t>(u / kTickUnits) & kClockMask, static_cast<uint32_t>(u % kTickUnits / 6)};
}

uint32_t BtBaseband::status() const {
  // The ticks inside the chip's own multi-slot packet raise nothing: the frame
  // goes on at the packet's last tick.
  const uint64_t t = activity_tick(clock_.now());
  const bool quiet = t >= quiet_first_ && t <= quiet_last_;
  return status_ | (t != tick_base_ && !quiet ? 1u : 0u);
}

uint32_t BtBaseband::read(uint32_t offset) {
  switch (offset) {
    case kIntStatus:
      return status();
    case kCoexSignal:
      return coex_status_;
    default:
      return regs_[offset >> 2];
  }
}

void BtBaseband::write(uint32_t offset, uint32_t value, uint32_t bit_mask) {
  uint32_t& r = regs_[offset >> 2];
  if (offset >= 0x2c && offset <= 0x3c && compensation_writes_.size() < 4096)
    compensation_writes_.emplace_back(offset, value & bit_mask);
  switch (offset) {
    case kIntStatus: {  // write one to clear
      uint32_t bits = value & bit_mask;
      if (bits & 1) {
        status_ &= ~1u;
        tick_base_ = activity_tick(clock_.now());
      }
      status_ &= ~bits;
      refresh();
      return;
    }
    case kCoexSignal:
      coex_written_ = (coex_written_ & ~bit_mask) | (value & bit_mask);
      return;
    case kCoexWord:
      if (coex_words_.size() >= 4096) coex_words_.erase(coex_words_.begin(), coex_words_.begin() + 2048);
      coex_words_.push_back((r & ~bit_mask) | (value & bit_mask));
      break;
    case kAbort:  // cancels the slot's operation; bit 1 then tells it was cancelled
      if (value & bit_mask & 1) {
        if (slot_event_) clock_.cancel(slot_event_);
        slot_event_ = 0;
        if (le_event_) clock_.cancel(le_event_);
        le_event_ = 0;
        le_busy_until_ = 0;
        le_busy_open_ = false;
        next_op_ = 0;
        r = 2;
      }
      return;
    default:
      break;
  }
  const uint32_t old_value = r;
  r = (r & ~bit_mask) | (value & bit_mask);
  voice_write(offset, old_value);
  if (offset == kIntEnable) refresh();
  if (offset == kClkCmd) command(r);
  if (offset == 0x348) le_timer_arm(r);
  if (offset == kSlotTimer) arm_slot_timer(r);
  if (offset == kEngineReset && (old_value & ~r & kEngineResetPulse)) le_engine_reset();
  if (offset == 0x370 && r == 0xffff) regs_[0x374 >> 2] = 0;  // the receiver test counts from 0
  if ((offset == kOpA || offset == kOpB) && test_operation(offset, r)) return;
  if (offset == kOpA && r) {
    if (is_ant_op(r)) arm_ant();
    else if (is_le_op(r)) arm_le();
    else arm_slot();
    if (r == kOpScanListen) {
      // A scan window: no tick from its arming to its end, as its slots count down
      // in the slot counter; a window longer than the counter's 255 slots ticks on
      // past them (the firmware masks the tick there).
      const uint64_t start = next_slot_start();
      const uint64_t length = std::min<uint64_t>(regs_[0x0b8 >> 2], kMaxCountedSlots * 625);
      quiet_first_ = activity_tick(clock_.now()) + 1;
      quiet_last_ = activity_tick(start + length * 96 / 5);
    }
  }
}

void BtBaseband::set_result(ClockValue v) {
  regs_[kClkResult >> 2] = v.word;
  regs_[(kClkResult + 4) >> 2] = v.fraction;
}

void BtBaseband::set_offset(ClockValue v) {
  // A pending tick stays pending; later ticks follow the new phase.
  if (status() & 1) status_ |= 1;
  offset_ = add(v, {});
  tick_base_ = activity_tick(clock_.now());
  refresh();
}

void BtBaseband::command(uint32_t word) {
  ClockValue operand{regs_[kClkOperand >> 2] & kClockMask, regs_[(kClkOperand + 4) >> 2] & 0xffff};
  if (operand.fraction >= 5000) operand = add(operand, {});
  switch (word & 0xfffff) {
    case kLatchNative:
      set_result(native());
      break;
    case kLatchActivity:
      set_result(activity());
      break;
    case kLatchOffset:
      set_result(offset_);
      break;
    case kLatchFrameNative: {
      ClockValue a = activity();
      set_result(sub({a.word & ~3u, 0}, offset_));
      break;
    }
    case kLatchNativePlus:
      set_result(add(native(), operand));
      break;
    case kSetOffset:
      set_offset(operand);
      break;
    case kClearOffset:
      set_offset({});
      break;
    case kAddActivity:
      set_offset(add(offset_, operand));
      break;
    case kLoadTrainHop:
    case kLoadScanHop:
      hop_clock_ = operand.word;
      hop_command_ = word & 0xfffff;
      break;
    case kArmMeasurement:
      measurement_armed_ = true;
      break;
    case kAlarmWord:
      arm_alarm({operand.word, 0});
      break;
    case kAlarmWordFraction:
      arm_alarm(operand);
      break;
    default:
      unknown_command_ = word;
      break;
  }
}

void BtBaseband::arm_alarm(ClockValue at) {
  if (alarm_event_) clock_.cancel(alarm_event_);
  uint64_t now = clock_.now();
  uint64_t current = activity_units(now) % kPeriodUnits;
  uint64_t target = uint64_t{at.word} * kTickUnits + 6 * uint64_t{at.fraction};
  uint64_t delta = (target + kPeriodUnits - current) % kPeriodUnits;
  if (delta > kPeriodUnits / 2) delta = 0;  // an instant already passed fires at once
  // A deadline the firmware programs into the clock unit: a timer event.
  alarm_event_ = clock_.schedule_at(now + (delta + 4) / 5, [this] {
    alarm_event_ = 0;
    status_ |= 2;
    refresh();
  }, Clock::Kind::Timer);
}

void BtBaseband::arm_slot_timer(uint32_t v) {
  if (slot_timer_event_) clock_.cancel(slot_timer_event_);
  slot_timer_event_ = 0;
  if (!v) return;
  // 1/16 us is 1.2 counter ticks.
  slot_timer_event_ = clock_.schedule_at(clock_.now() + (uint64_t{v} * 6 + 4) / 5, [this] {
    slot_timer_event_ = 0;
    status_ |= 2;
    refresh();
  }, Clock::Kind::Timer);
}

void BtBaseband::frame_sync_pulse() {
  if (!(regs_[kClkCtrl >> 2] & 2)) return;
  ClockValue n = native();
  regs_[kSyncCapture >> 2] = n.word;
  regs_[(kSyncCapture + 4) >> 2] = n.fraction;
  status_ |= 0x80;
  refresh();
}

void BtBaseband::refresh() {
  uint32_t enable = regs_[kIntEnable >> 2];
  uint32_t now_status = status();
  if (now_status & enable)
    irq_.raise(kBtBasebandLine);
  else
    irq_.lower(kBtBasebandLine);
  // Only an enabled tick needs an event: the status bit itself follows time.
  bool want_tick = (enable & 1) && !(now_status & 1);
  if (tick_event_) {
    clock_.cancel(tick_event_);
    tick_event_ = 0;
  }
  if (!want_tick) return;
  uint64_t next_units = (activity_tick(clock_.now()) + 1) * kTickUnits;
  uint64_t k = activity_units(0);
  uint64_t at = (next_units - k + 4) / 5;
  // The tick is a deadline the firmware programmed (enable bit 0), so it counts as
  // a timer event: a chip whose only activity is the ticking radio is idle.
  tick_event_ = clock_.schedule_at(
      at,
      [this] {
        tick_event_ = 0;
        refresh();
      },
      Clock::Kind::Timer);
}

}  // namespace sim
