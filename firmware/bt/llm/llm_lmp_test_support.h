// Test links for the LMP layer and the helpers that put received PDUs to the
// dispatcher and read what the link manager queued for the air.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_llm.h"
#include "llm_conndb.h"
#include "llm_jobs.h"
#include "llm_link_jobs.h"
#include "llm_lmp.h"
#include "slc_dispatcher.h"
#include "slc_notify.h"
#include "sys_db.h"

namespace lmp_test {

using Pdu = std::vector<uint8_t>;  // {opcode << 1 | tid, parameters...}

// A connected link made as the connection manager makes one: the piconet (a slot
// of its own on the slave side), link and index, connection and procedure state,
// LT_ADDR, state 0x81; then the link list is collected.
inline LLM_LmRecord* make_link(bool master, uint16_t handle = 1) {
  uint32_t piconet = 3;
  if (!master) {
    piconet = LLM_indexSetTakeFirst(&LLM_piconetSlots);
    if (piconet >= SYS_DB_PICONETS || !SYS_DB_piconets[piconet]) return nullptr;
    SYS_DB_piconets[piconet]->role = 1;
  }
  uint8_t lt_addr = 1;
  if (master && !LLM_ltAddrAlloc(&lt_addr)) return nullptr;
  (void)LLM_indexSetClaim(&LLM_linkIndexes, static_cast<uint8_t>(handle));
  LLM_LinkRecord* link = LLM_standinAddLink(piconet, LLM_LINK_ACL, 0x81, handle, lt_addr);
  if (!link) return nullptr;
  LLM_LmRecord* conn = link->lm;
  LLM_LmProcState& s = conn->proc;
  s.cm_state = 0x47;  // connected, active
  s.peer_max_slots = s.granted_max_slots = 1;
  s.preferred_types = s.host_packet_types = 0xFF1E;
  s.link_policy = 0xFFFF;
  s.key_type = 3;  // no link key known
  SYS_DB_CollectAclLinks();
  return conn;
}

// The transaction id the peer of this link starts its transactions with.
inline uint8_t peer_tid(const LLM_LmRecord* conn) { return LLM_lmpInitiatorTid(conn->link) ^ 1; }

inline Pdu op(uint8_t opcode, uint8_t tid, std::vector<uint8_t> params = {}) {
  params.insert(params.begin(), static_cast<uint8_t>(opcode << 1 | tid));
  return params;
}
inline Pdu ext(uint8_t ext_opcode, uint8_t tid, std::vector<uint8_t> params = {}) {
  params.insert(params.begin(), ext_opcode);
  return op(127, tid, params);
}

// A received PDU in a pool buffer; `length` overrides the length field (default:
// the bytes given). The rest of the buffer holds `stale`.
inline uint8_t* rx_buffer(const LLM_LmRecord* conn, const Pdu& p, int length = -1, uint8_t stale = 0xA5) {
  uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  if (!b) return nullptr;
  std::memset(b, stale, BT_StaticPools[BT_POOL_PDU].payload_size);
  b[0] = conn->link->link_index;
  b[1] = static_cast<uint8_t>(length < 0 ? p.size() : static_cast<uint32_t>(length));
  if (!p.empty()) std::memcpy(b + 2, p.data(), p.size() < 34 ? p.size() : 34);
  return b;
}
inline void rx(LLM_LmRecord* conn, const Pdu& p, int length = -1) {
  if (uint8_t* b = rx_buffer(conn, p, length)) LLM_lmpDispatch(conn, b);
}
// The same PDU on the link's receive queue with LLM event 6, as the air delivers it.
inline void rx_queued(LLM_LmRecord* conn, const Pdu& p) {
  if (uint8_t* b = rx_buffer(conn, p)) BT_BufQueuePut(b, &conn->queues[LLM_Q_LMP_RX]);
  bt_llm_TriggerEvent(6);
}

// Every PDU the tests took off a transmit queue, as it goes on air.
inline std::vector<Pdu>& air() {
  static std::vector<Pdu> pdus;
  return pdus;
}

// Every PDU on the link's transmit queue, oldest first, taken off it. With
// `notify` the baseband's messages of the PDUs marked for them are posted: 0x8F
// (transmitted, the first PDU bytes in the second word) and 0x86 (acknowledged,
// the buffer in the second word).
inline std::vector<Pdu> sent(LLM_LmRecord* conn, bool notify = false) {
  std::vector<Pdu> out;
  while (uint8_t* b = BT_BufQueueGet(&conn->queues[LLM_Q_LMP_TX])) {
    out.emplace_back(b + 2, b + 2 + (b[1] & 0x1F));
    air().push_back(out.back());
    const uintptr_t link = reinterpret_cast<uintptr_t>(conn->link);
    if (notify && (b[1] & LLM_LMP_FLAG_TX_NOTE)) {
      uintptr_t first = 0;
      std::memcpy(&first, b + 2, sizeof first);
      SLC_NotifyLinkManagerWords(0x8F, link, first);
    }
    if (notify && (b[1] & LLM_LMP_FLAG_ACK)) SLC_NotifyLinkManagerWords(0x86, link, reinterpret_cast<uintptr_t>(b));
    else BT_BufFree(b);
  }
  return out;
}

// A pcap file of link type 147, one record per PDU: the first byte TID in bit 0
// and opcode in bits 1-7, then the escaped opcode and the parameters.
inline void write_pcap(const std::string& path, const std::vector<Pdu>& pdus) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  auto u32 = [f](uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  u32(0xA1B2C3D4);
  u32(0x00040002);  // version 2.4
  u32(0);
  u32(0);
  u32(65535);
  u32(147);
  uint32_t t = 0;
  for (const Pdu& p : pdus) {
    u32(t++);
    u32(0);
    u32(static_cast<uint32_t>(p.size()));
    u32(static_cast<uint32_t>(p.size()));
    std::fwrite(p.data(), 1, p.size(), f);
  }
  std::fclose(f);
}

inline void flush(LLM_LmRecord* conn) {
  for (BT_BufQueue& q : conn->queues) BT_BufQueueFlush(&q);
}
// What a connection's hold and sniff left behind without a baseband to run it: its
// jobs withdrawn, the sniff and sniff-exit jobs taken off the piconets' queues (a
// sniff exit has no owner slot; the other jobs stay), the sniff state and the
// subrate record (which lives with the connection) gone.
inline void drop_mode_state(LLM_LmRecord* conn) {
  LLM_cancelPresenceJob(conn);
  LLM_withdrawJob(&conn->pending_job);
  LLM_withdrawSubrateJob(conn);
  BT_BufLock();
  for (SYS_DB_PiconetRecord* p : SYS_DB_piconets) {
    if (!p) continue;
    BT_BufQueue kept = {};
    while (uint8_t* b = BT_BufQueueGet(&p->jobs)) {
      const uint8_t kind = SLC_Job(b)->kind;
      if (kind == LLM_JOB_SNIFF || kind == LLM_JOB_SNIFF_EXIT) BT_BufFree(b);
      else BT_BufQueuePut(b, &kept);
    }
    while (uint8_t* b = BT_BufQueueGet(&kept)) BT_BufQueuePut(b, &p->jobs);
  }
  BT_BufUnlock();
  if (conn->subrate) BT_BufFree(reinterpret_cast<uint8_t*>(conn->subrate));
  conn->subrate = nullptr;
  conn->sniff_flags = 0;
  conn->proc.sniff = LLM_SniffParams{};
}
inline uint32_t pdu_pool_free() { return BT_StaticPools[BT_POOL_PDU].free_count; }

}  // namespace lmp_test
