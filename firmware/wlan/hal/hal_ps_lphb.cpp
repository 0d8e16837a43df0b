// The host's low-power heartbeat configuration and the firmware's indication: see
// hal_ps_lphb.h.
#include "hal_ps_lphb.h"

#include <cstring>

#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_util.h"
#include "wlan_pal.h"

namespace {

constexpr uint16_t kSlmLphb = 0x13E;
constexpr uint8_t kStationRole = 3;
// Also the "none found" result of station_bss: an index of 2 lies past the table, so configure
// tests for it with >= before using the index.
constexpr uint32_t kNumBss = 2;

// The multi-byte fields sit at odd offsets (+9, +11, +15), so they go through memcpy; a cast to a
// wider pointer could fault or break aliasing rules.
uint16_t ld16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The last valid station-mode BSS, or kNumBss.
uint8_t station_bss(tHalMacContext* pMac) {
  uint8_t found = kNumBss;
  for (uint8_t b = 0; b < kNumBss; ++b)
    if (hal_table::bss_valid(pMac, b) && hal_table::g_bss[b].systemRole == kStationRole) found = b;
  return found;
}

// The return value tells whether the answer went out, not whether the request was accepted: a
// request refused with status 5 still returns 0 here once its answer is sent. 28 means no buffer,
// 5 a failed send, after which the message is freed here.
uint32_t answer(tHalMacContext* pMac, uint8_t session, uint32_t status, uint16_t cmd) {
  HAL_LOG(pMac, 3, "LPHB RSP: Cmd type %d", cmd);
  uint8_t* m = halUtil_NewHostMsg(pMac, HAL_LPHB_CFG_RSP, HAL_LPHB_CFG_RSP_LEN);
  if (!m) return 28;
  m[8] = session;
  st32(m + 9, status);
  st16(m + 13, cmd);
  if (halSendUmacMsg(pMac, m, HAL_LPHB_CFG_RSP_LEN) == 0) return 0;
  palFreeCommandBuff(m);
  return 5;
}

// The request bytes each command reads (6 reads none).
uint32_t needed(uint16_t cmd, const uint8_t* req, uint32_t len) {
  switch (cmd) {
    case 1: return 13;
    case 2: return 37;
    case 3:
    // The length word at +15 is read once 19 bytes are known to exist; a shorter request gets 19,
    // which exceeds its length and so fails the caller's check. An 8-byte filter needs 27 bytes,
    // so a request of 26 is refused.
    case 5: return len >= 19 ? 19 + ld32(req + 15) : 19;
    case 4: return 33;
    default: return 11;
  }
}

}  // namespace

namespace {

// The configuration request's work; the caller frees the request.
uint32_t configure(tHalMacContext* pMac, const uint8_t* req, uint32_t len) {
  // The command word ends at +10, so below 11 bytes the answer carries command 0, and the session
  // only if byte 8 arrived.
  if (len < 11) return answer(pMac, len > 8 ? req[8] : 0, 5, 0);
  const uint8_t session = req[8];
  const uint16_t cmd = ld16(req + 9);
  const uint8_t bssIdx = station_bss(pMac);
  if (bssIdx >= kNumBss) {
    HAL_LOG(pMac, 2, "%s: %d: LPHB: no station BSS", __func__, __LINE__);
    return answer(pMac, session, 16, cmd);
  }
  // An unknown command is logged and answered with status 0, yet nothing goes to the link manager.
  if (cmd == 0 || cmd > 6) {
    HAL_LOG(pMac, 2, "%s: %d: LPHB: Incorrect Heartbeat configuration type", __func__, __LINE__);
    return answer(pMac, session, 0, cmd);
  }
  // The filter is copied into the 88-byte message: longer than 31 bytes it is refused.
  if ((cmd == 3 || cmd == 5) && len >= 19 && ld32(req + 15) > HAL_LPHB_FILTER_MAX) {
    HAL_LOG(pMac, 2, "%s: %d: LPHB : filter length %d refused", __func__, __LINE__, ld32(req + 15));
    return answer(pMac, session, 5, cmd);
  }
  // Keep this after the filter limit: needed() adds the host's 32-bit length to 19, and a huge
  // length could wrap to a small sum.
  if (len < needed(cmd, req, len)) return answer(pMac, session, 5, cmd);
  void* buf = nullptr;
  if (palAllocateCommandBuff(&buf, HAL_LPHB_SLM_MSG_LEN) != 0 || !buf) return answer(pMac, session, 28, cmd);
  uint8_t* m = static_cast<uint8_t*>(buf);
  // Zeroing matters because each command fills just part of the 88 bytes; a 3-byte filter ends at
  // +26 and the rest must go out as zero.
  std::memset(m, 0, HAL_LPHB_SLM_MSG_LEN);
  st16(m, kSlmLphb);
  st16(m + 2, HAL_LPHB_SLM_MSG_LEN);
  m[8] = bssIdx;
  m[12] = session;
  st16(m + 14, cmd);
  HAL_LOG(pMac, 3, "LPHB REQ: CMD type: %d", cmd);
  switch (cmd) {
    case 1:
      m[16] = req[11] ? 1 : 0;
      m[17] = req[12];
      HAL_LOG(pMac, 3, "%s: %d: LPHB : heartbeat enable = %d", __func__, __LINE__, m[16]);
      break;
    case 2:
      // The TCP timeout is widened to 32 bits here, while the UDP command stores its timeout in 16
      // bits at +18. The two layouts differ on both sides, so they cannot share a copy.
      st32(m + 16, ld16(req + 23));
      std::memcpy(m + 20, req + 19, 2);
      std::memcpy(m + 22, req + 21, 2);
      std::memcpy(m + 24, req + 11, 4);
      std::memcpy(m + 28, req + 15, 4);
      std::memcpy(m + 32, req + 25, 6);
      std::memcpy(m + 38, req + 31, 2);
      std::memcpy(m + 40, req + 33, 4);
      HAL_LOG(pMac, 3, "%s: %d: LPHB : TCP sport %d, dport %d, sn =%u, sIP= 0x%x, dIP= 0x%x, period=%d, timeout = %d",
              __func__, __LINE__, ld16(req + 19), ld16(req + 21), ld32(req + 33), ld32(req + 11), ld32(req + 15),
              ld16(req + 31), ld16(req + 23));
      break;
    case 3:
    case 5: {
      const uint32_t n = ld32(req + 15);
      std::memcpy(m + 16, req + 11, 4);
      st32(m + 20, n);
      // The largest accepted filter, 31 bytes, ends at +54, well inside the message.
      if (n) std::memcpy(m + 24, req + 19, n);
      HAL_LOG(pMac, 3, "%s: %d: LPHB : PKT FILTER Type: %d, Len: %d, Offset: %d", __func__, __LINE__, cmd, n,
              ld32(req + 11));
      break;
    }
    // In the request the UDP period is at +23 and the timeout at +25; in the TCP request +23 is
    // the timeout and the period is at +31.
    case 4:
      std::memcpy(m + 16, req + 23, 2);
      std::memcpy(m + 18, req + 25, 2);
      std::memcpy(m + 20, req + 19, 2);
      std::memcpy(m + 22, req + 21, 2);
      std::memcpy(m + 24, req + 11, 4);
      std::memcpy(m + 28, req + 15, 4);
      std::memcpy(m + 32, req + 27, 6);
      HAL_LOG(pMac, 3, "%s: %d: LPHB : UDP sport %d, dport %d, sIP= 0x%x, dIP= 0x%x, period=%d, timeout = %d",
              __func__, __LINE__, ld16(req + 19), ld16(req + 21), ld32(req + 11), ld32(req + 15), ld16(req + 23),
              ld16(req + 25));
      break;
    default: break;
  }
  halSendSlmMsg(pMac, m, HAL_LPHB_SLM_MSG_LEN);
  return answer(pMac, session, 0, cmd);
}

}  // namespace

// The host's request is this handler's: it is freed on every path.
uint32_t halPS_SetLowPowerHeartBeatInFw(tHalMacContext* pMac, void* msg, uint32_t len) {
  // configure has many early returns and frees the request on none of them, so the single free
  // below covers them all.
  const uint32_t status = configure(pMac, static_cast<const uint8_t*>(msg), len);
  palFreeCommandBuff(msg);
  return status;
}

// The firmware puts the session at +8 and the BSS at +9, the host expects them the other way
// round, hence the crossed copies. Under 12 bytes the reason at +11 would be missing, so the
// message is refused with 5.
uint32_t halPS_HandleFwLowPowerHeartBeatIndication(tHalMacContext* pMac, void* msg, uint32_t len) {
  const uint8_t* fw = static_cast<const uint8_t*>(msg);
  if (len < 12) return 5;
  uint8_t* m = halUtil_NewHostMsg(pMac, HAL_LPHB_IND, HAL_LPHB_IND_LEN);
  if (!m) return 28;
  m[8] = fw[9];
  m[9] = fw[8];
  m[10] = fw[10];
  m[11] = fw[11];
  HAL_LOG(pMac, 3, "%s: %d: LPHB IND: sent proto:%d, sessionIdx: %d, bssIdx: %d, ReasonType: %d", __func__, __LINE__,
          m[10], m[9], m[8], m[11]);
  return halSendUmacMsg(pMac, m, HAL_LPHB_IND_LEN);
}
