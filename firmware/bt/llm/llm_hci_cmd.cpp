#include "llm_hci_cmd.h"
#include "bt_le_vendor.h"
#include "llm_le_conn.h"
#include "llm_le.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "llm_activity.h"
#include "llm_afh.h"
#include "llm_hold.h"
#include "llm_sniff.h"
#include "llm_conndb.h"
#include "llm_connmngr.h"
#include "llm_data.h"
#include "llm_filter.h"
#include "llm_hci_cmd_table.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_packet_types.h"
#include "llm_pending.h"
#include "llm_sec_proc.h"
#include "llm_power.h"
#include "llm_sec.h"
#include "llm_scan_jobs.h"
#include "llm_sync.h"
#include "llm_txp.h"
#include "llm_csb.h"
#include "slc_acl.h"
#include "sys_db.h"
#include "sys_util.h"

LLM_HciSettings LLM_hciSettings;

namespace {

uint8_t* g_current;  // the command being run

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr uint8_t kUnknown = 0x01, kNoConnection = 0x02, kMemory = 0x07, kDisallowed = 0x0C;
constexpr uint8_t kUnsupported = 0x11, kInvalid = 0x12;
constexpr uint8_t kStatusReply = 0x80;

// The variable-length commands' own rules; 0 or 0x12.
uint8_t check_variable(const uint8_t* cmd, uint16_t opcode) {
  uint32_t n = cmd[2];
  const uint8_t* p = cmd + 3;
  switch (opcode) {
    case 0x0C05: {  // each filter's condition length
      if (n < 2) return 0;  // 0 and 1 parameter bytes have their handler's rules
      uint32_t need = LLM_filterConditionLength(p[0], p[1]);
      bool known = (p[0] == 1 || p[0] == 2) && p[1] <= 2;
      return known && n != 2 + need ? kInvalid : 0;
    }
    case 0x0C11: return n >= 1 && n == 1 + 22u * p[0] ? 0 : kInvalid;  // keys of 22 bytes
    case 0x0C3A: return n >= 1 && n == 1 + 3u * p[0] ? 0 : kInvalid;   // LAPs of 3 bytes
    case 0x0C35: return 0;
    case 0x0C13: return n >= 1 && n <= 248 ? 0 : kInvalid;
    case 0x0C78: return n >= 3 && n == p[2] + 3u ? 0 : kInvalid;
    default: return 0;
  }
}

// --- Link lookups ------------------------------------------------------------------------

uint8_t lookup_status(LLM_LinkRecord* link) {
  if (!link) return kNoConnection;
  if (SYS_DB_pageScan.page_in_progress && SYS_DB_pageScan.paging_link == link) return kNoConnection;
  if (link == SYS_DB_broadcastLink) return kNoConnection;
  if (link == LLM_pageScanLink()) return kNoConnection;  // reserved for the page scan, no connection yet
  if (LLM_isDetaching(link)) return kDisallowed;
  return 0;
}


// --- Replies ---------------------------------------------------------------------------------

uint8_t* g_reply;  // a built Command Complete, sent after the handler

uint8_t* reply(uint32_t n, uint8_t status) {
  g_reply = LLM_HCI_BuildCommandCompleteStatus(n, u16_at(g_current), status);
  return g_reply;
}
void reply_status(uint8_t status) { reply(1, status); }
void reply_u8(uint8_t v) {
  if (uint8_t* r = reply(2, 0)) r[6] = v;
}
void reply_u16(uint16_t v) {
  if (uint8_t* r = reply(3, 0)) put16(r + 6, v);
}
void reply_bytes(const uint8_t* bytes, uint32_t n) {
  if (uint8_t* r = reply(1 + n, 0)) std::memcpy(r + 6, bytes, n);
}
void reply_handle(uint8_t status, uint16_t handle, uint32_t extra = 0) {
  g_reply = LLM_HCI_BuildCommandCompleteHandle(3 + extra, u16_at(g_current), status, handle);
}

// A command refused after its own checks, in its reply kind: by Command Status,
// or by Command Complete {status} or {status, handle, zeroed fields}.
void refuse(const LLM_HCI_CmdEntry& e, uint8_t status) {
  if (e.status_reply) LLM_HCI_SendCommandStatus(status, e.opcode);
  else reply_status(status);
}
void refuse_handle(const LLM_HCI_CmdEntry& e, uint8_t status, uint32_t extra = 0) {
  if (e.status_reply) LLM_HCI_SendCommandStatus(status, e.opcode);
  else reply_handle(status, u16_at(g_current + 3) & 0x0FFF, extra);
}

uint8_t acl_handle_status(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  return LLM_getAclLinkByIndex(u16_at(p) & 0x0FFF, &link);
}

// Change Connection Packet Type on an ACL link: the EDR bits come inverted; the
// connection manager takes the change when a type the peer supports remains.
void change_packet_type(const LLM_HCI_CmdEntry& e, const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  if (uint8_t status = LLM_getAclLinkByIndex(u16_at(p) & 0x0FFF, &link)) return refuse(e, status);
  if (!link->lm) return LLM_HCI_SendCommandStatus(kDisallowed, e.opcode);
  const uint16_t types = static_cast<uint16_t>(u16_at(p + 2) ^ LLM_PT_EDR_INVERTED);
  if (!(types & LLM_getRemoteFeatureBits(link->lm->proc.remote_features)))
    return LLM_HCI_SendCommandStatus(kUnsupported, e.opcode);
  const uint8_t result = LLM_cmParamEvent(link->lm, CMeHOST_CHANGE_PACKET_TYPE, &types);
  if (result) LLM_HCI_SendCommandStatus(result == kMemory ? kMemory : kDisallowed, e.opcode);
}

// The link supervision timeout of an ACL link: read at once; written by the
// master's change over LMP (a slave answers 0x0C).
void read_supervision_timeout(const LLM_HCI_CmdEntry& e, const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  const uint8_t status = LLM_getAclLinkByIndex(u16_at(p) & 0x0FFF, &link);
  if (status || !link->lm) return refuse_handle(e, status ? status : kDisallowed, 2);
  if (uint8_t* r = reply(5, 0)) {
    put16(r + 6, u16_at(p) & 0x0FFF);
    put16(r + 8, link->lm->proc.supervision_timeout);
  }
}
void write_supervision_timeout(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  uint8_t status = LLM_getAclLinkByIndex(u16_at(p) & 0x0FFF, &link);
  if (!status) status = LLM_supervisionTimeoutProc(link, LLM_STO_EV_HCI_WRITE, g_current);
  reply_handle(status, u16_at(p) & 0x0FFF, 0);
}

// Read / Write Automatic Flush Timeout of an ACL link, in slots (0: never flushed,
// at most 0x07FF): the host interface stamps each first fragment's flush deadline
// from it.
void read_flush_timeout(const LLM_HCI_CmdEntry& e, const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  const uint8_t status = LLM_getAclLinkByIndex(u16_at(p) & 0x0FFF, &link);
  if (status) return refuse_handle(e, status, 2);
  if (uint8_t* r = reply(5, 0)) {
    put16(r + 6, u16_at(p) & 0x0FFF);
    put16(r + 8, link->flush_timeout);
  }
}
void write_flush_timeout(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  uint8_t status = LLM_getAclLinkByIndex(u16_at(p) & 0x0FFF, &link);
  if (!status && u16_at(p + 2) > 0x07FF) status = kInvalid;
  if (!status) link->flush_timeout = u16_at(p + 2);
  reply_handle(status, u16_at(p) & 0x0FFF, 0);
}

// Read AFH Channel Map: the connection's mode and map in use (zeros without AFH).
void read_afh_map(const LLM_HCI_CmdEntry& e, const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  const uint8_t status = LLM_getAclLinkByIndex(u16_at(p) & 0x0FFF, &link);
  if (status || !link->lm) return refuse_handle(e, status ? status : kDisallowed, 11);
  uint8_t map[10];
  const uint8_t mode = LLM_afhReadMap(link->lm, map);
  if (uint8_t* r = reply(14, 0)) {
    put16(r + 6, u16_at(p) & 0x0FFF);
    r[8] = mode;
    std::memcpy(r + 9, map, 10);
  }
}

// --- Settings --------------------------------------------------------------------------------

void write_scan_activity(const uint8_t* p, SYS_DB_ScanRecord* scan, bool page) {
  uint16_t interval = u16_at(p), window = u16_at(p + 2);
  if (interval < 0x12 || interval > 0x1000 || window < 0x11 || window > 0x1000 || window > interval)
    return reply_status(kInvalid);
  if (window == 0x12) window = 0x11;
  // A running scan is stopped for the change and started again on the new grid.
  const bool running = page ? LLM_pageScanRec.job != nullptr : LLM_inquiryScanRec.job != nullptr;
  if (running) page ? LLM_stopPageScan() : LLM_stopInquiryScan();
  scan->interval = interval;
  scan->window = window;
  if (running) page ? LLM_startPageScanJob() : LLM_startInquiryScanJob();
  if (page) {
    LLM_hciSettings.page_scan_interlace = LLM_hciSettings.page_scan_type == 1 && interval > 2u * window;
    const uint8_t mode = window == interval ? 0 : interval <= 0x800 ? 1 : 2;
    const bool changed = mode != LLM_hciSettings.page_scan_repetition_mode;
    LLM_hciSettings.page_scan_repetition_mode = mode;
    if (changed) LLM_pageScanModeReqAll();
  }
  reply_status(0);
}

void read_scan_activity(const SYS_DB_ScanRecord& scan) {
  if (uint8_t* r = reply(5, 0)) {
    put16(r + 6, scan.interval);
    put16(r + 8, scan.window);
  }
}

void write_iac_laps(const uint8_t* p) {
  uint8_t n = p[0];
  if (n < 1 || n > 64) return reply_status(kInvalid);
  uint8_t taken = 0;
  for (uint32_t i = 0; i < n && taken < 2; ++i) {
    const uint8_t* lap = p + 1 + 3 * i;
    uint32_t v = lap[0] | lap[1] << 8 | lap[2] << 16;
    if (v < 0x9E8B00 || v > 0x9E8B3F) continue;  // only the reserved inquiry access codes
    std::memcpy(LLM_hciSettings.iac_lap[taken++], lap, 3);
  }
  if (taken) {
    LLM_hciSettings.iac_count = taken;
    SYS_BuildAccessCode(LLM_hciSettings.iac_lap[0], &SYS_DB_inquiryAccessCode);
  }
  reply_status(0);
}

void read_iac_laps() {
  uint8_t n = LLM_hciSettings.iac_count;
  if (uint8_t* r = reply(2 + 3u * n, 0)) {
    r[6] = n;
    std::memcpy(r + 7, LLM_hciSettings.iac_lap, 3u * n);
  }
}

// Extended inquiry response packets by capacity: DM1, DH1, DM3, DH3, DM5, DH5.
struct EirPacket {
  uint8_t code;
  uint16_t capacity;
  bool fec;
  uint8_t slots;  // 0 none, 1 3-slot, 2 5-slot
};
constexpr EirPacket kEirPackets[] = {{3, 17, true, 0},   {4, 27, false, 0},   {10, 121, true, 1},
                                     {11, 183, false, 1}, {14, 224, true, 2}, {15, 339, false, 2}};

void write_eir(const uint8_t* p) {
  uint8_t fec = p[0];
  uint32_t len = 240;
  while (len && p[len] == 0) --len;  // trailing zero bytes are not significant
  LLM_eirRelease();
  if (len) {
    const uint8_t byte0 = LLM_getLocalFeatures()[0];
    const EirPacket* chosen = nullptr;
    for (const EirPacket& e : kEirPackets) {
      bool slots = e.slots == 0 || (e.slots == 1 && (byte0 & 0x01)) || (e.slots == 2 && (byte0 & 0x02));
      if (slots && e.capacity >= len && (!fec || e.fec)) {
        chosen = &e;
        break;
      }
    }
    if (!chosen) return reply_status(0x36);
    if (!LLM_eirStore(p + 1, len)) {
      LLM_eirRelease();
      return reply_status(kMemory);
    }
    LLM_hciSettings.eir_packet_type = chosen->code;
  }
  LLM_hciSettings.eir_length = static_cast<uint8_t>(len);
  LLM_hciSettings.eir_fec = fec;
  reply_status(0);
}

void read_eir() {
  uint8_t* r = reply(242, 0);
  if (!r) return;
  r[6] = LLM_hciSettings.eir_fec;
  uint32_t at = 0;
  for (uint32_t i = 0; i < LLM_eir.count && i < LLM_EIR_CHUNKS; ++i) {
    uint32_t n = LLM_eir.length[i];
    if (at + n > 240) n = 240 - at;
    std::memcpy(r + 7 + at, LLM_eir.chunk[i], n);
    at += n;
  }
}

bool local_ssp() {
  const uint8_t* f = LLM_getLocalFeatures();
  return (f[6] & 0x08) && (f[6] & 0x10);  // Secure Simple Pairing and encapsulated PDUs
}

void write_ssp_mode(uint8_t mode) {
  if (!local_ssp()) return reply_status(kUnsupported);
  if (LLM_hciSettings.ssp_mode == 1 && mode != 1) return reply_status(kDisallowed);
  if (mode > 1) return reply_status(kInvalid);
  LLM_hciSettings.ssp_mode = mode;
  if (mode == 1) LLM_localDevice.host_features |= 0x01;
  reply_status(0);
}

void read_version() {
  const uint8_t* v = BT_CFG_Item(78);
  const uint8_t* m = BT_CFG_Item(7);
  if (uint8_t* r = reply(9, 0)) {
    r[6] = v ? v[0] : 0;
    put16(r + 7, 0);
    r[9] = v ? v[1] : 0;
    put16(r + 10, m ? u16_at(m) : 0);
    put16(r + 12, LLM_LMP_SUBVERSION);
  }
}

void read_commands() {
  if (uint8_t* r = reply(65, 0)) LLM_HCI_SupportedCommands(r + 6);
}

void read_ext_features(uint8_t page) {
  if (uint8_t* r = reply(11, 0)) {
    r[6] = page;
    r[7] = 2;
    LLM_getLocalFeaturePage(page, r + 8);
  }
}

void read_buffer_size() {
  // ACL packets as the host-to-controller pool takes them (header and flush
  // trailer excluded), voice packets as the host interface takes them.
  uint16_t payload = LLM_aclRxPool ? LLM_aclRxPool->payload_size : 0;
  uint16_t acl = payload > 8 ? static_cast<uint16_t>(payload - 8) : 0;
  if (uint8_t* r = reply(8, 0)) {
    put16(r + 6, acl);
    r[8] = 50;
    put16(r + 9, LLM_aclRxPool ? LLM_aclRxPool->free_count : 0);
    put16(r + 11, 0);
  }
}

void write_stored_keys(const uint8_t* p) {
  uint8_t n = p[0];
  if (n < 1 || n > 8) return reply_status(kInvalid);
  constexpr uint32_t kTable = 4 + 8 * 22;
  if (!SYS_DB_StoredKeyTable) {
    SYS_DB_StoredKeyTable = LLM_connDbAllocZeroed(kTable);
    if (!SYS_DB_StoredKeyTable) return reply_status(kMemory);
  }
  uint8_t* t = SYS_DB_StoredKeyTable;
  uint8_t written = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* key = p + 1 + 22 * k;
    uint32_t count = t[0], slot = count;
    for (uint32_t i = 0; i < count; ++i)
      if (std::memcmp(t + 4 + 22 * i, key, 6) == 0) slot = i;
    if (slot == count) {
      if (count == 8) continue;
      t[0] = static_cast<uint8_t>(count + 1);
    }
    std::memcpy(t + 4 + 22 * slot, key, 22);
    ++written;
  }
  if (uint8_t* r = reply(2, 0)) r[6] = written;
}

void delete_stored_keys(const uint8_t* p) {
  if (p[6] > 1) return reply_status(kInvalid);
  uint16_t deleted = 0;
  if (uint8_t* t = SYS_DB_StoredKeyTable) {
    if (p[6] == 1) {
      deleted = t[0];
      std::memset(t, 0, 4 + 8 * 22);
      BT_BufFree(t);
      SYS_DB_StoredKeyTable = nullptr;
    } else {
      for (uint32_t i = 0; i < t[0]; ++i) {
        if (std::memcmp(t + 4 + 22 * i, p, 6) != 0) continue;
        std::memmove(t + 4 + 22 * i, t + 4 + 22 * (i + 1), 22u * (t[0] - i - 1));
        --t[0];
        std::memset(t + 4 + 22 * t[0], 0, 22);
        deleted = 1;
        break;
      }
    }
  }
  if (uint8_t* r = reply(3, 0)) put16(r + 6, deleted);
}

void read_stored_keys(const uint8_t* p) {
  if (!local_ssp()) return reply_status(kUnsupported);
  if (p[6] > 1) return reply_status(kInvalid);
  uint16_t read = 0;
  uint8_t status = 0;
  if (const uint8_t* t = SYS_DB_StoredKeyTable) {
    for (uint32_t i = 0; i < t[0]; ++i) {
      const uint8_t* entry = t + 4 + 22 * i;
      if (p[6] == 0 && std::memcmp(entry, p, 6) != 0) continue;
      uint8_t* ev = BT_BufGet(&BT_StaticPools[BT_POOL_HCI_EVT_SMALL]);
      if (!ev) {
        status = kMemory;
        break;
      }
      LLM_HCI_sendReturnLinkKey(ev, entry, entry + 6);
      ++read;
    }
  }
  // The Core's widths: status, maximum keys (2 bytes), keys read (2 bytes).
  if (uint8_t* r = reply(5, status)) {
    put16(r + 6, 8);
    put16(r + 8, read);
  }
}

void set_event_filter(const uint8_t* p, uint32_t n) {
  if (n == 0) return reply_status(kInvalid);
  if (n == 1) return reply_status(LLM_filterSetEventFilter(p[0], 8, nullptr));
  uint8_t condition[7] = {};
  std::memcpy(condition, p + 2, n - 2 < 7 ? n - 2 : 7);
  reply_status(LLM_filterSetEventFilter(p[0], p[1], condition));
}

// Transmit power (dBm) of the inquiry response from the configured maximum.
int8_t max_power() {
  const uint8_t* item = BT_CFG_Item(56);
  return item ? static_cast<int8_t>(item[0]) : 0;
}
constexpr int kTopPowerIndex = 7;

// --- Routed commands' own checks ------------------------------------------------------------

uint8_t remote_info_check(uint16_t opcode, const uint8_t* p) {
  static const struct {
    uint16_t opcode;
    uint8_t event;
  } kEvents[] = {{0x041B, 0x0B}, {0x041C, 0x23}, {0x041D, 0x0C}, {0x041F, 0x1C}};
  for (const auto& e : kEvents)
    if (e.opcode == opcode && !LLM_HCI_EventEnabled(e.event)) return kDisallowed;
  return acl_handle_status(p);
}

// The remote-information requests: Command Status, the pending bit of the
// completion and the LMP request; a slave answers Read Clock Offset at once.
void remote_info(uint16_t opcode, const uint8_t* p) {
  uint8_t status = remote_info_check(opcode, p);
  LLM_LinkRecord* link = nullptr;
  if (!status) (void)LLM_getAclLinkByIndex(u16_at(p) & 0x0FFF, &link);
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!status && !conn) status = kNoConnection;
  if (!status && opcode == 0x041C) {
    const bool local = LLM_getLocalFeatures()[7] & 0x80, remote = conn->proc.remote_features[7] & 0x80;
    if (!local || !remote) status = 0x1A;
  }
  LLM_HCI_SendCommandStatus(status, opcode);
  if (status) return;
  const uint8_t tid = LLM_lmpInitiatorTid(link);
  switch (opcode) {
    case 0x041B:
      conn->proc.host_requests |= LLM_REQ_FEATURES;
      LLM_lmpSendFeatures(conn, tid, LMP_FEATURES_REQ);
      break;
    case 0x041C:
      conn->proc.host_requests |= LLM_REQ_EXT_FEATURES;
      LLM_lmpSendFeaturesExt(conn, tid, LMP_EXT_FEATURES_REQ, p[2]);
      break;
    case 0x041D:
      conn->proc.host_requests |= LLM_REQ_VERSION;
      LLM_lmpSendVersion(conn, tid, LMP_VERSION_REQ);
      break;
    default:
      if (LLM_lmpIsSlave(link)) {
        LLM_HCI_sendClockOffsetComplete(0, link->handle, LLM_lmpClockOffset(link));
      } else {
        conn->proc.host_requests |= LLM_REQ_CLOCK_OFFSET;
        LLM_lmpSend(conn, tid, LMP_CLKOFFSET_REQ);
      }
      break;
  }
}

// HCI Flush: a failed lookup is answered at once; otherwise the link's flush
// request is set, and the frame interrupt's flush step empties the queue and sends
// the Command Complete.
// A link whose Connection Complete the host has not had (its page still queued or
// under way) is no connection to flush: the flush step, which answers, runs only for
// links the baseband serves, and a page that fails frees the link.
bool awaits_connection(const LLM_LinkRecord* link) {
  return link->lm && (link->lm->proc.cm_bits & CM_PB_HOST_AWAITS_COMPLETE);
}

void flush_command(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  const uint16_t handle = u16_at(p) & 0x0FFF;
  uint8_t status = LLM_getAclLinkByIndex(handle, &link);
  // Only a connected link has the frames whose flush step answers; any other is answered now.
  const bool connected = !status && (link->state & 0x80) && !awaits_connection(link);
  SLC_AclLink* s = connected ? SLC_AclLinkOf(link) : nullptr;
  if (!s) return reply_handle(status ? status : kNoConnection, handle);
  s->hci_flush = 1;
}

// Enhanced Flush: Command Status with the lookup's status; on success the flush
// step marks the queued packets and raises Enhanced Flush Complete.
void enhanced_flush_command(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  uint8_t status = LLM_getAclLinkByIndex(u16_at(p) & 0x0FFF, &link);
  SLC_AclLink* s = status || awaits_connection(link) ? nullptr : SLC_AclLinkOf(link);
  if (!status && !s) status = kNoConnection;
  LLM_HCI_SendCommandStatus(status, 0x0C5F);
  if (s) s->enhanced_flush = 1;
}

// Sniff Subrating on a link where both sides support it: answered at once, or,
// while a subrating exchange runs, after it (the command waits in the connection's
// procedure queue; true: the buffer went there).
bool sniff_subrating(uint8_t* cmd) {
  LLM_LinkRecord* link = nullptr;
  const uint16_t handle = u16_at(cmd + 3) & 0x0FFF;
  uint8_t status = LLM_getAclLinkByIndex(handle, &link);
  if (!status && !link->lm) status = kDisallowed;
  if (!status && (!(LLM_getLocalFeatures()[5] & 0x02) || !(link->lm->proc.remote_features[5] & 0x02)))
    status = LMP_ERR_UNSUPPORTED_FEATURE;
  if (!status) {
    status = LLM_ssrHostCommand(link->lm, &cmd);
    if (!cmd) return true;
  }
  reply_handle(status, handle);
  return false;
}

// --- Link policy, status and test commands of a handle ----------------------------------
// Each answers {status, handle, ...}: a failed lookup with its status and zeroed fields.

uint16_t handle_of(const uint8_t* p) { return u16_at(p) & 0x0FFF; }

// The link of a BR/EDR handle that has a connection record; else the status.
uint8_t acl_conn(const uint8_t* p, LLM_LinkRecord** link) {
  const uint8_t status = LLM_getAclLinkByIndex(handle_of(p), link);
  if (!status && !(*link)->lm) return *link = nullptr, kNoConnection;
  return status;
}
uint8_t any_conn(const uint8_t* p, LLM_LinkRecord** link) {
  const uint8_t status = LLM_getLeLinkByIndex(handle_of(p), link);
  if (!status && !(*link)->lm) return *link = nullptr, kNoConnection;
  return status;
}
uint8_t* reply_handle_fields(uint8_t status, const uint8_t* p, uint32_t extra) {
  reply_handle(status, handle_of(p), extra);
  return status ? nullptr : g_reply;
}

// Role Discovery: 0 master, 1 slave of the link's piconet (a link without one is a slave's).
void role_discovery(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  const uint8_t status = acl_conn(p, &link);
  if (uint8_t* r = reply_handle_fields(status, p, 1)) r[8] = link->piconet && link->piconet->role == 0 ? 0 : 1;
}
void read_link_policy(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  const uint8_t status = acl_conn(p, &link);
  if (uint8_t* r = reply_handle_fields(status, p, 2)) put16(r + 8, link->lm->proc.link_policy);
}
// Write Link Policy Settings: role switch, hold, sniff and park (bits 0-3); others 0x12.
void write_link_policy(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  uint8_t status = acl_conn(p, &link);
  if (!status && (u16_at(p + 2) & ~0x000Fu)) status = kInvalid;
  if (!status) link->lm->proc.link_policy = u16_at(p + 2);
  reply_handle(status, handle_of(p));
}

// The failed contact counter: the L2CAP packets the automatic flush dropped since
// the link came up or the host last reset it.
void read_failed_contacts(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  const uint8_t status = acl_conn(p, &link);
  const SLC_AclLink* s = status ? nullptr : SLC_AclLinkOf(link);
  if (uint8_t* r = reply_handle_fields(status, p, 2)) put16(r + 8, s ? s->flushed : 0);
}
void reset_failed_contacts(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  const uint8_t status = acl_conn(p, &link);
  if (SLC_AclLink* s = status ? nullptr : SLC_AclLinkOf(link)) {
    BT_BufLock();
    s->flushed = 0;
    BT_BufUnlock();
  }
  reply_handle(status, handle_of(p));
}

// Read Link Quality: the quality filter's Q15 value in 8 bits; 0xFF while the
// filter is off (nothing known).
void read_link_quality(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  const uint8_t status = acl_conn(p, &link);
  if (uint8_t* r = reply_handle_fields(status, p, 1)) {
    const uint8_t* item = BT_CFG_Item(95);
    const bool filtering = item && BT_CFG_ItemLength(95) > 19 && item[19];
    r[8] = filtering ? static_cast<uint8_t>(link->quality >> 8) : 0xFF;
  }
}

// Read RSSI. A BR/EDR link reports how far its level lies outside the golden
// receive range (0 inside); an LE link its level in dBm, 127 before the first.
void read_rssi(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  const uint8_t status = any_conn(p, &link);
  uint8_t* r = reply_handle_fields(status, p, 1);
  if (!r) return;
  const LLM_LmRecord* conn = link->lm;
  const bool measured = conn->txp.measure_flags & LLM_TXP_FIRST_SAMPLE;
  const uint32_t level = conn->txp.measure;
  const int32_t db = SYS_LevelToDb(level);
  int32_t rssi = 0;
  if (LLM_connDbLeLink(link->handle) == link) {
    rssi = measured ? db : 127;
  } else if (measured) {
    const uint32_t low = LLM_powerControlParams[LLM_PC_GOLDEN_LOW] | LLM_powerControlParams[LLM_PC_GOLDEN_LOW + 1] << 8;
    const uint32_t high =
        LLM_powerControlParams[LLM_PC_GOLDEN_HIGH] | LLM_powerControlParams[LLM_PC_GOLDEN_HIGH + 1] << 8;
    if (level > high) rssi = db + 50;
    else if (level < low) rssi = db + 70;
  }
  r[8] = static_cast<uint8_t>(static_cast<int8_t>(rssi < -128 ? -128 : rssi > 127 ? 127 : rssi));
}

// Transmit power in dBm of a power-table level: 4 dB a step below the configured
// maximum at the top level.
int8_t level_dbm(uint8_t level) {
  constexpr uint8_t kTopLevel = 7;
  return LLM_powerIndexFromLevel(level, kTopLevel, 0, static_cast<int8_t>(LLM_cfgByte(56, 0)));
}
// The link's power level now (type 0) or at most (type 1); an LE link's is fixed at the top.
uint8_t link_level(const LLM_LinkRecord* link, uint8_t type) {
  const uint8_t top = LLM_powerControlParams[LLM_PC_MAX_LEVEL];
  if (type == 1 || LLM_connDbLeLink(link->handle) == link) return top;
  return link->lm->power.level < top ? link->lm->power.level : top;
}
void read_tx_power(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  uint8_t status = any_conn(p, &link);
  if (!status && p[2] > 1) status = kInvalid;
  if (uint8_t* r = reply_handle_fields(status, p, 1)) r[8] = static_cast<uint8_t>(level_dbm(link_level(link, p[2])));
}
// Read Enhanced Transmit Power Level: the type, then GFSK, pi/4-DQPSK and 8DPSK,
// each modulation within its own ceiling.
void read_enhanced_tx_power(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  uint8_t status = acl_conn(p, &link);
  if (!status && p[2] > 1) status = kInvalid;
  uint8_t* r = reply_handle_fields(status, p, 4);
  if (!r) return;
  const uint8_t gfsk = link_level(link, p[2]);
  const uint8_t dqpsk = LLM_powerControlParams[LLM_PC_DQPSK_MAX], d8psk = LLM_powerControlParams[LLM_PC_8DPSK_MAX];
  r[8] = p[2];
  r[9] = static_cast<uint8_t>(level_dbm(gfsk));
  r[10] = static_cast<uint8_t>(level_dbm(gfsk < dqpsk ? gfsk : dqpsk));
  r[11] = static_cast<uint8_t>(level_dbm(gfsk < d8psk ? gfsk : d8psk));
}

// Read Clock: the native clock (which 0, any handle) or the link's piconet clock
// (which 1) with its accuracy in half slots: 0 for the own clocks; a slave's
// bound is its drift since it last heard its master plus the jitter.
void read_clock(const uint8_t* p) {
  const uint8_t which = p[2];
  LLM_LinkRecord* link = nullptr;
  uint8_t status = which > 1 ? kInvalid : which == 1 ? acl_conn(p, &link) : 0;
  uint8_t* r = reply_handle_fields(status, p, 6);
  if (!r) return;
  uint32_t clock = SYS_DB_GetNativeClock() & 0x0FFFFFFF, accuracy = 0;
  if (which == 1 && link->piconet) {
    clock = SYS_DB_GetPiconetClock(link->piconet) & 0x0FFFFFFF;
    if (link->piconet->role != 0) {
      const uint32_t since = (SYS_DB_GetNativeClock() - link->last_activity) & 0x0FFFFFFF;
      const uint64_t drift = (uint64_t{link->lm->proc.combined_drift} * since + 999999) / 1000000;
      accuracy = static_cast<uint32_t>(drift + (link->lm->proc.combined_jitter * 2u + 624) / 625);
      if (accuracy > 0xFFFE) accuracy = 0xFFFE;
    }
  }
  put16(r + 8, clock);
  put16(r + 10, clock >> 16);
  put16(r + 12, accuracy);
}

// Read Encryption Key Size: the size in bytes the encryption procedure agreed;
// 0x2F while the link is not enciphered.
void read_key_size(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  uint8_t status = acl_conn(p, &link);
  if (!status && !(link->lm->proc.link_flags & 0x0001)) status = 0x2F;
  if (uint8_t* r = reply_handle_fields(status, p, 1)) r[8] = link->lm->proc.key_size;
}

// Read LMP Handle of a synchronous link: its LMP handle and four reserved bytes.
void read_lmp_handle(const uint8_t* p) {
  const LLM_ScoRecord* sco = LLM_scoAtIndex(handle_of(p));
  if (uint8_t* r = reply_handle_fields(sco ? 0 : kNoConnection, p, 5)) r[8] = sco->lmp_handle;
}

// Read / Write Authenticated Payload Timeout (10 ms units, 1..0xFFFF) of a BR/EDR
// or LE link; a new timeout runs from now.
void read_payload_timeout(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  const uint8_t status = any_conn(p, &link);
  const bool le = !status && LLM_connDbLeLink(link->handle) == link;
  if (uint8_t* r = reply_handle_fields(status, p, 2))
    put16(r + 8, le ? link->le_auth_payload_timeout : link->auth_payload_timeout);
}
void write_payload_timeout(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  uint8_t status = any_conn(p, &link);
  const uint16_t timeout = u16_at(p + 2);
  if (!status && timeout == 0) status = kInvalid;
  if (!status) {
    const uint32_t now = SYS_DB_GetNativeClock();
    BT_BufLock();
    if (LLM_connDbLeLink(link->handle) == link) link->le_auth_payload_timeout = timeout;
    else link->auth_payload_timeout = timeout;
    link->last_auth_payload = now & LLM_CLOCK_MASK;
    BT_BufUnlock();
    LLM_checkPayloadTimeouts(now);
  }
  reply_handle(status, handle_of(p));
}

// Write Secure Connections Test Mode: DM1 for ACL-U (bit 0) and eSCO loopback (bit 1)
// in the link controller's test flags; each mode 0 or 1.
void write_sc_test_mode(const uint8_t* p) {
  LLM_LinkRecord* link = nullptr;
  uint8_t status = acl_conn(p, &link);
  if (!status && (p[2] > 1 || p[3] > 1)) status = kInvalid;
  if (!status) link->sc_test_flags = static_cast<uint8_t>(p[2] | p[3] << 1);
  reply_handle(status, handle_of(p));
}

void run_routed(const LLM_HCI_CmdEntry& e, const uint8_t* p, uint32_t n) {
  uint16_t op = e.opcode;
  switch (op) {

    case 0x041B:
    case 0x041C:
    case 0x041D:
    case 0x041F: return remote_info(op, p);
    case 0x0805:
    case 0x0806: return LLM_HCI_SendCommandStatus(kUnknown, op);
    case 0x040F: return change_packet_type(e, p);
    case 0x0801: return LLM_HCI_SendCommandStatus(LLM_holdHostRequest(g_current), op);
    case 0x0803: return LLM_HCI_SendCommandStatus(LLM_sniffHostRequest(g_current), op);
    case 0x0804: return LLM_HCI_SendCommandStatus(LLM_sniffHostExit(g_current), op);
    case 0x0C5F: return enhanced_flush_command(p);
    case 0x0809: return role_discovery(p);
    case 0x080C: return read_link_policy(p);
    case 0x080D: return write_link_policy(p);
    case 0x0C28: return write_flush_timeout(p);
    case 0x1402: return reset_failed_contacts(p);
    case 0x180A: return write_sc_test_mode(p);
    case 0x0C08: return flush_command(p);
    case 0x0420: return read_lmp_handle(p);
    case 0x0C37: return write_supervision_timeout(p);
    case 0x0C36: return read_supervision_timeout(e, p);
    case 0x0C27: return read_flush_timeout(e, p);
    case 0x0C7B: return read_payload_timeout(p);
    case 0x0C7C: return write_payload_timeout(p);
    case 0x1401: return read_failed_contacts(p);
    case 0x0C2D: return read_tx_power(p);
    case 0x0C68: return read_enhanced_tx_power(p);
    case 0x1403: return read_link_quality(p);
    case 0x1405: return read_rssi(p);
    case 0x1408: return read_key_size(p);
    case 0x1406: return read_afh_map(e, p);
    case 0x0C3F: return reply_status(LLM_afhSetHostClassification(p));
    case 0x0C48: return reply_u8(LLM_afh.host_mode);
    case 0x0C49: return reply_status(LLM_afhWriteAssessmentMode(p[0]));
    case 0x1407: return read_clock(p);
    default: (void)n; return refuse(e, kUnknown);  // no listed command comes here
  }
}

// QoS Setup and Flow Spec (0x0810): the selector picks the completion event; after
// the Command Status the QoS handler runs with the latency and service type.
bool qos_command(uint16_t opcode, uint8_t* cmd) {
  const uint8_t* p = cmd + 3;
  LLM_LinkRecord* link = nullptr;
  const uint8_t status = LLM_getAclLinkByIndex(u16_at(p) & 0x0FFF, &link);
  LLM_HCI_SendCommandStatus(status, opcode);
  if (status || !link || !link->lm) return false;
  const bool flow = opcode == 0x0810;
  LLM_hciSettings.qos_selector = flow ? 1 : 0;
  const uint8_t* latency = p + (flow ? 17 : 12);
  const uint32_t us = latency[0] | latency[1] << 8 | latency[2] << 16 | static_cast<uint32_t>(latency[3]) << 24;
  uint8_t* ref = cmd;
  LLM_HCI_qosHandler(link, us, p[flow ? 4 : 3], &ref);
  return ref == nullptr;
}

// --- The handlers ------------------------------------------------------------------------------

// Runs the handler; true when the command buffer was passed on.
bool run_handler(const LLM_HCI_CmdEntry& e, uint8_t* cmd) {
  const uint8_t* p = cmd + 3;
  const uint32_t n = cmd[2];
  LLM_HciSettings& s = LLM_hciSettings;
  switch (e.opcode) {
    case 0x0401:
    case 0x0402:
    case 0x0403:
    case 0x0404:
    case 0x0419:
    case 0x041A:
    case 0x0405:
    case 0x0408:
    case 0x080B: return LLM_lmHciCommand(e.opcode, cmd);
    case 0x041D:  // Read Remote Version Information of an LE handle: the LE link layer's
      if (LLM_connDbLeLink(u16_at(p) & 0x0FFF)) return LLM_LE_hciReadRemoteVersion(cmd);
      run_routed(e, p, n);
      break;
    case 0x0406:  // Disconnect: a synchronous handle goes to the synchronous links
      if (LLM_syncHciDisconnect(u16_at(p) & 0x0FFF, p[2])) return false;
      if (LLM_connDbLeLink(u16_at(p) & 0x0FFF)) return LLM_LE_hciDisconnect(cmd), false;
      return LLM_lmHciCommand(e.opcode, cmd);
    case 0x0409:
    case 0x040A:  // Accept and Reject Connection Request: a pending synchronous request first
      if (LLM_syncHostAnswer(e.opcode, p)) return false;
      return LLM_lmHciCommand(e.opcode, cmd);
    case 0x040F:  // Change Connection Packet Type: an SCO handle goes to the synchronous links
      if (LLM_scoAtIndex(u16_at(p) & 0x0FFF)) return LLM_syncHciCommand(e.opcode, cmd);
      run_routed(e, p, n);
      break;
    case 0x0407:
    case 0x0428:
    case 0x0429:
    case 0x042A:
    case 0x043D:
    case 0x043E: return LLM_syncHciCommand(e.opcode, cmd);
    case 0x0C74:
    case 0x0C75:
    case 0x0C76:
    case 0x0C77:
    case 0x0C78:
    case 0x0441:
    case 0x0442:
    case 0x140D: return (void)LLM_csbHciCommand(e.opcode, cmd), false;
    case 0x0811: return sniff_subrating(cmd);
    case 0x0C01: std::memcpy(SYS_DB_masks[0], p, 8); reply_status(0); break;
    case 0x0C63: std::memcpy(SYS_DB_masks[1], p, 8); reply_status(0); break;
    case 0x0C05: set_event_filter(p, n); break;
    case 0x0C09: reply_u8(s.pin_type); break;
    case 0x0C0A: s.pin_type = p[0]; reply_status(0); break;
    case 0x0C0B: reply_status(kUnknown); break;
    case 0x0C0D: read_stored_keys(p); break;
    case 0x0C11: write_stored_keys(p); break;
    case 0x0C12: delete_stored_keys(p); break;
    case 0x0C13: SYS_DB_SetLocalName(reinterpret_cast<const char*>(p), n); reply_status(0); break;
    case 0x0C14:
      if (uint8_t* r = reply(249, 0)) {
        uint32_t len = SYS_DB_LocalName.length < 248 ? SYS_DB_LocalName.length : 248;
        std::memcpy(r + 6, SYS_DB_LocalName.text, len);
      }
      break;
    case 0x0C15: reply_u16(s.conn_accept_timeout); break;
    case 0x0C16: s.conn_accept_timeout = u16_at(p); reply_status(0); break;
    case 0x0C17: reply_u16(s.page_timeout); break;
    case 0x0C18: s.page_timeout = u16_at(p); reply_status(0); break;
    case 0x0C19: reply_u8(s.scan_enable); break;
    case 0x0C1A:
      if (p[0] > 3) { reply_status(kInvalid); break; }
      s.scan_enable = p[0];
      LLM_cmScanUpdate();
      reply_status(0);
      break;
    case 0x0C1B: read_scan_activity(SYS_DB_pageScan); break;
    case 0x0C1C: write_scan_activity(p, &SYS_DB_pageScan, true); break;
    case 0x0C1D: read_scan_activity(SYS_DB_inquiryScan); break;
    case 0x0C1E: write_scan_activity(p, &SYS_DB_inquiryScan, false); break;
    case 0x0C1F: reply_u8(s.auth_enable); break;
    case 0x0C20: s.auth_enable = p[0]; reply_status(0); break;
    case 0x0C21: reply_u8(s.encryption_mode); break;
    case 0x0C22:
      if (!(LLM_getLocalFeatures()[0] & 0x04)) { reply_status(kDisallowed); break; }
      s.encryption_mode = p[0];
      reply_status(0);
      break;
    case 0x0C23: reply_bytes(s.class_of_device, 3); break;
    case 0x0C24: std::memcpy(s.class_of_device, p, 3); reply_status(0); break;
    case 0x0C25: reply_bytes(s.voice_setting, 2); break;
    case 0x0C26: std::memcpy(s.voice_setting, p, 2); reply_status(0); break;
    case 0x0C29: reply_u8(s.broadcast_retransmissions); break;
    case 0x0C2A: s.broadcast_retransmissions = p[0]; reply_status(0); break;
    case 0x0C2B: reply_u8(s.hold_mode_activity); break;
    case 0x0C2C: s.hold_mode_activity = p[0]; reply_status(0); break;
    case 0x0C2E: reply_u8(s.sync_flow_control); break;
    case 0x0C2F: s.sync_flow_control = p[0]; reply_status(0); break;
    case 0x0C38: reply_u8(2); break;
    case 0x0C39: read_iac_laps(); break;
    case 0x0C3A: write_iac_laps(p); break;
    case 0x0C3B: reply_u8(s.page_scan_period_mode); break;
    case 0x0C3C: s.page_scan_period_mode = p[0]; reply_status(0); break;
    case 0x0C42: reply_u8(s.inquiry_scan_type); break;
    case 0x0C43:
      if (p[0] > 1) { reply_status(kInvalid); break; }
      s.inquiry_scan_type = p[0];
      reply_status(0);
      break;
    case 0x0C44: reply_u8(s.inquiry_mode); break;
    case 0x0C45:
      if (p[0] > 2) { reply_status(kInvalid); break; }
      s.inquiry_mode = p[0];
      reply_status(0);
      break;
    case 0x0C46: reply_u8(s.page_scan_type); break;
    case 0x0C47:
      if (p[0] > 1) { reply_status(kInvalid); break; }
      s.page_scan_type = p[0];
      reply_status(0);
      break;
    case 0x0C51: read_eir(); break;
    case 0x0C52: write_eir(p); break;
    case 0x0C55:
      if (!local_ssp()) reply_status(kUnsupported);
      else reply_u8(s.ssp_mode);
      break;
    case 0x0C56: write_ssp_mode(p[0]); break;
    case 0x0C58: {
      int top = kTopPowerIndex, idx = s.inquiry_power_index < top ? s.inquiry_power_index : top;
      reply_u8(static_cast<uint8_t>(static_cast<int8_t>(max_power() - 4 * (top - idx))));
      break;
    }
    case 0x0C59: {
      int idx = kTopPowerIndex - (max_power() - static_cast<int8_t>(p[0])) / 4;
      s.inquiry_power_index = static_cast<uint8_t>(idx > kTopPowerIndex ? kTopPowerIndex : idx < 0 ? 0 : idx);
      reply_status(0);
      break;
    }
    case 0x0C6C: reply_bytes(s.le_host, 2); break;
    case 0x0C6D: std::memcpy(s.le_host, p, 2); reply_status(0); break;
    case 0x0C79: reply_u8(LLM_localDevice.host_features & 0x08 ? 1 : 0); break;
    case 0x0C7A:
      if (!(LLM_localDevice.page2[1] & 0x01)) { reply_status(kUnsupported); break; }
      if (p[0]) LLM_localDevice.host_features |= 0x08;
      else LLM_localDevice.host_features &= static_cast<uint8_t>(~0x08);
      reply_status(0);
      break;
    case 0x080E: reply_u16(s.default_link_policy); break;
    case 0x080F: s.default_link_policy = u16_at(p); reply_status(0); break;
    case 0x1001: read_version(); break;
    case 0x1002: read_commands(); break;
    case 0x1003: reply_bytes(LLM_getLocalFeatures(), 8); break;
    case 0x1004: read_ext_features(p[0]); break;
    case 0x1005: read_buffer_size(); break;
    case 0x1009: {
      const uint8_t* addr = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
      static const uint8_t kNone[6] = {};
      reply_bytes(addr ? addr : kNone, 6);
      break;
    }
    case 0x100B: {
      static const uint8_t kCodecs[4] = {0x02, 0x02, 0x05, 0x00};  // CVSD, mSBC; no vendor codecs
      reply_bytes(kCodecs, sizeof kCodecs);
      break;
    }
    case 0x1803: s.dut_mode = 1; reply_status(0); break;
    case 0x1804:
      if (!local_ssp()) { reply_status(kUnsupported); break; }
      s.ssp_debug_mode = p[0];
      reply_status(0);
      break;
    case 0x0807:
    case 0x0810: return qos_command(e.opcode, cmd);
    case 0x040B:
    case 0x040C:
    case 0x040D:
    case 0x040E:
    case 0x0411:
    case 0x0415:
    case 0x0417:
    case 0x0413:
    case 0x0C53:
    case 0x042B:
    case 0x042C:
    case 0x042D:
    case 0x042E:
    case 0x042F:
    case 0x0434:
    case 0x0430:
    case 0x0433:
    case 0x0445:
    case 0x0C57:
    case 0x0C7D:
    case 0x0C60: return LLM_secHciCommand(e.opcode, cmd);
    default: run_routed(e, p, n); break;
  }
  return false;
}

// The vendor commands the host interface left to the link manager.
void run_vendor(uint8_t* cmd, uint16_t opcode) {
  uint16_t ocf = opcode & 0x3FF;
  if (ocf == 0) {
    if (!(BT_DBG_LogMask() & BT_DBG_MASK_NO_VENDOR_CC)) LLM_HCI_SendCommandComplete(0, 0x0000);
  } else if (ocf == 0x157) {
    if (cmd[2] >= 1 && cmd[3] < 8) PFAL_DBG_VendorDebug(cmd[3], cmd);
    else LLM_HCI_SendCommandComplete(kInvalid, opcode);
  }
  BT_BufFree(cmd);
}

}  // namespace

uint8_t LLM_HCI_CheckCommand(const uint8_t* cmd, uint16_t opcode) {
  uint16_t ogf = opcode >> 10, ocf = opcode & 0x3FF;
  const LLM_HCI_CmdEntry* e = LLM_HCI_FindCommand(opcode);
  if (e && e->length == kVar) return check_variable(cmd, opcode);
  if (ogf < 1 || ogf > 8 || ocf < 1 || ocf > LLM_HCI_HighestOcf(static_cast<uint8_t>(ogf)) || !e)
    return kUnknown;
  if (cmd[2] != e->length) return static_cast<uint8_t>(kInvalid | (e->status_reply ? kStatusReply : 0));
  return 0;
}

void LLM_HCI_ProcessCommands(void) {
  while (uint8_t* cmd = BT_BufQueueGet(&BT_Queues[BT_Q_LLM_CMD])) {
    uint16_t opcode = u16_at(cmd);
    if (opcode >> 10 != 0x3F) LLM_HCI_LogCommand(cmd);
    if (opcode >> 10 == 0x3F) {
      run_vendor(cmd, opcode);
      continue;
    }
    uint8_t check = LLM_HCI_CheckCommand(cmd, opcode);
    if (check) {
      BT_BufFree(cmd);
      if (check & kStatusReply) LLM_HCI_SendCommandStatus(check & 0x7F, opcode);
      else LLM_HCI_SendCommandComplete(check, opcode);
      // The rest of the batch waits for the next event, which is raised here:
      // the events of commands queued together are one, and a command left
      // without one would hold its buffer until the host sent another.
      if (BT_Queues[BT_Q_LLM_CMD].head) bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
      return;
    }
    if (opcode >> 10 == 8) {
      if (!LLM_LE_securityCommand(cmd, opcode)) LLM_HCI_handleLeCommand(cmd, opcode);
      continue;
    }
    g_current = cmd;
    g_reply = nullptr;
    bool passed_on = run_handler(*LLM_HCI_FindCommand(opcode), cmd);
    if (g_reply) LLM_HCI_SendEvent(g_reply);
    g_reply = nullptr;
    if (!passed_on) BT_BufFree(cmd);
    g_current = nullptr;
  }
}

void LLM_HCI_qosHandler(LLM_LinkRecord* link, uint32_t latency_us, uint8_t service_type, uint8_t** cmd) {
  LLM_LmRecord* conn = link->lm;
  conn->proc.host_requests |= LLM_REQ_QOS;
  const uint32_t poll = (latency_us / 625) & ~1u;
  if (poll < 4 || poll > 0xFFFF) return LLM_HCI_completeQos(conn, kUnsupported);
  const uint16_t guaranteed = service_type == 2 ? 0x0400 : 0;
  conn->proc.link_flags = static_cast<uint16_t>((conn->proc.link_flags & ~0x0400) | guaranteed);
  if (!link->piconet || link->piconet->role != 0) {
    // As slave the master decides: the request goes to the LMP procedure engine.
    uint8_t* req = *cmd;
    req[0] = LLM_PROC_INITIATE_QOS_REQ;
    req[4] = static_cast<uint8_t>(poll);
    req[5] = static_cast<uint8_t>(poll >> 8);
    req[6] = req[7] = 0;
    BT_BufQueuePut(req, &conn->queues[LLM_Q_LMP_DEFERRED]);
    *cmd = nullptr;
    bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
    return;
  }
  conn->sched.poll_interval = conn->proc.poll_interval = static_cast<uint16_t>(poll);
  link->service_type = service_type;
  conn->proc.qos_clock = SYS_DB_GetNativeClock();
  LLM_lmpSendU16Byte(conn, LLM_lmpInitiatorTid(link), LMP_QOS, static_cast<uint16_t>(poll), 1);
  LLM_HCI_completeQos(conn, 0);
  if (service_type != 2) LLM_withdrawLinkServiceJob(conn);
}

uint8_t LLM_getAclLinkByIndex(uint16_t handle, LLM_LinkRecord** link) {
  *link = LLM_connDbAclLink(handle);
  uint8_t status = lookup_status(*link);
  if (status) *link = nullptr;
  return status;
}

uint8_t LLM_getLeLinkByIndex(uint16_t handle, LLM_LinkRecord** link) {
  if (LLM_LinkRecord* le = LLM_connDbLeLink(handle)) {
    *link = le;
    return LLM_isDetaching(le) ? kDisallowed : 0;
  }
  return LLM_getAclLinkByIndex(handle, link);
}

void LLM_HCI_ClearHostSettings(void) {
  LLM_hciSettings.ssp_mode = 0;
  LLM_hciSettings.ssp_debug_mode = 0;
  LLM_hciSettings.le_host[0] = 0;
  LLM_hciSettings.le_host[1] = 0;
  LLM_localDevice.host_features = 0;
}

namespace {
// The host's settings as a reset leaves them, where the link manager has no value
// of its own: the page and connection-accept timeouts of 5.12 s and 5 s, no scans,
// no authentication, standard inquiry and scans, no default link policy, the
// general inquiry access code, CVSD from 16-bit linear two's complement input,
// and no extended inquiry response.
void reset_host_settings() {
  LLM_HciSettings& s = LLM_hciSettings;
  s.dut_mode = 0;
  s.pin_type = 0;
  s.auth_enable = 0;
  s.encryption_mode = 0;
  s.scan_enable = 0;
  s.hold_mode_activity = 0;
  s.sync_flow_control = 0;
  s.page_timeout = 0x2000;
  s.conn_accept_timeout = 0x1F40;
  s.default_link_policy = 0;
  s.inquiry_mode = 0;
  s.inquiry_scan_type = 0;
  s.page_scan_type = 0;
  s.page_scan_interlace = 0;
  s.iac_count = 1;
  static const uint8_t kGiac[3] = {0x33, 0x8B, 0x9E};
  std::memcpy(s.iac_lap[0], kGiac, 3);
  s.voice_setting[0] = 0x60;
  s.voice_setting[1] = 0x00;
  s.eir_fec = s.eir_length = 0;
  LLM_eirClearMarks();  // the reset runs under the database lock
  LLM_eir = {};
  s.periodic_inquiry = 0;
  s.inquiries_in_flight = 0;
}
}  // namespace

void LLM_HCI_Reset(void) {
  reset_host_settings();
  LLM_HCI_lastCredit = 1;
  LLM_filterClearAll();
  LLM_inqRespListReset(&LLM_inquiryResponses);
  LLM_hciSettings.inquiry_responses = 0;
  LLM_hciSettings.le_direct_test = 0;
  static const uint8_t kAllChannels[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
  std::memcpy(LLM_hciSettings.le_host_channels, kAllChannels, 5);
}
