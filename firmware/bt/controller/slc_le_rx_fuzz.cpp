// Fuzz target: what a device on the LE air leaves in the baseband for the LE
// receive callbacks. The firmware boots once; each input is {receive status,
// LE header byte, length, selector, payload}: status, header byte and length go
// to registers 0x100 and 0x134 as the hardware leaves them (the length is the
// sender's to choose, up to 255), the payload to the LE receive area. The
// selector picks the callback: the advertiser's window (a SCAN_REQ or
// CONNECT_REQ to the set, which may make a slave connection), a passive or
// active scan window, the SCAN_RSP awaited after a SCAN_REQ, the initiator's
// window and its listening on, a master connection event (the data PDU's
// acknowledgement and delivery), or an encrypted slave connection event (the
// widened window's latch, the MIC judged, the MIC bytes removed); their frame
// ends build the reports. Selector bit 3 turns the filter policies on (white
// list, with one device known to the resolving list by a private address), bit 4
// makes the set a directed one for that device. The link is slave-side: its
// subrate sub-record gives the slave connection its LE event record. Every
// report queued must hold at most 31 data bytes and fit its buffer, and the
// firmware must keep running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "bt_buf.h"
#include "bt_llm.h"
#include "hif_server.h"
#include "llm_fuzz_support.h"
#include "llm_lmp.h"
#include "pfal_lc.h"
#include "pfal_lc_le.h"
#include "pfal_lc_regs.h"
#include "slc_frame.h"
#include "slc_le.h"
#include "slc_le_conn.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_le_store.h"

namespace {

constexpr size_t kHead = 4;  // status, header byte, length, selector
const uint8_t* g_in;
size_t g_size;
SYS_DB_AdvSet g_sets[SYS_DB_ADV_SETS];
const uint8_t kAdvA[6] = {0x52, 0x4C, 0x45, 0x10, 0x20, 0xC0};
// A device known by its identity (in the white list) and its last private address.
const uint8_t kIdentity[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x00};
const uint8_t kRpa[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x4A};
LLM_LinkRecord g_link;
LLM_LmRecord g_lm;
LLM_SubrateRecord g_subrate;
SLC_LeConn g_conn;
PFAL_CRYPTO_LeRecord g_cipher;

void set_up() {
  static bool done;
  if (done) return;
  done = true;
  SLC_SchedulerStop();
  PFAL_LC_StopBaseband();  // the frame chain stays out of the receptions
  SYS_DB_advSets = g_sets;
  g_sets[0].adv_type = 0;
  std::memcpy(g_sets[0].adv_addr, kAdvA, 6);
  g_sets[0].active = 1;
  SLC_leScan[0].mode = 1;
  SLC_leScan[0].backoff.limit = 1;
  std::memcpy(SLC_leScan[0].requested, kAdvA, 6);
  // An LE link whose connection record serves the initiator, the advertiser's
  // slave connection and the connection events.
  g_link.link_index = 21;
  g_link.handle = 21;
  g_link.piconet = SYS_DB_piconets[3];
  g_link.lm = &g_lm;
  g_lm.subrate = &g_subrate;
  g_conn.link = &g_link;
  g_conn.cur.interval = 24;
  g_conn.cur.hop = 7;
  SLC_leConns[0] = &g_conn;
  SLC_leInit.link = &g_link;
  std::memcpy(SLC_leInit.peer, kAdvA, 6);
  g_sets[0].conn = &g_conn;
  (void)SYS_FilterListAdd(&SYS_DB_whiteList, kIdentity, 0);
  const uint8_t irk[16] = {1};
  if (SYS_ResolvAdd(irk, irk, kIdentity, 0) == 0) std::memcpy(SYS_resolvList.entries[0].last_rpa, kRpa, 6);
}

void check_reports() {
  const uint16_t room = BT_StaticPools[SLC_LE_REPORT_POOL].payload_size;
  while (uint8_t* b = BT_BufQueueGet(&BT_Queues[BT_Q_LE_REPORTS])) {
    if (b[10] > 31 || 11u + b[10] + 5 > room) {
      std::fprintf(stderr, "a report of %u data bytes\n", b[10]);
      std::abort();
    }
    BT_BufFree(b);
  }
}

void receive() {
  set_up();
  SLC_activity = {};
  SLC_activity.piconet = SYS_DB_piconets[3];
  SLC_activity.le_bytes[4] = 0;
  SLC_activity.ant_word = 0;
  const uint8_t sel = g_in[3] & 7;
  static const uint32_t kDesc[8] = {45, 39, 40, 41, 42, 57, 47, 48};
  SLC_activity.descriptor = &SLC_ActivityDescTable[kDesc[sel]];
  SLC_activity.ant_word = sel == 4 || sel == 5 ? 1 : 0;
  if (sel == 6 || sel == 7) SLC_activity.link = &g_link;
  if (sel == 7) {
    g_conn.slave = 1;
    g_conn.first_rx = 1;
    g_conn.enc = 0x03;
    g_conn.cipher = &g_cipher;
  }
  const bool filtering = g_in[3] & 0x08, directed = g_in[3] & 0x10;
  SLC_leScan[0].filter_policy = SLC_leScan[1].filter_policy = filtering ? 1 : 0;
  g_sets[0].filter_policy = filtering ? 3 : 0;
  g_sets[0].adv_type = directed ? 1 : 0;
  g_sets[0].peer_addr_type = 0;
  std::memcpy(g_sets[0].peer_addr, kIdentity, 6);
  SLC_leInit.connected = 0;
  SLC_FrameReset();
  const size_t n = g_size - kHead;
  for (size_t i = 0; i < n; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i, g_in[kHead + i]);
  pfal_bb_out(BB_RX_STATUS, g_in[0]);
  pfal_bb_out(BB_RX_LE_HEADER, g_in[1] | uint32_t{g_in[2]} << 16);
  SLC_ActivityCtx* done = &SLC_frame.snapshot;
  const SLC_ActivityDesc& d = *done->descriptor;
  (void)d.rx_done(done);
  if (sel == 3) SLC_frame.rx_armed = 1;
  if (sel == 6 || sel == 7) (void)d.post_rx(done);
  (void)d.frame_end(done);
  g_conn.slave = 0;
  g_conn.enc = 0;
  g_conn.cipher = nullptr;
  pfal_bb_out(BB_RX_STATUS, 0);
  check_reports();
  // The window plans leave the scan job alone: none runs here.
  SLC_leScan[0].running = 0;
  SLC_leScan[1].running = 0;
  // A slave connection made of a CONNECT_REQ goes again; its job is not run here.
  if (SLC_DispatchJob* job = g_conn.event_job) {
    if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
    BT_BufFree(SLC_JobBuf(job));
    g_conn.event_job = nullptr;
  }
  for (BT_BufQueue* q :
       {&g_link.host_queue, &hif_host_acl_queue, &BT_Queues[BT_Q_LLM_FRAME], &g_lm.queues[LLM_Q_LMP_RX]})
    while (uint8_t* b = BT_BufQueueGet(q)) BT_BufFree(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return llm_fuzz::receive_input(data, size, kHead, 255, &g_in, &g_size, receive);
}
