/*
 * Picks the interrupt line the core takes next, from per-line state kept as words of bits. Calls
 * that change this state finish with update(), which works out both outputs afresh. candidates()
 * filters a word down to deliverable lines and best() chooses among them by priority.
 * acknowledge() marks the winner active, which holds it back until end_of_interrupt().
 */
#include "chip_interrupts.h"

namespace sim {

InterruptController::InterruptController() = default;

bool InterruptController::pending(uint32_t line) const {
  if (!valid(line)) return false;
  return test(latched_, line) || (!test(edge_, line) && test(level_, line));
}

void InterruptController::raise(uint32_t line) {
  if (!valid(line)) return;
  // Needs the old level, so it comes before the level is set: raising a line that is already high
  // latches nothing.
  if (test(edge_, line) && !test(level_, line)) put(latched_, line, true);
  put(level_, line, true);
  update();
}

void InterruptController::lower(uint32_t line) {
  if (!valid(line)) return;
  put(level_, line, false);
  update();
}

void InterruptController::set_enabled(uint32_t line, bool on) {
  if (!valid(line)) return;
  put(enabled_, line, on);
  update();
}

void InterruptController::set_group(uint32_t line, Group g) {
  if (!valid(line)) return;
  put(fiq_, line, g == kFiq);
  update();
}

void InterruptController::set_priority(uint32_t line, uint8_t priority) {
  if (!valid(line)) return;
  priority_[line] = priority;
  update();
}

void InterruptController::set_edge(uint32_t line, bool edge) {
  if (!valid(line)) return;
  put(edge_, line, edge);
  update();
}

void InterruptController::set_pending(uint32_t line, bool pending) {
  if (!valid(line)) return;
  // Clearing drops only the latch; a level line still raised stays pending.
  put(latched_, line, pending);
  update();
}

void InterruptController::set_group_enabled(Group g, bool on) {
  group_enabled_[g] = on;
  update();
}

void InterruptController::set_priority_mask(uint8_t mask) {
  priority_mask_ = mask;
  update();
}

uint32_t InterruptController::candidates(uint32_t w) const {
  uint32_t groups = (group_enabled_[kIrq] ? ~fiq_[w] : 0u) | (group_enabled_[kFiq] ? fiq_[w] : 0u);
  return (latched_[w] | (level_[w] & ~edge_[w])) & enabled_[w] & ~active_[w] & groups;
}

uint8_t InterruptController::running_priority() const {
  unsigned best = 0x100;
  for (uint32_t w = 0; w < kWords; ++w) {
    for (uint32_t bits = active_[w]; bits; bits &= bits - 1) {
      uint32_t line = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
      if (priority_[line] < best) best = priority_[line];
    }
  }
  return best > 0xff ? 0xff : static_cast<uint8_t>(best);
}

uint32_t InterruptController::best(Group g, uint8_t running) const {
  // Nothing is running: every priority below the mask may come in.
  unsigned limit = running == 0xff ? priority_mask_ : (running < priority_mask_ ? running : priority_mask_);
  uint32_t found = kSpurious;
  // The comparison below is strict: with 0x20 running and mask 0x60 the limit is 0x20, so 0x10 may
  // nest but another 0x20 waits. Scanning upwards, it also leaves ties to the lowest line.
  unsigned found_priority = limit;
  for (uint32_t w = 0; w < kWords; ++w) {
    uint32_t bits = candidates(w) & (g == kFiq ? fiq_[w] : ~fiq_[w]);
    for (; bits; bits &= bits - 1) {
      uint32_t line = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
      if (priority_[line] < found_priority) {
        found = line;
        found_priority = priority_[line];
      }
    }
  }
  return found;
}

void InterruptController::update() {
  output_[kIrq] = output_[kFiq] = false;
  bool any = false;
  for (uint32_t w = 0; w < kWords && !any; ++w) any = candidates(w) != 0;
  if (!any) return;
  uint8_t running = running_priority();
  output_[kIrq] = best(kIrq, running) != kSpurious;
  output_[kFiq] = best(kFiq, running) != kSpurious;
}

uint32_t InterruptController::acknowledge(Group g) {
  uint32_t line = best(g, running_priority());
  if (line != kSpurious) {
    put(active_, line, true);
    // A level line still raised remains pending here, and is delivered again after
    // end_of_interrupt() unless lowered first.
    put(latched_, line, false);
    update();
  }
  return line;
}

void InterruptController::end_of_interrupt(uint32_t line) {
  if (!valid(line)) return;
  put(active_, line, false);
  update();
}

}  // namespace sim
