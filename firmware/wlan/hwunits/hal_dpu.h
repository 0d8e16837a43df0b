// The encryption unit (DPU): the four descriptor tables (host copies and device
// images), the allocation of their ids, the descriptor fields, the unit's start and
// stop and its error interrupt with the MIC-failure indication; the keys of
// stations and BSSs on top of it (hal_keys.cpp). Part of the HAL library.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_DPU_MAX = 43;  // 2 BSSs + 41 stations
constexpr uint32_t HAL_DPU_DESC = 96;
constexpr uint32_t HAL_DPU_KEY_DESC = 16;
constexpr uint32_t HAL_DPU_RC_UNIT = 256;  // the replay-counter bytes of one record
constexpr uint32_t HAL_DPU_WPI_ENTRY = 36;
constexpr uint32_t HAL_DPU_INT_ERROR = 84;
constexpr uint32_t HAL_SLM_JOB_DPU_ERROR = 42;
constexpr uint32_t HAL_DPU_ERR_WQ = 8;
constexpr uint32_t HAL_DPU_TRACE_ENTRIES = 20;
constexpr uint32_t HAL_DPU_ERR_LOG_EVERY = 4096;
constexpr uint32_t HAL_MIC_FAILURE_IND = 52;
constexpr uint32_t HAL_MIC_FAILURE_IND_LEN = 47;

constexpr uint32_t HAL_DPU_DESC_BASE = 0xfb08180c;
constexpr uint32_t HAL_DPU_KEY_BASE = 0xfb081810;
constexpr uint32_t HAL_DPU_MIC_BASE = 0xfb081814;
constexpr uint32_t HAL_DPU_MIC_BASE2 = 0xfb0818e4;
constexpr uint32_t HAL_DPU_RC_BASE = 0xfb081818;
constexpr uint32_t HAL_DPU_CONTROL = 0xfb08181c;
constexpr uint32_t HAL_DPU_ERR_MASK = 0xfb081820;
constexpr uint32_t HAL_DPU_ERR_STATUS = 0xfb081824;
constexpr uint32_t HAL_DPU_CFG_1828 = 0xfb081828;
constexpr uint32_t HAL_DPU_CFG_1874 = 0xfb081874;
constexpr uint32_t HAL_DPU_CFG_1878 = 0xfb081878;
constexpr uint32_t HAL_DPU_ERR_WQ_COUNT = 0xfb08187c;
constexpr uint32_t HAL_DPU_CFG_18F8 = 0xfb0818f8;
constexpr uint32_t HAL_DPU_CMEM_BDS = 0xfb080f34;

// Encryption types of the key messages.
enum : uint32_t { eSIR_ED_NONE = 0, eSIR_ED_WEP40 = 1, eSIR_ED_WEP104 = 2, eSIR_ED_TKIP = 3, eSIR_ED_CCMP = 4,
                  eSIR_ED_WPI = 5, eSIR_ED_AES_128_CMAC = 6 };

struct tHalDpuDescRecord {
  uint8_t index, inUse;
  uint32_t ownsKeys;
  uint8_t keyId, keyId2, micKeyId, rcId;
  uint8_t desc[HAL_DPU_DESC];
};
struct tHalDpuKeyRecord {
  uint8_t index, inUse;
  uint8_t desc[HAL_DPU_KEY_DESC];
};
// A replay-counter record owns the 16 slots of its unit of the table (page =
// unit / 16, base slot = 16 x (unit mod 16)); a WPI record owns four units.
struct tHalDpuRcRecord {
  uint8_t baseSlot, page, inUse;
  uint8_t span;   // units taken: 1, or 4 for WPI (the following three are marked in use)
  uint8_t owner;  // the record whose span covers this one
  uint8_t entries[16][HAL_DPU_WPI_ENTRY];
};

// A packet-error trace record: fields of the failing frame's BD and the time.
struct tHalDpuTraceRecord {
  uint8_t w3hi, w3b2, w4nib, w5hi, w5b2, w5bits, w3lo, pad;
  uint16_t w2hi, w2lo, w3mid, w4hi, bd, w0bit7;
  uint64_t time;
};
static_assert(sizeof(tHalDpuTraceRecord) == 32, "trace records are 32 bytes");

// The DPU's part of the HAL context.
struct tHalDpuState {
  tHalDpuDescRecord* descriptors;
  tHalDpuKeyRecord* keys;
  tHalDpuKeyRecord* micKeys;
  tHalDpuRcRecord* replayCounters;
  uint8_t count;       // N
  uint32_t maxEntries; // N as the memory map settles it
  uint32_t shadow1878;
  uint8_t ownedByte;
  uint32_t micErrors, pktErrors, watchdogErrors;
  uint8_t syncQueue;    // the HAL's sync-queue flag
  uint8_t verboseDump;  // 1: packet errors dump their BD
  uint8_t encryptRspPending;
  uint32_t traceIndex;
  tHalDpuTraceRecord trace[HAL_DPU_TRACE_ENTRIES];
};

uint32_t halDpu_Open(tHalMacContext* pMac, void* parameter);
uint32_t halDpu_Start(tHalMacContext* pMac, void* parameter);
uint32_t halDpu_Stop(tHalMacContext* pMac, void* parameter);
uint32_t halDpu_Close(tHalMacContext* pMac, void* parameter);
void halDpu_SetMaxEntries(tHalMacContext* pMac, uint32_t entries);
uint32_t halDpu_AllocId(tHalMacContext* pMac, uint8_t* index);
uint32_t halDpu_ReleaseDescriptor(tHalMacContext* pMac, uint8_t index);
uint32_t halDpu_ResetReplayCounterEntry(tHalMacContext* pMac, uint8_t index);
uint32_t halDpu_SetDescriptorAttributes(tHalMacContext* pMac, uint8_t index, uint32_t encType, uint8_t keyId,
                                        uint8_t keyId2, uint8_t micKeyId, uint8_t rcId, uint8_t singleTidRc,
                                        uint8_t keySlot, uint8_t wpiValue, uint8_t copySlot);
uint32_t halDpu_SetFragThreshold(tHalMacContext* pMac, uint8_t index, uint16_t threshold);
uint32_t halDpu_GetSignature(tHalMacContext* pMac, uint8_t index, uint8_t* signature);
uint32_t halDpu_GetSequence(tHalMacContext* pMac, uint8_t index, uint8_t tid, uint16_t* sequence);
uint32_t halDpu_ClearEncryptMode(tHalMacContext* pMac, uint8_t index);
uint32_t halDpu_GetKeyDescIdx(tHalMacContext* pMac, uint8_t index, uint8_t* id);
uint32_t halDpu_GetMicKeyDescIdx(tHalMacContext* pMac, uint8_t index, uint8_t* id);
uint32_t halDpu_GetRCIdx(tHalMacContext* pMac, uint8_t index, uint8_t* id);
uint32_t halDpu_GetDescriptorCounters(tHalMacContext* pMac, uint8_t index, uint8_t* counters);
uint32_t halDpu_AllocKeyId(tHalMacContext* pMac, uint8_t* id);
uint32_t halDpu_ReleaseKeyId(tHalMacContext* pMac, uint8_t id);
uint32_t halDpu_SetKeyDescriptor(tHalMacContext* pMac, uint8_t id, uint32_t encType, const uint8_t* key);
uint32_t halDpu_AllocMicKeyId(tHalMacContext* pMac, uint8_t* id, uint8_t requested);
uint32_t halDpu_ReleaseMicKeyId(tHalMacContext* pMac, uint8_t id);
uint32_t halDpu_SetMicKeyDescriptor(tHalMacContext* pMac, uint8_t id, const uint8_t* key, uint32_t direction);
uint32_t halDpu_SetWPIMicKeyDescriptor(tHalMacContext* pMac, uint8_t id, const uint8_t* mic);
uint32_t halDpu_AllocRCId(tHalMacContext* pMac, uint32_t encType, uint8_t* id);
uint32_t halDpu_ReleaseRCId(tHalMacContext* pMac, uint8_t index, uint8_t rcId);
uint32_t halDpu_SetRCDescriptor(tHalMacContext* pMac, uint8_t rcId, uint32_t rce, uint32_t wce, const uint8_t* start);
uint32_t halDpu_SetWAPIRCDescriptor(tHalMacContext* pMac, uint8_t rcId, const uint8_t* txPn, const uint8_t* rxPn);
uint32_t halDpu_SetWepKeys(tHalMacContext* pMac, uint8_t index, uint32_t encType, uint8_t defaultKeyId,
                           const uint8_t* ids);
uint32_t halDpu_SetRcCheckBit(tHalMacContext* pMac, uint8_t index, uint8_t tid);
uint32_t halDpu_ClearRcCheckBit(tHalMacContext* pMac, uint8_t index, uint8_t tid);
void halDpu_ProgramWqDefaults(tHalMacContext* pMac);
void halDpu_SetControlBit15(tHalMacContext* pMac, uint32_t flag);
void halDpu_DrainErrorWq(tHalMacContext* pMac);
uint32_t halDpu_ErrIntCallback(void* context, uint32_t source);
void halDpu_ErrorIntHandle(tHalMacContext* pMac, uint32_t source);
void halIntDPUErrorHandler(tHalMacContext* pMac);
uint32_t halDpu_HandleMICErrorInterrupt(tHalMacContext* pMac, uint32_t bd);
// What the MIC-failure indication takes from a failing frame's BD (with the next
// PDU behind it: 256 bytes); 5 when the header or security header lies outside.
struct tHalMicErrorInfo {
  uint8_t receiver[6], transmitter[6], source[6], destination[6];
  uint8_t multicast, secByte1, keyId, tsc[6], staIdx, feedback;
};
uint32_t halDpu_GetDpuMICErrorInfoFromBD(const uint8_t* buffer, tHalMicErrorInfo* info);
// The unprotected-frame check's copy: the BD's first 76 bytes and the 32 header
// bytes used (108); 5 when the header runs past the BD.
uint32_t halDpu_GetUnprotHeader(const uint8_t* bd, uint8_t* copy);
uint32_t halDpu_HandlePktErrorUnprotErrInterrupt(tHalMacContext* pMac, uint32_t bd, uint32_t* release);

// Keys (hal_keys.cpp).
uint32_t halSetPerStaKey(tHalMacContext* pMac, uint8_t dpuIdx, uint8_t staIdx, uint32_t encType, uint32_t rce,
                         uint32_t wce, const uint8_t* startBytes, uint8_t singleTidRc, const uint8_t* key,
                         uint32_t paeRole, uint8_t keyId);
uint32_t halKey_SetBssKeyDesc(tHalMacContext* pMac, uint8_t bssIdx, uint32_t encType, uint8_t slot,
                              const uint8_t* key);
uint32_t halInvalidateBssWepKey(tHalMacContext* pMac, uint8_t bssIdx, uint32_t encType, uint8_t slot);
uint32_t halInvalidateStaKey(tHalMacContext* pMac, uint8_t keyId, uint32_t encType);
uint32_t halKey_SetStaWepKeys(tHalMacContext* pMac, uint8_t staIdx, uint32_t encType, uint8_t defaultKeyId);
uint32_t halKey_CmacSubkey(const uint8_t* key, uint8_t* out);
