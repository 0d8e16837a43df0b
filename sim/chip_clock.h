// Virtual time of the chip: the 19.2 MHz free-running counter and the hardware
// events scheduled at future ticks. Time moves only when the simulation moves it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sim {

class Clock {
 public:
  static constexpr uint64_t kTicksPerSecond = 19200000;
  static constexpr uint64_t kCounterMask = (uint64_t{1} << 56) - 1;  // the counter is 56 bits

  using EventId = uint64_t;
  // Who scheduled an event. Timer events are the deadlines the firmware programs
  // into the chip's timers (compare match, watchdog); everything else comes from a
  // peer or a hardware model and counts as outside activity.
  enum class Kind { Other, Timer };

  uint64_t now() const { return now_; }
  // The counter as the hardware shows it (wraps at 2^56).
  uint64_t counter() const { return now_ & kCounterMask; }

  // Moves time forward (never back) without firing events.
  void advance_to(uint64_t tick);
  void advance(uint64_t ticks) { advance_to(now_ + ticks); }

  // Events fire in tick order, and in the order they were scheduled within a tick.
  // An event scheduled at or before now fires at the next delivery point.
  EventId schedule_at(uint64_t tick, std::function<void()> fn, Kind kind = Kind::Other);
  EventId schedule_in(uint64_t ticks, std::function<void()> fn, Kind kind = Kind::Other) {
    return schedule_at(now_ + ticks, std::move(fn), kind);
  }
  bool cancel(EventId id);  // false when it already fired or never existed

  bool next_event(uint64_t* tick) const;
  // Fires every event due at or before now (including ones those events schedule
  // for now). Returns the number fired.
  unsigned fire_due();

  // True when every scheduled event is a timer event (also when there is none).
  bool only_timer_events() const { return other_pending_ == 0; }
  // The ticks from now to each scheduled event, in tick order.
  void deadlines_from_now(std::vector<uint64_t>* out) const;
  // Events of kind Other fired so far.
  uint64_t other_fired() const { return other_fired_; }

 private:
  using Key = std::pair<uint64_t, uint64_t>;  // tick, sequence
  struct Event {
    std::function<void()> fn;
    Kind kind;
  };
  uint64_t now_ = 0;
  uint64_t seq_ = 0;
  uint64_t other_pending_ = 0;
  uint64_t other_fired_ = 0;
  std::map<Key, Event> events_;
  std::unordered_map<EventId, Key> by_id_;
};

}  // namespace sim
