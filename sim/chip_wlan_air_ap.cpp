// The beaconing access point (see chip_wlan_air_ap.h).
#include "chip_wlan_air_ap.h"

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_medium.h"
#include "chip_wlan_rxp.h"

namespace sim {

namespace {
// Multiplies before dividing to keep the precision; a fraction of a tick is rounded down.
uint64_t us_to_ticks(uint64_t us) { return us * Clock::kTicksPerSecond / 1000000; }
constexpr uint8_t kTimElement = 5;
constexpr size_t kFirstElement = 36;  // after the header, timestamp, interval and capabilities
}  // namespace

BeaconingAp::BeaconingAp(Chip& chip, RxInjector& rx, uint64_t tsf0, uint32_t intervalUs, uint8_t dtimPeriod,
                         const RxFields& fields, uint32_t queue)
    : chip_(chip),
      rx_(rx),
      tsf0_(tsf0),
      start_ticks_(chip.clock().now()),
      interval_(intervalUs ? intervalUs : 1),
      dtim_(dtimPeriod ? dtimPeriod : 1),
      fields_(fields),
      queue_(queue) {}

BeaconingAp::~BeaconingAp() { stop(); }

void BeaconingAp::set_beacon(const std::vector<uint8_t>& frame, int rssiDbm) {
  frame_ = frame;
  rssi_ = rssiDbm;
}

uint64_t BeaconingAp::tsf() const {
  return tsf0_ + (chip_.clock().now() - start_ticks_) * 1000000 / Clock::kTicksPerSecond;
}

void BeaconingAp::start() {
  // Cancels a pending beacon first, so a second start() cannot leave two chains of events running.
  stop();
  next_beacon();
}

void BeaconingAp::stop() {
  // An id of 0 means nothing is scheduled. The destructor relies on this cancel, because the event
  // holds `this`.
  if (event_) chip_.clock().cancel(event_);
  event_ = 0;
}

void BeaconingAp::next_beacon() {
  const uint64_t now = tsf();
  // The next grid point strictly after now: with an interval of 102400, a TSF of 204799 gives
  // 204800, but 204800 gives 307200.
  const uint64_t tbtt = (now / interval_ + 1) * interval_;
  event_ = chip_.clock().schedule_in(us_to_ticks(tbtt - now), [this, tbtt] {
    event_ = 0;
    beacon(tbtt);
    next_beacon();
  }, Clock::Kind::Timer);
}

void BeaconingAp::beacon(uint64_t tbtt) {
  if (frame_.size() < kFirstElement) return;
  // Tested before the channel, so a powered-down core counts as missed on any channel, while an
  // off-channel beacon counts as neither heard nor missed.
  if (chip_.wlan().core_down()) {
    ++missed_;
    return;
  }
  std::vector<uint8_t> f = frame_;
  for (int i = 0; i < 8; ++i) f[24 + i] = static_cast<uint8_t>(tbtt >> (8 * i));
  for (size_t at = kFirstElement; at + 3 < f.size(); at += 2u + f[at + 1]) {
    if (f[at] != kTimElement) continue;
    const uint64_t n = tbtt / interval_;
    // With a period of 3, TBTTs 3, 4 and 5 give 0, 2 and 1; the outer modulo turns a full period
    // into 0.
    f[at + 2] = static_cast<uint8_t>((dtim_ - n % dtim_) % dtim_);  // 0 at every dtim-th TBTT
    f[at + 3] = dtim_;
    break;
  }
  if (mhz_ && chip_.wlan().medium().channel_mhz() != mhz_) return;
  if (mhz_ && !queue_) chip_.wlan().medium().heard(f);
  chip_.wlan().rxp().receive_beacon(1, f, rssi_);
  if (queue_) rx_.inject(queue_, f, fields_);
  ++heard_;
}

}  // namespace sim
