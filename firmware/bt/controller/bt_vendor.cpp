#include "bt_vendor.h"

#include "llm_cxm.h"
#include "llm_eptm.h"
#include "pfal_coex.h"

#include "sys_util.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_le_vendor.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "pfal_lc_testmode.h"
#include "chip_io.h"
#include "dalsys.h"
#include "err.h"
#include "hif_server.h"
#include "pfal_lc.h"
#include "pfal_lc_states.h"
#include "sys_db.h"
#include "sys_util.h"
#include "tmc.h"

void (*pfal_dbg_fc06_hook)(const uint8_t* from_length);
uint8_t pfal_dbg_trace_mask;

namespace {

// Parameter bytes the command carries (beyond its 3-byte header).
uint32_t params(const uint8_t* cmd) { return cmd[2]; }
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32_at(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct CrashReason {
  uint16_t code;
  uint32_t w1, w2;
} g_crash_reason;

// --- Command Complete answers ---------------------------------------------------------
void complete(uint16_t opcode, const uint8_t* ret, uint32_t n) {
  uint8_t* ev = LLM_HCI_BuildCommandComplete(opcode, n);
  if (!ev) return;
  std::memcpy(ev + 5, ret, n);
  LLM_HCI_SendEvent(ev);
}
void complete_status(uint16_t opcode, uint8_t status) { complete(opcode, &status, 1); }

void send_vendor(const uint8_t* bytes, uint32_t n) {
  uint8_t* ev = LLM_HCI_AllocEvent(n - 2);
  if (!ev) return;
  std::memcpy(ev, bytes, n);
  LLM_HCI_SendEvent(ev);
}

// --- Configuration items ------------------------------------------------------------------
constexpr uint8_t kTable13 = 0x13, kTable14 = 0x14, kBlob48 = 0x48;
constexpr uint32_t kTableBytes = 320;
constexpr uint32_t kReplyMax = 251;  // parameter length = data + 4 must fit a byte

struct CountTable {
  uint8_t id;
  uint8_t* copy;
  uint32_t length;
} g_count_tables[3] = {{0x29, nullptr, 0}, {0x2D, nullptr, 0}, {0x30, nullptr, 0}};
uint8_t* g_blob48;
uint32_t g_blob48_length;
uint8_t* g_table1314;

CountTable* count_table(uint8_t id) {
  for (CountTable& t : g_count_tables)
    if (t.id == id) return &t;
  return nullptr;
}

uint8_t* heap_copy(uint32_t n) {
  void* p = nullptr;
  if (DALSYS_Malloc(n, &p) != DAL_SUCCESS) return nullptr;
  return static_cast<uint8_t*>(p);
}

uint8_t* table1314() {
  if (!g_table1314) {
    g_table1314 = heap_copy(kTableBytes);
    if (!g_table1314) {
      PFAL_DBG_Fault("PFAL_DBG_hci_vendor", __LINE__);
      return nullptr;
    }
    std::memset(g_table1314, 0, kTableBytes);
  }
  return g_table1314;
}

// The tables' first 4 bytes, never an address.
uint32_t table_reply(uint8_t* out) {
  if (!g_table1314) return 0;
  std::memcpy(out, g_table1314, 4);
  return 4;
}

uint32_t write_table13(const uint8_t* data, uint32_t len) {
  if (len < 8 + 30 * 8) return 0;  // a short write would leave slots half written
  uint8_t* t = table1314();
  if (!t) return 0;
  std::memcpy(t, data, 8);
  for (uint32_t k = 0; k < 30; ++k) std::memcpy(t + 10 + 10 * k, data + 8 + 8 * k, 8);
  return 1;
}

uint32_t write_table14(const uint8_t* data, uint32_t len) {
  if (len < 2 + 30 * 2) return 0;
  uint8_t* t = table1314();
  if (!t) return 0;
  std::memcpy(t + 8, data, 2);
  for (uint32_t k = 0; k < 30; ++k) std::memcpy(t + 10 + 10 * k + 8, data + 2 + 2 * k, 2);
  return 1;
}

}  // namespace

uint32_t PFAL_DBG_SetCountTable(const uint8_t* data, uint32_t len, uint8_t id) {
  CountTable* t = count_table(id);
  if (!t || len < 5) return 0;
  uint64_t c = u32_at(data);
  if (c == 0 || 2 * c + 4 != len) return 0;  // in 64 bits: no wrap of 2c + 4
  if (!t->copy) {
    t->copy = heap_copy(len);
    if (!t->copy) return 0;
    t->length = len;
  }
  uint32_t stored = u32_at(t->copy);
  if (stored != 0 && stored < c) return 0;
  if (len > t->length) return 0;  // never past the stored copy
  std::memcpy(t->copy, data, len);
  return len;
}

namespace {

// Reads an item into out (at most kReplyMax bytes); returns the reply length.
uint32_t read_item(uint8_t id, uint8_t* out) {
  if (id == kTable13 || id == kTable14) return table_reply(out);
  if (CountTable* t = count_table(id)) {
    if (!t->copy) return 0;
    uint64_t n = uint64_t{u32_at(t->copy)} * 2 + 4;
    if (n > t->length) n = t->length;
    if (n > kReplyMax) n = kReplyMax;
    std::memcpy(out, t->copy, n);
    return static_cast<uint32_t>(n);
  }
  if (id == kBlob48) {
    if (!g_blob48) return 0;
    uint32_t n = g_blob48[0] + 1u;
    if (n > g_blob48_length) n = g_blob48_length;
    if (n > kReplyMax) n = kReplyMax;
    std::memcpy(out, g_blob48, n);
    return n;
  }
  PFAL_SYS_ItemRecord r{id, 0, nullptr};
  if (!PFAL_SYS_LookupItem(&r)) return 0;
  uint32_t n = r.length > kReplyMax ? kReplyMax : r.length;
  std::memcpy(out, r.pointer, n);
  return n;
}

// Writes an item; true when accepted.
bool write_item(uint8_t id, const uint8_t* data, uint32_t len) {
  if (id > BT_CFG_MAX_ID || len == 0) return false;
  if (id == kTable13) return write_table13(data, len);
  if (id == kTable14) return write_table14(data, len);
  if (count_table(id)) return PFAL_DBG_SetCountTable(data, len, id) != 0;
  if (id == kBlob48) {
    if (!g_blob48) {
      g_blob48 = heap_copy(len);
      if (!g_blob48) return false;
      g_blob48_length = len;
      std::memcpy(g_blob48, data, len);
      return true;
    }
    if (len > g_blob48_length || data[0] > g_blob48[0]) return false;
    std::memcpy(g_blob48, data, len);
    return true;
  }
  PFAL_SYS_ItemRecord r{id, 0, nullptr};
  if (!PFAL_SYS_LookupItem(&r) || len > r.length) return false;
  std::memcpy(r.pointer, data, len);
  return true;
}

void item_reply(uint8_t write, uint8_t id, bool ok) {
  uint8_t ev[6 + kReplyMax];
  uint32_t n = ok ? read_item(id, ev + 6) : 0;
  ev[0] = 0xFF;
  ev[1] = static_cast<uint8_t>(n + 4);
  ev[2] = 0x0B;
  ev[3] = write;
  ev[4] = id;
  ev[5] = static_cast<uint8_t>(n);
  send_vendor(ev, n + 6);
}

void config_items(uint8_t* cmd) {
  if (params(cmd) < 1) return;
  const uint8_t* p = cmd + 3;
  static const uint8_t kDone[] = {0xFF, 1, 0x0B};
  switch (p[0]) {
    case 0:
    case 1: {
      if (params(cmd) < 2) return;
      uint8_t id = p[1];
      if (p[0] == 0) return item_reply(0, id, id <= BT_CFG_MAX_ID);
      // The length byte must fit inside the command's own parameters.
      uint32_t len = params(cmd) >= 3 ? p[2] : 0;
      bool fits = params(cmd) >= 3 && 3 + len <= params(cmd);
      return item_reply(1, id, fits && write_item(id, p + 3, len));
    }
    case 2: return send_vendor(kDone, sizeof kDone);
    case 3: {
      const uint8_t* mark = BT_CFG_Item(BT_CFG_ITEM_DEFAULTS_MARK);
      uint8_t kept[2] = {mark ? mark[0] : uint8_t{0}, mark ? mark[1] : uint8_t{0}};
      (void)PFAL_SYS_LoadDefaults();
      if (uint8_t* m = BT_CFG_ItemForWrite(BT_CFG_ITEM_DEFAULTS_MARK); m && m[2] == 0xFE) {
        m[0] = kept[0];
        m[1] = kept[1];
        m[2] = 0xFF;
      }
      hif_server_HciReset();
      return send_vendor(kDone, sizeof kDone);
    }
    default: return;
  }
}

// --- 0xFC00 debug sub-commands ------------------------------------------------------------
void boot_text() {
  uint32_t at = in_dword(PFAL_BOOT_INFO_BASE + 0x18);
  // Only a text inside the boot information page, ended within 252 bytes.
  if (at >= PFAL_BOOT_INFO_BASE && at < PFAL_BOOT_INFO_BASE + PFAL_BOOT_INFO_SIZE) {
    uint32_t room = PFAL_BOOT_INFO_BASE + PFAL_BOOT_INFO_SIZE - at;
    uint32_t span = room < 253 ? room : 253;
    const char* text = static_cast<const char*>(chip_to_host(at, span));
    if (text && std::memchr(text, 0, span)) return PFAL_DBG_SendTextEvent(text, 3);
  }
  PFAL_DBG_SendDebugEvent(0x10);
}

void debug_sub(const uint8_t* cmd) {
  uint8_t sub = params(cmd) ? cmd[3] : 0;
  switch (sub) {
    case 0: case 1: case 2: case 10: case 11: case 12: case 13: case 18: case 19: return;
    case 3: return PFAL_DBG_SendDebugEvent(0);
    case 5:  // the host's debug tools ask for a restart on purpose
      PFAL_DBG_SetCrashReason(0x82, 0, 0);
      return PFAL_SYS_RequestRestart();
    case 6: return PFAL_DBG_SendTextEvent(SYS_DB_VersionText(), 2);
    case 7: return boot_text();
    default: return PFAL_DBG_SendDebugEvent(0x10);
  }
}

// --- 0xFC0C status sub-commands -----------------------------------------------------------
void status_sub(const uint8_t* cmd) {
  constexpr uint16_t kOp = 0xFC0C;
  uint8_t sub = params(cmd) ? cmd[3] : 0xFF;
  uint8_t ret[86] = {0, sub};
  switch (sub) {
    case 6: {
      uint8_t ev[14] = {0xFF, 12, 0x0C, 6, static_cast<uint8_t>(g_crash_reason.code),
                        static_cast<uint8_t>(g_crash_reason.code >> 8)};
      put32(ev + 6, g_crash_reason.w1);
      put32(ev + 10, g_crash_reason.w2);
      return send_vendor(ev, sizeof ev);
    }
    case 9:
      PFAL_RM_ReadStatistics(ret + 2, 83);
      return complete(kOp, ret, 85);
    case 10: {
      uint8_t ch = params(cmd) >= 2 ? cmd[4] : 2;
      ch = ch < 2 ? 2 : ch > 80 ? 80 : ch;
      PFAL_VoteClockLevel(2, 5);
      PFAL_RM_HW_RunConfigSeq();
      PFAL_LC_ResetClockState();
      ret[2] = static_cast<uint8_t>(PFAL_LC_MeasureChannelPower(ch, params(cmd) >= 3 ? cmd[5] : 0));
      PFAL_VoteClockLevel(2, 0);
      return complete(kOp, ret, 3);
    }
    case 11: {
      uint32_t n = 0;
      for (uint32_t m = 0; m < RADIO_MODULE_COUNT; ++m) {
        uint16_t st = tmc_chip_GetModuleStatus(m);
        if (st & 0x8000) continue;
        ret[3 + 3 * n] = static_cast<uint8_t>(m);
        ret[4 + 3 * n] = static_cast<uint8_t>(st);
        ret[5 + 3 * n] = static_cast<uint8_t>(st >> 8);
        ++n;
      }
      ret[2] = static_cast<uint8_t>(n);
      return complete(kOp, ret, 3 + 3 * n);
    }
    default: return complete_status(kOp, 0x12);
  }
}

// --- 0xFFFF debug sub-commands ------------------------------------------------------------
uint16_t g_rf_mask = 0xFFFF;

void rf_control(uint8_t what, uint8_t* ret) {
  const uint8_t* item53 = BT_CFG_Item(53);
  uint16_t cfg = item53 ? u16_at(item53 + 12) : 0;
  switch (what) {
    case 0: BT_DBG_LogText(2, "HCI Vendor Sim Frame Sync Cancel called"); LLM_lteSimFrameSync(0); break;
    case 1: BT_DBG_LogText(2, "HCI Vendor Sim Frame Sync called"); LLM_lteSimFrameSync(1); break;
    case 2:
      BT_DBG_LogText(2, "Disable BT RF called");
      g_rf_mask = static_cast<uint16_t>(~LLM_rfDisableValue());
      out_dword(PFAL_BT_COEX_REG, cfg & g_rf_mask);
      out_dword(PFAL_BT_COEX_REG, 0);
      break;
    case 3:
      BT_DBG_LogText(2, "Enable BT RF called");
      g_rf_mask = 0xFFFF;
      out_dword(PFAL_BT_COEX_REG, cfg);
      out_dword(PFAL_BT_COEX_REG, 16);
      break;
    default: ret[0] = 0x12; break;
  }
}

void debug_ffff(const uint8_t* cmd) {
  constexpr uint16_t kOp = 0xFFFF;
  uint8_t raw = params(cmd) ? cmd[3] : 0xFF;
  uint8_t sub = raw >= 0xF0 ? raw & 0x0F : raw;
  uint8_t ret[8] = {0, sub};
  uint32_t n = 2;
  const uint8_t* p = cmd + 3;
  uint32_t len = params(cmd);
  auto link = [&]() -> LLM_LinkRecord* {
    if (len < 3) return nullptr;
    uint16_t h = u16_at(p + 1) & 0x0FFF;
    return h < LLM_LINK_COUNT ? LLM_linkTable[h].record : nullptr;
  };
  switch (sub) {
    case 0: LLM_testCounter = 0; break;
    case 1:
    case 3:
    case 6: {
      LLM_LinkRecord* l = link();
      if (!l) { ret[0] = 0x02; break; }
      uint32_t k = sub == 3 ? 3 : 4;
      LLM_testBytes(l, ret + 2, k);
      n += k;
      break;
    }
    case 2: {
      LLM_LinkRecord* l = link();
      if (!l) ret[0] = 0x02;
      else if (len < 5 || p[4] < p[3]) ret[0] = 0x12;
      else LLM_setTestPair(l, p[3], p[4]);
      break;
    }
    case 4: {
      LLM_LinkRecord* l = link();
      if (!l) ret[0] = 0x02;
      else if (len < 4 || p[3] > 2) ret[0] = 0x12;
      else LLM_setTestMode(l, p[3]);
      break;
    }
    case 5: rf_control(len >= 2 ? p[1] : 0xFF, ret); break;
    case 7: ret[2] = LLM_filterTableByte(len >= 2 ? p[1] : 0); n = 3; break;
    case 8: ret[0] = LLM_scanActive() ? 0x0C : 0; break;
    case 9:
    case 10:
      if (LLM_scanActive()) ret[0] = 0x0C;
      else if (len < 2 || p[1] != len - 2) ret[0] = 0x12;
      break;
    case 11:
      pfal_dbg_trace_mask = len >= 2 ? p[1] : 0;
      if (pfal_dbg_trace_mask & 0x80)  // the host's debug tools stop the firmware on purpose
        ERR_FATAL_FILE("PFAL_DBG_hci_vendor", "SELVARN is going to Crash now..!!!", 0, 0, 0);
      break;
    case 12:  // radio options: the link controller's trace flags, then a radio option byte
      if (len >= 2) PFAL_LC_traceFlags = p[1];
      if (len >= 3) PFAL_LC_radioOption = p[2];
      break;
    default: return complete_status(kOp, 0x12);
  }
  complete(kOp, ret, n);
}

}  // namespace

void PFAL_DBG_SendDebugEvent(uint8_t code) {
  const uint8_t ev[] = {0xFF, 5, 0x00, 0x00, code, 0x08, 0x03};
  send_vendor(ev, sizeof ev);
}

void PFAL_DBG_SendTextEvent(const char* text, uint8_t kind) {
  uint8_t ev[5 + 252];
  size_t n = text ? strnlen(text, 252) : 0;
  ev[0] = 0xFF;
  ev[1] = static_cast<uint8_t>(n + 3);
  ev[2] = 0;
  ev[3] = kind;
  ev[4] = static_cast<uint8_t>(n);
  std::memcpy(ev + 5, text, n);
  send_vendor(ev, static_cast<uint32_t>(n + 5));
}

void PFAL_DBG_SetCrashReason(uint8_t reason, uint32_t w1, uint32_t w2) {
  g_crash_reason = {static_cast<uint16_t>(0xBD00 + reason), w1, w2};
}

uint32_t PFAL_DBG_HandleVendorCommand(uint8_t* cmd, uint16_t ocf) {
  const uint16_t opcode = static_cast<uint16_t>(0xFC00 | ocf);
  switch (opcode) {
    case 0xFC00: debug_sub(cmd); break;
    case 0xFC04: LLM_eptmCommand(cmd); break;
    case 0xFC06:
      if (pfal_dbg_fc06_hook) pfal_dbg_fc06_hook(cmd + 2);
      break;
    case 0xFC0A: break;
    case 0xFC0B: config_items(cmd); break;
    case 0xFC0C: status_sub(cmd); break;
    case 0xFC11:
      if (PFAL_COEX_KTA_HandleVendorCommand(cmd)) return 1;  // kept by the coexistence transport
      break;
    case 0xFC18: {
      static const uint8_t kPower[5] = {0, 2, 4, 6, 8};
      uint8_t step = params(cmd) ? cmd[3] : 0xFF;
      LLM_setAdvTxPower(step < 5 ? kPower[step] : 0);
      complete_status(opcode, step < 5 ? 0 : 0x12);
      break;
    }
    case 0xFD53: {
      const uint8_t* le = BT_CFG_Item(BT_CFG_ITEM_LE);
      uint8_t ret[9] = {0, le ? le[25] : uint8_t{0}, 1, le ? le[20] : uint8_t{0},
                        le ? le[21] : uint8_t{0}, 32, 1, le ? le[26] : uint8_t{0}, 1};
      complete(opcode, ret, sizeof ret);
      break;
    }
    case 0xFD54: PFAL_DBG_LeMultiAdvCommand(cmd); break;
    case 0xFD55: PFAL_DBG_LeResolvingListCommand(cmd); break;
    case 0xFD56: PFAL_DBG_LeBatchScanCommand(cmd); break;
    case 0xFD57: return 0;
    case 0xFD59: {
      uint8_t ret[17] = {0};
      uint32_t v[4] = {};
      SYS_ActivityEnergyReport(&v[0], &v[1], &v[2], &v[3]);
      for (int i = 0; i < 4; ++i) put32(ret + 1 + 4 * i, v[i]);
      complete(opcode, ret, sizeof ret);
      break;
    }
    case 0xFFFF: debug_ffff(cmd); break;
    default: complete_status(opcode, 0x01); break;
  }
  BT_BufFree(cmd);
  return 1;
}

uint16_t PFAL_DBG_RfEnableMask(void) { return g_rf_mask; }
void PFAL_DBG_SetRfEnableMask(uint16_t mask) { g_rf_mask = mask; }
