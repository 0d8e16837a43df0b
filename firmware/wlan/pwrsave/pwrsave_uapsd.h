// U-APSD of a station BSS in BMPS: trigger frames, service periods closed by EOSP
// or their timeout, the per-AC service-interval timers and their periods, the
// speculative PS-Poll, and dynamic WMM power save (PM0 under heavy traffic, back to
// PM1 with U-APSD when idle).
#pragma once

#include <cstdint>

struct tHalBssEntry;

// MAC counters the dynamic WMM power save measures traffic on.
constexpr uint32_t PWRSAVE_REG_RX_DMA_CNT = 0xFB08248C;   // received frames
constexpr uint32_t PWRSAVE_REG_DPU_TX_CNT = 0xFB081800;   // transmitted packets (16 bits used)
// The dynamic WMM power-save CFG items, in the order of their configuration words.
constexpr uint32_t PWRSAVE_CFG_MAX_CONSEC_SP = 201, PWRSAVE_CFG_RX_ACT_THRESH = 202, PWRSAVE_CFG_TX_ACT_THRESH = 203,
                   PWRSAVE_CFG_RX_ACT_PERIOD = 204, PWRSAVE_CFG_TX_ACT_PERIOD = 205, PWRSAVE_CFG_MAX_PS_POLL = 206,
                   PWRSAVE_CFG_MAX_INACT_EVALS = 207, PWRSAVE_CFG_DYN_WMM_PS = 208;
constexpr uint32_t PWRSAVE_TRG_FRM_LEN = 70;
// Job 27 reasons of the AC trigger timers (BK..VO: 2..5) and of the speculative PS-Poll.
constexpr uint8_t PWRSAVE_TIMER_KIND_AC_TRIGGER = 2, PWRSAVE_TIMER_KIND_SPEC_PS_POLL = 8;

// --- Service periods and dynamic WMM power save -----------------------------------------
void PwrSaveBmps_SendTrgFrm(const tHalBssEntry* bss, uint32_t ac);
void PwrSaveUapsd_BuildTrgFrmTemplate(tHalBssEntry* bss);
void PwrSaveUapsd_UapsdTimerHandler(void* bss);
// 1 when *periodUs holds the AC timer's new period.
uint32_t PwrSaveUapsd_GetAcSiPeriod(tHalBssEntry* bss, uint32_t ac, uint32_t* periodUs);
uint32_t PwrSaveUapsd_AcSiTimeout(uint32_t ac, tHalBssEntry* bss, uint32_t* periodUs);
void PwrSaveUapsd_StartTxActivityTimer(uint32_t bssIdx, uint32_t reRef);
void PwrSaveUapsd_StartRxActivityTimer(uint32_t bssIdx, uint32_t reRef);
void PwrSaveUapsd_TxActivityTimerHandler(void* bss);
void PwrSaveUapsd_RxActivityTimerHandler(void* bss);
// Stops the RX and TX activity timers (before a switch to PM0).
void PwrSaveUapsd_StopActivityTimers(tHalBssEntry* bss);
void PwrSaveUapsd_ReInitDynWmmPsOperation(uint32_t bssIdx);
void PwrSaveUapsd_StartDataInactivityTimer(uint32_t bssIdx, uint32_t reRef);
void PwrSaveUapsd_DataInactivityTimerHandler(void* bss);
void PwrSaveUapsd_PrepareSwitchToPm0Mode(uint32_t bssIdx, uint32_t sendNull);
void PwrSaveUapsd_PrepareSwitchToPm1Mode(uint32_t bssIdx, uint32_t sendNull);
uint32_t PwrSaveUapsd_ResetToPm1Mode(uint32_t wakeUp);
// The TX counter after the wrap rule (written 0 when it is about to wrap).
uint32_t PwrSaveUapsd_TxCountAfterWrapRule(const char* caller);

// --- Trigger timers, speculative PS-Poll, set-up ----------------------------------------
void PwrSave_BkTrgTimerCb(void* bss);
void PwrSave_BeTrgTimerCb(void* bss);
void PwrSave_ViTrgTimerCb(void* bss);
void PwrSave_VoTrgTimerCb(void* bss);
// The expiry callback of AC 0-3.
typedef void (*PwrSaveAcTrgTimerCb)(void* bss);
extern const PwrSaveAcTrgTimerCb kPwrSaveAcTrgTimerCb[4];
void PwrSave_SpecPsPollTimerCb(void* bss);
void PwrSaveUtility_AcTrigTimerWork(uint32_t ac, tHalBssEntry* bss);
void PwrSaveUtility_RestartAcTrigTimer(tHalBssEntry* bss, uint32_t ac, uint32_t mode);
void SpecPsPollTimerHandler(tHalBssEntry* bss);
void PwrSaveUtility_StartSpecPsPollTimer(tHalBssEntry* bss, uint32_t ac);
void slmPsSetUapsdDeliveryAcs(tHalBssEntry* bss, uint32_t ac0, uint32_t ac1, uint32_t ac2, uint32_t ac3);
uint32_t PwrSaveUapsd_FirstFullAc(uint32_t mask);
void PwrSaveUapsd_LogDynWmmPsConfig(void);
void PwrSaveUapsd_DynamicWmmPsInit(uint32_t bssIdx);
void PwrSaveUapsd_DynamicWmmPsDeInit(uint32_t bssIdx);
void PwrSaveUapsd_UpdateTimEnabledAc(uint32_t bssIdx);
// A scan starts (0) or ended (1): logged for every U-APSD BSS, inside the MAC interrupt
// hold; no state changes.
void PwrSaveUapsd_ScanStartStop(uint32_t scanEnded);
