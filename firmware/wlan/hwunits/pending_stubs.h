// Entries of WLAN components that the hardware units call and that are not built
// yet, with their final names and signatures; each records its calls.
#pragma once

#include <cstdint>

struct tHalMacContext;

// --- PHY (PHY bring-up issue) ---------------------------------------------------------
void halPhy_ClockChangeEnter(tHalMacContext* pMac);
void halPhy_ClockChangeExit(tHalMacContext* pMac);

// --- TX power manager (TX-power issue) --------------------------------------------------
uint32_t wlanTxPwrMgr_CreateR2PTable(tHalMacContext* pMac, uint32_t a, uint32_t b, uint32_t rates, uint32_t c,
                                     uint32_t d, uint32_t e);

struct pending_hwunits_counts {
  uint32_t clock_change_enters, clock_change_exits;
  uint32_t r2p_creates, r2p_rates;
  uint32_t r2p_status;  // answer of the R2P build
};
extern pending_hwunits_counts pending_hwunits_calls;

// --- Station and BSS entry fields of the encryption, receive, timing and address
// translation units (table issue): the stand-ins read the records below, which a
// test fills for the entries it made valid through the table operations.
struct tHalBssUnitInfo {
  uint16_t channel, cbState;
  uint8_t band;          // 2: 5 GHz
  uint32_t nwType;       // 1: 11b
  uint8_t shortSlot;     // the short-slot bit
  uint8_t edcaValid;     // the BSS carries EDCA parameters (the HAL context's block)
  uint8_t extFlag;       // the access point's extension flag
  uint8_t operMode;      // the operating-mode byte
  uint8_t tsfMode;       // RXP TSF mode (0 none)
  uint8_t rxpMode;       // stored RXP receive mode (u32 modes fit the table's byte only below 256)
  uint32_t rxpModeWord;  // the stored receive mode
  uint8_t selfStaIdx;
  uint8_t bssid[6];
  uint8_t keySlots[4];  // WEP default keys: key descriptor ids, 255 none
  uint32_t keyType;     // the default-key encryption type
};
struct tHalStaUnitInfo {
  uint8_t type;    // 1: peer
  uint8_t bssIdx;  // 2: none
  uint8_t umaIdx;  // 255: none
  uint8_t dpuIdx, dpuBcastIdx, dpuMgmtIdx;
  uint16_t aid;
};
extern tHalBssUnitInfo pending_units_b_bss[2];
extern tHalStaUnitInfo pending_units_b_sta[41];
uint32_t halTable_GetBssUnitInfo(tHalMacContext* pMac, uint8_t bssIdx, tHalBssUnitInfo* info);
uint32_t halTable_SetBssUnitInfo(tHalMacContext* pMac, uint8_t bssIdx, const tHalBssUnitInfo* info);
uint32_t halTable_GetStaUmaIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t* umaIdx);
uint32_t halTable_GetStaType(tHalMacContext* pMac, uint8_t staIdx, uint8_t* type);
uint32_t halTable_GetBssIndexForSta(tHalMacContext* pMac, uint8_t staIdx, uint8_t* bssIdx);
uint32_t halTable_GetStaDpuIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t* dpuIdx);
uint32_t halTable_GetStaBcastDpuIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t* dpuIdx);
uint32_t halTable_GetStaBcastMgmtDpuIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t* dpuIdx);
uint32_t halTable_GetStaAssocId(tHalMacContext* pMac, uint8_t staIdx, uint16_t* aid);
void pending_units_b_reset(void);

// --- Neighbours of the receive processor and the encryption unit ----------------------
// Link manager: receive work queues in or out of the firmware data path.
void slmRxWqRemoveFwFromDataPath(uint32_t wq);
void slmRxWqPlaceFwInDataPath(uint32_t wq);
// Interrupt layer: the FIQ priority argument of the WLAN CCU interrupt.
void halCcu_SetWlanFiqPriority(tHalMacContext* pMac, uint32_t priority);
// Transmit engine: the beamforming report on a received NDPA frame.
void halTpe_TxBfNdpaReport(tHalMacContext* pMac);
// Power save (defined by the HAL core's stand-ins).
uint32_t halPS_SetHostBusy(tHalMacContext* pMac, uint32_t hold);
uint32_t halPS_ReleaseHostBusy(tHalMacContext* pMac, uint32_t hold);
uint8_t halPS_GetPsState(tHalMacContext* pMac);
struct pending_units_b_record {
  uint32_t wq_removed, wq_placed, fiq_priority, fiq_priority_calls, txbf_reports;
};
extern pending_units_b_record pending_units_b_calls;
// Statistics (statistics issue): the descriptor's counters are cleared on release.
void halStats_ClearDpuStats(tHalMacContext* pMac, uint8_t dpuIdx);
// Host messages: the encrypt-data response (its handler's issue) and the WMI layer's
// MIC-error event (when host responses do not go in HAL format).
void halMsg_EncryptDataRsp(tHalMacContext* pMac, uint32_t a, uint32_t b);
void WLANWMI_SendMicErrorInd(tHalMacContext* pMac, const uint8_t* bssid, const uint8_t* bd);
struct pending_units_b_dpu_record {
  uint32_t stats_clears, encrypt_rsps, wmi_mic_inds;
  uint8_t wmi_bssid[6];
};
extern pending_units_b_dpu_record pending_units_b_dpu;
