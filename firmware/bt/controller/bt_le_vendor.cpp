// The LE vendor commands (bt_le_vendor.h): their decoding, parameter checks and
// answers; the stores they fill are the system database's (sys_le_store.h), the
// advertising checks and the batch scan's start and stop the link manager's.
// Every field is read only when the command's parameter length covers it.
#include "bt_le_vendor.h"

#include <cstring>

#include "bt_config.h"
#include "bt_llm.h"
#include "llm_data.h"
#include "llm_le.h"
#include "sys_db.h"
#include "sys_le_store.h"

uint8_t PFAL_LE_multiAdvInUse;

namespace {

constexpr uint8_t kOk = 0, kUnknown = 0x01, kMemory = 0x07, kDisallowed = 0x0C, kRepeated = 0x17,
                  kInvalid = 0x12, kUnspecified = 0x1F;
constexpr uint8_t kNone = SYS_LE_NONE;

void answer(uint16_t opcode, const uint8_t* ret, uint32_t n) {
  uint8_t* ev = LLM_HCI_BuildCommandComplete(opcode, n);
  if (!ev) return;  // no event buffer: no answer
  std::memcpy(ev + 5, ret, n);
  LLM_HCI_SendEvent(ev);
}
void answer2(uint16_t opcode, uint8_t status, uint8_t sub) {
  const uint8_t ret[2] = {status, sub};
  answer(opcode, ret, 2);
}
uint32_t u32_at(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint8_t cfg_le(uint32_t at) {
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_LE);
  return item && at < BT_CFG_ItemLength(BT_CFG_ITEM_LE) ? item[at] : 0;
}
bool le_supported() { return LLM_getLocalFeatures()[4] & 0x40; }

// --- 0xFD54 multi-advertising -------------------------------------------------------------------

// The instance's power step: the first whose power exceeds the request, else the last.
uint8_t power_step(int8_t requested) {
  constexpr uint8_t kSteps = sizeof BT_CFG_LE_MULTI_ADV_POWER_DBM;
  for (uint8_t i = 0; i < kSteps; ++i)
    if (BT_CFG_LE_MULTI_ADV_POWER_DBM[i] > requested) return i;
  return kSteps - 1;
}

uint8_t multi_adv(const uint8_t* cmd, uint8_t sub, uint32_t n) {
  if (sub == 0) return kOk;
  if (sub >= 6) return kInvalid;
  // The bytes each sub-command needs: sub 1 the parameters with the instance at
  // byte 25 and the power at 26; sub 2 and 3 a length, at most 31 bytes and the
  // instance; sub 4 an address and the instance; sub 5 the enable and the instance.
  uint32_t need = 0;
  switch (sub) {
    case 1: need = 24; break;
    case 2:
    case 3:
      if (n < 2 || cmd[4] > 31) return kInvalid;
      need = 3u + cmd[4];
      break;
    case 4: need = 8; break;
    default: need = 3; break;
  }
  if (n < need) return kInvalid;
  const uint8_t instance = sub == 1 ? cmd[25] : cmd[3 + n - 1];
  const uint8_t count = cfg_le(25) < LLM_LE_ADV_SETS ? cfg_le(25) : static_cast<uint8_t>(LLM_LE_ADV_SETS);
  if (instance >= count) return kInvalid;
  const uint8_t saved = LLM_leCurrentSet;
  LLM_leCurrentSet = instance;
  uint8_t st = kOk;
  // The link manager's checkers read their fields where the plain LE commands
  // carry them: one byte on, past the sub-command.
  switch (sub) {
    case 1:
      st = LLM_HCI_checkLeAdvParams(cmd + 4, 1);
      if (st == kOk) LLM_leSet().tx_power = power_step(static_cast<int8_t>(cmd[26]));
      break;
    case 2: st = LLM_HCI_checkLeAdvData(cmd + 1); break;
    case 3: st = LLM_HCI_checkLeScanRspData(cmd + 1); break;
    case 4: st = LLM_HCI_setLeRandomAddress(cmd + 1); break;
    default: st = LLM_HCI_leSetAdvertiseEnable(cmd + 1); break;
  }
  LLM_leCurrentSet = saved;
  return st;
}

// --- 0xFD55 resolving list -------------------------------------------------------------------------

uint8_t free_resolving() {
  const SYS_ResolvList& l = SYS_resolvList;
  return static_cast<uint8_t>(l.capacity > l.count ? l.capacity - l.count : 0);
}

// --- 0xFD56 batch scan ---------------------------------------------------------------------------

void stop_batch_scan() {
  SYS_batchScan.scan_state = 0;
  SYS_batchScan.restart = 0;
  LLM_LE_batchScanStop();
}
void start_batch_scan() {
  SYS_BatchScanControl& c = SYS_batchScan;
  if (c.scan_state != 0) c.restart = 1;
  c.scan_state = 1;
  LLM_LE_batchScanStart(c.mode, c.interval, c.window, c.own_type);
  c.restart = 0;
}

uint8_t batch_enable(const uint8_t* p, uint32_t n) {
  if (!le_supported()) return kDisallowed;
  if (n < 2) return kInvalid;
  SYS_BatchScanControl& c = SYS_batchScan;
  if (p[1] == 1) {
    if (c.enabled) return kOk;
    const uint32_t size = ((uint32_t{cfg_le(20)} | uint32_t{cfg_le(21)} << 8) + 3u) & ~3u;
    if (!BT_BatchStoreCreate(&SYS_batchStore, size, sizeof(SYS_BatchTruncEntry), sizeof(SYS_BatchFullEntry)))
      return kMemory;
    c.enabled = 1;
    return kOk;
  }
  if (!c.enabled) return kOk;
  stop_batch_scan();
  c.enabled = 0;
  return BT_BatchStoreFree(&SYS_batchStore) ? kOk : kUnspecified;
}

uint8_t batch_storage(const uint8_t* p, uint32_t n) {
  SYS_BatchScanControl& c = SYS_batchScan;
  if (!c.enabled) return kDisallowed;
  if (n < 4 || p[1] > 100 || p[2] > 100 || p[3] > 100) return kInvalid;
  BT_BufLock();
  c.full_share = p[1];
  c.trunc_share = p[2];
  c.threshold_percent = p[3];
  c.threshold_bytes = static_cast<uint32_t>(uint64_t{p[3]} * SYS_batchStore.size / 100);
  BT_BufUnlock();
  return kOk;
}

uint8_t batch_params(const uint8_t* p, uint32_t n) {
  SYS_BatchScanControl& c = SYS_batchScan;
  if (!c.enabled) return kDisallowed;
  if (n < 2 || p[1] >= 4) return kInvalid;
  const uint8_t mode = p[1];
  if (mode == 0) {
    c.mode = 0;
    stop_batch_scan();
    return kOk;
  }
  if (c.scan_state == 0) {
    if (n < 12) return kInvalid;
    uint32_t interval = u32_at(p + 2), window = u32_at(p + 6);
    const uint32_t max = BT_CFG_LE_BATCH_MAX_SCAN_SLOTS;
    if (interval < 4 || window < 4 || interval > max || window > max || window < interval || p[11] >= 2)
      return kInvalid;
    if (window > 0xFFFF) {
      interval = static_cast<uint32_t>(uint64_t{interval} * 65535 / window);
      if (interval < 4) interval = 4;
      window = 0xFFFF;
    }
    BT_BufLock();
    c.interval = interval;
    c.window = window;
    c.own_type = p[10] & 1;
    c.discard_rule = p[11];
    BT_BufUnlock();
  }
  c.mode = mode;
  start_batch_scan();
  return kOk;
}

// Takes one result of the kind off the store into the answer; its length.
uint32_t batch_read(uint8_t kind, uint8_t* ret) {
  SYS_BatchStore& s = SYS_batchStore;
  const uint32_t now = SYS_DB_GetNativeClock();
  auto age_ms = [now](uint32_t time) {
    return static_cast<uint16_t>((uint64_t{(now - time) & 0x0FFFFFFFu} * 0x5000) >> 16);
  };
  uint32_t n = 4;
  ret[3] = 0;
  BT_BufLock();
  if (kind == 1 && s.low && s.trunc_end - s.low >= static_cast<ptrdiff_t>(sizeof(SYS_BatchTruncEntry))) {
    SYS_BatchTruncEntry e;
    std::memcpy(&e, s.low, sizeof e);
    (void)BT_BatchStoreRemoveTrunc(&s, s.low);
    ret[3] = 1;
    std::memcpy(ret + n, e.address, 6);
    n += 6;
    ret[n++] = e.address_type;
    ret[n++] = static_cast<uint8_t>(e.tx_power);
    ret[n++] = static_cast<uint8_t>(e.count ? static_cast<int16_t>(e.rssi_sum) / e.count : 0);
    const uint16_t a = age_ms(e.time);
    ret[n++] = static_cast<uint8_t>(a);
    ret[n++] = static_cast<uint8_t>(a >> 8);
  } else if (kind == 2 && s.low && s.high - s.full_start >= static_cast<ptrdiff_t>(sizeof(SYS_BatchFullEntry))) {
    SYS_BatchFullEntry e;
    std::memcpy(&e, s.full_start, sizeof e);
    (void)BT_BatchStoreRemoveFull(&s, s.full_start);
    ret[3] = 1;
    std::memcpy(ret + n, e.address, 6);
    n += 6;
    ret[n++] = e.address_type;
    ret[n++] = static_cast<uint8_t>(e.tx_power);
    ret[n++] = static_cast<uint8_t>(e.rssi);
    const uint16_t a = age_ms(e.time);
    ret[n++] = static_cast<uint8_t>(a);
    ret[n++] = static_cast<uint8_t>(a >> 8);
    const uint8_t dl = e.data_length > 31 ? 31 : e.data_length, rl = e.rsp_length > 31 ? 31 : e.rsp_length;
    ret[n++] = dl;
    if (dl) std::memcpy(ret + n, e.data, dl);
    n += dl;
    ret[n++] = rl;
    if (rl) std::memcpy(ret + n, e.rsp, rl);
    n += rl;
  }
  BT_BufUnlock();
  return n;
}

// --- 0xFD57 content filters ------------------------------------------------------------------------

uint8_t free_of(uint8_t capacity, uint8_t count) { return static_cast<uint8_t>(capacity > count ? capacity - count : 0); }

struct FilterAnswer {
  uint8_t status, free;
};

FilterAnswer filter_params(const uint8_t* cmd, uint8_t action, uint32_t n) {
  SYS_AdvFilterList& l = SYS_advFilters.filters;
  uint8_t st = kOk;
  switch (action) {
    case 0:
      // The entry's fields reach byte 18 of the command.
      if (n < 16 || cmd[5] >= SYS_AdvMaxFilters()) st = kInvalid;
      else if (SYS_AdvFilterFind(&l, cmd[5]) != kNone) st = kDisallowed;
      else if ((cmd[6] & 0x80) || cmd[7] || cmd[9] || cmd[10] > 1) st = kInvalid;
      else if (SYS_AdvFilterAdd(&l, cmd) == kNone) st = kMemory;
      break;
    case 1:
      if (n < 3) st = kInvalid;
      else if (SYS_AdvFilterDelete(&l, cmd[5]) == kNone) st = kRepeated;
      break;
    case 2: SYS_AdvFiltersClear(); break;
    default: st = kInvalid; break;
  }
  return {st, free_of(l.capacity, l.count)};
}

FilterAnswer filter_address(const uint8_t* cmd, uint8_t action, uint32_t n) {
  SYS_AdvAddrList& l = SYS_advFilters.addresses;
  uint8_t st = kOk;
  if (n < 3 || (action < 2 && n < 10) || cmd[5] >= SYS_AdvMaxFilters()) {
    st = kInvalid;
  } else if (action == 0) {
    if (SYS_AdvAddrAdd(&l, cmd + 6, cmd[12], cmd[5]) == kNone) st = kMemory;
  } else if (action == 1) {
    if (SYS_AdvAddrRemove(&l, cmd + 6, cmd[12], cmd[5]) == kNone) st = kRepeated;
  } else if (action == 2) {
    SYS_AdvAddrPurgeIndex(&l, cmd[5]);
  } else {
    st = kInvalid;
  }
  return {st, free_of(l.capacity, l.count)};
}

FilterAnswer filter_uuid(const uint8_t* cmd, uint8_t sub, uint8_t action, uint32_t n) {
  SYS_AdvPatternList& l = sub == 3 ? SYS_advFilters.service : SYS_advFilters.solicitation;
  uint8_t st = kOk;
  // The UUID and its mask: 4, 8 or 32 bytes; one odd byte beyond is ignored.
  const uint32_t data = n >= 3 ? n - 3 : 0;
  const uint32_t both = data == 5 || data == 9 || data == 33 ? data - 1 : data;
  uint8_t type = 0;
  if (both == 4) type = sub == 3 ? 0x03 : 0x14;
  else if (both == 8) type = sub == 3 ? 0x05 : 0x1F;
  else if (both == 32) type = sub == 3 ? 0x07 : 0x15;
  const uint8_t index = n >= 3 ? cmd[5] : 0;
  if (n < 3 || index >= SYS_AdvMaxFilters() || (action < 2 && !type)) {
    st = kInvalid;
  } else if (action == 0) {
    if (SYS_AdvUuidFind(&l, static_cast<uint8_t>(type | 0x80), cmd + 6, index) == kNone &&
        SYS_AdvUuidAdd(&l, static_cast<uint8_t>(type | 0x80), cmd + 6, index) == kNone)
      st = kMemory;
  } else if (action == 1) {
    if (SYS_AdvUuidRemove(&l, static_cast<uint8_t>(type | 0x80), cmd + 6, index) == kNone) st = kRepeated;
  } else if (action == 2) {
    SYS_AdvUuidPurgeIndex(&l, index);
  } else {
    st = kInvalid;
  }
  return {st, free_of(l.capacity, l.count)};
}

FilterAnswer filter_data(const uint8_t* cmd, uint8_t sub, uint8_t action, uint32_t n) {
  SYS_AdvDataList& l = sub == 5 ? SYS_advFilters.name : sub == 6 ? SYS_advFilters.manufacturer
                                                                  : SYS_advFilters.service_data;
  uint8_t st = kOk;
  // Names carry no mask; manufacturer and service data carry their mask after the data.
  const bool masked = sub != 5;
  uint32_t data = n >= 3 ? n - 3 : 0;
  if (masked) data &= ~1u;
  const uint8_t kind = static_cast<uint8_t>(sub | (masked ? 0x80 : 0));
  const uint8_t index = n >= 3 ? cmd[5] : 0;
  if (n < 3 || index >= SYS_AdvMaxFilters() || (action < 2 && (data == 0 || data > (masked ? 58u : 29u)))) {
    st = kInvalid;
  } else if (action == 0) {
    // Added only when no equal pattern exists.
    SYS_AdvDataEntry e;
    bool exists = false;
    if (SYS_AdvDataBuild(kind, &e, cmd + 6, data, index))
      for (uint32_t i = 0; l.entries && i < l.count && !exists; ++i) exists = std::memcmp(&l.entries[i], &e, sizeof e) == 0;
    if (!exists && SYS_AdvDataAdd(&l, kind, cmd + 6, data, index) == kNone) st = kMemory;
  } else if (action == 1) {
    if (SYS_AdvDataRemove(&l, kind, cmd + 6, data, index) == kNone) st = kRepeated;
  } else if (action == 2) {
    SYS_AdvDataPurgeIndex(&l, index);
  } else {
    st = kInvalid;
  }
  return {st, free_of(l.capacity, l.count)};
}

}  // namespace

// --- Entries ----------------------------------------------------------------------------------------

void PFAL_DBG_LeMultiAdvCommand(const uint8_t* cmd) {
  const uint32_t n = cmd[2];
  const uint8_t sub = n ? cmd[3] : 0;
  PFAL_LE_multiAdvInUse = 1;
  answer2(0xFD54, multi_adv(cmd, sub, n), sub);
}

void PFAL_DBG_LeResolvingListCommand(const uint8_t* cmd) {
  constexpr uint16_t kOp = 0xFD55;
  const uint32_t n = cmd[2];
  const uint8_t* p = cmd + 3;
  const uint8_t sub = n ? p[0] : 0;
  uint8_t ret[32] = {kOk, sub};
  uint32_t len = 2;
  switch (n ? sub : 0) {
    case 1:
      if (n < 2) ret[0] = kInvalid;
      else SYS_resolvList.resolution_enabled = p[1] & 1;
      break;
    case 2: {
      // {local IRK, peer IRK, identity address, address type}
      if (n < 40 || (p[39] == 1 && (p[38] & 0xC0) == 0x40)) {
        ret[0] = kInvalid;
        break;
      }
      if (SYS_resolvList.count >= SYS_resolvList.capacity || SYS_ResolvAdd(p + 1, p + 17, p + 33, p[39]) == kNone) {
        ret[0] = kMemory;
        break;
      }
      SYS_ResolvDump();
      ret[len++] = free_resolving();
      break;
    }
    case 3:
      if (n < 8) ret[0] = kInvalid;
      else if (SYS_ResolvRemove(p + 1, p[7]) == kNone) ret[0] = kInvalid;
      else SYS_ResolvDump();
      if (ret[0] == kOk) ret[len++] = free_resolving();
      break;
    case 4:
      SYS_ResolvClear();
      SYS_ResolvDump();
      ret[len++] = free_resolving();
      break;
    case 5: {
      const SYS_ResolvList& l = SYS_resolvList;
      if (n < 2 || p[1] >= l.count || !l.entries) {
        ret[0] = kInvalid;
        break;
      }
      const SYS_ResolvEntry& e = l.entries[p[1]];
      ret[len++] = p[1];
      // The key field as the host gave it (the list keeps it reversed).
      for (uint32_t i = 0; i < 16; ++i) ret[len++] = e.peer_irk[15 - i];
      ret[len++] = e.identity_type;
      std::memcpy(ret + len, e.identity, 6);
      len += 6;
      std::memcpy(ret + len, e.last_rpa, 6);
      len += 6;
      break;
    }
    default: ret[0] = kUnknown; break;
  }
  answer(kOp, ret, len);
  std::memset(ret, 0, sizeof ret);
}

void PFAL_DBG_LeBatchScanCommand(const uint8_t* cmd) {
  constexpr uint16_t kOp = 0xFD56;
  const uint32_t n = cmd[2];
  const uint8_t* p = cmd + 3;
  const uint8_t sub = n ? p[0] : 0;
  switch (sub) {
    case 1: return answer2(kOp, batch_enable(p, n), sub);
    case 2: return answer2(kOp, batch_storage(p, n), sub);
    case 3: return answer2(kOp, batch_params(p, n), sub);
    case 4: {
      if (!SYS_batchScan.enabled) return answer2(kOp, kDisallowed, sub);
      if (n < 2 || (p[1] != 1 && p[1] != 2)) return answer2(kOp, kInvalid, sub);
      uint8_t ret[4 + 13 + 64] = {kOk, sub, p[1]};
      answer(kOp, ret, batch_read(p[1], ret));
      return;
    }
    default: return answer2(kOp, kInvalid, sub);
  }
}

void PFAL_DBG_VendorDebug(uint8_t selector, const uint8_t* cmd) {
  constexpr uint16_t kOp = 0xFD57;
  const uint32_t n = cmd[2];
  const uint8_t action = n >= 2 ? cmd[4] : 0;
  if (selector == 0) {
    const uint8_t ret[3] = {n >= 2 ? kOk : kInvalid, 0, action};
    if (n >= 2) {
      LLM_leScanner().content_filter_enable = action ? 1 : 0;
      if (action) SYS_TrackCreate();
      // What was reported before is filtered anew.
      SYS_FilterListClear(&LLM_leDuplicates);
    }
    return answer(kOp, ret, 3);
  }
  FilterAnswer a{kInvalid, 0};
  // What follows the sub-command, the action and the filter index has
  // parameter length - 3 bytes: shorter commands are refused.
  if (n >= 3 || (selector == 1 && n >= 2 && action == 2)) {
    switch (selector) {
      case 1: a = filter_params(cmd, action, n); break;
      case 2: a = filter_address(cmd, action, n); break;
      case 3:
      case 4: a = filter_uuid(cmd, selector, action, n); break;
      default: a = filter_data(cmd, selector, action, n); break;
    }
  }
  const uint8_t ret[4] = {a.status, selector, action, a.free};
  answer(kOp, ret, 4);
}
