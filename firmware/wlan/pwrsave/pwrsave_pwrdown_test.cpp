// Chip power-down requests, the power-down permission, the deferred BMPS
// completions and the FW status message, on a started WLAN with the engine's
// per-BSS state set by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hal_ps_offload_test_support.h"
#include "firmware_test.h"
#include "hal_internal.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_pwrdown_seq.h"
#include "pwrsave_sleep_test_support.h"
#include "pwrsave_tidelink.h"
#include "pwrsave_lock.h"
#include "slm_coex.h"
#include "pwrsave_rxframes.h"
#include "slm_common.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_test_support.h"
#include "slm_tx.h"
#include "wconn_util.h"
#include "wlan_mtp.h"
#include "slm_main.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

using hal_bytes::ld16;
using hal_bytes::ld32;
using wlan_test::Rig;

// A started WLAN whose BSS 0 is a valid station BSS dozing in BMPS.
struct PsRig {
  // The start comes first and the per-BSS state is written after it, inside a workloop callback,
  // so the values set here are the ones the first request of a test finds. Self station 0 and peer
  // station 1 are filled in before the BSS is put to DOZE.
  explicit PsRig(sim::Chip& c) : rig(c) {
    rig.open_and_start();
    rig.host.component([&] {
      tHalBssEntry& b = pwrsave_test::station_bss0();
      b.selfStaIdx = 0;
      b.peerStaIdx = 1;
      dozing(0);
      // TxCompletionMovesTheBmpsState, TxCompletionSidePaths and BeaconWindowTimeout call this
      // again for each row, after they have cleared uPsFlags. Keep that order when a new table
      // clears the flags before letting job 15 run.
      pwrsave_test::hold_chip_up();
    });
  }
  // Gives a reference into the engine's live record, not a copy, so a write through it changes
  // what the next engine call sees. The pointer is dereferenced straight away, so the index must
  // be one that has a record.
  static PwrSaveBssPsInfo& ps(uint8_t b = 0) { return *PwrSave_GetBssPsInfo(b); }
  // The deferred 521 and 522 {bss 0, status 0} as the enter and exit handlers build them.
  static void arm_deferred(PwrSaveBssPsInfo& p) {
    // Clearing the whole job first leaves the status word 0, so a 1 read there later was written
    // by the completion. The length 16 counts from byte 4, so the message ends at byte 20 and the
    // status at byte 16 is its last word.
    for (PwrSaveDeferredJob* d : {&p.enterJob, &p.exitJob}) {
      std::memset(d->job, 0, sizeof d->job);
      d->job[0] = 12;
      hal_bytes::st16(d->job + 4, d == &p.enterJob ? 521 : 522);
      hal_bytes::st16(d->job + 6, 16);
      d->pending = 1;
    }
  }
  // Assigns the flags instead of adding to them, so every other bit of uBssPsFlags is lost.
  // Further flags such as BSS_PS_SCAN_PM1 have to be set after this call.
  static void dozing(uint8_t b) {
    ps(b).uBssPsFlags = BSS_PS_BMPS;
    ps(b).bmpsState = BMPS_STATE_DOZE;
  }
  // Power-down requests from the workloop, then the jobs they posted run.
  void request(uint32_t times = 1) {
    // All the requests are made within one workloop callback, so a run of refusals is not broken
    // up by a state change of the test between two of them.
    rig.host.component([&] {
      for (uint32_t i = 0; i < times; ++i) PwrSaveUtility_RequestPwrDown();
    });
    // Lets posted jobs run before the caller looks at gPwrSaveDownSeqStats.jobs or at the job
    // history; without it a job that was only queued would not be counted yet.
    rig.chip.run_until_idle();
  }
  uint32_t allowed() {
    // Starts at 9, which is neither answer, so a callback that did not run would fail the
    // comparison with 0 or 1 instead of passing by chance.
    uint32_t a = 9;
    rig.host.component([&] { a = PwrSave_IsPwrDownAllowed(); });
    return a;
  }
  Rig rig;
};

}  // namespace

// Each row starts from the same dozing station BSS, spoils one thing and asks for the permission.
// Two results are compared: the answer and the reason bit left in uPwrDownRefusal. A refusal can
// leave 0 there, so the reason alone does not tell whether the chip may go down.
FW_TEST(PwrSavePwrDown, PermissionNamesTheFirstFailingCondition) {
  PsRig r(chip);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  struct Case {
    const char* what;
    // A plain function pointer, so the row lambdas can capture nothing. That is why they name
    // gPwrSaveGlobalCtx and PsRig::ps() in full instead of the local g and r.
    void (*set)();
    uint32_t allowed, refusal;
  } cases[] = {
      {"dozing station BSS", [] {}, 1, 0},
      {"not in BMPS", [] { PsRig::ps().uBssPsFlags = 0; }, 0, 0x4},
      {"PM1 in flight", [] { PsRig::ps().bmpsState = BMPS_STATE_PM1_SENT; }, 0, 0x8},
      {"service period open", [] { PsRig::ps().uapsdAcState = 2; }, 0, 0x10},
      {"beacon wait", [] { PsRig::ps().uBssPsFlags |= BSS_PS_BCN_WAIT; }, 0, 0x20},
      {"link loss reported", [] { gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_LINK_LOSS; }, 0, 0x40},
      {"PM1 retry pending", [] { PsRig::ps().uBssPsFlags |= BSS_PS_PM1_RETRY; }, 0, 0x80},
      {"entry NULL outstanding", [] { PsRig::ps().uBssPsFlags |= BSS_PS_ENTER_NULL; }, 0, 0x100},
      {"scan in progress", [] { gPwrSaveGlobalCtx.uPsFlags2 |= PS_FLAG2_SCAN_RUNNING; }, 0, 0x200},
      {"dynamic WMM-PS session in PM0", [] {
         // uUapsdCurrentPmMode is not set here and stays 0 from the fresh record, which is the PM0
         // case. Of the modes 0, 1 and 2 tried in these three rows only 1 gives permission; 0 and
         // 2 are refused with no reason bit.
         PsRig::ps().uBssPsFlags |= BSS_PS_UAPSD;
         PsRig::ps().bDynWmmPs = 1;
       }, 0, 0},
      {"dynamic WMM-PS session in PM1", [] {
         PsRig::ps().uBssPsFlags |= BSS_PS_UAPSD;
         PsRig::ps().bDynWmmPs = 1;
         PsRig::ps().uUapsdCurrentPmMode = 1;
       }, 1, 0},
      {"dynamic WMM-PS session in mode 2", [] {
         PsRig::ps().uBssPsFlags |= BSS_PS_UAPSD;
         PsRig::ps().bDynWmmPs = 1;
         PsRig::ps().uUapsdCurrentPmMode = 2;
       }, 0, 0},
      {"a SoftAP never sleeps", [] { hal_table::g_bss[0].systemRole = 1; }, 0, 0x2},
      {"MCC session refuses without a reason", [] {
         // ACTIVE in session 0 is refused with bit 0x8, as the refusals in
         // RequestsPostOneJobAndCountRefusals show. The same state in session 2 leaves 0, so the
         // session decides before the state gets to name its reason.
         hal_table::g_bss[0].ucSessionId = 2;
         PsRig::ps().bmpsState = BMPS_STATE_ACTIVE;
       }, 0, 0},
      {"no valid BSS", [] { hal_table::g_bss[0].flags &= ~1; }, 0, 0x400},
      {"a PM frame in flight", [] { gSlmPmDeferQueue.pmSendSource = 8; }, 0, 0},
  };
  for (const Case& c : cases) {
    // The whole starting state is rebuilt before c.set() spoils it, so rows do not depend on their
    // order. uPwrDownRefusal is left out of this on purpose of the check: a row expecting 0 after
    // one that left 0x200 or 0x400 passes only if the permission call itself rewrites the field.
    r.rig.host.component([&] {
      tHalBssEntry& b = hal_table::g_bss[0];
      // Needed after the row that clears the valid bit: without it the next row, a PM frame in
      // flight, would be refused with 0x400 for lack of a valid BSS.
      b.flags |= 1;
      b.systemRole = 3;
      b.ucSessionId = 0;
      // Replaces the complete record, including the U-APSD state and the dynamic WMM-PS bytes of
      // the row before. dozing() has to follow, since the empty record is not in BMPS.
      PsRig::ps() = PwrSaveBssPsInfo{};
      PsRig::dozing(0);
      g.uPsFlags = g.uPsFlags2 = 0;
      gSlmPmDeferQueue.pmSendSource = 0;
      c.set();
    });
    EXPECT_EQ(r.allowed(), c.allowed) << c.what;
    EXPECT_EQ(g.uPwrDownRefusal, c.refusal) << c.what;
  }
  // The last row leaves 8 in this global and no later row resets it, so it is put back here.
  r.rig.host.component([] { gSlmPmDeferQueue.pmSendSource = 0; });
}

// The map of BSSes announced asleep: bit n for BSS n; indices 32 and above change nothing.
FW_TEST(PwrSavePwrDown, Pm1MapTakesIndicesBelow32) {
  PsRig r(chip);
  uint32_t& map = gPwrSaveGlobalCtx.uPm1BssMap;
  r.rig.host.component([&] {
    map = 0;
    // Indices chosen to show a shift that wraps at 32 bits: taken modulo 32 they would set bit 0
    // (32 and 64), bit 1 (33) and bit 31 (255). The map has to stay 0.
    for (uint8_t b : {32, 33, 64, 255}) PwrSave_SetPm1Bss(b);
    EXPECT_EQ(map, 0u);
    // Both ends of the accepted range and one index between them; bit 31 is the highest the 32-bit
    // map can hold.
    for (uint8_t b : {0, 5, 31}) PwrSave_SetPm1Bss(b);
    EXPECT_EQ(map, 1u | 1u << 5 | 1u << 31);
    // Modulo 32 these would clear bit 0 (32 and 64) and bit 31 (255). Both bits are set at this
    // point, so a wrong clear could not go unnoticed.
    for (uint8_t b : {32, 64, 255}) PwrSave_ClearPm1Bss(b);
    EXPECT_EQ(map, 1u | 1u << 5 | 1u << 31);
    PwrSave_ClearPm1Bss(0);
    PwrSave_ClearPm1Bss(31);
    EXPECT_EQ(map, 1u << 5);
    map = 0;
  });
}

FW_TEST(PwrSavePwrDown, RequestsPostOneJobAndCountRefusals) {
  PsRig r(chip);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  // Allowed: job 15 runs once; its interim version leaves the chip up (step back to 0).
  r.request();
  // An absolute count, not a difference: it relies on no job 15 having run during the start. The
  // later check for 1 in this test builds on the same count.
  EXPECT_EQ(gPwrSaveDownSeqStats.jobs, 1u);
  EXPECT_EQ(g.uPwrDownStep, 0u);
  // While a power-down is under way (job 15 still queued) every further request only counts.
  r.rig.host.component([&] {
    // The step is set by hand to stand for a power-down under way; any further request then adds
    // one to the refusal count and posts nothing. It goes back to 0 before the callback ends, so
    // the drain that follows would run a job 15 posted by mistake and raise the job count to 2.
    g.uPwrDownStep = 3;
    g.uPwrDownRefusalCnt = 0;
    PwrSaveUtility_RequestPwrDown();
    PwrSaveUtility_RequestPwrDown();
    EXPECT_EQ(g.uPwrDownRefusalCnt, 2u);
    g.uPwrDownStep = 0;
  });
  r.rig.chip.run_until_idle();
  EXPECT_EQ(gPwrSaveDownSeqStats.jobs, 1u) << "at most one job 15 queued";

  // The IMPS flag posts job 64 even while a BMPS power-down is under way (the job
  // finds the chip up and out of IMPS by the time it runs, and only returns).
  uint32_t hist = slm_test::history_mark();
  r.rig.host.component([&] {
    g.uPwrDownStep = 3;
    g.uPsFlags2 |= PS_FLAG2_IMPS;
    // The step is 3 here as well, which in the block above made each request count as a refusal.
    // That the count stays the same shows the IMPS flag is looked at before the step.
    const uint32_t before = g.uPwrDownRefusalCnt;
    PwrSaveUtility_RequestPwrDown();
    EXPECT_EQ(g.uPwrDownRefusalCnt, before);
    // Flag and step are undone within the same callback, before the posted job 64 gets its turn.
    // The job therefore meets a chip that is up and out of IMPS and has nothing to do.
    g.uPsFlags2 &= ~PS_FLAG2_IMPS;
    g.uPwrDownStep = 0;
  });
  r.rig.chip.run_until_idle();
  std::vector<uint32_t> jobs = slm_test::jobs_since(hist);
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), 64u), 1);

  // 49 refusals and an allowed request: no debug-information job, the count restarts.
  hist = slm_test::history_mark();
  // The result is dropped: packets waiting from before this point are taken out, so the later read
  // that expects exactly one debug information is not confused by them.
  r.rig.apps.read_packets(r.rig.wlan);
  r.rig.host.component([&] {
    // The count starts from 0 and ACTIVE makes each request a refusal with bit 0x8. 49 is one
    // short of the 50 that post job 69, so the boundary is tested from below first.
    g.uPwrDownRefusalCnt = 0;
    PsRig::ps().bmpsState = BMPS_STATE_ACTIVE;
  });
  r.request(49);
  // Back to DOZE before the fiftieth request, so that this one is allowed. It has to reset the
  // count and not complete the run of 50.
  r.rig.host.component([] { PsRig::ps().bmpsState = BMPS_STATE_DOZE; });
  r.request();
  jobs = slm_test::jobs_since(hist);
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), 69u), 0);
  EXPECT_EQ(g.uPwrDownRefusalCnt, 0u);
  // 50 refusals in a row: exactly one, reason 2 with the refusal bits.
  r.rig.host.component([] { PsRig::ps().bmpsState = BMPS_STATE_ACTIVE; });
  r.request(50);
  jobs = slm_test::jobs_since(hist);
  // The history mark is still the one from before the 49 refusals, so this covers both runs, 99
  // refusals in all, and finds a single job 69.
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), 69u), 1);
  // Job 69 hands reason 2 and the refusal bits to the HAL's debug register dump (259).
  r.rig.chip.run_until_idle();
  const auto infos = hal_ps_test::debug_infos(r.rig.apps.read_packets(r.rig.wlan));
  ASSERT_EQ(infos.size(), 1u);
  // The pair is reason 2 and refusal bits 0x8, the bit a BSS that is not dozing leaves in
  // uPwrDownRefusal.
  EXPECT_EQ(infos[0], std::make_pair(2u, 0x8u));
  // Posting the debug job starts the count again. Had the first 49 refusals been carried over, the
  // job would have gone out on the first refusal of the second run and the remaining 49 would be
  // left here.
  EXPECT_EQ(g.uPwrDownRefusalCnt, 0u);
}

// The first argument of the two BMPS posts is the transmit result, 1 for acknowledged, while the
// status word in the job is the reverse, 0 for success and 1 for failure. An acknowledged entry
// also asks for a power-down; a failed one wakes the BSS instead.
FW_TEST(PwrSavePwrDown, DeferredCompletionsWriteTheStatusAndPost) {
  PsRig r(chip);
  r.rig.host.component([] {
    PwrSaveBssPsInfo& p = PsRig::ps();
    PsRig::arm_deferred(p);
    // Set to 1 beforehand so that the 0 expected after the post and its jobs is a change and not
    // the value the record already had.
    slmCoexBssRecords[0].bmps = 1;
  });
  const uint32_t before = gPwrSaveDownSeqStats.jobs;
  r.rig.host.component([] { PwrSaveUtility_BmpsEnterDeferredPost(1, &hal_table::g_bss[0]); });
  r.rig.chip.run_until_idle();
  EXPECT_EQ(PsRig::ps().enterJob.pending, 0);
  EXPECT_EQ(slmCoexBssRecords[0].bmps, 0);
  EXPECT_EQ(gPwrSaveDownSeqStats.jobs, before + 1) << "an acknowledged PM1 NULL asks for a power-down";

  // A failed PM1 NULL: status 1, the BSS stays awake, link loss reported, no power-down.
  r.rig.host.component([] {
    // Only the enter completion needs arming again. The exit completion is still pending from
    // arm_deferred, because the first half of the test never posted it.
    PsRig::ps().enterJob.pending = 1;
    // Cleared so that the link loss bit found below comes from this failed entry.
    gPwrSaveGlobalCtx.uPsFlags = 0;
    PwrSaveUtility_BmpsEnterDeferredPost(0, &hal_table::g_bss[0]);
    EXPECT_EQ(ld32(PsRig::ps().enterJob.job + 16), 1u);
    EXPECT_EQ(PsRig::ps().uBssPsFlags & BSS_PS_BMPS, 0u);
    EXPECT_EQ(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS, PS_FLAG_LINK_LOSS);
    PwrSaveUtility_BmpsExitDeferredPost(0, &hal_table::g_bss[0]);
    EXPECT_EQ(ld32(PsRig::ps().exitJob.job + 16), 1u);
    EXPECT_EQ(PsRig::ps().exitJob.pending, 0);
  });
  r.rig.chip.run_until_idle();
  // The count has not moved since the acknowledged entry, although an enter and an exit completion
  // were both posted in between: neither failure leads to job 15.
  EXPECT_EQ(gPwrSaveDownSeqStats.jobs, before + 1);
}

FW_TEST(PwrSavePwrDown, SuspendCompletionWaitsForTheLastSuspendNull) {
  PsRig r(chip);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  r.rig.host.component([&] {
    // The rig sets up BSS 0 only. BSS 1 needs its index, valid bit, station role and DOZE state
    // before it can count as a second BSS whose NULL is awaited.
    tHalBssEntry& b1 = hal_table::g_bss[1];
    b1.bssIdx = 1;
    b1.flags |= 1;
    b1.systemRole = 3;
    PsRig::dozing(1);
    // The flag marks the BSS's suspend NULL as outstanding. It is added after dozing(), which
    // would have wiped it.
    PsRig::ps(0).uBssPsFlags |= BSS_PS_SCAN_PM1;
    PsRig::ps(1).uBssPsFlags |= BSS_PS_SCAN_PM1;
    std::memset(g.suspendJob.job, 0, sizeof g.suspendJob.job);
    g.suspendJob.job[0] = 17;
    g.suspendJob.pending = 1;
    // The first completion fails and finds the other BSS's NULL outstanding.
    PsRig::ps(0).uBssPsFlags &= ~BSS_PS_SCAN_PM1;
    // The call gets the transmit result but no BSS. Which NULLs are still awaited can only come
    // from the BSS_PS_SCAN_PM1 flags, so each BSS's own flag must be cleared before the call; BSS
    // 1's flag is what holds the post back here.
    PwrSaveUtility_BmpsSuspendDeferredPost(0);
    EXPECT_EQ(g.suspendJob.pending, 1);
    EXPECT_EQ(ld32(g.suspendJob.job + 12), 1u);
    // The last one posts; the failure recorded first stays.
    PsRig::ps(1).uBssPsFlags &= ~BSS_PS_SCAN_PM1;
    // This NULL was acknowledged, yet the status written by the first failure must survive: one
    // failed BSS makes the whole suspend a failed one. The suspend job keeps its status at byte
    // 12, not at 16 as the enter and exit jobs do.
    PwrSaveUtility_BmpsSuspendDeferredPost(1);
    EXPECT_EQ(g.suspendJob.pending, 0);
    EXPECT_EQ(ld32(g.suspendJob.job + 12), 1u);
    // With forced completion a failed NULL counts as sent.
    std::memset(g.suspendJob.job + 4, 0, 12);
    // The post before cleared the pending mark, so it is set again. Neither BSS has its flag set
    // any more, so a single call is enough to post; it passes 0, and forced completion alone keeps
    // the status at 0.
    g.suspendJob.pending = 1;
    g.uPsFlags2 |= PS_FLAG2_FORCED_TX_COMPL;
    PwrSaveUtility_BmpsSuspendDeferredPost(0);
    EXPECT_EQ(ld32(g.suspendJob.job + 12), 0u);
    EXPECT_EQ(g.suspendJob.pending, 0);
  });
}

FW_TEST(PwrSavePwrDown, FwStatusMessageLengthSequenceAndWakeOnWlan) {
  PsRig r(chip);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  const uint32_t payload[9] = {13, 0x40, 0, 0, 0, 0, 0, 0, 0x99};
  // Left uninitialised on purpose of the checks below: the 0 expected at byte 56, the first word
  // behind the message, has to be written by the builder.
  uint8_t job[SLM_JOB_LEN];
  // The 52 bytes count from byte 4 of the job: 4 for the type and length, 12 for the sequence
  // number, the status and the fourth argument, and 36 for nine payload words. The last payload
  // word therefore sits at byte 52 and the message ends at 56. Without a payload 4 + 12 gives 16.
  EXPECT_EQ(PwrSaveUtility_BuildFwStatusJob(job, 9, payload, 1, 7), 52u);
  EXPECT_EQ(job[0], 12);
  EXPECT_EQ(ld16(job + 4), 525);
  EXPECT_EQ(ld16(job + 6), 52);
  EXPECT_EQ(ld32(job + 8), 7u);
  EXPECT_EQ(ld32(job + 12), 9u);
  EXPECT_EQ(ld32(job + 16), 1u);
  EXPECT_EQ(ld32(job + 20), 13u);
  EXPECT_EQ(ld32(job + 52), 0x99u);
  EXPECT_EQ(ld32(job + 56), 0u);
  EXPECT_EQ(PwrSaveUtility_BuildFwStatusJob(job, 1, nullptr, 0, 8), 16u);
  EXPECT_EQ(ld16(job + 6), 16);

  // Sent through job 12 to the HAL's FW status handler; the sequence wraps 65535 -> 0.
  r.rig.host.component([&] {
    // Two messages are sent from 65535: the first takes the number to 0, the second to 1. A
    // counter that did not wrap at 16 bits would show 65537.
    g.uFwStatusSeqNum = 65535;
    PwrSaveUtility_SendFwStatusMsg(9, payload, 1);
    PwrSaveUtility_SendFwStatusMsg(1, nullptr, 0);
    EXPECT_EQ(g.uFwStatusSeqNum, 1u);
  });
  r.rig.chip.run_until_idle();
  // Outside BMPS the HAL refuses both BMPS failures.
  EXPECT_EQ(wlan_test::logged_count("Host recvd FW BMPS failure msg when not in BMPS state"), 2u);

  // Link loss with wake-on-WLAN on and no connection-loss wake: nothing sent.
  r.rig.host.component([&] {
    // The sequence number serves as the proof that nothing was sent: a message would have moved it
    // from 1 to 2. The feature word is replaced as a whole, so no other power-save feature plays a
    // part in this half.
    hal_table::g_bss[0].psParams.uPsFeatures = PS_FEAT_WOWL;
    PwrSaveUtility_SendFwStatusMsg(10, nullptr, 0);
    EXPECT_EQ(g.uFwStatusSeqNum, 1u);
    // With the connection-loss wake the indication comes first, then the message.
    hal_table::g_bss[0].psParams.uPsFeatures = PS_FEAT_WOWL | 1u << 16;
    PwrSaveUtility_SendFwStatusMsg(10, nullptr, 0);
    EXPECT_EQ(g.uFwStatusSeqNum, 2u);
  });
  r.rig.chip.run_until_idle();
  EXPECT_EQ(PwrSave_GetBssPsInfo(0)->uWakeState & 1, 1u) << "the wake indication went out";
  EXPECT_EQ(PwrSave_GetBssPsInfo(0)->wakeMsg[8], PWRSAVE_WAKE_REASON_LINK);
  EXPECT_EQ(PwrSave_GetBssPsInfo(0)->wakeMsg[12], PWRSAVE_WAKE_ARG_BCN_LOSS);
  // Status 10 was sent twice, but only the call with bit 16 set in the feature word reached the
  // HAL, hence one log line and not two.
  EXPECT_EQ(wlan_test::logged_count("HAL received Missed beacon indication from FW for bssIdx:"), 1u);
}

// The nTBTT power-down request posts job 23 unless coexistence holds the chip up for
// the session it serves (its record's state 1 with BMPS 0, as job 15 tests it).
FW_TEST(PwrSavePwrDown, NtbttRequestHonoursTheCoexistenceHold) {
  // Only the combination of state 1 and BMPS 0 holds the request back. The other rows change one
  // of the two values at a time, so a check of just the state or just the BMPS byte would fail one
  // of them.
  PsRig r(chip);
  struct Case {
    uint8_t state, bmps;
    bool posted;
  } cases[] = {{1, 0, false}, {1, 1, true}, {0, 0, true}, {2, 0, true}};
  // A copy of the whole record, put back only after the chip has gone idle, so that a posted job
  // 23 still sees the row's values when it runs.
  const slmCoexBssRecord keep = slmCoexBssRecords[0];
  for (const Case& c : cases) {
    const uint32_t hist = slm_test::history_mark();
    r.rig.host.component([&] {
      slmCoexBssRecords[0].state = c.state;
      slmCoexBssRecords[0].bmps = c.bmps;
      PwrSaveUtility_RequestNtbttPwrDown(0);
    });
    r.rig.chip.run_until_idle();
    r.rig.host.component([&] { slmCoexBssRecords[0] = keep; });
    const std::vector<uint32_t> jobs = slm_test::jobs_since(hist);
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), 23u), c.posted ? 1 : 0)
        << "state " << int(c.state) << " bmps " << int(c.bmps);
  }
}

// A failed entry NULL leaves the BSS awake: its beacon-wait and beacon-filter timers
// stop, the keep-alive timer runs again when the BSS keeps alive, and the completion
// is posted without a power-down request.
FW_TEST(PwrSavePwrDown, FailedEntryStopsTheBeaconTimersAndRestartsTheKeepAlive) {
  PsRig r(chip);
  // The peer's PM bit goes back to 0 (the transmit engine's software PM register
  // cleared) unless coexistence holds the session: mode 0 outside interval 1 does,
  // mode 3 does not.
  struct Coex {
    uint8_t opMode, interval;
    uint32_t swPm;
  } coexes[] = {{3, 1, 0u}, {0, 2, 0xffu}};
  const slmCoexContextRec keepCoex = slmCoexContext;
  for (const Coex& c : coexes) {
    // Neither 0 nor 0xff, so a register read that did not take place would fail both rows.
    uint32_t swPm = 9;
    r.rig.host.component([&] {
      PsRig::dozing(0);
      PsRig::arm_deferred(PsRig::ps());
      slmCoexContext.opMode = c.opMode;
      slmCoexContext.currentInterval = c.interval;
      // All bits are set first, so a cleared register can be told from one left alone: 0 is
      // expected for mode 3, and 0xff must survive for mode 0 in interval 2.
      WLAN_Util_RegWrite(SLM_REG_TPE_SW_PM, 0xff);
      PwrSaveUtility_BmpsEnterDeferredPost(0, &hal_table::g_bss[0]);
      swPm = WLAN_Util_RegRead(SLM_REG_TPE_SW_PM);
      slmCoexContext = keepCoex;
      // A failed entry sets the link loss flag, and that flag is itself a reason to refuse a
      // power-down (0x40). It is taken off so it does not carry over to the next pass.
      gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_LINK_LOSS;
    });
    r.rig.chip.run_until_idle();
    EXPECT_EQ(swPm, c.swPm) << "coexistence mode " << int(c.opMode) << " interval " << int(c.interval);
  }
  for (bool keepAlive : {false, true}) {
    uint32_t rxActive = 9, filterActive = 9, kaActive = 9, kaPeriod = 0, pending = 9;
    const uint32_t before = gPwrSaveDownSeqStats.jobs;
    r.rig.host.component([&] {
      PwrSaveBssPsInfo& p = PsRig::ps();
      PsRig::dozing(0);
      PsRig::arm_deferred(p);
      tHalBssEntry& b = hal_table::g_bss[0];
      // The keep-alive period sits in bits 8 to 23 of this word, in seconds. Only those bits are
      // replaced; 30 there has to come out as a timer period of 30000 ms.
      b.psParams.keepAliveWord = (b.psParams.keepAliveWord & ~(0xffffu << 8)) | 30u << 8;
      b.psParams.uPsFeatures = keepAlive ? b.psParams.uPsFeatures | PS_FEAT_KEEP_ALIVE
                                         : b.psParams.uPsFeatures & ~PS_FEAT_KEEP_ALIVE;
      CorexTimer& ka = slmCommonGetBssPrivInfo(0)->keepAliveTimer;
      // Stopped before the failed entry, so an active timer afterwards was started by it and not
      // left running from earlier.
      CorexTimer_Stop(&ka);
      // Both beacon timers are started with a callback that does nothing, so finding them inactive
      // afterwards means the failed entry stopped them. A period of 100 keeps them from expiring
      // before the handler is called in this same callback.
      CorexTimer_Start(&p.bcnRxTimer, 100, 0, 0, 0, [](void*) {}, nullptr);
      CorexTimer_Start(&p.bcnFilterTimer, 100, 0, 0, 0, [](void*) {}, nullptr);
      PwrSaveUtility_BmpsEnterDeferredPost(0, &b);
      // The timers are read into locals right after the handler, because the jobs and the passing
      // time in run_until_idle() could change them before the checks outside.
      rxActive = p.bcnRxTimer.active;
      filterActive = p.bcnFilterTimer.active;
      kaActive = ka.active;
      kaPeriod = ka.period;
      pending = p.enterJob.pending;
      CorexTimer_Stop(&ka);
      gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_LINK_LOSS;
    });
    r.rig.chip.run_until_idle();
    EXPECT_FALSE(rxActive) << keepAlive;
    EXPECT_FALSE(filterActive) << keepAlive;
    EXPECT_EQ(kaActive, keepAlive ? 1u : 0u);
    EXPECT_EQ(kaPeriod, keepAlive ? 30000u : kaPeriod) << "30 s";
    EXPECT_EQ(pending, 0u) << keepAlive;
    EXPECT_EQ(gPwrSaveDownSeqStats.jobs, before) << keepAlive;
  }
}

namespace {
// While it lives, SLM job posts fail: the workloop's job priority is taken away (and
// given back with its dispatcher at the end). Created on the firmware's workloop.
struct JobPostsRefused {
  JobPostsRefused() { WCONN_Util_DelMssgPriorityFromWorkLoop(gWlanMtpCtx.workloop, WLANMTP_PRI_SLM_JOB); }
  ~JobPostsRefused() { WCONN_Util_AddMssgPriorityToWorkLoop(gWlanMtpCtx.workloop, slmJobDispatcher, WLANMTP_PRI_SLM_JOB); }
};
// A namespace variable because the replacement handler for job 23 is a lambda without captures.
// 0xff means that no job 23 has run, which keeps this apart from a request for BSS 0.
uint32_t g_job23Bss = 0xff;
}  // namespace

// A refused post of job 15 leaves no power-down under way: the step stays 0, no refusal
// is counted and the next request posts. A refused post of a deferred completion keeps
// it pending and asks for no power-down.
FW_TEST(PwrSavePwrDown, RefusedPostsChangeNothing) {
  PsRig r(chip);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  uint32_t step = 9, refusals = 9;
  r.rig.host.component([&] {
    g.uPwrDownStep = 0;
    // Any change shows from 4: a counted refusal would make it 5, and a request treated as posted
    // would reset it to 0.
    g.uPwrDownRefusalCnt = 4;
    {
      // The inner block ends the refusal straight after the request. The destructor gives the job
      // priority back with its dispatcher while still in the callback, so jobs can be posted and
      // run again from there on.
      JobPostsRefused refused;
      PwrSaveUtility_RequestPwrDown();
    }
    step = g.uPwrDownStep;
    refusals = g.uPwrDownRefusalCnt;
  });
  EXPECT_EQ(step, 0u);
  EXPECT_EQ(refusals, 4u);
  const uint32_t before = gPwrSaveDownSeqStats.jobs;
  // This request can only post if the refused one left the step at 0; a step set before the failed
  // post would have turned it into another counted refusal. Being allowed, it also takes the count
  // from 4 to 0.
  r.request();
  EXPECT_EQ(gPwrSaveDownSeqStats.jobs, before + 1) << "the next request posts job 15";
  EXPECT_EQ(g.uPwrDownRefusalCnt, 0u);
  // The deferred enter, exit and suspend completions, each refused.
  uint32_t pending[3] = {}, counted = 9;
  r.rig.host.component([&] {
    PwrSaveBssPsInfo& p = PsRig::ps();
    PsRig::arm_deferred(p);
    g.suspendJob.pending = 1;
    // Clears bytes 4 to 15 of the suspend job, which include its status at byte 12, and leaves the
    // job number at byte 0.
    std::memset(g.suspendJob.job + 4, 0, 12);
    // A request now would be refused (and counted): a service period is open.
    p.uapsdAcState = 2;
    // While posts are refused a power-down request could not show up as a job 15. With the service
    // period open it would show as a refusal instead, so counting from 0 reveals any request made
    // after the failed enter post.
    g.uPwrDownRefusalCnt = 0;
    {
      JobPostsRefused refused;
      PwrSaveUtility_BmpsEnterDeferredPost(1, &hal_table::g_bss[0]);
      PwrSaveUtility_BmpsExitDeferredPost(1, &hal_table::g_bss[0]);
      PwrSaveUtility_BmpsSuspendDeferredPost(1);
    }
    pending[0] = p.enterJob.pending;
    pending[1] = p.exitJob.pending;
    pending[2] = g.suspendJob.pending;
    counted = g.uPwrDownRefusalCnt;
    p.uapsdAcState = 0;
    // The three completions were never posted and are still pending; they are withdrawn so that
    // nothing later in the engine's work picks them up.
    p.enterJob.pending = p.exitJob.pending = 0;
    g.suspendJob.pending = 0;
  });
  EXPECT_EQ(pending[0], 1u);
  EXPECT_EQ(pending[1], 1u);
  EXPECT_EQ(pending[2], 1u);
  EXPECT_EQ(counted, 0u) << "no power-down request after a refused enter post";
}

// Job 23 carries the BSS of the request in its byte 4.
FW_TEST(PwrSavePwrDown, NtbttRequestNamesTheBss) {
  PsRig r(chip);
  for (uint8_t bss : {1, 0}) {
    SlmJobHandler old = nullptr;
    r.rig.host.component([&] {
      g_job23Bss = 0xff;
      // Takes the place of the real job 23, so no power-down runs. The handler's parameters begin
      // behind the first four bytes of the job, so their byte 0 is byte 4 of the job.
      old = slmJobSetHandler(PWRSAVE_JOB_NTBTT_PWRDOWN, [](void* params) {
        g_job23Bss = static_cast<uint8_t*>(params)[0];
        return 0u;
      });
      PwrSaveUtility_RequestNtbttPwrDown(bss);
    });
    r.rig.chip.run_until_idle();
    // The old handler returns only after the chip has gone idle; earlier, the posted job would run
    // the real handler and g_job23Bss would stay 0xff.
    r.rig.host.component([&] { slmJobSetHandler(PWRSAVE_JOB_NTBTT_PWRDOWN, old); });
    EXPECT_EQ(g_job23Bss, bss);
  }
}

FW_TEST(PwrSaveTbtt, NextTbttOnTheGridInTuAndMicroseconds) {
  // A multiple of 1024 us, so whole TUs added to it stay on the TU grid. In the first row 250 TU
  // have passed at an interval of 100: the next TBTT is at 300 and 50 TU remain. With the
  // reference 350 TU ahead, stepping back by whole intervals gives 50.
  constexpr uint64_t kRef = 1000 * 1024;  // on the TU grid
  struct Case {
    const char* what;
    uint64_t ref, now;
    uint32_t interval;
    uint64_t next;
    uint32_t rem;  // 77: not written
  } tu[] = {
      {"ref behind, between TBTTs", kRef, kRef + 250 * 1024, 100, kRef + 300 * 1024, 50},
      {"ref behind, on a TBTT", kRef, kRef + 300 * 1024, 100, kRef + 300 * 1024, 77},
      {"ref ahead", kRef + 350 * 1024, kRef, 100, kRef + 50 * 1024, 50},
      {"interval 0 counts as 1", kRef, kRef + 5 * 1024 + 3, 0, kRef + 5 * 1024, 77},
  };
  for (const Case& c : tu) {
    // 77 is a marker for an output left unwritten. Exactly on a TBTT the TU version returns that
    // TBTT and does not touch the remainder. In the last row the odd 3 us are less than a TU, so 5
    // TU at interval 1 also count as on a TBTT.
    uint32_t rem = 77;
    EXPECT_EQ(PwrSave_GetNextTbtt(c.ref, c.now, c.interval, &rem), c.next) << c.what;
    EXPECT_EQ(rem, c.rem) << c.what;
  }
  // The microsecond version never answers with the present moment: at 1300, itself a TBTT, it
  // gives 1400 with 100 left. The same holds with the reference ahead, where 1300 - 1000 is three
  // whole intervals and the answer is 1100. The remainder is written in each of these rows.
  Case us[] = {
      {"behind, between", 1000, 1250, 100, 1300, 51},
      {"behind, on a TBTT: strictly after", 1000, 1300, 100, 1400, 100},
      {"ahead, between", 1350, 1000, 100, 1050, 50},
      {"ahead, on a TBTT: strictly after", 1300, 1000, 100, 1100, 100},
      {"equal", 1000, 1000, 100, 1100, 100},
      {"interval 0 counts as 1", 1000, 1005, 0, 1006, 1},
  };
  for (const Case& c : us) {
    uint32_t rem = 77;
    EXPECT_EQ(PwrSave_GetNextTbttAfter(c.ref, c.now, c.interval, &rem), c.next) << c.what;
    EXPECT_EQ(rem, c.rem) << c.what;
  }
}

FW_TEST(PwrSaveTbtt, TraceEventWritesTheCurrentRecord) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  // An index other than 0 shows that the event follows the index. Record 2 is checked too, so a
  // write to the neighbour would be found.
  g.psTraceIndex = 3;
  PwrSave_TraceEvent(221, 0x1122334455667788ull);
  EXPECT_EQ(g.psTrace[3].bytes[11], 221);
  EXPECT_EQ(g.psTrace[3].tsf, 0x1122334455667788ull);
  EXPECT_EQ(g.psTrace[2].tsf, 0u);
  EXPECT_EQ(g.psTraceIndex, 3u) << "the power-up advances the index, not the event";
}

// Takes one completion through each state that has a NULL of its own: in DOZE the enter and exit
// flags tell whose NULL it was, in PM0_SENT and PM1_SENT the state does. Compared are the next
// state, the remaining flags, which deferred completion was posted (its pending mark drops to 0)
// and whether job 15 ran.
FW_TEST(PwrSavePwrDown, TxCompletionMovesTheBmpsState) {
  PsRig r(chip);
  struct Case {
    const char* what;
    uint32_t state, flags, txOk;
    uint32_t wantState, wantFlags;
    uint32_t pwrDownJobs;  // job 15 runs (the engine asked for a power-down)
    uint8_t enterPending, exitPending;
  } cases[] = {
      {"entry NULL acknowledged", BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_ENTER_NULL, 1, BMPS_STATE_DOZE, BSS_PS_BMPS, 1,
       0, 1},
      {"entry NULL failed", BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_ENTER_NULL, 0, BMPS_STATE_DOZE, 0, 0, 0, 1},
      {"exit NULL acknowledged", BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_EXIT_NULL, 1, BMPS_STATE_DOZE, 0, 0, 1, 0},
      {"PM0 acknowledged", BMPS_STATE_PM0_SENT, BSS_PS_BMPS, 1, BMPS_STATE_ACTIVE, BSS_PS_BMPS, 0, 1, 1},
      {"PM0 failed falls back to PM1", BMPS_STATE_PM0_SENT, BSS_PS_BMPS, 0, BMPS_STATE_PM1_SENT, BSS_PS_BMPS, 0, 1,
       1},
      {"PM1 acknowledged", BMPS_STATE_PM1_SENT, BSS_PS_BMPS, 1, BMPS_STATE_DOZE, BSS_PS_BMPS, 1, 1, 1},
      {"PM1 failed: retry pending", BMPS_STATE_PM1_SENT, BSS_PS_BMPS, 0, BMPS_STATE_DOZE,
       BSS_PS_BMPS | BSS_PS_PM1_RETRY, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // Job and completion counts run on from row to row, so they are compared as differences from
    // here.
    const uint32_t jobs = gPwrSaveDownSeqStats.jobs;
    const uint32_t failedBefore = gPwrSaveStats.txCompl[0], ackedBefore = gPwrSaveStats.txCompl[1];
    r.rig.host.component([&] {
      PwrSaveBssPsInfo& p = PsRig::ps();
      p.bmpsState = c.state;
      p.uBssPsFlags = c.flags;
      PsRig::arm_deferred(p);
      gPwrSaveGlobalCtx.uPsFlags = 0;
      // Called after uPsFlags has been cleared and before the completion, since some rows ask for
      // a power-down and job 15 then runs in the drain below.
      pwrsave_test::hold_chip_up();
      gPwrSaveGlobalCtx.uPm1BssMap = 0;
      PwrSave_TxCompletionHandler(c.txOk, &hal_table::g_bss[0]);
      // The active window an acknowledged PM0 opens is not run here.
      if (c.wantState == BMPS_STATE_ACTIVE) {
        EXPECT_TRUE(p.udataTimer.active) << c.what;
        EXPECT_EQ(p.udataTimer.periodic, 0u) << c.what << ": a one-shot window";
        CorexTimer_Stop(&p.udataTimer);
      }
    });
    r.rig.chip.run_until_idle();
    r.rig.host.component([&] {
      PwrSaveBssPsInfo& p = PsRig::ps();
      EXPECT_EQ(p.bmpsState, c.wantState) << c.what;
      EXPECT_EQ(p.uBssPsFlags, c.wantFlags) << c.what;
      EXPECT_EQ(p.enterJob.pending, c.enterPending) << c.what;
      EXPECT_EQ(p.exitJob.pending, c.exitPending) << c.what;
      // A posted completion carries 0 for an acknowledged NULL, 1 for a failed one.
      const uint32_t posted = c.txOk ? 0u : 1u;
      if (!c.enterPending) {
        EXPECT_EQ(ld32(p.enterJob.job + PWRSAVE_JOB_STATUS_OFFSET), posted) << c.what;
      }
      if (!c.exitPending) {
        EXPECT_EQ(ld32(p.exitJob.job + PWRSAVE_JOB_STATUS_OFFSET), posted) << c.what;
      }
      // The failed PM1 row leaves its retry guard running; stopped here so it cannot expire in a
      // later row.
      CorexTimer_Stop(&p.nullPm1BcnMissTimer);
      CorexTimer_Stop(&p.udataTimer);
    });
    EXPECT_EQ(gPwrSaveDownSeqStats.jobs - jobs, c.pwrDownJobs) << c.what;
    EXPECT_EQ(gPwrSaveStats.txCompl[1] - ackedBefore, c.txOk ? 1u : 0u) << c.what;
    EXPECT_EQ(gPwrSaveStats.txCompl[0] - failedBefore, c.txOk ? 0u : 1u) << c.what;
  }
  // A NULL or invalid BSS is only counted.
  const uint32_t invalid = gPwrSaveStats.invalidTxCompl, acked = gPwrSaveStats.txCompl[1];
  r.rig.host.component([] {
    PwrSave_TxCompletionHandler(1, nullptr);
    // A local copy of the entry, so index and valid bit can be spoiled without harming the table.
    // The index goes back to 0 before the valid bit is cleared, so the last call is rejected for
    // that bit alone. With the null pointer that makes three invalid completions, and the
    // acknowledged count must not move.
    tHalBssEntry other = hal_table::g_bss[0];
    other.bssIdx = SLM_NUM_BSS;
    PwrSave_TxCompletionHandler(1, &other);
    other.bssIdx = 0;
    other.flags &= ~1u;
    PwrSave_TxCompletionHandler(1, &other);
  });
  EXPECT_EQ(gPwrSaveStats.invalidTxCompl, invalid + 3);
  EXPECT_EQ(gPwrSaveStats.txCompl[1], acked);
}

// The completion's other paths: the WMM-PS progress bytes, the PM1-acked delay, the MCC
// resume, unexpected completions (counted), the regulation NULL of a BSS out of BMPS,
// and the scan's PM1 NULL with its retry guard.
FW_TEST(PwrSavePwrDown, TxCompletionSidePaths) {
  PsRig r(chip);
  // Static so that the set and check lambdas of a row, which capture nothing, can hand values to
  // each other.
  static uint8_t savedWindowMs, savedRole, savedPersona;
  static uint32_t resetLogs, pauses;
  struct Case {
    const char* what;
    uint32_t state, flags, txOk;
    // May be null, like check below: the loop calls either only when the row has one. It runs
    // after the common reset and can therefore override any of it.
    void (*set)(PwrSaveBssPsInfo& p, tHalBssEntry& b);
    uint32_t wantState, wantFlags;
    uint32_t pwrDownRequests, unexpected, fwStatus;  // requests: job 15 runs or is refused
    bool suspendPosted;
    void (*check)(PwrSaveBssPsInfo& p, tHalBssEntry& b, const char* what);
  } cases[] = {
      {"PM1 acked: the WMM-PS PM1 progress byte cleared", BMPS_STATE_PM1_SENT, BSS_PS_BMPS | BSS_PS_UAPSD, 1,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&) { p.bDynWmmPs = 1, p.uUapsdCurrentPmMode = 1, p.bPm1InProgress = 1; },
       BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_UAPSD, 1, 0, 0, false,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&, const char* w) { EXPECT_EQ(p.bPm1InProgress, 0) << w; }},
      {"PM1 acked in U-APSD PM0 mode keeps the progress byte", BMPS_STATE_PM1_SENT, BSS_PS_BMPS | BSS_PS_UAPSD, 1,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&) { p.bDynWmmPs = 1, p.uUapsdCurrentPmMode = 0, p.bPm1InProgress = 1; },
       BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_UAPSD, 1, 0, 0, false,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&, const char* w) { EXPECT_EQ(p.bPm1InProgress, 1) << w; }},
      {"PM1 acked with a delay: its timer asks later", BMPS_STATE_PM1_SENT, BSS_PS_BMPS, 1,
       [](PwrSaveBssPsInfo&, tHalBssEntry&) { gHalFwConfig.pm1AckedDelayMs = 7; }, BMPS_STATE_DOZE, BSS_PS_BMPS, 0,
       0, 0, false,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&, const char* w) {
         EXPECT_TRUE(p.pm1AckTimer.active) << w;
         // Read in the same callback that started the timer, so the full 7 ms of pm1AckedDelayMs
         // remain. The request is left to the timer, which is why the row expects none at once.
         EXPECT_EQ(CorexTimer_GetRemaining(&p.pm1AckTimer), 7u) << w;
         EXPECT_EQ(p.pm1AckTimer.periodic, 0u) << w << ": one-shot";
         EXPECT_EQ(p.pm1AckTimer.freezeInHold, 1u) << w << ": frozen in hold";
         EXPECT_EQ(p.pm1AckTimer.deferInHold, 0u) << w;
       }},
      {"PM1 acked on an MCC session with a resume pending", BMPS_STATE_PM1_SENT, BSS_PS_BMPS, 1,
       [](PwrSaveBssPsInfo& p, tHalBssEntry& b) {
         b.ucSessionId = 2, p.bMccResumePending = 1, p.bMccPaused = 0;
         // Role and persona are saved because the common reset of a row restores only the session
         // id; the check below puts them back.
         savedRole = b.systemRole;
         savedPersona = b.halBssPersona;
         b.systemRole = 3;
         b.halBssPersona = 2;  // a P2P client
         pauses = wlan_test::logged_count("Pause the timer for that Bss:0");
       },
       BMPS_STATE_DOZE, BSS_PS_BMPS, 1, 0, 0, false,
       [](PwrSaveBssPsInfo& p, tHalBssEntry& b, const char* w) {
         EXPECT_EQ(p.bMccPaused, 1) << w;
         EXPECT_EQ(p.bMccResumePending, 0) << w;
         EXPECT_EQ(wlan_test::logged_count("Pause the timer for that Bss:0") - pauses, 1u)
             << w << ": the P2P client's link timers paused";
         Common_PauseResumeBssTimers(3, 1, 2, 1);
         b.systemRole = savedRole;
         b.halBssPersona = savedPersona;
       }},
      {"acked in DOZE with no NULL of its own", BMPS_STATE_DOZE, BSS_PS_BMPS, 1, nullptr, BMPS_STATE_DOZE, BSS_PS_BMPS,
       0, 1, 0, false, nullptr},
      {"acked while ACTIVE", BMPS_STATE_ACTIVE, BSS_PS_BMPS, 1, nullptr, BMPS_STATE_ACTIVE, BSS_PS_BMPS, 1, 1, 0, false,
       nullptr},
      {"PM0 failed: the WMM-PS PM0 progress byte cleared", BMPS_STATE_PM0_SENT, BSS_PS_BMPS | BSS_PS_UAPSD, 0,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&) { p.bDynWmmPs = 1, p.bPm0InProgress = 1; }, BMPS_STATE_PM1_SENT,
       BSS_PS_BMPS | BSS_PS_UAPSD, 0, 0, 1, false,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&, const char* w) { EXPECT_EQ(p.bPm0InProgress, 0) << w; }},
      {"PM1 failed: the WMM-PS PM1 progress byte cleared", BMPS_STATE_PM1_SENT, BSS_PS_BMPS | BSS_PS_UAPSD, 0,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&) { p.bDynWmmPs = 1, p.uUapsdCurrentPmMode = 1, p.bPm1InProgress = 1; },
       BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_UAPSD | BSS_PS_PM1_RETRY, 0, 0, 0, false,
       [](PwrSaveBssPsInfo& p, tHalBssEntry& b, const char* w) {
         EXPECT_EQ(p.bPm1InProgress, 0) << w;
         EXPECT_TRUE(p.nullPm1BcnMissTimer.active) << w;
         // Rows that do not set ucBcnMissWaitBi expect a guard of 40 beacon intervals, and the row
         // that sets it to 3 expects 3. With a beacon interval of 100 that is 4000 against 300.
         EXPECT_EQ(CorexTimer_GetRemaining(&p.nullPm1BcnMissTimer), uint32_t{b.beaconInterval} * 40) << w;
       }},
      {"PM1 failed in U-APSD PM0 mode keeps the progress byte", BMPS_STATE_PM1_SENT, BSS_PS_BMPS | BSS_PS_UAPSD, 0,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&) { p.bDynWmmPs = 1, p.uUapsdCurrentPmMode = 0, p.bPm1InProgress = 1; },
       BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_UAPSD | BSS_PS_PM1_RETRY, 0, 0, 0, false,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&, const char* w) { EXPECT_EQ(p.bPm1InProgress, 1) << w; }},
      {"exit NULL failed", BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_EXIT_NULL, 0, nullptr, BMPS_STATE_DOZE, 0, 0, 0, 0,
       false,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&, const char* w) {
         // A failed exit NULL ends BMPS just as an acknowledged one does; the failure shows only
         // in the status 1 of the exit completion. The enter completion belongs to another NULL
         // and stays pending.
         EXPECT_EQ(p.exitJob.pending, 0) << w;
         EXPECT_EQ(p.enterJob.pending, 1) << w;
         EXPECT_EQ(ld32(p.exitJob.job + PWRSAVE_JOB_STATUS_OFFSET), 1u) << w;
       }},
      {"failed in DOZE with no NULL of its own", BMPS_STATE_DOZE, BSS_PS_BMPS, 0, nullptr, BMPS_STATE_DOZE,
       BSS_PS_BMPS, 1, 1, 0, false, nullptr},
      {"failed while ACTIVE", BMPS_STATE_ACTIVE, BSS_PS_BMPS, 0, nullptr, BMPS_STATE_ACTIVE, BSS_PS_BMPS, 1, 1, 0,
       false, nullptr},
      {"the scan's PM1 NULL failed: retry guard", BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_SCAN_PM1, 0,
       [](PwrSaveBssPsInfo&, tHalBssEntry&) { gPwrSaveGlobalCtx.uPsFlags2 |= PS_FLAG2_SCAN_RUNNING; },
       BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_PM1_RETRY, 0, 0, 0, true,
       [](PwrSaveBssPsInfo& p, tHalBssEntry& b, const char* w) {
         EXPECT_TRUE(p.nullPm1BcnMissTimer.active) << w;
         EXPECT_EQ(CorexTimer_GetRemaining(&p.nullPm1BcnMissTimer), uint32_t{b.beaconInterval} * 40) << w;
         EXPECT_EQ(p.nullPm1BcnMissTimer.periodic, 0u) << w;
         EXPECT_EQ(p.nullPm1BcnMissTimer.freezeInHold, 0u) << w;
         // The opposite of the timer after an acknowledged PM1, which is frozen in hold and not
         // deferred. The two settings are checked apart so they cannot be swapped unseen.
         EXPECT_EQ(p.nullPm1BcnMissTimer.deferInHold, 1u) << w << ": deferred in hold";
       }},
      {"the scan's PM1 NULL failed with a wait of 3 beacons", BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_SCAN_PM1, 0,
       [](PwrSaveBssPsInfo&, tHalBssEntry& b) {
         gPwrSaveGlobalCtx.uPsFlags2 |= PS_FLAG2_SCAN_RUNNING;
         b.psParams.ucBcnMissWaitBi = 3;
       },
       BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_PM1_RETRY, 0, 0, 0, true,
       [](PwrSaveBssPsInfo& p, tHalBssEntry& b, const char* w) {
         EXPECT_EQ(CorexTimer_GetRemaining(&p.nullPm1BcnMissTimer), uint32_t{b.beaconInterval} * 3) << w;
         // Put back by hand, as the common reset does not cover this byte and later rows would
         // otherwise get the short guard.
         b.psParams.ucBcnMissWaitBi = 0;
       }},
      {"PM0 acked with the tide link on: its widest window", BMPS_STATE_PM0_SENT, BSS_PS_BMPS, 1,
       [](PwrSaveBssPsInfo&, tHalBssEntry& b) {
         // The completion may change the active window while the tide link is on, so the BSS's own
         // value is kept and restored in the check.
         savedWindowMs = b.psParams.ucActiveWindowMs;
         gPwrSaveTideLink.enabled = 1;
         gPwrSaveTideLink.windowUs = 5000;
       },
       BMPS_STATE_ACTIVE, BSS_PS_BMPS, 0, 0, 0, false,
       [](PwrSaveBssPsInfo& p, tHalBssEntry& b, const char* w) {
         // Makes sure the 5000 us set above differs from the widest window; otherwise the next
         // comparison would pass without the window having been changed.
         EXPECT_NE(gPwrSaveTideLink.maxWindowUs, 5000u);
         EXPECT_EQ(gPwrSaveTideLink.windowUs, gPwrSaveTideLink.maxWindowUs) << w;
         EXPECT_TRUE(p.udataTimer.active) << w;
         EXPECT_EQ(CorexTimer_GetRemaining(&p.udataTimer), uint32_t{b.psParams.ucActiveWindowMs}) << w;
         gPwrSaveTideLink.enabled = 0;
         CorexTimer_Stop(&gPwrSaveTideLink.timer);
         b.psParams.ucActiveWindowMs = savedWindowMs;
       }},
      {"the scan's PM1 NULL acked ends the retry", BMPS_STATE_DOZE, BSS_PS_BMPS | BSS_PS_SCAN_PM1 | BSS_PS_PM1_RETRY,
       1,
       [](PwrSaveBssPsInfo& p, tHalBssEntry& b) {
         gPwrSaveGlobalCtx.uPsFlags2 |= PS_FLAG2_SCAN_RUNNING;
         // Starts the retry guard as a failed PM1 would have, so the acknowledgement has something
         // to stop. The log count is taken now and must not grow, which separates stopping the
         // timer from running its timeout handler.
         CorexTimer_Start(&p.nullPm1BcnMissTimer, 1000, 0, 0, 1, PwrSaveBmps_NullPm1BcnMissTimeoutHandler, &b);
         resetLogs = wlan_test::logged_count("RESET STATE");
       },
       BMPS_STATE_DOZE, BSS_PS_BMPS, 0, 0, 0, true,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&, const char* w) {
         EXPECT_FALSE(p.nullPm1BcnMissTimer.active) << w;
         EXPECT_EQ(wlan_test::logged_count("RESET STATE"), resetLogs) << w << ": ended quietly";
       }},
      {"a regulation NULL's completion", BMPS_STATE_PM1_SENT, BSS_PS_BMPS, 0,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&) { p.uBssPsCtrl |= BSS_PS_CTRL_REGULATE_NULL; }, BMPS_STATE_DOZE,
       BSS_PS_BMPS, 1, 0, 0, false,
       [](PwrSaveBssPsInfo& p, tHalBssEntry&, const char* w) {
         EXPECT_EQ(p.uBssPsCtrl & BSS_PS_CTRL_REGULATE_NULL, 0u) << w;
       }},
  };
  for (const Case& c : cases) {
    const uint32_t jobs = gPwrSaveDownSeqStats.jobs;
    uint32_t unexpected = 0, seq = 0;
    r.rig.host.component([&] {
      PwrSaveBssPsInfo& p = PsRig::ps();
      tHalBssEntry& b = hal_table::g_bss[0];
      p.bmpsState = c.state;
      p.uBssPsFlags = c.flags;
      p.uBssPsCtrl = 0;
      p.bDynWmmPs = 0;
      p.bEnterNullPending = 0;
      b.ucSessionId = 0;
      gHalFwConfig.pm1AckedDelayMs = 0;
      gPwrSaveGlobalCtx.uPsFlags2 &= ~PS_FLAG2_SCAN_RUNNING;
      gPwrSaveGlobalCtx.ucRegulateState = 0;
      // Enter, exit and suspend completions are all armed for each row, so a post of the wrong one
      // would show as a cleared pending mark.
      PsRig::arm_deferred(p);
      std::memset(gPwrSaveGlobalCtx.suspendJob.job, 0, sizeof gPwrSaveGlobalCtx.suspendJob.job);
      gPwrSaveGlobalCtx.suspendJob.job[0] = 12;
      gPwrSaveGlobalCtx.suspendJob.pending = 1;
      gPwrSaveGlobalCtx.uPsFlags = 0;
      pwrsave_test::hold_chip_up();
      gPwrSaveGlobalCtx.uPm1BssMap = 0;
      gPwrSaveGlobalCtx.uPwrDownRefusalCnt = 0;
      if (c.set) c.set(p, b);
      // Both starting values are read after c.set(), directly before the completion, so nothing a
      // row prepares is counted as its effect.
      unexpected = p.unexpectedTxCompl;
      seq = gPwrSaveGlobalCtx.uFwStatusSeqNum;
      PwrSave_TxCompletionHandler(c.txOk, &b);
      EXPECT_EQ(p.unexpectedTxCompl - unexpected, c.unexpected) << c.what;
      // The cast keeps the difference right across the 16-bit wrap: from 65535 to 0 is one
      // message.
      EXPECT_EQ(static_cast<uint16_t>(gPwrSaveGlobalCtx.uFwStatusSeqNum - seq), c.fwStatus) << c.what;
      EXPECT_EQ(gPwrSaveGlobalCtx.suspendJob.pending, c.suspendPosted ? 0 : 1) << c.what;
      if (c.check) c.check(p, b, c.what);
      // The timers stop only after the row's check has looked at them, and before the chip runs
      // on, so none expires during the drain.
      CorexTimer_Stop(&p.udataTimer);
      CorexTimer_Stop(&p.pm1AckTimer);
      CorexTimer_Stop(&p.nullPm1BcnMissTimer);
      gPwrSaveGlobalCtx.suspendJob.pending = 0;
    });
    r.rig.chip.run_until_idle();
    r.rig.host.component([&] {
      PwrSaveBssPsInfo& p = PsRig::ps();
      EXPECT_EQ(p.bmpsState, c.wantState) << c.what;
      EXPECT_EQ(p.uBssPsFlags, c.wantFlags) << c.what;
      hal_table::g_bss[0].ucSessionId = 0;
      hal_table::g_bss[0].psParams.uPsFeatures &= ~PS_FEAT_TRAFFIC_REG;
      gPwrSaveGlobalCtx.uPsFlags2 &= ~PS_FLAG2_SCAN_RUNNING;
    });
    // A request ends either as a job 15 or as a counted refusal, so the sum of both is compared. A
    // completion while ACTIVE, for example, runs no job but adds one refusal, which makes 0 + 1 =
    // 1.
    EXPECT_EQ(gPwrSaveDownSeqStats.jobs - jobs + gPwrSaveGlobalCtx.uPwrDownRefusalCnt, c.pwrDownRequests) << c.what;
  }
  // A failed NULL of a BSS out of BMPS is the traffic regulation's: regulation ends for
  // the BSS (FW status 11); while it regulated (state 1) a regulation NULL goes out.
  for (const uint8_t state : {uint8_t{1}, uint8_t{2}}) {
    uint32_t requests = 0;
    r.rig.host.component([&] {
      PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
      PwrSaveBssPsInfo& p = PsRig::ps();
      tHalBssEntry& b = hal_table::g_bss[0];
      p.bmpsState = BMPS_STATE_ACTIVE;
      p.uBssPsFlags = 0;
      p.uBssPsCtrl = 0;
      g.ucRegulateState = state;
      // The BSS is out of BMPS, so a power-down request is bound to be refused. Starting the count
      // from 0 turns the one request expected after the completion into a count of 1.
      g.uPwrDownRefusalCnt = 0;
      b.psParams.uPsFeatures |= PS_FEAT_TRAFFIC_REG;
      const uint16_t seq = g.uFwStatusSeqNum;
      PwrSave_TxCompletionHandler(0, &b);
      EXPECT_EQ(g.ucRegulateState, 0) << int(state);
      EXPECT_EQ(b.psParams.uPsFeatures & PS_FEAT_TRAFFIC_REG, 0u) << int(state);
      // Both states end the regulation and send one FW status, but only from state 1 is a
      // regulation NULL left outstanding; from state 2 the flag stays clear.
      EXPECT_EQ((p.uBssPsCtrl & BSS_PS_CTRL_REGULATE_NULL) != 0, state == 1) << int(state);
      EXPECT_FALSE(g.regulateTimer.active) << int(state);
      EXPECT_EQ(static_cast<uint16_t>(g.uFwStatusSeqNum - seq), 1) << int(state);
      requests = g.uPwrDownRefusalCnt;
    });
    EXPECT_EQ(requests, 1u) << int(state);
  }
}

// The beacon window's timeout: the wait ends, the timeout count goes up (modulo 256), the
// filter period restarts, the miss is counted, a beacon is taken off the BSS's count and
// a power-down is asked for; out of BMPS nothing happens.
FW_TEST(PwrSavePwrDown, BeaconWindowTimeout) {
  // The timeout count lies in bits 11 to 18 of uBssPsFlags. 2 goes to 3 there, and 255 goes to 0
  // without carrying into bit 19. The beacon count goes from 5 to 4 but stays at 0 when already
  // there, so it does not wrap below zero.
  PsRig r(chip);
  struct Case {
    const char* what;
    uint32_t flags;
    uint32_t bcnRx;
    bool filter;
    uint32_t wantFlags, wantBcnRx, misses, jobs;
  } cases[] = {
      {"in BMPS, waiting, 2 timeouts", BSS_PS_BMPS | BSS_PS_BCN_WAIT | 2u << 11, 5, true, BSS_PS_BMPS | 3u << 11, 4, 1,
       1},
      {"255 timeouts wrap to 0; no beacons counted", BSS_PS_BMPS | BSS_PS_BCN_WAIT | 255u << 11, 0, false,
       BSS_PS_BMPS, 0, 1, 1},
      {"not in BMPS", BSS_PS_BCN_WAIT | 2u << 11, 5, true, BSS_PS_BCN_WAIT | 2u << 11, 5, 0, 0},
  };
  for (const Case& c : cases) {
    const uint32_t jobs = gPwrSaveDownSeqStats.jobs;
    uint32_t misses = 0;
    r.rig.host.component([&] {
      PwrSaveBssPsInfo& p = PsRig::ps();
      tHalBssEntry& b = hal_table::g_bss[0];
      p.bmpsState = BMPS_STATE_DOZE;
      p.uBssPsFlags = c.flags;
      // Starts at 0 with a configured period of 9, so a restart shows as 9. It is expected only
      // when the filter is on and the BSS is in BMPS; the last row has the filter on but must keep
      // 0.
      p.ucBcnFltPeriod = 0;
      b.psParams.bcnFilterPeriod = 9;
      if (c.filter) b.psParams.uPsFeatures |= PS_FEAT_BCN_FILTER;
      else b.psParams.uPsFeatures &= ~PS_FEAT_BCN_FILTER;
      gPwrSaveNtbttStats.bcnRx[0] = c.bcnRx;
      gPwrSaveGlobalCtx.uPsFlags = 0;
      pwrsave_test::hold_chip_up();
      misses = gPwrSaveGlobalCtx.uBcnMissCnt;
      PwrSave_BeaconReceptionTimeoutHandler(&b);
      EXPECT_EQ(p.uBssPsFlags, c.wantFlags) << c.what;
      EXPECT_EQ(p.ucBcnFltPeriod, c.filter && c.misses ? 9 : 0) << c.what;
      EXPECT_EQ(gPwrSaveNtbttStats.bcnRx[0], c.wantBcnRx) << c.what;
      EXPECT_EQ(gPwrSaveGlobalCtx.uBcnMissCnt - misses, c.misses) << c.what;
    });
    r.rig.chip.run_until_idle();
    EXPECT_EQ(gPwrSaveDownSeqStats.jobs - jobs, c.jobs) << c.what;
  }
  r.rig.host.component([] { hal_table::g_bss[0].psParams.uPsFeatures &= ~PS_FEAT_BCN_FILTER; });
}

// The telescopic listen interval, one table over levels {LI 1, 3, 10} with dwell times
// of 100 and 200 us: a level is left upward after its dwell, traffic or an awake host
// drops to level 0, a missed wake-up uses level 0 without leaving its level, the beacon
// filter's period caps the ratio to level 0.
FW_TEST(PwrSavePwrDown, TelescopicListenInterval) {
  // A level is left only once more than its dwell has passed: entered at 1000 with 100 us, 1050
  // stays and 1101 moves up with 1101 as the new entry time, while exactly 200 us at level 1
  // stays. A next level with listen interval 0 does not exist, so the BSS remains where it is.
  PsRig r(chip);
  struct Case {
    const char* what;
    uint32_t level, ctrl;
    uint64_t entered, tsf;
    uint32_t traffic, miss, appsAwake, psFlags;
    uint16_t li2;
    uint8_t filterPeriod;  // 0: the beacon filter off
    uint16_t want;
    uint32_t wantLevel, wantNext;  // bits 10-13 and 14-17 after
    uint64_t wantEntered;          // the entry TSF of the level after (bits 14-17)
  } cases[] = {
      {"within the dwell", 0, 0, 1000, 1050, 0, 0, 0, 0, 10, 0, 1, 0, 0, 1000},
      {"past level 0's dwell", 0, 0, 1000, 1101, 0, 0, 0, 0, 10, 0, 3, 1, 1, 1101},
      {"past level 1's dwell", 1, 0, 2000, 2201, 0, 0, 0, 0, 10, 0, 10, 2, 2, 2201},
      {"level 1's dwell exactly", 1, 0, 2000, 2200, 0, 0, 0, 0, 10, 0, 3, 1, 1, 2000},
      {"the top level stays", 2, 0, 0, 99999, 0, 0, 0, 0, 10, 0, 10, 2, 2, 0},
      {"no next level", 1, 0, 2000, 9999, 0, 0, 0, 0, 0, 0, 3, 1, 1, 2000},
      {"a TSF before the entry", 0, 0, 5000, 1000, 0, 0, 0, 0, 10, 0, 1, 0, 0, 1000},
      {"traffic", 2, 0, 0, 7000, 1, 0, 0, 0, 10, 0, 1, 0, 0, 7000},
      {"traffic seen (bit 18)", 1, 1u << 18, 2000, 7000, 0, 0, 0, 0, 10, 0, 1, 0, 0, 7000},
      {"host awake", 1, 0, 2000, 7000, 0, 0, 1, 0, 10, 0, 1, 0, 0, 7000},
      {"host awake, telescopic kept", 0, 0, 1000, 1101, 0, 0, 1, PS_FLAG_TELESCOPIC_AWAKE, 10, 0, 3, 1, 1, 1101},
      {"missed wake-up", 2, 0, 0, 7000, 0, 1, 0, 0, 10, 0, 1, 2, 0, 0},
      {"beacon filter period 3 reached", 0, 0, 1000, 1101, 0, 0, 0, 0, 10, 3, 1, 0, 1, 1101},
      {"beacon filter period 4 not reached", 0, 0, 1000, 1101, 0, 0, 0, 0, 10, 4, 3, 1, 1, 1101},
      {"level 3 is invalid: nothing changes", 3, 0, 0, 7000, 0, 0, 0, 0, 10, 0, 0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    r.rig.host.component([&] {
      PwrSaveBssPsInfo& p = PsRig::ps();
      tHalBssEntry& b = hal_table::g_bss[0];
      const uint16_t li[3] = {1, 3, c.li2};
      const uint64_t dwell[3] = {100, 200, 0};
      for (uint32_t n = 0; n < 3; ++n) {
        p.aLiLevel[n].listenInterval = li[n];
        p.aLiLevel[n].dwellUs = dwell[n];
        // Only the starting level gets the row's entry time, the others 0. For the invalid level
        // 3, which has no element in the array, it goes to level 0 so the index stays within the
        // three.
        p.aLiLevel[n].enteredTsf = n == (c.level < 3 ? c.level : 0) ? c.entered : 0;
      }
      // Clears the level in use (bits 10 to 13), the level after (14 to 17) and the traffic bit
      // 18, then sets the first one. The second starts at 0, which is why the missed wake-up and
      // the invalid level expect 0 in it.
      p.uBssPsCtrl = (p.uBssPsCtrl & ~(0xFFu << 10 | 1u << 18)) | c.level << 10 | c.ctrl;
      p.ucBcnFltPeriod = c.filterPeriod;
      if (c.filterPeriod) b.psParams.uPsFeatures |= PS_FEAT_BCN_FILTER;
      else b.psParams.uPsFeatures &= ~PS_FEAT_BCN_FILTER;
      gHalFwConfig.appsAwake = static_cast<uint8_t>(c.appsAwake);
      gPwrSaveGlobalCtx.uPsFlags = c.psFlags;
      EXPECT_EQ(PwrSaveBmps_UpdateTelescopicLi(c.tsf, c.traffic, c.miss, &b), c.want) << c.what;
      // The two level fields can differ. With a beacon filter period of 3, level 1's interval of 3
      // reaches the period, so interval 1 and level 0 are used while the level after is already 1.
      // With a period of 4 both are 1.
      EXPECT_EQ(p.uBssPsCtrl >> 10 & 0xF, c.wantLevel) << c.what;
      if (c.wantNext != 0xffff) {
        EXPECT_EQ(p.uBssPsCtrl >> 14 & 0xF, c.wantNext) << c.what;
        EXPECT_EQ(p.aLiLevel[c.wantNext].enteredTsf, c.wantEntered) << c.what;
        // The traffic seen bit is used up by the call: the row that sets it drops to level 0 and
        // must find it cleared.
        EXPECT_EQ(p.uBssPsCtrl & 1u << 18, 0u) << c.what;
      }
      gHalFwConfig.appsAwake = 0;
      gPwrSaveGlobalCtx.uPsFlags = 0;
      b.psParams.uPsFeatures &= ~PS_FEAT_BCN_FILTER;
      p.uBssPsCtrl &= ~(0xFFu << 10);
    });
  }
}

// The PM state a scan keeps: 1 for a station BSS in BMPS with the power-save byte's bit 0
// that is not ACTIVE or PM0 SENT; a dynamic WMM-PS U-APSD BSS in PM0 answers 0 under a
// coexistence scheme other than 0, 1, 2 and 7.
FW_TEST(PwrSavePwrDown, ScanPmState) {
  // Each row changes the role, the power-save byte, the BMPS state or the WMM-PS mode, so each
  // condition is seen to turn the answer to 0 by itself. The scheme matters only for a dynamic
  // WMM-PS BSS in PM0: scheme 3 gives 0 there, but 1 in PM1 or without dynamic WMM-PS.
  PsRig r(chip);
  struct Case {
    const char* what;
    uint8_t role, psFlags;
    uint32_t flags, state;
    uint8_t dyn, pmMode;
    uint32_t scheme;
    uint32_t want;
  } cases[] = {
      {"dozing", 3, 1, BSS_PS_BMPS, BMPS_STATE_DOZE, 0, 0, 0, 1},
      {"role 6", 6, 1, BSS_PS_BMPS, BMPS_STATE_DOZE, 0, 0, 0, 1},
      {"an AP role", 1, 1, BSS_PS_BMPS, BMPS_STATE_DOZE, 0, 0, 0, 0},
      {"power-save byte bit 0 clear", 3, 2, BSS_PS_BMPS, BMPS_STATE_DOZE, 0, 0, 0, 0},
      {"not in BMPS", 3, 1, 0, BMPS_STATE_DOZE, 0, 0, 0, 0},
      {"ACTIVE", 3, 1, BSS_PS_BMPS, BMPS_STATE_ACTIVE, 0, 0, 0, 0},
      {"PM0 sent", 3, 1, BSS_PS_BMPS, BMPS_STATE_PM0_SENT, 0, 0, 0, 0},
      {"PM1 sent", 3, 1, BSS_PS_BMPS, BMPS_STATE_PM1_SENT, 0, 0, 0, 1},
      {"dynamic WMM-PS in PM0, scheme 3", 3, 1, BSS_PS_BMPS | BSS_PS_UAPSD, BMPS_STATE_DOZE, 1, 0, 3, 0},
      {"dynamic WMM-PS in PM1, scheme 3", 3, 1, BSS_PS_BMPS | BSS_PS_UAPSD, BMPS_STATE_DOZE, 1, 1, 3, 1},
      {"dynamic WMM-PS in PM0, scheme 7", 3, 1, BSS_PS_BMPS | BSS_PS_UAPSD, BMPS_STATE_DOZE, 1, 0, 7, 1},
      {"dynamic WMM-PS in PM0, scheme 2", 3, 1, BSS_PS_BMPS | BSS_PS_UAPSD, BMPS_STATE_DOZE, 1, 0, 2, 1},
      {"dynamic WMM-PS in PM0, scheme 1", 3, 1, BSS_PS_BMPS | BSS_PS_UAPSD, BMPS_STATE_DOZE, 1, 0, 1, 1},
      {"dynamic WMM-PS in PM0, scheme 0", 3, 1, BSS_PS_BMPS | BSS_PS_UAPSD, BMPS_STATE_DOZE, 1, 0, 0, 1},
      {"U-APSD without dynamic WMM-PS, scheme 3", 3, 1, BSS_PS_BMPS | BSS_PS_UAPSD, BMPS_STATE_DOZE, 0, 0, 3, 1},
  };
  for (const Case& c : cases) {
    uint32_t got = 9;
    r.rig.host.component([&] {
      tHalBssEntry& b = hal_table::g_bss[0];
      PwrSaveBssPsInfo& p = PsRig::ps();
      // Role, power-save byte and scheme are saved and put back one by one. Flags and BMPS state
      // need no copy, because dozing() sets both again at the end of the callback.
      const uint8_t role = b.systemRole, ps = b.psFlags;
      const uint32_t scheme = slmCoexContext.opMode;
      b.systemRole = c.role;
      b.psFlags = c.psFlags;
      p.uBssPsFlags = c.flags;
      p.bmpsState = c.state;
      p.bDynWmmPs = c.dyn;
      p.uUapsdCurrentPmMode = c.pmMode;
      slmCoexContext.opMode = c.scheme;
      got = PwrSave_GetScanPmState(&b);
      b.systemRole = role;
      b.psFlags = ps;
      p.bDynWmmPs = 0;
      slmCoexContext.opMode = scheme;
      PsRig::dozing(0);
    });
    EXPECT_EQ(got, c.want) << c.what;
  }
  // With no BSS at all there is no PM state to keep and the answer is 0.
  EXPECT_EQ(PwrSave_GetScanPmState(nullptr), 0u);
}

FW_TEST(PwrSavePwrDown, StationBssRoutingAndTheRxpTimRegisters) {
  PsRig r(chip);
  r.rig.host.component([] {
    EXPECT_EQ(PwrSave_GetStaBssIdx(), 0u);
    slmCommonBssPrivInfo& rec = *slmCommonGetBssPrivInfo(0);
    // Bit 0 set means the firmware path. It is set by hand so the first update can be seen to keep
    // it and the second, after BMPS has ended, to clear it.
    rec.dpuRxRouting = 1;
    // BSS 0 itself is in BMPS: the frames stay on the firmware path.
    PwrSave_UpdateDpuRouting(&hal_table::g_bss[0]);
    EXPECT_EQ(rec.dpuRxRouting & 1, 1u);
    // Out of BMPS they go back to the host.
    PsRig::ps().uBssPsFlags = 0;
    PwrSave_UpdateDpuRouting(&hal_table::g_bss[0]);
    EXPECT_EQ(rec.dpuRxRouting & 1, 0u);

    // Two different values, so a swap of the registers would be found: the first saved value
    // belongs at the higher address and the second at the lower. The flag is the only one set, so
    // 0 afterwards shows that the restore takes it off.
    gPwrSaveGlobalCtx.uSavedRxpTim0 = 0x1234;
    gPwrSaveGlobalCtx.uSavedRxpTim1 = 0x5678;
    gPwrSaveGlobalCtx.uPsFlags = PS_FLAG_RXP_TIM_SWAPPED;
    PwrSaveUtility_RestoreRxpTimRegs();
    EXPECT_EQ(WLAN_Util_RegRead(0xFB0808F4), 0x1234u);
    EXPECT_EQ(WLAN_Util_RegRead(0xFB0808F0), 0x5678u);
    EXPECT_EQ(gPwrSaveGlobalCtx.uPsFlags, 0u);
    // Done last because the routing checks above need BSS 0 valid. With no valid station BSS left
    // the answer is 2, which cannot be mistaken for BSS 0.
    hal_table::g_bss[0].flags &= ~1;
    EXPECT_EQ(PwrSave_GetStaBssIdx(), 2u);
  });
}

// After the start the power-down sequence's retry timer restarts when started again with
// a longer period than it has left, and keeps its count for a shorter one.
FW_TEST(PwrSavePwrDown, RetryTimerRestartsOnlyForALongerPeriod) {
  Rig rig(chip);
  rig.open_and_start();
  rig.host.component([] {
    CorexTimer& t = gPwrSaveGlobalCtx.retryTimer;
    // The three starts follow each other in one callback, so no time passes between them: 20
    // exceeds the 6 left and restarts the timer, 3 is less than the 20 left and changes nothing.
    CorexTimer_Start(&t, 6, 0, 0, 1, PwrSave_RetryTimerHandler, nullptr);
    CorexTimer_Start(&t, 20, 0, 0, 1, PwrSave_RetryTimerHandler, nullptr);
    EXPECT_EQ(CorexTimer_GetRemaining(&t), 20u);
    CorexTimer_Start(&t, 3, 0, 0, 1, PwrSave_RetryTimerHandler, nullptr);
    EXPECT_EQ(CorexTimer_GetRemaining(&t), 20u);
    // Stopped before the callback returns, so the retry handler is not run by this test.
    CorexTimer_Stop(&t);
  });
}
