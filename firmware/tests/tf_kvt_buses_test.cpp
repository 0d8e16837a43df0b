// The buses suite from the diag host on a full boot with the resource-power peer:
// the control pair, the arbiter's one-shot and persistent tests against the real
// arbiter, and the SPMI test against the simulated PMIC's registers.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "icbarb.h"
#include "tf_kvt_power.h"
#include "tf_kvt_test_support.h"

namespace {

using kvt_test::Row;
using kvt_test::Suite;

void add_buses(Suite& s) { ASSERT_EQ(0u, s.run("[KVT]BusesInitTest", {"all"}).result); }

// name, one pair (master 30 to slave 0) used three times, three type-3 requests,
// loops, interval.
std::vector<std::string> issue_args(const std::string& loops, const std::string& ib = "100000000",
                                    const std::string& ab = "50000000") {
  std::vector<std::string> a = {"kvt", "1", "30", "0", "30", "0", "30", "0"};
  for (int i = 0; i < 3; ++i) a.insert(a.end(), {"3", ib, ab, "0"});
  a.insert(a.end(), {loops, "0"});
  return a;
}

size_t listed_of(Suite& s, const std::vector<std::string>& names) {
  size_t n = 0;
  for (const auto& name : s.names())
    for (const auto& want : names) n += name == want;
  return n;
}

const std::vector<std::string> kBusesList = {
    "[KVT]AXINPACreateClient",         "[KVT]AXINPAIssueRequest",         "[KVT]AXINPAIssueRequestUlogRegVerif",
    "[KVT]AXINPACreateClientPersist",  "[KVT]AXINPADestroyClientPersist", "[KVT]AXINPAIssueRequestPersist",
    "[KVT]AXINPACompleteRequestPersist", "[KVT]SPMITest_ReadWriteRestore", "[KVT]KeltroTest_Read_uBSP_Counter"};

FW_TEST(TfKvtBuses, ControlPairAddsAndRemovesTheNineTests) {
  Suite s(chip, true);
  ASSERT_TRUE(s.listed("[KVT]BusesInitTest"));
  kvt_test::run_rows(s, {
                            {"[KVT]BusesDeInitTest", {"all"}, 0, {"[KVT]Remove buses tests"}},  // nothing added yet
                            {"[KVT]BusesInitTest", {"al"}, 2, {}},
                            {"[KVT]BusesInitTest", {"all", "all"}, 2, {}},
                        });
  EXPECT_EQ(0u, listed_of(s, kBusesList));
  kvt_test::run_rows(s, {{"[KVT]BusesInitTest", {"allx"}, 0, {"[KVT]Add buses tests"}}});
  EXPECT_EQ(9u, listed_of(s, kBusesList));
  kvt_test::run_rows(s, {{"[KVT]BusesDeInitTest", {"all"}, 0, {}}});
  EXPECT_EQ(0u, listed_of(s, kBusesList));
  kvt_test::run_rows(s, {{"[KVT]BusesInitTest", {"all"}, 0, {}}});
  EXPECT_EQ(9u, listed_of(s, kBusesList));
}

FW_TEST(TfKvtBuses, OneShotArbiterTests) {
  Suite s(chip, true);
  add_buses(s);
  kvt_test::run_rows(
      s, {
             {"[KVT]AXINPACreateClient", {"kvt", "1", "30", "0", "30", "0", "30", "0"}, 0, {"[KVT]Input Params"}},
             {"[KVT]AXINPACreateClient", {"kvt", "1", "30", "45", "30", "0", "30", "0"}, 1,
              {"[KVT]AXINPACreateClient failed"}},  // 45 is a bridge: no route
             {"[KVT]AXINPACreateClient", {"kvt", "1", "-1", "0", "30", "0", "30", "0"}, 1,
              {"[KVT]Bad Parm on axi master type eMaster"}},
             {"[KVT]AXINPACreateClient", {"kvt", "1"}, 1, {"[KVT]#of input parameters incorrect: exp 8, got 2"}},
             {"[KVT]AXINPAIssueRequest", issue_args("0"), 0, {}},
             {"[KVT]AXINPAIssueRequest", issue_args("2"), 0, {"[KVT]ICBARB_REQUEST_TYPE_3"}},
         });
  // Nothing was created for zero loops: the first line is the test's, no create failed.
  const auto zero = s.run("[KVT]AXINPAIssueRequest", issue_args("0"));
  EXPECT_FALSE(zero.has("create client failed"));

  // The third of three issues fails: all three rounds ran and the result is 1.
  icbarb_fail_issue(2, ICBARB_ERROR_VECTOR_LENGTH_MISMATCH);
  const auto three = s.run("[KVT]AXINPAIssueRequest", issue_args("3"));
  EXPECT_EQ(1u, three.result) << three.all();
  EXPECT_EQ(1u, three.count("[KVT]AXINPAIssueRequest: issue request failed"));
  EXPECT_TRUE(three.has("[KVT]Got ICBARB_ERROR_VECTOR_LENGTH_MISMATCH 5"));
  // The first fails: the later rounds still run and the result stays 1.
  icbarb_fail_issue(0, ICBARB_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(1u, s.run("[KVT]AXINPAIssueRequest", issue_args("3")).result);
}

FW_TEST(TfKvtBuses, UlogVerificationPrintsTheArbitersNodeRequests) {
  Suite s(chip, true);
  add_buses(s);
  auto args = issue_args("1");
  args[20] = "1";  // tier
  args[21] = "0";  // network
  const auto ok = s.run("[KVT]AXINPAIssueRequestUlogRegVerif", args);
  EXPECT_EQ(0u, ok.result) << ok.all();
  EXPECT_TRUE(ok.has("[KVT]outputString is --- ")) << ok.all();
  EXPECT_TRUE(ok.has("npa_issue_required_request")) << ok.all();
  args[20] = "3";
  auto tier = s.run("[KVT]AXINPAIssueRequestUlogRegVerif", args);
  EXPECT_EQ(1u, tier.result);
  EXPECT_TRUE(tier.has("[KVT]Bad param for tier"));
  EXPECT_FALSE(tier.has("outputString"));
  args[20] = "2";
  args[21] = "4";
  auto fab = s.run("[KVT]AXINPAIssueRequestUlogRegVerif", args);
  EXPECT_EQ(1u, fab.result);
  EXPECT_TRUE(fab.has("[KVT]Bad param for fab"));
}

FW_TEST(TfKvtBuses, PersistentClientsLiveFromRunToRun) {
  Suite s(chip, true);
  add_buses(s);
  const std::vector<std::string> one = {"p1", "0", "1", "30", "0", "200000000", "100000000"};
  kvt_test::run_rows(
      s, {
             {"[KVT]AXINPACreateClientPersist", one, 0,
              {"[KVT]Client will be created at 0th location", "[KVT]Creating normal (non-suppressible) client",
               "[KVT]Created client p1", "[KVT]Ib and Ab for this pair are 200000000 and 100000000"}},
             {"[KVT]AXINPAIssueRequestPersist", {"p1", "300000000", "300000000"}, 0,  // Ab = Ib
              {"[KVT]Found client p1 at location 0", "[KVT]Updated Ib and Ab for this pair are 300000000 and 300000000"}},
             {"[KVT]AXINPAIssueRequestPersist", {"p1", "1"}, 2, {}},  // one value short
             {"[KVT]AXINPAIssueRequestPersist", {"nobody", "1", "1"}, 1, {"[KVT]Error: client nobody not found"}},
             {"[KVT]AXINPACompleteRequestPersist", {"p1"}, 0, {"[KVT]Completing request of client p1 at location 0"}},
             {"[KVT]AXINPADestroyClientPersist", {"p1"}, 0, {"[KVT]Removing client p1 at location 0"}},
             {"[KVT]AXINPADestroyClientPersist", {"p1"}, 1, {"[KVT]Client p1 not found"}},
             {"[KVT]AXINPADestroyClientPersist", {"ALL"}, 1, {"[KVT]Client ALL not found"}},
             {"[KVT]AXINPADestroyClientPersist", {}, 2, {"[KVT]pszArg"}},  // no argument list
             {"[KVT]AXINPACreateClientPersist", {"p2", "1", "1", "30", "0", "1000", "1000"}, 0,
              {"[KVT]Client will be created at 0th location", "[KVT]Creating suppressible client"}},
             {"[KVT]AXINPACreateClientPersist", {"p3", "0", "2", "30", "0", "1", "1"}, 2, {}},  // a pair short
             {"[KVT]AXINPACreateClientPersist", {"p3", "0", "6"}, 2, {}},                         // more than 5 pairs
         });
  EXPECT_EQ(2u, tf_kvt_buses_active_clients());
  // The creations count never goes down: eight more fill it, the eleventh fails
  // although only one client is alive after the destroys.
  for (int i = 0; i < 8; ++i) {
    const std::string name = "q" + std::to_string(i);
    ASSERT_EQ(0u, s.run("[KVT]AXINPACreateClientPersist", {name, "0", "1", "30", "0", "1000", "500"}).result);
    ASSERT_EQ(0u, s.run("[KVT]AXINPADestroyClientPersist", {name}).result);
  }
  const auto eleventh = s.run("[KVT]AXINPACreateClientPersist", {"late", "0", "1", "30", "0", "1000", "500"});
  EXPECT_EQ(1u, eleventh.result);
  EXPECT_TRUE(eleventh.has("[KVT]Test issue: Cannot create any more global clients nActiveGlobalClients = 10"));
}

constexpr uint32_t kBase = 0x4000;

FW_TEST(TfKvtBuses, SpmiReadWriteRestoreLeavesThePmicAsItWas) {
  Suite s(chip, true);
  add_buses(s);
  auto& pmic = chip.pmic();
  for (uint32_t i = 0; i < 0x100; ++i) pmic.set_reg(1, kBase + i, static_cast<uint8_t>(0x30 + i));
  const auto before = [&] {
    std::vector<uint8_t> b;
    for (uint32_t i = 0; i < 0x100; ++i) b.push_back(pmic.reg(1, kBase + i));
    return b;
  }();
  auto same = [&] {
    for (uint32_t i = 0; i < 0x100; ++i)
      if (pmic.reg(1, kBase + i) != before[i]) return false;
    return true;
  };
  kvt_test::run_rows(s, {
                            {"[KVT]SPMITest_ReadWriteRestore", {"1", "0", "0x4000", "0x40", "4", "2"}, 0,
                             {"[KVT]Original data is", "[KVT]1th Byte is 113"}},
                            {"[KVT]SPMITest_ReadWriteRestore", {"1", "0", "0x4000", "0x40", "0", "3"}, 0, {}},
                            {"[KVT]SPMITest_ReadWriteRestore", {"1", "0", "0x4000", "0x40", "33", "1"}, 1,
                             {"[KVT]Invalid read length"}},
                            {"[KVT]SPMITest_ReadWriteRestore", {"1", "0", "0x4000"}, 1,
                             {"[KVT]#of input parameters incorrect: exp 6, got 3"}},
                        });
  EXPECT_TRUE(same());

  // A secured register: every write, the restore included, follows an unlock at +0xD0.
  const size_t from = pmic.commands().size();
  const auto secure = s.run("[KVT]SPMITest_ReadWriteRestore", {"1", "1", "0x4000", "0xE1", "2", "2"});
  EXPECT_EQ(0u, secure.result) << secure.all();
  EXPECT_TRUE(secure.has("[KVT]Secure access register for this peripheral is 0X40D0"));
  uint32_t writes = 0, unlocked = 0;
  const auto& cmds = pmic.commands();
  for (size_t i = from; i < cmds.size(); ++i) {
    if (cmds[i].opcode != 0 || cmds[i].slave != 1) continue;
    if (cmds[i].address == kBase + 0xE1) {
      ++writes;
      unlocked += i > from && cmds[i - 1].opcode == 0 && cmds[i - 1].address == kBase + 0xD0;
    }
  }
  EXPECT_EQ(3u, writes);  // two passes and the restore
  EXPECT_EQ(writes, unlocked);
  EXPECT_EQ(0xA5, pmic.reg(1, kBase + 0xD0));
  pmic.set_reg(1, kBase + 0xD0, before[0xD0]);
  EXPECT_TRUE(same());

  // A register that does not keep what is written: mismatch lines, still a pass.
  pmic.set_ignores_writes(1, kBase + 0x41);
  const auto stuck = s.run("[KVT]SPMITest_ReadWriteRestore", {"1", "0", "0x4000", "0x40", "3", "1"});
  EXPECT_EQ(0u, stuck.result);
  EXPECT_TRUE(stuck.has("[KVT]Error in 0th iteration, expected 1, got 113")) << stuck.all();
  EXPECT_TRUE(same());
}

FW_TEST(TfKvtBuses, SpmiFailureInThePassesStillRestores) {
  Suite s(chip, true);
  add_buses(s);
  auto& pmic = chip.pmic();
  for (uint32_t i = 0; i < 4; ++i) pmic.set_reg(1, kBase + 0x40 + i, static_cast<uint8_t>(0x70 + i));
  // The save read, the first pass's write and read, then the second pass's write fails.
  pmic.fail_command_after(3);
  const auto o = s.run("[KVT]SPMITest_ReadWriteRestore", {"1", "0", "0x4000", "0x40", "4", "3"});
  EXPECT_EQ(1u, o.result);
  EXPECT_TRUE(o.has("[KVT]DalSPMI_ReadLong failed with error code - 0X5")) << o.all();
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(0x70 + i, pmic.reg(1, kBase + 0x40 + i)) << i;
}

}  // namespace
