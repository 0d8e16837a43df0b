// Configuration items: numbered fixed-length byte records in four static blocks,
// filled from built-in defaults at start-up; the host may overwrite them.
#pragma once

#include <cstdint>

constexpr uint32_t BT_CFG_MAX_ID = 151;
enum : uint16_t {
  BT_CFG_ITEM_BDADDR = 2,
  BT_CFG_ITEM_DEFAULTS_MARK = 17,
  BT_CFG_ITEM_TIMERS = 21,
  BT_CFG_ITEM_DEBUG = 38,
  BT_CFG_ITEM_RADIO = 42,
  BT_CFG_ITEM_AFH = 57,
  BT_CFG_ITEM_CORRELATOR = 60,
  BT_CFG_ITEM_TX_POWER = 83,
  BT_CFG_ITEM_BUFFERS = 71,
  BT_CFG_ITEM_LE = 95,
  BT_CFG_ITEM_SNIFF = 149,
};

struct PFAL_SYS_ItemRecord {
  uint16_t id;
  uint16_t length;   // out
  uint8_t* pointer;  // out
};
// 1 with the item's length and location when the id is catalogued, else 0.
uint32_t PFAL_SYS_LookupItem(PFAL_SYS_ItemRecord* record);
// Copies the default blocks over the item storage; 1.
uint32_t PFAL_SYS_LoadDefaults(void);

// The item's bytes, or null when the id is not catalogued.
const uint8_t* BT_CFG_Item(uint16_t id);
uint8_t* BT_CFG_ItemForWrite(uint16_t id);
uint16_t BT_CFG_ItemLength(uint16_t id);  // 0 when not catalogued
