// The RXP's address search table: three sorted host lists (address 1, 2, 3) laid
// out one after the other in the hardware's 256 slots. Each add or delete rewrites
// the lists that moved; the command register's busy bit is the only handshake.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "err.h"
#include "hal_bmu_poll.h"
#include "hal_context.h"
#include "hal_dpu.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_rxp.h"
#include "hwunits_callees.h"
#include "wlan_util_io.h"

namespace {

constexpr const char* kLogSource = "halRxpTable";

// The lists each role fills: 0 none, 1 full entry, 2 address only, 3 address and station.
constexpr uint8_t kRoleFill[7][3] = {{1, 0, 2}, {0, 1, 1}, {0, 1, 3}, {0, 0, 1}, {0, 1, 3}, {1, 0, 0}, {0, 1, 0}};

bool virtual_sta(uint8_t sta) { return sta >= 16 && sta <= 40; }

uint32_t data1_word(const tHalRxpSearchEntry& e) {
  return static_cast<uint32_t>(e.mac[4]) | static_cast<uint32_t>(e.mac[5]) << 8 | static_cast<uint32_t>(e.staid) << 16 |
         (e.flags & HAL_RXP_ENTRY_DROP) << 24 | ((e.flags & HAL_RXP_ENTRY_FT) ? 1u << 25 : 0) |
         ((e.flags & HAL_RXP_ENTRY_RMF) ? 1u << 26 : 0) | 1u << 27 | e.dpuMgmtBcMcTag << 29;
}
uint32_t data0_word(const tHalRxpSearchEntry& e) {
  return static_cast<uint32_t>(e.mac[0]) | static_cast<uint32_t>(e.mac[1]) << 8 | static_cast<uint32_t>(e.mac[2]) << 16 |
         static_cast<uint32_t>(e.mac[3]) << 24;
}
uint32_t data2_word(const tHalRxpSearchEntry& e) {
  return e.dpuIdx | e.dpuRFOrBcMcIdx << 8 | e.dpuTag << 16 | ((e.flags & HAL_RXP_ENTRY_KEYID) ? 1u << 19 : 0) |
         ((e.flags & HAL_RXP_ENTRY_DPU_NE) ? 1u << 20 : 0) | e.dpuMgmtBcMcIdx << 21 | e.dpuDataBcMcTag << 29;
}

bool wait_not_busy() {
  auto done = [] { return (WLAN_Util_RegRead(HAL_RXP_SEARCH_CMD) & 0x200) == 0; };
  return halBmu_Poll(1, HAL_RXP_SEARCH_POLLS - 1, done);
}

uint32_t write_rxp_search_table_reg(tHalMacContext* pMac, const tHalRxpSearchEntry& e, uint32_t slot) {
  HAL_LOG(pMac, 2,
          "write_rxp_search_table_reg: mac=%x:%x:%x:%x:%x:%x, staid=%d, entry=%d dpuIGTKTag %d  dpuGTKDpuIdx %d "
          "dpuPTKDescIdx %d\n",
          e.mac[0], e.mac[1], e.mac[2], e.mac[3], e.mac[4], e.mac[5], e.staid, slot, e.dpuMgmtBcMcTag,
          e.dpuRFOrBcMcIdx, e.dpuIdx);
  WLAN_Util_RegWrite(HAL_RXP_SEARCH_DATA0, data0_word(e));
  WLAN_Util_RegWrite(HAL_RXP_SEARCH_DATA1, data1_word(e));
  WLAN_Util_RegWrite(HAL_RXP_SEARCH_DATA2, data2_word(e));
  if (!wait_not_busy()) {
    HAL_LOG(pMac, 2, "write_rxp_search_table_reg failed: cmd reg status is not zero before write\n");
    return 5;
  }
  WLAN_Util_RegWrite(HAL_RXP_SEARCH_CMD, (slot & 0xff) + 256);
  return 0;
}

uint32_t delete_rxp_search_table_entry(tHalMacContext* pMac, uint32_t slot) {
  WLAN_Util_RegWrite(HAL_RXP_SEARCH_DATA0, 0);
  WLAN_Util_RegWrite(HAL_RXP_SEARCH_DATA1, 0);
  // The slot written just before may still be in progress: wait for it as the
  // writes do (a single look would fail every delete that follows a write).
  if (!wait_not_busy()) {
    HAL_LOG(pMac, 2, "delete_rxp_search_table_entry failed: cmd reg status is not zero before write\n");
    return 5;
  }
  WLAN_Util_RegWrite(HAL_RXP_SEARCH_CMD, (slot & 0xff) + 256);
  return 0;
}

void write_bounds(uint32_t list, uint8_t low, uint8_t high, bool enable) {
  WLAN_Util_RegWrite(HAL_RXP_SEARCH_BOUNDS + 4 * list,
                     static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 8 | (enable ? 1u << 16 : 0));
}

// Writes list `l`'s entries from its low pointer and then its bounds.
uint32_t write_list(tHalMacContext* pMac, tHalRxpSearchTable& t, uint32_t l) {
  HAL_LOG(pMac, 4, "addr%d ptr: lowPtr = %d, highPtr = %d \n", l + 1, t.bounds[l].low, t.bounds[l].high);
  for (uint32_t i = 0; i < t.bounds[l].count; ++i)
    if (write_rxp_search_table_reg(pMac, t.list[l][i], t.bounds[l].low + i) != 0) return 5;
  write_bounds(l, t.bounds[l].low, t.bounds[l].high, true);
  return 0;
}

void sort_list(tHalRxpSearchEntry* list, uint32_t count) {
  for (uint32_t pass = 0; pass + 1 < count; ++pass)
    for (uint32_t i = 0; i + 1 < count - pass; ++i)
      if (halRxp_SortKey(list[i].mac) > halRxp_SortKey(list[i + 1].mac)) {
        const tHalRxpSearchEntry tmp = list[i];
        list[i] = list[i + 1];
        list[i + 1] = tmp;
      }
}

void fill_entry(tHalMacContext* pMac, tHalRxpSearchEntry& e, uint8_t fill, const tHalRxpSearchEntry& full,
                const char* what) {
  e = tHalRxpSearchEntry{};
  std::memcpy(e.mac, full.mac, 6);
  if (fill == 1) e = full;
  if (fill == 3) e.staid = full.staid;
  HAL_LOG(pMac, 4, "%s: found in update received with MAC %x:%x:%x:%x:%x:%x \n", what, e.mac[0], e.mac[1], e.mac[2],
          e.mac[3], e.mac[4], e.mac[5]);
}

// Address 2's low pointer follows address 1's high pointer (when n2 = 0 both equal
// it), and address 3's follows address 2's.
void recompute(tHalRxpSearchTable& t, uint32_t from) {
  for (uint32_t l = from; l < 3; ++l) {
    auto& b = t.bounds[l];
    if (l == 0) {
      b.low = 0;
      b.high = b.count ? static_cast<uint8_t>(b.count - 1) : 0;
    } else if (b.count) {
      b.low = static_cast<uint8_t>(t.bounds[l - 1].high + 1);
      b.high = static_cast<uint8_t>(b.low + b.count - 1);
    } else {
      b.low = b.high = t.bounds[l - 1].high;
    }
  }
}

}  // namespace

uint64_t halRxp_SortKey(const uint8_t* mac) {
  const uint32_t hi = static_cast<uint32_t>(mac[2]) | static_cast<uint32_t>(mac[3]) << 8 |
                      static_cast<uint32_t>(mac[4]) << 16 | static_cast<uint32_t>(mac[5]) << 24;
  return static_cast<uint64_t>(hi) << 16 | static_cast<uint32_t>(mac[0] | mac[1] << 8);
}

int checkIfAddrExist(const tHalRxpSearchEntry* list, uint32_t count, const uint8_t* mac) {
  for (uint32_t i = 0; i < count && i < HAL_RXP_LIST_ROOM; ++i)
    if (std::memcmp(list[i].mac, mac, 6) == 0) return static_cast<int>(i);
  return -1;
}

uint32_t halRxp_AddEntry(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* mac, uint32_t role, uint32_t rmfBit,
                         uint32_t dpuIdx, uint32_t dpuRFOrBcMcIdx, uint32_t dpuMgmtBcMcIdx, uint32_t dpuTag,
                         uint32_t dpuDataBcMcTag, uint32_t dpuMgmtBcMcTag, uint32_t dpuNE, uint32_t ftBit,
                         uint32_t keyIdExtract) {
  tHalRxpSearchTable* t = pMac->hal.rxp.table;
  if (!t || !mac) {
    HAL_LOG(pMac, 2, "pRXP or staMac is NULL\n");
    return 5;
  }
  HAL_LOG(pMac, 2,
          "staid = %u, role = %u, rmfBit = %u, dpuIdx = %u, dpuRFOrBcMcIdx = %u, dpuMgmtBcMcIdx = %u, dpuTag = %u, "
          "dpuDataBcMcTag = %u, dpuMgmtBcMcTag = %u, dpuNE = %u, ftBit = %u, keyIdExtract = %u\n",
          staIdx, role, rmfBit, dpuIdx, dpuRFOrBcMcIdx, dpuMgmtBcMcIdx, dpuTag, dpuDataBcMcTag, dpuMgmtBcMcTag, dpuNE,
          ftBit, keyIdExtract);
  HAL_LOG(pMac, 2, "%s: Print Mac: %02x %02x %02x %02x %02x %02x \n", __func__, mac[0], mac[1], mac[2], mac[3], mac[4],
          mac[5]);
  if (virtual_sta(staIdx)) {
    HAL_LOG(pMac, 2, "Cannot add RXP for VSTA %d", staIdx);
    return 0;
  }
  if (role >= 7) {
    HAL_LOG(pMac, 2, "received unknown rxp role = %d \n", role);
    return 5;
  }
  tHalRxpSearchEntry full{};
  std::memcpy(full.mac, mac, 6);
  full.staid = staIdx;
  full.flags = (rmfBit ? HAL_RXP_ENTRY_RMF : 0) | (ftBit ? HAL_RXP_ENTRY_FT : 0) | (dpuNE ? HAL_RXP_ENTRY_DPU_NE : 0) |
               (keyIdExtract ? HAL_RXP_ENTRY_KEYID : 0);
  full.dpuIdx = dpuIdx;
  full.dpuRFOrBcMcIdx = dpuRFOrBcMcIdx;
  full.dpuMgmtBcMcIdx = dpuMgmtBcMcIdx;
  full.dpuTag = dpuTag;
  full.dpuDataBcMcTag = dpuDataBcMcTag;
  full.dpuMgmtBcMcTag = dpuMgmtBcMcTag;
  bool changed[3] = {};
  for (uint32_t l = 0; l < 3; ++l) {
    const uint8_t fill = kRoleFill[role][l];
    if (!fill) continue;
    auto& b = t->bounds[l];
    if (b.count > HAL_RXP_LIST_MAX) {
      HAL_LOG(pMac, 2, "number of table entries invalid %d \n", b.count);
      return 5;
    }
    const int at = checkIfAddrExist(t->list[l], b.count, mac);
    if (at >= 0) {
      HAL_LOG(pMac, 2, "Duplicate Entry \n");
      fill_entry(pMac, t->list[l][at], fill, full, "Updated");
    } else {
      if (b.count >= HAL_RXP_LIST_MAX) return 5;
      fill_entry(pMac, t->list[l][b.count], fill, full, "Added");
      ++b.count;
      sort_list(t->list[l], b.count);
    }
    changed[l] = true;
  }
  recompute(*t, 0);
  if (changed[0] && write_list(pMac, *t, 0) != 0) return 5;
  if ((changed[0] || changed[1]) && t->bounds[1].count && write_list(pMac, *t, 1) != 0) return 5;
  // A failed address-3 write is reported too: the host list keeps its contents, so
  // the next add or delete rewrites it.
  if (t->bounds[2].count && write_list(pMac, *t, 2) != 0) return 5;
  if (pMac->gDriverType == 1) {
    for (uint32_t f : {32u, 40u, 29u}) {
      const uint32_t reg = HAL_RXP_FILTER_BASE + 4 * f;
      WLAN_Util_RegWrite(reg, (WLAN_Util_RegRead(reg) | 0xc0) & ~0x100u);
    }
    WLAN_Util_RegSetBits(HAL_RXP_MODE_FIELD, 0x10);
  }
  halRxpDbg_PrintSearchTable(pMac);
  return 0;
}

uint32_t halRxp_DelEntry(tHalMacContext* pMac, const uint8_t* mac) {
  tHalRxpSearchTable* t = pMac->hal.rxp.table;
  if (!t || !mac) return 5;
  HAL_LOG(pMac, 2, "Print Mac: %02x %02x %02x %02x %02x %02x \n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  bool changed[3] = {};
  uint32_t held = 0;
  for (uint32_t l = 0; l < 3; ++l) {
    auto& b = t->bounds[l];
    if (b.count > HAL_RXP_LIST_MAX) {
      HAL_LOG(pMac, 2, "number of table entries invalid %d \n", b.count);
      return 5;
    }
    const int at = checkIfAddrExist(t->list[l], b.count, mac);
    if (at < 0) continue;
    HAL_LOG(pMac, 2, "Match found in entry %d of addr%d table\n", at, l + 1);
    HAL_LOG(pMac, 2, "addr %x %x %x %x %x %x \n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    for (uint32_t i = static_cast<uint32_t>(at); i + 1 < b.count; ++i) t->list[l][i] = t->list[l][i + 1];
    t->list[l][b.count - 1] = tHalRxpSearchEntry{};
    --b.count;
    changed[l] = true;
    ++held;
  }
  if (!held) {
    HAL_LOG(pMac, 2, "Match not found!\n");
    return 5;
  }
  recompute(*t, 0);
  uint32_t r = 0;
  if (changed[0]) {
    if (t->bounds[0].count && write_list(pMac, *t, 0) != 0) r = 5;
    write_bounds(0, t->bounds[0].low, t->bounds[0].high, t->bounds[0].count != 0);
  }
  if (changed[0] || changed[1]) {
    if (t->bounds[1].count && write_list(pMac, *t, 1) != 0) r = 5;
    write_bounds(1, t->bounds[1].low, t->bounds[1].high, t->bounds[1].count != 0);
  }
  if (t->bounds[2].count && write_list(pMac, *t, 2) != 0) r = 5;
  write_bounds(2, t->bounds[2].low, t->bounds[2].high, t->bounds[2].count != 0);
  for (uint32_t k = 1; k <= held; ++k)
    if (delete_rxp_search_table_entry(pMac, (t->bounds[2].high + k) % 256) != 0) r = 5;
  halRxpDbg_PrintSearchTable(pMac);
  return r;
}

uint32_t halRxp_UpdateEntry(tHalMacContext* pMac, uint8_t staIdx, uint32_t role, uint32_t keyIdExtract) {
  tHalRxpSearchTable* t = pMac->hal.rxp.table;
  if (!t) return 5;
  if (virtual_sta(staIdx)) return 0;
  int l = -1;
  if (role == 0) l = 0;
  else if (role == 1 || role == 2) l = 1;
  else if (role == 3) return 0;
  if (l < 0) {
    HAL_LOG(pMac, 2, "%s: received unknown rxp role = %d \n", __func__, role);
    return 5;
  }
  auto& b = t->bounds[l];
  for (uint32_t i = 0; i < b.count && i < HAL_RXP_LIST_ROOM; ++i) {
    tHalRxpSearchEntry& e = t->list[l][i];
    if (e.staid != staIdx) continue;
    e.flags = keyIdExtract ? e.flags | HAL_RXP_ENTRY_KEYID : e.flags & ~HAL_RXP_ENTRY_KEYID;
    const uint32_t slot = b.low + i;
    HAL_LOG(pMac, 3, "rxp search table2 table->wepKeyIdxExtractEnable is 0x%x\n", keyIdExtract);
    HAL_LOG(pMac, 3, "rxp search table2 table->staid is 0x%x\n", e.staid);
    HAL_LOG(pMac, 3, "rxp search table2 table->dpuPTKDescIdx is 0x%x\n", e.dpuIdx);
    HAL_LOG(pMac, 3, "rxp search table2 index is 0x%x\n", slot);
    if (!wait_not_busy()) {
      HAL_LOG(pMac, 2, "write_rxp_search_table_reg failed: cmd reg status is not zero before write\n");
      return 5;
    }
    WLAN_Util_RegWrite(HAL_RXP_SEARCH_CMD, slot);
    if (!wait_not_busy()) {
      HAL_LOG(pMac, 2, "write_rxp_search_table_reg failed: cmd reg status is not zero before write\n");
      return 5;
    }
    const uint32_t w = (WLAN_Util_RegRead(HAL_RXP_SEARCH_DATA2) & ~(1u << 19)) | (keyIdExtract ? 1u << 19 : 0);
    HAL_LOG(pMac, 3, "rxp search table2 register is 0x%x\n", w);
    WLAN_Util_RegWrite(HAL_RXP_SEARCH_DATA2, w);
    WLAN_Util_RegWrite(HAL_RXP_SEARCH_CMD, slot + 256);
    write_bounds(static_cast<uint32_t>(l), b.low, b.high, true);
    return 0;
  }
  return 0;
}

uint32_t halRxp_DelAllEntries(tHalMacContext* pMac) {
  tHalRxpSearchTable* t = pMac->hal.rxp.table;
  if (!t) {
    HAL_LOG(pMac, 2, "pRXP is NULL\n");
    return 5;
  }
  HAL_LOG(pMac, 2, "Deleting all entries of rxp search table\n");
  *t = tHalRxpSearchTable{};
  for (uint32_t s = 0; s < 43; ++s) delete_rxp_search_table_entry(pMac, s);
  for (uint32_t l = 0; l < 3; ++l) write_bounds(l, 0, 0, false);
  return 0;
}

namespace {
uint32_t add_sta_entry(tHalMacContext* pMac, const uint8_t* mac, uint8_t staIdx, uint32_t role) {
  if (!mac) return 0;
  uint8_t uni = 0, bc = 0, mgmt = 0, sig = 0;
  halTable_GetStaDpuIdx(pMac, staIdx, &uni);
  halTable_GetStaBcastDpuIdx(pMac, staIdx, &bc);
  halTable_GetStaBcastMgmtDpuIdx(pMac, staIdx, &mgmt);
  halDpu_GetSignature(pMac, uni, &sig);
  const uint32_t r = halRxp_AddEntry(pMac, staIdx, mac, role, 0, uni, bc, mgmt, sig, sig, sig,
                                     pMac->gDriverType & 0xff, 0, 0);
  if (r != 0) HAL_LOG(pMac, 2, "halRxp_addEntry failed, status = %x", r);
  return r;
}
uint32_t remove_entry(tHalMacContext* pMac, const uint8_t* mac) {
  if (!mac) return 0;
  const uint32_t r = halRxp_DelEntry(pMac, mac);
  if (r != 0) HAL_LOG(pMac, 2, "Failed at halRxp_DelEntry()  %X \n", r);
  return r;
}
}  // namespace

uint32_t halRxp_AddAddr1Entry(tHalMacContext* pMac, const uint8_t* mac, uint8_t staIdx) {
  return add_sta_entry(pMac, mac, staIdx, 0);
}
uint32_t halRxp_AddPreAssocAddr2Entry(tHalMacContext* pMac, const uint8_t* mac, uint8_t staIdx) {
  return add_sta_entry(pMac, mac, staIdx, 1);
}
uint32_t halRxp_RemoveAddr1Entry(tHalMacContext* pMac, const uint8_t* mac) { return remove_entry(pMac, mac); }
uint32_t halRxp_RemovePreAssocAddr2Entry(tHalMacContext* pMac, const uint8_t* mac) { return remove_entry(pMac, mac); }

uint32_t halRxp_addBroadcastEntry(tHalMacContext* pMac) {
  static const uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  uint8_t sig = 0;
  halDpu_GetSignature(pMac, 0, &sig);
  return halRxp_AddEntry(pMac, 252, kBroadcast, 0, 0, 0, 0, 0, sig, sig, sig, pMac->gDriverType & 0xff, 0, 0);
}

uint32_t halRxp_addRandomAddr1Entry(tHalMacContext* pMac, const uint8_t* mac) {
  tHalRxpState& r = pMac->hal.rxp;
  if (r.randAddrCount > 2) {
    WLAN_LOG(WLAN_MODULE_HAL, 1, "randAddrCount %d", r.randAddrCount);
    ERR_FATAL_FILE("halRxpTable", "scan engine randAddrCount exceeded", r.randAddrCount, 0, 0);
  }
  ++r.randAddrCount;
  return halRxp_AddEntry(pMac, 1, mac, 0, 0, 0, 0, 0, 0, 0, 0, pMac->gDriverType & 0xff, 0, 0);
}

uint32_t halRxp_deleteRandomAddr1Entry(tHalMacContext* pMac, const uint8_t* mac) {
  tHalRxpState& r = pMac->hal.rxp;
  if (r.randAddrCount) --r.randAddrCount;
  return halRxp_DelEntry(pMac, mac);
}

uint32_t halRxp_BckupRxpSearchTable(tHalMacContext* pMac, uint32_t** cursor) {
  const tHalRxpSearchTable* t = pMac->hal.rxp.table;
  if (!t) return 5;
  uint32_t* out = *cursor;
  for (uint32_t l = 0; l < 3; ++l)
    for (uint32_t i = 0; i < t->bounds[l].count && i < HAL_RXP_LIST_ROOM; ++i) {
      const tHalRxpSearchEntry& e = t->list[l][i];
      *out++ = 0x0008083d;
      *out++ = data0_word(e);
      *out++ = 0x00080841;
      *out++ = data1_word(e);
      *out++ = 0x00080a59;
      *out++ = data2_word(e);
      *out++ = 0x00080839;
      *out++ = ((t->bounds[l].low + i) & 0xff) + 256;
    }
  *cursor = out;
  return 0;
}

void halRxpDbg_PrintSearchTable(tHalMacContext* pMac) {
  const tHalRxpSearchTable* t = pMac->hal.rxp.table;
  if (!t) return;
  for (uint32_t l = 0; l < 3; ++l) {
    HAL_LOG(pMac, 3, "addr%d table: count %d low %d high %d\n", l + 1, t->bounds[l].count, t->bounds[l].low,
            t->bounds[l].high);
    for (uint32_t i = 0; i < t->bounds[l].count && i < HAL_RXP_LIST_ROOM; ++i) {
      const tHalRxpSearchEntry& e = t->list[l][i];
      HAL_LOG(pMac, 3, "  %d: %02x:%02x:%02x:%02x:%02x:%02x sta %d dpu %d/%d/%d\n", i, e.mac[0], e.mac[1], e.mac[2],
              e.mac[3], e.mac[4], e.mac[5], e.staid, e.dpuIdx, e.dpuRFOrBcMcIdx, e.dpuMgmtBcMcIdx);
    }
  }
}
