// The host's periodic TX patterns: see hal_ps_txptrn.h.
#include "hal_ps_txptrn.h"

#include <cstring>

#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_util.h"
#include "wlan_pal.h"

namespace {

constexpr uint16_t kSlmAddPtrn = 0x141, kSlmDelPtrn = 0x142;
constexpr uint32_t kMaxSta = 41, kMaxPatterns = 6, kMinSize = 15, kMaxSize = 1536;
constexpr uint8_t kStationRole = 3;

uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The SLM message: the request's body from byte 8 under the SLM id.
uint32_t to_slm(tHalMacContext* pMac, const uint8_t* req, uint16_t id, uint32_t len) {
  void* buf = nullptr;
  if (palAllocateCommandBuff(&buf, len) != 0 || !buf) return 28;
  uint8_t* m = static_cast<uint8_t*>(buf);
  std::memset(m, 0, 8);
  std::memcpy(m + 8, req + 8, len - 8);
  st16(m, id);
  st16(m + 2, static_cast<uint16_t>(len));
  return halSendSlmMsg(pMac, m, len);
}

uint8_t bss_of_sta(tHalMacContext* pMac, uint8_t staIdx) {
  return staIdx < kMaxSta && hal_table::sta_valid(pMac, staIdx) ? hal_table::g_sta[staIdx].bssIdx : 2;
}

}  // namespace

uint32_t halMsg_FwPeriodicTxPtrnErrorInd(tHalMacContext* pMac, uint8_t bssIdx, uint8_t selfStaIdx, uint32_t status,
                                         uint32_t bitmap) {
  HAL_LOG(pMac, 2, "halMsg_FwPeriodicTxPtrnErrorInd:Status: (0x%x)\n, SelfStaIdx: %d, ptrnBitmap: %d", status,
          selfStaIdx, bitmap);
  uint8_t* m = halUtil_NewHostMsg(pMac, HAL_PERIODIC_TX_PTRN_FW_IND, HAL_PERIODIC_TX_PTRN_FW_IND_LEN);
  if (!m) return 28;
  m[8] = bssIdx;
  m[9] = selfStaIdx;
  st32(m + 12, status);
  st32(m + 16, bitmap);
  return halSendUmacMsg(pMac, m, HAL_PERIODIC_TX_PTRN_FW_IND_LEN);
}

uint32_t halPS_AddPeriodicTxPtrnToFw(tHalMacContext* pMac, void* msg, uint32_t len) {
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  if (!m) return 5;
  const uint8_t staIdx = len > 9 ? m[8] : 255, id = len > 9 ? m[9] : 255;
  const uint16_t size = len >= 12 ? static_cast<uint16_t>(m[10] | m[11] << 8) : 0;
  const uint32_t interval = len >= 16 ? ld32(m + 12) : 0;
  const uint8_t bssIdx = bss_of_sta(pMac, staIdx);
  uint32_t status = 0;
  if (staIdx >= kMaxSta) {
    HAL_LOG(pMac, 2, "halPS_AddPeriodicTxPtrnToFw: Invalid SelfStaIdx\n");
    status = 7;
  } else if (!hal_table::sta_valid(pMac, staIdx)) {
    HAL_LOG(pMac, 2, "halPS_AddPeriodicTxPtrnToFw: Invalid SelfSta");
    status = 14;
  } else if (bssIdx >= HAL_NUM_BSSID || !hal_table::bss_valid(pMac, bssIdx)) {
    HAL_LOG(pMac, 2, "halPS_AddPeriodicTxPtrnToFw: BssIdx %d not valid", bssIdx);
    status = 16;
  } else if (hal_table::g_bss[bssIdx].systemRole != kStationRole) {
    HAL_LOG(pMac, 2, "halPS_AddPeriodicTxPtrnToFw: BssIdx %d not in STA mode", bssIdx);
    status = 5;
  } else {
    // The pattern must lie in the request, and an 802.3 frame (type/length below
    // 1536) must hold its 8-byte LLC/SNAP header: the conversion takes 22 bytes.
    const bool fits = len >= 16u + size && size >= kMinSize && size <= kMaxSize;
    const bool llcShort = fits && (static_cast<uint32_t>(m[16 + 12]) << 8 | m[16 + 13]) < 1536 && size < 22;
    if (!fits || id >= kMaxPatterns || llcShort) {
      HAL_LOG(pMac, 2, "halPS_AddPeriodicTxPtrnToFw: Error in pattern size (%d) Id (%d)", size, id);
      status = 6;
    }
  }
  if (status == 0) {
    HAL_LOG(pMac, 3, "halPS_AddPeriodicTxPtrnToFw: Ptrn size (%u) Id (%u) Interval (%u) SelfStaidx: %u\n", size, id,
            interval, staIdx);
    HAL_LOG(pMac, 3, "halPS_AddPeriodicTxPtrnToFw: Send Add TX ptrn to fw ");
    status = to_slm(pMac, m, kSlmAddPtrn, 16u + size);
  }
  palFreeCommandBuff(msg);
  if (status != 0) halMsg_FwPeriodicTxPtrnErrorInd(pMac, bssIdx, staIdx, status, id < 32 ? 1u << id : 0);
  return status;
}

uint32_t halPS_DelPeriodicTxPtrnToFw(tHalMacContext* pMac, void* msg, uint32_t len) {
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  if (!m) return 5;
  const uint8_t staIdx = len > 8 ? m[8] : 255;
  const uint32_t bitmap = len >= 16 ? ld32(m + 12) : 0;
  const uint8_t bssIdx = bss_of_sta(pMac, staIdx);
  uint32_t status = 0;
  if (staIdx >= kMaxSta || len < 16) {
    HAL_LOG(pMac, 2, "halPS_AddPeriodicTxPtrnToFw: Invalid SelfStaIdx\n");
    status = 7;
  } else if (!hal_table::sta_valid(pMac, staIdx)) {
    HAL_LOG(pMac, 2, "halPS_AddPeriodicTxPtrnToFw: Invalid SelfSta");
    status = 14;
  } else {
    HAL_LOG(pMac, 3, "halPS_DelPeriodicTxPtrnToFw:: Ptrn id bitmap (%u) SelfStaidx: %u\n", bitmap, staIdx);
    status = to_slm(pMac, m, kSlmDelPtrn, 16);
  }
  palFreeCommandBuff(msg);
  if (status != 0) halMsg_FwPeriodicTxPtrnErrorInd(pMac, bssIdx, staIdx, status, bitmap);
  return status;
}
