// What a power collapse of the WLAN core loses besides its registers: the tables the
// units keep behind command registers. The receive processor's address search table
// and the address translation unit's UMA entries come back only through the register
// restore list the ADU replays at the wake-up.
#include "chip_wlan.h"

namespace sim {

void WlanModel::lose_unit_tables() {
  units_b_.rxp.clear_table();
  units_b_.adu.lose_uma_entries();
}

}  // namespace sim
