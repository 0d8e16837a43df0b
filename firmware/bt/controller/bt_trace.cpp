#include "bt_trace.h"

#include <stdarg.h>

#include <cstring>

#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "chip_io.h"
#include "dalsys.h"
#include "diaglog.h"
#include "err.h"
#include "msg_const.h"
#include "txt.h"

uint8_t pf_dbg_trace_categories = 0xFF;
uint32_t pfal_dbg_snapshot[18];

namespace {

struct TraceBlock {
  BT_BufPool pool;
  BT_ByteRing ring_a;
  BT_ByteRing ring_b;
};
TraceBlock* g_block;
BT_ByteRing* g_active;
uint8_t g_area_a[PF_DBG_RING_BYTES];
uint8_t g_area_b[PF_DBG_RING_BYTES];

uint32_t size_of(const BT_ByteRing* r) { return static_cast<uint32_t>(r->last - r->start) + 1; }

void clear_level_bits() {
  if (uint8_t* item = BT_CFG_ItemForWrite(BT_CFG_ITEM_DEBUG)) item[0] &= ~BT_DBG_MASK_LEVELS;
}

void send_text(const char* s) {
  static const msg_const_record kDesc = {0, 0, MSG_LEGACY_HIGH, "%s", "PFAL_DBG"};
  msg_send_sprintf(&kDesc, s);
}

void send_dump_head(const char* name, uint32_t length) {
  static const msg_const_record kDesc = {0, 0, MSG_LEGACY_HIGH, "DUMP: %s  L= %d", "PFAL_DBG"};
  msg_send_sprintf(&kDesc, name, length);
}

}  // namespace

// --- Byte rings -----------------------------------------------------------------------------

void BT_ByteRingInit(BT_ByteRing* r, uint8_t* area, uint32_t size) {
  r->start = area;
  r->last = area + size - 1;
  BT_ByteRingReset(r);
}

void BT_ByteRingClear(BT_ByteRing* r) {
  std::memset(r->start, 0, size_of(r));
  BT_ByteRingReset(r);
}

void BT_ByteRingReset(BT_ByteRing* r) { r->write = r->read = r->start; }

uint32_t BT_ByteRingCount(const BT_ByteRing* r) {
  uint32_t size = size_of(r);
  return static_cast<uint32_t>((r->write - r->read + size) % size);
}

uint32_t BT_ByteRingSpace(const BT_ByteRing* r) { return size_of(r) - 1 - BT_ByteRingCount(r); }

void BT_ByteRingAdvanceWrite(BT_ByteRing* r, uint32_t n) {
  uint32_t at = static_cast<uint32_t>(r->write - r->start);
  r->write = r->start + (at + n) % size_of(r);
}

void BT_ByteRingAdvanceRead(BT_ByteRing* r, uint32_t n) {
  uint32_t at = static_cast<uint32_t>(r->read - r->start);
  r->read = r->start + (at + n) % size_of(r);
}

uint32_t BT_ByteRingWritable(const BT_ByteRing* r, BT_ByteSpan out[2]) {
  uint32_t space = BT_ByteRingSpace(r);
  uint32_t first = static_cast<uint32_t>(r->last - r->write) + 1;
  if (first > space) first = space;
  out[0] = {r->write, first};
  out[1] = {r->start, space - first};
  return space;
}

uint32_t BT_ByteRingReadable(const BT_ByteRing* r, BT_ByteSpan out[2]) {
  uint32_t count = BT_ByteRingCount(r);
  uint32_t first = static_cast<uint32_t>(r->last - r->read) + 1;
  if (first > count) first = count;
  out[0] = {r->read, first};
  out[1] = {r->start, count - first};
  return count;
}

uint32_t BT_ByteRingWrite(BT_ByteRing* r, const void* src, uint32_t n, uint32_t from_memory) {
  BT_ByteSpan span[2];
  uint32_t space = BT_ByteRingWritable(r, span);
  if (n > space) n = space;
  uint32_t done = 0;
  for (const BT_ByteSpan& s : span) {
    uint32_t k = s.len < n - done ? s.len : n - done;
    if (from_memory) {
      std::memcpy(s.at, static_cast<const uint8_t*>(src) + done, k);
    } else {
      uint32_t reg = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(src));
      for (uint32_t i = 0; i < k; ++i) s.at[i] = in_byte(reg);
    }
    done += k;
  }
  BT_ByteRingAdvanceWrite(r, done);
  return done;
}

uint32_t BT_ByteRingRead(BT_ByteRing* r, void* dst, uint32_t n, uint32_t to_memory) {
  BT_ByteSpan span[2];
  uint32_t count = BT_ByteRingReadable(r, span);
  if (n > count) n = count;
  uint32_t done = 0;
  for (const BT_ByteSpan& s : span) {
    uint32_t k = s.len < n - done ? s.len : n - done;
    if (to_memory) {
      std::memcpy(static_cast<uint8_t*>(dst) + done, s.at, k);
    } else {
      uint32_t reg = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dst));
      for (uint32_t i = 0; i < k; ++i) out_byte(reg, s.at[i]);
    }
    done += k;
  }
  BT_ByteRingAdvanceRead(r, done);
  return done;
}

uint8_t BT_ByteRingPeek(const BT_ByteRing* r, uint32_t offset) {
  uint32_t at = static_cast<uint32_t>(r->read - r->start);
  return r->start[(at + offset) % size_of(r)];
}

void BT_ByteRingPoke(BT_ByteRing* r, uint32_t offset, uint8_t value) {
  uint32_t at = static_cast<uint32_t>(r->read - r->start);
  r->start[(at + offset) % size_of(r)] = value;
}

// --- Trace logger -----------------------------------------------------------------------------

void PF_DBG_Init(void) {
  if (g_block) return;
  void* block = nullptr;
  if (DALSYS_Malloc(sizeof(TraceBlock), &block) != DAL_SUCCESS || !block) {
    clear_level_bits();
    return;
  }
  g_block = static_cast<TraceBlock*>(block);
  BT_ByteRingInit(&g_block->ring_a, g_area_a, sizeof g_area_a);
  BT_ByteRingInit(&g_block->ring_b, g_area_b, sizeof g_area_b);
  BT_ByteRingClear(&g_block->ring_a);
  BT_ByteRingClear(&g_block->ring_b);
  g_active = &g_block->ring_a;
  uint8_t* item = BT_CFG_ItemForWrite(BT_CFG_ITEM_DEBUG);
  uint16_t memory = item ? static_cast<uint16_t>(item[2] | item[3] << 8) : 0;
  uint8_t size = item ? item[4] : 0;
  if (item && memory == 0) memory = 300, item[2] = 0x2C, item[3] = 0x01;
  if (item && size == 0) size = 44, item[4] = 44;
  uint8_t count = memory > 8 ? static_cast<uint8_t>((memory - 8u) / BT_BufElementSize(size)) : 0;
  BT_BufPoolCreate(&g_block->pool, size, count, count, nullptr);
  if (g_block->pool.free_count == 0) clear_level_bits();
}

BT_ByteRing* PF_DBG_ActiveRing(void) { return g_active; }
BT_BufPool* PF_DBG_LogPool(void) { return g_block ? &g_block->pool : nullptr; }

BT_ByteRing* PF_DBG_SwitchRing(void) {
  if (!g_block) return nullptr;
  g_active = g_active == &g_block->ring_a ? &g_block->ring_b : &g_block->ring_a;
  return g_active;
}

void PF_DBG_Printf(uint32_t category, const char* format, ...) {
  BT_ByteRing* ring = g_active;
  if (!(category & pf_dbg_trace_categories) || !ring) return;
  char line[PF_DBG_LINE] = {};
  va_list ap;
  va_start(ap, format);
  txt_vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  line[PF_DBG_LINE - 1] = 0;
  // Lines are written whole: a 2040-byte ring keeps one byte free, so a line that
  // would not fit is dropped, and the drain is asked for as soon as the ring
  // cannot take another whole line (or holds more than 1980 bytes).
  BT_BufLock();  // writers may be any task or the frame interrupt
  if (BT_ByteRingSpace(ring) >= PF_DBG_LINE) BT_ByteRingWrite(ring, line, PF_DBG_LINE, 1);
  bool drain = BT_ByteRingCount(ring) > PF_DBG_FLUSH_AT || BT_ByteRingSpace(ring) < PF_DBG_LINE;
  BT_BufUnlock();
  if (drain) bt_hif_TriggerEvent(BT_HIF_EV_TRACE_FLUSH);
}

void PF_DBG_FlushTrace(void) {
  if (!g_block) return;
  BT_BufLock();
  BT_ByteRing* taken = g_active;
  PF_DBG_SwitchRing();
  BT_BufUnlock();
  char line[PF_DBG_LINE + 1];
  while (BT_ByteRingCount(taken) >= PF_DBG_LINE) {
    BT_ByteRingRead(taken, line, PF_DBG_LINE, 1);
    line[PF_DBG_LINE] = 0;
    send_text(line);
  }
  BT_ByteRingReset(taken);
}

// --- Hex dump ----------------------------------------------------------------------------------

void PFAL_DBG_HexDump(uint32_t, const char* name, const uint8_t* data, uint32_t length) {
  if (!(BT_DBG_LogMask() & BT_DBG_MASK_LEVELS) || !data) return;
  const char* label = name ? name : "";
  send_dump_head(label, length);
  for (uint32_t at = 0; at < length; at += 8) {
    char line[8 + 8 * 5] = "DUMP:";
    for (uint32_t i = at; i < length && i < at + 8; ++i) {
      size_t n = std::strlen(line);
      txt_snprintf(line + n, static_cast<int32_t>(sizeof line - n), " 0x%02x", data[i]);
    }
    send_text(line);
  }
  send_text("DUMP: -");
  BT_BufPool* pool = PF_DBG_LogPool();
  uint8_t* buf = BT_BufGet(pool);
  if (!buf) return;
  // Data, then the name, never past the log buffer.
  uint32_t room = pool->payload_size;
  uint32_t total = length + static_cast<uint32_t>(std::strlen(label));
  if (total > room) total = room;
  uint32_t d = length < total ? length : total;
  std::memcpy(buf, data, d);
  std::memcpy(buf + d, label, total - d);
  if (uint8_t* rec = static_cast<uint8_t*>(diaglog_alloc(PF_DBG_LOG_HEXDUMP, LOG_RECORD_HEADER + total))) {
    std::memcpy(rec + LOG_RECORD_HEADER, buf, total);
    diaglog_commit(rec);
  }
  BT_BufFree(buf);
}

// --- Crash snapshot ---------------------------------------------------------------------------

void PFAL_DBG_SnapshotRegisters(void) {
  constexpr uint32_t B = 0xFB3FF000;
  static const uint32_t kRegs[18] = {B,         B + 4,         B + 8,         B + 0xC,
                                     0,         B + 0x80 + 0x20, B + 0x80 + 0x24, B + 0x80 + 0x28,
                                     B + 0x100, B + 0x140 + 0x24, B + 0x80 + 0x34, B + 0x1C0 + 0x2C,
                                     B + 0x108, B + 0x104,     B + 0x138,     B + 0x13C,
                                     B + 0x144, B + 0x170};
  for (uint32_t i = 0; i < 18; ++i) pfal_dbg_snapshot[i] = i == 4 ? 0xFF : in_dword(kRegs[i]);
}

void PFAL_DBG_RegisterCrashSnapshot(void) { (void)err_crash_cb_register(PFAL_DBG_SnapshotRegisters); }

void PFAL_DBG_DeregisterCrashSnapshot(void) {
  (void)err_crash_cb_deregister(PFAL_DBG_SnapshotRegisters);
  std::memset(pfal_dbg_snapshot, 0, sizeof pfal_dbg_snapshot);
}
