// Periodic TX patterns: up to six Ethernet frames the host hands over for its own
// station, each converted once into an 802.11 data frame behind a TX descriptor and
// sent every period: while the BSS is awake on a corex timer that fires at the
// nearest due pattern, while it is in BMPS by counting listen intervals at each
// wake-up. A key or QoS change rebuilds the stored frames.
#pragma once

#include <cstdint>

struct tHalBssEntry;
struct tHalStaEntry;

constexpr uint32_t TXPTRN_MAX_PATTERNS = 6, TXPTRN_MIN_SIZE = 15, TXPTRN_MAX_SIZE = 1536;
constexpr uint32_t TXPTRN_ETH2_MIN = 14, TXPTRN_8023_MIN = 22;

struct TxPtrnSlot {
  uint32_t control;  // bits 0-7 pattern id, 8-23 bytes to transmit
  uint32_t bufSize;
  uint32_t period;  // ms
  uint8_t* frame;   // descriptor image (128) + the 802.11 frame from byte 44
  uint8_t* eth;     // the host's Ethernet frame, kept for rebuilds
  uint32_t ethLen;
};
struct TxPtrnEntry {
  uint8_t valid, staIdx, nPatterns;
  uint32_t activeMask;
  TxPtrnSlot slots[TXPTRN_MAX_PATTERNS];
};
struct TxPtrnTable {
  uint32_t entriesInUse;
  TxPtrnEntry entry;
};
extern TxPtrnTable PeriodicTxPtrnTable;

// The BSS's copy of the active mask, each pattern's countdown in beacon intervals and
// remaining time in ms, and its timer.
struct TxPtrnBssTiming;
uint32_t PwrSave_TxPtrnBssMask(uint8_t bssIdx);
uint32_t PwrSave_TxPtrnCountdown(uint8_t bssIdx, uint32_t id);

// The SLM messages 0x141 (add) and 0x142 (delete).
uint32_t slmPsAddPeriodicTxPtrnMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg);
uint32_t slmPsRemPeriodicTxPtrnMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg);

TxPtrnEntry* PwrSave_FindPeriodicTxPtrnEntry(uint32_t staIdx);
uint32_t PwrSave_PreparePeriodicTxPtrnTxBd(tHalStaEntry* sta, void* bd, uint32_t payloadLen);
uint32_t PwrSave_Convert_802_3_to802_11Frame(tHalStaEntry* sta, void* hdr, const uint8_t* ethFrame, uint32_t len);
uint32_t PwrSave_StartPeriodicTxPtrnTimer(tHalBssEntry* bss);
void PwrSave_StopPeriodicTxPtrnTimer(tHalBssEntry* bss);
uint32_t PwrSave_DeletePeriodicTxPtrn(uint32_t staIdx, uint32_t mask);
uint32_t PwrSave_SendPeriodicTxPtrn(uint32_t staIdx);
void PwrSave_UpdatePeriodicTxPtrn(uint32_t staIdx);
// The countdown of a period: period / beacon interval, plus 1 when the remainder is
// above half the interval (0 for an interval of 0).
uint32_t PwrSave_TxPtrnCountdownOf(uint32_t periodMs, uint32_t beaconInterval);
// The TX-pattern set-up of a BSS the link manager adds (pwrsave_named_only.cpp).
uint32_t PwrSave_TxPtrnBssInit(uint8_t bssIdx);
