// Block-ack sessions: the session table and the reorder-buffer pool of recipient
// agreements, the per-station block-ack bookkeeping, and the programming of the
// receive engine's queue descriptor (recipient) or the transmit descriptor's A-MPDU
// window (originator). Part of the HAL library.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_BA_SESSIONS = 40;
constexpr uint32_t HAL_BA_STATIONS = 12;  // stations 0..11 hold sessions
constexpr uint32_t HAL_BA_TIDS = 8;
constexpr uint32_t HAL_BA_MAX_BUFFERS = 64;  // per request
constexpr uint32_t HAL_BA_RECORD = 24;
constexpr uint32_t HAL_BA_PARAMS = 18;     // the add-session body kept at record byte 5
constexpr uint16_t HAL_BA_NO_SESSION = 0xffff;
// Configuration items: the reorder-buffer pool and the maximum number of sessions.
constexpr uint32_t HAL_CFG_BA_BUFFERS = 27;
constexpr uint32_t HAL_CFG_MAX_BA_SESSIONS = 49;

// Offsets in the add-session parameter block (the request body).
constexpr uint32_t HAL_BA_P_STA = 0, HAL_BA_P_TID = 9, HAL_BA_P_BUFSIZE = 11, HAL_BA_P_SSN = 15,
                   HAL_BA_P_DIRECTION = 17;

struct tHalBaStaState {
  uint16_t sessionIdx[HAL_BA_TIDS];  // 0xffff: none
  uint8_t record[HAL_BA_TIDS][HAL_BA_RECORD];
  uint8_t txBitmap, rxBitmap;
  uint8_t rxFlag[HAL_BA_TIDS];
};
struct tHalBaState {
  uint16_t freeBuffers;
  uint16_t activeSessions;
  uint16_t maxSessions;  // usable entries, at most 40
  uint16_t sessions[HAL_BA_SESSIONS];  // bit 0 valid, 1-4 TID, 5-15 station
  tHalBaStaState sta[HAL_BA_STATIONS];
};

// Each HAL start: no sessions, the configured pool and table length.
void halBa_Init(tHalMacContext* pMac);
void halBa_Reset(tHalMacContext* pMac, uint32_t buffers, uint32_t maxSessions);

uint32_t baAllocateBuffer(tHalMacContext* pMac, uint16_t* inOutCount);
void baReleaseBuffer(tHalMacContext* pMac, uint16_t count);
uint32_t baAllocateSessionID(tHalMacContext* pMac, uint16_t staIdx, uint8_t tid, uint16_t* outId);
uint32_t baReleaseSessionID(tHalMacContext* pMac, uint16_t staIdx, uint8_t tid);
void halDumpBASessions(tHalMacContext* pMac);
// Releases every session identifier and recipient buffer count of a deleted station.
void baReleaseStaSessions(tHalMacContext* pMac, uint16_t staIdx);

// The station's block-ack record and session index of a TID (kept with the agreement).
uint32_t halBa_SetStaRecord(tHalMacContext* pMac, uint16_t staIdx, uint8_t tid, const uint8_t* params);
const uint8_t* halBa_GetStaRecord(tHalMacContext* pMac, uint16_t staIdx, uint8_t tid);
uint32_t halBa_SetStaSessionIdx(tHalMacContext* pMac, uint16_t staIdx, uint8_t tid, uint16_t sessionIdx);

// params: the add-session parameter block; delete: {u16 station, u8 TID, u8 direction}.
uint32_t baAddBASession(tHalMacContext* pMac, const uint8_t* params);
uint32_t baDelBASession(tHalMacContext* pMac, const uint8_t* params);
uint32_t baProcessTLAddBARsp(tHalMacContext* pMac, uint16_t sessionId);
