/*
 * Keeps virtual time and a queue of callbacks ordered by tick and then by id, with a second map
 * from id to key so that an event can be cancelled without a search. Moving time fires nothing:
 * callers advance first and then call fire_due.
 */
#include "chip_clock.h"

namespace sim {

void Clock::advance_to(uint64_t tick) {
  if (tick > now_) now_ = tick;
}

Clock::EventId Clock::schedule_at(uint64_t tick, std::function<void()> fn, Kind kind) {
  EventId id = ++seq_;
  Key key{tick, id};
  events_.emplace(key, Event{std::move(fn), kind});
  if (kind == Kind::Other) ++other_pending_;
  by_id_.emplace(id, key);
  return id;
}

bool Clock::cancel(EventId id) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return false;
  auto ev = events_.find(it->second);
  if (ev->second.kind == Kind::Other) --other_pending_;
  events_.erase(ev);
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
    auto fn = std::move(it->second.fn);
    if (it->second.kind == Kind::Other) {
      --other_pending_;
      ++other_fired_;
    }
    by_id_.erase(it->first.second);
    // The entry leaves both maps before the callback runs, so the callback may schedule or cancel
    // events, and cancelling its own id returns false.
    events_.erase(it);
    fn();
    ++fired;
  }
  return fired;
}

void Clock::deadlines_from_now(std::vector<uint64_t>* out) const {
  out->clear();
  for (const auto& e : events_) out->push_back(e.first.first > now_ ? e.first.first - now_ : 0);
}

}  // namespace sim
