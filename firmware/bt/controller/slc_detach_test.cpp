// The detach clean-ups at job level: a link's jobs of the listed kinds in its
// piconet queue are cancelled and every other job stays; the piconet-switch jobs
// aimed at a slave piconet are cancelled in the other piconets' queues only. The
// detach instant itself runs on the air in slc_page_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "bt_buf.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "pfal_lc.h"
#include "slc_detach.h"
#include "slc_dispatcher.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {
constexpr uint64_t kMs = 19200;

SLC_DispatchJob* post(BT_BufQueue* q, uint8_t kind, uintptr_t context) {
  SLC_DispatchJob* job = nullptr;
  SLC_GetDispatchBuffer(&job);
  if (!job) return nullptr;
  job->kind = kind;
  job->instant = 0x1000;
  job->priority = 10;
  job->context = context;
  SLC_DispatcherPost(job, q);
  return job;
}
}  // namespace

FW_TEST(SlcDetach, TheLinksJobsAndTheSwitchRequestsToItsPiconetAreCancelled) {
  diag_test::boot(chip);
  static std::vector<uint8_t> kept, cancelled, switch_kept;
  static uint32_t switch_cancelled;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();
    SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
    LLM_LinkRecord* link = LLM_standinAddLink(SYS_DB_PICONETS - 1, LLM_LINK_ACL, 0x81, 6, 1);
    LLM_LinkRecord* other = LLM_standinAddLink(SYS_DB_PICONETS - 1, LLM_LINK_ACL, 0x81, 7, 2);
    if (!own || !link || !other) return;
    const uintptr_t me = reinterpret_cast<uintptr_t>(link), them = reinterpret_cast<uintptr_t>(other);
    std::vector<SLC_DispatchJob*> mine, stay;
    for (uint8_t k : {36, 37, 10, 12, 40, 25, 22, 15}) mine.push_back(post(&own->jobs, k, me));
    for (uint8_t k : {7, 19, 41, 20}) stay.push_back(post(&own->jobs, k, me));  // other kinds of the link
    for (uint8_t k : {36, 25, 22}) stay.push_back(post(&own->jobs, k, them));  // another link's
    SLC_CancelLinkJobs(link);
    cancelled.clear();
    kept.clear();
    for (SLC_DispatchJob* j : mine) cancelled.push_back(j ? j->kind : 0xFF);
    for (SLC_DispatchJob* j : stay) kept.push_back(j ? j->kind : 0);
    // Switch requests: kind 17 jobs aimed at slave piconet 0 wait in the own
    // piconet's queue and in piconet 0's own queue.
    SYS_DB_PiconetRecord* slave = SYS_DB_piconets[0];
    if (!slave) return;
    SLC_DispatchJob* to_slave = post(&own->jobs, 17, reinterpret_cast<uintptr_t>(slave));
    SLC_DispatchJob* elsewhere = post(&own->jobs, 17, reinterpret_cast<uintptr_t>(own));
    SLC_DispatchJob* in_target = post(&slave->jobs, 17, reinterpret_cast<uintptr_t>(slave));
    SLC_ClearSwitchRequests(slave);
    switch_cancelled = to_slave ? to_slave->kind : 0xFF;
    switch_kept = {static_cast<uint8_t>(elsewhere ? elsewhere->kind : 0), static_cast<uint8_t>(in_target ? in_target->kind : 0)};
    SLC_DispatcherPurge(&own->jobs);
    SLC_DispatcherPurge(&slave->jobs);
  }, 50 * kMs));
  EXPECT_EQ(cancelled, std::vector<uint8_t>(8, 0));
  EXPECT_EQ(kept, (std::vector<uint8_t>{7, 19, 41, 20, 36, 25, 22}));
  EXPECT_EQ(switch_cancelled, 0u);
  EXPECT_EQ(switch_kept, (std::vector<uint8_t>{17, 17}));
}
