// Entries the system names for the link manager without saying how they work
// (slm_named_only.cpp).
#pragma once

#include <cstdint>

// The control-frame rate index of a station (the rate its CTS and PS-Poll templates use).
uint32_t slmRaGetCtrlRate(uint8_t staIdx);
// The self station exists (the HAL's station add); a TDLS peer's key was installed.
void slmSelfStaAdded(void);
void slmTdlsKeySet(uint8_t staIdx);

// Slot 8 of the active coexistence scheme's operations: 1 lets a missed beacon of
// the BSS count.
uint32_t slmCoexBcnMissCheck(uint8_t bssIdx);
// The BSS add's clearing of the BSS's word in the coexistence NoA table.
uint32_t slmCoexClearNoaEntry(uint8_t bssIdx);
// The coexistence manager's TBTT interface of a self-beaconing BSS: the session's time
// word, the beacon period and the TBTT offset.
uint32_t slmCoexTbttUpdate(uint32_t time, uint32_t interval, uint32_t low);
// The BSS-coexistence flag byte of a BSS's HAL entry.
uint8_t slmPmBssCoexFlag(uint8_t bssIdx);
// MCC's mode byte (1 selects contention window 10 in the PM1 backoff workaround).
uint32_t mcc_GetMode(void);
// The two periodic SoftAP timers of an access-point BSS, started with the periods of
// its HAL entry and stopped at its deletion (`which` 0 or 1).
uint32_t ApSoftAp_StartTimer(uint8_t bssIdx, uint32_t which, uint32_t periodMs);
uint32_t ApSoftAp_StopTimer(uint8_t bssIdx, uint32_t which);
// A TDLS peer's virtual station: added with the peer, updated when the HAL updates the
// peer, removed with it.
uint32_t ApVstaMgmt_AddTdlsVsta(uint8_t staIdx);
uint32_t ApVstaMgmt_UpdateTdlsVsta(uint8_t staIdx);
uint32_t ApVstaMgmt_DelTdlsVsta(uint8_t staIdx);
// Dump command 291: the MCC policy maker's injected channel switch of a slot.
void mcc_PolicyMakerInjectChannelSwitch(uint8_t slotIdx, uint32_t a2);
// The start-up's reset of the SLM utility transmit state.
uint32_t slmUtilTxState_Reset(void);
