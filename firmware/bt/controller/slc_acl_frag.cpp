// ACL fragments, flushing and completed-packet events.
#include "slc_acl_frag.h"

#include <initializer_list>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "hif_server.h"
#include "llm_hci_event.h"
#include "pfal_crypto.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_coex.h"
#include "slc_acl.h"
#include "slc_le_conn.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

SLC_LinkKind SLC_LinkKindTable[SLC_LINK_KINDS] = {{SLC_NextFragmentBr, SLC_LinkServedBr},
                                                  {SLC_NextFragmentEdr, SLC_LinkServedEdr}};
SLC_BroadcastCompleted SLC_broadcastCompleted[2];

namespace {

constexpr uint8_t kEdrFlag[SLC_LINK_KINDS] = {0x00, SLC_FRAG_EDR};
constexpr uint8_t kLlidOfPb[4] = {2, 1, 2, 1};  // 2 starts an L2CAP packet, 1 continues one
constexpr uint8_t kDm1 = 3;
constexpr uint32_t kRxLevelSum = 0x128;  // the receiver's figure summed per received packet
constexpr uint32_t kEntriesPerEvent = 8;  // 3 + 4 x 8 bytes fit the small event buffer
constexpr uint16_t kHciFlush = 0x0C08;
// Trailer bits: bit 28 no deadline, bit 29 not counted as flushed, bit 30 marked,
// bit 31 the packet's start was flushable.
constexpr uint32_t kNotCounted = 1u << 29, kMarked = 1u << 30, kFlushableStart = 1u << 31;

struct Choice {
  uint16_t bit;  // allowed-types bit
  uint8_t type;
  uint16_t limit;
};
constexpr Choice kDm1Choice{0x0008, 3, 17}, kDh1{0x0010, 4, 27}, kDm3{0x0400, 10, 121}, kDh3{0x0800, 11, 183},
    kDm5{0x4000, 14, 224}, kDh5{0x8000, 15, 339};
constexpr Choice k2Dh1{0x0002, 4, 54}, k3Dh1{0x0004, 8, 83}, k2Dh3{0x0100, 10, 367}, k3Dh3{0x0200, 11, 552},
    k2Dh5{0x1000, 14, 679}, k3Dh5{0x2000, 15, 1021};
constexpr uint16_t kSmallDm1 = 0x0020;  // DM1 limited to 9 bytes

uint16_t buf_length(const uint8_t* b) { return static_cast<uint16_t>(b[2] | b[3] << 8); }
uint8_t buf_pb(const uint8_t* b) { return b[1] >> 4 & 3; }
uint8_t* next_of(uint8_t* b) { return BT_BufHeader(b)->next; }

uint32_t trailer_of(const uint8_t* b) {
  const uint8_t* t = b + 4 + buf_length(b);
  return uint32_t{t[0]} | uint32_t{t[1]} << 8 | uint32_t{t[2]} << 16 | uint32_t{t[3]} << 24;
}
void set_trailer(uint8_t* b, uint32_t v) {
  uint8_t* t = b + 4 + buf_length(b);
  for (uint32_t i = 0; i < 4; ++i) t[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool stamps_on() {
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_LE);
  return item && (item[1] & 0x02) && PFAL_LC_GetLinkFlags() == 0;
}

// A flushed packet's buffer is marked: a start that was not flushable only as
// marked, one that was with an expired deadline.
void mark(uint8_t* b, uint32_t clock, uint32_t bits) {
  const uint32_t t = trailer_of(b);
  set_trailer(b, (t & kFlushableStart) ? (((clock - 4) & BT_CLOCK_MASK) | bits) : t | kMarked);
}

bool is_master(const LLM_LinkRecord* link) { return link->piconet && link->piconet->role == 0; }

// The link may carry L2CAP data once it is connected, and not while the encryption
// the host asked for is being started.
bool may_carry(const LLM_LinkRecord* link) { return (link->state & 0x80) != 0 && !SLC_AclHeld(link); }

Choice first_allowed(uint16_t allowed, std::initializer_list<Choice> order, Choice none) {
  for (const Choice& c : order)
    if (allowed & c.bit) return c;
  return none;
}

// The packet for a payload of `total` bytes over the allowed types.
Choice choose_br(uint16_t total, uint16_t allowed) {
  if (allowed & kSmallDm1) return {kSmallDm1, kDm1, 9};
  if (total > 183 && (allowed & kDh5.bit)) return kDh5;
  if (total > 27 && (allowed & kDh3.bit)) return kDh3;
  if (total > 121 && (allowed & kDm5.bit)) return kDm5;
  if (total > 27 && (allowed & kDm3.bit)) return kDm3;
  if (total > 17 && (allowed & kDh1.bit)) return kDh1;
  return first_allowed(allowed, {kDm1Choice, kDh1, kDm3, kDh3, kDm5, kDh5}, kDm1Choice);
}

Choice choose_edr(uint16_t total, uint16_t allowed) {
  if (allowed & kSmallDm1) return {kSmallDm1, kDm1, 9};
  const bool five = allowed & (k3Dh5.bit | k2Dh5.bit);
  if (total > 367 && (allowed & (k3Dh5.bit | k2Dh5.bit | k3Dh3.bit))) {
    if (total > 552 && five) {
      if (total > 679 && (allowed & k3Dh5.bit)) return k3Dh5;
      return (allowed & k2Dh5.bit) ? k2Dh5 : k3Dh5;
    }
    if (allowed & k3Dh3.bit) return k3Dh3;
    return (allowed & k2Dh5.bit) ? k2Dh5 : k3Dh5;
  }
  if (total > 83 && (allowed & k2Dh3.bit)) return k2Dh3;
  if (total > 17 && (allowed & k3Dh1.bit)) return k3Dh1;
  if (total > 17 && (allowed & k2Dh1.bit)) return k2Dh1;
  if (allowed & kDm1Choice.bit) return kDm1Choice;
  return first_allowed(allowed, {k2Dh1, k3Dh1, k2Dh3, k3Dh3, k2Dh5, k3Dh5}, kDm1Choice);
}

// The packet that still ends before a protected job close ahead.
Choice protected_choice(uint16_t allowed, uint32_t slots, bool edr) {
  if (!edr) {
    if (slots < 5) return (allowed & kDh1.bit) ? kDh1 : kDm1Choice;
    return first_allowed(allowed, {kDh3, kDm3, kDh1}, kDm1Choice);
  }
  if (slots < 3) return first_allowed(allowed, {k3Dh1, k2Dh1}, kDm1Choice);
  return first_allowed(allowed, {k3Dh3, k2Dh3, k3Dh1, k2Dh1}, kDm1Choice);
}

// With the LTE frame alignment locked (mode 2), a basic-rate packet must end
// before the next busy LTE sub-frame: the slots of the free 1 ms sub-frames from
// the current one on (at most 9, 650 us of air a slot counted) bound the slots to
// the protected job.
void lte_tdd_step(SLC_DispatcherState& d) {
  if (SLC_coexAlign.mode != 2) return;
  uint8_t index = 0;
  const uint8_t* row = CxM_DP_lteTddFrameInfo(&index);
  if (!row) return;
  uint32_t free = 0;
  for (uint32_t i = 0; i < 9 && row[3 + (index + i) % 10] != 1; ++i) ++free;
  const uint32_t slots = free * 1000 / 650;
  if (slots < d.slots_to_protected) d.slots_to_protected = slots;
}

uint32_t next_fragment(LLM_LinkRecord* link, SLC_AclFragment* out, uint32_t kind) {
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!s || !out || !link->lm) return 0;
  if (link->flush_flags & SLC_FLUSH_CONTINUES) return 0;
  uint8_t* head = link->tx_queue.head;
  if (!head || !may_carry(link)) {
    if (SLC_ZeroLengthFragment(link, out)) return 1;
    if (head && is_master(link)) link->lm->sched.forced_poll = 1;
    return 0;
  }
  const LLM_LmProcState& pt = link->lm->proc;
  const bool edr = kind == 1;
  uint16_t limit = pt.max_payload ? pt.max_payload : kDm1Choice.limit;
  uint8_t type = pt.max_payload ? static_cast<uint8_t>(pt.tx_code & 0xF) : kDm1;
  SLC_DispatcherState& d = SLC_dispatcher;
  if (!edr) lte_tdd_step(d);
  if (d.protected_near && d.slots_to_protected <= SLC_PacketTypeTable[0][type].slots + 1u) {
    const Choice c = protected_choice(pt.types_in_use, d.slots_to_protected, edr);
    type = c.type;
    limit = c.limit;
  }
  // The host's Secure Connections test mode puts ACL-U data in DM1.
  if (link->sc_test_flags & 0x01) {
    type = kDm1;
    limit = kDm1Choice.limit;
  }

  // Gather up to four pieces, each the rest of a buffer, within one L2CAP packet.
  s->data_this_frame = 1;
  *out = SLC_AclFragment{};
  uint16_t offset = s->tx_offset < 4 ? 4 : s->tx_offset;
  out->llid = offset == 4 && kLlidOfPb[buf_pb(head)] == 2 ? 2 : 1;
  const uint16_t first_offset = offset;
  uint8_t* b = head;
  while (b && out->count < 4) {
    const uint32_t end = buf_length(b) + 4u;
    const uint16_t rest = static_cast<uint16_t>(end > offset ? end - offset : 0);
    out->blocks[out->count] = b + offset;
    if (out->total + rest > limit) {
      const uint16_t n = static_cast<uint16_t>(limit - out->total);
      out->lengths[out->count++] = n;
      out->total = limit;
      offset = static_cast<uint16_t>(offset + n);
      break;
    }
    out->lengths[out->count++] = rest;
    out->total = static_cast<uint16_t>(out->total + rest);
    ++out->frees;
    offset = 4;
    uint8_t* next = next_of(b);
    if (out->total == limit || !next || kLlidOfPb[buf_pb(next)] == 2) break;
    b = next;
  }
  if (out->total == limit) {
    s->tx_offset = offset;
    out->type = static_cast<uint8_t>(type | kEdrFlag[kind]);
    return 1;
  }
  const Choice c = edr ? choose_edr(out->total, pt.types_in_use) : choose_br(out->total, pt.types_in_use);
  if (c.limit < out->total) {
    // Cut at the chosen limit: the pieces before the cut are whole buffers.
    uint16_t acc = 0;
    for (uint8_t i = 0; i < out->count; ++i) {
      if (acc + out->lengths[i] <= c.limit) {
        acc = static_cast<uint16_t>(acc + out->lengths[i]);
        continue;
      }
      const uint16_t n = static_cast<uint16_t>(c.limit - acc);
      offset = static_cast<uint16_t>((i == 0 ? first_offset : 4) + n);
      out->lengths[i] = n;
      out->frees = i;
      out->count = static_cast<uint8_t>(n ? i + 1 : i);
      for (uint8_t k = out->count; k < 4; ++k) out->blocks[k] = nullptr, out->lengths[k] = 0;
      break;
    }
    out->total = c.limit;
  }
  s->tx_offset = offset;
  out->type = static_cast<uint8_t>(c.type | kEdrFlag[kind]);
  return 1;
}

void served(LLM_LinkRecord* link, bool edr) {
  SLC_AclLink* s = SLC_AclLinkOf(link);
  const SLC_PacketTypeEntry* e = SLC_frame.received;
  if (!s || !e || e->kind != SLC_PKT_ACL) return;
  const bool good = (SLC_frame.flags & SLC_FF_PAYLOAD_OK) != 0;
  const uint8_t type = SLC_frame.rx_type & 0xF;
  if (!edr && (type == 3 || type == 10 || type == 14)) {
    s->rate[0] += (SLC_frame.payload_length + (type == 3 ? 3u : 4u)) * 8u;
    s->rate[1] += pfal_bb_in(kRxLevelSum);
    ++s->rate[good ? 3 : 5];
    return;
  }
  if (!edr) s->rate[1] += pfal_bb_in(kRxLevelSum);
  ++s->rate[good ? 2 : 4];
}

// Removes and frees the head buffer, counted as completed; true when its trailer
// counts it as flushed.
bool drop_head(LLM_LinkRecord* link, bool stamps) {
  uint8_t* b = BT_BufQueueGet(&link->tx_queue);
  if (!b) return false;
  const bool counted = !stamps || !(trailer_of(b) & kNotCounted);
  BT_BufFree(b);
  ++link->tx_uncompleted;
  ++SLC_scheduler.completed_packets;
  return counted;
}

uint32_t head_deadline(const LLM_LinkRecord* link) {
  return link->tx_queue.head ? SLC_BufferDeadline(link->tx_queue.head) : SLC_NO_DEADLINE;
}

// A Number Of Completed Packets event being built.
struct Completed {
  uint8_t* ev = nullptr;
  uint32_t n = 0;
  bool out_of_buffers = false;
  // Adds one entry; false when no event buffer is left (the count stays).
  bool add(uint16_t handle, uint16_t count) {
    if (out_of_buffers) return false;
    if (!ev) {
      ev = BT_BufGet(&BT_StaticPools[BT_POOL_HCI_EVT_SMALL]);
      if (!ev) return out_of_buffers = true, false;
      n = 0;
    }
    uint8_t* e = ev + 3 + 4 * n++;
    e[0] = static_cast<uint8_t>(handle);
    e[1] = static_cast<uint8_t>(handle >> 8 & 0x0F);
    e[2] = static_cast<uint8_t>(count);
    e[3] = static_cast<uint8_t>(count >> 8);
    if (n == kEntriesPerEvent) send();
    return true;
  }
  void send() {
    if (!ev) return;
    ev[0] = 0x13;
    ev[1] = static_cast<uint8_t>(4 * n + 1);
    ev[2] = static_cast<uint8_t>(n);
    LLM_HCI_SendEvent(ev);
    ev = nullptr;
  }
};

void report_link(Completed& c, LLM_LinkRecord* link) {
  if (!link || !link->tx_uncompleted) return;
  if (link == SYS_DB_broadcastLink) {
    for (SLC_BroadcastCompleted& a : SLC_broadcastCompleted)
      if (a.count && c.add(a.handle, a.count)) a.count = 0;
    if (!c.out_of_buffers) link->tx_uncompleted = 0;
    return;
  }
  if (c.add(link->handle, link->tx_uncompleted)) link->tx_uncompleted = 0;
}

void send_handle_event(uint8_t code, uint16_t handle) {
  if (!LLM_HCI_EventEnabled(code)) return;
  uint8_t* ev = LLM_HCI_AllocEvent(2);
  if (!ev) return;
  LLM_HCI_SetEventHeader(ev, code, 2);
  ev[2] = static_cast<uint8_t>(handle);
  ev[3] = static_cast<uint8_t>(handle >> 8 & 0x0F);
  LLM_HCI_SendEvent(ev);
}

}  // namespace

bool SLC_AclHeld(const LLM_LinkRecord* link) {
  return link && link->lm && (link->lm->proc.conn_flags & LLM_CONN_ACL_HELD);
}

uint32_t SLC_NextFragmentBr(LLM_LinkRecord* link, SLC_AclFragment* out) { return next_fragment(link, out, 0); }
uint32_t SLC_NextFragmentEdr(LLM_LinkRecord* link, SLC_AclFragment* out) { return next_fragment(link, out, 1); }
void SLC_LinkServedBr(LLM_LinkRecord* link) { served(link, false); }
void SLC_LinkServedEdr(LLM_LinkRecord* link) { served(link, true); }

void SLC_FragmentSetEmpty(SLC_AclFragment* f) {
  if (!f) return;
  const uint8_t flow = f->payload_flow;
  *f = SLC_AclFragment{};
  f->type = kDm1;
  f->llid = 1;
  f->payload_flow = flow;
}

uint32_t SLC_ZeroLengthFragment(LLM_LinkRecord* link, SLC_AclFragment* out) {
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!s || !out || !s->zero_length) return 0;
  s->data_this_frame = 1;
  *out = SLC_AclFragment{};
  SLC_FragmentSetEmpty(out);
  return 1;
}

void SLC_LoadLinkKey(LLM_LinkRecord* link) {
  if (!link || !(link->mode_word & 0x3) || !link->lm || !link->lm->security) return;
  const auto* sec = static_cast<const LLM_SecurityRecord*>(link->lm->security);
  if (sec->flags & 0x01) {
    uint8_t reversed[16];
    PFAL_CRYPTO_ReverseCopy(reversed, sec->key, 16);
    for (uint32_t i = 0; i < 16; ++i) out_byte(PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_KEY + i, reversed[i]);
    PFAL_CRYPTO_Wipe(reversed, sizeof reversed);
  } else {
    PFAL_LC_SetEncryptionKey(sec->key);
  }
}

// The link manager marks a key change in the connection flags (bit 6, the encryption-
// start bit, set under the lock with the encryption bits): the new key loads before the
// link's next encrypted exchange and the mark is cleared.
void SLC_ApplyKeyRefresh(LLM_LinkRecord* link) {
  if (!link || !link->lm || !(link->lm->proc.conn_flags & SLC_KEY_REFRESH)) return;
  SLC_LoadLinkKey(link);
  link->lm->proc.conn_flags = static_cast<uint8_t>(link->lm->proc.conn_flags & ~SLC_KEY_REFRESH);
}

uint32_t SLC_BufferDeadline(const uint8_t* buf) {
  if (!buf || !stamps_on()) return SLC_NO_DEADLINE;
  const uint32_t d = trailer_of(buf) & 0x1FFFFFFF;
  return d & SLC_NO_DEADLINE ? SLC_NO_DEADLINE : d;
}

uint32_t SLC_FlushExpired(LLM_LinkRecord* link, uint32_t clock) {
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!s) return 1;
  const bool stamps = stamps_on();
  uint32_t result = 0, removed = 0;
  bool flushed = false;
  while (uint8_t* b = link->tx_queue.head) {
    const uint8_t pb = buf_pb(b);
    if (pb == 0) {
      result = 1;
      break;
    }
    if (pb == 2) {
      const uint32_t deadline = SLC_BufferDeadline(b);
      if (deadline == SLC_NO_DEADLINE || !BT_ClockAtOrAfter(clock, deadline)) {
        result = 1;
        break;
      }
      ++s->flushed;
    }
    flushed |= drop_head(link, stamps);
    ++removed;
  }
  // The offset goes back to the start of a buffer only when the buffer it
  // pointed into left: a packet that stays keeps the bytes already acknowledged.
  if (removed) {
    s->tx_offset = 4;
    if (flushed) SLC_SendFlushOccurred(link->handle);
    SLC_ReportCompletedPackets();
  }
  return result;
}

void SLC_LinkFlushStep(LLM_LinkRecord* link) {
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!s) return;
  const uint32_t now = PFAL_LC_GetNativeClock();
  const uint32_t t = ((now + 4) & ~3u) & BT_CLOCK_MASK;
  if (s->enhanced_flush) {
    s->enhanced_flush = 0;
    if (stamps_on()) {
      for (uint8_t* b = link->tx_queue.head; b; b = next_of(b)) mark(b, now, 0xE0000000u);
      link->next_flush_deadline = head_deadline(link);
      s->enhanced_marking = 1;
    }
    SLC_SendEnhancedFlushComplete(link->handle);
  } else if (s->enhanced_marking) {
    for (uint8_t* b = link->tx_queue.head; b; b = next_of(b)) {
      if (trailer_of(b) & kMarked) continue;
      if (buf_pb(b) != 1) {
        s->enhanced_marking = 0;
        break;
      }
      mark(b, now, 0x60000000u);
    }
    link->next_flush_deadline = head_deadline(link);
  }

  const uint32_t due = link->next_flush_deadline;
  const bool expired = due != SLC_NO_DEADLINE && BT_ClockAtOrAfter(t, due) && link->tx_queue.head &&
                       head_deadline(link) == due;
  if (!(link->flush_flags & SLC_FLUSH_CONTINUES) && !s->hci_flush && !expired) return;
  const uint8_t before = link->tx_queue.count;
  uint32_t result;
  if (s->hci_flush) {
    const bool stamps = stamps_on();
    uint32_t removed = 0;
    while (link->tx_queue.head) (void)drop_head(link, stamps), ++removed;
    if (removed) {
      s->tx_offset = 4;
      SLC_SendFlushOccurred(link->handle);
      SLC_ReportCompletedPackets();
    }
    if (uint8_t* ev = LLM_HCI_BuildCommandComplete(kHciFlush, 3)) {
      ev[5] = 0;
      ev[6] = static_cast<uint8_t>(link->handle);
      ev[7] = static_cast<uint8_t>(link->handle >> 8 & 0x0F);
      LLM_HCI_SendEvent(ev);
    }
    s->hci_flush = 0;
    result = 0;
  } else {
    result = SLC_FlushExpired(link, t);
  }
  if (result) {
    link->flush_flags = static_cast<uint8_t>(link->flush_flags & ~SLC_FLUSH_CONTINUES);
    link->next_flush_deadline = head_deadline(link);
  } else {
    link->flush_flags |= SLC_FLUSH_CONTINUES;
  }
  // A fragment in flight whose buffers were flushed goes on as an empty DM1, so
  // that its acknowledgement frees nothing and the peer's SEQN stays in step.
  const bool data_in_flight = (s->state & SLC_ACL_FRAG) && !(s->state & SLC_ACL_LMP);
  if (link->tx_queue.count != before && data_in_flight && !(link->flush_flags & SLC_FLUSH_EMPTIED)) {
    s->data_this_frame = 1;
    SLC_FragmentSetEmpty(&s->retx);
    link->flush_flags |= SLC_FLUSH_EMPTIED;
  }
}

void SLC_FrameFlushCheck(void) {
  const uint32_t done = SLC_scheduler.completed_packets;
  if (done && (done > 4 || BT_StaticPools[BT_POOL_HCI_EVT_SMALL].free_count > 12)) SLC_ReportCompletedPackets();
  // LE data carries no flush deadline: only BR/EDR links are flushed.
  if (SLC_activity.link && SLC_activity.link->state != SLC_LE_LINK_STATE) SLC_LinkFlushStep(SLC_activity.link);
}

void SLC_ReportCompletedPackets(void) {
  if (hif_loopback_mode) return;
  Completed c;
  for (LLM_LmRecord* lm : SYS_DB_linkList.acl)
    if (lm) report_link(c, lm->link);
  for (LLM_LmRecord* lm : SYS_DB_linkList.le)
    if (lm) report_link(c, lm->link);
  c.send();
  if (!c.out_of_buffers) SLC_scheduler.completed_packets = 0;
}

void SLC_ReportLinkCompleted(LLM_LinkRecord* link) {
  if (!link || !link->tx_uncompleted) return;
  Completed c;
  if (!c.add(link->handle, link->tx_uncompleted)) return;
  c.send();
  const uint32_t n = link->tx_uncompleted;
  SLC_scheduler.completed_packets = SLC_scheduler.completed_packets > n ? SLC_scheduler.completed_packets - n : 0;
  link->tx_uncompleted = 0;
}

void SLC_SendFlushOccurred(uint16_t handle) { send_handle_event(0x11, handle); }
void SLC_SendEnhancedFlushComplete(uint16_t handle) { send_handle_event(0x39, handle); }
