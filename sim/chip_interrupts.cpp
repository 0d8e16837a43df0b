#include "chip_interrupts.h"

namespace sim {

InterruptController::InterruptController() = default;

bool InterruptController::pending(uint32_t line) const {
  if (!valid(line)) return false;
  const Line& l = lines_[line];
  return l.latched || (!l.edge && l.level);
}

void InterruptController::raise(uint32_t line) {
  if (!valid(line)) return;
  Line& l = lines_[line];
  if (l.edge && !l.level) l.latched = true;
  l.level = true;
  update();
}

void InterruptController::lower(uint32_t line) {
  if (!valid(line)) return;
  lines_[line].level = false;
  update();
}

void InterruptController::set_enabled(uint32_t line, bool on) {
  if (!valid(line)) return;
  lines_[line].enabled = on;
  update();
}

void InterruptController::set_group(uint32_t line, Group g) {
  if (!valid(line)) return;
  lines_[line].group = g;
  update();
}

void InterruptController::set_priority(uint32_t line, uint8_t priority) {
  if (!valid(line)) return;
  lines_[line].priority = priority;
  update();
}

void InterruptController::set_edge(uint32_t line, bool edge) {
  if (!valid(line)) return;
  lines_[line].edge = edge;
  update();
}

void InterruptController::set_pending(uint32_t line, bool pending) {
  if (!valid(line)) return;
  lines_[line].latched = pending;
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

uint8_t InterruptController::running_priority() const {
  unsigned best = 0x100;
  for (const Line& l : lines_)
    if (l.active && l.priority < best) best = l.priority;
  return best > 0xff ? 0xff : static_cast<uint8_t>(best);
}

bool InterruptController::deliverable(const Line& l, uint8_t running) const {
  bool is_pending = l.latched || (!l.edge && l.level);
  // Nothing is running: every priority below the mask may come in.
  unsigned limit = running == 0xff ? priority_mask_ : (running < priority_mask_ ? running : priority_mask_);
  return is_pending && l.enabled && !l.active && group_enabled_[l.group] && l.priority < limit;
}

void InterruptController::update() {
  uint8_t running = running_priority();
  output_[kIrq] = output_[kFiq] = false;
  for (const Line& l : lines_)
    if (deliverable(l, running)) output_[l.group] = true;
}

uint32_t InterruptController::acknowledge(Group g) {
  uint8_t running = running_priority();
  uint32_t best = kSpurious;
  for (uint32_t i = 0; i < kLines; ++i) {
    const Line& l = lines_[i];
    if (l.group == g && deliverable(l, running) &&
        (best == kSpurious || l.priority < lines_[best].priority))
      best = i;
  }
  if (best != kSpurious) {
    lines_[best].active = true;
    lines_[best].latched = false;
    update();
  }
  return best;
}

void InterruptController::end_of_interrupt(uint32_t line) {
  if (!valid(line)) return;
  lines_[line].active = false;
  update();
}

}  // namespace sim
