// The timing unit's P2P timers (see chip_wlan_mtu_p2p.h).
#include "chip_wlan_mtu_p2p.h"

#include <utility>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_mtu.h"
#include "chip_wlan_mtu_tick.h"

namespace sim {

namespace {
uint64_t us_to_ticks(uint64_t us) { return us * Clock::kTicksPerSecond / 1000000; }
}  // namespace

void MtuP2pTimers::arm_client() {
  if (client_event_) chip_.clock().cancel(client_event_);
  client_event_ = 0;
  AddressSpace& m = chip_.memory();
  if (!(m.reg(kMtuTickControl).value & 1u << 21)) return;
  const uint32_t duration = m.reg(kMtuP2pClientDuration).value;
  const uint32_t counted = m.reg(kMtuP2pClientCounter).value;
  const uint64_t left = duration > counted ? duration - counted : 0;
  client_event_ = chip_.clock().schedule_in(us_to_ticks(left), [this] {
    client_event_ = 0;
    ++client_fired_;
    chip_.wlan().raise_source(kMtuP2pClientSource);
  }, Clock::Kind::Timer);
}

void MtuP2pTimers::arm_go(uint32_t compare) {
  if (go_event_) chip_.clock().cancel(go_event_);
  const uint32_t now = static_cast<uint32_t>(chip_.wlan().mtu().tsf(0)) & 0xffffff;
  const uint32_t left = (compare - now) & 0xffffff;
  go_event_ = chip_.clock().schedule_in(us_to_ticks(left), [this] {
    go_event_ = 0;
    if (!(chip_.memory().reg(kMtuP2pGoEnable).value & 1u << 3)) return;
    ++go_fired_;
    chip_.wlan().raise_source(kMtuP2pGoSource);
  }, Clock::Kind::Timer);
}

void MtuP2pTimers::build() {
  AddressSpace& m = chip_.memory();
  Register& control = m.reg(kMtuTickControl);
  auto tick = std::move(control.on_write);
  control.on_write = [this, tick](uint32_t old_value, uint32_t written) {
    if (tick) tick(old_value, written);
    const bool on = chip_.memory().reg(kMtuTickControl).value & 1u << 21;
    if (!on) {
      if (client_event_) chip_.clock().cancel(client_event_);
      client_event_ = 0;
    } else if (restart_ || !(old_value & 1u << 21)) {
      restart_ = false;
      arm_client();
    }
  };
  // The firmware zeroes the counter before it arms: the next start counts afresh.
  m.reg(kMtuP2pClientCounter).on_write = [this](uint32_t, uint32_t) { restart_ = true; };
  m.reg(kMtuP2pGoCompare).on_write = [this](uint32_t, uint32_t written) { arm_go(written & 0xffffff); };
}

}  // namespace sim
