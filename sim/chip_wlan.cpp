// The WLAN core's registers that lie outside the chip's other blocks. Every
// register is a latch: the firmware's start-up only programs the data-transfer
// engine's control word.
#include "chip.h"

namespace sim {

void Chip::build_wlan() { memory_.add_registers("wlan_dxe", kWlanDxeBase, kWlanDxeSize); }

}  // namespace sim
