// The receiver and transmitter of the FM radio block: their load sequences from
// the configuration items at power-up, the tuner preparation, and the start and
// stop of the cores and sample paths around each period of use.
#pragma once

#include <cstdint>

constexpr uint32_t PFAL_FM_RDS_DEMOD_BASE = 0xFB190080;

void PFAL_FM_RX_LoadConfig(void);
void PFAL_FM_TX_LoadConfig(void);
void PFAL_FM_RX_PrepareTuner(void);
void PFAL_FM_RX_StopTuner(void);
void PFAL_FM_RX_StartCore(void);
void PFAL_FM_RX_StopCore(void);
void PFAL_FM_RX_EnableOutput(uint8_t on);
void PFAL_FM_TX_StartCore(void);
void PFAL_FM_TX_StopCore(void);
void PFAL_FM_TX_EnableOutput(uint8_t on);
void PFAL_FM_RX_LoadDemodControl(void);
void PFAL_FM_RX_UpdateHardMute(void);

// Single load steps, run after the host writes their item.
void PFAL_FM_RX_LoadItem21(void);
void PFAL_FM_RX_LoadItem32(void);
void PFAL_FM_RX_LoadItem38(void);
void PFAL_FM_RX_LoadItems40to42(void);
void PFAL_FM_RX_LoadItem49(void);
void PFAL_FM_RX_LoadItem51(void);
void PFAL_FM_RX_LoadItem52(void);
void PFAL_FM_TX_LoadItem55(void);
void PFAL_FM_TX_LoadItem56(void);
