// Entries the system names for the hardware units' neighbours without saying how they
// work (hwunits_named_only.cpp).
#pragma once

struct tHalMacContext;

// The PHY's clock-change state around a bandwidth clock switch.
void halPhy_ClockChangeEnter(tHalMacContext* pMac);
void halPhy_ClockChangeExit(tHalMacContext* pMac);
