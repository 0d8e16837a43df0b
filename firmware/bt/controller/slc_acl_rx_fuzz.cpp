// Fuzz target: what the peer's packet leaves in the baseband for the ACL receive
// path. The firmware boots once with a master link; each input is {receive
// status, packet header word, payload header word, flags, payload}: the words go
// to registers 0x100, 0x138 and 0x13C as the hardware leaves them (the payload
// header's length is the peer's to choose, up to 1023), flags bit 0 marks the
// payload complete and bit 1 makes the link an EDR one, the payload goes to the
// exchange memory. The reception is judged, chained and delivered as a frame
// does. The chain must keep at most 16 entries and its terminator, every ACL
// packet queued for the host must fit its buffer, and the firmware must keep
// running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bt_buf.h"
#include "bt_llm.h"
#include "hif_server.h"
#include "llm_lmp.h"
#include "llm_fuzz_support.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "slc_acl.h"
#include "slc_acl_rx.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {

constexpr size_t kHead = 13;  // status, header, payload header, flags
const uint8_t* g_in;
size_t g_size;

uint32_t word_at(const uint8_t* p) { return uint32_t{p[0]} | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

LLM_LinkRecord* link() {
  static LLM_LinkRecord* l;
  if (!l) {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();  // the frame chain stays out of the receptions
    l = LLM_standinAddLink(3, LLM_LINK_ACL, 0x81, 9, 2);
    if (!l) std::abort();
    l->piconet->lt_slots[2] = l->lm;
  }
  return l;
}

void check_queue(const BT_BufQueue& q, uint16_t room) {
  for (uint8_t* b = q.head; b; b = BT_BufHeader(b)->next) {
    const uint16_t n = static_cast<uint16_t>(b[2] | b[3] << 8);
    if (n + 4u > room) {
      std::fprintf(stderr, "an ACL packet of %u bytes in a buffer of %u\n", n, room);
      std::abort();
    }
  }
}

void receive() {
  LLM_LinkRecord* l = link();
  SLC_AclLink* s = SLC_AclLinkOf(l);
  s->kind = g_in[12] & 2 ? 1 : 0;
  SLC_dispatcher.slots_to_protected = 0xFFFFFFFFu;
  SLC_dispatcher.protected_near = 0;
  SLC_activity = {};
  SLC_activity.link = l;
  SLC_activity.piconet = l->piconet;
  SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_MASTER];
  SLC_FrameReset();
  const size_t n = g_size - kHead < 1021 ? g_size - kHead : 1021;
  for (size_t i = 0; i < n; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i, g_in[kHead + i]);
  pfal_bb_out(BB_RX_STATUS, g_in[0] | static_cast<uint32_t>(g_in[0] & 1) << 8);
  pfal_bb_out(BB_RX_HEADER, word_at(g_in + 1));
  pfal_bb_out(BB_RX_PAYLOAD_HEADER, word_at(g_in + 5));
  if (g_in[12] & 1) pfal_bb_out(BB_ABORT, 1);
  if (SLC_AclRxDone(&SLC_frame.snapshot)) SLC_frame.rx_armed = 1;
  (void)SLC_PostRxCommon(&SLC_frame.snapshot);
  SLC_LinkFrameStatistics(&SLC_frame.snapshot);
  pfal_bb_out(BB_RX_STATUS, 0);
  if (PFAL_LC_Ctx.rx_chain_buffers > PFAL_LC_RX_CHAIN || PFAL_LC_rxChain[PFAL_LC_RX_CHAIN].payload) {
    std::fprintf(stderr, "receive chain of %u entries\n", PFAL_LC_Ctx.rx_chain_buffers);
    std::abort();
  }
  const BT_BufPool* pool = SYS_DB_aclPool;
  const uint16_t room = pool ? pool->payload_size : 0;
  check_queue(l->host_queue, room);
  check_queue(hif_host_acl_queue, room);
  // The host side is not under test: its buffers go back at once.
  BT_BufQueueFlush(&l->host_queue);
  BT_BufQueueFlush(&hif_host_acl_queue);
  BT_BufQueueFlush(&l->lm->queues[LLM_Q_LMP_RX]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return llm_fuzz::receive_input(data, size, kHead, 1023, &g_in, &g_size, receive);
}
