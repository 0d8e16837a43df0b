// The HAL statistics: the blocks of the host's statistics response, filled from the
// TPE's per-station statistics area, the DPU descriptors' counter bytes and counter
// registers of the RXP, the ADU and two further units; the "Mac Stats" module row with
// its shadow tables; the statistics clean-up of a station or a DPU descriptor.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_STATS_COUNTERS = 41;  // the TPE counters of a station's formulas
constexpr uint32_t HAL_STATS_TX_BLOCK = 96;
constexpr uint32_t HAL_STATS_GLOBAL_RX_BLOCK = 32;
constexpr uint32_t HAL_STATS_CLASS_B_BLOCK = 80;
constexpr uint32_t HAL_STATS_RX_BLOCK = 24;
constexpr uint32_t HAL_STATS_AGGR_BLOCK = 24;
constexpr uint32_t HAL_STATS_TPE_AREA_MAX = 640;  // the first chip revision's layout
constexpr uint32_t HAL_STATS_DPU_WORDS = 4;
constexpr uint32_t HAL_STATS_DPU_RECORDS = 43;

// A station's record: three groups of four counters {overflow count, last value}, the
// current values they follow, and the counter records of its two DPU descriptors.
struct tHalStatsCounter {
  uint32_t overflow, last;
};
struct tHalStaStatsRecord {
  tHalStatsCounter group[3][4];
  uint32_t current[3][4];
  uint32_t dpu[2][HAL_STATS_DPU_WORDS];
};

// The four areas (kept beside the HAL context; the module row points them) and the
// global totals of the three groups.
struct tHalStatsState {
  tHalStaStatsRecord* perSta;
  uint32_t (*lastValue)[HAL_STATS_COUNTERS];
  uint32_t (*overflow)[HAL_STATS_COUNTERS];
  uint32_t (*dpuOverflow)[HAL_STATS_DPU_WORDS];
  uint64_t totals[3][4];
};
extern tHalStatsState gHalStats;

// Module row 23 "Mac Stats".
uint32_t halMacStats_Open(tHalMacContext* pMac, void* parameter);
uint32_t halMacStats_Close(tHalMacContext* pMac, void* parameter);

// The TPE byte offset of counter k of the formulas (W[k] counts its overflows).
uint32_t halStats_CounterOffset(uint32_t k);
// One statistics read of a station's TPE area: each counter that reads lower than its
// last value counts an overflow, then becomes the last value. (A counter that wraps
// twice between two reads is counted once.)
void halStats_TrackOverflows(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* tpeArea);

void halStats_FillPerStaTxStats(tHalMacContext* pMac, uint8_t* out, const uint8_t* tpeArea, uint8_t staIdx);
void halStats_FillGlobalRxStats(tHalMacContext* pMac, uint8_t* out, uint8_t staIdx);
void __halMacHandlePEGlobalClassBStatsReq(tHalMacContext* pMac, uint8_t* out, uint8_t staIdx);
void halStats_FillPerStaRxStats(tHalMacContext* pMac, uint8_t* out, const uint8_t* tpeArea, uint8_t staIdx);
void halStats_FillPerStaAggrStats(tHalMacContext* pMac, uint8_t* out, const uint8_t* tpeArea, uint8_t staIdx);
// Fields 12, 20, 24 and 28 of a block laid out as the global receive block.
void halStats_FillTxRateInfo(tHalMacContext* pMac, uint8_t* out, uint8_t staIdx);

uint32_t halStats_DelSta(tHalMacContext* pMac, uint8_t staIdx);
void halStats_ClearStaShadows(tHalMacContext* pMac, uint8_t staIdx);
void halStats_ClearDpuStats(tHalMacContext* pMac, uint8_t dpuIdx);

// --- The statistics messages ------------------------------------------------------------
constexpr uint16_t WLAN_HAL_GET_STATS_REQ = 46, WLAN_HAL_GET_STATS_RSP = 47;
constexpr uint16_t WLAN_HAL_TSM_STATS_REQ = 168, WLAN_HAL_TSM_STATS_RSP = 169;
constexpr uint32_t HAL_GET_STATS_REQ_LEN = 16, HAL_TSM_STATS_REQ_LEN = 15, HAL_TSM_STATS_RSP_LEN = 33;
// The deferred response's holder: the response, its length, its RSSI word.
struct tHalStatsRspHolder {
  uint8_t* rsp;
  uint32_t length;
  uint8_t* rssi;
};
// The blocks' bytes a mask selects (bits 0, 1, 2, 3 and 5).
uint32_t halStats_BlockBytes(uint32_t mask);
uint32_t halMsg_GetStatsReq(tHalMacContext* pMac, void* msg, uint32_t len);
// The immediate form builds and sends; the deferred form builds into a new holder.
uint32_t halMsg_GetStatsRsp(tHalMacContext* pMac, uint32_t staIdx, uint32_t mask, uint32_t rssi, uint32_t valid);
uint32_t halMsg_FormGetStatsRsp(tHalMacContext* pMac, uint32_t staIdx, uint32_t mask, uint32_t valid,
                                tHalStatsRspHolder** holder);
// Sends a built response (to the WMI layer while it is active) and takes it over.
uint32_t halMsg_SendGetStatsRsp(tHalMacContext* pMac, uint8_t* rsp, uint32_t length, uint32_t staIdx);
uint32_t halMsg_GetTSMStatsRsp(tHalMacContext* pMac, void* msg, uint32_t len);
