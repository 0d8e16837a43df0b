// Fuzz target: what the peer's packet leaves in the baseband for a SCO or eSCO
// frame. The firmware boots once with a master link and a running voice channel;
// each input is {receive status, packet header word, payload header word, flags,
// payload}: the words go to registers 0x100, 0x138 and 0x13C as the hardware
// leaves them, flags bit 0 marks the payload complete, bit 1 makes the link eSCO
// (bit 2 its EDR row), bit 3 a retransmission window instead of a reserved
// instance, bit 4 puts the voice link's LT_ADDR at the header's; the payload (up
// to 60 bytes) is what landed in the copy buffer. The reception is judged by the
// voice frames' receive callbacks, and every fourth input the copies are combined
// and played as at a speaker interrupt. The copy bookkeeping, the chosen row and
// packet entry and the next descriptor must stay within their tables, and the
// firmware must keep running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_llm.h"
#include "hif_server.h"
#include "llm_fuzz_support.h"
#include "llm_lmp.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "pfal_voice.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "slc_voice_frames.h"
#include "slc_voice_jobs.h"
#include "sys_db.h"

namespace {

constexpr size_t kHead = 13;  // status, header, payload header, flags
const uint8_t* g_in;
size_t g_size;
SLC_VoiceSlot g_slot;
uint32_t g_inputs;

uint32_t word_at(const uint8_t* p) { return uint32_t{p[0]} | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

LLM_LinkRecord* link() {
  static LLM_LinkRecord* l;
  if (l) return l;
  SLC_SchedulerStop();
  PFAL_LC_StopBaseband();  // the frame chain stays out of the receptions
  l = LLM_standinAddLink(3, LLM_LINK_ACL, 0x81, 9, 2);
  if (!l) fail("no link");
  l->piconet->lt_slots[2] = l->lm;
  if (!PFAL_VOICE_Buffers.audio) PFAL_VOICE_Init();
  g_slot = {};
  g_slot.connection = l;
  g_slot.channel = {&g_slot, 0};
  const uint32_t anchor = (SYS_DB_GetPiconetClock(l->piconet) + 40) & BT_CLOCK_MASK & ~3u;
  g_slot.timing = {anchor, anchor, 0, 12};
  g_slot.tx_type = g_slot.rx_type = 7;
  g_slot.length = 30;
  if (!PFAL_VOICE_AllocChannel(&g_slot.channel) || !PFAL_VOICE_UpdateChan(&g_slot, &g_slot.channel, 30, 1))
    fail("the voice channel did not start");
  PFAL_VOICE_StopChannel(&g_slot.channel);  // the input drives the frames, not the comparators
  PFAL_VOICE_Ctx.active = &g_slot.channel;
  PFAL_VOICE_Buffers.state = PFAL_VOICE_RUNNING;
  return l;
}

void receive() {
  LLM_LinkRecord* l = link();
  const uint8_t flags = g_in[12];
  const bool esco = flags & 2;
  g_slot.packet_row = esco ? (flags & 4 ? 3 : 2) : 0;
  g_slot.lt_addr = esco ? 5 : l->lt_addr;
  g_slot.control = static_cast<uint8_t>(g_slot.control | (flags & 0x10 ? SLC_VOICE_RX_DUE : 0));
  SLC_dispatcher.slots_to_protected = 0xFFFFFFFFu;
  SLC_dispatcher.protected_near = 0;
  SLC_activity = {};
  SLC_activity.link = l;
  SLC_activity.piconet = l->piconet;
  SLC_activity.params = &g_slot;
  SLC_activity.descriptor = &SLC_ActivityDescTable[esco ? SLC_DESC_ESCO_MASTER : SLC_DESC_SCO_MASTER];
  SLC_activity.mode_flags = flags & 8 ? 0 : 1;
  SLC_FrameReset();
  const size_t n = g_size - kHead < PFAL_VOICE_COPY ? g_size - kHead : PFAL_VOICE_COPY;
  const uint32_t copy = PFAL_VOICE_Ctx.copy_index;
  if (copy > 2) fail("copy index beyond the three copies");
  if (n) std::memcpy(PFAL_VOICE_Buffers.audio + PFAL_VOICE_COPY * (1 + copy), g_in + kHead, n);
  uint32_t header = word_at(g_in + 1);
  if (flags & 0x10) header = (header & ~7u) | g_slot.lt_addr;
  pfal_bb_out(BB_RX_STATUS, g_in[0] | static_cast<uint32_t>(g_in[0] & 1) << 8);
  pfal_bb_out(BB_RX_HEADER, header);
  pfal_bb_out(BB_RX_PAYLOAD_HEADER, word_at(g_in + 5));
  if (flags & 1) pfal_bb_out(BB_ABORT, 1);
  if (SLC_VoiceRxDone(&SLC_frame.snapshot)) SLC_frame.rx_armed = 1;
  const SLC_RxDispatchRow* row = SLC_frame.snapshot.dispatch_row;
  if (row && (row < SLC_RxDispatchTable || row >= SLC_RxDispatchTable + SLC_RX_ROWS)) fail("row outside the table");
  const SLC_PacketTypeEntry* e = SLC_frame.received;
  if (e && (e < &SLC_PacketTypeTable[0][0] || e > &SLC_PacketTypeTable[4][15])) fail("entry outside the table");
  (void)SLC_PostRxCommon(&SLC_frame.snapshot);
  const SLC_ActivityDesc* d = SLC_activity.descriptor;
  if (d && (d < SLC_ActivityDescTable || d >= SLC_ActivityDescTable + SLC_DESCRIPTORS))
    fail("next descriptor outside the table");
  for (uint8_t s : PFAL_VOICE_Ctx.copy_status)
    if (s > 2) fail("copy status out of range");
  pfal_bb_out(BB_RX_STATUS, 0);
  if (++g_inputs % 4 == 0) {
    PFAL_VOICE_Ctx.length = g_slot.length;
    PFAL_VOICE_CombineReceived();
    PFAL_VOICE_Ctx.codec->speaker_frame();
  }
  // The host side is not under test: its buffers go back at once.
  BT_BufQueueFlush(&l->host_queue);
  BT_BufQueueFlush(&hif_host_acl_queue);
  BT_BufQueueFlush(&l->lm->queues[LLM_Q_LMP_RX]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return llm_fuzz::receive_input(data, size, kHead, PFAL_VOICE_COPY, &g_in, &g_size, receive);
}
