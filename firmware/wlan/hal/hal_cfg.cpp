// Defaults at open, the host's update lists with their per-item checks, and the
// regulatory power lookups of items 72 and 73.
#include "hal_cfg.h"

#include <cstring>

#include "hal_context.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_ps.h"
#include "hal_callees.h"
#include "hal_ps_offload.h"

using hal_bytes::ld16;
using hal_bytes::ld32;

namespace {

constexpr const char* kLogSource = "halCfg";

uint8_t hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

uint8_t* field(tHalMacContext* pMac, const tHalCfgItem& item) { return pMac->halCfg.bytes + item.offset; }

}  // namespace

const tHalCfgItem* halCfg_FindItem(uint32_t cfgId) {
  for (const tHalCfgItem& item : halCfgTable) {
    if (item.cfgId == cfgId && item.length != 0) {
      WLAN_LOG(WLAN_MODULE_HAL, 4, "Found the cfgId in CFG table %u\n", cfgId);
      return &item;
    }
  }
  return nullptr;
}

uint32_t wlan_hal_cfg_open(tHalMacContext* pMac) {
  for (const tHalCfgItem& item : halCfgTable) {
    uint8_t* f = field(pMac, item);
    switch (item.type) {
      case HAL_CFG_TYPE_INT:
        for (uint32_t i = 0; i < item.length && i < 4; ++i) f[i] = static_cast<uint8_t>(item.defaultValue >> (8 * i));
        break;
      case HAL_CFG_TYPE_STR: {
        uint32_t n = static_cast<uint32_t>(std::strlen(item.defaultText));
        if (n > item.length - 1u) n = item.length - 1u;
        std::memcpy(f, item.defaultText, n);
        f[n] = 0;
        break;
      }
      case HAL_CFG_TYPE_BYTES: {
        uint32_t n = static_cast<uint32_t>(std::strlen(item.defaultText));
        if (n % 2) {
          HAL_LOG(pMac, 2, "Incorrect format for id [%d] in CFG table", item.cfgId);
          break;
        }
        if (n / 2 > item.length) {
          HAL_LOG(pMac, 2, "Not enough space for id [%d] in CFG structure", item.cfgId);
          break;
        }
        for (uint32_t i = 0; i < n / 2; ++i)
          f[i] = static_cast<uint8_t>(hex_digit(item.defaultText[2 * i]) << 4 | hex_digit(item.defaultText[2 * i + 1]));
        break;
      }
      default: HAL_LOG(pMac, 2, "Unknown param type for id [%d] in CFG table", item.cfgId);
    }
  }
  return 0;
}

uint32_t wlan_hal_cfg_update(tHalMacContext* pMac, uint32_t length, const uint8_t* list) {
  uint32_t pos = 0;
  while (length - pos >= HAL_CFG_UPDATE_HEADER + 1) {
    const uint8_t* rec = list + pos;
    uint32_t id = ld16(rec), cfgLen = ld16(rec + 2), pad = ld16(rec + 4);
    // The value and its padding must lie inside the list before anything is read.
    uint32_t size = HAL_CFG_UPDATE_HEADER + cfgLen + pad;
    if (size > length - pos) break;
    const uint8_t* value = rec + HAL_CFG_UPDATE_HEADER;
    pos += size;
    if (id >= HAL_CFG_TABLE_ROWS) {
      HAL_LOG(pMac, 1, "Cfg Id [%d] out of range. Not supported by HAL", id);
      continue;
    }
    const tHalCfgItem* item = halCfg_FindItem(id);
    if (!item) {
      HAL_LOG(pMac, 2, "No cfgEntry present with cfgId [%d]", id);
      continue;
    }
    if (item->flags & HAL_CFG_FLAG_FIXED) {
      HAL_LOG(pMac, 3, "Cfg Id [%d] not overriden", id);
      continue;
    }
    uint8_t* f = field(pMac, *item);
    switch (item->type) {
      case HAL_CFG_TYPE_INT: {
        if (cfgLen != 4 || item->length != 4) {
          HAL_LOG(pMac, 2, "Specified len of Cfg Id [%d] is %d. Expected 4 i.e. uint32", id, cfgLen);
          return 5;
        }
        uint32_t v = ld32(value);
        if (item->flags & HAL_CFG_FLAG_CLAMP) {
          if (v > item->max) {
            HAL_LOG(pMac, 2, "Cfg Id [%d] > allowed Maximum [%lu > %lu]. Enforcing Maximum", id,
                    static_cast<unsigned long>(v), static_cast<unsigned long>(item->max));
            v = item->max;
          }
          if (v < item->min) {
            HAL_LOG(pMac, 2, "Cfg Id [%d] < allowed Minimum [%lu < %lu]. Enforcing Minimum", id,
                    static_cast<unsigned long>(v), static_cast<unsigned long>(item->min));
            v = item->min;
          }
        } else if (item->flags & HAL_CFG_FLAG_DEFAULT) {
          if (v > item->max) {
            HAL_LOG(pMac, 2, "Cfg Id [%d] > allowed Maximum [%lu > %lu]. Enforcing default", id,
                    static_cast<unsigned long>(v), static_cast<unsigned long>(item->max));
            v = item->defaultValue;
          }
          if (v < item->min) {
            HAL_LOG(pMac, 2, "Cfg Id [%d] < allowed Minimum [%lu < %lu]. Enforcing default", id,
                    static_cast<unsigned long>(v), static_cast<unsigned long>(item->min));
            v = item->defaultValue;
          }
        }
        HAL_LOG(pMac, 4, "Update: Cfg Id [%d] CfgLen %d CfgValue %d", id, cfgLen, static_cast<int>(v));
        hal_bytes::st32(f, v);
        halPS_HandleCfgChange(pMac, id, v);
        halFW_UpdateCoexCfg(pMac, id);
        break;
      }
      case HAL_CFG_TYPE_STR: {
        // The text's terminating zero must lie within cfgLen.
        uint32_t n = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(value), cfgLen));
        if (n >= cfgLen || cfgLen != n + 1) {
          HAL_LOG(pMac, 2, "Specified strlen for Cfg Id [%d] is %d. strlen returns %d; STR = %s", id, cfgLen, n,
                  n < cfgLen ? reinterpret_cast<const char*>(value) : "");
          return 5;
        }
        if (n > item->length - 1u) {
          HAL_LOG(pMac, 2, "Cfg Id [%d] String [%s] passed is too big. Expected %d", id,
                  reinterpret_cast<const char*>(value), item->length - 1);
          return 5;
        }
        std::memcpy(f, value, n + 1);
        HAL_LOG(pMac, 4, "Update: CfgId [%d] CfgLen %d CfgValue = %s", id, cfgLen, reinterpret_cast<const char*>(f));
        break;
      }
      case HAL_CFG_TYPE_BYTES:
        if (cfgLen > item->length) {
          HAL_LOG(pMac, 2, "Specified Length for Cfg Id [%d] is %d. Expected %d", id, cfgLen, item->length);
          return 5;
        }
        std::memcpy(f, value, cfgLen);
        if (cfgLen == 6) {
          HAL_LOG(pMac, 4, "Update Cfg Id [%d] CfgLen %d", id, cfgLen);
          HAL_LOG(pMac, 4, "CfgValue 0x%x:%x:%x:%x:%x:%x", f[0], f[1], f[2], f[3], f[4], f[5]);
        }
        break;
      default: HAL_LOG(pMac, 2, "Unknown type for Cfg Id [%d]", id); return 5;
    }
  }
  return 0;
}

int8_t cfgGetDot11dTransmitPower(tHalMacContext* pMac, uint32_t cfgId, uint32_t length, uint32_t channel) {
  const tHalCfgItem* item = halCfg_FindItem(cfgId == WNI_CFG_MAX_TX_POWER_5 ? WNI_CFG_MAX_TX_POWER_5
                                                                          : WNI_CFG_MAX_TX_POWER_2_4);
  if (length < 3) {
    HAL_LOG(pMac, 2, "Invalid CFGLENGTH %d while getting 11d txpower", length);
    return 127;
  }
  if (length > item->length) length = item->length;
  const uint8_t* t = field(pMac, *item);
  for (uint32_t i = 0; i <= length - 3; i += 3) {
    if (t[i] <= channel && channel < static_cast<uint32_t>(t[i]) + t[i + 1]) return static_cast<int8_t>(t[i + 2]);
  }
  return 127;
}

int8_t cfgGetRegulatoryMaxTransmitPower(tHalMacContext* pMac, uint32_t channel) {
  if (channel < 34 || channel > 165) {
    HAL_LOG(pMac, 4, "HAL: Reading CFG for 2.4 GHz channels to get regulatory max tx power");
    return cfgGetDot11dTransmitPower(pMac, WNI_CFG_MAX_TX_POWER_2_4, 128, channel);
  }
  HAL_LOG(pMac, 4, "HAL: Reading CFG for 5.0 GHz channels to get regulatory max tx power");
  return cfgGetDot11dTransmitPower(pMac, WNI_CFG_MAX_TX_POWER_5, 128, channel);
}

void halCfg_GetStaMac(tHalMacContext* pMac, uint8_t* out) { std::memcpy(out, halCfg_Field(pMac, WNI_CFG_STA_ID), 6); }

uint32_t halCfg_GetAthCfg(tHalMacContext* pMac) {
  uint32_t v = halCfg_Value(pMac, WNI_CFG_ATH_DISABLE);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "halCfg_GetAthCfg %d", v);
  return v;
}

const uint8_t* halCfg_Field(tHalMacContext* pMac, uint32_t cfgId) {
  for (const tHalCfgItem& item : halCfgTable)
    if (item.cfgId == cfgId && item.length != 0) return field(pMac, item);
  return nullptr;
}

uint32_t halCfg_Value(tHalMacContext* pMac, uint32_t cfgId) {
  for (const tHalCfgItem& item : halCfgTable)
    if (item.cfgId == cfgId && item.type == HAL_CFG_TYPE_INT && item.length == 4) return ld32(field(pMac, item));
  return 0;
}
