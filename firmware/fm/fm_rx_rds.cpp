/*
 * Takes received RDS groups from a queue, decodes them by group type and reports the results to
 * the host as HCI events. FM_RX_RDS_PutGroup stores a group and triggers an event;
 * FM_RX_RDS_ProcessNext takes the oldest one and hands it to FM_RX_RDS_ProcessGroup. That checks
 * the four block statuses, then posts only the station identity during a search, or runs the
 * priority match, the decoder and the raw forwarding in turn. The decoders keep their work in the
 * file-level records and mirror much of it into PF_CFG items, comparing with what was sent before
 * so that repeats stay quiet. The buffer lock covers the queue only, not the decoder records.
 */
#include "fm_rx_rds.h"

#include <cstring>

#include "bt_buf.h"
#include "fm_ctrl.h"
#include "fm_hci.h"
#include "fm_log.h"
#include "fm_rx_search.h"
#include "fm_rx_state.h"
#include "fm_tx_state.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pf_tmr.h"
#include "pfal_os.h"

namespace {

constexpr const char* kFile = "fm_rx_rds.c";
constexpr uint8_t kTimerFlush = 6;
constexpr uint8_t kTimerPsList = 7;
constexpr uint32_t kPsListTicks = 1200;  // 6 s
constexpr uint8_t kNames = 12;
constexpr uint8_t kNameBytes = 9;
constexpr uint8_t kAfMax = 25;
constexpr uint16_t kRtPlusAid = 0x4BD7;
constexpr uint8_t kLastErrorQueueFull = 7;

// --- Records ----------------------------------------------------------------------------

struct Queue {
  // Ring of raw groups; count tells a full ring from an empty one, since write equals read in both
  // cases.
  uint8_t write, read, count;
  uint8_t slots[FM_RDS_QUEUE_SLOTS][FM_RDS_GROUP_BYTES];
  uint8_t taken[FM_RDS_GROUP_BYTES];  // the group being processed
  // Last forwarded hash for each 5-bit group type code, 0 to 31.
  uint16_t hashes[32];
};
struct HostBuffers {
  // Two areas, so that one can fill while the host still reads the other.
  uint8_t areas[2][FM_RDS_HOST_BUFFER];
  uint8_t fill_area;  // index of the fill buffer; the other sends
  uint8_t flags;      // bit 0: a priority group was delivered
  uint8_t read_offset;
  uint8_t fill_offset;
  uint8_t waiting;
};
struct PsRecord {
  uint8_t flags;  // bit 0: start a new list
  uint8_t list_index;
  uint8_t last_segment;
  // One bit per two-character segment: mask for the cycle being received, prev_mask for the text
  // in prev, saved_mask for the last cycle that went through the join.
  uint8_t mask, prev_mask, saved_mask;
  uint8_t pty;
  uint8_t ps_flags;  // bit 4 TP, 5 TA, 6 M/S, 7 DI
  uint8_t repeat;
  uint16_t pi;
  uint8_t pi_valid;
  char name[kNameBytes];
  char prev[kNameBytes];
  char list[kNames][kNameBytes];
};
struct RtRecord {
  // sent_length and sent describe the last text reported and decide whether a text that comes
  // round again is new. In text, 0xFF marks a character not yet received.
  uint8_t length, sent_length, ab_flag, pty, flags, last_segment;
  uint16_t mask;
  uint16_t pi;
  uint8_t text[64];
  uint8_t sent[68];
};
struct AfRecord {
  // announced is the count the station gave for the open list, and 0 means no list is open.
  // received counts the distinct frequencies stored so far.
  uint8_t received, announced, last_complete, lf_mf;
  uint16_t pi;
  uint16_t hash;
  uint32_t khz[kAfMax];
};
struct Group1Fields {
  uint8_t pty, tp, paging, la, bits8_11, ecc;
  uint16_t pin, pi;
  bool operator==(const Group1Fields& o) const {
    // pty and pi are left out, so a change in those alone does not send the event again.
    return tp == o.tp && paging == o.paging && la == o.la && bits8_11 == o.bits8_11 && ecc == o.ecc && pin == o.pin;
  }
};
struct Group1Record {
  Group1Fields now, sent;
  uint8_t sent_flag;
};
struct PtynRecord {
  uint8_t ab, sent_ab, pty, sent_pty, tp, sent_tp;
  uint8_t have[2];
  uint8_t sent_flag;
  uint8_t name[8], sent_name[8];
  uint16_t pi, sent_pi;
};
struct RtPlusId {
  uint8_t pty, tp;
  uint16_t pi;
  uint8_t group_type, c14_15, c13, c12, c8_11, c0_7;
};
struct RtPlusTag {
  uint8_t pty, tp;
  uint16_t pi;
  uint8_t group_type, toggle, running, ct1, start1, len1, ct2, start2, len2;
};
struct RtPlusRecord {
  uint16_t registered;  // bit per application group type
  RtPlusId ids[16];
  RtPlusTag tags[16];
};

Queue g_queue;
HostBuffers g_host;
PsRecord g_ps;
RtRecord g_rt;
AfRecord g_af;
Group1Record g_g1;
PtynRecord g_ptyn;
RtPlusRecord g_rtp;
uint16_t g_current_pi;

// --- Helpers ----------------------------------------------------------------------------

uint16_t block(const uint8_t* g, uint32_t i) { return static_cast<uint16_t>(g[3 * i] | g[3 * i + 1] << 8); }
uint8_t status(const uint8_t* g, uint32_t i) { return g[3 * i + 2]; }
// Bit 6 must be set and the low three bits must lie in 1 to 5: 0x41 passes, 0x46 and 0x05 do not.
// FM_RX_RDS_ProcessGroup handles the value 6 separately.
bool valid(uint8_t st) { return (st & 0x40) && (st & 7) >= 1 && (st & 7) <= 5; }
bool block_valid(const uint8_t* g, uint32_t i) { return valid(status(g, i)); }
uint32_t bit(uint32_t v, uint32_t n) { return v >> n & 1; }

uint8_t* item(uint32_t id) { return PF_CFG_Item(id); }
const uint8_t* rds_config() { return PF_CFG_Item(CFG_FM_RDS_CONFIG); }
uint32_t u32_at(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put_u16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> 8 * i);
}
// Groups per host buffer: 1..21 whatever the item holds.
uint8_t groups_per_buffer() {
  uint8_t n = rds_config()[13];
  return n == 0 ? 1 : n > FM_RDS_MAX_GROUPS_PER_BUFFER ? FM_RDS_MAX_GROUPS_PER_BUFFER : n;
}
bool confirm_mode() { return rds_config()[14] & 1; }
uint8_t popcount(uint32_t v) {
  uint8_t n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

// FNV-1 over the bytes, folded to 16 bits.
uint16_t folded_hash(const uint8_t* bytes, uint32_t n) {
  uint32_t h = 0x811C9DC5u;
  for (uint32_t i = 0; i < n; ++i) h = (h * 16777619u) ^ bytes[i];
  return static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
}

// --- Host buffers -----------------------------------------------------------------------

void to_host_layout(const uint8_t* g, uint8_t out[FM_RDS_GROUP_BYTES]) {
  // The queue keeps each block as low byte, high byte, status; the host gets the four words first
  // and the four statuses after them. Block 2 moves from bytes 6-7 to 4-5, its status from byte 8
  // to 10.
  for (uint32_t i = 0; i < 4; ++i) {
    put_u16(out + 2 * i, block(g, i));
    out[8 + i] = status(g, i);
  }
}

void send_buffer(uint8_t groups) {
  // Switching areas first lets new groups go into the other area while the full one is sent: with
  // fill_area 0 it becomes 1, and area 0 goes to the host.
  g_host.fill_area ^= 1;
  g_host.waiting = groups;
  g_host.read_offset = 0;
  g_host.fill_offset = 0;
  HCI_FM_EvtRdsGroups(groups, g_host.areas[g_host.fill_area ^ 1]);
}

void append_group(const uint8_t* g) {
  uint8_t host[FM_RDS_GROUP_BYTES];
  to_host_layout(g, host);
  g_host.flags &= static_cast<uint8_t>(~1);
  uint8_t per = groups_per_buffer();
  // With one group per buffer nothing is collected: the group goes out at once and the offsets
  // stay at zero.
  if (per < 2) {
    HCI_FM_EvtRdsGroups(1, host);
    g_host.read_offset = g_host.fill_offset = g_host.waiting = 0;
    return;
  }
  // Started only by the first group in an empty buffer, so the wait is measured from the oldest
  // group. Config byte 12 counts units of 200 ticks, which is one second at the 1200 ticks for 6 s
  // used above. Zero starts no timer, and the buffer then waits until it is full.
  if (g_host.fill_offset == 0 && rds_config()[12]) PF_TMR_Start(kTimerFlush, rds_config()[12] * 200u);
  std::memcpy(g_host.areas[g_host.fill_area] + g_host.fill_offset, host, FM_RDS_GROUP_BYTES);
  // The offset fits a byte because at most 21 groups of 12 bytes, 252 in all, are collected.
  g_host.fill_offset = static_cast<uint8_t>(g_host.fill_offset + FM_RDS_GROUP_BYTES);
  if (g_host.fill_offset >= FM_RDS_GROUP_BYTES * per) {
    PF_TMR_Stop(kTimerFlush);
    send_buffer(per);
  }
}

// A priority group reaches the host at once, ahead of the buffered ones.
void deliver_priority(const uint8_t* g) {
  // The caller goes on to decode and forward the same group, so the host can see it a second time
  // through the buffer.
  FM_RX_RDS_CountStat(FM_RDS_STAT_PRIORITY);
  if (groups_per_buffer() > 1 && g_host.waiting && !(g_host.flags & 1)) {
    ++g_host.waiting;
    if (g_host.read_offset >= FM_RDS_GROUP_BYTES) g_host.read_offset -= FM_RDS_GROUP_BYTES;
  }
  g_host.flags |= 1;
  uint8_t host[FM_RDS_GROUP_BYTES];
  to_host_layout(g, host);
  HCI_FM_EvtRdsGroups(1, host);
}

// --- Programme service (0A, 0B) -----------------------------------------------------------

void clear_name() {
  // Spaces stand for segments not received. last_segment returns to 0 so that the next segment is
  // accepted whatever its number.
  std::memset(g_ps.name, ' ', 8);
  g_ps.name[8] = 0;
  g_ps.mask = 0;
  g_ps.last_segment = 0;
}

void store_segment(uint8_t s, uint16_t d) {
  g_ps.last_segment = s;
  // The first character is in the high byte. Segment 2 fills name[4] and name[5] and sets mask bit
  // 0x04.
  g_ps.name[2 * s] = static_cast<char>(d >> 8);
  g_ps.name[2 * s + 1] = static_cast<char>(d);
  g_ps.mask = static_cast<uint8_t>(g_ps.mask | 1u << s);
}

uint8_t ps_flags_of(uint16_t b) {
  // The flags go into bits 4 to 7 because send_ps puts the name count, at most 12, into the low
  // four bits of the same item byte.
  return static_cast<uint8_t>(bit(b, 10) << 4 | bit(b, 4) << 5 | bit(b, 3) << 6 | bit(b, 2) << 7);
}

void send_ps() {
  uint8_t count = static_cast<uint8_t>(g_ps.list_index + 1);
  if (count > kNames) count = kNames;
  uint8_t* i1 = item(1);
  i1[0] = static_cast<uint8_t>(count | g_ps.ps_flags);
  i1[1] = g_ps.pty;
  put_u16(i1 + 2, g_ps.pi);
  // Items 2 to 7 take two 9-byte names each: name 5 goes to item 4 at offset 9.
  for (uint8_t n = 0; n < count; ++n) std::memcpy(item(2 + n / 2) + kNameBytes * (n % 2), g_ps.list[n], kNameBytes);
  FM_RX_RDS_CountStat(FM_RDS_STAT_PS);
  uint8_t f = g_ps.ps_flags;
  HCI_FM_EvtProgramService(g_ps.pi, g_ps.pty, bit(f, 4), bit(f, 5), bit(f, 6), bit(f, 7), count,
                           reinterpret_cast<const uint8_t*>(g_ps.list));
}

bool names_agree() {
  // Only segments present in both cycles are compared, so a segment missing from one of them is no
  // mismatch.
  uint8_t both = g_ps.mask & g_ps.prev_mask;
  for (uint8_t s = 0; s < 4; ++s)
    if ((both >> s & 1) && std::memcmp(g_ps.name + 2 * s, g_ps.prev + 2 * s, 2) != 0) return false;
  return true;
}

void publish_name(uint16_t b) {
  // Item 1 byte 5 is a setting: how many receptions of a name confirm mode waits for. The resets
  // leave it in place.
  uint8_t confirm = item(1)[5];
  int found = -1;
  for (uint8_t n = 0; n < kNames && g_ps.list[n][0] != 0; ++n)
    if (std::memcmp(g_ps.list[n], g_ps.name, 8) == 0) {
      found = n;
      break;
    }
  uint8_t flags = ps_flags_of(b);
  if (found >= 0) {
    // The count runs one past the confirm value and stops there, so equality holds for a single
    // reception. With confirm 3 a name counts 1, 2, 3 and is sent at 3; later receptions find 4
    // and send only if the flags change.
    if (g_ps.repeat <= confirm) ++g_ps.repeat;
    bool changed = flags != g_ps.ps_flags;
    g_ps.ps_flags = flags;
    if (changed || (confirm_mode() && g_ps.repeat == confirm)) send_ps();
    return;
  }
  // A list restart asked for by FM_RX_RDS_MarkNewPsList waits until here, so the old names stay
  // until a new one replaces them.
  if (g_ps.flags & 1) FM_RX_RDS_ResetPsList();
  g_ps.repeat = 1;  // this reception is the first of the confirm count
  // Guards the copy into the list below; the updates in this code keep the index below 12.
  if (g_ps.list_index >= kNames) {
    FM_AssertFailed(kFile, 512);
    return;
  }
  std::memcpy(g_ps.list[g_ps.list_index], g_ps.name, 8);
  g_ps.list[g_ps.list_index][8] = 0;
  g_ps.ps_flags = flags;
  if (!confirm_mode() || g_ps.repeat == confirm) send_ps();
  // Without confirm mode each new name takes the next slot, and after slot 11 slot 0 is
  // overwritten. In confirm mode the index stays, so a new name replaces the one before it.
  if (!confirm_mode()) g_ps.list_index = static_cast<uint8_t>((g_ps.list_index + 1) % kNames);
  PF_TMR_Start(kTimerPsList, kPsListTicks);
}

void group0(const uint8_t* g) {
  // dispatch also passes groups with a bad block here, having checked only block B, so D and A are
  // tested in this function. The characters are in D, so without it the group is of no use to the
  // name.
  if (!block_valid(g, 3)) {
    FM_MSG(kFile, "*** RDS PS: Block D not valid");
    return;
  }
  uint16_t b = block(g, 1), d = block(g, 3);
  uint8_t s = b & 3;
  g_ps.pty = static_cast<uint8_t>(b >> 5 & 0x1F);
  // A valid block A is needed once; after that pi_valid lasts until the record is reset, and a
  // later bad A keeps the known PI.
  if (block_valid(g, 0)) {
    g_ps.pi = block(g, 0);
    g_ps.pi_valid = 1;
  }
  // Segments are expected in rising order, so an equal or higher number belongs to the current
  // cycle. A lower one closes the cycle: after 0, 1, 2, 3 the next 0 leads to the join below, and
  // its own characters are stored only at the end.
  if (s >= g_ps.last_segment) {
    store_segment(s, d);
    return;
  }
  FM_MSG(kFile, "*** RDS PS: %s", g_ps.name);
  FM_MSG(kFile, "*** RDS Prev PS: %s", g_ps.prev);
  FM_MSG(kFile, "*** RDS ucSeqFlag = 0x%x", g_ps.mask);
  if (!confirm_mode() && g_ps.mask == 0) return;
  // Fewer than three of the four segments are too few to join; the cycle is dropped and the
  // current group starts the next one.
  if (popcount(g_ps.mask) < 3) {
    FM_MSG(kFile, "FM_RX_RDS_Group0Process: Not enough info");
    clear_name();
    store_segment(s, d);
    return;
  }
  // Two cycles that agree where they overlap are merged: mask 0x07 joined with prev_mask 0x0E
  // gives 0x0F, a full name. On a mismatch the new cycle stands alone and takes the place of the
  // previous one.
  if (names_agree()) {
    for (uint8_t k = 0; k < 4; ++k)
      if (g_ps.prev_mask >> k & 1) std::memcpy(g_ps.name + 2 * k, g_ps.prev + 2 * k, 2);
    g_ps.mask |= g_ps.prev_mask;
    FM_MSG(kFile, "*** RDS concat PS: %s", g_ps.name);
    if (popcount(g_ps.saved_mask) > popcount(g_ps.mask)) {
      std::memcpy(g_ps.prev, g_ps.name, kNameBytes);
      g_ps.prev_mask = g_ps.mask;
      clear_name();
      store_segment(s, d);
      return;
    }
  } else {
    FM_MSG(kFile, "FM_RX_RDS_ComparePSStrings: mismatch");
  }
  g_ps.saved_mask = g_ps.mask;
  std::memcpy(g_ps.prev, g_ps.name, kNameBytes);
  g_ps.prev_mask = g_ps.mask;
  g_ps.mask = 0;
  // A name still missing a segment after the join is kept for the next cycle's
  // join but not published: its gap would reach the host as spaces the station
  // never sent.
  if (!g_ps.pi_valid) FM_MSG(kFile, "FM_RX_RDS_Group0Process: PS is invalid");
  else if (g_ps.prev_mask == 0x0F) publish_name(b);
  // Must come after publish_name, which reads the name. The group that closed the old cycle then
  // becomes the first segment of the new one.
  clear_name();
  store_segment(s, d);
}

// --- RadioText (2A, 2B) -------------------------------------------------------------------

void send_rt(uint8_t length) {
  // Cleared first so that a shorter text leaves no tail of a longer one behind in the items.
  for (uint32_t id = 8; id <= 12; ++id) std::memset(item(id), 0, PF_CFG_ItemLength(id));
  std::memset(g_rt.sent, 0, sizeof g_rt.sent);
  std::memcpy(g_rt.sent, g_rt.text, length);
  uint8_t sent = length;
  if (length < 64) g_rt.sent[length] = 0x0D;  // the end found in the text
  // The event takes four bytes more than the text while they fit. A text of 10 characters goes out
  // as 14 bytes, the carriage return at index 10 and zeros after it; a text of 64 goes out without
  // a carriage return.
  if (length + 4 <= 64) sent = static_cast<uint8_t>(length + 4);
  uint8_t* i8 = item(8);
  i8[0] = length;
  i8[1] = g_rt.pty;
  put_u16(i8 + 2, g_rt.pi);
  i8[4] = g_rt.flags;
  for (uint32_t i = 0; i < 4; ++i) std::memcpy(item(9 + i), g_rt.sent + 16 * i, 16);
  FM_RX_RDS_CountStat(FM_RDS_STAT_RT);
  HCI_FM_EvtRadioText(g_rt.pi, g_rt.pty, g_rt.flags & 1, g_rt.flags >> 1 & 1, g_rt.sent, sent);
}

void new_text(bool is_2a) {
  // 0xFF marks characters not yet received: group2 does not compare against them, and
  // text_complete takes them as the end.
  std::memset(g_rt.text, 0xFF, sizeof g_rt.text);
  g_rt.mask = 0;
  g_rt.last_segment = 0;
  g_rt.length = is_2a ? 64 : 32;
}

// A text that came round again: sent when it has no gap and differs from the last.
void text_complete(bool is_2a) {
  // Finds the first segment not received, with 16 for none. If any later segment is there, the
  // text has a hole: mask 0x000B gives missing 2 with bit 3 set and returns. Mask 0x0007 gives
  // missing 3, a text of 12 characters in 2A or 6 in 2B.
  uint8_t missing = 16;
  for (uint8_t k = 0; k < 16; ++k)
    if (!(g_rt.mask >> k & 1)) {
      missing = k;
      break;
    }
  if (missing < 16 && (g_rt.mask >> missing) != 0) return;  // a gap
  int length = missing == 16 ? (is_2a ? 64 : 32) : (is_2a ? 4 : 2) * missing;
  // The text ends at the first empty character of its last four. The stored text
  // keeps it: the carriage return goes into the copy sent, so the next pass finds
  // the same characters and does not take them for a new text.
  for (int at = length - 4; at < length; ++at) {
    if (at < 0) continue;  // a text shorter than four characters
    if (g_rt.text[at] == 0x00 || g_rt.text[at] == 0xFF) {
      length = at;
      break;
    }
  }
  // A repeat of the last text ends here. The carriage return in sent lies at index length, just
  // past the bytes compared.
  if (length == g_rt.sent_length && std::memcmp(g_rt.text, g_rt.sent, static_cast<size_t>(length)) == 0) return;
  send_rt(static_cast<uint8_t>(length));
  g_rt.sent_length = static_cast<uint8_t>(length);
}

void group2(const uint8_t* g, bool is_2a) {
  uint16_t b = block(g, 1), c = block(g, 2), d = block(g, 3);
  uint8_t s = b & 0x0F;
  uint8_t t = bit(b, 4);
  g_rt.pty = static_cast<uint8_t>(b >> 5 & 0x1F);
  g_rt.pi = block(g, 0);
  g_rt.flags = static_cast<uint8_t>(bit(b, 2) | bit(b, 4) << 1);
  // Runs before the new characters are stored, because they may already belong to another text. A
  // segment seen before, or one lower than the last, shows that the text has come round.
  if ((g_rt.mask >> s & 1) || s < g_rt.last_segment) text_complete(is_2a);
  uint8_t chars[4] = {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), static_cast<uint8_t>(d >> 8),
                      static_cast<uint8_t>(d)};
  // 2A carries four characters in blocks C and D, 2B only two in D. Segment 15 thus ends at
  // character 63 or 31.
  const uint8_t* in = is_2a ? chars : chars + 2;
  uint8_t n = is_2a ? 4 : 2;
  uint8_t* at = g_rt.text + n * s;
  // With the A/B flag unchanged, a received character that differs from the stored one still means
  // a new text, and the old segments must not mix with it.
  if (t == g_rt.ab_flag) {
    for (uint8_t k = 0; k < n; ++k)
      if (at[k] != 0xFF && at[k] != in[k]) {
        new_text(is_2a);
        break;
      }
  } else {
    new_text(is_2a);
    g_rt.ab_flag = t;
    // Also drops the RT+ registrations, so tag groups are passed over until a type 3A group
    // registers their type again.
    if (FM_CTRL_IsRdsGroupSwitch(2)) FM_RX_RDS_ResetRtPlus();
  }
  std::memcpy(at, in, n);
  g_rt.mask = static_cast<uint16_t>(g_rt.mask | 1u << s);
  g_rt.last_segment = s;
}

// --- AF list (0A block C) -----------------------------------------------------------------

void copy_entries() {
  // Item 13 has room for the first 11 frequencies from byte 8 on; the other 14 go to item 14. All
  // 25 slots are written, the unused ones as zero.
  for (uint8_t k = 0; k < kAfMax; ++k)
    put_u32(k < 11 ? item(13) + 8 + 4 * k : item(14) + 4 * (k - 11), g_af.khz[k]);
}

// A new list: the work record starts again; the hash of the last list published stays.
void clear_af_work() {
  uint16_t hash = g_af.hash;
  std::memset(&g_af, 0, sizeof g_af);
  g_af.hash = hash;
}

void af_code(uint8_t c) {
  // Codes 1 to 204 are frequencies in 100 kHz steps: 1 is 87600 kHz and 204 is 107900 kHz. Codes
  // 225 to 249 open a list of 1 to 25 entries, and 224 clears the work record without opening one.
  uint32_t khz = 87500u + 100u * c;
  uint8_t* i13 = item(13);
  if (c < 1 || c > 204) {
    if (c >= 225 && c <= 249) {
      clear_af_work();
      g_af.announced = static_cast<uint8_t>(c - 224);
      if (i13[6] == 0) i13[6] = 1;
    } else if (c == 224) {
      clear_af_work();
    } else if (c == 250 && g_af.announced) {
      g_af.lf_mf = 1;
    }
    return;
  }
  // A frequency without an open list is ignored, as when reception starts in the middle of a list.
  if (!g_af.announced) return;
  uint8_t known = g_af.received < kAfMax ? g_af.received : kAfMax;
  for (uint8_t k = 0; k < known; ++k)
    if (g_af.khz[k] == khz) return;
  g_af.lf_mf = 0;
  if (g_af.received < kAfMax) g_af.khz[g_af.received++] = khz;
  // A list still coming in must not replace a longer one in the items. With 10 entries stored, the
  // first 9 new ones leave them alone and the tenth copies the work list.
  if (g_af.received >= i13[6]) {
    i13[6] = g_af.received;
    copy_entries();
  }
  if (g_af.received != g_af.announced) return;
  uint8_t bytes[4 * kAfMax];
  for (uint8_t k = 0; k < kAfMax; ++k) put_u32(bytes + 4 * k, g_af.khz[k]);
  // The hash covers all 25 slots in order, unused ones as zero, so the same list received again
  // the same way gives the same value and is not published twice.
  uint16_t h = folded_hash(bytes, sizeof bytes);
  if (h != g_af.hash) {
    uint32_t tuned = FM_CTRL_ChanToFreq(FM_CTRL_GetTunedChan());
    put_u32(i13, tuned);
    put_u16(i13 + 4, g_af.pi);
    i13[6] = g_af.announced;
    copy_entries();
    // The switch controls the event only. The items and the hash are updated either way, so
    // turning it on later does not by itself report an unchanged list.
    if (FM_CTRL_IsRdsSwitch(5)) HCI_FM_EvtAfList(tuned, g_af.pi, g_af.announced, bytes);
    g_af.hash = h;
  }
  g_af.last_complete = g_af.announced;
  // Closes the list: further frequencies are ignored until the next count code.
  g_af.announced = 0;
  g_af.received = 0;
}

void af_process(const uint8_t* g) {
  uint16_t pi = block(g, 0), c = block(g, 2);
  g_af.pi = pi;
  put_u16(item(13) + 4, pi);
  g_current_pi = pi;
  // The high byte goes first because a count code there has to open the list before the frequency
  // in the low byte can be stored.
  af_code(static_cast<uint8_t>(c >> 8));
  af_code(static_cast<uint8_t>(c));
}

// --- Group 1A, PTYN, ODA and RadioText Plus -------------------------------------------------

void group1(const uint8_t* g, uint8_t code) {
  uint16_t b = block(g, 1), c = block(g, 2);
  // Only 1A (code 2) with variant 0 in bits 12 to 14 of block C carries these fields.
  if (code != 2 || (c >> 12 & 7) != 0) return;
  Group1Fields f{static_cast<uint8_t>(b >> 5 & 0x1F), static_cast<uint8_t>(bit(b, 10)), static_cast<uint8_t>(b & 0x1F),
                 static_cast<uint8_t>(bit(c, 15)), static_cast<uint8_t>(c >> 8 & 0xF), static_cast<uint8_t>(c),
                 block(g, 3), block(g, 0)};
  g_g1.now = f;
  if (g_g1.sent_flag && f == g_g1.sent) return;
  g_g1.sent = f;
  g_g1.sent_flag = 1;
  const uint8_t fields[7] = {f.pty, f.tp, f.paging, f.la, 0, f.bits8_11, f.ecc};
  HCI_FM_EvtEcc(f.pi, fields, f.pin);
}

void group10(const uint8_t* g, uint8_t code) {
  if (code != 20) return;
  uint16_t b = block(g, 1), c = block(g, 2), d = block(g, 3);
  PtynRecord& p = g_ptyn;
  uint8_t ab = bit(b, 4), seg = bit(b, 0);
  p.tp = bit(b, 10);
  p.pty = static_cast<uint8_t>(b >> 5 & 0x1F);
  p.pi = block(g, 0);
  // A flipped A/B flag announces a new name, so both halves are dropped and must be received again
  // before the next event.
  if ((p.have[0] || p.have[1]) && ab != p.ab) {
    std::memset(p.name, 0, sizeof p.name);
    p.have[0] = p.have[1] = 0;
    p.sent_flag = 0;
  }
  p.ab = ab;
  const uint8_t chars[4] = {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), static_cast<uint8_t>(d >> 8),
                            static_cast<uint8_t>(d)};
  std::memcpy(p.name + 4 * seg, chars, 4);
  p.have[seg] = 1;
  // A changed name or TP flag allows another event; a changed programme type alone does not.
  if (p.sent_flag && (std::memcmp(p.name, p.sent_name, 8) != 0 || p.tp != p.sent_tp)) p.sent_flag = 0;
  if (p.sent_flag || !p.have[0] || !p.have[1]) return;
  std::memcpy(p.sent_name, p.name, 8);
  p.sent_ab = p.ab, p.sent_pty = p.pty, p.sent_tp = p.tp, p.sent_pi = p.pi;
  p.sent_flag = 1;
  HCI_FM_EvtPtyName(p.pi, p.pty, p.tp, p.ab, p.name);
}

bool same_id(const RtPlusId& a, const RtPlusId& b) {
  return a.pty == b.pty && a.tp == b.tp && a.pi == b.pi && a.group_type == b.group_type && a.c14_15 == b.c14_15 &&
         a.c13 == b.c13 && a.c12 == b.c12 && a.c8_11 == b.c8_11 && a.c0_7 == b.c0_7;
}
bool same_tag(const RtPlusTag& a, const RtPlusTag& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void group3(const uint8_t* g) {
  uint16_t b = block(g, 1), c = block(g, 2);
  if (block(g, 3) != kRtPlusAid || !FM_CTRL_IsRdsGroupSwitch(2)) return;
  // The low five bits of block B name the group type that will carry the tags. Code 22 registers
  // type 11; odd codes, the B versions, are refused, so the shift below loses nothing.
  uint8_t app = b & 0x1F;
  if (app & 1) {
    FM_MSG(kFile, "[ERR] Group type code %d is not a valid ODA group for RT+ ID.", app);
    return;
  }
  RtPlusId id{static_cast<uint8_t>(b >> 5 & 0x1F), static_cast<uint8_t>(bit(b, 10)), block(g, 0), app,
              static_cast<uint8_t>(c >> 14), static_cast<uint8_t>(bit(c, 13)), static_cast<uint8_t>(bit(c, 12)),
              static_cast<uint8_t>(c >> 8 & 0xF), static_cast<uint8_t>(c)};
  uint8_t type = app >> 1;
  if ((g_rtp.registered >> type & 1) && same_id(g_rtp.ids[type], id)) {
    FM_MSG(kFile, "%d is a repeated ODA group for RT+ ID.", app);
    return;
  }
  g_rtp.registered = static_cast<uint16_t>(g_rtp.registered | 1u << type);
  g_rtp.ids[type] = id;
  const uint8_t fields[8] = {id.pty, id.tp, id.group_type, id.c14_15, id.c13, id.c12, id.c8_11, id.c0_7};
  HCI_FM_EvtRtPlusId(id.pi, fields);
}

void rt_plus_tags(const uint8_t* g, uint8_t code) {
  uint16_t b = block(g, 1), c = block(g, 2), d = block(g, 3);
  // The tag fields run across block borders. ct1 joins the low three bits of B with the top three
  // of C: 1 and 4 give 12. ct2 takes the last bit of C and the top five of D; len2 has only five
  // bits, against six for len1.
  RtPlusTag t{static_cast<uint8_t>(b >> 5 & 0x1F), static_cast<uint8_t>(bit(b, 10)), block(g, 0), code,
              static_cast<uint8_t>(bit(b, 4)), static_cast<uint8_t>(bit(b, 3)),
              static_cast<uint8_t>((b & 7) << 3 | c >> 13), static_cast<uint8_t>(c >> 7 & 0x3F),
              static_cast<uint8_t>(c >> 1 & 0x3F), static_cast<uint8_t>((c & 1) << 5 | d >> 11),
              static_cast<uint8_t>(d >> 5 & 0x3F), static_cast<uint8_t>(d & 0x1F)};
  // dispatch lets only even codes of registered types through, so each type has one slot.
  RtPlusTag& stored = g_rtp.tags[code >> 1];
  if (same_tag(stored, t)) {
    FM_MSG(kFile, "Repeated RT+ tag0: %d %d %d %d %d %d.", t.pi, t.pty, t.tp, t.group_type, t.toggle, t.running);
    FM_MSG(kFile, "Repeated RT+ tag1: %d %d %d %d %d %d.", t.ct1, t.start1, t.len1, t.ct2, t.start2, t.len2);
    return;
  }
  stored = t;
  const uint8_t fields[11] = {t.pty, t.tp, t.group_type, t.toggle, t.running, t.ct1,
                              t.start1, t.len1, t.ct2, t.start2, t.len2};
  HCI_FM_EvtRtPlusTags(t.pi, fields);
}

// --- Processing ---------------------------------------------------------------------------

bool identity_wanted() {
  uint8_t state = FM_RX_STATE_GetState();
  if (state == FM_RX_AF_TUNING) return true;
  uint8_t mode = FM_RX_SrchVars.ucMode;
  return state == FM_RX_SEARCHING && (mode == 2 || mode == 4 || mode == 5 || mode == 6);
}

// Posts the identity of the station to the search or the AF jump.
void post_identity(const uint8_t* g) {
  uint8_t st = status(g, 0);
  // Block A needs status bit 0 and at least one of bits 3 to 6, a different test from valid():
  // 0x41 passes and 0x42 does not.
  if (!(st & 1) || !(st & 0x78)) return;
  uint16_t a = block(g, 0), b = block(g, 1);
  bool af = FM_RX_STATE_GetState() == FM_RX_AF_TUNING;
  uint8_t mode = FM_RX_SrchVars.ucMode;
  if (!af && mode == 2) FM_RX_STATE_SEARCHING_SetRdsIdentity(a, static_cast<uint8_t>(b >> 5 & 0x1F));
  // An AF jump and search mode 6 get the PI from block A, the other modes block B. The word
  // follows event code 9, low byte first.
  uint16_t word = af || mode == 6 ? a : b;
  const uint8_t event[3] = {9, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  (void)FM_RX_STATE_PostEvent(event);
}

// Decodes by group type; false when the group is finished without forwarding.
bool dispatch(const uint8_t* g, uint8_t code, bool bad) {
  // The type code itself comes from block B, so without it no decoder can be chosen.
  if (!block_valid(g, 1)) {
    FM_MSG(kFile, "*** RDS PS: Block B not valid");
    return false;
  }
  switch (code) {
    case 0:
      // The AF list needs all blocks good, while group0 checks its own and can still use a group
      // with a bad C.
      if (!bad) af_process(g);
      if (FM_CTRL_IsRdsSwitch(4)) group0(g);
      break;
    case 1:
      if (FM_CTRL_IsRdsSwitch(4)) group0(g);
      break;
    case 2:
    case 3:
      if (!bad && FM_CTRL_IsRdsGroupSwitch(0)) group1(g, code);
      break;
    case 4:
    case 5:
      if (!bad && FM_CTRL_IsRdsSwitch(3)) group2(g, code == 4);
      break;
    case 6:
      if (!bad) group3(g);
      break;
    case 20:
    case 21:
      if (!bad && FM_CTRL_IsRdsGroupSwitch(1)) group10(g, code);
      break;
    default:
      if (bad) return false;
      // An application group has no fixed type: it is decoded only if group3 has registered that
      // type, and only in its A version.
      if (FM_CTRL_IsRdsGroupSwitch(2) && !(code & 1) && (g_rtp.registered >> (code >> 1) & 1)) rt_plus_tags(g, code);
      break;
  }
  return true;
}

void forward(const uint8_t* g, uint8_t code) {
  // A set bit in config bytes 0 to 3 blocks that type code: bit 4 holds back 2A. The decoders have
  // already run by now and are not affected.
  if (u32_at(rds_config()) >> code & 1) return;
  FM_RX_RDS_CountStat(FM_RDS_STAT_RAW);
  if (!FM_CTRL_IsRdsSwitch(0)) {
    append_group(g);
    return;
  }
  uint8_t data[8];
  // Only the block data is hashed, not the statuses, so a mere change in reception quality does
  // not count as a new group.
  for (uint32_t i = 0; i < 4; ++i) put_u16(data + 2 * i, block(g, i));
  uint16_t h = folded_hash(data, sizeof data);
  if (h == g_queue.hashes[code]) return;
  g_queue.hashes[code] = h;
  FM_RX_RDS_CountStat(FM_RDS_STAT_CHANGED);
  append_group(g);
}

uint8_t* stat_at(uint32_t n) {
  // The 4-byte counters are spread over three items: 0 to 2 in item 17 from byte 4, 3 to 6 in item
  // 18, the rest in item 19. Counter 5 is item 18 byte 8.
  if (n < 3) return item(17) + 4 + 4 * n;
  if (n < 7) return item(18) + 4 * (n - 3);
  return item(19) + 4 * (n - 7);
}

}  // namespace

// --- Queue ----------------------------------------------------------------------------------

void FM_RX_RDS_PutGroup(const uint8_t group[FM_RDS_GROUP_BYTES]) {
  BT_BufLock();
  // A full queue drops the new group and keeps the older ones; the error is set after the lock is
  // released.
  bool full = g_queue.count >= FM_RDS_QUEUE_SLOTS;
  if (!full) {
    std::memcpy(g_queue.slots[g_queue.write], group, FM_RDS_GROUP_BYTES);
    g_queue.write = static_cast<uint8_t>((g_queue.write + 1) % FM_RDS_QUEUE_SLOTS);
    ++g_queue.count;
  }
  BT_BufUnlock();
  if (full) {
    PF_SetLastError(kLastErrorQueueFull, 8, 0);
    return;
  }
  // Triggered after the group is in the queue, so the handler finds it there.
  PFAL_OS_TriggerEvent(FM_WL_EV_RDS_BLOCK);
}

uint32_t FM_RX_RDS_QueueCount(void) { return g_queue.count; }

const uint8_t* FM_RX_RDS_GetGroup(void) {
  BT_BufLock();
  bool any = g_queue.count != 0;
  if (any) {
    // Copied out so that the slot can be refilled during decoding. The returned pointer is good
    // until the next successful call, which overwrites it.
    std::memcpy(g_queue.taken, g_queue.slots[g_queue.read], FM_RDS_GROUP_BYTES);
    g_queue.read = static_cast<uint8_t>((g_queue.read + 1) % FM_RDS_QUEUE_SLOTS);
    --g_queue.count;
  }
  BT_BufUnlock();
  return any ? g_queue.taken : nullptr;
}

void FM_RX_RDS_FlushQueue(void) {
  BT_BufLock();
  g_queue.count = g_queue.read = g_queue.write = 0;
  std::memset(g_queue.slots, 0, sizeof g_queue.slots);
  BT_BufUnlock();
}

void FM_RX_RDS_ProcessNext(void) {
  const uint8_t* g = FM_RX_RDS_GetGroup();
  PF_DebugPinsSet(1);
  if (g) FM_RX_RDS_ProcessGroup(g);
  else FM_AssertFailed(kFile, 230);
  PF_DebugPinsClear(1);
}

void FM_RX_RDS_ProcessGroup(const uint8_t g[FM_RDS_GROUP_BYTES]) {
  uint8_t code = static_cast<uint8_t>(block(g, 1) >> 11);
  FM_RX_RDS_CountStat(FM_RDS_STAT_GROUPS);
  if (code <= 1) FM_RX_RDS_CountStat(FM_RDS_STAT_GROUP0);
  if (code == 4 || code == 5) FM_RX_RDS_CountStat(FM_RDS_STAT_GROUP2);
  bool wanted = identity_wanted();
  bool searching = wanted && !FM_RX_STATE_SEARCHING_IsDwelling();
  bool bad = false, retained = false;
  // Stops at the first block that is not valid, so a group adds at most one to the bad count.
  for (uint32_t i = 0; i < 4; ++i) {
    uint8_t st = status(g, i);
    if (valid(st)) continue;
    FM_RX_RDS_CountStat(FM_RDS_STAT_BAD);
    // Low bits of 6 drop the whole group unless switch 2 is on. Then it is retained, which means
    // buffered raw without decoding.
    if ((st & 0x40) && (st & 7) == 6) {
      if (!FM_CTRL_IsRdsSwitch(2)) return;
      retained = true;
    } else if (!FM_CTRL_IsRdsSwitch(1) && FM_RX_STATE_GetState() != FM_RX_AF_TUNING) {
      bad = true;
    } else {
      retained = true;
    }
    break;
  }
  // Retained groups skip the type mask and the change filter in forward.
  if (retained && !searching) append_group(g);
  if (searching) {
    post_identity(g);
    return;
  }
  if (retained) return;
  const uint8_t* cfg = rds_config();
  uint16_t mask = u16_at(cfg + 6);
  // A zero mask turns the priority match off. With mask 0xF800 and match value 0x4000, groups with
  // type code 8, that is 4A, go out at once.
  if (!bad && mask && (block(g, 1) & mask) == u16_at(cfg + 4)) deliver_priority(g);
  if (!dispatch(g, code, bad)) return;
  forward(g, code);
}

// --- Resets ---------------------------------------------------------------------------------

void FM_RX_RDS_Reset(void) {
  std::memset(&g_rt, 0, sizeof g_rt);
  std::memset(&g_ps, 0, sizeof g_ps);
  std::memset(&g_g1, 0, sizeof g_g1);
  std::memset(&g_rtp, 0, sizeof g_rtp);
  FM_TX_RDS_ResetRecords();  // the transmit records share the decoders' place
  // Comes last because it puts the blank patterns, spaces and 0xFF, into records that the lines
  // above set to zero.
  FM_RX_RDS_ResetQueue();
}

void FM_RX_RDS_ResetQueue(void) {
  // The current PI and the statistics counters are not touched by this reset.
  FM_RX_RDS_FlushQueue();
  std::memset(g_queue.hashes, 0, sizeof g_queue.hashes);
  std::memset(&g_host, 0, sizeof g_host);
  FM_RX_RDS_ResetPs();
  FM_RX_RDS_ResetRt();
  FM_RX_RDS_ResetAf();
  FM_RX_RDS_ResetGroup1();
  FM_RX_RDS_ResetPtyn();
  FM_RX_RDS_ResetRtPlus();
}

void FM_RX_RDS_ResetPs(void) {
  std::memset(item(1), 0, PF_CFG_ItemLength(1) > 5 ? 5 : PF_CFG_ItemLength(1));  // byte 5, the confirm count, stays
  for (uint32_t id = 2; id <= 7; ++id) std::memset(item(id), 0, PF_CFG_ItemLength(id));
  std::memset(&g_ps, 0, sizeof g_ps);
  clear_name();
  std::memset(g_ps.prev, ' ', 8);
  FM_RX_RDS_ResetPsList();
}

void FM_RX_RDS_ResetPsList(void) {
  for (char* slot : g_ps.list) {
    std::memset(slot, ' ', 8);
    slot[8] = 0;
  }
  g_ps.list_index = 0;
  g_ps.flags &= static_cast<uint8_t>(~1);
}

void FM_RX_RDS_ResetRt(void) {
  std::memset(&g_rt, 0, sizeof g_rt);
  new_text(true);
}

void FM_RX_RDS_ResetAf(void) {
  // Unlike clear_af_work this clears the hash too, so the same list is reported again after a
  // reset.
  std::memset(&g_af, 0, sizeof g_af);
  std::memset(item(13), 0, PF_CFG_ItemLength(13));
  std::memset(item(14), 0, PF_CFG_ItemLength(14));
}

void FM_RX_RDS_ResetGroup1(void) { std::memset(&g_g1, 0, sizeof g_g1); }
void FM_RX_RDS_ResetPtyn(void) { std::memset(&g_ptyn, 0, sizeof g_ptyn); }
void FM_RX_RDS_ResetRtPlus(void) { std::memset(&g_rtp, 0, sizeof g_rtp); }

void FM_RX_RDS_FlushBuffer(void) {
  // Nothing is sent for an empty buffer, for instance after FM_RX_RDS_ResetQueue, which zeroes the
  // offset but does not stop the flush timer.
  if (g_host.fill_offset == 0) return;
  send_buffer(static_cast<uint8_t>(g_host.fill_offset / FM_RDS_GROUP_BYTES));
}

void FM_RX_RDS_MarkNewPsList(void) { g_ps.flags |= 1; }
uint16_t FM_RX_RDS_GetCurrentPi(void) { return g_current_pi; }

// --- Statistics -----------------------------------------------------------------------------

void FM_RX_RDS_CountStat(uint32_t n) {
  if (n >= FM_RDS_STAT_COUNT) return;
  // The counter is kept as little-endian bytes in the item and wraps to 0 after 0xFFFFFFFF.
  put_u32(stat_at(n), u32_at(stat_at(n)) + 1);
}
uint32_t FM_RX_RDS_GetStat(uint32_t n) { return n < FM_RDS_STAT_COUNT ? u32_at(stat_at(n)) : 0; }
void FM_RX_RDS_ClearStat(uint32_t n) {
  if (n < FM_RDS_STAT_COUNT) put_u32(stat_at(n), 0);
}
