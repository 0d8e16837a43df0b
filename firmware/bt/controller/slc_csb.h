// The connectionless slave broadcast and the synchronization train on the
// controller's side: their jobs (kinds 63 and 64), their frames (descriptors 60
// and 61) and the link controller's set-ups for them. The link manager keeps the
// records (LLM_csb, LLM_syncTrain) and posts the first jobs.
#pragma once

#include <cstdint>

struct SLC_DispatchJob;
struct SLC_ActivityCtx;

// The broadcast's three encryption words (registers 0x07C-0x084), which the link
// manager sets with the broadcast key, and its flags (bit 2: timing reports,
// notification 158 at every broadcast).
extern uint32_t SLC_csbCipherWords[3];
extern uint8_t SLC_csbFlags;
constexpr uint8_t SLC_CSB_TIMING_REPORTS = 0x04;
constexpr uint32_t SLC_SYNC_TRAIN_PAYLOAD = 28;

struct SLC_CsbStats {
  uint32_t train_packets;
  uint32_t broadcast_by_type[16];
};
extern SLC_CsbStats SLC_csbStats;

uint32_t SLC_CsbTransmit(SLC_DispatchJob* job);
uint32_t SLC_SyncTrainEvent(SLC_DispatchJob* job);
uint32_t SLC_CsbTx(SLC_ActivityCtx* next);
uint32_t SLC_CsbRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_SyncTrainTx(SLC_ActivityCtx* next);
// The link controller's set-ups.
void PFAL_LC_SetupSyncTrainTx(void);
void PFAL_LC_SetupBroadcastTx(void);
void PFAL_LC_SetupSyncScanRx(void);
void PFAL_LC_SetupSyncTrainRx(void);
void PFAL_LC_BuildSyncTrain(void);
// The train channel of the current step (0-78).
uint8_t SLC_SyncTrainChannel(void);
