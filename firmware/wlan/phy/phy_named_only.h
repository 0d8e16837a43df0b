// Entries the system names for the PHY without saying how they work
// (phy_named_only.cpp).
#pragma once

#include <cstdint>

struct tHalMacContext;

// The power-down's write to the chain power control register whose address the PHY keeps.
void halPhy_ChainPowerCtrlWrite(tHalMacContext* pMac, uint32_t value);
// The antenna group's byte the firmware configuration block carries in bits 18-25.
uint32_t halPhy_GetAntennaConfig(tHalMacContext* pMac);
// The PHY's ten-entry and six-entry threshold lists of the firmware configuration block.
void halPhy_GetThresholdLists(tHalMacContext* pMac, uint32_t* ten, uint32_t* six);
