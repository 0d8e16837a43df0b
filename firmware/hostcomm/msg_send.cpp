// Debug messages (F3 messages): the writers behind the kernel's message entries
// (registered in msg_init) check the run-time mask of the call site's subsystem
// id and write a compact packet into the diag buffer (header, time stamp, the
// descriptor's reference, the raw arguments). The strings are attached only when
// the diag task frames the packet for the host, as an extended message.
//
// The compact packet's 4-byte descriptor field holds the descriptor's distance
// from an anchor in the image's read-only data: descriptors live there for the
// life of the firmware, and only the firmware reads the field back.
#include <stdarg.h>

#include <array>
#include <cstring>

#include "diag.h"
#include "diag_internal.h"
#include "diagbuf.h"
#include "f3_trace.h"
#include "msg.h"
#include "msg_route.h"
#include "oru.h"
#include "txt.h"

namespace {

// A message passes through two halves that meet in the diag buffer. Send, SendKsr and
// SendFormatted check msg_state.enabled, then Prep checks the subsystem's stream-1 mask, reserves
// the packet and keeps the drop counts. On draining, Expand rebuilds the host's form from the
// descriptor and sends it piece by piece, keeping its place in g_exp so that it can go on after
// running out of buffer. The masks live in g_rt and are reached through msg_ssid_table; enabled
// only sums them up, so it has to be refreshed after a mask changes. msg_init registers both
// halves.
constexpr uint16_t kRanges[MSG_SSID_RANGES][2] = {
    {0, 100},     {500, 506},   {1000, 1007}, {2000, 2008},   {3000, 3014},   {4000, 4010},
    {4500, 4526}, {4600, 4614}, {5000, 5030}, {5500, 5516},   {6000, 6080},   {6500, 6521},
    {7000, 7003}, {7100, 7111}, {7200, 7201}, {8000, 8000},   {8500, 8524},   {9000, 9008},
    {9500, 9509}, {10200, 10210}, {10251, 10255}, {10300, 10300}, {10350, 10374}};
// Number of ids in the first k ranges: Offset(2) is 101 + 7 = 108.
constexpr uint32_t Offset(uint32_t k) {
  uint32_t o = 0;
  for (uint32_t i = 0; i < k; ++i) o += kRanges[i][1] - kRanges[i][0] + 1u;
  return o;
}
constexpr uint32_t kIds = Offset(MSG_SSID_RANGES);
static_assert(kIds == 449, "449 subsystem ids");

// The levels the firmware's messages can produce.
constexpr std::array<uint32_t, kIds> MakeBuild() {
  std::array<uint32_t, kIds> a{};
  for (uint32_t& v : a) v = 0x1f;
  return a;
}
constexpr std::array<uint32_t, kIds> kBuild = MakeBuild();
// Each range has its stream-1 words followed by its stream-2 words, hence twice the offset: range
// 500 to 506 starts at word 202, with stream 2 from word 209.
uint32_t g_rt[2 * kIds];

const char kDescAnchor = 0;

constexpr uint32_t kMaxTraceArgs = 9;

}  // namespace

#define MSG_RANGE(k) \
  {kRanges[k][0], kRanges[k][1], kBuild.data() + Offset(k), g_rt + 2 * Offset(k)}
const msg_ssid_range msg_ssid_table[MSG_SSID_RANGES] = {
    MSG_RANGE(0),  MSG_RANGE(1),  MSG_RANGE(2),  MSG_RANGE(3),  MSG_RANGE(4),  MSG_RANGE(5),
    MSG_RANGE(6),  MSG_RANGE(7),  MSG_RANGE(8),  MSG_RANGE(9),  MSG_RANGE(10), MSG_RANGE(11),
    MSG_RANGE(12), MSG_RANGE(13), MSG_RANGE(14), MSG_RANGE(15), MSG_RANGE(16), MSG_RANGE(17),
    MSG_RANGE(18), MSG_RANGE(19), MSG_RANGE(20), MSG_RANGE(21), MSG_RANGE(22)};
#undef MSG_RANGE

msg_state_type msg_state;

namespace {

// Binary search, so kRanges must stay in ascending order without overlap. An id in a gap, such as
// 600, brings lo and hi together at 2 and gives null.
const msg_ssid_range* FindRange(uint16_t id) {
  uint32_t lo = 0, hi = MSG_SSID_RANGES;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    const msg_ssid_range& r = msg_ssid_table[mid];
    if (id < r.first) {
      hi = mid;
    } else if (id > r.last) {
      lo = mid + 1;
    } else {
      return &r;
    }
  }
  return nullptr;
}

uint32_t* RtMask(uint16_t id, uint32_t stream) {
  const msg_ssid_range* r = FindRange(id);
  if (!r) return nullptr;
  uint32_t count = r->last - r->first + 1u;
  // Id 503 in stream 2 is word 202 + 7 + 3 = 212 of g_rt. A stream other than 2 is taken as 1,
  // which is why msg_set_rt_mask checks the number first.
  return r->rt_masks + (stream == 2 ? count : 0) + (id - r->first);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool RefOf(const void* desc, uint32_t* ref) {
  intptr_t d = reinterpret_cast<intptr_t>(desc) - reinterpret_cast<intptr_t>(&kDescAnchor);
  // Fails when the distance does not fit in 32 signed bits, which can happen with 64-bit pointers;
  // the message then gets no packet.
  if (d < INT32_MIN || d > INT32_MAX) return false;
  *ref = static_cast<uint32_t>(static_cast<int32_t>(d));
  return true;
}

const void* FromRef(uint32_t ref) {
  // The signed cast brings back descriptors that lie below the anchor: a distance of -64 is stored
  // as 0xFFFFFFC0 and read back as -64.
  return reinterpret_cast<const void*>(reinterpret_cast<intptr_t>(&kDescAnchor) +
                                     static_cast<int32_t>(ref));
}

void PutTime(uint8_t* p, uint64_t ts) {
  // The low ten bits of the stamp are dropped: 0x12345FFF becomes 0x12345C00.
  Put32(p, static_cast<uint32_t>(ts) & ~0x3ffu);
  Put32(p + 4, static_cast<uint32_t>(ts >> 32));
}

// Reserves and fills the compact packet; null when not built.
uint8_t* Prep(uint16_t ss_id, uint32_t level, uint8_t code, uint32_t nargs, bool ksr) {
  const uint32_t* mask = RtMask(ss_id, 1);
  // A message that is masked off does not count as dropped; only a failed allocation does.
  if (!mask || (*mask & level) == 0) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(
      diagbuf_alloc(code, 16 + 4 * nargs, 0, DIAGBUF_CLASS_MSG));
  uint32_t& since = ksr ? msg_state.ksr_dropped_since : msg_state.dropped_since;
  uint32_t& total = ksr ? msg_state.ksr_dropped_total : msg_state.dropped_total;
  if (!p) {
    uint32_t s = oru_int_lock();
    ++since;
    ++total;
    if (!s) oru_int_free();
    return nullptr;
  }
  diagbuf_set_stream(p, DIAG_STREAM_1);
  p[1] = 0;
  p[2] = static_cast<uint8_t>(nargs);
  uint32_t s = oru_int_lock();
  // The number of messages lost since the last packet travels in one byte. After 300 losses it
  // says 255 and the count restarts from 0, while total still holds all 300.
  p[3] = static_cast<uint8_t>(since > 255 ? 255 : since);
  since = 0;
  if (!s) oru_int_free();
  return p;
}

void Send(const msg_const_record* desc, uint32_t nargs, const uint32_t* args, const uint64_t* ts,
          bool trace) {
  if (!desc) return;
  uint8_t* p = nullptr;
  uint32_t ref;
  if (msg_state.enabled && RefOf(desc, &ref)) {
    p = Prep(desc->ss_id, desc->ss_mask, MSG_CMD_CODE, nargs, false);
    if (p) {
      PutTime(p + 4, ts ? *ts : diag_time_get());
      Put32(p + 12, ref);
      for (uint32_t i = 0; i < nargs; ++i) Put32(p + 16 + 4 * i, args[i]);
      diagbuf_commit(p);
    }
  }
  // The trace gets the message even when the masks or a failed allocation kept the packet from
  // being built; p is then null.
  if (trace && diag_services_initialised())
    f3_trace_save(desc, args, nargs > kMaxTraceArgs ? kMaxTraceArgs : nargs, p, 0);
}

void SendKsr(const msg_ksr_const_record* desc, uint32_t nargs, const uint32_t* args) {
  // Unlike Send, this leaves the trace untouched when messages are disabled or the reference does
  // not fit.
  if (!desc || !msg_state.enabled) return;
  uint32_t ref;
  if (!RefOf(desc, &ref)) return;
  uint8_t* p = Prep(desc->ss_id, desc->ss_mask, MSG_KSR_CMD_CODE, nargs, true);
  if (p) {
    PutTime(p + 4, diag_time_get());
    Put32(p + 12, ref);
    for (uint32_t i = 0; i < nargs; ++i) Put32(p + 16 + 4 * i, args[i]);
    diagbuf_commit(p);
  }
  if (diag_services_initialised())
    f3_trace_save(desc, args, nargs > kMaxTraceArgs ? kMaxTraceArgs : nargs, p, 1);
}

void Traced(const msg_const_record* desc) {
  if (desc) err_f3_trace_save_msg(desc->line, desc->fname);
}

uint32_t VarArgs(uint32_t nargs, va_list ap, uint32_t* a) {
  // 255 is the size of the caller's array and the most that the packet's one-byte count can hold.
  // Each argument must be passed as 32 bits.
  if (nargs > 255) nargs = 255;
  for (uint32_t i = 0; i < nargs; ++i) a[i] = va_arg(ap, uint32_t);
  return nargs;
}

void Trace(const msg_const_record* desc, uint32_t nargs, const uint32_t* args) {
  if (desc && diag_services_initialised()) f3_trace_save(desc, args, nargs, nullptr, 0);
}
}  // namespace

void msg_send_plain_traced(const msg_const_record* desc) {
  msg_send_plain(desc);
  Traced(desc);
}
void msg_send_args_1_traced(const msg_const_record* desc, uint32_t a1) {
  msg_send_args_1(desc, a1);
  Traced(desc);
}
void msg_send_args_2_traced(const msg_const_record* desc, uint32_t a1, uint32_t a2) {
  msg_send_args_2(desc, a1, a2);
  Traced(desc);
}
void msg_send_args_3_traced(const msg_const_record* desc, uint32_t a1, uint32_t a2,
                            uint32_t a3) {
  msg_send_args_3(desc, a1, a2, a3);
  Traced(desc);
}

void msg_ksr_send_0(const msg_ksr_const_record* desc) { SendKsr(desc, 0, nullptr); }
void msg_ksr_send_1(const msg_ksr_const_record* desc, uint32_t a1) { SendKsr(desc, 1, &a1); }
void msg_ksr_send_2(const msg_ksr_const_record* desc, uint32_t a1, uint32_t a2) {
  const uint32_t a[2] = {a1, a2};
  SendKsr(desc, 2, a);
}
void msg_ksr_send_3(const msg_ksr_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3) {
  const uint32_t a[3] = {a1, a2, a3};
  SendKsr(desc, 3, a);
}
void msg_ksr_send_var(const msg_ksr_const_record* desc, uint32_t nargs, ...) {
  uint32_t a[255];
  va_list ap;
  va_start(ap, nargs);
  nargs = VarArgs(nargs, ap, a);
  va_end(ap);
  SendKsr(desc, nargs, a);
}

namespace {
void SendFormatted(const msg_const_record* desc, va_list args) {
  if (!desc || !msg_state.enabled) return;
  uint32_t f = static_cast<uint32_t>(txt_strlen(desc->fmt));
  uint32_t l = static_cast<uint32_t>(txt_strlen(desc->fname)) + 1;
  // Words needed beyond Prep's 16 bytes: four bytes for ss_mask, the format's length plus 100
  // characters and a terminator, and the file name, rounded up. With f = 10 and l = 6 this is 124
  // / 4 = 31.
  uint32_t n = (f + 101 + l + 7) / 4;
  if (16 + 4 * n > DIAGBUF_MAX_ALLOC) n = (DIAGBUF_MAX_ALLOC - 16) / 4;
  uint8_t* p = Prep(desc->ss_id, desc->ss_mask, MSG_CMD_CODE, n, false);
  if (!p) return;
  // The text is finished here, so the packet takes the extended code, for which msg_init registers
  // no expansion. Bytes 12 to 15 now hold the line and subsystem id, not a reference.
  p[0] = MSG_EXT_CMD_CODE;
  p[2] = 0;
  PutTime(p + 4, diag_time_get());
  p[12] = static_cast<uint8_t>(desc->line);
  p[13] = static_cast<uint8_t>(desc->line >> 8);
  p[14] = static_cast<uint8_t>(desc->ss_id);
  p[15] = static_cast<uint8_t>(desc->ss_id >> 8);
  Put32(p + 16, desc->ss_mask);
  // Space for the text after the 20 fixed bytes and the file name. With n = 31 that is 140 - 6 -
  // 20 = 114, so the limit is f + 101 = 111. When n was cut to the largest allocation, the text is
  // shortened and not the name.
  uint32_t room = 4 * n + 16 - l - 20;
  uint32_t limit = f + 101 < room ? f + 101 : room;
  char* text = reinterpret_cast<char*>(p + 20);
  txt_vsnprintf_fp(text, static_cast<int32_t>(limit), desc->fmt, args);
  text[limit - 1] = 0;
  uint32_t tlen = static_cast<uint32_t>(txt_strlen(text)) + 1;
  std::memcpy(text + tlen, desc->fname, l);
  // The file name sits right behind the text's terminator, and the unused rest of the reservation
  // is given back before the commit.
  diagbuf_shorten(p, 20 + tlen + l);
  diagbuf_commit(p);
}
}  // namespace

uint32_t msg_status(uint16_t ss_id, uint32_t level) {
  const uint32_t* m = RtMask(ss_id, 1);
  return m && (*m & level) ? 1 : 0;
}

int msg_get_ssid_masks(bool build, uint16_t first, uint16_t last, uint32_t* out) {
  int ok = 1;
  // The counter has 32 bits, so the loop still ends when last is 65535. out needs last - first + 1
  // words.
  for (uint32_t id = first; id <= last; ++id) {
    const msg_ssid_range* r = FindRange(static_cast<uint16_t>(id));
    uint32_t v = 0;
    if (r) {
      v = build ? r->build_masks[id - r->first] : r->rt_masks[id - r->first];
    } else {
      ok = 0;
    }
    out[id - first] = v;
  }
  return ok;
}

// Changes the mask word only. Senders look at msg_state.enabled first, so msg_masks_enabled_check
// has to follow before a stream's first mask takes effect.
int msg_set_rt_mask(uint16_t ss_id, uint32_t mask, uint32_t stream) {
  if (stream != 1 && stream != 2) return 0;
  uint32_t* m = RtMask(ss_id, stream);
  if (!m) return 0;
  *m = mask;
  return 1;
}

void msg_masks_enabled_check(uint32_t stream) {
  if (stream != 1 && stream != 2) {
    MSG_SEND_0("msg", MSG_LEGACY_ERROR, "msg_masks_enabled_check Sanity check failed");
    return;
  }
  bool any = false;
  for (const msg_ssid_range& r : msg_ssid_table) {
    uint32_t count = r.last - r.first + 1u;
    const uint32_t* m = r.rt_masks + (stream == 2 ? count : 0);
    for (uint32_t i = 0; i < count && !any; ++i) any = m[i] != 0;
  }
  uint8_t bit = static_cast<uint8_t>(stream == 1 ? 1 : 2);
  if (any) {
    msg_state.enabled |= bit;
  } else {
    msg_state.enabled &= static_cast<uint8_t>(~bit);
  }
}

void msg_sleep_vote_update(void) {
  msg_masks_enabled_check(1);
  // The vote is true only when stream 1 wants nothing; stream 2 does not count.
  diag_sleep_vote(3, !(msg_state.enabled & 1));
}

void msg_set_all_rt_masks(uint32_t value, uint32_t stream) {
  for (const msg_ssid_range& r : msg_ssid_table) {
    uint32_t count = r.last - r.first + 1u;
    for (uint32_t i = 0; i < count; ++i) {
      if (stream == 0 || stream == 1) r.rt_masks[i] = value;
      if (stream == 0 || stream == 2) r.rt_masks[count + i] = value;
    }
  }
  diag_client_maskchange(2);
  // A nonzero value votes false whatever the stream; clearing stream 2 alone leaves the vote as it
  // was.
  if (value) {
    diag_sleep_vote(3, false);
  } else if (stream == 0 || stream == 1) {
    diag_sleep_vote(3, true);
  }
  uint8_t bits = static_cast<uint8_t>(stream == 0 ? 3 : stream == 1 ? 1 : stream == 2 ? 2 : 0);
  if (value) {
    msg_state.enabled |= bits;
  } else {
    msg_state.enabled &= static_cast<uint8_t>(~bits);
  }
}

const msg_ssid_range* msg_find_range_first(uint16_t first) {
  for (const msg_ssid_range& r : msg_ssid_table)
    if (r.first == first) return &r;
  return nullptr;
}

// Read when a packet's expansion starts, so one already under way keeps its form; compressed
// messages ignore it.
void msg_set_mode(uint8_t mode) { msg_state.mode = mode; }

// --- Outbound expansion (diag task) ------------------------------------------------

namespace {

// Place and parts of the one message being expanded, kept across calls of Expand. args points into
// the packet in the buffer, and fmt and file point to the descriptor's strings, while the other
// parts are copies.
struct Expansion {
  bool busy;
  uint32_t piece;
  uint32_t pieces;
  diag_send_desc_type sub;
  uint8_t header[12];
  uint8_t desc8[8];
  uint8_t hash[4];
  uint8_t nul;
  const uint8_t* args;
  uint32_t nargs;
  const char* fmt;
  const char* file;
  uint32_t fmt_len;   // bytes of piece 4 (with its last byte)
  uint32_t file_len;
  bool fmt_cut;
  bool file_cut;
  uint8_t legacy[87];
  bool ksr;
  bool is_legacy;
};
Expansion g_exp;

// Length with the terminator: a string of 3 characters gives 4. One of 600 gives 513 bytes without
// a terminator, and cut makes PieceBytes supply the zero as a piece of its own.
uint32_t StringPiece(const char* s, bool* cut) {
  uint32_t n = 0;
  while (n < MSG_MAX_STRING && s[n]) ++n;
  *cut = s[n] != 0;  // the byte at index n is included either way
  return n + 1;
}

void Describe(const msg_const_record* d, uint8_t* out) {
  out[0] = static_cast<uint8_t>(d->line);
  out[1] = static_cast<uint8_t>(d->line >> 8);
  out[2] = static_cast<uint8_t>(d->ss_id);
  out[3] = static_cast<uint8_t>(d->ss_id >> 8);
  Put32(out + 4, d->ss_mask);
}

// The bytes of piece i (empty pieces are skipped by the caller).
void PieceBytes(uint32_t i, const uint8_t** p, uint32_t* n) {
  Expansion& e = g_exp;
  if (e.is_legacy) {
    *p = e.legacy;
    *n = sizeof e.legacy;
    return;
  }
  if (e.ksr) {
    switch (i) {
      case 0: *p = e.header; *n = 12; return;
      case 1: *p = e.desc8; *n = 8; return;
      case 2: *p = e.hash; *n = 4; return;
      default: *p = e.args; *n = 4 * e.nargs; return;
    }
  }
  // The order is header, line with id and mask, arguments, format, file name. Pieces 4 and 6 are
  // closing zeros, empty unless the string before them was cut.
  switch (i) {
    case 0: *p = e.header; *n = 12; return;
    case 1: *p = e.desc8; *n = 8; return;
    case 2: *p = e.args; *n = 4 * e.nargs; return;
    case 3: *p = reinterpret_cast<const uint8_t*>(e.fmt); *n = e.fmt_len; return;
    case 4: *p = &e.nul; *n = e.fmt_cut ? 1 : 0; return;
    case 5: *p = reinterpret_cast<const uint8_t*>(e.file); *n = e.file_len; return;
    default: *p = &e.nul; *n = e.file_cut ? 1 : 0; return;
  }
}

// Index of the last non-empty piece.
uint32_t LastPiece() {
  // Empty pieces at the end must not count, or no piece sent would be marked as the last. A
  // compressed message without arguments ends at piece 2, an extended one with an uncut file name
  // at piece 5.
  for (uint32_t i = g_exp.pieces; i-- > 0;) {
    const uint8_t* p;
    uint32_t n;
    PieceBytes(i, &p, &n);
    if (n) return i;
  }
  return 0;
}

void StartPiece(uint32_t i) {
  const uint8_t* p;
  uint32_t n;
  PieceBytes(i, &p, &n);
  // The end pointer p + n - 1 needs n to be at least 1, so empty pieces must not be started.
  g_exp.sub = {p, p + n - 1, DIAG_SEND_STATE_START, static_cast<uint8_t>(i == LastPiece())};
}

void BuildLegacy(const uint8_t* pkt, const msg_const_record* d) {
  uint8_t* r = g_exp.legacy;
  std::memset(r, 0, sizeof g_exp.legacy);
  r[0] = MSG_LEGACY_CMD_CODE;
  r[1] = 1;
  Put32(r + 3, msg_state.dropped_total);
  Put32(r + 7, msg_state.framed);
  uint8_t level = 0;
  // Takes the lowest set bit of the five: mask 0x0C gives level 2, and a mask with none of them
  // gives 0.
  for (uint8_t i = 0; i < 5; ++i)
    if (d->ss_mask & (1u << i)) {
      level = i;
      break;
    }
  r[11] = level;
  r[25] = static_cast<uint8_t>(d->line);
  r[26] = static_cast<uint8_t>(d->line >> 8);
  // The record has room for three arguments, in bytes 67 to 78 ahead of the time stamp; further
  // ones are left out.
  uint32_t n = pkt[2] < 3 ? pkt[2] : 3;
  for (uint32_t i = 0; i < n; ++i) Put32(r + 67 + 4 * i, Get32(pkt + 16 + 4 * i));
  std::memcpy(r + 79, pkt + 4, 8);
}

int Expand(diag_send_desc_type* desc, uint8_t stream, bool ksr) {
  Expansion& e = g_exp;
  const uint8_t* pkt = desc->pkt;
  if (desc->state == DIAG_SEND_STATE_START) {
    if (e.busy) MSG_SEND_0("msg", MSG_LEGACY_ERROR, "New message while in progress");
    uint32_t n = static_cast<uint32_t>(desc->last + 1 - pkt);
    e = Expansion{};
    e.busy = true;
    e.ksr = ksr;
    e.nargs = pkt[2];
    // Keeps the arguments within the packet: with 24 bytes and a count of 4, only (24 - 16) / 4 =
    // 2 are sent.
    if (16 + 4 * e.nargs > n) e.nargs = (n - 16) / 4;
    e.args = pkt + 16;
    std::memcpy(e.header, pkt, 12);
    uint32_t& framed = ksr ? msg_state.ksr_framed : msg_state.framed;
    // Counts the losses reported in byte 3 as well: after three drops this packet adds 4.
    framed += 1 + pkt[3];
    if (ksr) {
      const msg_ksr_const_record* d = static_cast<const msg_ksr_const_record*>(FromRef(Get32(pkt + 12)));
      e.header[0] = MSG_KSR_CMD_CODE;
      e.desc8[0] = static_cast<uint8_t>(d->line);
      e.desc8[1] = static_cast<uint8_t>(d->line >> 8);
      e.desc8[2] = static_cast<uint8_t>(d->ss_id);
      e.desc8[3] = static_cast<uint8_t>(d->ss_id >> 8);
      Put32(e.desc8 + 4, d->ss_mask);
      Put32(e.hash, d->hash);
      e.pieces = 4;
    } else {
      const msg_const_record* d = static_cast<const msg_const_record*>(FromRef(Get32(pkt + 12)));
      if (msg_state.mode == MSG_MODE_LEGACY) {
        BuildLegacy(pkt, d);
        e.is_legacy = true;
        e.pieces = 1;
      } else {
        e.header[0] = MSG_EXT_CMD_CODE;
        Describe(d, e.desc8);
        e.fmt = d->fmt ? d->fmt : "";
        e.file = d->fname ? d->fname : "";
        e.fmt_len = StringPiece(e.fmt, &e.fmt_cut);
        e.file_len = StringPiece(e.file, &e.file_cut);
        e.pieces = 7;
      }
    }
    e.piece = 0;
    // The piece count and string lengths have to be set by now, since StartPiece asks LastPiece.
    StartPiece(0);
    desc->state = DIAG_SEND_STATE_BUSY;
  }
  for (;;) {
    int r = diagbuf_send_pkt(&e.sub, stream);
    // Out of buffer: piece and sub keep the place, and because the state is no longer START the
    // next call resumes here without the setup.
    if (r == DIAG_SEND_NO_BUFFER && e.sub.state != DIAG_SEND_STATE_COMPLETE) return r;
    if (e.piece == LastPiece()) break;
    do {
      ++e.piece;
    } while (e.piece < e.pieces && [&] {
      const uint8_t* p;
      uint32_t n;
      PieceBytes(e.piece, &p, &n);
      return n == 0;
    }());
    StartPiece(e.piece);
  }
  e.busy = false;
  // Only now is the packet marked as consumed; until here args still points into it.
  desc->pkt = desc->last + 1;
  desc->state = DIAG_SEND_STATE_COMPLETE;
  return DIAG_SEND_OK;
}

int OutboundMsg(diag_send_desc_type* desc, uint8_t stream) { return Expand(desc, stream, false); }
int OutboundKsr(diag_send_desc_type* desc, uint8_t stream) { return Expand(desc, stream, true); }

// The writers behind the message entries of the kernel.
const msg_route_type kRoute = {Send, SendFormatted, Trace};

}  // namespace

void msg_init(void) {
  msg_route_register(&kRoute);
  diagbuf_register_outbound_pkt_handler(MSG_CMD_CODE, OutboundMsg);
  diagbuf_register_outbound_pkt_handler(MSG_KSR_CMD_CODE, OutboundKsr);
  msg_state = msg_state_type{};
  std::memset(g_rt, 0, sizeof g_rt);
  std::memset(&g_exp, 0, sizeof g_exp);
  msg_sleep_vote_update();
}

// Valid only for packets whose bytes 12 to 15 hold a reference; extended packets carry the line
// and subsystem id there.
const msg_const_record* msg_packet_desc(const uint8_t* pkt) {
  return static_cast<const msg_const_record*>(FromRef(Get32(pkt + 12)));
}
