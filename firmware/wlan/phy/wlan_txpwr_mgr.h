// The TX power constraint manager (`wlan_txpwr_mgr`): keeps every party's limit on
// the WLAN transmit power as a constraint in dBm (global or per BSS), finds the
// prevailing (lowest applicable) one for a BSS and applies it to the rate
// adaptation's BSS word, the control-response powers, the descriptor rates, the
// beacon template and the PS-Poll and CTS software templates; builds the
// rate-to-power table of a BSS from the NV tables and answers the power questions
// of the HAL, the rate code and the coexistence interface. Runs on "MTP".
//
// Values are signed dBm; -1 means "not set" and cannot be set. Results: 0 success,
// 5 a failed step, 6 bad parameter, 13 invalid BSS for the template, descriptor and
// rate-adaptation updates, 16 invalid BSS for the setters, apply, reset and the
// regulatory limit, 28 message allocation failed.
#pragma once

#include <cstdint>

struct tHalMacContext;

// Constraint types (the API values): 0..5 global, 8..11 per BSS.
enum : uint32_t {
  MAX_TX_PWR_2G = 0,
  MAX_TX_PWR_5G = 1,
  SAR_BACKOFF_TX_PWR = 2,
  COEX_TX_PWR = 3,
  THERMAL_TX_PWR = 4,
  TEMP_TX_PWR = 5,
  OVERRIDE_TX_PWR_BSS = 8,
  LOCAL_PWR_CONSTRAINT_BSS = 9,
  TX_PWR_LIMIT_BSS = 10,
  REG_DOMAIN_TX_PWR_BSS = 11,
};
constexpr uint32_t TXPWR_GLOBAL_CONSTRAINTS = 6;
constexpr uint32_t TXPWR_BSS_CONSTRAINTS = 4;
constexpr int8_t TXPWR_NOT_SET = -1;
// The per-BSS block of a BSS record: constraints 8..11, the prevailing value and its
// source (index within its array, 8 for the override, -1 none).
constexpr uint32_t TXPWR_BSS_BLOCK = 6;
constexpr uint32_t TXPWR_PREVAILING_VALUE = 4;
constexpr uint32_t TXPWR_PREVAILING_SOURCE = 5;
// The software-template update message to the link manager.
constexpr uint16_t RWLANFW_HOST2FW_UPDATE_SW_TEMPLATE = 0x143;
constexpr uint32_t TXPWR_SW_TEMPLATE_MSG_BYTES = 24;
// The capped-power register.
constexpr uint32_t TXPWR_SW_CAPPED_PWR_REG = 0xfb08214c;

struct tTxPwrPrevailing {
  int8_t value;
  int8_t source;
};

void wlanTxPwrMgr_Init(void);
uint32_t wlanTxPwrMgr_SetConstraintGlobal(tHalMacContext* pMac, uint32_t type, int8_t dBm);
uint32_t wlanTxPwrMgr_GetConstraintGlobal(tHalMacContext* pMac, uint32_t type, int8_t* dBm);
uint32_t wlanTxPwrMgr_ResetConstraintGlobal(tHalMacContext* pMac, uint32_t type);
uint32_t wlanTxPwrMgr_ResetAllConstraintsGlobal(tHalMacContext* pMac);
uint32_t wlanTxPwrMgr_SetConstraintPerBss(tHalMacContext* pMac, uint32_t type, uint8_t bssIdx, int8_t dBm);
uint32_t wlanTxPwrMgr_GetConstraintPerBss(tHalMacContext* pMac, uint32_t type, uint8_t bssIdx, int8_t* dBm);
uint32_t wlanTxPwrMgr_ResetConstraintPerBss(tHalMacContext* pMac, uint32_t type, uint8_t bssIdx);
uint32_t wlanTxPwrMgr_ResetAllConstraintsPerBSS(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t wlanTxPwrMgr_ResetAllConstraints(tHalMacContext* pMac);
uint32_t wlanTxPwrMgr_IdentifyPrevailingConstraint(tHalMacContext* pMac, uint8_t bssIdx, tTxPwrPrevailing* out);
uint32_t wlanTxPwrMgr_ApplyConstraintsToBSS(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t wlanTxPwrMgr_ApplyConstraintsToAll(tHalMacContext* pMac);

// The steps of an apply, with the prevailing value P in dBm (-1 none).
uint32_t wlanTxPwrMgr_UpdateRABSSInfo(tHalMacContext* pMac, uint8_t bssIdx, int8_t dBm);
uint32_t wlanTxPwrMgr_UpdateCtrlRspPwr(tHalMacContext* pMac, uint8_t bssIdx, int8_t dBm);
uint32_t wlanTxPwrMgr_UpdateBDRates(tHalMacContext* pMac, uint8_t bssIdx, int8_t dBm);
uint32_t wlanTxPwrMgr_UpdateBeaconTxPwrPerBss(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t wlanTxPwrMgr_UpdateSwTemplateTxPwr(tHalMacContext* pMac, uint8_t bssIdx);

// Power questions.
uint32_t wlanTxPwrMgr_GetTxPwrForRate(tHalMacContext* pMac, uint32_t halRate, uint32_t channelIdx, uint8_t* index);
uint32_t wlanTxPwrMgr_GetMaxTxPwrIdxForRate(tHalMacContext* pMac, uint8_t bssIdx, uint32_t halRate, uint8_t* index);
uint32_t wlanTxPwrMgr_GetMaxTxPwrCap(tHalMacContext* pMac, uint8_t bssIdx, int8_t* dBm);
int8_t wlanTxPwrMgr_ReturnTxMgmtPwr(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t wlanTxPwrMgr_GetCurrentTxPwrDbmForBss(tHalMacContext* pMac, uint8_t bssIdx, int8_t* dBm);
uint32_t wlanTxPwrMgr_GetCurrentTxPwrDbm(tHalMacContext* pMac, int8_t* dBm);

// Regulatory limits and the rate-to-power table.
int8_t wlanTxPwrMgr_GetRegDomainLimitForChannel(tHalMacContext* pMac, uint8_t channel, uint32_t cbState);
uint32_t wlanTxPwrMgr_SetRegDomainLimitForChannel(tHalMacContext* pMac, uint8_t bssIdx, uint8_t channel,
                                                  uint32_t cbState);
uint32_t wlanTxPwrMgr_CreateR2PTable(tHalMacContext* pMac, uint32_t bssIdx, uint32_t first, uint32_t end,
                                     uint32_t writeToFw, uint32_t channel, uint32_t cbState);
uint32_t wlanTxPwrMgr_UpdateTxPwrOnRegDomainChange(tHalMacContext* pMac);

// Software templates (type 1: control; subtype 26 PS-Poll, 28 CTS).
uint32_t wlanTxPwrMgr_GetSwTemplateRateIndex(tHalMacContext* pMac, uint8_t bssIdx, uint32_t type, uint32_t subtype,
                                             uint32_t* rate);
uint32_t wlanTxPwrMgr_GetSwTemplateTxPower(tHalMacContext* pMac, uint8_t bssIdx, uint32_t type, uint32_t subtype,
                                           uint8_t* power);
uint32_t wlanTxPwrMgr_UpdateSwTemplateTxPwrPerBss(tHalMacContext* pMac, uint8_t bssIdx, uint32_t halRate,
                                                  uint32_t type, uint32_t subtype);
uint32_t wlanTxPwrMgr_SetSwCappedPwrCtrlReg(tHalMacContext* pMac, uint8_t bssIdx, int8_t dBm);
