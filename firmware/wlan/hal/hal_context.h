// The HAL context, the one static record all HAL code works on (`pMac`), in its
// groups' memory order: the driver type, the HAL proper, the PHY state (whose
// leading NV cache survives the HAL's open), the configuration values, the
// debug flags. Records the link manager or another processor reads (the memory
// map, the firmware configuration block) live in chip RAM; the context holds
// their addresses.
#pragma once

#include <cstdint>

#include "hal_ba.h"
#include "hal_adu.h"
#include "hal_bmu.h"
#include "hal_dpu.h"
#include "hal_mtu.h"
#include "hal_rpe.h"
#include "hal_tpe.h"
#include "hal_rxp.h"
#include "hal_wmm.h"
#include "hal_life.h"
#include "hal_ra.h"
#include "hal_regbckup.h"
#include "hal_bmu_recovery.h"
#include "hal_dump.h"

constexpr uint32_t HAL_NV_CACHE_BYTES = 30468;  // the NV image cache and PHY calibration state
constexpr uint32_t HAL_NUM_STA = 41;
constexpr uint32_t HAL_NUM_BSSID = 2;
constexpr uint32_t HAL_CFG_BYTES = 1188;  // every configuration item's field
constexpr uint32_t HAL_NUM_MODULES = 27;

struct tHalMacContext;

struct tHalRegAccessTable {
  void* unused[2];
  uint32_t (*write)(tHalMacContext* pMac, uint32_t address, uint32_t value);
  uint32_t (*read)(tHalMacContext* pMac, uint32_t address, uint32_t* value);
  uint32_t (*writeDevice)(uint32_t address, const void* buffer, uint32_t length);
  uint32_t (*readDevice)(uint32_t address, void* buffer, uint32_t length);
};

struct tHalEdcaRecord {
  uint8_t aciAifsn;  // bit 3 ACM, bits 4-7 AIFSN
  uint8_t cw;        // bits 0-3 CWmax exponent, 4-7 CWmin exponent
  uint16_t txop;     // 32 us units
};

// The firmware-interface state (`FwParam`).
struct tHalFwParam {
  uint32_t fwConfigAddr;  // chip address of the 424-byte firmware configuration block
  void* respTimer;
  uint32_t awaitedMsg;
  uint8_t waiting;
  uint32_t sharedArea[2];  // chip addresses of the link manager's two shared areas
};

// The reliable-multicast leader blacklist: the current leader, then up to 8
// blacklisted leaders {station, count, average RSSI}.
constexpr uint32_t HAL_NUM_MAX_LEADERS = 8;
struct tHalLbpBlackListEntry {
  uint8_t staIdx;
  uint32_t count;
  int32_t avgRssi;
};
struct tHalLbpLeaderSession {
  uint8_t leaderStaIdx;
  uint8_t numBlistLeader;
  tHalLbpBlackListEntry blackList[HAL_NUM_MAX_LEADERS];
  uint8_t minBadPeriod;  // of the first transmitter record
};

struct tHalGroup {
  uint8_t systemRole;
  uint8_t homeChannel;
  uint8_t band;
  uint32_t cbState;
  uint32_t chipRevision;
  uint32_t chipFamily;
  uint32_t chipVersion;
  uint8_t powerControlIf;
  uint32_t openWords[2];
  uint32_t memMapAddr;  // chip address of `memMap` (hal_mem_map.h)
  tHalEdcaRecord edca[4];
  uint16_t staTableSize;
  uint16_t bssTableSize;
  uint16_t tableWord;
  uint32_t flags;  // bit 0: started
  void* bssTable;
  void* staTable;
  uint8_t dataPath;  // 25 once the data path started
  tHalRegAccessTable regAccess;
  tHalFwParam fwParam;
  uint8_t fwReady;  // 0 open, 1 firmware started, 2 de-initialised
  uint8_t vstaSupport;
  uint8_t intChipEnabled;
  uint8_t protectionCount[2];
  uint32_t savedBkoffMask;
  uint32_t thermalLevel, thermalWord;
  // Per station: u32 backup taken, u32 saved A-MPDU field, u32 saved.
  uint8_t thermalBackups[HAL_NUM_STA * 12];
  uint32_t ampduReasonMask[16];  // bit 3: thermal mitigation
  uint8_t cfgDownloadByte, cfgDownloadByte2;
  uint32_t timing[3];
  uint32_t timingCleared[2];
  uint32_t trailing[4];
  uint8_t chipPoweredUp;
  uint8_t personaMask;
  uint32_t hostHalVersion;      // the host's HAL version word (set by the WMI layer)
  // The WMI layer's vdev table, peer pool and command filter (null while WMI is down).
  void* wmiVdevTable;
  void* wmiPeerPool;
  void* wmiFilterCtx;
  void* wcaCtx;  // the off-channel arbiter's context (firmware/wlan/slm/wlan_wca.h)
  void* nloCtx;  // network-list offload's context (firmware/wlan/scan_wmi/wlan_nlo.h)
  void* athCtx;       // the adaptive receive threshold's context, null while stopped (hal_ath.h)
  uint8_t athEnable;  // 1 when configuration item 113 is 0
  uint8_t localPowerConstraint;  // of the channel-switch state
  // The TX power constraint manager's global constraints in dBm, by type 0..5 (-1: not set).
  int8_t txPwrGlobal[6];
  // Deauthentication bookkeeping: remembered station, waiting for the acknowledgement,
  // delete pending.
  uint8_t deauthStaIdx, deauthWaiting, deauthDeletePending;
  // Station allocation: duplicate check off, peers placed on virtual indices only.
  uint8_t dupCheckOff, peerPlacement;
  tHalLbpLeaderSession lbp;
  uint8_t protectionSetting;  // the BSS configuration's protection setting (1..5)
  uint8_t mccAdaptiveSched;   // the MCC policy maker's default at start (0 off)
  // The operating channel and bonding state saved by the firmware's scan-start answer.
  uint16_t prevOperChannel, prevCbState;
  tHalBmuState bmu;  // the buffer manager (hal_bmu.h)
  tHalTspecRecord tspec[HAL_WMM_TSPECS];  // admitted traffic streams (hal_wmm.h)
  tHalRpeState rpe;                       // the receive protocol engine (hal_rpe.h)
  tHalTpeState tpe;                       // the transmit protocol engine (hal_tpe.h)
  tHalBaState ba;                         // block-ack sessions (hal_ba.h)
  tHalMtuState mtu;                       // the timing unit (hal_mtu.h)
  tHalAduState adu;                       // the address translation unit (hal_adu.h)
  tHalDpuState dpu;                       // the encryption unit (hal_dpu.h)
  tHalRxpState rxp;                       // the receive processor (hal_rxp.h)
  tHalLifeState life;                     // station and BSS life cycle (hal_life.h)
  tHalRaGlobalInfo raGlobal;              // rate adaptation's global settings (hal_ra.h)
  tHalRegBckupState regBckup;             // the re-initialisation image (hal_regbckup.h)
  tHalBmuRecoveryState bmuRecovery;       // BMU error handling (hal_bmu_recovery.h)
  tHalDumpState dump;                     // the dump commands (hal_dump.h)
};

struct tHalChannelRequest {
  uint8_t channel;
  uint8_t band;
  uint8_t cbState;
  uint32_t context;
  void (*callback)(tHalMacContext* pMac, uint32_t context, uint32_t status, uint16_t argument);
  uint16_t argument;
  uint32_t phyStatus;  // 5 when the PHY failed the change
};

struct tHalPhyGroup {
  uint8_t nvCache[HAL_NV_CACHE_BYTES];
  uint8_t* nvTables[14];     // each NV field group by id (null for ids without one)
  uint8_t* nvVirtualRates;   // the 260-byte virtual-rate block
  uint32_t regDomainIdx;     // the regulatory domain in use (0..8)
  uint32_t clpcMode;
  uint8_t calEnable;
  tHalChannelRequest chanReq;
  uint8_t curChannel;
  uint32_t curCbState;
  uint32_t regGlobal;  // 0x7FFFFFFF after a start
};

struct tHalCfgGroup {
  alignas(4) uint8_t bytes[HAL_CFG_BYTES];
};

struct tHalMacContext {
  uint32_t gDriverType;
  tHalGroup hal;
  tHalPhyGroup hphy;
  tHalCfgGroup halCfg;
  uint32_t halDbgFlags;
};

tHalMacContext* halGetMacContext(void);
