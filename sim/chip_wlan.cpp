// The WLAN core's registers: the blocks of their own (MAC and PHY control, the
// data-transfer engine) and the behaviour of the clock registers inside the
// "boot_ctl" block. Registers are latches unless given behaviour here.
#include "chip.h"

namespace sim {

void Chip::build_wlan() {
  memory_.add_registers("wlan_core", kWlanCoreBase, kWlanCoreSize);
  memory_.add_registers("wlan_dxe", kWlanDxeBase, kWlanDxeSize);
  // A clock root takes its update at once and clears the request bit 0; a test
  // holds it by clearing self_clearing.
  for (uint32_t select : kWlanClockRootSelects) memory_.reg(select).self_clearing = 0x1;
}

}  // namespace sim
