// The message RAM trace: a 64 KB ring of compact message records, written by any
// task or interrupt handler through a compare-and-set on the write index, and
// the trace's configuration from device configuration and diag.
#include "f3_trace.h"

#include <cstring>

#include "atomic_ops.h"
#include "dal_props.h"
#include "diag.h"
#include "diagpkt.h"
#include "image_version.h"
#include "msg_const.h"
#include "oru.h"
#include "ulog.h"

namespace {

constexpr uint8_t kSubsys = 18;

// Set statically because messages can be saved before f3_trace_set_config first runs; until then
// the level mask admits only the five lowest levels.
f3_trace_state g_state = {F3_TRACE_CONTROL_ON, 0xff, 0, 0, 0x1f, 0};
// In the image's data, so that the trace exists from the first message on.
uint8_t g_ring_store[F3_TRACE_RING_SIZE];
uint8_t g_header_store[F3_TRACE_HEADER_SIZE];
uint8_t* const g_ring = g_ring_store;
uint8_t* const g_header = g_header_store;
f3_trace_site g_site;

const msg_const_record kNoControl = {__LINE__, MSG_SSID_DFLT, MSG_LEGACY_ERROR,
                                     "Could not read diag_f3_trace_control devcfg", "diag_f3_trace_devcfg"};
const msg_const_record kNoDetail = {__LINE__, MSG_SSID_DFLT, MSG_LEGACY_ERROR,
                                    "Could not read diag_f3_trace_detail devcfg", "diag_f3_trace_devcfg"};

// Positions wrap byte by byte, so callers may pass one past the end and a record may straddle it:
// 4 bytes at 65534 land at 65534, 65535, 0 and 1.
void put(uint32_t at, const void* src, uint32_t n) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  for (uint32_t i = 0; i < n; ++i) g_ring[(at + i) % F3_TRACE_RING_SIZE] = s[i];
}

// Reached from f3_trace_start or from the first saved message, whichever comes first. The
// test-and-set lets one caller through, so a later start does not reset the index and discard
// records.
void init_once(void) {
  if (atomic_test_and_set(&g_state.initialised, 1) != 0) return;  // someone else did
  g_state.wrapped = 0;
  g_state.write_index = 0;
  std::memset(g_header, 0, F3_TRACE_HEADER_SIZE);
  const uint32_t self = ulog_address(g_header);
  std::memcpy(g_header + 8, &self, 4);
  const size_t n = strnlen(image_version_string, 40);
  std::memcpy(g_header + 12, image_version_string, n);
}

uint32_t level_of(const void* desc) {
  // Both descriptor kinds start {u16 line, u16 subsystem id, u32 level mask}.
  uint32_t level;
  std::memcpy(&level, static_cast<const uint8_t*>(desc) + 4, 4);
  return level;
}

void* trace_cmd(void* request, uint16_t length) {
  uint8_t control = 0, detail = 0;
  const uint8_t err = f3_trace_cmd_check(static_cast<const uint8_t*>(request), length, &control, &detail);
  if (err) return diagpkt_err_rsp(err, request, length);
  // Applied before the response is allocated, so the new settings hold even if that allocation
  // fails.
  f3_trace_set_config(control, detail);
  uint8_t* rsp = static_cast<uint8_t*>(diagpkt_subsys_alloc(kSubsys, F3_TRACE_CMD, 8));
  if (rsp) std::memset(rsp + 4, 0, 4);
  return rsp;
}

const diagpkt_user_table_entry kTraceTable[] = {{F3_TRACE_CMD, F3_TRACE_CMD, trace_cmd}};
diagpkt_master_table g_trace_master = {0, 0xff, kSubsys, 1, 4, 0, -1, kTraceTable};

}  // namespace

// The outputs are written only on success, and just the low byte of each word counts: a control
// word of 0x101 yields 1.
uint8_t f3_trace_cmd_check(const uint8_t* req, uint32_t length, uint8_t* control, uint8_t* detail) {
  if (!req || length < 8) return DIAG_BAD_LEN_F;
  uint32_t w[3] = {};
  std::memcpy(&w[0], req + 4, 4);
  if (w[0] != 0 || length < 16) return DIAG_BAD_PARM_F;
  std::memcpy(&w[1], req + 8, 4);
  std::memcpy(&w[2], req + 12, 4);
  *control = static_cast<uint8_t>(w[1]);
  *detail = static_cast<uint8_t>(w[2]);
  return 0;
}

// Detail bits 3 to 7 become level bits 0 to 4, and bit 2 admits every level above those: 0x07
// gives 0xffffffe0, 0x0b gives 0x00000001.
void f3_trace_set_config(uint8_t control, uint8_t detail) {
  g_state.control = control;
  g_state.detail = detail;
  uint32_t mask = (detail >> 3) & 0x1fu;
  if (detail & F3_TRACE_DETAIL_HIGH_LEVELS) mask |= 0xffffffe0u;
  g_state.level_mask = mask;
}

// A failed read leaves the settings in force untouched. The detail is read only when the control
// turns the trace on; otherwise both are set to 0.
void f3_trace_read_devcfg(void) {
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  if (DALSYS_GetDALPropertyHandleStr("diag_f3_trace", &props) != DAL_SUCCESS ||
      DALSYS_GetPropertyValue(&props, "diag_f3_trace_control", 0, &var) != DAL_SUCCESS) {
    msg_send_plain(&kNoControl);
    return;
  }
  const uint8_t control = static_cast<uint8_t>(var.Val.dwVal);
  uint8_t detail = 0;
  if (control & F3_TRACE_CONTROL_ON) {
    if (DALSYS_GetPropertyValue(&props, "diag_f3_trace_detail", 0, &var) != DAL_SUCCESS) {
      msg_send_plain(&kNoDetail);
      return;
    }
    detail = static_cast<uint8_t>(var.Val.dwVal);
  }
  f3_trace_set_config(control & F3_TRACE_CONTROL_ON ? control : 0, detail);
}

void f3_trace_start(void) {
  init_once();
  diagpkt_tbl_register(&g_trace_master);
}

void f3_trace_save(const void* desc, const uint32_t* args, uint32_t nargs, const void* packet,
                   uint32_t kind) {
  if (!desc || kind >= 3 || !(g_state.control & F3_TRACE_CONTROL_ON)) return;
  // In this mode the packet alone decides, and the level mask is not consulted.
  if (g_state.control & F3_TRACE_CONTROL_BUFFERED_ONLY) {
    if (!packet) return;
  } else if (!(level_of(desc) & g_state.level_mask)) {
    return;
  }
  if (!g_state.initialised) init_once();
  if (!args) nargs = 0;
  if (nargs > 31) nargs = 31;
  const bool with_args = (g_state.detail & F3_TRACE_DETAIL_ARGS) && nargs;
  const bool with_time = (g_state.detail & F3_TRACE_DETAIL_TIMESTAMP) != 0;
  // The width follows the largest argument and equals 4 minus the size code: arguments 5 and 300
  // take 2 bytes each, code 2. With a time stamp that record is 10 + 6 + 4 = 20 bytes.
  uint32_t size_code = 3, width = 1;
  if (with_args) {
    uint32_t top = 0;
    for (uint32_t i = 0; i < nargs; ++i) top = args[i] > top ? args[i] : top;
    if (top > 0xffffff) size_code = 0, width = 4;
    else if (top > 0xffff) size_code = 1, width = 3;
    else if (top > 0xff) size_code = 2, width = 2;
  }
  const uint32_t n = with_args ? nargs : 0;
  const uint32_t length = 10 + (with_time ? 6 : 0) + n * width;
  // The reservation is the only shared step; the copy follows without a lock. (A
  // compare-and-set returning the new word cannot tell a lost race whose winner
  // reserved the same length, so the one core's interrupt lock makes it whole.)
  const uint32_t saved = oru_int_lock();
  const uint32_t at = g_state.write_index;
  uint32_t next = at + length;
  // A record is at most 10 + 6 + 31 * 4 = 140 bytes, so one subtraction is enough: 20 bytes at
  // 65530 move the index to 14.
  if (next >= F3_TRACE_RING_SIZE) {
    next -= F3_TRACE_RING_SIZE;
    g_state.wrapped = 1;
  }
  // Moved before the copy, so an interrupt handler that logs meanwhile reserves its own space
  // behind this record.
  g_state.write_index = next;
  if (!saved) oru_int_free();
  // The argument count is stored even when the arguments are left out; bit 0 tells whether they
  // follow. Two arguments of code 2 with a time stamp and kind 0 give 0x220b.
  const uint16_t word = static_cast<uint16_t>(0x2000 | (nargs & 0x1f) << 8 | (kind & 3) << 4 |
                                              size_code << 2 | (with_time ? 2 : 0) | (with_args ? 1 : 0));
  const uint32_t magic = F3_TRACE_MAGIC;
  const uint32_t addr = ulog_address(desc);
  put(at, &magic, 4);
  put(at + 4, &word, 2);
  put(at + 6, &addr, 4);
  uint32_t pos = at + 10;
  if (with_time) {
    uint64_t t;
    if (packet) {
      std::memcpy(&t, static_cast<const uint8_t*>(packet) + 4, 8);
    } else {
      t = diag_time_get() & ~uint64_t{0x3ff};
    }
    // Only the upper 48 bits of the time are stored, the middle 16 ahead of the high 32.
    const uint16_t mid = static_cast<uint16_t>(t >> 16);
    const uint32_t high = static_cast<uint32_t>(t >> 32);
    put(pos, &mid, 2);
    put(pos + 2, &high, 4);
    pos += 6;
  }
  // Copies each argument's first bytes in memory, the low-order ones on a little-endian core; the
  // width was chosen so that the bytes left out are zero.
  for (uint32_t i = 0; i < n; ++i, pos += width) put(pos, &args[i], width);
}

void err_f3_trace_save_msg(uint16_t line, const char* file) {
  g_site.line = line;
  g_site.file = ulog_address(file);
}

// This is the live ring, not a copy. Once wrapped is set, the oldest bytes start at write_index
// and may begin inside a partly overwritten record.
const uint8_t* f3_trace_ring(void) { return g_ring; }
const uint8_t* f3_trace_header(void) { return g_header; }
const f3_trace_state* f3_trace_get_state(void) { return &g_state; }
const f3_trace_site* f3_trace_last_site(void) { return &g_site; }
