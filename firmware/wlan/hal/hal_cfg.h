// The HAL configuration table: one record per configuration item (id, kind,
// flags, field offset and length in `halCfg`, default, limits), the defaults
// written at open, the host's update lists, and the readers of the values.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_CFG_TABLE_ROWS = 213;
constexpr uint32_t HAL_CFG_TYPE_INT = 0;
constexpr uint32_t HAL_CFG_TYPE_STR = 1;
constexpr uint32_t HAL_CFG_TYPE_BYTES = 2;
constexpr uint32_t HAL_CFG_FLAG_CLAMP = 1u << 1;
constexpr uint32_t HAL_CFG_FLAG_DEFAULT = 1u << 2;
constexpr uint32_t HAL_CFG_FLAG_FIXED = 1u << 3;
constexpr uint32_t HAL_CFG_UPDATE_HEADER = 8;  // u16 id, u16 cfgLen, u16 padBytes, u16 reserved

// Item ids other code reads.
constexpr uint32_t WNI_CFG_STA_ID = 0;
constexpr uint32_t WNI_CFG_LISTEN_INTERVAL = 5;
constexpr uint32_t WNI_CFG_CAL_CONTROL = 6;
constexpr uint32_t WNI_CFG_PROXIMITY = 7;
constexpr uint32_t WNI_CFG_NETWORK_DENSITY = 8;
constexpr uint32_t WNI_CFG_RTS_THRESHOLD = 11;
constexpr uint32_t WNI_CFG_BEACON_TIMING = 32;
constexpr uint32_t WNI_CFG_EDCA_PROFILE_BK = 36;
constexpr uint32_t WNI_CFG_EDCA_PROFILE_BE = 37;
constexpr uint32_t WNI_CFG_EDCA_PROFILE_VO = 38;
constexpr uint32_t WNI_CFG_EDCA_PROFILE_VI = 39;
constexpr uint32_t WNI_CFG_MAX_TX_POWER_2_4 = 72;
constexpr uint32_t WNI_CFG_MAX_TX_POWER_5 = 73;
constexpr uint32_t WNI_CFG_NUM_STA = 98;
constexpr uint32_t WNI_CFG_ATH_DISABLE = 113;

struct tHalCfgItem {
  uint32_t cfgId;
  uint32_t type;
  uint32_t flags;
  uint16_t offset;
  uint16_t length;
  uint32_t defaultValue;    // integers
  const char* defaultText;  // text and byte-array items (hex text)
  uint32_t min;
  uint32_t max;
};
extern const tHalCfgItem halCfgTable[HAL_CFG_TABLE_ROWS];
// Item 0's default: a locally administered unicast address.
extern const char kHalCfgDefaultStaMac[];

uint32_t wlan_hal_cfg_open(tHalMacContext* pMac);
uint32_t wlan_hal_cfg_update(tHalMacContext* pMac, uint32_t length, const uint8_t* list);
const tHalCfgItem* halCfg_FindItem(uint32_t cfgId);
int8_t cfgGetDot11dTransmitPower(tHalMacContext* pMac, uint32_t cfgId, uint32_t length, uint32_t channel);
int8_t cfgGetRegulatoryMaxTransmitPower(tHalMacContext* pMac, uint32_t channel);
void halCfg_GetStaMac(tHalMacContext* pMac, uint8_t* out);
uint32_t halCfg_GetAthCfg(tHalMacContext* pMac);
// The u32 value of an integer item (0 for an id without an integer field).
uint32_t halCfg_Value(tHalMacContext* pMac, uint32_t cfgId);
// The field of an item, or null.
const uint8_t* halCfg_Field(tHalMacContext* pMac, uint32_t cfgId);
