// The inter-processor suite from the diag host: the control pair, the shared-memory
// log, item and state-bit tests, the spinlock tests against a contending processor
// and the SMD-lite tests against a loopback echo on the modem's edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_test.h"
#include "peer_loopback_echo.h"
#include "peer_spin_contender.h"
#include "smsm.h"
#include "tf_mproc_test_support.h"

namespace {

using mproc_test::Rig;

// In the order of the firmware's own list, because the test of "all" compares the sequence and not
// just the set.
const std::vector<std::string> kSmdl = {"[KVT]SmdlOpenLocalPort", "[KVT]SmdlOpenLbPort",     "[KVT]SmdlOpenNullPort",
                                        "[KVT]SmdlClosePort",     "[KVT]SmdlZeroDataTrsfr",  "[KVT]SmdlDataTrsfr",
                                        "[KVT]SmdlDataOverflow"};
// Four lists in a row: one item test, two log tests, two state-bit tests and two spinlock tests.
const std::vector<std::string> kShared = {"[KVT]SmemGetMemItem",    "[KVT]SmemLogEventWRVer",
                                          "[KVT]SmemLogEvent6WRVer", "[KVT]SmSmStateVer",
                                          "[KVT]SmSmCbRegVer",       "[KVT]GetSpinlockProcThread",
                                          "[KVT]GetSpinlockRemoteProcThread"};
// The test service's, the client's, the KPI service's and the KPI client's lists.
const std::vector<std::string> kHxp = {
    "[KVT]aptHxpRegUnRegSvc",         "[KVT]aptHxpStartSvc",          "[KVT]aptHxpTermSvc",
    "[KVT]aptHxpReRegSvc",            "[KVT]aptHxpClntRegNotifier",   "[KVT]aptHxpClntSendAsyncMsg",
    "[KVT]aptHxpClntSendSyncMsg",     "[KVT]aptHxpClntVerifyInd",     "[KVT]aptHxpClntSendRawAsyncMsg",
    "[KVT]aptHxpClntSendRawSyncMsg",  "[KVT]aptHxpClntDltIncomplTxn", "[KVT]aptHxpClntDltComplTxn",
    "[KVT]aptHxpClntInvMsgIdInRange", "[KVT]aptHxpClntInvMsgIdOfRange"};
const std::vector<std::string> kKpi = {"[KVT]aptHxpKpiStartSvc", "[KVT]aptHxpKpiTermSvc",
                                       "[KVT]aptHxpClntKpiSendAsyncMsg", "[KVT]aptHxpClntKpiSendSyncMsg"};

// Fetches the target's list anew and counts how many of the names are in it. A result equal to
// names.size() means the whole group is registered, 0 means none of it is.
size_t listed_of(Rig& rig, const std::vector<std::string>& names) {
  const auto list = rig.tool->list();
  size_t n = 0;
  for (const auto& name : names) n += list.count(name);
  return n;
}

// Walks through the keywords of the control pair on one running chip, so each step starts from the
// lists the step before has left. The results are 0 for a pass, 1 for a failure and 2 for refused
// parameters.
FW_TEST(TfMproc, ControlTestsAddAndRemoveListsByKeyword) {
  Rig rig(chip);
  ASSERT_TRUE(rig.listed("[KVT]MprocInitTest"));
  ASSERT_TRUE(rig.listed("[KVT]MprocDeInitTest"));
  const size_t at_boot = rig.tool->list().size();
  // Lists that were never registered: their removal is no failure.
  EXPECT_EQ(rig.run("[KVT]MprocDeInitTest", {"all"}), 0u);
  EXPECT_EQ(rig.tool->list().size(), at_boot);
  // Accepted as a keyword, yet the number of listed tests stays the same.
  EXPECT_EQ(rig.run("[KVT]MprocInitTest", {"manual"}), 0u);
  EXPECT_EQ(rig.tool->list().size(), at_boot);
  EXPECT_EQ(rig.run("[KVT]MprocInitTest", {"xyz"}), 2u);
  // Two keywords in one call are refused, even though each is valid alone.
  EXPECT_EQ(rig.run("[KVT]MprocInitTest", {"smdl", "all"}), 2u);
  EXPECT_EQ(rig.run("[KVT]MprocDeInitTest", {"xyz"}), 2u);
  // A text that begins with a keyword selects it.
  EXPECT_EQ(rig.run("[KVT]MprocInitTest", {"smdlx"}), 0u);
  EXPECT_EQ(listed_of(rig, kSmdl), kSmdl.size());
  EXPECT_EQ(listed_of(rig, kShared), 0u);
  // Removes the SMD-lite tests although they were added under another keyword.
  EXPECT_EQ(rig.run("[KVT]MprocDeInitTest", {"legacy"}), 0u);
  EXPECT_EQ(listed_of(rig, kSmdl), 0u);
  EXPECT_EQ(rig.run("[KVT]MprocInitTest", {"hxp"}), 0u);
  EXPECT_EQ(listed_of(rig, kHxp), kHxp.size());
  // The hxp keyword brings in the service and client tests but leaves the KPI lists out; those
  // need their own keyword.
  EXPECT_EQ(listed_of(rig, kKpi), 0u);
  EXPECT_EQ(rig.run("[KVT]MprocInitTest", {"kpi"}), 0u);
  EXPECT_EQ(listed_of(rig, kKpi), kKpi.size());
  EXPECT_EQ(rig.run("[KVT]MprocDeInitTest", {"hxp"}), 0u);
  EXPECT_EQ(rig.run("[KVT]MprocDeInitTest", {"kpi"}), 0u);
  // Both counts are unsigned, so a sum of 0 means that both groups are gone.
  EXPECT_EQ(listed_of(rig, kHxp) + listed_of(rig, kKpi), 0u);

  // "all": the nine lists in their order, each test after the one before it.
  EXPECT_EQ(rig.run("[KVT]MprocInitTest", {"all"}), 0u);
  std::vector<std::string> order = kSmdl;
  order.insert(order.end(), kShared.begin(), kShared.end());
  order.insert(order.end(), kHxp.begin(), kHxp.end());
  order.insert(order.end(), kKpi.begin(), kKpi.end());
  // Called for its side effect: it refreshes rig.tool->names, which the loop below walks in the
  // order the target reports.
  rig.tool->list();
  std::vector<std::string> added;
  // Tests outside the nine lists, such as the control pair, are filtered out. What remains must
  // match in order and number, so a missing, doubled or displaced test makes the comparison fail.
  for (const auto& name : rig.tool->names)
    if (std::find(order.begin(), order.end(), name) != order.end()) added.push_back(name);
  EXPECT_EQ(added, order);
  // Adding again is no failure: the framework keeps the tests it has.
  EXPECT_EQ(rig.run("[KVT]MprocInitTest", {"all"}), 0u);
  EXPECT_FALSE(rig.lines("already exists").empty());
  EXPECT_EQ(rig.run("[KVT]MprocDeInitTest", {"all"}), 0u);
  EXPECT_EQ(listed_of(rig, order), 0u);
  // Removing "all" must spare the control pair, or the lists could not be added again.
  EXPECT_TRUE(rig.listed("[KVT]MprocInitTest"));
  EXPECT_FALSE(rig.lines("[KVT]Add mproc tests").empty());
  EXPECT_FALSE(rig.lines("[KVT]Remove mproc tests").empty());
}

// Runs the two log tests with good and bad arguments, then looks at the log from the other
// processor's side. The firmware's own read-back is thus confirmed by a second reader.
FW_TEST(TfMproc, LogEventsAreWrittenAndReadBack) {
  Rig rig(chip);
  ASSERT_EQ(rig.run("[KVT]MprocInitTest", {"all"}), 0u);
  struct Row {
    const char* test;
    std::vector<std::string> args;
    uint32_t result;
  };
  // The last argument selects the verification: 0 reads the event back, 1 leaves it to the user.
  // The first argument may be 0 or 1 in these rows, while 2 is refused. The row with only four
  // arguments is refused for their number.
  const Row rows[] = {
      {"[KVT]SmemLogEvent6WRVer", {"0", "5", "1", "2", "3", "4", "5", "6", "0"}, 0},
      {"[KVT]SmemLogEventWRVer", {"0", "9", "7", "8", "9", "0"}, 0},
      {"[KVT]SmemLogEventWRVer", {"1", "9", "7", "8", "9", "0"}, 0},
      {"[KVT]SmemLogEventWRVer", {"2", "9", "7", "8", "9", "0"}, 2},
      {"[KVT]SmemLogEventWRVer", {"0", "11", "1", "2", "3", "1"}, 0},  // manual: no read-back
      {"[KVT]SmemLogEventWRVer", {"0", "9", "7", "8"}, 2},
      {"[KVT]SmemLogEvent6WRVer", {"2", "5", "1", "2", "3", "4", "5", "6", "0"}, 2},
  };
  for (const Row& r : rows) EXPECT_EQ(rig.run(r.test, r.args), r.result) << r.test << " " << r.args[0];
  // Only the row with verification mode 1 leaves the check to the user.
  EXPECT_EQ(rig.lines("User opted to verify write event manually via smem dump").size(), 1u);

  // The other processor reads both records of the six-word event from area 0.
  const auto records = rig.ra->log_records();
  bool pair = false;
  // The two records are searched for as neighbours, since other rows write to the log as well.
  // Writing the bound as i + 1 < size() keeps it right for an empty log, where size() - 1 would
  // wrap.
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    const auto& a = records[i];
    const auto& b = records[i + 1];
    // Event 5 with six words appears as two records: the first has 0xC in the top four bits and
    // carries 1, 2, 3, the second has 0xD and carries 4, 5, 6. The data start at word 2; word 1 is
    // not compared. The size checks come first so that no index runs past a short record.
    pair |= a.size() >= 5 && b.size() >= 5 && a[0] == 0xC0000005u && a[2] == 1 && a[3] == 2 && a[4] == 3 &&
            b[0] == 0xD0000005u && b[2] == 4 && b[3] == 5 && b[4] == 6;
  }
  EXPECT_TRUE(pair);
}

FW_TEST(TfMproc, ItemAndStateBitTests) {
  Rig rig(chip);
  ASSERT_EQ(rig.run("[KVT]MprocInitTest", {"all"}), 0u);
  struct Row {
    const char* test;
    std::vector<std::string> args;
    uint32_t result;
  };
  // The order of the rows counts. The first call with item 1 and 64 bytes creates the item, the
  // second finds it, and the call with 128 bytes can only be refused because the item already
  // exists with 64.
  const Row rows[] = {
      {"[KVT]SmemGetMemItem", {"3", "64"}, 2},
      {"[KVT]SmemGetMemItem", {"1", "64"}, 0},
      {"[KVT]SmemGetMemItem", {"1", "64"}, 0},   // the item exists: found again
      {"[KVT]SmemGetMemItem", {"1", "128"}, 1},  // another size is refused, the firmware runs on
      {"[KVT]SmemGetMemItem", {"2", "4294967295"}, 1},  // more than the heap has left
      {"[KVT]SmSmStateVer", {"5"}, 1},
      {"[KVT]SmSmStateVer", {"6"}, 2},
      {"[KVT]SmSmStateVer", {"3"}, 0},
      {"[KVT]SmSmStateVer", {"0"}, 1},  // another processor's entry is not written
      {"[KVT]SmSmCbRegVer", {"3"}, 0},
      {"[KVT]SmSmCbRegVer", {"6"}, 2},
  };
  // Taken before the rows run, so that the comparison at the end shows whether the tests put the
  // state word back.
  const uint32_t before = rig.apps->smsm_state(SMSM_PYXA_STATE);
  for (const Row& r : rows) EXPECT_EQ(rig.run(r.test, r.args), r.result) << r.test << " " << r.args[0];
  // The refused requests have to come back as a result of the test and must not stop the chip.
  EXPECT_FALSE(chip.halt().halted) << chip.halt().message;
  EXPECT_FALSE(rig.lines("[KVT]Calling function 1").empty());
  EXPECT_EQ(rig.lines("[KVT]Calling function 2").size(), 2u);
  // The tests leave this processor's state word as they found it.
  EXPECT_EQ(rig.apps->smsm_state(SMSM_PYXA_STATE), before);
}

struct SpinRig {
  // Declared before rig on purpose. Members are initialised in this order, and the lambda passed
  // to rig stores into peer; if peer came second, its nullptr initialiser could wipe the stored
  // pointer.
  sim::SpinContenderPeer* peer = nullptr;
  Rig rig;
  explicit SpinRig(sim::Chip& chip)
      : rig(chip, [this](Rig& r) {
          // The chip owns the peer. The plain pointer is taken before the move, because p is null
          // afterwards. The lambda captures this, so a SpinRig must stay where it was built.
          auto p = std::make_unique<sim::SpinContenderPeer>(*r.apps);
          peer = p.get();
          r.chip.add_peer(std::move(p));
        }) {}
};

// Checks the parameters first, then lets the firmware lead while a simulated processor contends
// for the same lock, and compares the counts of both sides.
FW_TEST(TfMproc, LeadingSpinlockTestAgainstAContender) {
  SpinRig s(chip);
  Rig& rig = s.rig;
  ASSERT_EQ(rig.run("[KVT]MprocInitTest", {"all"}), 0u);
  EXPECT_EQ(rig.run("[KVT]GetSpinlockProcThread", {"8"}), 2u);
  EXPECT_EQ(rig.run("[KVT]GetSpinlockProcThread", {"3x"}), 2u);
  EXPECT_EQ(rig.run("[KVT]GetSpinlockProcThread", {"3", "4"}), 2u);
  EXPECT_EQ(rig.run("[KVT]GetSpinlockProcThread", {""}), 2u);  // no digit: not a whole number

  // The contender is started by the callback given to run, so it acts while the firmware test is
  // under way. Both use lock 3, and the contender is to acquire it 5 times.
  EXPECT_EQ(rig.run("[KVT]GetSpinlockProcThread", {"3"}, 300, [&] { s.peer->contend(3, 2, 5); }), 0u);
  EXPECT_TRUE(s.peer->done());
  EXPECT_EQ(s.peer->acquisitions(), 5u);
  // Counts the times the contender found the lock's exclusion violated, so any value but 0 is a
  // failure.
  EXPECT_EQ(s.peer->broken(), 0u);
  // The shared count is every acquisition of both sides: the firmware's last one
  // came after the contender had left.
  const auto acquired = rig.lines("Spinlock with lock id 3 acquired");
  // An assertion rather than an expectation: back() on an empty vector would be undefined.
  ASSERT_FALSE(acquired.empty());
  const std::string& last = acquired.back();
  // "[KVT] " is six characters long, so at points to the first digit after it; std::stoul stops at
  // the first character that is no digit.
  const size_t at = last.find("[KVT] ") + 6;
  // The firmware prints one line per acquisition. With 12 such lines, for example, the last one
  // has to show 12 + 5 = 17.
  EXPECT_EQ(std::stoul(last.substr(at)), acquired.size() + 5u) << last;
  // Only a lower bound: how many acquisitions of the firmware fall before the contender's last one
  // depends on how the two interleave.
  EXPECT_GE(s.peer->count_at_end(), 5u);
  EXPECT_TRUE(rig.lines("Spinlock Test Failed").empty());
  // The block's flags and count are cleared.
  uint32_t size = 0;
  const uint8_t* block = rig.apps->find_item(134, &size);
  ASSERT_NE(block, nullptr);
  // Words 1, 4 and 7 begin at bytes 4, 16 and 28 of the item.
  for (int w : {1, 4, 7}) EXPECT_EQ(block[4 * w], 0) << w;
}

// With nobody to contend, the leading test must fail at the 60-second bound and still take its
// flags down.
FW_TEST(TfMproc, LeadingSpinlockTestEndsAtTheBoundWithNoContender) {
  Rig rig(chip);
  ASSERT_EQ(rig.run("[KVT]MprocInitTest", {"all"}), 0u);
  const uint64_t start = chip.clock().now();
  EXPECT_EQ(rig.run("[KVT]GetSpinlockProcThread", {"3"}), 1u);
  // 60 virtual seconds are the 60000000 microseconds of MPROC_WAIT_BOUND_US.
  EXPECT_GE(chip.clock().now() - start, 60 * sim::Clock::kTicksPerSecond);
  EXPECT_EQ(rig.lines("[KVT]Timed out waiting for a contending processor").size(), 1u);
  // The test no longer runs: its leading flag (word 1) and its own flag (word 4) are down.
  uint32_t size = 0;
  const uint8_t* block = rig.apps->find_item(134, &size);
  ASSERT_NE(block, nullptr);
  for (int w : {1, 4}) EXPECT_EQ(block[4 * w], 0) << w;
  // The block exists by now, so the contending test gets as far as waiting for a leader. It times
  // out because the leading flag is down; a flag left up would make it take the ended test for a
  // live leader.
  EXPECT_EQ(rig.run("[KVT]GetSpinlockRemoteProcThread", {"3", "5", "1"}), 1u);
  EXPECT_EQ(rig.lines("[KVT]Timed out waiting for the leading spinlock test").size(), 1u);
  EXPECT_FALSE(chip.halt().halted) << chip.halt().message;
}

// The roles are swapped: the simulated processor leads and the firmware contends. The arguments
// are the lock, the number of acquisitions wanted and the starvation limit.
FW_TEST(TfMproc, ContendingSpinlockTestAgainstALeader) {
  SpinRig s(chip);
  Rig& rig = s.rig;
  ASSERT_EQ(rig.run("[KVT]MprocInitTest", {"all"}), 0u);
  // No block yet: the contender has nothing to contend on.
  EXPECT_EQ(rig.run("[KVT]GetSpinlockRemoteProcThread", {"3", "5", "10"}), 1u);
  EXPECT_EQ(rig.run("[KVT]GetSpinlockRemoteProcThread", {"3", "5x", "10"}), 2u);
  // Used by two runs; it captures by reference, so s has to outlive both.
  const auto lead = [&] { s.peer->lead(3, 50); };
  EXPECT_EQ(rig.run("[KVT]GetSpinlockRemoteProcThread", {"3", "5", "10"}, 300, lead), 0u);
  EXPECT_EQ(rig.lines("[KVT]Got enough lock access 5").size(), 1u);
  // Word 7 counts the acquisitions of both sides.
  EXPECT_EQ(s.peer->count_at_end(), s.peer->acquisitions() + 5u);
  // Starvation 0 ends after the first acquisition.
  EXPECT_EQ(rig.run("[KVT]GetSpinlockRemoteProcThread", {"3", "5", "0"}, 300, lead), 0u);
  EXPECT_EQ(rig.lines("[KVT]I died because of starvation 0").size(), 1u);
  EXPECT_EQ(s.peer->broken(), 0u);
}

// --- SMD-lite ---------------------------------------------------------------------------

struct EchoRig {
  // Placed before rig for the same reason as in SpinRig, and likewise owned by the chip.
  sim::LoopbackEchoPeer* echo = nullptr;
  Rig rig;
  explicit EchoRig(sim::Chip& chip)
      : rig(chip, [this](Rig& r) {
          // The echo serves edge 7 only, which is why the loopback tests are run with "7".
          auto p = std::make_unique<sim::LoopbackEchoPeer>(*r.modem, 7);
          echo = p.get();
          r.chip.add_peer(std::move(p));
        }) {}
};

// No echo is needed, since the local-port test does not wait for a far side. The rows sit on both
// sides of each limit.
FW_TEST(TfMprocSmdl, ParametersOfTheLocalPortTest) {
  Rig rig(chip);
  ASSERT_EQ(rig.run("[KVT]MprocInitTest", {"smdl"}), 0u);
  struct Row {
    std::vector<std::string> args;
    uint32_t result;
  };
  // 1023 is below the minimum. 1057 is in range but one more than 33 * 32. 131104 is a multiple of
  // 32 but 32 above the maximum, and 131072 is the maximum itself.
  const Row rows[] = {
      {{"6", "LCL_A", "1023"}, 2},
      {{"6", "LCL_A", "1057"}, 2},
      {{"6", "LCL_A", "131104"}, 2},
      {{"6", "LCL_A", "1056"}, 0},
      {{"6", "LCL_B", "131072"}, 0},
      {{"6", "ABCDEFGHIJKLMNOPQRST", "1024"}, 2},  // 20 characters
      {{"6", "ABCDEFGHIJKLMNOPQRS", "1024"}, 0},   // 19
      {{"6", "LOOPBACK", "1024"}, 2},
      {{"6", "LOOPBACKS", "1024"}, 0},
      {{"19", "LCL_C", "1024"}, 2},
      {{"6", "LCL_C"}, 2},
  };
  for (const Row& r : rows)
    EXPECT_EQ(rig.run("[KVT]SmdlOpenLocalPort", r.args), r.result) << r.args[1] << " " << r.args.back();
  EXPECT_EQ(rig.run("[KVT]SmdlOpenLbPort", {"19"}), 2u);
  EXPECT_FALSE(chip.halt().halted) << chip.halt().message;
}

FW_TEST(TfMprocSmdl, LoopbackTestsAgainstTheEcho) {
  EchoRig e(chip);
  Rig& rig = e.rig;
  // The echo has to serve before the first test runs; otherwise the open would wait in vain until
  // the bound.
  e.echo->serve();
  ASSERT_EQ(rig.run("[KVT]MprocInitTest", {"smdl"}), 0u);
  EXPECT_EQ(rig.run("[KVT]SmdlOpenLbPort", {"7"}), 0u);
  EXPECT_EQ(rig.run("[KVT]SmdlClosePort", {"7"}), 0u);
  EXPECT_EQ(rig.run("[KVT]SmdlDataTrsfr", {"7"}), 0u);
  // One full transfer is 8168 bytes of data, and the echo counts 20 bytes more for its packet. The
  // comparison is a lower bound.
  EXPECT_GE(e.echo->echoed(), 8168u + 20u);
  EXPECT_TRUE(rig.lines("checksum").empty());

  const uint64_t start = chip.clock().now();
  EXPECT_EQ(rig.run("[KVT]SmdlZeroDataTrsfr", {"7"}), 0u);
  // The test passes by seeing no read event, so it has to use up the whole wait.
  EXPECT_GE(chip.clock().now() - start, 60 * sim::Clock::kTicksPerSecond);
  EXPECT_EQ(rig.lines("DalSys Wait Failed expected with TIME OUT -2").size(), 1u);

  EXPECT_EQ(rig.run("[KVT]SmdlDataOverflow", {"7"}), 0u);
  EXPECT_EQ(rig.lines("Transfer 1 : Writing 8168 bytes").size(), 1u);
  EXPECT_EQ(rig.lines("Transfer 2: Writing 8168 bytes").size(), 1u);
  // The far side has taken only part of transfer 2 at this point. The 492 bytes are exactly the
  // size of the third transfer, which is what lets it fill the FIFO.
  EXPECT_EQ(rig.lines("smdl_tx_peek returned 492 for next write").size(), 1u);
  EXPECT_EQ(rig.lines("Transfer 3 : smdl_write returned 492").size(), 1u);
  EXPECT_TRUE(rig.lines("Unexpected behaviour").empty());
  // The port layer accepts an open without callback data.
  EXPECT_EQ(rig.run("[KVT]SmdlOpenNullPort", {"7"}), 1u);
  // Run once more at the end to show that the loopback port still works after the overflow and the
  // open without data.
  EXPECT_EQ(rig.run("[KVT]SmdlDataTrsfr", {"7"}), 0u);
}

// Both tests fail in the same place, the wait for the open event, so the overflow sequence itself
// is not reached. Each run closes its port again, which gives the two lines counted at the end.
FW_TEST(TfMprocSmdl, LoopbackTestsFailAfterTheWaitWithoutAnEcho) {
  Rig rig(chip);
  ASSERT_EQ(rig.run("[KVT]MprocInitTest", {"smdl"}), 0u);
  for (const char* test : {"[KVT]SmdlOpenLbPort", "[KVT]SmdlDataOverflow"}) {
    const uint64_t start = chip.clock().now();
    EXPECT_EQ(rig.run(test, {"7"}), 1u) << test;
    EXPECT_GE(chip.clock().now() - start, 60 * sim::Clock::kTicksPerSecond) << test;
  }
  EXPECT_EQ(rig.lines("Closing the port on local processor").size(), 2u);
}

// Each refusal of the port tests names its reason; a taken open shows the edge and
// the FIFO size it was given.
FW_TEST(TfMprocSmdl, RefusedParametersNameTheirReason) {
  Rig rig(chip);
  ASSERT_EQ(rig.run("[KVT]MprocInitTest", {"smdl"}), 0u);
  struct Row {
    const char* test;
    std::vector<std::string> args;
    uint32_t result;
    std::vector<std::string> lines;
  };
  // Shared by the two rows that lie below and above the range.
  const char* const kRange =
      "Invalid fifo Sz requested,should be Greater than or equal to 1024 or less than or equal to 64x1024";
  const Row rows[] = {
      {"[KVT]SmdlOpenLocalPort", {"6", "LCL_A", "1023"}, 2, {"Channel Type passed = 6", "Fifo size passed = 1023", kRange}},
      {"[KVT]SmdlOpenLocalPort", {"6", "LCL_A", "131104"}, 2, {"Fifo size passed = 131104", kRange}},
      {"[KVT]SmdlOpenLocalPort", {"6", "LCL_A", "1057"}, 2, {"Invalid fifo Sz requested, it should be multiple of 32"}},
      {"[KVT]SmdlOpenLocalPort", {"6", "ABCDEFGHIJKLMNOPQRST", "1024"}, 2, {"port name length is more then max allowed 19"}},
      {"[KVT]SmdlOpenLocalPort", {"6", "LOOPBACK", "1024"}, 2, {"Port Name is not expected to be LOOPBACK"}},
      {"[KVT]SmdlOpenLocalPort",
       {"19", "LCL_C", "1024"},
       2,
       {"Channel Type passed = 19", "Wrong Channel Type Entered, Retry with Supported channeltypes on target"}},
      {"[KVT]SmdlOpenLocalPort", {"6", "LCL_C"}, 2, {"[KVT]Number of input parameters incorrect: exp 3 got 2"}},
      {"[KVT]SmdlOpenLocalPort", {"18", "LCL_D", "131072"}, 0, {"Channel Type passed = 18", "Fifo size passed = 131072"}},
      {"[KVT]SmdlOpenLbPort", {"7", "7"}, 2, {"[KVT]Number of input parameters incorrect: exp 1 got 2"}},
      {"[KVT]SmdlDataOverflow", {}, 2, {"Input Param Objects found to be NULL"}},  // no arguments: no array
  };
  // The output is cleared for each row, so the count of 1 refers to this run alone. The message
  // prints the number of arguments and not the first one, because the last row has none.
  for (const Row& r : rows) {
    rig.out.clear();
    EXPECT_EQ(rig.run(r.test, r.args), r.result) << r.test << " " << r.args.size() << rig.dump();
    for (const auto& l : r.lines) EXPECT_EQ(rig.lines(l).size(), 1u) << r.test << ": " << l << rig.dump();
  }
  EXPECT_FALSE(chip.halt().halted) << chip.halt().message;
}

// The loopback tests' steps in their order against the echo.
FW_TEST(TfMprocSmdl, LoopbackTestsShowTheirSteps) {
  EchoRig e(chip);
  Rig& rig = e.rig;
  e.echo->serve();
  ASSERT_EQ(rig.run("[KVT]MprocInitTest", {"smdl"}), 0u);
  // Looks for the steps as a subsequence: other lines may stand between them, and one line can
  // satisfy one step at most. The check of at comes first, so steps is not indexed past its end
  // once all have been found.
  auto in_order = [&rig](const std::vector<std::string>& steps) {
    size_t at = 0;
    for (const auto& l : rig.out)
      if (at < steps.size() && l.find(steps[at]) != std::string::npos) ++at;
    return at == steps.size();
  };
  rig.out.clear();
  EXPECT_EQ(rig.run("[KVT]SmdlClosePort", {"7"}), 0u);
  EXPECT_TRUE(in_order({"Step 1 : Opening the Loopback Port", "Step 2 : Closing the Loopback Port",
                        "Step 3 : Reopening the Loopback Port to verify previous close",
                        "Step 4 : Closing the Loopback Port for second open"}))
      << rig.dump();
  rig.out.clear();
  EXPECT_EQ(rig.run("[KVT]SmdlZeroDataTrsfr", {"7"}), 0u);
  EXPECT_TRUE(in_order({"DALSys Wait Fail is expected behaviour", "DalSys Wait Failed expected with TIME OUT -2"}))
      << rig.dump();
  EXPECT_TRUE(rig.lines("callback called by Smd Lite").empty());
  // This clearing is needed for the check for "Failed" below: the zero-length test has just
  // printed a line with that word for its expected time-out.
  rig.out.clear();
  EXPECT_EQ(rig.run("[KVT]SmdlDataOverflow", {"7"}), 0u);
  // "Write Event Received" comes before "Waiting for Read Event" because the test waits for the
  // two one after the other, not because the events must arrive in that order.
  EXPECT_TRUE(in_order({"smdl_tx_peek returned 8168 during 1st peek for write", "Transfer 1 : Writing 8168 bytes",
                        "smdl_tx_peek returned 8168 during 2nd peek for write", "Transfer 2: Writing 8168 bytes",
                        "Transfer 3: Writing 492 bytes", "Transfer 3 : smdl_write returned 492", "Verify 1st Transmit",
                        "Waiting for Write Event", "Write Event Received ", "Waiting for Read Event",
                        "Read Event Received ", "Verify 2nd Transmit", "Verify 3rd Transmit"}))
      << rig.dump();
  EXPECT_TRUE(rig.lines("Failed").empty()) << rig.dump();
  EXPECT_TRUE(rig.lines("channel is not empty").empty());
}

}  // namespace
