// WMM admission control and the host's traffic-stream requests. A stream's user
// priority (bits 3-5 of the second TS-info byte) selects its access category; the
// medium time the access point granted goes to that category's TPE threshold and
// admission control is switched on for the category's backoff queue.
#include "hal_wmm.h"

#include <cstring>

#include "hal_context.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

using hal_bytes::ld16;

namespace {

constexpr uint32_t kUpToAc = 0xfffffa14;  // 2 bits per user priority
constexpr uint32_t kTsInfo = 2;           // element offsets
constexpr uint32_t kMediumTime = 55;

uint32_t add_one(tHalMacContext* pMac, uint32_t sta, uint32_t index, const uint8_t* element) {
  if (index >= HAL_WMM_TSPECS) {
    HAL_LOG(pMac, 2, "TSPEC index %d beyond the %d records\n", index, HAL_WMM_TSPECS);
    return 5;
  }
  if (sta >= pMac->hal.staTableSize) {
    HAL_LOG(pMac, 2, "Invalid staid 0x%x\n", sta);
    return 5;
  }
  tHalTspecRecord& r = pMac->hal.tspec[index];
  std::memcpy(r.tsInfo, element + kTsInfo, 3);
  r.staIdx = static_cast<uint16_t>(sta);
  if (!r.valid) r.valid = 1;
  if (!halTable_GetStaRateInfoPtr(pMac, static_cast<uint8_t>(sta))) {
    HAL_LOG(pMac, 2, "Failed to retrieve SoftMAC config for staid 0x%x\n", sta);
    return 5;
  }
  const uint32_t aci = halWmm_UpToAci(r.tsInfo[1] >> 3 & 7);
  HAL_LOG(pMac, 3, "==Admission Control Registers before adding TSPEC=====\n");
  halWmmDumpACRegs(pMac);
  if (halWmmUpdateTpeMediumTime(pMac, aci, ld16(element + kMediumTime)) != 0 ||
      halWmmAdmissionControlEnable(pMac, __halMTU_ac2BkoffIndex(pMac, aci), 1, aci) != 0)
    return 5;
  HAL_LOG(pMac, 3, "==Admission Control Registers after adding TSPEC=====\n");
  halWmmDumpACRegs(pMac);
  return 0;
}

uint32_t send_status(tHalMacContext* pMac, uint16_t type, uint32_t len, uint32_t status, const char* failed) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, len) != PAL_STATUS_SUCCESS || !mem) return 5;
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, len);
  hal_bytes::st16(m, type);
  hal_bytes::st32(m + 4, len);
  hal_bytes::st32(m + 8, status);
  const uint32_t r = halSendUmacMsg(pMac, m, len);
  if (r != 0) {
    halLog(pMac, 2, failed, __func__, __LINE__);
    palFreeCommandBuff(m);
  }
  return r;
}

// Answers a request, frees it and returns the status.
uint32_t answer(tHalMacContext* pMac, void* msg, uint16_t type, uint32_t len, uint32_t status, const char* failed) {
  send_status(pMac, type, len, status, failed);
  palFreeCommandBuff(msg);
  return status;
}

}  // namespace

uint32_t halWmm_UpToAci(uint32_t up) { return kUpToAc >> (2 * (up & 7)) & 3; }

uint32_t halWmmUpdateTpeMediumTime(tHalMacContext* pMac, uint32_t aci, uint32_t mediumTime) {
  if (aci > 3) {
    HAL_LOG(pMac, 2, "aci = %d is invalid \n", aci);
    return 5;
  }
  const uint32_t reg = aci < 2 ? HAL_TPE_MEDIUM_TIME_AC01 : HAL_TPE_MEDIUM_TIME_AC23;
  const uint32_t shift = (aci & 1) * 16;
  WLAN_Util_RegUpdateBits(reg, (mediumTime & 0xffff) << shift, 0xffffu << shift);
  return 0;
}

uint32_t halWmmAdmissionControlEnable(tHalMacContext*, uint32_t backoff, uint32_t enable, uint32_t aci) {
  if (backoff > 7) return 5;
  const uint32_t bits = 1u << (16 + backoff) | 1u << (24 + backoff);
  const uint32_t aciBits = 3u << (2 * backoff);
  uint32_t v = WLAN_Util_RegRead(HAL_TPE_ADMISSION_CTRL) & ~(bits | aciBits);
  if (enable) v |= bits | (aci & 3) << (2 * backoff);
  WLAN_Util_RegWrite(HAL_TPE_ADMISSION_CTRL, v);
  return 0;
}

void halWmmDumpACRegs(tHalMacContext* pMac) {
  HAL_LOG(pMac, 3, "RWLAN_TPE_SW_MEDIUM_TIME_THR_AC0_AC1_REG = 0x%x\n", WLAN_Util_RegRead(HAL_TPE_MEDIUM_TIME_AC01));
  HAL_LOG(pMac, 3, "RWLAN_TPE_SW_MEDIUM_TIME_THR_AC2_AC3_REG = 0x%x\n", WLAN_Util_RegRead(HAL_TPE_MEDIUM_TIME_AC23));
  HAL_LOG(pMac, 3, "RWLAN_TPE_SW_ADMISSION_CONTROL_CONTROL_REG_REG = 0x%x\n", WLAN_Util_RegRead(HAL_TPE_ADMISSION_CTRL));
}

uint32_t halWmmAddTspec(tHalMacContext* pMac, const uint8_t* tspec) {
  return add_one(pMac, ld16(tspec), ld16(tspec + 2), tspec + 4);
}

uint32_t halWmmDelTspec(tHalMacContext* pMac, const uint8_t* tspec) {
  const uint32_t sta = ld16(tspec), index = ld16(tspec + 2);
  if (index >= HAL_WMM_TSPECS || !pMac->hal.tspec[index].valid) {
    HAL_LOG(pMac, 2, "TSPEC not valid for handle %d\n", index);
    return 5;
  }
  if (sta >= pMac->hal.staTableSize) {
    HAL_LOG(pMac, 2, "Invalid staid 0x%x\n", sta);
    return 14;
  }
  tHalTspecRecord& r = pMac->hal.tspec[index];
  r.valid = 0;
  const uint32_t aci = halWmm_UpToAci(r.tsInfo[1] >> 3 & 7);
  halWmmDumpACRegs(pMac);
  const uint32_t status = halWmmAdmissionControlEnable(pMac, __halMTU_ac2BkoffIndex(pMac, aci), 0, aci);
  halWmmDumpACRegs(pMac);
  return status;
}

uint32_t halWmmAggrAddTspec(tHalMacContext* pMac, const uint8_t* aggr) {
  const uint32_t sta = ld16(aggr), bitmap = ld16(aggr + 2);
  uint32_t result = 0;
  for (uint32_t i = 0; i < HAL_WMM_TSPECS; ++i)
    if ((bitmap >> i & 1) && add_one(pMac, sta, i, aggr + 4 + HAL_WMM_TSPEC_ELEMENT * i) != 0) result = 5;
  return result;
}

// The requests carry the body from offset 8; a request shorter than its layout is
// answered 5 before any element is read.
uint32_t halMsg_AddTsReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  const uint32_t status = len < 12 + HAL_WMM_TSPEC_ELEMENT ? 5 : halWmmAddTspec(pMac, m + 8);
  return answer(pMac, msg, 33, 12, status, "%s: %d: WLAN_HAL_ADD_TS_RSP send Failed");
}

uint32_t halMsg_DelTsReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  const uint32_t status = len < 12 ? 5 : halWmmDelTspec(pMac, m + 8);
  return answer(pMac, msg, 35, 12, status, "%s: %d: WLAN_HAL_DEL_TS_RSP send Failed");
}

uint32_t halMsg_AggrAddTsReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  if (len >= 12) {
    const uint32_t bitmap = ld16(m + 10);
    uint32_t needed = 12;
    for (uint32_t i = 0; i < 16; ++i)
      if (bitmap >> i & 1) needed = 12 + HAL_WMM_TSPEC_ELEMENT * (i + 1);
    status = len < needed ? 5 : halWmmAggrAddTspec(pMac, m + 8);
  }
  return answer(pMac, msg, 118, 16, status, "%s: %d: WLAN_HAL_AGGR_ADD_TS_RSP  send Failed");
}
