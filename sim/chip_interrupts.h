// The interrupt controller model: interrupt lines from the chip's sources, per-line
// enable, group (0 delivered as IRQ, 1 as FIQ), priority (lower value wins) and
// trigger, and the acknowledge / end-of-interrupt handshake of the CPU interface.
// Register blocks for a driver (distributor, CPU interface) map onto these calls.
// Line state is kept as 32-bit words of bits, so finding the line to deliver is a
// scan of 32 words that looks only at the lines that may be delivered.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

class InterruptController {
 public:
  static constexpr uint32_t kLines = 1020;
  static constexpr uint32_t kSpurious = 1023;
  enum Group { kIrq = 0, kFiq = 1 };

  InterruptController();

  // Source side. A level line stays pending while raised; an edge line latches
  // one pending per rising edge.
  void raise(uint32_t line);
  void lower(uint32_t line);
  void pulse(uint32_t line) { raise(line); lower(line); }

  // Configuration.
  void set_enabled(uint32_t line, bool on);
  void set_group(uint32_t line, Group g);
  void set_priority(uint32_t line, uint8_t priority);
  void set_edge(uint32_t line, bool edge);
  void set_pending(uint32_t line, bool pending);  // software set / clear
  void set_group_enabled(Group g, bool on);
  void set_priority_mask(uint8_t mask);  // lines of priority >= mask are held back

  bool enabled(uint32_t line) const { return valid(line) && test(enabled_, line); }
  bool pending(uint32_t line) const;
  bool active(uint32_t line) const { return valid(line) && test(active_, line); }
  bool raised(uint32_t line) const { return valid(line) && test(level_, line); }
  Group group(uint32_t line) const { return valid(line) && test(fiq_, line) ? kFiq : kIrq; }
  uint8_t priority(uint32_t line) const { return valid(line) ? priority_[line] : 0; }
  bool edge(uint32_t line) const { return valid(line) && test(edge_, line); }

  // CPU interface: the highest-priority deliverable line of the group becomes
  // active (kSpurious when none); end_of_interrupt makes it inactive again.
  uint32_t acknowledge(Group g);
  void end_of_interrupt(uint32_t line);

  // The IRQ and FIQ outputs towards the core.
  bool output(Group g) const { return output_[g]; }
  const bool* outputs() const { return output_; }

 private:
  static constexpr uint32_t kWords = (kLines + 31) / 32;
  using Bits = std::array<uint32_t, kWords>;
  static bool valid(uint32_t line) { return line < kLines; }
  static bool test(const Bits& b, uint32_t line) { return b[line >> 5] >> (line & 31) & 1u; }
  static void put(Bits& b, uint32_t line, bool on) {
    uint32_t m = 1u << (line & 31);
    b[line >> 5] = on ? b[line >> 5] | m : b[line >> 5] & ~m;
  }
  // Lines that may be delivered now, before priorities: pending, enabled, not
  // active, in an enabled group.
  uint32_t candidates(uint32_t w) const;
  uint8_t running_priority() const;
  // The highest-priority deliverable line of group g (lowest number among equal
  // priorities), kSpurious when none.
  uint32_t best(Group g, uint8_t running) const;
  void update();

  Bits level_{};
  Bits latched_{};  // edge pending or software pending
  Bits enabled_{};
  Bits active_{};
  Bits edge_{};
  Bits fiq_{};      // group 1
  std::array<uint8_t, kLines> priority_{};
  bool group_enabled_[2] = {false, false};
  uint8_t priority_mask_ = 0xff;
  bool output_[2] = {false, false};
};

}  // namespace sim
