/*
 * Works out which ACL packet types a connection may use and which one it sends next. Feature bytes
 * become type masks, where a set bit permits a type, EDR included. These are intersected with the
 * slot allowance and the host's types, and the choice is stored in the connection's proc state. In
 * the other direction, the peer is granted a slot count bounded by common features and the gaps
 * between synchronous reservations. New inputs reach the stored transmit code only when
 * LLM_selectPacketTypes runs again.
 */
#include "llm_packet_types.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "llm_conndb.h"
#include "llm_data.h"
#include "llm_lmp.h"
#include "llm_pending.h"
#include "sys_db.h"

LLM_LmRecord* LLM_scoType5Conn;
uint8_t LLM_hostTypesOverride;

namespace {
constexpr uint16_t kBasicRate[4] = {0x0018, 0x0C18, 0xC018, 0xCC18};
constexpr uint16_t kEdr2[4] = {0x0002, 0x0102, 0x1002, 0x1102};
constexpr uint16_t kEdr3[4] = {0x0004, 0x0204, 0x2004, 0x2204};
constexpr uint16_t kScoType5Types = LLM_PT_DM1 | LLM_PT_SMALL;
constexpr uint16_t kThreeMbOff = 0xDDFB;  // clears 3-DH1, 3-DH3, 3-DH5

struct Entry {
  uint16_t type, code, payload;
};
// The first match wins, so the order is the preference and not a sort by payload: DH3 (183 bytes)
// is taken before DM5 (224).
constexpr Entry kBasicChoice[] = {{LLM_PT_SMALL, 3, 9}, {LLM_PT_DH5, 15, 339}, {LLM_PT_DH3, 11, 183},
                                  {LLM_PT_DM5, 14, 224}, {LLM_PT_DM3, 10, 121}, {LLM_PT_DH1, 4, 27}};
constexpr Entry kEdrChoice[] = {{LLM_PT_SMALL, 3, 9},  {LLM_PT_3DH5, 15, 1021}, {LLM_PT_3DH3, 11, 552},
                                {LLM_PT_2DH5, 14, 679}, {LLM_PT_2DH3, 10, 367},  {LLM_PT_3DH1, 8, 83},
                                {LLM_PT_2DH1, 4, 54}};

bool in_setup(const LLM_LmRecord* conn) { return (conn->proc.cm_state & 0x20) != 0; }
bool excluded(const LLM_LmRecord* conn) {
  // The link test comes first because the exemption check is handed that pointer.
  return !conn->link || LLM_isExemptLink(conn->link) || (conn->proc.cm_state & 0x80);
}

template <typename F>
void for_each_connection(F f) {
  for (LLM_LmRecord* conn : SYS_DB_linkList.acl)
    if (conn && !excluded(conn)) f(conn);
}
}  // namespace

// Also applied to the local features. With f[0] = 0x03, f[3] = 0x02 and f[4] = 0x80, e is 1 and
// the mask is 0xCC18 | 0x0102 = 0xCD1A. The 0x0018 bits are in every result.
uint16_t LLM_getRemoteFeatureBits(const uint8_t* f) {
  uint16_t mask = kBasicRate[f[0] & 3];
  const uint32_t e = (f[4] >> 7 & 1) + 2u * (f[5] & 1);
  if (f[3] & 0x02) mask |= kEdr2[e];
  if (f[3] & 0x04) mask |= kEdr3[e];
  return mask;
}

uint16_t LLM_maskForSlots(uint8_t slots) { return slots > 3 ? 0xFF1E : slots < 2 ? 0x001E : 0x0F1E; }

// Only the current mode's multi-slot bits count: 0x0C00 gives 3 in mode 0 but 1 in an EDR mode. An
// empty mask gives 1.
uint8_t LLM_slotsOfMask(uint8_t mode, uint16_t mask) {
  if (mode == 0) return mask & 0xC000 ? 5 : mask & 0x0C00 ? 3 : 1;
  return mask & 0x3000 ? 5 : mask & 0x0300 ? 3 : 1;
}

LLM_PacketChoice LLM_choosePacket(uint8_t mode, uint16_t mask) {
  if (mode == 0) {
    for (const Entry& e : kBasicChoice)
      if (mask & e.type) return {e.code, e.payload};
  } else {
    for (const Entry& e : kEdrChoice)
      if (mask & e.type) return {e.code, e.payload};
  }
  return {3, 17};  // DM1
}

namespace {
// What the slots, both feature sets and the host allow, with or without the
// connection's preferred types.
uint16_t allowed_types(const LLM_LmRecord* conn, bool preferred) {
  const LLM_LmProcState& s = conn->proc;
  uint16_t host = s.host_packet_types;
  if (preferred) host &= s.preferred_types;
  return LLM_maskForSlots(s.peer_max_slots) & LLM_getRemoteFeatureBits(s.remote_features) & host &
         LLM_getRemoteFeatureBits(LLM_getLocalFeatures());
}
}  // namespace

void LLM_selectPacketTypes(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  uint16_t a = allowed_types(conn, true);
  // Preferred types are a wish: they are dropped when they leave nothing usable.
  if (!a) a = allowed_types(conn, false);
  if (conn == LLM_scoType5Conn) a = kScoType5Types;
  if (s.three_mb_off == 1) a &= kThreeMbOff;
  // Comes after the limits above, so the override replaces them all; only the DM1 fallback still
  // follows.
  if (LLM_hostTypesOverride) a = s.host_packet_types;
  if (!a) a = LLM_PT_DM1;
  s.types_in_use = a;
  const LLM_PacketChoice c = LLM_choosePacket(s.pt_mode, a);
  s.tx_code = c.code;
  s.max_payload = c.payload;
}

uint16_t LLM_maxPayload(const LLM_LmRecord* conn) {
  // Ignores the preferred types, three_mb_off and the host override, so the result can differ from
  // the stored max_payload.
  uint16_t a = conn == LLM_scoType5Conn ? kScoType5Types : allowed_types(conn, false);
  if (!a) a = LLM_PT_DM1;
  return LLM_choosePacket(conn->proc.pt_mode, a).payload;
}

uint8_t LLM_allowedSlots(const LLM_LmRecord* conn, uint16_t mask) {
  const uint16_t types = LLM_getRemoteFeatureBits(conn->proc.remote_features) & mask &
                         LLM_getRemoteFeatureBits(LLM_getLocalFeatures()) & LLM_scoAllowedMask(conn->link);
  const uint8_t by_types = LLM_slotsOfMask(conn->proc.pt_mode, types);
  const uint32_t run = LLM_multislotFreeRun(conn->link);
  // A packet must fit the free run whole: a run of 4 slots allows 3, not 5.
  const uint8_t by_run = run < 3 ? 1 : run < 5 ? 3 : 5;
  return by_types < by_run ? by_types : by_run;
}

void LLM_setMaxSlots(LLM_LmRecord* conn, uint8_t flag, uint16_t packet_types) {
  if (in_setup(conn)) return;
  const uint8_t slots = LLM_allowedSlots(conn, LLM_PT_ALL);
  if (slots != conn->proc.granted_max_slots) {
    conn->proc.granted_max_slots = slots;
    LLM_lmpSendByte(conn, LLM_lmpInitiatorTid(conn->link), LMP_MAX_SLOT, slots);
  }
  // This only queues the job; the selection below works with the allowance known now.
  LLM_queuePacketTypeJob(conn, flag, packet_types);
  LLM_selectPacketTypes(conn);
}

void LLM_multislotUpdateAll(uint8_t flag) {
  for_each_connection([flag](LLM_LmRecord* conn) { LLM_setMaxSlots(conn, flag, conn->proc.host_packet_types); });
}

void LLM_multislotQuality(void) {
  for_each_connection([](LLM_LmRecord* conn) {
    LLM_LmProcState& s = conn->proc;
    // Below the threshold the counts are kept, so they go on building up until a later call.
    if (s.quality[0] <= 750 && s.quality[1] <= 750) return;
    // The 25% margin keeps the mark from flapping: at quality[0] = 800, quality[1] must reach 1001
    // to set it and fall below 800 to clear it.
    const uint64_t q = uint64_t{s.quality[0]} * 125 / 100;
    const bool marked = (s.conn_flags & 0x80) != 0;
    if (q < s.quality[1] && !marked) {
      s.conn_flags |= 0x80;
      LLM_setMaxSlots(conn, 0, s.host_packet_types);
    } else if (s.quality[1] < s.quality[0] && marked) {
      s.conn_flags &= 0x7F;
      LLM_setMaxSlots(conn, 0, s.host_packet_types);
    }
    s.quality[0] = s.quality[1] = 0;
  });
}

// Positions are slot pairs, hence the doubling at the end. One reservation with offset 0, interval
// 3 and count 1 marks 0 and 3 of 6 positions; the longest gap is 2, so 4 slots are free.
uint32_t LLM_multislotFreeRun(const LLM_LinkRecord* link) {
  constexpr uint32_t kScratch = 140, kMaxT = 32, kMarks = 2 * kMaxT;
  constexpr uint32_t kMaxEntries = (kScratch - kMarks) / 3;
  uint8_t* scratch = LLM_connDbAllocBuffer(kScratch);
  // Without scratch memory the answer is cautious: 2 makes LLM_allowedSlots grant one slot.
  if (!scratch) return 2;
  uint8_t* marks = scratch;
  uint8_t* list = scratch + kMarks;
  const uint32_t n = LLM_scoReservations(link, list, kMaxEntries);
  uint32_t result = 20;
  if (n) {
    uint32_t t = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t interval = list[3 * i + 1] > kMaxT ? kMaxT : list[3 * i + 1];
      if (interval > t) t = interval;
    }
    // Two periods are laid out so that a gap running across the end of the first is measured
    // whole.
    std::memset(marks, 0, kMarks);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t offset = list[3 * i], interval = list[3 * i + 1], count = list[3 * i + 2];
      // A zero interval would divide by zero in the modulo below.
      if (interval == 0 || interval > kMaxT) continue;
      for (uint32_t k = 0; k < count; ++k)
        for (uint32_t p = (offset + k) % interval; p < 2 * t; p += interval) marks[p] = 1;
    }
    uint32_t longest = 0, run = 0;
    for (uint32_t p = 0; p < 2 * t; ++p) {
      run = marks[p] ? 0 : run + 1;
      if (run > longest) longest = run;
    }
    result = 2 * longest;
    if (result < 2) PFAL_DBG_Fault("LLM_multislot", __LINE__);
  }
  BT_BufFree(scratch);
  return result;
}

// The rate the link's adaptation stands at, as LMP_preferred_rate says it: the
// basic-rate ladder's state with bit 4 (its steps send the same), or the EDR
// state times 8 plus 1.
uint8_t LLM_rateSelection(LLM_LmRecord* conn) {
  const LLM_LinkRecord* link = conn ? conn->link : nullptr;
  if (!link) return 0;
  const uint8_t state = link->adapt_state;
  // State 2 gives 17 in an EDR mode and 18 at basic rate.
  return conn->proc.pt_mode ? static_cast<uint8_t>(state * 8 + 1) : static_cast<uint8_t>(state | 16);
}

// The baseband's packet type for a connection's next transmission: the transmit
// code the packet-type selection chose (DH1's 3 without a connection).
uint32_t SLC_TxPacketType(const LLM_LmRecord* conn) { return conn ? conn->proc.tx_code : 3; }
