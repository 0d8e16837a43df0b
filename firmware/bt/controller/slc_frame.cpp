// The frame interrupt's activity interface: frame-start reset, the shared
// channel, receive and frame-end callbacks, the descriptor, receive-dispatch and
// packet-type tables, and the transmit scatter list.
#include "slc_frame.h"
#include "slc_le.h"
#include "slc_le_conn.h"

#include <cstring>
#include <initializer_list>

#include "ant_baseband.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "pfal_lc_regs.h"
#include "pfal_lc.h"
#include "slc_acl.h"
#include "pfal_lc_rxchain.h"
#include "slc_acl_frag.h"
#include "slc_acl_rx.h"
#include "slc_link_book.h"
#include "slc_afh.h"
#include "slc_csb.h"
#include "slc_dut.h"
#include "slc_inquiry.h"
#include "slc_page.h"
#include "slc_scan.h"
#include "slc_scheduler.h"
#include "slc_bcast.h"
#include "slc_switch.h"
#include "slc_voice_frames.h"

SLC_ActivityCtx SLC_activity;
SLC_FrameCtx SLC_frame;
uint8_t SLC_frameStarted;
uint8_t SLC_voicePending;
uint8_t SLC_aclDataThisFrame;
uint32_t SLC_frameFaults;
uint32_t SLC_linkStatisticsRuns;
uint8_t SLC_txScatterCount;

namespace {

constexpr const char* kFile = "SLC_FrameInt";
constexpr uint32_t kScatterMax = 8;  // entries, the terminating zero entry included

void fault(uint32_t line) {
  ++SLC_frameFaults;
  PFAL_DBG_Fault(kFile, line);
}

// Rows 0-4 of the packet-type table; an entry is {max, second, slots, kind, header, 0}.
constexpr SLC_PacketTypeEntry E(uint16_t max, uint16_t second, uint8_t slots, uint8_t kind, uint8_t header) {
  return {max, second, slots, kind, header, 0};
}
constexpr SLC_PacketTypeEntry U = {0, 0, 1, 0, 0, 0};  // unlisted
constexpr SLC_PacketTypeEntry U3 = {0, 0, 3, 0, 0, 0};  // unlisted three-slot TYPE
constexpr SLC_PacketTypeEntry T0 = {0, 0, 1, 1, 0, 0};  // NULL
constexpr SLC_PacketTypeEntry T1 = {0, 0, 1, 2, 0, 0};  // POLL

}  // namespace

const SLC_PacketTypeEntry SLC_PacketTypeTable[5][16] = {
    {T0, T1, E(18, 18, 1, 7, 0), E(17, 17, 1, 3, 1), E(27, 27, 1, 3, 1), E(10, 0, 1, 5, 0), E(20, 0, 1, 5, 0),
     E(30, 0, 1, 5, 0), E(19, 9, 1, 4, 1), E(29, 0, 1, 8, 1), E(121, 27, 3, 3, 2), E(183, 27, 3, 3, 2), U3, U3,
     E(224, 183, 5, 3, 2), E(339, 183, 5, 3, 2)},
    {T0, T1, E(18, 18, 1, 7, 0), E(17, 17, 1, 3, 1), E(54, 54, 1, 3, 2), U, E(20, 0, 1, 5, 0), E(30, 0, 1, 5, 0),
     E(83, 83, 1, 3, 2), E(29, 0, 1, 8, 1), E(367, 367, 3, 3, 2), E(552, 552, 3, 3, 2), U, U,
     E(679, 679, 5, 3, 2), E(1021, 1021, 5, 3, 2)},
    {T0, T1, U, U, U, U, U, E(30, 0, 1, 6, 0), U, U, U, U, E(120, 0, 3, 6, 0), E(180, 0, 3, 6, 0), U, U},
    {T0, T1, U, U, U, U, E(60, 60, 1, 6, 0), E(90, 90, 1, 6, 0), U, U, U3, U3, E(360, 360, 3, 6, 0),
     E(540, 540, 3, 6, 0), U, U},
    {T0, T1, U, E(17, 17, 1, 3, 1), E(27, 27, 1, 3, 1), U, U, U, U, U, E(121, 27, 3, 3, 2), E(183, 27, 3, 3, 2),
     U3, U3, E(224, 183, 5, 3, 2), E(339, 183, 5, 3, 2)},
};

void SLC_ChannelSetupNone(void) {}
uint32_t SLC_DoneNone(SLC_ActivityCtx*) { return 0; }

uint32_t SLC_TxSetupNone(SLC_ActivityCtx*) {
  pfal_bb_out(BB_COEX_WORD, 0);
  return 1;
}
uint32_t SLC_RxSetupNone(SLC_ActivityCtx*) {
  pfal_bb_out(BB_COEX_WORD, 0);
  return 0;
}

namespace {
constexpr SLC_ActivityDesc kEmpty = {SLC_ChannelSetupNone, SLC_TxSetupNone, SLC_RxSetupNone, SLC_DoneNone,
                                     SLC_DoneNone,         SLC_DoneNone,    SLC_DoneNone};
struct DescTable {
  SLC_ActivityDesc rows[SLC_DESCRIPTORS];
};
constexpr DescTable build_descriptors() {
  DescTable t{};
  for (SLC_ActivityDesc& d : t.rows) d = kEmpty;
  t.rows[SLC_DESC_IDLE].channel_setup = SLC_ChannelSetupAuto;
  // The ACL master and slave rows: their channel, receive and frame-end
  // callbacks are shared; receive judgement comes with the ACL receive path.
  t.rows[SLC_DESC_ACL_MASTER] = {SLC_ChannelSetupMaster, SLC_AclTxSetup,     SLC_RxSetupAcl, SLC_AclRxDone,
                                 SLC_PostRxCommon,       SLC_FrameEndMaster, SLC_DoneNone};
  t.rows[SLC_DESC_ACL_SLAVE] = {SLC_ChannelSetupSlave, SLC_AclTxSetup,    SLC_RxSetupAcl, SLC_AclRxDone,
                                SLC_PostRxCommon,      SLC_FrameEndSlave, SLC_DoneNone};
  t.rows[11] = t.rows[SLC_DESC_ACL_MASTER];  // ACL poll in sniff, master
  // The broadcast on LT_ADDR 0: sent, never answered.
  t.rows[SLC_DESC_BROADCAST] = {SLC_ChannelSetupMaster, SLC_BroadcastTx, SLC_BroadcastRxSetup, SLC_DoneNone,
                                SLC_DoneNone,           SLC_DoneNone,    SLC_DoneNone};
  // The role switch: becoming master, the FHS and its ID (26) and the first POLL
  // (27); becoming slave, the new master's FHS and its ID (28) and the first
  // exchange (29).
  t.rows[26] = {SLC_SwitchMasterChannelSetup, SLC_SwitchFhsTx, SLC_SwitchIdRxSetup, SLC_SwitchIdRxDone,
                SLC_DoneNone,                 SLC_DoneNone,    SLC_DoneNone};
  t.rows[27] = {SLC_ChannelSetupMaster, SLC_SwitchMasterPoll, SLC_RxSetupAcl,     SLC_SwitchMasterRxDone,
                SLC_PostRxCommon,       SLC_FrameEndMaster,   SLC_DoneNone};
  t.rows[28] = {SLC_ChannelSetupSlave, SLC_SwitchIdTx, SLC_SwitchFhsRxSetup, SLC_SwitchFhsRxDone,
                SLC_SwitchFhsRx,       SLC_DoneNone,   SLC_DoneNone};
  t.rows[29] = {SLC_SwitchSlaveSetup, SLC_SwitchSlaveTx, SLC_RxSetupAcl, SLC_SwitchSlaveRxDone,
                SLC_DoneNone,         SLC_DoneNone,      SLC_DoneNone};
  // The AFH assessment window: the channels, the measurement (started with the
  // transmit and again with the receive set-up) and its results.
  t.rows[SLC_DESC_AFH] = {SLC_AFH_ProgramChannels, SLC_AFH_StartMeasure, SLC_AFH_StartMeasureRx,
                          SLC_AFH_MeasureDone,     SLC_PostRxCommon,     SLC_FrameEndAssessment,
                          SLC_DoneNone};
  // Inquiry: ID trains and the FHS of a responder (10), its extended inquiry
  // response (37).
  t.rows[10] = {SLC_InquiryChannelSetup, SLC_InquiryIdTx,  SLC_InquiryFhsRxSetup, SLC_InquiryRxDone,
                SLC_InquiryFhsRx,        SLC_InquiryResult, SLC_DoneNone};
  t.rows[37] = {SLC_ChannelSetupNone, SLC_TxSetupNone, SLC_EirRxSetup, SLC_EirRxDone,
                SLC_EirRx,            SLC_InquiryResultEir, SLC_DoneNone};
  // Inquiry scan: the window and its FHS response (19), the extended inquiry
  // response after it (38).
  t.rows[SLC_DESC_INQUIRY_SCAN] = {SLC_InquiryScanChannelSetup, SLC_InquiryScanTx, SLC_InquiryScanRxSetup,
                                   SLC_InquiryScanRxDone,       SLC_DoneNone,      SLC_DoneNone,
                                   SLC_DoneNone};
  t.rows[SLC_DESC_EIR_TX] = {SLC_ChannelSetupNone, SLC_EirTx,    SLC_EirTxRxSetup, SLC_DoneNone,
                             SLC_DoneNone,         SLC_DoneNone, SLC_DoneNone};
  // Page: the ID trains on the paged device's hop and the slave's answer (12).
  t.rows[12] = {SLC_PageChannelSetup, SLC_PageIdTx, SLC_PageRxSetup, SLC_PageRxDone,
                SLC_PagePostRx,       SLC_PageFrameEnd, SLC_DoneNone};
  // Page: the FHS to the answering device (13) and the first POLL to it (14).
  t.rows[13] = {SLC_PageChannelSetup, SLC_PageFhsTx, SLC_PageRxSetup, SLC_PageFhsAckRx,
                SLC_PagePostRx,       SLC_PageFrameEnd, SLC_DoneNone};
  t.rows[14] = {SLC_ChannelSetupMaster, SLC_PagePollTx,   SLC_RxSetupAcl, SLC_PageConnectRx,
                SLC_PagePostRx,         SLC_PageFrameEnd, SLC_DoneNone};
  // Page scan: the window on the anchor (15), the window that answers the pager's
  // ID (16), the slave response with the pager's FHS (17), the first frames as
  // the new master's slave (18).
  t.rows[15] = {SLC_PageScanChannelSetup, SLC_TxSetupNone, SLC_PageScanWindowRxSetup, SLC_PageScanRxDone,
                SLC_DoneNone,             SLC_DoneNone,    SLC_DoneNone};
  t.rows[16] = {SLC_PageScanChannelSetup,   SLC_PageScanResponseTx, SLC_PageScanResponseRxSetup,
                SLC_PageScanResponseRxDone, SLC_DoneNone,           SLC_DoneNone, SLC_DoneNone};
  t.rows[17] = {SLC_SlaveResponseChannelSetup, SLC_SlaveResponseTx, SLC_SlaveFhsRxSetup, SLC_SlaveFhsRxDone,
                SLC_SlaveFhsRx,                SLC_DoneNone,        SLC_DoneNone};
  t.rows[18] = {SLC_ChannelSetupSlave, SLC_SlaveFirstTx,  SLC_RxSetupAcl, SLC_AclRxDone,
                SLC_PostRxCommon,      SLC_FrameEndSlave, SLC_DoneNone};
  // LE advertising: without a listening window (44), with one (45, directed 53),
  // the SCAN_RSP after an accepted SCAN_REQ (46).
  t.rows[44] = {SLC_LeAdvChannelSetup, SLC_LeAdvTx, SLC_LeNoRx, SLC_DoneNone, SLC_DoneNone, SLC_DoneNone,
                SLC_DoneNone};
  t.rows[45] = {SLC_LeAdvChannelSetup, SLC_LeAdvTxListening, SLC_LeAdvListen, SLC_LeAdvertiserRx,
                SLC_DoneNone,          SLC_LeAdvFrameEnd,    SLC_DoneNone};
  t.rows[46] = {SLC_LeAdvChannelSetup, SLC_LeScanRspTx, SLC_LeNoRx, SLC_DoneNone, SLC_DoneNone, SLC_DoneNone,
                SLC_DoneNone};
  t.rows[53] = t.rows[45];
  // LE scanning: passive (39), active listening (40), SCAN_REQ sent (41).
  t.rows[39] = {SLC_LeScanChannelSetup, SLC_TxSetupNone, SLC_LeScanRxSetup, SLC_LeScanRx,
                SLC_DoneNone,           SLC_LeScanFrameEnd, SLC_DoneNone};
  t.rows[40] = {SLC_LeScanChannelSetup, SLC_TxSetupNone, SLC_LeScanRxSetup, SLC_LeActiveScanRx,
                SLC_DoneNone,           SLC_LeActiveScanFrameEnd, SLC_DoneNone};
  t.rows[41] = {SLC_LeScanChannelSetup, SLC_LeScanReqTx,  SLC_LeScanRspRxSetup, SLC_LeScanRspRx,
                SLC_DoneNone,           SLC_LeScanRspEnd, SLC_DoneNone};
  // LE initiating: listening (42), CONNECT_REQ sent (43), listening on after a
  // refused advertiser (57).
  t.rows[42] = {SLC_LeScanChannelSetup, SLC_TxSetupNone, SLC_LeScanRxSetup, SLC_LeInitRx,
                SLC_DoneNone, SLC_DoneNone, SLC_LeInitExit};
  t.rows[43] = {SLC_LeScanChannelSetup, SLC_LeConnectReqTx, SLC_LeMasterConnect, SLC_DoneNone,
                SLC_DoneNone, SLC_DoneNone, SLC_LeConnectReqExit};
  t.rows[57] = {SLC_LeScanChannelSetup, SLC_TxSetupNone, SLC_LeScanRxSetup, SLC_LeScanRx,
                SLC_DoneNone, SLC_LeInitListenEnd, SLC_DoneNone};
  // LE connection events, master (47, 49, 54) and slave (48, 50, 55, 56).
  for (uint32_t d : {47u, 48u, 49u, 50u, 54u, 55u, 56u})
    t.rows[d] = {SLC_LeConnChannelSetup, SLC_LeConnTx, SLC_LeConnRxSetup, SLC_LeConnRxDone,
                 SLC_LeConnRx, SLC_LeConnFrameEnd, SLC_LeConnClose};
  // The device under test: the tester's LMP and ACL (20), test packets and loopback (21).
  t.rows[20] = {SLC_ChannelSetupSlave, SLC_AclTxSetup,  SLC_DutRxSetup, SLC_DutRxDone,
                SLC_DutRxPayload,      SLC_DutFrameEnd, SLC_DoneNone};
  t.rows[21] = {SLC_ChannelSetupSlave, SLC_DutTx,       SLC_DutRxSetup, SLC_DutRxDone,
                SLC_DutRxPayload,      SLC_DutFrameEnd, SLC_DoneNone};
  // The enhanced production test: the control exchange, master (22) and slave (24,
  // which re-posts the test job), and the test packets, master (23) and slave (25).
  t.rows[22] = {SLC_ChannelSetupMaster, SLC_EptmControlTx,   SLC_RxSetupAcl,  SLC_EptmRxDone,
                SLC_EptmControlRx,      SLC_EptmConnectDone, SLC_DoneNone};
  t.rows[24] = {SLC_ChannelSetupSlave, SLC_EptmControlTx,   SLC_RxSetupAcl,  SLC_EptmRxDone,
                SLC_EptmControlRx,     SLC_EptmConnectDone, SLC_DoneNone};
  t.rows[23] = {SLC_ChannelSetupMaster, SLC_EptmTestTx, SLC_EptmRxSetup, SLC_EptmRxDone,
                SLC_EptmTestRx,         SLC_EptmTestEnd, SLC_DoneNone};
  t.rows[25] = {SLC_ChannelSetupSlave, SLC_EptmTestTx, SLC_EptmRxSetup, SLC_EptmRxDone,
                SLC_EptmTestRx,        SLC_EptmTestEnd, SLC_DoneNone};
  // The link controller's own test transmission (62).
  t.rows[SLC_DESC_LC_TEST] = {SLC_ChannelSetupNone, SLC_LcTestTx,     SLC_LcTestRxSetup, SLC_LcTestRxDone,
                              SLC_LcTestRx,         SLC_LcTestReport, SLC_DoneNone};
  // The connectionless slave broadcast (60) and the synchronization train (61).
  t.rows[60] = {SLC_ChannelSetupMaster, SLC_CsbTx,    SLC_CsbRxSetup, SLC_DoneNone,
                SLC_DoneNone,           SLC_DoneNone, SLC_DoneNone};
  t.rows[61] = {SLC_ChannelSetupMaster, SLC_SyncTrainTx, SLC_RxSetupNone, SLC_DoneNone,
                SLC_DoneNone,           SLC_DoneNone,    SLC_DoneNone};
  // SCO: the master's reserved slot (31), a transmit-only slot (32); eSCO: the
  // master's reserved slot or retransmission window (33), transmit only (34), the
  // slave's (35).
  t.rows[31] = {SLC_ChannelSetupMaster, SLC_ScoTx,          SLC_RxSetupAcl, SLC_VoiceRxDone,
                SLC_PostRxCommon,       SLC_FrameEndMaster, SLC_DoneNone};
  t.rows[32] = {SLC_ChannelSetupAuto, SLC_ScoTx,         SLC_RxSetupNone, SLC_DoneNone,
                SLC_DoneNone,         SLC_FrameEndSlave, SLC_DoneNone};
  t.rows[33] = {SLC_ChannelSetupMaster, SLC_EscoTx,         SLC_EscoRxSetup, SLC_VoiceRxDone,
                SLC_PostRxCommon,       SLC_FrameEndMaster, SLC_DoneNone};
  t.rows[34] = {SLC_ChannelSetupAuto, SLC_EscoTx,        SLC_RxSetupNone, SLC_DoneNone,
                SLC_DoneNone,         SLC_FrameEndSlave, SLC_DoneNone};
  t.rows[35] = {SLC_ChannelSetupSlave, SLC_AclTxSetup,    SLC_EscoRxSetup, SLC_VoiceRxDone,
                SLC_PostRxCommon,      SLC_FrameEndSlave, SLC_DoneNone};
  // ANT windows: transmit (58) and receive (59).
  t.rows[ANT_DESC_TX] = {SLC_AntChannel, SLC_AntTx,    SLC_RxSetupNone, SLC_DoneNone,
                         SLC_DoneNone,   SLC_DoneNone, SLC_AntTxExit};
  t.rows[ANT_DESC_RX] = {SLC_AntChannel, SLC_TxSetupNone, SLC_AntRxSetup, SLC_DoneNone,
                         SLC_DoneNone,   SLC_AntRxDone,   SLC_AntRxExit};
  // The LE transmitter (51) and receiver (52) tests.
  t.rows[51] = {SLC_LeTestChannelSetup, SLC_LeTestTx, SLC_RxSetupNone, SLC_DoneNone,
                SLC_DoneNone,           SLC_DoneNone, SLC_DoneNone};
  t.rows[52] = {SLC_LeTestChannelSetup, SLC_TxSetupNone, SLC_LeTestRx, SLC_LeTestRxDone,
                SLC_DoneNone,           SLC_LeRxTestEnd, SLC_DoneNone};
  return t;
}
constexpr DescTable kDescriptors = build_descriptors();

}  // namespace

SLC_ActivityDesc SLC_ActivityDescTable[SLC_DESCRIPTORS];
SLC_RxDispatchRow SLC_RxDispatchTable[SLC_RX_ROWS];

namespace {
// Rows 0 and 1 judge ACL receptions (basic rate, EDR), rows 2 and 3 the voice
// links' (basic-rate, EDR), row 4 a raw link's, rows 5 and 6 nothing received
// and another LT_ADDR.
struct InstallTables {
  InstallTables() {
    for (uint32_t i = 0; i < SLC_DESCRIPTORS; ++i) SLC_ActivityDescTable[i] = kDescriptors.rows[i];
    for (SLC_RxDispatchRow& r : SLC_RxDispatchTable) r = {SLC_DoneNone, SLC_DoneNone, SLC_DoneNone};
    SLC_RxDispatchTable[0] = SLC_RxDispatchTable[1] = {SLC_AclRxHeader, SLC_AclRxPayload, SLC_DoneNone};
    SLC_RxDispatchTable[SLC_RX_ROW_ESCO] = SLC_RxDispatchTable[SLC_RX_ROW_ESCO_EDR] = {SLC_DoneNone, SLC_VoiceRxPayload,
                                                                                     SLC_DoneNone};
    SLC_RxDispatchTable[4] = {SLC_AclRxHeader, SLC_RawRxPayload, SLC_DoneNone};
    SLC_RxDispatchTable[SLC_RX_ROW_NOTHING] = {SLC_RxNothing, SLC_DoneNone, SLC_DoneNone};
    SLC_RxDispatchTable[SLC_RX_ROW_MISMATCH] = {SLC_RxWrongAddress, SLC_DoneNone, SLC_DoneNone};
  }
} g_install;

bool same_activity(const SLC_ActivityCtx& a, const SLC_ActivityCtx& b) {
  return a.ap.mode == b.ap.mode && a.piconet == b.piconet;
}

void parameter_record_writes(void) {
  const SLC_ActivityCtx& a = SLC_activity;
  if (!a.params) return;
  pfal_bb_out_masked(BB_REG_1A0, 0x04, a.clock_select == 1 ? 0x04 : 0xFB);
  pfal_bb_out(BB_REG_14C, a.radio_a);
  pfal_bb_out(BB_REG_0D8, a.radio_b);
}
}  // namespace

void SLC_FrameReset(void) {
  SLC_frameStarted = 1;
  std::memset(&SLC_frame, 0, sizeof SLC_frame);
  PFAL_LC_ResetRxFrame();
  SLC_frame.snapshot = SLC_activity;
  if (SLC_frame.snapshot.params || SLC_voicePending) SLC_frame.next_frame_request = 1;
  SLC_aclDataThisFrame = 0;
}

void SLC_ChannelSetupMaster(void) {
  parameter_record_writes();
  if (SLC_activity.piconet) PFAL_LC_SetupMasterChannel(SLC_activity.piconet);
  else fault(__LINE__);
}

void SLC_ChannelSetupSlave(void) {
  LLM_LinkRecord* link = SLC_activity.link;
  if (link && link->piconet) PFAL_LC_SetupSlaveChannel(link->piconet, link->peer_addr);
  parameter_record_writes();
}

void SLC_ChannelSetupAuto(void) {
  // A restart asked by the scheduler (after a reset or a resume) sets the channel
  // up even when the activity looks unchanged.
  if (same_activity(SLC_activity, SLC_frame.snapshot) && SLC_scheduler.commit_pending != 1) return;
  switch (SLC_activity.ap.mode) {
    case 4:  // an idle frame (it may sleep) keeps the current piconet's channel
      if (SLC_activity.piconet && SLC_activity.piconet->role) SLC_ChannelSetupSlave();
      else SLC_ChannelSetupMaster();
      break;
    case 0:
      SLC_ChannelSetupMaster();
      break;
    case 1:
    case 5:
      SLC_ChannelSetupSlave();
      break;
    default:
      break;
  }
}

uint32_t SLC_RxSetupAcl(SLC_ActivityCtx* next) {
  LLM_LinkRecord* link = next ? next->link : nullptr;
  if (!next) fault(__LINE__);
  if (!link) {
    pfal_bb_out(BB_INT_STATUS, 4);
    pfal_bb_out_masked(BB_INT_ENABLE, 0x04, 0x04);
    return 0;
  }
  PFAL_LC_SetupAclRx(next);
  if (link->enc_flags & 0x02) {
    SLC_ApplyKeyRefresh(link);  // a waiting key refresh: the new key loads before the cipher mode
    pfal_bb_out(BB_VOICE_SLOT_CTRL, PFAL_LC_CipherMode(link->cipher_index));
    if (link->security_flags & 0x01) {
      PFAL_CRYPTO_LoadCcmRxState(link);
      next->mode_flags |= 0x01;
    }
  } else {
    pfal_bb_out(BB_VOICE_SLOT_CTRL, 0);
  }
  pfal_bb_out(BB_RX_STATUS, 0);
  pfal_bb_out(BB_INT_STATUS, 4);
  pfal_bb_out_masked(BB_INT_ENABLE, 0x04, 0x04);
  return 1;
}

uint32_t SLC_PostRxCommon(SLC_ActivityCtx* done) {
  SLC_frame.flags |= SLC_FF_POST_RX;
  if (done && done->dispatch_row && done->dispatch_row->payload_stage) done->dispatch_row->payload_stage(done);
  return 0;
}

namespace {
// Step 1 of both frame ends.
bool link_statistics(SLC_ActivityCtx* done) {
  if (!done || !done->link) {
    if (!done) fault(__LINE__);
    return false;
  }
  ++SLC_linkStatisticsRuns;
  SLC_LinkFrameStatistics(done);
  return true;
}
void frame_end(SLC_ActivityCtx* done, bool master) {
  if (master) {
    // A link whose piconet context is missing (or not one the controller masters)
    // is reported; the steps that read the piconet are skipped.
    SYS_DB_PiconetRecord* p = done && done->link ? done->link->piconet : nullptr;
    if (!p || p->role != 0) {
      fault(__LINE__);
      if (!p) {
        link_statistics(done);
        return;
      }
    }
  }
  if (!link_statistics(done)) return;
  LLM_LinkRecord* link = done->link;
  // The receive path has counted this frame's MIC failure: reports are due now.
  SLC_SecurityMonitor(done);
  SLC_SchedulerLinkFrameEnd(done);
  bt_hif_AclFlowStep(link);
  SLC_RssiPowerStep(link);
  if (master) {
    uint16_t h = static_cast<uint16_t>(link->rx_size_history << 2);
    const SLC_PacketTypeEntry* e = SLC_frame.received;
    if (e && e->kind == SLC_PKT_ACL && (SLC_frame.flags & SLC_FF_PAYLOAD_OK) && SLC_frame.rx_llid != 3)
      h = static_cast<uint16_t>(h | (e->slots / 2));
    link->rx_size_history = h;
  }
}
}  // namespace

uint32_t SLC_FrameEndMaster(SLC_ActivityCtx* done) {
  frame_end(done, true);
  return 0;
}
uint32_t SLC_FrameEndSlave(SLC_ActivityCtx* done) {
  frame_end(done, false);
  return 0;
}
// A window that took the frame of a master link kept in the activity ends as
// that link's frame for its service: one frame of its credit is taken off, so
// its poll falls due again. Without it every frame of an idle link that kept
// its credit became a window and the link was never polled again.
uint32_t SLC_FrameEndAssessment(SLC_ActivityCtx* done) {
  const LLM_LinkRecord* l = done ? done->link : nullptr;
  if (l && l->piconet && l->piconet->role == 0) SLC_SchedulerLinkFrameEnd(done);
  return 0;
}
uint32_t SLC_FrameEndAclOnly(SLC_ActivityCtx* done) {
  link_statistics(done);
  return 0;
}

namespace {
void flush_check(LLM_LinkRecord* link) {
  if (!link) return;
  if (uint8_t* head = link->tx_queue.head) {
    uint32_t deadline = 0x10000000;
    const uint8_t* le = BT_CFG_Item(BT_CFG_ITEM_LE);  // byte 1 bit 1: the host path stamps a trailer
    if (le && (le[1] & 0x2) && PFAL_LC_GetLinkFlags() == 0) {
      uint16_t len = static_cast<uint16_t>(head[2] | head[3] << 8);
      uint32_t trailer;
      std::memcpy(&trailer, head + 4 + len, 4);
      deadline = trailer & 0x1FFFFFFF;
    }
    link->next_flush_deadline = deadline;
  }
  uint32_t d = link->next_flush_deadline;
  if (d != 0x10000000 && BT_ClockAtOrAfter(PFAL_LC_GetNativeClock(), d)) link->flush_flags |= 0x02;
}
}  // namespace

void SLC_FlushDueCheck(LLM_LinkRecord* link) { flush_check(link); }
void SLC_FlushDueCheckAcked(LLM_LinkRecord* link) {
  flush_check(link);
  if (link) link->flush_flags = static_cast<uint8_t>(link->flush_flags & ~0x04);
}

bool SLC_TakeRxPayload(void) {
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  if (!(SLC_frame.flags & SLC_FF_HEADER_OK) || (status & (0x04 | 0x40))) return false;
  PFAL_LC_ReadRxPayloadHeader();
  PFAL_LC_CopyRxToChain();
  SLC_frame.flags |= SLC_FF_PAYLOAD_OK | SLC_FF_POST_RX;
  SLC_frame.ack_next_tx = 1;
  return true;
}

void SLC_TxScatterClear(void) {
  SLC_txScatterCount = 0;
  pfal_xm_out(BB_XM_TX_GATHER, 0);
}

bool SLC_TxScatterAdd(uint16_t length, const void* source) {
  // The last of the eight entries is the terminating zero entry.
  if (SLC_txScatterCount + 1u >= kScatterMax) {
    fault(__LINE__);
    return false;
  }
  uint16_t low = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(source));
  pfal_xm_out(BB_XM_TX_GATHER + 4u * SLC_txScatterCount, pfal_bb_gather_entry(length, low));
  ++SLC_txScatterCount;
  pfal_xm_out(BB_XM_TX_GATHER + 4u * SLC_txScatterCount, 0);
  return true;
}
