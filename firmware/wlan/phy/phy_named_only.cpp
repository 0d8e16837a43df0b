// The PHY's entries that a description names without giving their contents, kept here
// in one place: each says where it is named and what the image does with it, and
// carries the stand-in marker the link-time check reads.
#include "phy_named_only.h"

// The power-down writes 1 "to the register whose address the PHY layer keeps for the
// chain power control"; no PHY description gives that address, so nothing is written
// (the chain power registers that follow are set).
// Read: the HAL module table and power-down, and every PHY description; none gives a body.
// stand-in: halPhy_ChainPowerCtrlWrite
void halPhy_ChainPowerCtrlWrite(tHalMacContext*, uint32_t) {}
// The firmware configuration block takes bits 18-25 "from the antenna group" of the
// HAL context, whose layout is not given: no antenna information, 0.
// Read: the firmware configuration block and the PHY and antenna descriptions; none gives a body.
// stand-in: halPhy_GetAntennaConfig
uint32_t halPhy_GetAntennaConfig(tHalMacContext*) { return 0; }
// The block carries "the PHY's ten-entry and six-entry threshold lists", which no PHY
// description fills: both lists are 0.
// Read: the firmware configuration block and the PHY descriptions; none gives a body.
// stand-in: halPhy_GetThresholdLists
void halPhy_GetThresholdLists(tHalMacContext*, uint32_t* ten, uint32_t* six) {
  for (int i = 0; i < 10; ++i) ten[i] = 0;
  for (int i = 0; i < 6; ++i) six[i] = 0;
}
