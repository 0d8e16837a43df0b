#include "chip_clock.h"

namespace sim {

void Clock::advance_to(uint64_t tick) {
  if (tick > now_) now_ = tick;
}

Clock::EventId Clock::schedule_at(uint64_t tick, std::function<void()> fn) {
  EventId id = ++seq_;
  Key key{tick, id};
  events_.emplace(key, std::move(fn));
  by_id_.emplace(id, key);
  return id;
}

bool Clock::cancel(EventId id) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return false;
  events_.erase(it->second);
  by_id_.erase(it);
  return true;
}

bool Clock::next_event(uint64_t* tick) const {
  if (events_.empty()) return false;
  *tick = events_.begin()->first.first;
  return true;
}

unsigned Clock::fire_due() {
  unsigned fired = 0;
  while (!events_.empty() && events_.begin()->first.first <= now_) {
    auto it = events_.begin();
    auto fn = std::move(it->second);
    by_id_.erase(it->first.second);
    events_.erase(it);
    fn();
    ++fired;
  }
  return fired;
}

}  // namespace sim
