// Fuzz target: what a device answering an inquiry leaves in the baseband. The
// firmware boots once; each input is {receive status, packet header word, payload
// header word, flags, inquiry mode, 18 FHS bytes, EIR payload}: the words go to
// registers 0x100, 0x138 and 0x13C as the hardware leaves them (the payload
// header's length is the device's to choose, up to 1023), the FHS to exchange
// memory 0xC74 and the EIR payload to the receive area. The FHS frame and, when
// it announces an EIR in extended mode, the EIR frame run as the frame interrupt
// runs them. Every inquiry result handed to the link manager must fit its buffer,
// the chain must keep at most 16 entries and its terminator, and the firmware must
// keep running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bt_buf.h"
#include "bt_llm.h"
#include "llm_fuzz_support.h"
#include "llm_hci_cmd.h"
#include "pfal_lc.h"
#include "pfal_lc_fhs.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_inquiry.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {

constexpr size_t kHead = 14 + PFAL_LC_FHS_BYTES;  // status, header, payload header, flags, mode, FHS
const uint8_t* g_in;
size_t g_size;

uint32_t word_at(const uint8_t* p) { return uint32_t{p[0]} | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

void frame(uint32_t descriptor) {
  SLC_activity.descriptor = &SLC_ActivityDescTable[descriptor];
  SLC_FrameReset();
  SLC_ActivityCtx* done = &SLC_frame.snapshot;
  const SLC_ActivityDesc& d = SLC_ActivityDescTable[descriptor];
  (void)d.rx_done(done);
  (void)d.post_rx(done);
  (void)d.frame_end(done);
}

void receive() {
  static bool stopped;
  if (!stopped) {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();  // the frame chain stays out of the receptions
    stopped = true;
  }
  SLC_dispatcher.slots_to_protected = 0xFFFFFFFFu;
  SLC_dispatcher.protected_near = 0;
  SLC_activity = {};
  SLC_activity.piconet = SYS_DB_piconets[SYS_DB_PICONETS - 1];
  LLM_hciSettings.inquiry_mode = static_cast<uint8_t>(g_in[13] % 3);
  for (size_t i = 0; i < PFAL_LC_FHS_BYTES; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PACKET + i, g_in[14 + i]);
  const size_t n = g_size - kHead < 1021 ? g_size - kHead : 1021;
  for (size_t i = 0; i < n; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i, g_in[kHead + i]);
  pfal_bb_out(BB_RX_STATUS, g_in[0]);
  pfal_bb_out(BB_RX_HEADER, word_at(g_in + 1));
  pfal_bb_out(BB_RX_PAYLOAD_HEADER, word_at(g_in + 5));
  if (g_in[12] & 1) pfal_bb_out(BB_ABORT, 1);
  if (g_in[12] & 2) PFAL_LC_SetChainBufferSize();
  frame(10);
  if (SLC_activity.descriptor == &SLC_ActivityDescTable[37]) frame(37);
  pfal_bb_out(BB_RX_STATUS, 0);
  if (PFAL_LC_Ctx.rx_chain_buffers > PFAL_LC_RX_CHAIN || PFAL_LC_rxChain[PFAL_LC_RX_CHAIN].payload) {
    std::fprintf(stderr, "receive chain of %u entries\n", PFAL_LC_Ctx.rx_chain_buffers);
    std::abort();
  }
  // Each result: {11, form, 1, the event's parameters}, 15 bytes (forms 0 and 1)
  // or 255 (form 2) of parameters in its buffer.
  for (uint8_t* b = BT_Queues[BT_Q_LLM_SCHED].head; b; b = BT_BufHeader(b)->next) {
    if (b[0] != 11) continue;
    if (b[1] > 2) {
      std::fprintf(stderr, "an inquiry result of form %u\n", b[1]);
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return llm_fuzz::receive_input(data, size, kHead, 1023, &g_in, &g_size, receive);
}
