// The interrupt controller model: interrupt lines from the chip's sources, per-line
// enable, group (0 delivered as IRQ, 1 as FIQ), priority (lower value wins) and
// trigger, and the acknowledge / end-of-interrupt handshake of the CPU interface.
// Register blocks for a driver (distributor, CPU interface) map onto these calls.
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

  bool enabled(uint32_t line) const { return valid(line) && lines_[line].enabled; }
  bool pending(uint32_t line) const;
  bool active(uint32_t line) const { return valid(line) && lines_[line].active; }
  bool raised(uint32_t line) const { return valid(line) && lines_[line].level; }
  Group group(uint32_t line) const { return valid(line) ? lines_[line].group : kIrq; }
  uint8_t priority(uint32_t line) const { return valid(line) ? lines_[line].priority : 0; }
  bool edge(uint32_t line) const { return valid(line) && lines_[line].edge; }

  // CPU interface: the highest-priority deliverable line of the group becomes
  // active (kSpurious when none); end_of_interrupt makes it inactive again.
  uint32_t acknowledge(Group g);
  void end_of_interrupt(uint32_t line);

  // The IRQ and FIQ outputs towards the core.
  bool output(Group g) const { return output_[g]; }
  const bool* outputs() const { return output_; }

 private:
  struct Line {
    bool level = false;
    bool latched = false;  // edge pending or software pending
    bool enabled = false;
    bool active = false;
    bool edge = false;
    Group group = kIrq;
    uint8_t priority = 0;
  };
  static bool valid(uint32_t line) { return line < kLines; }
  bool deliverable(const Line& l, uint8_t running) const;
  uint8_t running_priority() const;
  void update();

  std::array<Line, kLines> lines_;
  bool group_enabled_[2] = {false, false};
  uint8_t priority_mask_ = 0xff;
  bool output_[2] = {false, false};
};

}  // namespace sim
