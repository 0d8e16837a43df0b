// Fuzz target: what the new master leaves in the baseband when the controller
// becomes slave in a role switch. The firmware boots once with a master link and
// a free piconet record prepared as the new master's; each input is {receive
// status, packet header word, flags, 18 FHS bytes}: the words go to registers
// 0x100 and 0x138 as the hardware leaves them, the FHS to exchange memory 0xC74.
// The switch frame (descriptor 28) runs as the frame interrupt runs it: the FHS
// judged, the ID answer and the link moved into the new piconet from it. A link
// the FHS moved must have an LT_ADDR of 1 to 7 (never the broadcast's 0) in the
// new piconet's table, and the firmware must keep running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bt_buf.h"
#include "bt_llm.h"
#include "llm_fuzz_support.h"
#include "llm_lmp_engine.h"
#include "pfal_lc.h"
#include "pfal_lc_fhs.h"
#include "pfal_lc_regs.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "slc_switch.h"
#include "sys_db.h"

namespace {

constexpr size_t kHead = 6 + PFAL_LC_FHS_BYTES;  // status, header, flags, FHS
const uint8_t* g_in;
size_t g_size;
LLM_LinkRecord* g_link;

uint32_t word_at(const uint8_t* p) { return uint32_t{p[0]} | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

void fail(const char* what, unsigned value) {
  std::fprintf(stderr, "%s: %u\n", what, value);
  std::abort();
}

void receive() {
  SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
  SYS_DB_PiconetRecord* p = SYS_DB_piconets[0];
  if (!g_link) {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();  // the frame chain stays out of the receptions
    g_link = LLM_standinAddLink(SYS_DB_PICONETS - 1, LLM_LINK_ACL, 0x81, 6, 1);
  }
  if (!g_link || !own || !p) fail("no link or piconet records", 0);
  // The switch in progress, the link in the new master's record, the FHS awaited.
  p->role = 1;
  p->offset = own->offset;
  g_link->piconet = p;
  SLC_RoleSwitchClear();
  SLC_switch.link = g_link;
  SLC_switch.old_piconet = own;
  SLC_switch.new_piconet = p;
  SLC_switch.role = SLC_SW_BECOME_SLAVE;
  SLC_switch.state = SLC_SW_IN_PROGRESS | SLC_SW_WAIT_ANSWER;
  SLC_switch.record[13] = 1;
  SLC_dispatcher.current_piconet = p;
  SLC_activity = {};
  SLC_activity.link = g_link;
  SLC_activity.piconet = p;
  SLC_activity.descriptor = &SLC_ActivityDescTable[28];
  SLC_activity.ap.mode = 1;
  for (size_t i = 0; i < PFAL_LC_FHS_BYTES; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PACKET + i, g_in[6 + i]);
  pfal_bb_out(BB_RX_STATUS, g_in[0]);
  pfal_bb_out(BB_RX_HEADER, word_at(g_in + 1));
  if (g_in[5] & 0x80) pfal_bb_out(BB_ABORT, 1);
  SLC_FrameReset();
  SLC_ActivityCtx* done = &SLC_frame.snapshot;
  *done = SLC_activity;
  const SLC_ActivityDesc& d = SLC_ActivityDescTable[28];
  (void)d.rx_done(done);
  (void)d.post_rx(done);
  (void)d.tx_setup(&SLC_activity);
  pfal_bb_out(BB_RX_STATUS, 0);
  if (SLC_switch.state & SLC_SW_NEW_TIMING) {
    const uint8_t lt = g_link->lt_addr;
    if (lt == 0 || lt > 7) fail("LT_ADDR of the new slave link", lt);
    if (p->lt_slots[lt] != g_link->lm) fail("LT_ADDR table entry", lt);
  }
  // The next input starts from the master link as it was.
  for (uint32_t lt = 0; lt < 8; ++lt) {
    p->lt_slots[lt] = nullptr;
    p->lt_words[lt] = 0;
  }
  p->role = 0;
  g_link->piconet = own;
  g_link->lt_addr = 1;
  own->lt_slots[1] = g_link->lm;
  own->lt_words[1] = 1;
  SLC_RoleSwitchClear();
  SLC_dispatcher.current_piconet = own;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return llm_fuzz::receive_input(data, size, kHead, 0, &g_in, &g_size, receive);
}
