// The receive processor's interrupts: the beacon events of the two RXP contexts
// (TIM bit set or cleared, DTIM, channel-switch and quiet elements appearing and
// vanishing), the device-wide end of service period, address-2 miss, More Data
// cleared and out-of-memory sources; their registration with the HAL's
// dispatcher, tied to the BSS they concern, and the SLM jobs 26 and 49 that do the
// work the interrupt context hands on.
#pragma once

#include <cstdint>

struct tHalBssEntry;

// Sources of the BSS context (type 1) and of the P2P context (other types).
constexpr uint32_t SLM_RXP_TIM_SET = 54, SLM_RXP_TIM_CLEAR = 55, SLM_RXP_DTIM = 52;
constexpr uint32_t SLM_RXP_P2P_TIM_SET = 69, SLM_RXP_P2P_TIM_CLEAR = 70, SLM_RXP_P2P_DTIM = 67;
constexpr uint32_t SLM_RXP_EID_BSS = 149, SLM_RXP_EID_P2P = 153;  // EID 0 present, EID 1 present, EID 0 absent, EID 1 absent
// Device-wide sources.
constexpr uint32_t SLM_RXP_EOSP = 56, SLM_RXP_A2_MISS = 58, SLM_RXP_MORE_DATA_CLEAR = 59, SLM_RXP_OOM = 60;
constexpr uint8_t SLM_JOB_RXP_INTR = 26, SLM_JOB_RXP_OOM = 49;
constexpr uint32_t SLM_RXP_OOM_REARM_US = 3000000;

// Job 26 and 49 parameters: the BSS entry pointer, then the source.
void slmRxpJobSet(uint8_t* params, tHalBssEntry* bss, uint32_t source);
void slmRxpJobGet(const uint8_t* params, tHalBssEntry** bss, uint32_t* source);

uint32_t slmRxpInitInterrupts(void);
uint32_t slmRxpDeinitInterrupts(void);
// The BSS's set registered with the BSS as context (the set chosen by its RXP
// context type is remembered), released, and put back to the defaults without a BSS.
void slmRxpRegisterBssIntr(tHalBssEntry* bss);
void slmRxpDeregisterBssIntr(tHalBssEntry* bss);
void slmRxpResetBssIntr(tHalBssEntry* bss);
uint32_t slmRxpIntrIndJob(void* params);
// Job 26's work by source: TIM (54, 69), DTIM (52, 67), end of service period (56) and
// address-2 miss (58); each checks the BSS entry first, and the caller clears the source.
void slmIsrRxpTimBitSet(tHalBssEntry* bss, uint32_t source);
void slmIsrRxpP2pTimBitSet(tHalBssEntry* bss, uint32_t source);
void slmIsrRxpDtimBitSet(tHalBssEntry* bss, uint32_t source);
void slmIsrRxpP2pDtimBitSet(tHalBssEntry* bss, uint32_t source);
void slmIsrRxpEosp(tHalBssEntry* bss, uint32_t source);
void slmIsrRxpA2Miss(tHalBssEntry* bss, uint32_t source);
uint32_t slmRxpSysOutOfMemoryJob(void* params);
// Interrupt-context handlers of the sources that need no job.
uint32_t slmIsrRxpTimClear(void* context, uint32_t source);
uint32_t slmIsrRxpP2pTimClear(void* context, uint32_t source);
uint32_t slmIsrRxpMoreDataClear(void* context, uint32_t source);
uint32_t slmIsrRxpEid0PresentHandler(void* context, uint32_t source);
uint32_t slmIsrRxpEid1PresentHandler(void* context, uint32_t source);
uint32_t slmIsrRxpEid0AbsentHandler(void* context, uint32_t source);
uint32_t slmIsrRxpEid1AbsentHandler(void* context, uint32_t source);
// The out-of-memory re-enable timer's callback.
void slmRxpOOMIntEnableTimeoutHandler(void* context);
// At a BSS's set-up or deletion (under the PS lock): every other valid BSS whose
// registered set is not the one its RXP context type now selects gets its old set put
// back to the defaults and the new one registered with the BSS (left to the defaults
// while another BSS holds it). Returns 0.
uint32_t PwrSave_ReinitRxpIntrOnTsfChange(uint8_t exceptBssIdx);
// The set registered for BSS 0 or 1: 0 none, 1 the BSS context's, 2 the P2P context's.
uint8_t slmRxpRegisteredSet(uint8_t bssIdx);
// The quiet period the RXP's quiet element announces: `quiet` holds its count, period,
// duration (u16, TU) and offset (u16, TU) as the RXP captured them; a duration above
// 5 s is refused. The stop ends the BSS's quiet period and its two timers.
void slmQuietStart(tHalBssEntry* bss, const uint8_t* quiet);
void slmQuietStop(uint8_t bssIdx);
