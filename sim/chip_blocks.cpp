// Register blocks of the chip with behaviour: the watchdog, the outgoing
// inter-processor interrupt register, the interrupt controller's distributor
// and CPU interface, and the pin controller's interrupt registers.
#include "chip.h"

namespace sim {

namespace {

constexpr uint32_t kWdogMask = 0x1fffff;

// Distributor and CPU interface offsets.
constexpr uint32_t kGicdCtlr = 0x000;
constexpr uint32_t kGicdTyper = 0x004;
constexpr uint32_t kGicdGroup = 0x080;
constexpr uint32_t kGicdSetEnable = 0x100;
constexpr uint32_t kGicdClrEnable = 0x180;
constexpr uint32_t kGicdSetPending = 0x200;
constexpr uint32_t kGicdClrPending = 0x280;
constexpr uint32_t kGicdSetActive = 0x300;
constexpr uint32_t kGicdPriority = 0x400;
constexpr uint32_t kGicdTarget = 0x800;
constexpr uint32_t kGicdConfig = 0xc00;
constexpr uint32_t kGicdSgi = 0xf00;
constexpr uint32_t kGiccCtlr = 0x00;
constexpr uint32_t kGiccPmr = 0x04;
constexpr uint32_t kGiccIar = 0x0c;
constexpr uint32_t kGiccEoir = 0x10;
constexpr uint32_t kGiccHppir = 0x18;
constexpr uint32_t kGicLines = 1020;

// Pin controller.
constexpr uint32_t kPinFunction = 0x11000;  // pull, function, drive, output enable
constexpr uint32_t kPinInOut = 0x11004;
constexpr uint32_t kPinCfg = 0x11008;
constexpr uint32_t kPinStatus = 0x1100c;
constexpr uint32_t kDirectCfg = 0x12100;

}  // namespace

// The count runs at 32768 Hz from the last restart; bark and bite fire when it
// reaches their values while the watchdog is enabled.
void Chip::build_watchdog() {
  Register& ctl = memory_.reg(kWdogCtl);
  ctl.on_write = [this](uint32_t, uint32_t v) {
    if (v & 1) {
      ++wdog_kicks_;
      wdog_start_ = clock_.now();
      interrupts_.lower(kWdogBarkLine);
    }
    update_watchdog();
  };
  Register& count = memory_.reg(kWdogCount);
  count.writable = 0;
  count.compute = [this] {
    if (!(memory_.hw_value(kWdogCtl) & 1)) return 0u;
    return static_cast<uint32_t>((clock_.now() - wdog_start_) * kWdogTickHz / Clock::kTicksPerSecond) & kWdogMask;
  };
  memory_.reg(kWdogBark).writable = kWdogMask;
  memory_.reg(kWdogBite).writable = kWdogMask;
  memory_.reg(kWdogBark).on_write = [this](uint32_t, uint32_t) { update_watchdog(); };
  memory_.reg(kWdogBite).on_write = [this](uint32_t, uint32_t) { update_watchdog(); };

  Register& ipc = memory_.reg(kIpcOutgoing);
  ipc.self_clearing = 0xffffffffu;
  ipc.on_write = [this](uint32_t, uint32_t bits) {
    ipc_writes_.push_back(bits);
    for (auto& p : peers_) p->interrupt_from_core(bus_, bits);
  };
}

void Chip::update_watchdog() {
  if (wdog_event_) clock_.cancel(wdog_event_);
  wdog_event_ = 0;
  if (!(memory_.hw_value(kWdogCtl) & 1)) return;
  auto at = [this](uint32_t count) {
    // The first counter tick at which the watchdog count reaches `count`.
    return wdog_start_ + (uint64_t{count} * Clock::kTicksPerSecond + kWdogTickHz - 1) / kWdogTickHz;
  };
  uint32_t bark = memory_.hw_value(kWdogBark);
  uint32_t bite = memory_.hw_value(kWdogBite);
  uint64_t bark_at = at(bark);
  uint64_t bite_at = at(bite);
  uint64_t now = clock_.now();
  if (bark_at > now && (bark_at <= bite_at)) {
    wdog_event_ = clock_.schedule_at(bark_at, [this] {
      wdog_event_ = 0;
      interrupts_.raise(kWdogBarkLine);
      update_watchdog();
    }, Clock::Kind::Timer);
  } else if (bite_at > now) {
    wdog_event_ = clock_.schedule_at(bite_at, [this] {
      wdog_event_ = 0;
      ++wdog_bites_;
      interrupts_.pulse(kWdogBiteLine);
    }, Clock::Kind::Timer);
  }
}

// The distributor's registers read the controller model's state and write
// into it; the CPU interface acknowledges and ends interrupts. The firmware's
// group bit set means delivered as IRQ, clear as FIQ.
void Chip::build_gic() {
  memory_.add_registers("gicd", kGicDistBase, 0x1000);
  memory_.add_registers("gicc", kGicCpuBase, kGicCpuSize);
  InterruptController& ic = interrupts_;
  Register& dctl = memory_.reg(kGicDistBase + kGicdCtlr);
  dctl.writable = 0x3;
  dctl.on_write = [&ic](uint32_t, uint32_t v) {
    // Group 0 is delivered as IRQ, group 1 as FIQ.
    ic.set_group_enabled(InterruptController::kIrq, v & 1);
    ic.set_group_enabled(InterruptController::kFiq, (v & 2) != 0);
  };
  Register& typer = memory_.reg(kGicDistBase + kGicdTyper);
  typer.writable = 0;
  typer.value = (kGicLines / 32) - 1;
  for (uint32_t w = 0; w < kGicLines / 32 + 1; ++w) {
    uint32_t first = w * 32;
    auto bits_of = [&ic, first](bool (InterruptController::*get)(uint32_t) const) {
      uint32_t v = 0;
      for (uint32_t b = 0; b < 32; ++b)
        if ((ic.*get)(first + b)) v |= 1u << b;
      return v;
    };
    auto each_bit = [first](uint32_t v, const std::function<void(uint32_t)>& fn) {
      for (uint32_t b = 0; b < 32; ++b)
        if (v & (1u << b)) fn(first + b);
    };
    Register& grp = memory_.reg(kGicDistBase + kGicdGroup + 4 * w);
    grp.on_write = [&ic, first](uint32_t, uint32_t v) {
      for (uint32_t b = 0; b < 32; ++b)
        ic.set_group(first + b, (v & (1u << b)) ? InterruptController::kIrq : InterruptController::kFiq);
    };
    for (uint32_t off : {kGicdSetEnable, kGicdClrEnable}) {
      Register& r = memory_.reg(kGicDistBase + off + 4 * w);
      r.compute = [bits_of] { return bits_of(&InterruptController::enabled); };
      bool on = off == kGicdSetEnable;
      r.on_write = [&ic, each_bit, on](uint32_t, uint32_t v) {
        each_bit(v, [&ic, on](uint32_t line) { ic.set_enabled(line, on); });
      };
    }
    for (uint32_t off : {kGicdSetPending, kGicdClrPending}) {
      Register& r = memory_.reg(kGicDistBase + off + 4 * w);
      r.compute = [bits_of] { return bits_of(&InterruptController::pending); };
      bool on = off == kGicdSetPending;
      r.on_write = [&ic, each_bit, on](uint32_t, uint32_t v) {
        each_bit(v, [&ic, on](uint32_t line) { ic.set_pending(line, on); });
      };
    }
    Register& act = memory_.reg(kGicDistBase + kGicdSetActive + 4 * w);
    act.writable = 0;
    act.compute = [bits_of] { return bits_of(&InterruptController::active); };
    // Two configuration bits per line: the upper one selects edge.
    for (uint32_t half = 0; half < 2; ++half) {
      uint32_t cfirst = first + 16 * half;
      memory_.reg(kGicDistBase + kGicdConfig + 8 * w + 4 * half).on_write = [&ic, cfirst](uint32_t, uint32_t v) {
        for (uint32_t b = 0; b < 16; ++b) ic.set_edge(cfirst + b, (v >> (2 * b + 1)) & 1);
      };
    }
  }
  for (uint32_t w = 0; w < kGicLines / 4; ++w) {
    uint32_t first = w * 4;
    memory_.reg(kGicDistBase + kGicdPriority + 4 * w).on_write = [&ic, first](uint32_t, uint32_t v) {
      for (uint32_t b = 0; b < 4; ++b) ic.set_priority(first + b, static_cast<uint8_t>(v >> (8 * b)));
    };
    memory_.reg(kGicDistBase + kGicdTarget + 4 * w);
  }
  // Software-generated interrupts: ids 0-15 become pending on this core.
  memory_.reg(kGicDistBase + kGicdSgi).on_write = [&ic](uint32_t, uint32_t v) {
    ic.set_pending(v & 0xf, true);
  };

  Register& cctl = memory_.reg(kGicCpuBase + kGiccCtlr);
  cctl.writable = 0xf;
  memory_.reg(kGicCpuBase + kGiccPmr).writable = 0xff;
  memory_.reg(kGicCpuBase + kGiccPmr).on_write = [&ic](uint32_t, uint32_t v) {
    ic.set_priority_mask(static_cast<uint8_t>(v));
  };
  // The acknowledge takes the FIQ group first, as the core takes FIQs first.
  Register& iar = memory_.reg(kGicCpuBase + kGiccIar);
  iar.writable = 0;
  iar.compute = [&ic] {
    uint32_t id = ic.acknowledge(InterruptController::kFiq);
    if (id == InterruptController::kSpurious) id = ic.acknowledge(InterruptController::kIrq);
    return id;
  };
  Register& eoir = memory_.reg(kGicCpuBase + kGiccEoir);
  eoir.on_write = [&ic](uint32_t, uint32_t v) { ic.end_of_interrupt(v & 0x3ff); };
  Register& hppir = memory_.reg(kGicCpuBase + kGiccHppir);
  hppir.writable = 0;
  hppir.compute = [&ic] {
    for (uint32_t line = 0; line < kGicLines; ++line)
      if (ic.pending(line) && ic.enabled(line) && !ic.active(line)) return line;
    return 1023u;
  };
}

// Each pin's status latches its detected interrupt; the summary line is high
// while a pin targeted at this core (field 0) has status and enable; a
// direct-connect line follows its pin's input against the line's polarity.
void Chip::build_tlmm() {
  memory_.add_registers("tlmm", kTlmmBase, kTlmmSize);
  for (uint32_t pin = 0; pin < kTlmmPins; ++pin) {
    // Input/output: bit 1 latches the output level; bit 0 reads the pad, which a
    // pin with its output enabled (configuration bit 9) drives itself.
    const uint32_t io = kTlmmBase + kPinInOut + 16 * pin;
    memory_.reg(io).writable = 2;
    memory_.reg(io).compute = [this, pin, io] {
      const uint32_t v = memory_.hw_value(io) & ~1u;
      const bool output = memory_.hw_value(kTlmmBase + kPinFunction + 16 * pin) & 0x200;
      return v | (output ? (v >> 1) & 1 : pin_level_[pin] ? 1u : 0u);
    };
    // A GPIO-function pin with its output enabled drives its own pad: the level
    // written reaches the pin's detection as an outside level would.
    const uint32_t fn = kTlmmBase + kPinFunction + 16 * pin;
    auto drive = [this, pin, io, fn](uint32_t, uint32_t) {
      const uint32_t f = memory_.hw_value(fn);
      if (!(f & 0x200) || ((f >> 2) & 0xF) != 0) return;
      const bool high = (memory_.hw_value(io) >> 1) & 1;
      if (high != pin_level_[pin]) set_pin(pin, high);
    };
    memory_.reg(io).on_write = drive;
    memory_.reg(fn).on_write = drive;
    Register& cfg = memory_.reg(kTlmmBase + kPinCfg + 16 * pin);
    cfg.on_write = [this](uint32_t, uint32_t) { update_tlmm(); };
    Register& status = memory_.reg(kTlmmBase + kPinStatus + 16 * pin);
    status.writable = 1;
    status.on_write = [this](uint32_t, uint32_t) { update_tlmm(); };
  }
  for (uint32_t k = 0; k < 2; ++k)
    memory_.reg(kTlmmBase + kDirectCfg + 4 * k).on_write = [this](uint32_t, uint32_t) { update_tlmm(); };
}

void Chip::set_pin(uint32_t pin, bool high) {
  if (pin >= kTlmmPins) return;
  bool was = pin_level_[pin];
  pin_level_[pin] = high;
  uint32_t cfg = memory_.hw_value(kTlmmBase + kPinCfg + 16 * pin);
  uint32_t detect = (cfg >> 2) & 3;
  bool polarity = (cfg >> 1) & 1;
  bool rising = !was && high;
  bool falling = was && !high;
  bool edge = (detect == 1 && rising) || (detect == 2 && (polarity ? falling : rising)) ||
              (detect == 3 && (rising || falling));
  // Falling detection with polarity set means the falling edge of the pin.
  if (detect == 2) edge = falling;
  if ((cfg & 0x10) && edge) memory_.hw_set(kTlmmBase + kPinStatus + 16 * pin, 1);
  update_tlmm();
}

void Chip::update_tlmm() {
  bool summary = false;
  for (uint32_t pin = 0; pin < kTlmmPins; ++pin) {
    uint32_t cfg = memory_.hw_value(kTlmmBase + kPinCfg + 16 * pin);
    uint32_t status_addr = kTlmmBase + kPinStatus + 16 * pin;
    // A level detection keeps the status set while the level lasts.
    if ((cfg & 0x10) && ((cfg >> 2) & 3) == 0 && pin_level_[pin] == (((cfg >> 1) & 1) != 0))
      memory_.hw_set(status_addr, 1);
    bool targeted = ((cfg >> 5) & 7) == 0 && !(cfg & 0x100);
    if (targeted && (cfg & 1) && memory_.hw_value(status_addr)) summary = true;
  }
  if (summary)
    interrupts_.raise(kTlmmSummaryLine);
  else
    interrupts_.lower(kTlmmSummaryLine);
  for (uint32_t k = 0; k < 2; ++k) {
    uint32_t dc = memory_.hw_value(kTlmmBase + kDirectCfg + 4 * k);
    uint32_t pin = dc & 0xff;
    bool on = false;
    if (pin < kTlmmPins && (memory_.hw_value(kTlmmBase + kPinCfg + 16 * pin) & 0x100))
      on = pin_level_[pin] == (((dc >> 8) & 1) != 0);
    if (on)
      interrupts_.raise(kTlmmDirectLines[k]);
    else
      interrupts_.lower(kTlmmDirectLines[k]);
  }
}

}  // namespace sim
