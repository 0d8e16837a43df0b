// The HAL context, the one static record all HAL code works on (`pMac`), in its
// groups' memory order: the driver type, the HAL proper, the PHY state (whose
// leading NV cache survives the HAL's open), the configuration values, the
// debug flags. Each group's further fields come with the code that owns them.
#pragma once

#include <cstdint>

constexpr uint32_t HAL_NV_CACHE_BYTES = 30468;  // the NV image cache and PHY calibration state

struct tHalRegAccessTable {
  void* unused[2];
  uint32_t (*write)(struct tHalMacContext* pMac, uint32_t address, uint32_t value);
  uint32_t (*read)(struct tHalMacContext* pMac, uint32_t address, uint32_t* value);
  uint32_t (*writeDevice)(uint32_t address, const void* buffer, uint32_t length);
  uint32_t (*readDevice)(uint32_t address, void* buffer, uint32_t length);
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
  tHalRegAccessTable regAccess;
  // The power-save state word: its low byte is the power-save state.
  uint32_t psState;
};

struct tHalPhyGroup {
  uint8_t nvCache[HAL_NV_CACHE_BYTES];
};

struct tHalCfgGroup {
  uint32_t reserved;
};

struct tHalMacContext {
  uint32_t gDriverType;
  tHalGroup hal;
  tHalPhyGroup hphy;
  tHalCfgGroup halCfg;
  uint32_t halDbgFlags;
};

tHalMacContext* halGetMacContext(void);
