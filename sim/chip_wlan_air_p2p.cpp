// The P2P group owner on the air (see chip_wlan_air_p2p.h).
#include "chip_wlan_air_p2p.h"

#include <cstring>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_bmu.h"
#include "chip_wlan_mtu.h"

namespace sim {

namespace {
// Multiplies before dividing to keep the fraction of a tick rate that is not whole per
// microsecond; the result rounds down.
uint64_t us_to_ticks(uint64_t us) { return us * Clock::kTicksPerSecond / 1000000; }
constexpr uint32_t kBtqmDisableAp = 5, kBtqmDisable = 6;
}  // namespace

// An interval of 0 becomes 1 because next_beacon() divides by it.
P2pGoPeer::P2pGoPeer(Chip& chip, RxInjector& rx, uint32_t pair, uint32_t intervalUs, const RxFields& fields)
    : chip_(chip), rx_(rx), pair_(pair), interval_(intervalUs ? intervalUs : 1), fields_(fields) {
  fields_.chain = true;
  fields_.group = true;
  fields_.a1_class = 252;
}

// Both pending callbacks capture `this`, so they must be cancelled before the object goes away.
P2pGoPeer::~P2pGoPeer() {
  stop();
  if (trafficEvent_) chip_.clock().cancel(trafficEvent_);
}

uint64_t P2pGoPeer::tsf() const { return chip_.wlan().mtu().tsf(pair_); }

// Past and future are handled apart because the values are unsigned. With the TSF at 100, 50 us
// ago gives 50 and 1000 us ago gives 0 instead of wrapping.
uint64_t P2pGoPeer::tsf_at(uint64_t ticks) const {
  const uint64_t now = chip_.clock().now();
  const uint64_t t = tsf();
  if (ticks >= now) return t + (ticks - now) * 1000000 / Clock::kTicksPerSecond;
  const uint64_t back = (now - ticks) * 1000000 / Clock::kTicksPerSecond;
  return back < t ? t - back : 0;
}

void P2pGoPeer::set_beacon(const std::vector<uint8_t>& frame, const std::vector<P2pAbsence>& absences) {
  frame_ = frame;
  absences_ = absences;
}

bool P2pGoPeer::absent_at(uint64_t t) const {
  for (const P2pAbsence& a : absences_) {
    // Keeps the subtraction below from wrapping and, by dropping zero durations, the divisor from
    // being zero.
    if (t < a.start || !a.duration) continue;
    // Without a usable interval the absences run back to back: count 3, duration 100 and start 0
    // cover 0 to 299.
    const uint64_t interval = a.count == 1 || !a.interval ? a.duration : a.interval;
    const uint64_t k = (t - a.start) / interval;
    if (a.count != 255 && k >= a.count) continue;
    if (t - a.start - k * interval < a.duration) return true;
  }
  return false;
}

void P2pGoPeer::start() {
  stop();
  next_beacon();
}

void P2pGoPeer::stop() {
  if (beaconEvent_) chip_.clock().cancel(beaconEvent_);
  beaconEvent_ = 0;
}

void P2pGoPeer::next_beacon() {
  const uint64_t now = tsf();
  // Strictly after now: at TSF 11000 with interval 1000 the next is 12000, so a beacon does not
  // rearm for its own TBTT.
  const uint64_t tbtt = (now / interval_ + 1) * interval_;
  beaconEvent_ = chip_.clock().schedule_in(us_to_ticks(tbtt - now), [this, tbtt] {
    beaconEvent_ = 0;
    beacon(tbtt);
    next_beacon();
  }, Clock::Kind::Timer);
}

void P2pGoPeer::beacon(uint64_t tbtt) {
  // 24 header bytes plus the 8-byte timestamp. A shorter frame counts as neither sent nor
  // withheld, and the timer keeps running.
  if (frame_.size() < 32) return;
  if (absent_at(tbtt)) {
    ++withheld_;
    return;
  }
  std::vector<uint8_t> f = frame_;
  for (int i = 0; i < 8; ++i) f[24 + i] = static_cast<uint8_t>(tbtt >> (8 * i));
  if (rx_.inject(7, f, fields_)) {
    ++sent_;
    beaconTsf_.push_back(tbtt);
  }
}

void P2pGoPeer::start_traffic(uint32_t sta, const std::vector<uint8_t>& frame, uint32_t periodUs) {
  if (trafficEvent_) chip_.clock().cancel(trafficEvent_);
  trafficEvent_ = 0;
  trafficSta_ = sta;
  trafficFrame_ = frame;
  trafficPeriod_ = periodUs;
  // A zero period or a station out of range leaves the traffic stopped, since the old event is
  // already cancelled.
  if (periodUs && sta < kBtqmStations) traffic();
}

void P2pGoPeer::traffic() {
  trafficEvent_ = chip_.clock().schedule_in(us_to_ticks(trafficPeriod_), [this] {
    trafficEvent_ = 0;
    const uint32_t last = chip_.wlan().bmu().station(trafficSta_).last_command;
    if (last != kBtqmDisable && last != kBtqmDisableAp) {
      // The queue manager hands the station's next frame to the transmitter.
      RxFields tx;
      tx.rx_sta = static_cast<uint8_t>(trafficSta_);
      const uint32_t bd = rx_.take_free_bd();
      // With no free BD this period's frame is dropped, not owed; the timer is rearmed either way.
      if (bd) {
        rx_.write(bd, trafficFrame_, tx);
        ++queued_;
        chip_.wlan().bmu().hw_push(kTxWq, bd);
      }
    }
    traffic();
  }, Clock::Kind::Timer);
}

}  // namespace sim
