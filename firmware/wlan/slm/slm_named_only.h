// Entries the system names for the link manager without saying how they work
// (slm_named_only.cpp).
#pragma once

#include <cstdint>

// The control-frame rate index of a station (the rate its CTS and PS-Poll templates use).
uint32_t slmRaGetCtrlRate(uint8_t staIdx);
// The self station exists (the HAL's station add); a TDLS peer's key was installed.
void slmSelfStaAdded(void);
void slmTdlsKeySet(uint8_t staIdx);
// The two periodic SoftAP timers of an access-point BSS, started with the periods of
// its HAL entry and stopped at its deletion (`which` 0 or 1).
uint32_t ApSoftAp_StartTimer(uint8_t bssIdx, uint32_t which, uint32_t periodMs);
uint32_t ApSoftAp_StopTimer(uint8_t bssIdx, uint32_t which);
// A TDLS peer's virtual station: added with the peer, updated when the HAL updates the
// peer, removed with it.
uint32_t ApVstaMgmt_AddTdlsVsta(uint8_t staIdx);
uint32_t ApVstaMgmt_UpdateTdlsVsta(uint8_t staIdx);
uint32_t ApVstaMgmt_DelTdlsVsta(uint8_t staIdx);
