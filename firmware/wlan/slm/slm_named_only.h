// Entries the system names for the link manager without saying how they work
// (slm_named_only.cpp).
#pragma once

#include <cstdint>

// The control-frame rate index of a station (the rate its CTS and PS-Poll templates use).
uint32_t slmRaGetCtrlRate(uint8_t staIdx);
// The self station exists (the HAL's station add); a TDLS peer's key was installed.
void slmSelfStaAdded(void);
void slmTdlsKeySet(uint8_t staIdx);
// The start-up's reset of the SLM utility transmit state.
uint32_t slmUtilTxState_Reset(void);
