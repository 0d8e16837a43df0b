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

// The LE vendor extensions' fixed settings (the multi-advertising instance count,
// the batch-scan storage size and the maximum filter count are item 95 bytes 25,
// 20..21 and 26).
// The resolving list holds 32 identities: the most a host stack pairs with and
// keeps bonded at once, so the list never refuses a bonded device.
constexpr uint8_t BT_CFG_LE_RESOLVING_LIST_CAPACITY = 32;
// A batch scan's interval and window (slots) are at most 0x4000 slots (10.24 s),
// the longest LE scan interval; longer windows could not share the air with the
// host's own scan.
constexpr uint32_t BT_CFG_LE_BATCH_MAX_SCAN_SLOTS = 0x4000;
// The multi-advertising instances' transmit power steps (dBm), lowest first: the
// radio's eight power levels, 3 dB apart up to its 0 dBm maximum.
constexpr int8_t BT_CFG_LE_MULTI_ADV_POWER_DBM[8] = {-21, -18, -15, -12, -9, -6, -3, 0};
