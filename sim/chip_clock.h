// Virtual time of the chip: the 19.2 MHz free-running counter and the hardware
// events scheduled at future ticks. Time moves only when the simulation moves it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

namespace sim {

class Clock {
 public:
  static constexpr uint64_t kTicksPerSecond = 19200000;
  static constexpr uint64_t kCounterMask = (uint64_t{1} << 56) - 1;  // the counter is 56 bits

  using EventId = uint64_t;

  uint64_t now() const { return now_; }
  // The counter as the hardware shows it (wraps at 2^56).
  uint64_t counter() const { return now_ & kCounterMask; }

  // Moves time forward (never back) without firing events.
  void advance_to(uint64_t tick);
  void advance(uint64_t ticks) { advance_to(now_ + ticks); }

  // Events fire in tick order, and in the order they were scheduled within a tick.
  // An event scheduled at or before now fires at the next delivery point.
  EventId schedule_at(uint64_t tick, std::function<void()> fn);
  EventId schedule_in(uint64_t ticks, std::function<void()> fn) {
    return schedule_at(now_ + ticks, std::move(fn));
  }
  bool cancel(EventId id);  // false when it already fired or never existed

  bool next_event(uint64_t* tick) const;
  // Fires every event due at or before now (including ones those events schedule
  // for now). Returns the number fired.
  unsigned fire_due();

 private:
  using Key = std::pair<uint64_t, uint64_t>;  // tick, sequence
  uint64_t now_ = 0;
  uint64_t seq_ = 0;
  std::map<Key, std::function<void()>> events_;
  std::unordered_map<EventId, Key> by_id_;
};

}  // namespace sim
