// The initiator in the frame interrupt: what it hears in its window (42), the
// CONNECT_REQ to an accepted advertiser and the master connection it creates
// (43), and the listening that goes on after a refused advertiser (57).
#include <cstring>

#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_acl.h"
#include "slc_afh.h"
#include "slc_frame.h"
#include "slc_le.h"
#include "slc_le_conn.h"
#include "slc_notify.h"
#include "sys_db.h"

SLC_LeInitiator SLC_leInit;

namespace {
constexpr uint8_t kAdvInd = 0, kAdvDirectInd = 1;
constexpr uint16_t kProtected60 = 0x803C;

SLC_LeScanRecord& initiating() { return SLC_leScan[1]; }
uint32_t frame_clock() { return (SYS_DB_GetPiconetClock(SYS_DB_piconets[3]) + 4) & BT_CLOCK_MASK & ~3u; }
bool targets_us(const uint8_t* target, bool random) {
  if (random) return SLC_leOwn.initiator_type == 1 && std::memcmp(target, SLC_leOwn.initiator, 6) == 0;
  const uint8_t* own = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return own && std::memcmp(target, own, 6) == 0;
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

// A connectable advertisement from the advertiser we connect to (or one in the
// white list under the filter policy; a directed one must name us) brings the
// CONNECT_REQ (the next descriptor 43); anything else is refused and the
// window listens on (57).
uint32_t SLC_LeInitRx(SLC_ActivityCtx*) {
  SLC_LeScanRecord& r = initiating();
  SLC_frame.ack_next_tx = 0;
  const uint32_t st = pfal_bb_in(BB_RX_STATUS);
  if ((st & 0x90) != 0x90) return 0;
  SLC_frame.flags = static_cast<uint16_t>((SLC_frame.flags | SLC_FF_RX_RAN) & ~SLC_FF_PAYLOAD_OK);
  bool ok = false;
  if (!(st & 0x44)) {
    SLC_frame.flags |= SLC_FF_PAYLOAD_OK;
    PFAL_LC_ReadLeAdvRxHeader();
    const uint8_t* area = PFAL_LC_SetLeRxArea();
    const uint8_t h = SLC_frame.le_ant_rx;
    const uint8_t type = h & 0xF;
    const uint8_t tx_add = h >> 6 & 1;
    ok = (type == kAdvInd && SLC_frame.le_rx_length >= 6) || (type == kAdvDirectInd && SLC_frame.le_rx_length == 12);
    SLC_leListIndex = SLC_LE_NO_LIST_INDEX;
    if (ok && (r.filter_policy & 1))
      ok = SLC_WhiteListAccepts(1, area, tx_add) != 0;
    else if (ok)
      ok = SLC_PeerAddressMatches(SLC_leInit.peer, SLC_leInit.peer_type, area, tx_add) != 0;
    if (ok && type == kAdvDirectInd) ok = targets_us(area + 6, h >> 7 & 1);
    if (ok && SLC_leInit.min_rssi_set) ok = PFAL_LC_ReadSignalLevel() >= SLC_leInit.min_rssi;
    ok = ok && !SLC_leInit.connected && SLC_LeConnOf(SLC_leInit.link);
  }
  if (ok) {
    SLC_activity.descriptor = &SLC_ActivityDescTable[43];
    PFAL_LC_lePreEventHook = PFAL_LC_SetupLeTx;
    return 1;
  }
  pfal_bb_out(BB_ABORT, 1);
  SLC_activity.descriptor = &SLC_ActivityDescTable[57];
  return 0;
}

uint32_t SLC_LeInitExit(SLC_ActivityCtx*) {
  SLC_LeScanWindowEnd(&initiating(), frame_clock());
  return 0;
}

uint32_t SLC_LeInitListenEnd(SLC_ActivityCtx*) {
  if (SLC_frame.ack_next_tx) (void)SLC_LeBuildReport(0);
  SLC_LeScanWindowEnd(&initiating(), frame_clock());
  return 0;
}

// The CONNECT_REQ: the first anchor from the clock now, at least 7 ticks ahead,
// its transmit window offset and size into the link-layer data, then the PDU.
uint32_t SLC_LeConnectReqTx(SLC_ActivityCtx* a) {
  SLC_LeConn* c = SLC_LeConnOf(SLC_leInit.link);
  pfal_bb_out(BB_TX_GATHER_PTR, PFAL_BB_EXCHANGE + BB_XM_TX_GATHER);
  pfal_bb_out_masked(0x37C, 0x04, 0x04);
  if (c) {
    const uint32_t clock = SYS_DB_GetPiconetClock(a && a->piconet ? a->piconet : SYS_DB_piconets[3]);
    const uint32_t interval_slots = 2u * (c->cur.interval ? c->cur.interval : 1);
    uint32_t anchor = SLC_LeFirstAnchor(clock, 0, interval_slots);
    anchor = SLC_LeAdvanceAnchor(anchor, interval_slots, clock, 7);
    uint16_t offset = 0;
    uint8_t size = 1;
    SLC_LeWindowOffset(clock, anchor, &offset, &size);
    c->cur.window_offset = offset;
    c->cur.window_size = size;
    c->anchor = anchor;
    SLC_leInit.request_clock = clock;
    SLC_leConnReqData[7] = size;
    put16(SLC_leConnReqData + 8, offset);
  }
  (void)PFAL_LC_BuildConnectReq();
  if (a) a->ap.coex_priority = SLC_leConfig[21];
  return 1;
}

// The CONNECT_REQ went out: the master connection exists. The initiator's
// window job becomes its first connection event (kind 51) at the first anchor.
uint32_t SLC_LeMasterConnect(SLC_ActivityCtx* a) {
  SLC_frame.snapshot = SLC_activity;
  LLM_LinkRecord* link = SLC_leInit.link;
  SLC_LeConn* c = SLC_LeConnOf(link);
  SLC_LeScanRecord& r = initiating();
  SLC_DispatchJob* job = r.init_job ? r.init_job : r.window_job;
  SYS_DB_PiconetRecord* p = a && a->piconet ? a->piconet : SYS_DB_piconets[3];
  if (!c || !job || !p) return 0;
  const uint8_t* area = PFAL_LC_LeRxArea();
  c->peer_type = SLC_frame.le_ant_rx >> 6 & 1;
  std::memcpy(c->peer, area, 6);
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  std::memset(job, 0, sizeof *job);
  job->kind = 51;
  job->context = reinterpret_cast<uintptr_t>(link);
  job->priority = kProtected60;
  job->duration = 4;
  job->instant = SLC_LeEventInstant(c);
  c->event_job = job;
  r.init_job = r.window_job = nullptr;
  r.running = 0;
  if (SLC_leActiveScan == &r) SLC_leActiveScan = nullptr;
  link->piconet = p;
  SLC_DispatcherPost(job, &p->jobs);
  ++SLC_leNewConnections;
  c->slave = 0;
  c->phase = 0;
  c->variant = 0;
  c->event_counter = 0;
  c->events_without_rx = 0;
  c->unmapped = SLC_LeNextUnmapped(0, c->cur.hop);
  SLC_AFH_BuildRemapTable(c->remap, c->map);
  c->timeout_slots = static_cast<uint16_t>(16u * c->cur.timeout);
  link->state = SLC_LE_LINK_STATE;
  link->interval = static_cast<uint16_t>(2 * c->cur.interval);
  link->le_access_address = c->channel.access_address;
  if (SLC_AclLink* s = SLC_AclLinkOf(link)) {
    s->tx_seqn = 0;
    s->last_rx_seqn = 0;
    s->state = 0;
    // An LE link carries L2CAP data from its first event (no set-up phase before it).
    s->service_flags |= 0x08 | 0x04;
  }
  c->enc = 0;  // plain until the link manager starts encryption
  c->cipher = nullptr;
  ++p->le_count;
  SLC_leInit.connected = 1;
  SLC_NotifyLinkManager(147, reinterpret_cast<uintptr_t>(link), 0);
  c->last_sync = SYS_DB_GetNativeClock();
  link->last_activity = c->last_sync;
  PFAL_LC_lePreEventHook = PFAL_LC_SetupLeTx;
  return 0;
}

uint32_t SLC_LeConnectReqExit(SLC_ActivityCtx*) {
  if (PFAL_LC_GetEventEndRequest()) {
    SLC_activity.descriptor = &SLC_ActivityDescTable[42];
    SLC_LeScanWindowEnd(&initiating(), frame_clock());
  }
  return 0;
}
