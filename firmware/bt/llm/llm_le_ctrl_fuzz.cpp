// Fuzz target: the LE control-PDU dispatcher and the LE machines behind it. The
// firmware boots once with a master and a slave LE link, both connected, LE
// Encryption, Ping and the parameters request among the local features; each input
// is a run of PDUs {selector, length, bytes}: the selector's bit 0 picks the link,
// the length byte is the PDU header's (the bytes past the input stay stale). After
// each input the links' queues, timers, deferred entries and machines are reset;
// every PDU buffer must be back, and a link that ended is made again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "llm_activity.h"
#include "llm_fuzz_support.h"
#include "llm_le.h"
#include "llm_le_conn.h"
#include "llm_lmp.h"
#include "llm_timer.h"

namespace {
const uint8_t kPeer[6] = {1, 2, 3, 4, 5, 6};
LLM_LinkRecord* g_links[2];
uint32_t g_pdu_free;

LLM_LinkRecord* make(bool master) {
  LLM_LinkRecord* l = master ? LLM_leCreateMasterLink(kPeer) : LLM_leCreateAdvLink(kPeer);
  if (!l) return nullptr;
  if (!master) LLM_LE_setAdvSetOfLink(l, 0);
  LLM_LeConnRecord* r = LLM_LE_record(l);
  r->slc.cur.interval = 24;
  r->slc.cur.timeout = 100;
  std::memset(r->slc.map, 0xFF, 4);
  r->slc.map[4] = 0x1F;
  LLM_LE_connected(l);
  return l;
}
bool alive(const LLM_LinkRecord* l) {
  for (const LLM_LinkTableEntry& e : LLM_linkTable)
    if (e.record == l && e.kind == LLM_LINK_LE) return LLM_LE_record(l) != nullptr;
  return false;
}
void reset(LLM_LinkRecord*& l, bool master) {
  if (alive(l)) {
    while (uint8_t* e = LLM_LE_takeDeferredCommand(l)) BT_BufFree(e);
    BT_BufQueueFlush(&l->lm->queues[LLM_Q_LMP_TX]);
    LLM_timerStop(LLM_TK_LE_CTRL, l->link_index);
    LLM_timerStop(LLM_TK_LE_ENCR, l->link_index);
    LLM_LeConnRecord* r = LLM_LE_record(l);
    if (r->conn_state == LLM_LE_CMs_CONN_ACTIVE) {
      r->ctrl_state = r->enc_state = 0;
      r->has_pending = r->has_pending_map = r->has_param_req = 0;
      r->slc.flags = 0;
      l->lm->proc.host_requests = 0;
      l->flag_word = 0;
      return;
    }
    // A link that is ending goes at once.
    LLM_lmReleaseLink(l->link_index, 0x16, 0);
  }
  if (!master) LLM_AdvLinkShare = {};
  l = make(master);
  if (!l) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 512) return 0;
  llm_fuzz::Firmware& fw = llm_fuzz::firmware();
  static bool made;
  if (!made) {
    fw.on_task([] {
      if (uint8_t* f = BT_CFG_ItemForWrite(90)) f[0] = 0x1F;
      g_links[0] = make(true);
      g_links[1] = make(false);
      for (LLM_LinkRecord* l : g_links)
        if (!l) std::abort();
      g_pdu_free = BT_StaticPools[BT_POOL_PDU].free_count;
    });
    made = true;
  }
  static const uint8_t* in;
  static size_t n;
  in = data;
  n = size;
  fw.on_task([] {
    size_t at = 0;
    while (at + 2 <= n) {
      const uint8_t selector = in[at], length = in[at + 1];
      at += 2;
      const size_t take = length < n - at ? length : n - at;
      LLM_LinkRecord* l = g_links[selector & 1];
      if (!alive(l)) break;
      uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
      if (!b) std::abort();  // an earlier PDU was kept
      std::memset(b, 0xEE, BT_StaticPools[BT_POOL_PDU].payload_size);
      b[3] = length;
      const size_t room = BT_StaticPools[BT_POOL_PDU].payload_size - 4u;
      if (take) std::memcpy(b + 4, in + at, take < room ? take : room);
      at += take;
      LLM_LE_handleCtrlPdu(l, b);
      // The baseband sends what the PDU brought before the next one arrives.
      if (alive(l)) BT_BufQueueFlush(&l->lm->queues[LLM_Q_LMP_TX]);
    }
  });
  (void)fw.apps->read_packets(fw.cmd);
  fw.check_running();
  fw.on_task([] {
    reset(g_links[0], true);
    reset(g_links[1], false);
    BT_BufQueueFlush(&g_links[0]->lm->queues[LLM_Q_LMP_TX]);
    BT_BufQueueFlush(&g_links[1]->lm->queues[LLM_Q_LMP_TX]);
    if (BT_StaticPools[BT_POOL_PDU].free_count != g_pdu_free) {
      std::fprintf(stderr, "PDU pool: %u free, %u before\n", BT_StaticPools[BT_POOL_PDU].free_count, g_pdu_free);
      std::abort();
    }
  });
  return 0;
}
