// The timing unit's beacon timing (see chip_wlan_mtu_beacon.h).
#include "chip_wlan_mtu_beacon.h"

#include <utility>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_mtu.h"
#include "chip_wlan_tpe.h"

namespace sim {

namespace {
uint64_t us_to_ticks(uint64_t us) { return us * Clock::kTicksPerSecond / 1000000; }
}  // namespace

uint64_t MtuBeacon::tbtt() const {
  AddressSpace& m = chip_.memory();
  return uint64_t{m.hw_value(kMtuTbttHi)} << 32 | m.hw_value(kMtuTbtt);
}

void MtuBeacon::arm_tbtt() {
  if (tbtt_event_) chip_.clock().cancel(tbtt_event_);
  tbtt_event_ = 0;
  AddressSpace& m = chip_.memory();
  const uint32_t interval = m.hw_value(kMtuBeaconCtrl) & 0xffff;
  if (held_ || !interval || !(m.hw_value(kMtuBeaconEnable) & 1u << 5)) return;
  // The engine sends a beacon when the TSF reaches the TBTT: a TBTT that is not ahead
  // of the TSF when it is written (the BSS's start writes TSF 0 and TBTT 0) has passed
  // without a beacon, and the register moves on by whole intervals to the next one, as
  // after a beacon.
  const uint64_t now = chip_.wlan().mtu().tsf(0), step = uint64_t{interval} * 1024;
  uint64_t at = tbtt();
  if (at <= now) {
    at += ((now - at) / step + 1) * step;
    m.hw_set(kMtuTbtt, static_cast<uint32_t>(at));
    m.hw_set(kMtuTbttHi, static_cast<uint32_t>(at >> 32));
  }
  const uint64_t left = at - now;
  tbtt_event_ = chip_.clock().schedule_in(us_to_ticks(left), [this] {
    tbtt_event_ = 0;
    beacon();
    arm_tbtt();
  }, Clock::Kind::Timer);
}

void MtuBeacon::beacon() {
  AddressSpace& m = chip_.memory();
  const uint32_t interval = m.hw_value(kMtuBeaconCtrl) & 0xffff;
  const uint64_t now = chip_.wlan().mtu().tsf(0);
  uint64_t next = tbtt();
  while (next <= now) next += uint64_t{interval} * 1024;
  m.hw_set(kMtuTbtt, static_cast<uint32_t>(next));
  m.hw_set(kMtuTbttHi, static_cast<uint32_t>(next >> 32));
  const uint32_t dtim = m.hw_value(kMtuDtim);
  const uint32_t count = dtim >> 16 & 0xff;
  const uint32_t nextCount = count == 0 ? dtim_period_ - 1 : count - 1;
  m.hw_set(kMtuDtim, (dtim & ~(0xffu << 16)) | (nextCount & 0xff) << 16);
  const uint32_t sent = m.hw_value(kMtuBeaconsSent);
  m.hw_set(kMtuBeaconsSent, (sent & ~(0xffu << 16)) | (((sent >> 16) + 1) & 0xff) << 16);
  ++beacons_;
  chip_.wlan().tpe().send_beacon();
}

void MtuBeacon::arm_pre(uint32_t compare) {
  if (pre_event_) chip_.clock().cancel(pre_event_);
  const uint32_t now = static_cast<uint32_t>(chip_.wlan().mtu().tsf(0)) & 0xffffff;
  uint32_t left = (compare - now) & 0xffffff;
  if (!left) left = 1u << 24;
  pre_event_ = chip_.clock().schedule_in(us_to_ticks(left), [this] {
    pre_event_ = 0;
    ++pre_beacons_;
    pre_times_.push_back(chip_.wlan().mtu().tsf(0));
    chip_.wlan().raise_source(kMtuPreBeaconSource);
  }, Clock::Kind::Timer);
}

void MtuBeacon::build() {
  AddressSpace& m = chip_.memory();
  m.reg(kMtuTbtt).on_write = [this](uint32_t, uint32_t) { arm_tbtt(); };
  m.reg(kMtuTbttHi).on_write = [this](uint32_t, uint32_t) { arm_tbtt(); };
  m.reg(kMtuBeaconCtrl).on_write = [this](uint32_t old_value, uint32_t written) {
    if ((old_value ^ written) & 0xffff) arm_tbtt();
  };
  Register& enable = m.reg(kMtuBeaconEnable);
  auto before = std::move(enable.on_write);
  enable.on_write = [this, before](uint32_t old_value, uint32_t written) {
    if (before) before(old_value, written);
    if ((old_value ^ written) & 1u << 5) arm_tbtt();
  };
  m.reg(kMtuPreBeacon).on_write = [this](uint32_t, uint32_t written) { arm_pre(written & 0xffffff); };
  // A TSF written (a group owner's beacons moved) moves the next beacon with it.
  for (uint32_t at : {kMtuTsfLow[0], kMtuTsfLow[0] + 4}) {
    Register& tsf = m.reg(at);
    auto set = std::move(tsf.on_write);
    tsf.on_write = [this, set](uint32_t old_value, uint32_t written) {
      if (set) set(old_value, written);
      arm_tbtt();
    };
  }
}

}  // namespace sim
