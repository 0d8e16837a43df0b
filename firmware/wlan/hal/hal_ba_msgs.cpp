// The block-ack messages: add session (recipient or originator), the add-BA
// confirmation of a recipient agreement, delete, and the trigger that reports
// the stations' next transmit sequence numbers. The sessions themselves are the
// block-ack unit's (hal_ba.h).
#include <cstring>

#include "hal_ba_ssn.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_life.h"
#include "hal_life_internal.h"
#include "hal_msg.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_callees.h"
#include "wlan_pal.h"
#include "wmi_links.h"

using hal_bytes::ld16;
using hal_bytes::st16;
using hal_bytes::st32;

namespace {

uint32_t check_sta(tHalMacContext* pMac, uint16_t sta) {
  if (sta > 0xff || halTable_IsStaValid(pMac, static_cast<uint8_t>(sta)) != 0) {
    HAL_LOG(pMac, 2, "Invalid STA Index %d\n", sta);
    return 7;
  }
  if (sta >= HAL_BA_STATIONS) {
    HAL_LOG(pMac, 2, "BA Can't be established for VSTA Index %d\n", sta);
    return 5;
  }
  return 0;
}

void send_session_rsp(tHalMacContext* pMac, uint32_t status, const tHalAddBaSessionReq* req, uint8_t sessionId,
                      uint16_t bufferSize) {
  uint8_t tail[8] = {};
  tail[1] = req ? req->tid : 0;
  tail[3] = sessionId;
  tail[4] = static_cast<uint8_t>(bufferSize);
  tail[5] = req ? static_cast<uint8_t>(req->staIdx) : 0;
  st16(tail + 6, req ? req->ssn : 0);
  if (hal_life::send_status(pMac, 58, HAL_ADD_BA_SESSION_RSP_LEN, status, tail, sizeof tail,
                            "%s: %d: WLAN_HAL_ADD_BA_SESSION_RSP send Failed") != 0 && req)
    HAL_LOG(pMac, 2, "halMsg_SessionBaRsp Failure for 0x%x 0x%x 0x%x status : 0x%x", req->staIdx, req->tid,
            req->direction, status);
}

}  // namespace

uint32_t halMsg_AddBASession(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* req = static_cast<tHalAddBaSessionReq*>(msg);
  uint32_t status = 0;
  uint16_t sessionId = 0, bufferSize = 0;
  if (len < sizeof(tHalAddBaSessionReq) || req->tid >= HAL_BA_TIDS) {
    status = 5;
  } else if ((status = check_sta(pMac, req->staIdx)) != 0) {
  } else if (req->direction == 1 && pMac->hal.thermalLevel != 0) {
    HAL_LOG(pMac, 2, "BA Can't be established Thermal Mitigation Current Level%d\n", pMac->hal.thermalLevel);
    status = 5;
  }
  const uint8_t* params = static_cast<uint8_t*>(msg) + 8;
  if (status == 0 && req->direction == 0) {
    bufferSize = req->bufferSize;
    status = baAllocateBuffer(pMac, &bufferSize);
    bool buffers = status == 0;
    if (status == 0) status = baAllocateSessionID(pMac, req->staIdx, req->tid, &sessionId);
    if (status == 0) {
      req->bufferSize = bufferSize;
      halBa_SetStaSessionIdx(pMac, req->staIdx, req->tid, sessionId);
      halBa_SetStaRecord(pMac, req->staIdx, req->tid, params);
      status = baAddBASession(pMac, params);
      if (status != 0) {
        HAL_LOG(pMac, 2, "Unable to add BA session for STA index %d, TID %d. Error code - [%d]\n", req->staIdx,
                req->tid, status);
        baReleaseSessionID(pMac, req->staIdx, req->tid);
        halBa_SetStaSessionIdx(pMac, req->staIdx, req->tid, HAL_BA_NO_SESSION);
      }
    }
    if (status != 0 && buffers) {
      baReleaseBuffer(pMac, bufferSize);
      HAL_LOG(pMac, 2, "baAllocateSessionID Failure for 0x%x 0x%x 0x%x", req->staIdx, req->tid, req->direction);
      halDumpBASessions(pMac);
    }
  } else if (status == 0) {
    bufferSize = req->bufferSize;
    halBa_SetStaRecord(pMac, req->staIdx, req->tid, params);
    status = baAddBASession(pMac, params);
  }
  HAL_LOG(pMac, 2, "WLAN_HAL_ADD_BA_SESSION_RSP sent \n");
  const bool valid = len >= sizeof(tHalAddBaSessionReq);
  if (!hal_life::host_mode()) {
    if (status == 0 && req->direction == 0 &&
        (!WLANWMI_SendAddBaReq ||
         WLANWMI_SendAddBaReq(pMac, static_cast<uint8_t>(sessionId), static_cast<uint8_t>(bufferSize)) != 0))
      HAL_LOG(pMac, 2, "%s WLANWMI_AddbaSessionRspHandler Failed 0x%x 0x%x", __func__, sessionId, bufferSize);
  } else {
    send_session_rsp(pMac, status, valid ? req : nullptr, static_cast<uint8_t>(sessionId), bufferSize);
  }
  palFreeCommandBuff(msg);
  return status;
}

uint32_t halMsg_AddBA(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  uint8_t token = 0;
  if (len >= HAL_ADD_BA_REQ_LEN) {
    const uint16_t id = m[8];
    const tHalBaState& b = pMac->hal.ba;
    if (id < b.maxSessions && (b.sessions[id] & 1)) {
      const uint16_t sta = b.sessions[id] >> 5;
      const uint8_t tid = b.sessions[id] >> 1 & 0xf;
      if (sta < HAL_BA_STATIONS && tid < HAL_BA_TIDS) {
        token = halBa_GetStaRecord(pMac, sta, tid)[8];
        status = baProcessTLAddBARsp(pMac, id);
      }
    }
  }
  palFreeCommandBuff(msg);
  if (hal_life::host_mode())
    hal_life::send_status(pMac, 39, HAL_ADD_BA_RSP_LEN, status, &token, 1, "%s: %d: WLAN_HAL_ADD_BA_RSP send Failed");
  return status;
}

uint32_t halMsg_DelBaReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* req = static_cast<const tHalDelBaReq*>(msg);
  uint32_t status = 5;
  if (len >= sizeof(tHalDelBaReq) && req->tid < HAL_BA_TIDS && (status = check_sta(pMac, req->staIdx)) == 0) {
    const tHalBaStaState& s = pMac->hal.ba.sta[req->staIdx];
    const bool active = req->direction == 0 ? (s.rxBitmap >> req->tid & 1) : (s.txBitmap >> req->tid & 1);
    if (!active) {
      HAL_LOG(pMac, 2, "No BA session is active for TID %d\n", req->tid);
      status = 6;
    } else {
      const uint8_t del[4] = {static_cast<uint8_t>(req->staIdx), 0, req->tid, req->direction};
      status = baDelBASession(pMac, del);
      if (status == 0 && req->direction == 0) {
        const uint8_t* rec = halBa_GetStaRecord(pMac, req->staIdx, req->tid);
        baReleaseBuffer(pMac, ld16(rec + HAL_BA_P_BUFSIZE));
        baReleaseSessionID(pMac, req->staIdx, req->tid);
        halBa_SetStaSessionIdx(pMac, req->staIdx, req->tid, HAL_BA_NO_SESSION);
      }
      if (status != 0)
        HAL_LOG(pMac, 2, "Unable to delete BA session for STA index %d, TID %d. Error code - [%d]\n", req->staIdx,
                req->tid, status);
    }
  }
  palFreeCommandBuff(msg);
  if (hal_life::host_mode())
    hal_life::send_status(pMac, 41, HAL_STATUS_RSP_LEN, status, nullptr, 0, "%s: %d: WLAN_HAL_DEL_BA_RSP send Failed");
  return status;
}

uint32_t halMsg_TriggerBA(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t n = len >= HAL_TRIGGER_BA_REQ_LEN ? ld16(m + 9) : 0;
  const uint32_t given = n;
  const bool fits = len >= HAL_TRIGGER_BA_REQ_LEN && len >= HAL_TRIGGER_BA_REQ_LEN + 2 * n &&
                    HAL_TRIGGER_BA_RSP_LEN + HAL_TRIGGER_BA_ENTRY * n <= HAL_MAX_MSG_BUFFER;
  if (!fits) n = 0;
  const uint32_t rspLen = HAL_TRIGGER_BA_RSP_LEN + HAL_TRIGGER_BA_ENTRY * n;
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, rspLen) != 0 || !mem) {
    HAL_LOG(pMac, 0xff, "palAllocateCommandBuff failed\n");
    palFreeCommandBuff(msg);
    return 5;
  }
  auto* r = static_cast<uint8_t*>(mem);
  std::memset(r, 0, rspLen);
  st16(r, 60);
  st32(r + 4, rspLen);
  st16(r + 18, static_cast<uint16_t>(given));
  HAL_LOG(pMac, 2, "Bacandidate Cnt= %d \n", given);
  if (n && m[11] >= HAL_BA_STATIONS) n = 0;
  uint32_t entries = 0;
  uint8_t bssid[6] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t sta = m[11 + 2 * i], tids = m[12 + 2 * i];
    uint8_t type = 255;
    if (halTable_IsStaValid(pMac, sta) != 0) {
      HAL_LOG(pMac, 2, "Invalid STA Id %d", sta);
      continue;
    }
    const bool qos = (halGetStaTableGetStaInfo(sta)->flags & 0x10) != 0;
    if (!qos || halTable_GetStaType(pMac, sta, &type) != 0 || (type != 1 && type != 4)) continue;
    uint8_t* e = r + HAL_TRIGGER_BA_RSP_LEN + HAL_TRIGGER_BA_ENTRY * entries;
    uint8_t dpu = 255;
    halTable_GetStaDpuIdx(pMac, sta, &dpu);
    bool any = false, failed = false;
    for (uint8_t tid = 0; tid < 8 && !failed; ++tid) {
      if (!(tids >> tid & 1)) continue;
      uint16_t seq = 0;
      if (halDpu_GetSequence(pMac, dpu, tid, &seq) != 0) {
        failed = true;
        break;
      }
      st16(e + 6 + 2 * tid, static_cast<uint16_t>(1 | (seq & 0xfff) << 1));
      any = true;
    }
    halTable_GetStaBssid(pMac, sta, bssid);
    if (any) {
      halTable_GetStaMac(pMac, sta, e);
      ++entries;
    }
    if (failed) break;
  }
  const uint32_t status = n != 0 && entries != 0 ? 0 : 5;
  if (status == 0) std::memcpy(r + 8, bssid, 6);
  st32(r + 14, status);
  palFreeCommandBuff(msg);
  if (!hal_life::host_mode()) {
    palFreeCommandBuff(mem);
    return status;
  }
  if (halSendUmacMsg(pMac, r, rspLen) != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_TRIGGER_BA_RSP send Failed");
    palFreeCommandBuff(mem);
  }
  return status;
}

uint8_t* halMsg_BaReqSsn(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  // The count, bounded by the pairs the request holds.
  uint32_t n = len >= 11 ? static_cast<uint32_t>(q[9] | q[10] << 8) : 0;
  if (len < 11) n = 0;
  else if (11 + 2 * n > len) n = (len - 11) / 2;
  const uint32_t size = 20 + 22 * n;
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, size) != 0 || mem == nullptr) {
    palFreeCommandBuff(msg);
    return nullptr;
  }
  auto* r = static_cast<uint8_t*>(mem);
  std::memset(r, 0, size);
  st16(r + 18, static_cast<uint16_t>(n));
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t sta = q[11 + 2 * i], tids = q[12 + 2 * i];
    uint8_t* peer = r + 20 + 22 * i;
    halTable_GetStaMac(pMac, sta, peer);
    if (sta >= HAL_BA_STATIONS) continue;
    for (uint8_t tid = 0; tid < HAL_BA_TIDS; ++tid) {
      if (!(tids >> tid & 1) || pMac->hal.ba.sta[sta].sessionIdx[tid] == HAL_BA_NO_SESSION) continue;
      // The session's starting sequence number: the parameter block's u16 at 15.
      const uint8_t* rec = halBa_GetStaRecord(pMac, sta, tid);
      const uint16_t ssn = static_cast<uint16_t>(rec[15] | rec[16] << 8);
      st16(peer + 6 + 2 * tid, static_cast<uint16_t>(1u | (ssn & 0xfffu) << 1));
    }
  }
  palFreeCommandBuff(msg);
  return r;
}
