// Transfer of configuration items between their storage and a host buffer. Every
// copy is bounded by the item (one page for the paged items) and by the bytes the
// host actually sent.
#include <cstring>

#include "fm_ctrl.h"
#include "fm_rx_rds.h"
#include "fm_tx_state.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pfal_fm_core.h"
#include "pfal_fm_rds.h"
#include "pfal_fm_rxtx.h"
#include "pfal_fm_testsig.h"
#include "pfal_fm_tune.h"

uint8_t FM_CTRL_TestBytes[5];
uint8_t FM_CTRL_DebugControl;

namespace {

constexpr uint32_t kPageBytes = 20;
constexpr uint32_t kPages = 6;            // items 50 and 59
// The flag byte sits directly behind the six 20-byte pages, so changing the page size or count
// moves it.
constexpr uint32_t kItem50FlagByte = 120;
// A stored slot is four bytes, starting at item byte 2, while the host format packs three per
// entry. The fourth byte of a slot is never transferred.
constexpr uint32_t kHybridSlots = 50;
constexpr uint32_t kHybridMaxCount = 50;

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Item 32's page (register 32): its offset and size; size 0 for no page.
void item32_page(uint32_t* offset, uint32_t* size) {
  // Register 32 must be set before item 32 is read or written, since it alone selects the page.
  // The three pages lie back to back and cover bytes 0 to 27.
  switch (FM_CTRL_GetReg(32)) {
    case 1: *offset = 0, *size = 16; break;
    case 2: *offset = 16, *size = 8; break;
    case 3: *offset = 24, *size = 4; break;
    default: *offset = 0, *size = 0; break;
  }
}

// Clears the RDS counters an item holds (item 17 keeps its control byte).
void clear_counters(uint32_t id) {
  uint8_t* item = PF_CFG_Item(id);
  if (id == 17)
    std::memset(item + 4, 0, 12);
  else
    std::memset(item, 0, PF_CFG_ItemLength(id));
}

// Runs after the new bytes are in the item, because the loaders take no data of their own. Items
// without a case are simply stored.
void apply(uint32_t id) {
  switch (id) {
    case 1: FM_TX_RDS_ApplyPsItem(); break;
    case 8: FM_TX_RDS_ApplyRtItem(); break;
    case CFG_FM_BAND: {
      uint8_t* band = PF_CFG_Item(CFG_FM_BAND);
      for (int i = 0; i < 2; ++i) {
        // Each limit is capped at 320 steps, which is 108 MHz: a host value of 400 is stored as
        // 0x40, 0x01. The order of the two limits isn't enforced here; custom_band() ignores a
        // pair that isn't ascending.
        if ((band[2 * i] | band[2 * i + 1] << 8) > 320) band[2 * i] = 320 & 0xFF, band[2 * i + 1] = 320 >> 8;
      }
      break;
    }
    case 21: PFAL_FM_RX_LoadItem21(); break;
    case 32: PFAL_FM_RX_LoadItem32(); break;
    case 38: PFAL_FM_RX_LoadItem38(); break;
    case 40:
    case 41:
    case 42: PFAL_FM_RX_LoadItems40to42(); break;
    case 49: PFAL_FM_RX_LoadItem49(); break;
    case 51: PFAL_FM_RX_LoadItem51(); break;
    case 52: PFAL_FM_RX_LoadItem52(); break;
    case 55: PFAL_FM_TX_LoadItem55(); break;
    case 56: PFAL_FM_TX_LoadItem56(); break;
    case 48:
    case 57: PFAL_FM_RDS_LoadConfig(); break;
    case 62: PFAL_FM_ItemToTable(); break;
    default: break;
  }
}

// FM_CTRL_SetItem ignores a write to these items without setting an error.
bool read_only(uint32_t id) {
  switch (id) {
    case 13: case 14: case 17: case 18: case 19: case 23: case 24: case 26: case 27: return true;
    default: return false;
  }
}

}  // namespace

uint8_t FM_CTRL_IsItemId(uint32_t id) { return id < PF_CFG_ITEM_COUNT; }
uint32_t FM_CTRL_ItemLength(uint32_t id) { return PF_CFG_ItemLength(id); }
uint8_t* FM_CTRL_ItemStorage(uint32_t id) { return PF_CFG_Item(id); }

void FM_CTRL_GetItem(uint32_t id, uint32_t length, uint8_t* buffer, uint8_t has_parameter,
                     uint8_t parameter) {
  if (length == 0) return;
  // Clearing first means that whatever a case leaves unfilled, such as an unknown page, reaches
  // the host as zeros.
  std::memset(buffer, 0, length);
  uint8_t* item = PF_CFG_Item(id);
  const uint8_t page = has_parameter ? parameter : 0;
  switch (id) {
    // The item is refreshed in place and then takes the common copy at the end, as item 62 does.
    case CFG_FM_LAST_ERROR: PF_GetLastError(item); break;
    case 32: {
      uint32_t offset, size;
      item32_page(&offset, &size);
      std::memcpy(buffer, item + offset, min_u32(length, size));
      return;
    }
    case 50:
      buffer[0] = page;
      if (length < 2) return;
      buffer[1] = item[kItem50FlagByte];
      // The echoed page number and the flag byte use the first two places, so a full page needs a
      // length of 22. Item 59 has no flag byte and needs 21.
      if (page < kPages) std::memcpy(buffer + 2, item + kPageBytes * page, min_u32(length - 2, kPageBytes));
      return;
    case 59:
      buffer[0] = page;
      if (page < kPages) std::memcpy(buffer + 1, item + kPageBytes * page, min_u32(length - 1, kPageBytes));
      return;
    case 62:
      if (has_parameter) item[0] = parameter;
      PFAL_FM_TableToItem();
      break;
    case 63:
      buffer[0] = page;
      if (page == 1) std::memcpy(buffer + 1, FM_CTRL_TestBytes, min_u32(length - 1, sizeof FM_CTRL_TestBytes));
      if (page == 0xFF && length > 1) buffer[1] = FM_CTRL_DebugControl;
      return;
    case CFG_FM_HYBRID_LIST: {
      buffer[0] = item[0];
      uint32_t entries = (length - 1) / 3;
      // Asking for more entry bytes than the stored count covers returns the count alone: with 2
      // entries, length 7 gets both, length 10 gets none.
      if (3u * item[0] < length - 1) return;
      entries = min_u32(entries, kHybridSlots);
      for (uint32_t e = 0; e < entries; ++e) std::memcpy(buffer + 1 + 3 * e, item + 2 + 4 * e, 3);
      return;
    }
    default: break;
  }
  if (!item) return;
  std::memcpy(buffer, item, min_u32(length, PF_CFG_ItemLength(id)));
  // Bit 0 of item 17's first byte makes reading clear the counters in all three items. The copy
  // must come first, or the host would receive zeros.
  if ((id == 17 || id == 18 || id == 19) && (PF_CFG_Item(17)[0] & 1)) clear_counters(id);
}

void FM_CTRL_SetItem(uint32_t id, uint32_t length, const uint8_t* bytes) {
  // Length 0 has to stop here: the cases below read bytes[0] and compute length - 1, which would
  // wrap.
  if (length == 0 || read_only(id)) return;
  uint8_t* item = PF_CFG_Item(id);
  switch (id) {
    case CFG_FM_RDS_CONFIG:
      // Byte 13 must be present and between 1 and 21. A refused item changes nothing, and the PS
      // list is reset only once the check has passed.
      if (length < 14 || bytes[13] < 1 || bytes[13] > 21) {
        PF_SetLastError(FM_ERR_INVALID, 15, 0);
        return;
      }
      FM_RX_RDS_ResetPsList();
      break;
    case 16: {
      // The raw-group step takes the host's group: the bytes sent, the rest 0.
      uint8_t group[10] = {};
      std::memcpy(group, bytes, min_u32(length, sizeof group));
      // All ten bytes are stored, so a short group can't keep the tail of an earlier one: four
      // bytes sent leave six zeros.
      std::memcpy(item, group, sizeof group);
      FM_TX_RDS_ApplyRawItem(group);
      return;
    }
    case 32: {
      uint32_t offset, size;
      item32_page(&offset, &size);
      if (!size) return;
      std::memcpy(item + offset, bytes, min_u32(length, size));
      apply(id);
      return;
    }
    case 50:
      if (length < 2) return;
      // The flag byte is taken even when the page number is out of range and no page data is
      // stored.
      item[kItem50FlagByte] = bytes[1];
      if (bytes[0] < kPages) std::memcpy(item + kPageBytes * bytes[0], bytes + 2, min_u32(length - 2, kPageBytes));
      return;
    case 59:
      if (bytes[0] < kPages) std::memcpy(item + kPageBytes * bytes[0], bytes + 1, min_u32(length - 1, kPageBytes));
      return;
    case 63:
      if (bytes[0] == 1) {
        std::memcpy(FM_CTRL_TestBytes, bytes + 1, min_u32(length - 1, sizeof FM_CTRL_TestBytes));
        PFAL_FM_TEST_Setup();
      } else if (bytes[0] == 0xFF && length > 2) {
        // The debug control byte is the third byte sent, so shorter requests leave it unchanged.
        uint8_t control = FM_CTRL_DebugControl = bytes[2];
        if (control & 0x02) PF_EnableDebugPins();
        if (control & 0x40) PF_SetSwitch2();
        if (control & 0x80) PF_SetSwitch1();
        if (control & 0x38) {
          PFAL_FM_CORE_Platform.cal_mode = control;
          PFAL_FM_CORE_Platform.cal_pending = 1;
        }
      }
      return;
    case CFG_FM_HYBRID_LIST: {
      uint8_t count = bytes[0];
      // An oversized list is dropped whole, before the stored count changes.
      if (count > kHybridMaxCount) return;
      item[0] = count;
      // The copy is limited by both the count and the complete entries received: count 5 with
      // length 7 copies two, and the other slots keep their contents.
      uint32_t entries = min_u32(count, (length - 1) / 3);
      for (uint32_t e = 0; e < entries; ++e) std::memcpy(item + 2 + 4 * e, bytes + 1 + 3 * e, 3);
      return;
    }
    default: break;
  }
  if (!item) return;
  // A short write replaces the front of the item and leaves the rest as it was.
  std::memcpy(item, bytes, min_u32(length, PF_CFG_ItemLength(id)));
  apply(id);
}
