// The address translation unit's registers with behaviour.
#include "chip_wlan_adu.h"

#include "chip.h"
#include "chip_wlan.h"

namespace sim {

void AduModel::build() {
  AddressSpace& m = chip_.memory();
  m.reg(kAduUmaCmd).on_write = [this](uint32_t, uint32_t written) {
    ++commands_;
    if (!(written & 0x100)) return;
    UmaEntry& e = uma_[written & 0xf];
    e.entry = chip_.memory().hw_value(kAduUmaEntry);
    e.address = chip_.memory().hw_value(kAduUmaAddr);
    e.written = true;
  };
  Register& done = m.reg(kAduInitDone);
  done.writable = 0;
  done.compute = [this] { return init_held_ ? 0u : 1u; };
  m.reg(kAduErrStatus).w1c = 0xffffffffu;
}

void AduModel::hold_init_done(bool held) { init_held_ = held; }

void AduModel::inject_error(uint32_t status) {
  chip_.memory().hw_set(kAduErrStatus, chip_.memory().hw_value(kAduErrStatus) | status);
  chip_.wlan().raise_source(kAduErrorSource);
}

}  // namespace sim
