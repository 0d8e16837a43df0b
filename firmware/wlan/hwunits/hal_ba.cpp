// Block-ack sessions. A recipient agreement takes a session identifier and a share
// of the reorder-buffer pool when it is announced, and its receive-engine queue
// descriptor is programmed once the host's transport layer confirms it; an
// originator agreement sets the A-MPDU window of the TID's transmit queue in the
// station's transmit descriptor and tells the firmware.
#include "hal_ba.h"

#include <cstring>

#include "hal_bmu.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_rpe.h"
#include "hal_table.h"
#include "hal_tpe.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

namespace {

// The bytes ahead of this offset stay zero in a stored record. halBa_GetStaRecord hands out a
// pointer already moved past them, while baReleaseStaSessions adds the offset itself.
constexpr uint32_t kRecordParams = 5;  // the parameter block's first byte in the record
constexpr uint32_t kAmpduWindowWords = 0x44;
constexpr uint32_t kAmpduWindowBytes = 16;
constexpr uint32_t kAmpduValidWord = 0x14;

// Packs a session table entry: bit 0 marks it used, bits 1-4 hold the TID and bits 5-15 the
// station. Station 3 with TID 5 gives 1 | 0x0a | 0x60 = 0x6b. A TID above 15 would spill into the
// station bits.
uint16_t entry_of(uint16_t staIdx, uint8_t tid) { return static_cast<uint16_t>(1 | tid << 1 | staIdx << 5); }
// Bit 0 has to be tested first: a free entry is 0 and would otherwise match station 0, TID 0.
bool entry_is(uint16_t e, uint16_t staIdx, uint8_t tid) { return (e & 1) && (e >> 1 & 0xf) == tid && e >> 5 == staIdx; }

// Checks shared by add and delete: a valid station below 12 and a TID below 8.
uint32_t check_station(tHalMacContext* pMac, uint16_t staIdx, uint8_t tid, const char* vstaMessage) {
  // The range test comes before the cast to 8 bits; without it index 0x103 would be looked up as
  // station 3.
  if (staIdx > 0xff || halTable_IsStaValid(pMac, static_cast<uint8_t>(staIdx)) != 0) {
    HAL_LOG(pMac, 2, "Invalid STA Index %d\n", staIdx);
    return 5;
  }
  // This bound protects the later indexing of the per-station block-ack state, which has fewer
  // rows than there can be valid stations.
  if (staIdx >= HAL_BA_STATIONS) {
    halLog(pMac, 2, vstaMessage, staIdx);
    return 5;
  }
  if (tid >= HAL_BA_TIDS) {
    HAL_LOG(pMac, 2, "Invalid TID %d for STA Index %d\n", tid, staIdx);
    return 5;
  }
  return 0;
}

// Invalidates the queue, stores the descriptor in the station's copy and in the
// device, and restarts the queue; each failure is logged with its step.
uint32_t program_rpe_queue(tHalMacContext* pMac, uint8_t sta, uint8_t queue, const uint8_t* desc) {
  // The order matters: the queue is invalidated before its descriptor changes and restarted only
  // after both copies are written. The first failing step ends the sequence, so the restart is
  // never reached after a failed save or write.
  if (halRpe_UpdateQueueDesc(pMac, sta, queue, 1) != 0) {
    HAL_LOG(pMac, 2, "Cannot lock RPE station descriptor and flush frames, STA index %d, queue ID %d\n", sta, queue);
    return 5;
  }
  if (halRpe_SaveQueueDesc(pMac, sta, queue, desc) != 0) {
    HAL_LOG(pMac, 2, "Cannot save RPE station queue configuration, STA index %d, queue ID %d\n", sta, queue);
    return 5;
  }
  if (halRpe_WriteQueueDesc(pMac, sta, queue, desc) != 0) {
    HAL_LOG(pMac, 2, "Cannot update RPE station descriptor queue info, STA index %d, queue ID %d\n", sta, queue);
    return 5;
  }
  if (halRpe_QueueCtrl(pMac, sta, queue, 0) != 0) {
    HAL_LOG(pMac, 2, "Cannot unlock RPE station descriptor, STA index %d, queue ID %d\n", sta, queue);
    return 5;
  }
  return 0;
}

uint32_t read_rpe_queue(tHalMacContext* pMac, uint8_t sta, uint8_t queue, uint8_t* desc) {
  if (halRpe_ReadQueueDesc(pMac, sta, queue, desc) == 0) return 0;
  HAL_LOG(pMac, 2, "Cannot get RPE station descriptor queue info, STA index %d, queue ID %d\n", sta, queue);
  return 5;
}

// Logs a failed mapping but returns the status unchanged, so callers may pass it on or replace it
// with their own code.
uint32_t queue_of(tHalMacContext* pMac, uint16_t staIdx, uint8_t tid, uint8_t* queue) {
  const uint32_t status = halBmu_TidToQueueId(pMac, tid, queue);
  if (status != 0) HAL_LOG(pMac, 2, "Cannot get QID mapping for TID, STA index %d, TID %d\n", staIdx, tid);
  return status;
}

}  // namespace

// Rebuilds the host's bookkeeping only; no queue or station descriptor in the device is touched.
// Sessions still in the table are forgotten, and the free count starts again at the full pool.
void halBa_Reset(tHalMacContext* pMac, uint32_t buffers, uint32_t maxSessions) {
  tHalBaState& b = pMac->hal.ba;
  std::memset(&b, 0, sizeof b);
  b.freeBuffers = static_cast<uint16_t>(buffers);
  // Clamped to the size of the session array, because the scans and the identifier check in
  // baProcessTLAddBARsp use maxSessions as their only bound.
  b.maxSessions = static_cast<uint16_t>(maxSessions < HAL_BA_SESSIONS ? maxSessions : HAL_BA_SESSIONS);
  // Zero is a valid session index, so the cleared memory cannot stand for "none" and each slot
  // needs the explicit marker.
  for (tHalBaStaState& s : b.sta)
    for (uint16_t& i : s.sessionIdx) i = HAL_BA_NO_SESSION;
}

void halBa_Init(tHalMacContext* pMac) {
  halBa_Reset(pMac, halCfg_Value(pMac, HAL_CFG_BA_BUFFERS), halCfg_Value(pMac, HAL_CFG_MAX_BA_SESSIONS));
}

// The count is a request on entry and the grant on return, and the grant may be smaller: asking
// for 2 with 1 free succeeds with 1 and leaves the pool empty. Callers must go on with the
// returned value. On failure the count is left as it was.
uint32_t baAllocateBuffer(tHalMacContext* pMac, uint16_t* inOutCount) {
  tHalBaState& b = pMac->hal.ba;
  if (b.freeBuffers == 0) {
    HAL_LOG(pMac, 2, "No more buffers available to setup a BA session!\n");
    return 23;
  }
  uint16_t want = *inOutCount;
  // A request of 0 leaves the size to this side and is treated like one above the limit: both
  // become the maximum.
  if (want == 0 || want > HAL_BA_MAX_BUFFERS) want = HAL_BA_MAX_BUFFERS;
  *inOutCount = want < b.freeBuffers ? want : b.freeBuffers;
  b.freeBuffers = static_cast<uint16_t>(b.freeBuffers - *inOutCount);
  return 0;
}

// The count must be the one baAllocateBuffer granted, since the sum is not compared with the
// pool's original size.
void baReleaseBuffer(tHalMacContext* pMac, uint16_t count) {
  pMac->hal.ba.freeBuffers = static_cast<uint16_t>(pMac->hal.ba.freeBuffers + count);
}

// Claims the lowest free entry for the station and TID. A duplicate and a full table both return
// 24, and outId is written only on success.
uint32_t baAllocateSessionID(tHalMacContext* pMac, uint16_t staIdx, uint8_t tid, uint16_t* outId) {
  tHalBaState& b = pMac->hal.ba;
  HAL_LOG(pMac, 4, "Max BA Sessions - %d\n", b.maxSessions);
  int free = -1;
  for (uint32_t i = 0; i < b.maxSessions; ++i) {
    if (entry_is(b.sessions[i], staIdx, tid)) {
      HAL_LOG(pMac, 2,
              "baAllocateSessionID Duplicate BA Session for STA : 0x%x and TID : 0x%x exists at 0x%x", staIdx, tid,
              i);
      return 24;
    }
    // The scan goes on after the first free entry is found, because a duplicate may sit at a
    // higher index.
    if (free < 0 && b.sessions[i] == 0) free = static_cast<int>(i);
  }
  if (free < 0) {
    HAL_LOG(pMac, 2, "Max BA Sessions reached!\n");
    return 24;
  }
  b.sessions[free] = entry_of(staIdx, tid);
  ++b.activeSessions;
  *outId = static_cast<uint16_t>(free);
  HAL_LOG(pMac, 3, "New BA Session [%d] - STA Index %d, TID %d. Total [%d]\n", free, staIdx, tid, b.activeSessions);
  return 0;
}

// Frees only the table entry. The buffer share and the station's sessionIdx are separate, and
// baReleaseStaSessions handles all three together.
uint32_t baReleaseSessionID(tHalMacContext* pMac, uint16_t staIdx, uint8_t tid) {
  tHalBaState& b = pMac->hal.ba;
  for (uint32_t i = 0; i < b.maxSessions; ++i) {
    if (!entry_is(b.sessions[i], staIdx, tid)) continue;
    b.sessions[i] = 0;
    --b.activeSessions;
    HAL_LOG(pMac, 3, "Reclaimed BA Session %d. Total - [%d]\n", i, b.activeSessions);
    return 0;
  }
  HAL_LOG(pMac, 2, "A valid BA Session ID not found for STA Index %d, TID %d!\n", staIdx, tid);
  return 25;
}

void halDumpBASessions(tHalMacContext* pMac) {
  const tHalBaState& b = pMac->hal.ba;
  for (uint32_t i = 0; i < b.maxSessions; ++i)
    if (b.sessions[i] & 1)
      halLog(pMac, 1, "Session : 0x%x STA : 0x%x  TID : 0x%x", i, b.sessions[i] >> 5, b.sessions[i] >> 1 & 0xf);
}

void baReleaseStaSessions(tHalMacContext* pMac, uint16_t staIdx) {
  if (staIdx >= HAL_BA_STATIONS) return;
  tHalBaStaState& s = pMac->hal.ba.sta[staIdx];
  for (uint8_t tid = 0; tid < HAL_BA_TIDS; ++tid) {
    // Skipping unmarked TIDs makes a repeated call harmless: buffers are returned once, as the
    // marker is set again below.
    if (s.sessionIdx[tid] == HAL_BA_NO_SESSION) continue;
    baReleaseSessionID(pMac, staIdx, tid);
    // The share to return is read from the stored parameters, so the record must hold the granted
    // buffer count and must not be overwritten while the session lasts.
    baReleaseBuffer(pMac, ld16(s.record[tid] + kRecordParams + HAL_BA_P_BUFSIZE));
    s.sessionIdx[tid] = HAL_BA_NO_SESSION;
  }
}

// Replaces the whole record, so nothing of an earlier agreement survives. The session index lives
// outside the record and is kept. A station out of range returns 7, a TID out of range 5.
uint32_t halBa_SetStaRecord(tHalMacContext* pMac, uint16_t staIdx, uint8_t tid, const uint8_t* params) {
  if (staIdx >= HAL_BA_STATIONS) return 7;
  if (tid >= HAL_BA_TIDS) return 5;
  uint8_t* r = pMac->hal.ba.sta[staIdx].record[tid];
  std::memset(r, 0, HAL_BA_RECORD);
  std::memcpy(r + kRecordParams, params, HAL_BA_PARAMS);
  return 0;
}

// Returns a pointer into the live record, not a copy: a later halBa_SetStaRecord for the same pair
// changes what the caller sees.
const uint8_t* halBa_GetStaRecord(tHalMacContext* pMac, uint16_t staIdx, uint8_t tid) {
  return staIdx < HAL_BA_STATIONS && tid < HAL_BA_TIDS ? pMac->hal.ba.sta[staIdx].record[tid] + kRecordParams
                                                        : nullptr;
}

uint32_t halBa_SetStaSessionIdx(tHalMacContext* pMac, uint16_t staIdx, uint8_t tid, uint16_t sessionIdx) {
  if (staIdx >= HAL_BA_STATIONS) return 7;
  if (tid >= HAL_BA_TIDS) return 5;
  pMac->hal.ba.sta[staIdx].sessionIdx[tid] = sessionIdx;
  return 0;
}

uint32_t baAddBASession(tHalMacContext* pMac, const uint8_t* params) {
  const uint16_t sta = ld16(params + HAL_BA_P_STA);
  const uint8_t tid = params[HAL_BA_P_TID];
  uint32_t status = check_station(pMac, sta, tid, "BA Can't be established for VSTA Index %d\n");
  if (status == 0) {
    tHalBaStaState& s = pMac->hal.ba.sta[sta];
    // Direction 0 is the recipient side. Only the flag and bitmap are set here;
    // baProcessTLAddBARsp programs the receive queue later.
    if (params[HAL_BA_P_DIRECTION] == 0) {
      s.rxFlag[tid] = 1;
      s.rxBitmap = static_cast<uint8_t>(s.rxBitmap | 1u << tid);
      return 0;
    }
    const uint8_t idx = static_cast<uint8_t>(sta);
    uint8_t desc[HAL_TPE_DESC_MAX] = {};
    uint8_t queue = 0;
    // The 84 bytes end exactly where the A-MPDU window does: 0x44 + 16 = 0x54 = 84.
    const uint32_t length = halTpeGeometry.desc == HAL_TPE_DESC_MAX ? 84 : halTpeGeometry.desc;
    if ((status = halTpe_ReadStaDescPart(pMac, idx, 0, desc, length)) == 0 &&
        (status = queue_of(pMac, sta, tid, &queue)) == 0) {
      // The window is the buffer size less 4, modulo 64: 64 gives 60 and 4 gives 0. A size of 0
      // wraps around as unsigned and also gives 60.
      halTpe_SetAmpduWindow(desc, queue, static_cast<uint32_t>(ld16(params + HAL_BA_P_BUFSIZE) - 4) % 64);
      HAL_LOG(pMac, 4, "tpeStaDescCfg.ampdu_valid is %d\n", ld32(desc + kAmpduValidWord) >> 6 & 0x7ffff);
      uint8_t copy[HAL_TPE_DESC_MAX];
      halTpe_GetStaDescCopy(pMac, idx, copy);
      // Only the part read from the device is laid over the host copy, so the copy's bytes beyond
      // length are preserved when it is saved.
      std::memcpy(copy, desc, length);
      if (halTpe_SaveStaDesc(pMac, idx, copy) != 0) {
        HAL_LOG(pMac, 2, "Cannot save TPE station configuration, STA index %d\n", sta);
        status = 5;
      } else {
        s.txBitmap = static_cast<uint8_t>(s.txBitmap | 1u << tid);
        if (halTpe_WriteStaDescPart(pMac, idx, kAmpduWindowWords, desc + kAmpduWindowWords, kAmpduWindowBytes) != 0) {
          HAL_LOG(pMac, 2, "Cannot update TPE station descriptor, STA index %d\n", sta);
          status = 5;
        } else {
          // The firmware is told last, once the window is in the device's descriptor.
          status = halFW_UpdateBAMsg(pMac, tid, idx, 1);
        }
      }
    }
  }
  if (status != 0) HAL_LOG(pMac, 2, "Failed to process the AddAB Rsp \n");
  return status;
}

uint32_t baProcessTLAddBARsp(tHalMacContext* pMac, uint16_t sessionId) {
  const tHalBaState& b = pMac->hal.ba;
  // The identifier comes from outside, so both its range and the entry's used bit are checked
  // before station and TID are unpacked from it.
  if (sessionId >= b.maxSessions || !(b.sessions[sessionId] & 1)) {
    HAL_LOG(pMac, 2, "BA session does not exist with sessionID = %d\n", sessionId);
    return 5;
  }
  const uint16_t sta = b.sessions[sessionId] >> 5;
  const uint8_t tid = b.sessions[sessionId] >> 1 & 0xf;
  if (sta > 0xff || halTable_IsStaValid(pMac, static_cast<uint8_t>(sta)) != 0) {
    HAL_LOG(pMac, 2, "Invalid STA Index %d", sta);
    return 5;
  }
  if (sta >= HAL_BA_STATIONS) {
    HAL_LOG(pMac, 2, "Virtual STA for BA, Index %d", sta);
    return 5;
  }
  // The entry's TID field is four bits wide and can hold 8 to 15. This check and the station check
  // above also ensure that the record pointer below is not null.
  if (tid >= HAL_BA_TIDS) {
    HAL_LOG(pMac, 2, "Invalid TID %d for STA Index %d\n", tid, sta);
    return 5;
  }
  const uint8_t* rec = halBa_GetStaRecord(pMac, sta, tid);
  // An originator agreement has no receive queue to program, so the confirmation succeeds without
  // further work.
  if (rec[HAL_BA_P_DIRECTION] != 0) return 0;
  uint8_t queue = 0;
  if (queue_of(pMac, sta, tid, &queue) != 0) return 5;
  const uint8_t idx = static_cast<uint8_t>(sta);
  uint8_t desc[HAL_RPE_QUEUE_DESC];
  if (read_rpe_queue(pMac, idx, queue, desc) != 0) return 5;
  // The window is stored as size minus one in six bits: 64 gives 63, 1 gives 0, and 0 wraps to 63.
  // The starting sequence number is cut to 12 bits.
  const uint32_t window = (ld16(rec + HAL_BA_P_BUFSIZE) - 1u) & 0x3f, ssn = ld16(rec + HAL_BA_P_SSN) & 0xfff;
  std::memset(desc, 0, sizeof desc);
  // With a size of 64 and a starting sequence number of 0x123 this word is 1 | 0x7e000 |
  // 0x12300000 = 0x1237e001, and the halfword at byte 20 becomes 0x1123.
  st32(desc, 1 | window << 13 | ssn << 20);
  st16(desc + 20, static_cast<uint16_t>(ssn | 0x1000));
  return program_rpe_queue(pMac, idx, queue, desc);
}

// The delete parameters have their own layout: station in bytes 0-1, TID in byte 2, direction in
// byte 3. The session identifier and buffer share are not given back here.
uint32_t baDelBASession(tHalMacContext* pMac, const uint8_t* params) {
  const uint16_t sta = ld16(params);
  const uint8_t tid = params[2], direction = params[3];
  uint32_t status = check_station(pMac, sta, tid, "BA Can't be deleted for VSTA Index %d\n");
  if (status != 0) return status;
  uint8_t queue = 0;
  if ((status = queue_of(pMac, sta, tid, &queue)) != 0) return status;
  const uint8_t idx = static_cast<uint8_t>(sta);
  tHalBaStaState& s = pMac->hal.ba.sta[sta];
  if (direction == 0) {
    uint8_t desc[HAL_RPE_QUEUE_DESC];
    if (read_rpe_queue(pMac, idx, queue, desc) != 0) return 5;
    // The reset form keeps the low bits of bytes 26 and 27.
    const uint8_t keep26 = desc[26] & 1, keep27 = desc[27] & 1;
    // The two kept bits must be taken before this clear, which wipes the descriptor just read.
    std::memset(desc, 0, sizeof desc);
    desc[0] = 1;
    desc[1] = 0x0f;
    desc[26] = keep26;
    desc[27] = keep27;
    if ((status = program_rpe_queue(pMac, idx, queue, desc)) != 0) return status;
    // Reached only when the queue was reprogrammed; after a failure the TID stays marked in the
    // receive bitmap.
    s.rxBitmap = static_cast<uint8_t>(s.rxBitmap & ~(1u << tid));
  } else {
    uint8_t copy[HAL_TPE_DESC_MAX];
    halTpe_GetStaDescCopy(pMac, idx, copy);
    // Writes the host's saved descriptor back whole, unlike the add, which updates just the window
    // bytes. The firmware hears of the removal only if this write succeeds.
    if (halTpe_WriteStaDesc(pMac, idx, copy) != 0) {
      HAL_LOG(pMac, 2, "Cannot restore TPE station configuration, STA index %d\n", sta);
      status = 5;
    } else {
      status = halFW_UpdateBAMsg(pMac, tid, idx, 0);
    }
  }
  s.txBitmap = static_cast<uint8_t>(s.txBitmap & ~(1u << tid));
  return status;
}
