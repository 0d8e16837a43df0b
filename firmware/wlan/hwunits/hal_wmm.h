// WMM admission control: the admitted traffic streams (TSPEC records) and the
// TPE's per-access-category medium time and admission-control enables; the
// host's traffic-stream requests that drive them. Part of the HAL library.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_WMM_TSPECS = 16;
constexpr uint32_t HAL_WMM_TSPEC_ELEMENT = 57;  // id, length, the 55-byte body
constexpr uint32_t HAL_TPE_MEDIUM_TIME_AC01 = 0xfb08212c;
constexpr uint32_t HAL_TPE_MEDIUM_TIME_AC23 = 0xfb082130;
constexpr uint32_t HAL_TPE_ADMISSION_CTRL = 0xfb082134;

// One admitted stream: valid, station, the TSPEC's three TS-info bytes.
struct tHalTspecRecord {
  uint8_t valid;
  uint16_t staIdx;
  uint8_t tsInfo[3];
};

// The access category of a user priority (0 best effort, 1 background, 2 video, 3 voice).
uint32_t halWmm_UpToAci(uint32_t up);
// tspec: u16 station, u16 TSPEC index, the TSPEC element (57 bytes).
uint32_t halWmmAddTspec(tHalMacContext* pMac, const uint8_t* tspec);
uint32_t halWmmDelTspec(tHalMacContext* pMac, const uint8_t* tspec);
// aggr: u16 station, u16 bitmap, element i at 4 + 57 i for each set bit i.
uint32_t halWmmAggrAddTspec(tHalMacContext* pMac, const uint8_t* aggr);
uint32_t halWmmUpdateTpeMediumTime(tHalMacContext* pMac, uint32_t aci, uint32_t mediumTime);
uint32_t halWmmAdmissionControlEnable(tHalMacContext* pMac, uint32_t backoff, uint32_t enable, uint32_t aci);
void halWmmDumpACRegs(tHalMacContext* pMac);

// Host messages ADD_TS (32), DEL_TS (34), AGGR_ADD_TS (117); each answers and frees.
uint32_t halMsg_AddTsReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_DelTsReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_AggrAddTsReq(tHalMacContext* pMac, void* msg, uint32_t len);

// Neighbours (the MTU and the station table; stand-ins until their issues).
uint32_t __halMTU_ac2BkoffIndex(tHalMacContext* pMac, uint32_t ac);
void* halTable_GetStaRateInfoPtr(tHalMacContext* pMac, uint8_t staIdx);
