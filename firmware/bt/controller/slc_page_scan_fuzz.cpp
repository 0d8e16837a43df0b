// Fuzz target: what a pager leaves in the baseband during the chip's slave
// response. The firmware boots once with a link reserved for the page scan; each
// input is {receive status, packet header word, abort flags, 18 FHS bytes}: the
// words go to registers 0x100 and 0x138 as the hardware leaves them, the FHS to
// exchange memory 0xC74. The response frame (descriptor 17) runs as the frame
// interrupt runs it: the FHS judged, the ID answer and the new slave link formed
// from it. A formed link must have an LT_ADDR of 1 to 7 (never the broadcast's
// 0) in its piconet's table, the response state must be one of the page scan's,
// and the firmware must keep running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bt_buf.h"
#include "bt_llm.h"
#include "llm_connmngr.h"
#include "llm_fuzz_support.h"
#include "llm_hci_cmd.h"
#include "llm_scan_jobs.h"
#include "pfal_lc.h"
#include "pfal_lc_fhs.h"
#include "pfal_lc_regs.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scan.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {

constexpr size_t kHead = 6 + PFAL_LC_FHS_BYTES;  // status, header, flags, FHS
const uint8_t* g_in;
size_t g_size;

uint32_t word_at(const uint8_t* p) { return uint32_t{p[0]} | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

void fail(const char* what, unsigned value) {
  std::fprintf(stderr, "%s: %u\n", what, value);
  std::abort();
}

void receive() {
  static bool ready;
  if (!ready) {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();  // the frame chain stays out of the receptions
    LLM_hciSettings.scan_enable = 2;
    LLM_cmScanUpdate();  // the link the page scan sets a connection up on
    ready = true;
  }
  LLM_LinkRecord* link = LLM_pageScanRec.setup_link;
  if (!link || !link->piconet) fail("no page-scan link", 0);
  SYS_DB_PiconetRecord* p = link->piconet;
  // The response in progress: its job in the scan link's piconet, the countdown.
  SLC_DispatchJob* job = nullptr;
  SLC_GetDispatchBuffer(&job);
  if (!job) fail("no dispatcher buffer", 0);
  job->kind = 14;
  SLC_pageScan.response_job = job;
  SLC_pageScan.countdown = static_cast<uint8_t>(1 + g_in[5] % 4);
  SLC_pageScanCoex.response_state = 131;
  link->state = 12;
  SLC_dispatcher.current_piconet = p;
  SLC_activity = {};
  SLC_activity.link = link;
  SLC_activity.piconet = p;
  SLC_activity.descriptor = &SLC_ActivityDescTable[17];
  SLC_activity.ap.mode = 1;
  for (size_t i = 0; i < PFAL_LC_FHS_BYTES; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PACKET + i, g_in[6 + i]);
  pfal_bb_out(BB_RX_STATUS, g_in[0]);
  pfal_bb_out(BB_RX_HEADER, word_at(g_in + 1));
  if (g_in[5] & 0x80) pfal_bb_out(BB_ABORT, 1);
  SLC_FrameReset();
  SLC_ActivityCtx* done = &SLC_frame.snapshot;
  const SLC_ActivityDesc& d = SLC_ActivityDescTable[17];
  (void)d.rx_done(done);
  (void)d.post_rx(done);
  if (SLC_frame.response_required) (void)d.tx_setup(&SLC_activity);
  pfal_bb_out(BB_RX_STATUS, 0);
  const uint8_t state = SLC_pageScanCoex.response_state;
  if (state != 131 && state != 132 && state != 133) fail("response state", state);
  if (SLC_pageScan.fhs_received) {
    SLC_pageScan.fhs_received = 0;
    const uint8_t lt = link->lt_addr;
    if (lt == 0 || lt > 7) fail("LT_ADDR of the new slave", lt);
    if (p->lt_slots[lt] != link->lm) fail("LT_ADDR table entry", lt);
    p->lt_slots[lt] = nullptr;
    p->lt_words[lt] = 0;
  }
  // The next input starts from the reservation as the link manager made it.
  if (SLC_DispatchJob* left = SLC_pageScan.response_job) {
    if (left->queued_in) (void)BT_BufQueueRemove(left->queued_in, SLC_JobBuf(left));
    BT_BufFree(SLC_JobBuf(left));
  }
  SLC_pageScan.response_job = nullptr;
  SLC_pageScanCoex.response_state = 0;
  link->state = 0;
  link->lt_addr = 0;
  p->offset = {0, 0};
  SLC_dispatcher.current_piconet = SYS_DB_piconets[SYS_DB_PICONETS - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return llm_fuzz::receive_input(data, size, kHead, 0, &g_in, &g_size, receive);
}
