// Job 15, the BMPS power-down sequence, and the helpers it uses.
#pragma once

#include <cstdint>

// Counters of job 15: runs, completed power-downs, rollbacks and the level of the
// last one, debug-information posts, TPE idle waits that ran out, and the DXE list's
// cases (BMPS, IMPS).
struct PwrSaveDownSeqStats {
  uint32_t jobs, pwrDowns, rollbacks, lastLevel, debugInfoJobs, tpeBusy;
  uint32_t dxeListCases[2];
  uint32_t hwCounters[25];  // used while the context has no hardware-counter record
};
extern PwrSaveDownSeqStats gPwrSaveDownSeqStats;

// What an untranslatable re-init table entry left for the crash dump: the table up
// to that entry in a fixed area, its size and the entry's position.
struct PwrSaveAduReinitFault {
  uint32_t valid, size, position;
  uint32_t copy[1024];
};
extern PwrSaveAduReinitFault gPwrSaveAduReinitFault;

uint32_t slmPsBmpsPwrDownSeq(void* job);
uint32_t PwrSaveUtility_CheckBdPduIdle(uint32_t maxWaitUs, uint32_t* avail, uint32_t stableUs);
uint32_t PwrSave_SuppressRxpTim(uint32_t suppress);
uint32_t PwrSave_FlushRpe(uint32_t timeoutUs);
uint32_t PwrSave_IsMccPwrDownOk(uint32_t force);
uint32_t PwrSave_WaitIntrClear(uint32_t timeoutUs);
uint32_t PwrSave_IsDxeIdle(void);
uint32_t PwrSave_UpdateDxeRegList(uint32_t isImps);
uint32_t* PwrSaveUtility_UpdateAduReinitTable(uint32_t* table);
uint32_t PwrSaveUtility_AduAddrToReg(uint32_t header);
void PwrSave_AccumHwCounters(void);
