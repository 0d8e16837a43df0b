// The hand-over of BMPS to the low-power image: the WLAN client of the power manager's
// low-power mode. Before the mode the BSS's sleep state goes into the shared record
// (CMEM record 6, layout in ubsp_wlan_record.h); after it the state comes back and the
// reason the low-power image gave for the return is acted on, on the "MTP" workloop.
#pragma once

#include <cstdint>

#include "dalsys.h"

struct tHalBssEntry;

constexpr uint32_t CMEM_LPR_JUMP_LOG_ENTRIES = 50;
constexpr uint32_t CMEM_LPR_RECORD_SIZE = 0x430;
// Jump-to-DDR reasons the firmware acts on.
constexpr uint8_t CMEM_LPR_REASON_LINK_LOSS = 3, CMEM_LPR_REASON_RSSI = 4, CMEM_LPR_REASON_EARLY_WAKE = 5,
                  CMEM_LPR_REASON_TX_PTRN = 10;

struct CmemLprJumpLogEntry {
  uint32_t reason;
  uint64_t requestTime;  // the record's jump request time
  uint64_t loggedTicks;  // system ticks when logged
};

// Words of the HAL, the firmware configuration and the PHY that travel in the record
// for the low-power image and that nothing on this side sets yet: they go out as held
// here (0 after start-up).
struct CmemLprCopyThrough {
  uint8_t halFlagByte;      // bit 0 -> header flag bit 3
  uint32_t halFlagWord;     // bit 0 -> header word 0x18 bit 0
  uint32_t fwConfigWord15C;  // bit 0 -> header word 0x18 bit 1
  uint8_t fwConfigByte160;  // -> header word 0x1C
  uint32_t halWords[2];     // header words 0x68 and 0x70 (0x6C is the MAC interrupt enable)
  uint32_t phyWords[2];     // header words 0x48 and 0x4C
  uint32_t bssWord[2];      // per BSS: bits 16-23 -> slot byte 0x201, bits 0-15 -> slot 0x20C
};

struct CmemLprState {
  uint8_t bCmemLprInit;
  uint8_t aCmemBssMap[1];  // slot -> BSS index; 0xFF empty
  uint8_t* pCmemRecord;
  uint8_t snapshot[CMEM_LPR_RECORD_SIZE];  // the record at the last exit
  CmemLprJumpLogEntry jumpToDdrLog[CMEM_LPR_JUMP_LOG_ENTRIES];
  uint8_t jumpToDdrLogIdx;
  DALSYSEventHandle hWLLpwrExitEvent;
  DALSYSEventObj exitEventObj;
  uint8_t bExitEventAdded;
  CmemLprCopyThrough thru;
  // Counts of what the exit handler did (statistics).
  uint32_t exits, exitEvents, earlyWakes, rssiPostFailures;
};
extern CmemLprState gCmemLpr;

void WLAN_PS_RegisterLPRCallbacks(void);
void WLAN_PS_DeRegisterLPRCallbacks(void);
// The power manager's callbacks; `record` is the shared record (null: the one kept).
void WLAN_PS_CmemInitLPR(void** record);
void WLAN_PS_CmemEnterLPR(void* record);
void WLAN_PS_CmemExitLPR(void* record);
uint32_t slmPsLpwrExitIndHandler(DALSYSEventHandle event, void* record);
uint8_t WLAN_PS_CmemSlotToBssIdx(uint32_t slot);
void WLAN_PS_CmemSaveBss(uint8_t* record, uint8_t* slot, tHalBssEntry* bss);
void WLAN_PS_CmemRestoreBss(uint8_t* record, uint8_t* slot, tHalBssEntry* bss);
void WLAN_PS_LogJumpToDdr(uint32_t reason, uint64_t requestTime);
// The debug dump of the low-power image's WLAN log; the HAL's dump command 296 calls
// it by its own name.
void WLAN_PS_PrintUbspLog(void);
void CmemLpr_PrintWlanLog(void);
