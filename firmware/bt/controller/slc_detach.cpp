// The detach instant (kinds 22 and 23): the link leaves the baseband, the link
// manager hears detach done (131) or the refused connection's end (132), the
// link's jobs and the switch requests to its piconet are cancelled.
#include "slc_detach.h"
#include "slc_switch.h"

#include "bt_buf.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "llm_link_jobs.h"
#include "msg_const.h"
#include "slc_acl_frag.h"
#include "slc_dispatcher.h"
#include "slc_notify.h"
#include "sys_db.h"

namespace {
constexpr uint8_t kNotifyDetached = 131, kNotifyRefusedEnded = 132;
constexpr uint8_t kStateDetaching = 42;
constexpr uint8_t kCancelledKinds[] = {36, 37, 10, 12, 40, 25, 22, 15, 33};

// Unlinks and frees a job. The dispatcher takes a job off its queue before calling the handler but
// leaves queued_in set, so the removal may find nothing, and its result is ignored.
void free_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
}
bool cancelled_kind(uint8_t kind) {
  for (uint8_t k : kCancelledKinds)
    if (k == kind) return true;
  return false;
}
}  // namespace

void SLC_CancelLinkJobs(LLM_LinkRecord* link) {
  if (!link || !link->piconet) return;
  // All the piconet's links share this queue, hence the context check. A match is only marked with
  // kind 0 and stays linked, so the walk can continue through it; a later purge or dispatch frees
  // the buffer.
  for (uint8_t* b = link->piconet->jobs.head; b; b = BT_BufHeader(b)->next) {
    SLC_DispatchJob* j = SLC_Job(b);
    if (!cancelled_kind(j->kind) || j->context != reinterpret_cast<uintptr_t>(link)) continue;
    if (j->kind == 33 && SLC_JobCancelTable[33]) SLC_JobCancelTable[33](j);
    j->kind = 0;
  }
}

void SLC_ClearSwitchRequests(SYS_DB_PiconetRecord* p) {
  static const msg_const_record kClearing = {
      __LINE__, 0, 0, "Clearing PnetSwitch Requests to the Target slave Piconet (%x), %x, %x", "SLC_FrameInt"};
  for (SYS_DB_PiconetRecord* q : SYS_DB_piconets) {
    if (!q || q == p) continue;
    for (uint8_t* b = q->jobs.head; b; b = BT_BufHeader(b)->next) {
      SLC_DispatchJob* j = SLC_Job(b);
      // For kind 17 the context is the target piconet's record, not a link.
      if (j->kind != 17 || j->context != reinterpret_cast<uintptr_t>(p)) continue;
      msg_send_args_3(&kClearing, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)),
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(j)), j->instant);
      if (SLC_JobCancelTable[17]) SLC_JobCancelTable[17](j);
      j->kind = 0;
    }
  }
}

uint32_t SLC_DetachInstant(SLC_DispatchJob* job) {
  // The link must be read first: free_job gives back the buffer that holds the context.
  auto* link = reinterpret_cast<LLM_LinkRecord*>(job->context);
  free_job(job);
  if (!link) return 0;
  // State 42 becomes 0, reports 131 and drops the unsent data. States 103 and 70 report 132 and
  // keep both. Other states report nothing here, yet still go through the clean-up below.
  if (link->state == kStateDetaching) {
    link->state = 0;
    SLC_NotifyLinkManager(kNotifyDetached, reinterpret_cast<uintptr_t>(link), 0);
    BT_BufQueueFlush(&link->tx_queue);
  } else if (link->state == 103 || link->state == 70) {
    SLC_NotifyLinkManager(kNotifyRefusedEnded, reinterpret_cast<uintptr_t>(link), 0);
  }
  SYS_DB_PiconetRecord* p = link->piconet;
  // The link's packet-type bits in its piconet leave with it (its LT_ADDR's use
  // stays the link manager's to release).
  if (p && link->lt_addr < 8) p->lt_words[link->lt_addr] &= 0x0001;
  if (LLM_roleSwitchRec.link == link) SLC_RoleSwitchClear();
  // One clean-up or the other runs: a nonzero role cancels other piconets' requests to switch to
  // this one, role 0 cancels the link's own jobs.
  if (p) {
    SYS_DB_CollectDeviceLinks(p);
    if (p->role) SLC_ClearSwitchRequests(p);
    else SLC_CancelLinkJobs(link);
  }
  SLC_postedFlag = 1;
  SLC_ReportCompletedPackets();
  return 0;
}
