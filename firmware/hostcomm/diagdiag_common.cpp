// The diag service's own command tables: mask settings for messages, logs and
// events (legacy plain commands and the per-stream subsystem-18 forms), log on
// demand, statistics, the time-stamped echo, framing and drain control, the
// registration listing and subsystem 50 (time and delayed-response wrapping).
//
// Several mask commands apply their change whatever the state of the link but
// keep their response only while the host is connected (the data port is open
// and the host has sent a packet): otherwise it is built, freed and nothing is
// sent.
#include <cstring>

#include "diag.h"
#include "diag_internal.h"
#include "diagbuf.h"
#include "diagcomm.h"
#include "diagdiag.h"
#include "diaglog.h"
#include "err_crash_log.h"
#include "diagpkt.h"
#include "event.h"
#include "msg.h"
#include "smem_layout.h"
#include "time_conv.h"

using smem_le::ld16;
using smem_le::ld32;
using smem_le::st16;
using smem_le::st32;

namespace {

constexpr uint8_t kSsid = 18;
constexpr uint32_t kSubsysHdr = 4;
constexpr uint16_t kEventBits = EVENT_LAST_ID + 1;

uint8_t* Alloc(uint8_t code, uint32_t length) {
  auto* r = static_cast<uint8_t*>(diagpkt_alloc(code, length));
  if (r) std::memset(r + 1, 0, length - 1);
  return r;
}

uint8_t* SubsysAlloc(uint16_t code, uint32_t length) {
  auto* r = static_cast<uint8_t*>(diagpkt_subsys_alloc(kSsid, code, length));
  if (r && length > kSubsysHdr) std::memset(r + kSubsysHdr, 0, length - kSubsysHdr);
  return r;
}

void* Err(uint8_t code, const void* req, uint16_t len) { return diagpkt_err_rsp(code, req, len); }

// Keeps a response only while the host listens.
void* IfConnected(void* rsp) {
  if (rsp && !diagcomm_host_connected()) {
    diagpkt_free(rsp);
    return nullptr;
  }
  return rsp;
}

// --- Message masks ---------------------------------------------------------------------

// The message operations shared by the plain form (stream 1) and the per-stream
// form. `q` points at the operation's arguments as the plain form lays them out
// (first id at 0, last id at 2, values from 4), `out` at the response's body
// after the operation byte (ids, status, 0, words), which the caller sized.
struct MsgOp {
  uint8_t op;
  uint32_t stream;
};

uint32_t MsgIdCount(uint16_t first, uint16_t last) { return last >= first ? last - first + 1u : 0u; }

void MsgMaskChanged(uint32_t stream) {
  diag_client_maskchange(2);
  msg_masks_enabled_check(stream);
  msg_sleep_vote_update();
}

// Masks of first..last of one stream, or the build-time masks (stream 0); status 1
// when every id lies in a range.
uint8_t MsgGetMasks(uint32_t stream, uint16_t first, uint16_t last, uint8_t* words) {
  uint32_t n = MsgIdCount(first, last);
  uint8_t status = 1;
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t id = static_cast<uint16_t>(first + i);
    uint32_t value = 0;
    bool found = false;
    for (const msg_ssid_range& r : msg_ssid_table) {
      if (id < r.first || id > r.last) continue;
      uint32_t at = id - r.first, size = r.last - r.first + 1u;
      value = stream == 0 ? r.build_masks[at] : r.rt_masks[(stream == 2 ? size : 0) + at];
      found = true;
      break;
    }
    if (!found) status = 0;
    st32(words, 4 * i, value);
  }
  return status;
}

uint8_t MsgSetMasks(uint32_t stream, uint16_t first, uint16_t last, const uint8_t* words) {
  uint32_t n = MsgIdCount(first, last);
  uint8_t status = 1;
  for (uint32_t i = 0; i < n; ++i)
    if (!msg_set_rt_mask(static_cast<uint16_t>(first + i), ld32(words, 4 * i), stream)) status = 0;
  MsgMaskChanged(stream);
  return status;
}

void PutRanges(uint8_t* out) {
  st32(out, 0, MSG_SSID_RANGES);
  for (uint32_t i = 0; i < MSG_SSID_RANGES; ++i) {
    st16(out, 4 + 4 * i, msg_ssid_table[i].first);
    st16(out, 6 + 4 * i, msg_ssid_table[i].last);
  }
}

// Responses larger than this are refused as bad parameters (a diag buffer record).
constexpr uint32_t kMaxMaskWords = 1000;

// Code 125: message configuration of stream 1.
void* MsgConfig(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 2) return Err(DIAG_BAD_LEN_F, request, len);
  uint8_t op = q[1];
  msg_set_mode(MSG_MODE_NORMAL);
  uint8_t* r = nullptr;
  switch (op) {
    case 1:
      r = Alloc(125, 8 + 4 * MSG_SSID_RANGES);
      if (!r) return nullptr;
      r[1] = 1;
      r[2] = 1;
      PutRanges(r + 4);
      break;
    case 2:
    case 3: {
      if (len < 6) return Err(DIAG_BAD_LEN_F, request, len);
      uint16_t first = ld16(q, 2), last = ld16(q, 4);
      uint32_t n = MsgIdCount(first, last);
      if (n == 0 || n > kMaxMaskWords) return Err(DIAG_BAD_PARM_F, request, len);
      r = Alloc(125, 8 + 4 * n);
      if (!r) return nullptr;
      r[1] = op;
      st16(r, 2, first);
      st16(r, 4, last);
      r[6] = MsgGetMasks(op == 2 ? 0 : 1, first, last, r + 8);
      break;
    }
    case 4: {
      if (len < 8) return Err(DIAG_BAD_LEN_F, request, len);
      uint16_t first = ld16(q, 2), last = ld16(q, 4);
      uint32_t n = MsgIdCount(first, last);
      if (n == 0 || n > kMaxMaskWords) return Err(DIAG_BAD_PARM_F, request, len);
      if (len < 8 + 4 * n) return Err(DIAG_BAD_LEN_F, request, len);
      uint8_t status = MsgSetMasks(1, first, last, q + 8);
      r = Alloc(125, len);
      if (!r) return nullptr;
      std::memcpy(r, q, len);
      r[6] = status;
      break;
    }
    case 5: {
      if (len < 8) return Err(DIAG_BAD_LEN_F, request, len);
      uint32_t value = ld32(q, 4);
      msg_set_all_rt_masks(value, 1);
      MsgMaskChanged(1);
      r = Alloc(125, 8);
      if (!r) return nullptr;
      r[1] = 5;
      r[2] = 1;
      st32(r, 4, value);
      break;
    }
    default: return Err(DIAG_BAD_PARM_F, request, len);
  }
  return IfConnected(r);
}

// Code 31: the legacy message level for every stream-1 mask.
void* MsgLegacy(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 3) return Err(DIAG_BAD_LEN_F, request, len);
  static const uint32_t kLevels[5] = {0x1f, 0x1e, 0x1c, 0x18, 0x10};
  uint16_t index = ld16(q, 1);
  msg_set_all_rt_masks(index < 5 ? kLevels[index] : 0, 1);
  msg_masks_enabled_check(1);
  msg_set_mode(MSG_MODE_LEGACY);
  uint8_t* r = Alloc(31, 87);
  if (!r) return nullptr;
  st32(r, 3, msg_state.dropped_total);
  st32(r, 7, msg_state.framed);
  return IfConnected(r);
}

// --- Log masks -------------------------------------------------------------------------

constexpr uint32_t kLogSuccess = 0;
constexpr uint32_t kEquipIds = 16;

uint32_t EquipBytes(uint32_t equip) { return diaglog_largest_item(equip) / 8u + 1u; }

void LogMaskChanged() {
  diaglog_update_composite(0, LOG_MASK_SIZE - 1);
  diag_client_maskchange(1);
  diaglog_sleep_vote_update();
}

// Sets items 0..n-1 of an equipment id from a mask (item i at bit i % 8 of byte
// i / 8); every item from n on is switched off. n is clamped to the id's items.
uint32_t LogSetEquip(uint32_t stream, uint32_t equip, uint32_t n, const uint8_t* bits) {
  uint32_t items = diaglog_largest_item(equip) + 1u;
  if (n > items) n = items;
  uint8_t* mask = diaglog_stream_mask(stream) + diaglog_equip_offset(equip);
  uint32_t bytes = EquipBytes(equip);
  std::memset(mask, 0, bytes);
  std::memcpy(mask, bits, (n + 7) / 8);
  if (n % 8) mask[n / 8] = static_cast<uint8_t>(mask[n / 8] & ((1u << (n % 8)) - 1u));
  LogMaskChanged();
  return n;
}

// The log operations of the plain form (stream 1) and the per-stream form: `q` at
// the u32 equipment id (then the item count and the mask), the response body at
// `out` (equipment id, largest item, mask), which LogRspLength sized. Answers the
// body's length, or -1 for bad parameters, -2 for a bad length.
int LogRspLength(uint32_t op, uint32_t equip) {
  switch (op) {
    case 0: return 0;
    case 1: return 4 * kEquipIds;
    case 2:
    case 3:
    case 4: return static_cast<int>(8 + EquipBytes(equip));
    default: return -1;
  }
}

int LogOp(uint32_t stream, uint32_t op, const uint8_t* q, uint32_t avail, uint8_t* out) {
  if (op == 0) {
    std::memset(diaglog_stream_mask(stream), 0, LOG_MASK_SIZE);
    LogMaskChanged();
    return 0;
  }
  if (op == 1) {
    for (uint32_t id = 0; id < kEquipIds; ++id) st32(out, 4 * id, diaglog_largest_item(id));
    return 0;
  }
  if (avail < 4) return -2;
  uint32_t equip = ld32(q, 0);
  uint32_t bytes = EquipBytes(equip);
  st32(out, 0, equip);
  st32(out, 4, diaglog_largest_item(equip));
  if (op == 2) {
    std::memcpy(out + 8, diaglog_build_mask() + diaglog_equip_offset(equip), bytes);
  } else if (op == 4) {
    std::memcpy(out + 8, diaglog_stream_mask(stream) + diaglog_equip_offset(equip), bytes);
  } else {
    if (avail < 8) return -2;
    uint32_t n = ld32(q, 4);
    uint32_t items = diaglog_largest_item(equip) + 1u;
    uint32_t given = n < items ? n : items;
    if (avail - 8 < (given + 7) / 8) return -2;
    LogSetEquip(stream, equip, given, q + 8);
    std::memcpy(out + 8, diaglog_stream_mask(stream) + diaglog_equip_offset(equip), bytes);
  }
  return 0;
}

bool EquipValid(uint32_t op, const uint8_t* q, uint32_t avail) {
  return op < 2 || (avail >= 4 && ld32(q, 0) <= LOG_EQUIP_ID_MAX);
}

// Code 115: log configuration of stream 1.
void* LogConfig(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 8) return Err(DIAG_BAD_LEN_F, request, len);
  uint32_t op = ld32(q, 4);
  const uint8_t* args = q + 8;
  uint32_t avail = len - 8u;
  if (!EquipValid(op, args, avail)) return Err(DIAG_BAD_PARM_F, request, len);
  int body = LogRspLength(op, op < 2 ? 0 : ld32(args, 0));
  if (body < 0) return Err(DIAG_BAD_PARM_F, request, len);
  if (op >= 2 && avail < 4) return Err(DIAG_BAD_LEN_F, request, len);
  uint8_t* r = Alloc(115, 12 + static_cast<uint32_t>(body));
  if (!r) return nullptr;
  st32(r, 4, op);
  int rc = LogOp(1, op, args, avail, r + 12);
  if (rc < 0) {
    diagpkt_free(r);
    return Err(DIAG_BAD_LEN_F, request, len);
  }
  st32(r, 8, kLogSuccess);
  return IfConnected(r);
}

// Code 93: equipment 1's stream-1 mask from a bitmap, most significant bit first.
void* LogLegacyMask(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 3) return Err(DIAG_BAD_LEN_F, request, len);
  uint32_t n = ld16(q, 1);
  if (len != (n + 7) / 8 + 3) return Err(DIAG_BAD_LEN_F, request, len);
  uint32_t items = diaglog_largest_item(1) + 1u;
  if (n == 0) {
    uint8_t* r = Alloc(93, 261);
    if (!r) return nullptr;
    st16(r, 1, static_cast<uint16_t>(items));
    const uint8_t* build = diaglog_build_mask() + diaglog_equip_offset(1);
    for (uint32_t i = 0; i < items && i / 8 < 258; ++i)
      if (build[i / 8] & (1u << (i % 8))) r[3 + i / 8] = static_cast<uint8_t>(r[3 + i / 8] | 0x80u >> (i % 8));
    return IfConnected(r);
  }
  if (n > items) n = items;  // never past equipment 1's mask
  uint8_t bits[LOG_MASK_SIZE] = {};
  for (uint32_t i = 0; i < n; ++i)
    if (q[3 + i / 8] & (0x80u >> (i % 8))) bits[i / 8] = static_cast<uint8_t>(bits[i / 8] | 1u << (i % 8));
  LogSetEquip(1, 1, n, bits);
  return IfConnected(Alloc(93, 1));
}

// Code 15: equipment 1, items 0-31 of stream 1.
void* LogWord(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 5) return Err(DIAG_BAD_LEN_F, request, len);
  uint8_t bits[4];
  std::memcpy(bits, q + 1, 4);
  LogSetEquip(1, 1, 32, bits);
  return IfConnected(Alloc(15, 1));
}

// Code 120: log on demand.
void* LogOnDemand(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 3) return Err(DIAG_BAD_LEN_F, request, len);
  uint16_t code = ld16(q, 1);
  uint32_t status = 3;
  diaglog_on_demand_run(code, &status);
  uint8_t* r = Alloc(120, 4);
  if (!r) return nullptr;
  st16(r, 1, code);
  r[3] = static_cast<uint8_t>(status);
  return IfConnected(r);
}

// --- Event masks -----------------------------------------------------------------------

void EventMaskChanged(uint32_t stream) {
  if (stream == 1 || stream == 0) event_set_report_bits(true, 1);
  diag_client_maskchange(0);
}

// Code 96: event reporting of stream 1 on or off, every mask bit with it.
void* EventReport(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 2) return Err(DIAG_BAD_LEN_F, request, len);
  bool on = q[1] != 0;
  event_set_all_masks(on, 1);
  event_set_report_bits(on, 1);
  diag_client_maskchange(0);
  return IfConnected(Alloc(96, 3));
}

// The stream-1 event mask as codes 129 and 130 answer it.
void* EventMaskRsp(uint8_t code) {
  uint8_t* r = Alloc(code, 6 + EVENT_MASK_SIZE);
  if (!r) return nullptr;
  st16(r, 4, kEventBits);
  std::memcpy(r + 6, event_stream_mask(1), EVENT_MASK_SIZE);
  return IfConnected(r);
}

void* EventMaskGet(void*, uint16_t) { return EventMaskRsp(129); }

// Code 130: sets the stream-1 event mask from {3 bytes, u16 bits, mask}.
void* EventMaskSet(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 6) return Err(DIAG_BAD_LEN_F, request, len);
  event_set_mask_bits(1, ld16(q, 4), len - 6u, q + 6);
  EventMaskChanged(1);
  return EventMaskRsp(130);
}

// --- Subsystem 18, first table ---------------------------------------------------------

// 18/93: drain now when transmission is allowed.
void* Drain(void* request, uint16_t len) {
  if (len != kSubsysHdr) return Err(DIAG_BAD_LEN_F, request, len);
  uint8_t* r = SubsysAlloc(93, kSubsysHdr);
  if (diagcomm_tx_allowed()) diag_request_drain();
  return r;
}

// 18/95: HDLC framing off (byte 4 non-zero) or on.
void* Framing(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len != 8) return Err(DIAG_BAD_LEN_F, request, len);
  uint8_t* r = SubsysAlloc(95, 8);
  if (!r) return nullptr;
  st32(r, 4, q[4]);
  diagbuf_set_hdlc(q[4] ? 0 : 1);
  return r;
}

// 18/96: event masks per stream.
void* EventStream(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 7) return Err(DIAG_BAD_LEN_F, request, len);
  uint8_t op = q[5], stream = q[6];
  if (q[4] != 1) return Err(DIAG_BAD_PARM_F, request, len);
  bool one = stream == 1 || stream == 2;
  if (!(one || (stream == 0 && op == 3))) return Err(DIAG_BAD_PARM_F, request, len);
  if (op == 3) {
    if (len < 8) return Err(DIAG_BAD_LEN_F, request, len);
    event_set_all_masks(q[7] != 0, stream);
    EventMaskChanged(stream);
    uint8_t* r = SubsysAlloc(96, 8);
    if (r) std::memcpy(r + 4, q + 4, 3);
    return r;
  }
  if (op == 2) {
    if (len < 10) return Err(DIAG_BAD_LEN_F, request, len);
    event_set_mask_bits(stream, ld16(q, 8), len - 10u, q + 10);
    EventMaskChanged(stream);
  } else if (op != 1) {
    return Err(DIAG_BAD_PARM_F, request, len);
  }
  uint8_t* r = SubsysAlloc(96, 10 + EVENT_MASK_SIZE);
  if (!r) return nullptr;
  std::memcpy(r + 4, q + 4, 3);
  st16(r, 8, kEventBits);
  std::memcpy(r + 10, event_stream_mask(stream), EVENT_MASK_SIZE);
  return r;
}

// 18/97: message configuration per stream. Request {header, u8 1, u8 operation,
// ...}: operations 1 and 2 take no stream (2: ids at 6 and 8), 3 and 4 a stream
// at 6 and ids at 8 and 10 (4: words from 12), 5 a stream at 6 and the value at
// 8. The response repeats the request up to its values, then u8 status, u8 0 and
// the words (the ranges for operation 1).
void* MsgStream(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 6) return Err(DIAG_BAD_LEN_F, request, len);
  uint8_t op = q[5];
  if (q[4] != 1 || op < 1 || op > 5) return Err(DIAG_BAD_PARM_F, request, len);
  msg_set_mode(MSG_MODE_NORMAL);
  bool has_stream = op >= 3;
  uint32_t at = has_stream ? 8 : 6;  // where the ids (or the value) start
  if (len < at + (op == 5 ? 4u : op == 1 ? 0u : 4u)) return Err(DIAG_BAD_LEN_F, request, len);
  uint32_t stream = has_stream ? q[6] : 1;
  if (has_stream && stream != 1 && stream != 2) return Err(DIAG_BAD_PARM_F, request, len);
  if (op == 1) {
    uint8_t* r = SubsysAlloc(97, 8 + 4 + 4 * MSG_SSID_RANGES);
    if (!r) return nullptr;
    r[4] = 1;
    r[5] = 1;
    r[6] = 1;
    PutRanges(r + 8);
    return r;
  }
  if (op == 5) {
    uint32_t value = ld32(q, 8);
    msg_set_all_rt_masks(value, stream);
    MsgMaskChanged(stream);
    uint8_t* r = SubsysAlloc(97, 14);
    if (!r) return nullptr;
    std::memcpy(r + 4, q + 4, 8);
    r[12] = 1;
    return r;
  }
  uint16_t first = ld16(q, at), last = ld16(q, at + 2);
  uint32_t n = MsgIdCount(first, last);
  if (n == 0 || n > kMaxMaskWords) return Err(DIAG_BAD_PARM_F, request, len);
  uint32_t words_at = at + 6;
  if (op == 4 && len < at + 4 + 4 * n) return Err(DIAG_BAD_LEN_F, request, len);
  uint8_t* r = SubsysAlloc(97, words_at + 4 * n);
  if (!r) return nullptr;
  std::memcpy(r + 4, q + 4, at);
  uint8_t status = op == 4 ? MsgSetMasks(stream, first, last, q + at + 4)
                           : MsgGetMasks(op == 2 ? 0 : stream, first, last, r + words_at);
  if (op == 4) std::memcpy(r + words_at, q + at + 4, 4 * n);
  r[at + 4] = status;
  return r;
}

// 18/98: log configuration per stream: {header, u8 1, u8 operation (0-4, not 2),
// u8 stream, u8 0, u32 equipment id, u32 number of items, mask}.
void* LogStream(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 8) return Err(DIAG_BAD_LEN_F, request, len);
  uint8_t op = q[5], stream = q[6];
  if (q[4] != 1 || op == 2 || op > 4 || (stream != 1 && stream != 2)) return Err(DIAG_BAD_PARM_F, request, len);
  const uint8_t* args = q + 8;
  uint32_t avail = len - 8u;
  if (!EquipValid(op, args, avail)) return Err(op >= 2 && avail < 4 ? DIAG_BAD_LEN_F : DIAG_BAD_PARM_F, request, len);
  // The per-stream form always carries the equipment id and the largest item.
  uint32_t equip = op < 2 ? 0 : ld32(args, 0);
  int body = op == 1 ? LogRspLength(1, 0) : op == 0 ? 8 : LogRspLength(op, equip);
  uint8_t* r = SubsysAlloc(98, 8 + static_cast<uint32_t>(body));
  if (!r) return nullptr;
  std::memcpy(r + 4, q + 4, 3);
  int rc = LogOp(stream, op, args, avail, r + 8);
  if (rc < 0) {
    diagpkt_free(r);
    return Err(DIAG_BAD_LEN_F, request, len);
  }
  r[7] = static_cast<uint8_t>(kLogSuccess);
  return r;
}

// --- Subsystem 18, second table --------------------------------------------------------

// 18/5120: the request echoed with the current time after its header, then a 0.
void* TimedEcho(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < kSubsysHdr) return Err(DIAG_BAD_LEN_F, request, len);
  uint8_t* r = SubsysAlloc(5120, len + 9u);
  if (!r) return nullptr;
  time_type now = 0;
  time_get(&now);
  st32(r, 4, static_cast<uint32_t>(now));
  st32(r, 8, static_cast<uint32_t>(now >> 32));
  std::memcpy(r + 12, q + 4, len - kSubsysHdr);
  r[len + 8] = 0;
  return r;
}

uint32_t Statistic(uint16_t code) {
  const diagbuf_stats_type* b = diagbuf_stats();
  const event_stream_stats* e = event_stats(1);
  switch (code) {
    case 5121: return b->alloc_ok[DIAGBUF_CLASS_LOG];
    case 5122: return b->alloc_fail[DIAGBUF_CLASS_LOG];
    case 5123: return b->alloc_ok[DIAGBUF_CLASS_MSG];
    case 5124: return b->alloc_fail[DIAGBUF_CLASS_MSG];
    case 5125: return b->alloc_ok[DIAGBUF_CLASS_DELAYED_RSP];
    case 5126: return b->alloc_fail[DIAGBUF_CLASS_DELAYED_RSP];
    case 5127: diagbuf_stats_clear_failures(DIAGBUF_CLASS_LOG); return b->alloc_fail[DIAGBUF_CLASS_LOG];
    case 5128: diagbuf_stats_clear_failures(DIAGBUF_CLASS_MSG); return b->alloc_fail[DIAGBUF_CLASS_MSG];
    case 5129:
      diagbuf_stats_clear_failures(DIAGBUF_CLASS_DELAYED_RSP);
      return b->alloc_fail[DIAGBUF_CLASS_DELAYED_RSP];
    case 5130: return e->allocated;
    case 5131: return e->lost_total;
    case 5132: return e->lost_since;
    case 5133: return diagcomm_stats()->tx_item_fail[1];
    default: return diagcomm_stats()->rx_dropped;
  }
}

void* Stats(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len != kSubsysHdr) return Err(DIAG_BAD_LEN_F, request, len);
  uint16_t code = ld16(q, 2);
  uint8_t* r = SubsysAlloc(code, 8);
  if (r) st32(r, 4, Statistic(code));
  return r;
}

// 18/5136 (version 2): the registration listing.
void* Listing(void* request, uint16_t len) {
  if (len != 5) return Err(DIAG_BAD_LEN_F, request, len);
  return diagpkt_listing_start(static_cast<const uint8_t*>(request), len);
}

// --- Subsystem 50 ------------------------------------------------------------------------

void* Ssid50(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < kSubsysHdr) return Err(DIAG_BAD_LEN_F, request, len);
  uint16_t code = ld16(q, 2);
  diagpkt_stats_type* s = diagpkt_stats();
  auto* r = static_cast<uint8_t*>(diagpkt_subsys_alloc(50, code, code == 0 ? 12 : 8));
  if (!r) return nullptr;
  std::memset(r + kSubsysHdr, 0, code == 0 ? 8 : 4);
  if (code == 0) {
    uint64_t ms = 0;
    time_get_ms(&ms);
    st32(r, 4, static_cast<uint32_t>(ms));
    st32(r, 8, static_cast<uint32_t>(ms >> 32));
  } else if (code == 1) {
    st16(r, 4, s->wrap_enabled);
  } else {
    s->wrap_enabled = 1;
    st32(r, 4, s->wrap_count);
  }
  return r;
}

// --- Tables ----------------------------------------------------------------------------

const diagpkt_user_table_entry kPlain[] = {
    {31, 31, MsgLegacy},        {125, 125, MsgConfig},     {115, 115, LogConfig},
    {120, 120, LogOnDemand},    {93, 93, LogLegacyMask},   {15, 15, LogWord},
    {96, 96, EventReport},      {129, 129, EventMaskGet},  {130, 130, EventMaskSet},
    {42, 42, err_log_read_cmd}, {43, 43, err_log_clear_cmd},
};
const diagpkt_user_table_entry kSubsys18First[] = {
    {93, 93, Drain}, {95, 95, Framing}, {96, 96, EventStream}, {98, 98, LogStream}, {97, 97, MsgStream},
};
const diagpkt_user_table_entry kSubsys18Second[] = {
    {8, 8, diagdiag_stress_test}, {5120, 5120, TimedEcho}, {5121, 5129, Stats},
    {5130, 5132, Stats},          {5133, 5134, Stats},
};
const diagpkt_user_table_entry kSubsys18V2[] = {{5136, 5136, Listing}};
const diagpkt_user_table_entry kSubsys50[] = {{0, 0, Ssid50}, {1, 1, Ssid50}, {2, 2, Ssid50}};

template <size_t N>
constexpr uint16_t Count(const diagpkt_user_table_entry (&)[N]) {
  return static_cast<uint16_t>(N);
}

diagpkt_master_table g_plain = {0, 0xff, 0xff, Count(kPlain), 2, 0, -1, kPlain};
diagpkt_master_table g_first = {0, 0xff, kSsid, Count(kSubsys18First), 2, 0, -1, kSubsys18First};
diagpkt_master_table g_second = {0, 0xff, kSsid, Count(kSubsys18Second), 4, 0, -1, kSubsys18Second};
diagpkt_master_table g_v2 = {1, DIAG_SUBSYS_CMD_VER_2_F, kSsid, Count(kSubsys18V2), 0, 0, -1, kSubsys18V2};
diagpkt_master_table g_ssid50 = {0, 0xff, 50, Count(kSubsys50), 0, 0, -1, kSubsys50};

}  // namespace

void diagdiag_tbl_init(void) {
  diagpkt_tbl_register(&g_plain);
  diagpkt_tbl_register(&g_first);
  diagpkt_tbl_register(&g_second);
  diagpkt_tbl_register(&g_v2);
}

void diagdiag_ssid50_tbl_init(void) {
  static bool registered = false;
  if (registered) return;
  registered = true;
  diagpkt_tbl_register(&g_ssid50);
}
