// The FM configuration area: numbered items at fixed places, in id order, filled
// from the built-in default image at start and on the host's request.
#pragma once

#include <cstdint>

constexpr uint32_t PF_CFG_ITEM_COUNT = 65;  // ids 0..64; some ids have no item

// Bytes of an item; 0 for ids without one (and ids of 65 and more).
uint32_t PF_CFG_ItemLength(uint32_t id);
// The item's place in the area; null for ids without one.
uint8_t* PF_CFG_Item(uint32_t id);
// Copies the default image over the whole area; returns 1.
uint32_t PF_CFG_RestoreDefaults(void);
// The default image's bytes of an item (the table the area is restored from).
const uint8_t* PF_CFG_DefaultItem(uint32_t id);

// Items and fields the FM frame uses by name.
constexpr uint32_t CFG_FM_RDS_CONFIG = 15;
constexpr uint32_t CFG_FM_BAND = 20;
constexpr uint32_t CFG_FM_RX_CONFIG = 21;
constexpr uint32_t CFG_FM_RX_TIMING = 22;
constexpr uint32_t CFG_FM_EVENT_MASKS = 25;
constexpr uint32_t CFG_FM_LAST_ERROR = 26;
constexpr uint32_t CFG_FM_IDENT = 27;
constexpr uint32_t CFG_FM_TX_BLOCKED = 61;
constexpr uint32_t CFG_FM_HYBRID_LIST = 64;
