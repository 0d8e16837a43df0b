// The power-save engine's wake entry, its host-awake DXE upkeep, the wake-up lead
// and the small setters the HAL and the debug commands use.
#pragma once

#include <cstdint>

struct tHalBssEntry;

// States of the wake entry: 0 power-up job, 2 power-up request, 3 chip powered up at
// BMPS exit, 4 the host wants register access.
constexpr uint32_t PWRSAVE_XS_PWRUP_JOB = 0, PWRSAVE_XS_CHIP_UP = 3, PWRSAVE_XS_REG_ACCESS = 4;
constexpr uint32_t PWRSAVE_DXE_KEEP_MS = 20;
// Leads used when the NV data holds no settle time for the band.
constexpr uint32_t PWRSAVE_WAKE_LEAD_BAND1_US = 500, PWRSAVE_WAKE_LEAD_BAND2_US = 600,
                   PWRSAVE_WAKE_LEAD_BAND2_OPT_US = 700;

uint32_t PwrSave_HandleWakeState(uint32_t xs);
void PwrSave_DxeChanRestoreTimerHandler(void* unused);
// Holds the host's two DXE channels (bit 19 of their control words) while the host is awake.
void PwrSaveUtility_SuspendHostDxeChannels(void);
// Starts the periodic DXE upkeep (every PWRSAVE_DXE_KEEP_MS while the host is awake).
void PwrSave_StartDxeKeepTimer(void);
void PwrSave_LoadWakeLead(uint8_t bssIdx);
void PwrSave_SetWakeLead(uint32_t us);
void PwrSave_SetNoPwrDownFlag(uint32_t on);
void PwrSave_SetSkipCollapse(uint32_t on);
void PwrSave_SetBcnMissAssert(uint32_t limit);
// The HAL dump command's entries: the firmware sleep time, and the beacon-miss count
// that stops the firmware (PwrSave_SetBcnMissAssert).
void PwrSave_SetFwSleepTime(uint32_t value);
void PwrSave_SetBcnMissErrFatalCount(uint32_t count);
uint32_t PwrSave_GetSecHdrLen(const tHalBssEntry* bss);
void PwrSave_Nop(void);

struct PwrSaveWakeStats {
  uint32_t pwrUpJobs;  // wake entries of the power-up job
};
extern PwrSaveWakeStats gPwrSaveWakeStats;
