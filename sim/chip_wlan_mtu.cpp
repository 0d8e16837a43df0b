// The timing unit's counters: each is kept as a value at a moment of virtual time
// and read as that value plus the microseconds since.
#include "chip_wlan_mtu.h"

#include "chip.h"
#include "chip_wlan.h"

namespace sim {

uint64_t MtuModel::now_us() const { return chip_.clock().now() * 1000000 / Clock::kTicksPerSecond; }

uint64_t MtuModel::tsf(uint32_t pair) const {
  return frozen_ ? tsf_base_[pair] : tsf_base_[pair] + (now_us() - tsf_at_[pair]);
}

void MtuModel::set_tsf(uint32_t pair, uint64_t value) {
  tsf_base_[pair] = value;
  tsf_at_[pair] = now_us();
}

void MtuModel::freeze(bool frozen) {
  if (frozen == frozen_) return;
  for (uint32_t p = 0; p < 4; ++p) set_tsf(p, tsf(p));
  frozen_ = frozen;
}

void MtuModel::set_cca_duty(uint32_t percent) {
  cca_base_ += (now_us() - cca_at_) * cca_duty_ / 100;
  cca_at_ = now_us();
  cca_duty_ = percent > 100 ? 100 : percent;
}

void MtuModel::set_cca_busy(uint32_t value) {
  cca_base_ = value;
  cca_at_ = now_us();
}

void MtuModel::raise_interrupt(uint32_t source) {
  if (source >= 43 && source <= 45) chip_.wlan().raise_source(source);
}

void MtuModel::build() {
  AddressSpace& m = chip_.memory();
  for (uint32_t p = 0; p < 4; ++p) {
    Register& lo = m.reg(kMtuTsfLow[p]);
    Register& hi = m.reg(kMtuTsfLow[p] + 4);
    lo.compute = [this, p] { return static_cast<uint32_t>(tsf(p)); };
    hi.compute = [this, p] { return static_cast<uint32_t>(tsf(p) >> 32); };
    lo.on_write = [this, p](uint32_t, uint32_t written) { set_tsf(p, (tsf(p) & ~uint64_t{0xffffffff}) | written); };
    hi.on_write = [this, p](uint32_t, uint32_t written) {
      set_tsf(p, (tsf(p) & 0xffffffff) | static_cast<uint64_t>(written) << 32);
    };
  }
  Register& cca = m.reg(kMtuCcaBusy);
  cca.compute = [this] { return static_cast<uint32_t>(cca_base_ + (now_us() - cca_at_) * cca_duty_ / 100); };
  cca.on_write = [this](uint32_t, uint32_t written) {
    cca_base_ = written;
    cca_at_ = now_us();
  };
}

}  // namespace sim
