// The BMU error interrupt's handler and the software recovery of the buffer manager:
// warnings counted, fatal errors recovered by saving what is still valid, pulsing
// the BMU's reset and replaying a restore list (coherency errors walk every saved
// chain; other errors rebuild the idle lists when the generic recovery is on), or
// ended in the system reset request.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_BMU_COHERENCY_ERRORS = 0xc001080;
constexpr uint32_t HAL_BMU_EXTENDED_ERRORS = 0x4e000;
constexpr uint32_t HAL_BMU_FEATURE_GENERIC_RECOVERY = 1u << 3;
constexpr uint32_t HAL_BMU_IDLE_READS = 8000;  // 20 us apart
constexpr uint32_t HAL_BMU_SOFT_RRI_POLLS = 10;  // 10 us apart

struct tHalBmuSavedQueue {
  uint32_t head, tail, count;
};

struct tHalBmuRecoveryState {
  uint32_t featureWord;  // bit 3: the generic recovery is on
  uint32_t fifoFullWarnings, notEnoughWarnings;
  uint32_t errorCount, coherencyRecoveries, genericRecoveries;
  uint8_t debugSnapshotTaken, firstErrorStored;
  uint32_t errStatus, errAddr, errData, errBtqm;
  uint32_t errRegs[16];       // halBmu_SnapshotErrorRegisters
  uint32_t debugRegs[34][2];  // halBmu_SnapshotDebugRegisters: select 1..34
  uint8_t bdInUse[2048];
  uint32_t bdLinks[2048];
  uint32_t savedWqEnable;
  tHalBmuSavedQueue wq[28];
  tHalBmuSavedQueue txq[12][11];
  uint32_t generic[7];  // 0x6c, 0x70, 0x1cc, 0x90, 0x8c, 0x800, 0x1464 of the generic recovery
  uint32_t saved8f0, saved8f4, savedBkoff;
  uint32_t prefetchErrBd;
  uint32_t diag[17];  // the registers stored when the hardware does not go idle
};

void halIntBMUErrorHandler(tHalMacContext* pMac);
void halBmu_ClearBtqmErrorFlag(tHalMacContext* pMac);
uint32_t halBmu_BmuErrorSwRecovery(tHalMacContext* pMac, uint32_t generic);
uint32_t halBmu_SnapshotErrorRegisters(tHalMacContext* pMac, uint32_t extended);
uint32_t halBmu_SnapshotDebugRegisters(tHalMacContext* pMac);
uint32_t halBmu_CheckForDxeTxChannelsIdleState(tHalMacContext* pMac);
uint32_t halBmu_BckupBdIndexMem(tHalMacContext* pMac);
uint32_t halBmu_BckupWQInfo(tHalMacContext* pMac);
uint32_t halBmu_BckupBtqmStaConfigForBmuRestore(tHalMacContext* pMac, uint32_t generic);
uint32_t halBmu_BckupStaConfig(tHalMacContext* pMac, uint32_t sta);
uint32_t halBmu_BckupBTQMTxQInfo(tHalMacContext* pMac, uint32_t sta);
uint32_t halBmu_SetAllBmuWqEntriesToZero(tHalMacContext* pMac);
uint32_t halBmu_BckupWQCheckAndRestore(tHalMacContext* pMac);
uint32_t halBmu_BckupTxQCheckAndRestore(tHalMacContext* pMac);
uint32_t halBmu_BckupMarkDxeBdUsage(tHalMacContext* pMac);
uint32_t halBmu_BckupRestoreIdleBdList(tHalMacContext* pMac);
uint32_t halBmu_BckupQCheckAndMark(tHalMacContext* pMac, uint32_t* head, uint32_t* tail, uint32_t* count);
// The virtual stations' software queues in the recovery.
uint32_t ApVstaMgmt_SWQCheckAndRestore(tHalMacContext* pMac);
void ApSwQ_ResetAllStaQueues(void);
uint32_t halBmu_ReInitIdleList(tHalMacContext* pMac);
uint32_t halBmu_ManageDxePrefetchedBds(tHalMacContext* pMac);
uint32_t halBmu_LinkDxePrefetchedBds(tHalMacContext* pMac, uint32_t bd1, uint32_t bd2);
// Replays the combined restore list (n entries before its end marker); 5 when a poll
// never matched (the rest is still replayed).
uint32_t halBmu_SoftRRI(tHalMacContext* pMac, uint32_t n);
