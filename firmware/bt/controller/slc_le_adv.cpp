// The frame interrupt's advertising descriptors: an advertising PDU without a
// listening window (44), connectable or scannable advertising with one (45),
// the SCAN_RSP after an accepted SCAN_REQ (46) and directed advertising (53),
// and the advertiser's judgement of what it hears in its window.
#include <cstring>

#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_frame.h"
#include "slc_le.h"
#include "slc_le_conn.h"
#include "slc_notify.h"
#include "sys_db.h"

SLC_LeAdvStats SLC_leAdvStats;

namespace {
constexpr uint32_t kReg37C = 0x37C;
constexpr uint8_t kScanReq = 3, kConnectReq = 5;

SLC_ActivityCtx& next() { return SLC_activity; }
SLC_LeConn* g_accepted;  // the slave connection a CONNECT_REQ made in this frame

void program_offset(const SYS_DB_PiconetRecord* p) {
  if (!p) return;
  pfal_bb_out(BB_CLK_OPERAND, p->offset.clock);
  pfal_bb_out(BB_CLK_OPERAND + 4, p->offset.fraction);
  pfal_bb_out(BB_CLK_CMD, BB_CLK_SET_OFFSET);
}
const SYS_DB_AdvSet* set_of(const SLC_ActivityCtx* a) {
  const uint8_t i = a ? a->le_bytes[4] : 0xFF;
  return SYS_DB_advSets && i < SYS_DB_ADV_SETS ? &SYS_DB_advSets[i] : nullptr;
}
void reject(void) { pfal_bb_out(BB_ABORT, 1); }
}  // namespace

// Advertising descriptors: the piconet's offset, the advertising CRC with the
// receiver's bit 6 clear, and the advertising transmit set-up as the hook.
void SLC_LeAdvChannelSetup(void) {
  program_offset(next().piconet);
  PFAL_LC_SetupLeAdvCrcRx();
  PFAL_LC_lePreEventHook = PFAL_LC_SetupLeAdvTx;
}
uint32_t SLC_LeAdvTx(SLC_ActivityCtx* a) {
  const SYS_DB_AdvSet* set = set_of(a);
  pfal_bb_out(BB_TX_GATHER_PTR, PFAL_BB_EXCHANGE + BB_XM_TX_GATHER);
  (void)PFAL_LC_BuildAdvPdu(set ? set->adv_type : 0);
  return 1;
}
uint32_t SLC_LeAdvTxListening(SLC_ActivityCtx* a) {
  const uint32_t n = SLC_LeAdvTx(a);
  pfal_bb_out_masked(kReg37C, 0x04, 0x04);
  return n;
}
uint32_t SLC_LeNoRx(SLC_ActivityCtx*) {
  pfal_bb_out(BB_RX_STATUS, 0);
  SLC_frame.snapshot = SLC_activity;
  return 0;
}
uint32_t SLC_LeAdvListen(SLC_ActivityCtx*) {
  PFAL_LC_SetupLeScanRxShort();
  pfal_bb_out_masked(BB_RX_CTRL, 0x03, 0x03);
  pfal_bb_out(BB_RX_STATUS, 0);
  SLC_frame.snapshot = SLC_activity;
  return 1;
}
uint32_t SLC_LeScanRspTx(SLC_ActivityCtx*) {
  pfal_bb_out(BB_TX_GATHER_PTR, PFAL_BB_EXCHANGE + BB_XM_TX_GATHER);
  (void)PFAL_LC_BuildScanRsp();
  PFAL_LC_lePreEventHook = PFAL_LC_SetupLeAdvTx;
  next().ap.coex_priority = SLC_leConfig[21];
  ++SLC_leAdvStats.scan_rsp;
  return 1;
}
uint32_t SLC_LeAdvFrameEnd(SLC_ActivityCtx* done) {
  if ((SLC_frame.flags & (SLC_FF_RX_RAN | SLC_FF_PAYLOAD_OK)) == (SLC_FF_RX_RAN | SLC_FF_PAYLOAD_OK))
    ++SLC_leAdvStats.good_rx;
  SLC_LeConn* c = g_accepted;
  g_accepted = nullptr;
  if (c && SLC_frame.rx_armed && SLC_frame.ack_next_tx) {
    // The set's advertising ends with the connection.
    if (SYS_DB_AdvSet* set = const_cast<SYS_DB_AdvSet*>(set_of(done))) {
      if (set->job) SLC_CancelJob(set->job);
      set->job = nullptr;
      set->active = 0;
    }
    SLC_NotifyLinkManager(147, reinterpret_cast<uintptr_t>(c->link), 0);
  }
  return 0;
}

// What the advertiser heard in its window: a SCAN_REQ to its address while it is
// scannable is answered with the SCAN_RSP (the next descriptor 46); anything
// else, a CRC error or an abort ends the event.
uint32_t SLC_LeAdvertiserRx(SLC_ActivityCtx* done) {
  const uint32_t st = pfal_bb_in(BB_RX_STATUS);
  if ((st & 0x90) != 0x90) return 0;
  SLC_frame.flags = static_cast<uint16_t>((SLC_frame.flags | SLC_FF_RX_RAN) & ~SLC_FF_PAYLOAD_OK);
  if (st & 0x44) {
    reject();
    return 0;
  }
  SLC_frame.flags |= SLC_FF_PAYLOAD_OK;
  PFAL_LC_ReadLeAdvRxHeader();
  uint8_t* area = PFAL_LC_SetLeRxArea();
  const SYS_DB_AdvSet* set = set_of(done);
  const uint8_t h = SLC_frame.le_ant_rx;
  const uint8_t type = h & 0xF;
  const bool to_us = set && (h >> 7 & 1) == (set->own_addr_type & 1) && SLC_frame.le_rx_length >= 12 &&
                     std::memcmp(area + 6, set->adv_addr, 6) == 0;
  // Directed advertising takes a CONNECT_REQ from its peer only; otherwise the
  // filter policy names the white list for requests (bit 0) and connections (bit 1).
  SLC_leListIndex = SLC_LE_NO_LIST_INDEX;
  const bool allowed_peer = [&] {
    const uint8_t tx_add = h >> 6 & 1;
    if (set && set->adv_type == 1 && type == kConnectReq)
      return SLC_PeerAddressMatches(set->peer_addr, set->peer_addr_type, area, tx_add) != 0;
    const uint8_t bit = type == kScanReq ? 0x01 : 0x02;
    return SLC_WhiteListAccepts(set && (set->filter_policy & bit), area, tx_add) != 0;
  }();
  if (type == kScanReq && to_us && allowed_peer && SLC_frame.le_rx_length == 12 &&
      (set->adv_type == 0 || set->adv_type == 2)) {
    next().descriptor = &SLC_ActivityDescTable[46];
    SLC_frame.ack_next_tx = 1;
    return 1;
  }
  // A CONNECT_REQ to a connectable set from an allowed initiator makes the
  // slave connection; one that cannot be followed (invalid parameters, no job
  // for the first event) is ignored and advertising goes on.
  if (type == kConnectReq) {
    const bool valid = SLC_frame.le_rx_length == 34 && SLC_LeConnectReqValid(area + 12);
    const bool connectable = set && (set->adv_type == 0 || set->adv_type == 1);
    if (valid && to_us && connectable && allowed_peer && set->conn &&
        SLC_LeCreateSlave(set->conn, area, h >> 6 & 1, area + 12)) {
      g_accepted = set->conn;
      SLC_frame.ack_next_tx = 1;
      SLC_frame.rx_armed = 1;
      reject();
      return 0;
    }
    ++SLC_leAdvStats.ignored;
    if (!valid) ++SLC_leAdvStats.invalid_connect;
  }
  reject();
  return 0;
}

bool SLC_LeConnectReqValid(const uint8_t lldata[22]) {
  if (!lldata) return false;
  const uint8_t window_size = lldata[7];
  const uint16_t interval = static_cast<uint16_t>(lldata[10] | lldata[11] << 8);
  const uint8_t hop = lldata[21] & 0x1F;
  uint32_t used = 0;
  for (uint32_t c = 0; c < 37; ++c) used += lldata[16 + c / 8] >> (c % 8) & 1;
  return interval != 0 && window_size != 0 && hop >= 5 && hop <= 16 && used >= 2;
}

