// The dispatcher's three kind tables (start on time, start late, cancel), the
// handlers of the kinds the dispatcher itself owns, the link-manager notification
// kinds 24, 38 and 39; a kind without a handler frees its job and reports it.
#include <cstdint>
#include <initializer_list>

#include "ant_baseband.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "pfal_coex.h"
#include "slc_afh.h"
#include "slc_csb.h"
#include "slc_inquiry.h"
#include "slc_page.h"
#include "slc_scan.h"
#include "slc_switch.h"
#include "slc_detach.h"
#include "slc_dut.h"
#include "slc_dispatcher.h"
#include "slc_le.h"
#include "slc_le_conn.h"
#include "slc_notify.h"
#include "slc_sniff.h"
#include "slc_voice_jobs.h"

namespace {

constexpr const char* kFile = "SLC_dispatcher";

uint32_t free_job(SLC_DispatchJob* job) {
  // The main queue's pass calls its handlers with the job still at the head (a
  // piconet queue's pass has taken it off): it leaves the queue before it is freed.
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  return 0;
}
uint32_t nothing(SLC_DispatchJob*) { return 0; }

// Kind 4: the default late path when the next activity has no piconet or the
// controller is slave in it.
uint32_t kind4_late(SLC_DispatchJob* job) {
  SYS_DB_PiconetRecord* p = SLC_activityPiconet;
  return (!p || p->role != 0) ? SLC_JobStartLate(job) : 0;
}

// Kind 24: notification 133 with the connection record of the link-table entry
// the context's low byte names and the context's second byte as value.
uint32_t notify_133(SLC_DispatchJob* job) {
  uint32_t index = job->context & 0xFF;
  LLM_LinkRecord* link = index < LLM_LINK_COUNT ? LLM_linkTable[index].record : nullptr;
  SLC_NotifyLinkManager(133, reinterpret_cast<uintptr_t>(link), static_cast<uint8_t>(job->context >> 8));
  return free_job(job);
}
// Kind 38: notification 128 with the job's context (a link-manager record).
uint32_t notify_128(SLC_DispatchJob* job) {
  SLC_NotifyLinkManager(128, job->context, 0);
  return free_job(job);
}

// A kind without a start handler: the job is freed and reported.
uint32_t unbuilt(SLC_DispatchJob* job) {
  PFAL_DBG_Fault(kFile, __LINE__);
  return free_job(job);
}

void cancel_free_params(SLC_DispatchJob* job) { SLC_JobFreeParams(job); }
void cancel_switch(SLC_DispatchJob* job) {
  if (SLC_dispatcher.pending_switch == job) {
    SLC_dispatcher.pending_switch = nullptr;
    SLC_dispatcher.switch_target = nullptr;
  }
}

struct Tables {
  SLC_JobHandler start[SLC_JOB_KINDS];
  SLC_JobHandler late[SLC_JOB_KINDS];
  SLC_JobCancelHandler cancel[SLC_JOB_KINDS];
};

Tables build() {
  Tables t{};
  for (uint32_t k = 0; k < SLC_JOB_KINDS; ++k) {
    t.start[k] = unbuilt;
    t.late[k] = SLC_JobStartLate;
    t.cancel[k] = nullptr;
  }
  t.start[0] = t.late[0] = free_job;
  for (uint8_t k : {2, 3, 5, 6}) t.start[k] = t.late[k] = nothing;
  t.start[4] = nothing;
  t.late[4] = kind4_late;
  t.start[24] = t.late[24] = notify_133;
  t.start[38] = notify_128;
  t.start[39] = nothing;
  t.start[58] = t.late[58] = free_job;
  // Sniff: entry (36), anchors (10, 11), the attempt end (12), exit (37).
  t.start[36] = SLC_SniffEnter;
  t.start[10] = t.start[11] = SLC_SniffAnchor;
  t.late[10] = t.late[11] = SLC_SniffLate;
  t.start[12] = t.late[12] = SLC_SniffAttemptEnd;
  t.start[37] = SLC_SniffExit;
  // Hold: entry (7), its end (8; 9 with a widened reception).
  t.start[7] = t.late[7] = SLC_HoldEnter;
  t.start[8] = t.late[8] = t.start[9] = SLC_HoldEnd;
  t.late[9] = SLC_HoldEndLate;
  // Resynchronisation after an absence (19), polls (25), polling burst (33),
  // presence windows (41, 42).
  t.start[19] = SLC_ResyncStart;
  t.late[19] = SLC_ResyncLate;
  t.start[25] = SLC_PollJob;
  t.start[33] = SLC_ServiceBurst;
  t.start[41] = t.start[42] = SLC_LinkServiceWindow;
  // The scatternet's piconet switch (17) and absence marker (18).
  t.start[17] = SLC_PiconetSwitchStart;
  t.late[17] = SLC_PiconetSwitchLate;
  t.start[18] = SLC_AbsenceMarker;
  t.start[28] = t.late[28] = SLC_AFH_ApplyMap;
  t.start[29] = t.late[29] = SLC_AFH_Sweep;
  t.start[20] = SLC_InquiryStart;
  t.start[21] = SLC_InquiryTrain;
  t.start[22] = t.late[22] = t.start[23] = t.late[23] = SLC_DetachInstant;
  t.start[13] = SLC_InquiryScanWindow;
  t.start[14] = SLC_PageScanWindow;
  t.start[43] = SLC_PageScanStop;
  // The role switch: its instant (15) and its steps (16); late, the default path.
  t.start[15] = SLC_RoleSwitchInstant;
  t.start[16] = SLC_RoleSwitchStep;
  t.start[26] = SLC_PageStart;
  t.start[27] = SLC_PageTrain;
  // LE advertising: events (44, directed 53) and the stop (48); late, the default path.
  t.start[44] = SLC_LeAdvEvent;
  t.start[53] = SLC_LeAdvDirectedEvent;
  t.start[48] = SLC_LeAdvStop;
  // LE scanning: a new window (54), its continuation (56) and the stop (47).
  t.start[54] = t.start[56] = SLC_LeScanWindow;
  // LE initiating: a new window (55) and its continuation (57).
  t.start[55] = t.start[57] = SLC_LeScanWindow;
  // LE connection events: master (45, first events 51), slave (46, first events 52).
  t.start[45] = t.start[51] = SLC_LeConnEventMaster;
  t.start[46] = t.start[52] = SLC_LeConnEventSlave;
  t.late[45] = t.late[46] = t.late[51] = t.late[52] = SLC_LeConnEventLate;
  t.start[50] = SLC_LeConnEventReplace;
  // Re-anchoring (40): an LE link's events or a BR/EDR link's sniff anchor.
  t.start[40] = SLC_ReanchorLinkJob;
  t.start[47] = SLC_LeScanStop;
  t.start[49] = SLC_LeTestStart;  // the LE transmitter and receiver tests
  // ANT: the window (61) and the end of a receive window the radio did not carry out (62).
  t.start[ANT_JOB_WINDOW] = SLC_AntWindowJob;
  t.late[ANT_JOB_WINDOW] = SLC_AntWindowJobLate;
  t.start[ANT_JOB_END] = t.late[ANT_JOB_END] = SLC_AntEndJob;
  // The coexistence transport's scan-window notifications.
  t.start[59] = t.start[60] = SLC_CoexWindowHook;
  // SCO and eSCO reserved instances and the eSCO retransmission window.
  t.start[1] = t.start[34] = SLC_VoiceSlotStart;
  t.late[1] = t.late[34] = SLC_VoiceSlotLate;
  t.start[35] = SLC_EscoRetransmitStart;
  // The test modes: the device under test's frames (30), the enhanced test's start
  // (31) and steps (32).
  t.start[30] = SLC_TestPeriodic;
  t.late[30] = SLC_TestPeriodicLate;
  t.start[31] = SLC_TestStart;
  t.start[32] = SLC_TestStep;
  // The connectionless slave broadcast (63) and the synchronization train (64).
  t.start[63] = SLC_CsbTransmit;
  t.start[64] = SLC_SyncTrainEvent;
  for (uint8_t k : {1, 34, 35}) t.cancel[k] = cancel_free_params;
  t.cancel[13] = SLC_InquiryScanCancel;
  t.cancel[14] = SLC_PageScanCancel;
  t.cancel[17] = cancel_switch;
  t.cancel[19] = SLC_ResyncCancel;
  t.cancel[41] = t.cancel[42] = SLC_LinkServiceCancel;
  return t;
}
const Tables kTables = build();

}  // namespace

uint32_t SLC_ReanchorLinkJob(SLC_DispatchJob* job) {
  const auto* link = reinterpret_cast<const LLM_LinkRecord*>(job->context);
  return SLC_LeConnOf(link) ? SLC_LeReanchor(job) : SLC_SniffReanchor(job);
}

SLC_JobHandler SLC_JobStartTable[SLC_JOB_KINDS];
SLC_JobHandler SLC_JobLateTable[SLC_JOB_KINDS];
SLC_JobCancelHandler SLC_JobCancelTable[SLC_JOB_KINDS];

namespace {
// The tables are writable (the issues that build the handlers fill their rows);
// they start from the built ones.
struct Install {
  Install() {
    for (uint32_t k = 0; k < SLC_JOB_KINDS; ++k) {
      SLC_JobStartTable[k] = kTables.start[k];
      SLC_JobLateTable[k] = kTables.late[k];
      SLC_JobCancelTable[k] = kTables.cancel[k];
    }
  }
} g_install;
}  // namespace
