// The buses suite from the diag host on a full boot with the resource-power peer:
// the control pair, the arbiter's one-shot and persistent tests against the real
// arbiter, and the SPMI test against the simulated PMIC's registers.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "icbarb.h"
#include "npa.h"
#include "sys_heap.h"
#include "tf_kvt_buses_support.h"
#include "tf_kvt_power.h"
#include "tf_kvt_seams_test_support.h"
#include "tf_kvt_test_support.h"
#include "ulog.h"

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

// The arbiter's results 0 to 8 by their names; any other by its number.
FW_TEST(TfKvtBuses, ArbiterErrorsAreNamed) {
  Suite s(chip, true);
  s.lines();
  s.tool.host.component([] {
    for (uint32_t e : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 0xFFFFFFFFu}) kvt_buses::AXITest_PrintIcbarbError(e);
  });
  const std::vector<std::string> want = {
      "[KVT]Got ICBARB_ERROR_SUCCESS 0",           "[KVT]Got ICBARB_ERROR_UNSUPPORTED 1",
      "[KVT]Got ICBARB_ERROR_INVALID_ARG 2",       "[KVT]Got ICBARB_ERROR_INVALID_MASTER 3",
      "[KVT]Got ICBARB_ERROR_NO_ROUTE_TO_SLAVE 4", "[KVT]Got ICBARB_ERROR_VECTOR_LENGTH_MISMATCH 5",
      "[KVT]Got ICBARB_ERROR_OUT_OF_MEMORY 6",     "[KVT]Got ICBARB_ERROR_UNKNOWN 7",
      "[KVT]Got ICBARB_ERROR_REQUEST_REJECTED 8",  "[KVT]Got error: 9",
      "[KVT]Got error: -1"};
  EXPECT_EQ(want, s.lines());
}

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
  // Pass r writes byte j as j + r.
  const auto two = s.run("[KVT]SPMITest_ReadWriteRestore", {"1", "0", "0x4000", "0x40", "3", "2"});
  EXPECT_EQ(0u, two.result);
  EXPECT_EQ((std::vector<std::string>{"[KVT]Error in 0th iteration, expected 1, got 113",
                                      "[KVT]Error in 1th iteration, expected 2, got 113"}),
            [&] {
              std::vector<std::string> e;
              for (const auto& l : two.lines)
                if (l.find("Error in") != std::string::npos) e.push_back(l);
              return e;
            }())
      << two.all();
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

// The parser prints each field it took, in order; 32 bytes is the longest range.
FW_TEST(TfKvtBuses, SpmiParserPrintsEachFieldAndTakesThirtyTwoBytes) {
  Suite s(chip, true);
  add_buses(s);
  auto& pmic = chip.pmic();
  for (uint32_t i = 0; i < 32; ++i) pmic.set_reg(2, kBase + 0x40 + i, static_cast<uint8_t>(i + 7));
  const auto o = s.run("[KVT]SPMITest_ReadWriteRestore", {"2", "1", "0x4000", "0x40", "32", "1"});
  EXPECT_EQ(0u, o.result) << o.all();
  const std::vector<std::string> head = {"[KVT]SPMITest_ReadLong",
                                         "[KVT]Input Params",
                                         "[KVT]Slave ID 2",
                                         "[KVT]Access priority - HIGH",
                                         "[KVT]Base address of the peripheral to be accessed - 16384",
                                         "[KVT]Offset to the register(s) being accessed - 64",
                                         "[KVT]Read Length - 32",
                                         "[KVT]Loop Count - 1",
                                         "[KVT]Original data is",
                                         "[KVT]0th Byte is 7"};
  ASSERT_GE(o.lines.size(), head.size()) << o.all();
  EXPECT_EQ(head, std::vector<std::string>(o.lines.begin(), o.lines.begin() + head.size()));
  EXPECT_TRUE(o.has("[KVT]31th Byte is 38")) << o.all();
  EXPECT_EQ(0u, o.count("Error in"));
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(i + 7, pmic.reg(2, kBase + 0x40 + i)) << i;

  const auto low = s.run("[KVT]SPMITest_ReadWriteRestore", {"2", "0", "0x4000", "0x40", "1", "1"});
  EXPECT_TRUE(low.has("[KVT]Access priority - LOW")) << low.all();
  EXPECT_FALSE(low.has("HIGH"));
  // Any nonzero priority is the high one.
  EXPECT_TRUE(s.run("[KVT]SPMITest_ReadWriteRestore", {"2", "5", "0x4000", "0x40", "1", "1"})
                  .has("[KVT]Access priority - HIGH"));

  // The unlock write refused: the test stops with 1 before any range write.
  pmic.set_refuses_writes(2, kBase + 0xD0);
  const size_t from = pmic.commands().size();
  const auto locked = s.run("[KVT]SPMITest_ReadWriteRestore", {"2", "0", "0x4000", "0xE2", "2", "1"});
  EXPECT_EQ(1u, locked.result);
  EXPECT_TRUE(locked.has("[KVT]Writing to secure access register failed - 0X4")) << locked.all();
  for (size_t i = from; i < pmic.commands().size(); ++i) EXPECT_NE(kBase + 0xE2, pmic.commands()[i].address);
}

// The arbiter's clients now, counted on its resource.
size_t arbiter_clients(Suite& s) {
  size_t n = 0;
  s.tool.host.component([&] {
    const npa_resource* r = npa_find_resource("/icb/arbiter");
    for (const npa_client* c = r ? r->clients : nullptr; c; c = c->next) ++n;
  });
  return n;
}

// Each test opens with its own name line; a short argument list fails with 1.
FW_TEST(TfKvtBuses, OneShotTestsNameThemselvesAndRefuseShortLists) {
  Suite s(chip, true);
  add_buses(s);
  struct Case {
    const char* test;
    size_t want;
  } const cases[] = {{"[KVT]AXINPACreateClient", 8},
                     {"[KVT]AXINPAIssueRequest", 22},
                     {"[KVT]AXINPAIssueRequestUlogRegVerif", 22}};
  for (const auto& c : cases) {
    const auto o = s.run(c.test, {"kvt", "1"});
    EXPECT_EQ(1u, o.result) << c.test << "\n" << o.all();
    const std::vector<std::string> want = {
        c.test, "[KVT]#of input parameters incorrect: exp " + std::to_string(c.want) + ", got 2"};
    EXPECT_EQ(want, o.lines) << c.test;
  }
  // No arguments at all: the parser is handed no list and names itself.
  const struct {
    const char* test;
    const char* parser;
  } empty[] = {{"[KVT]AXINPACreateClient", "AXITestConfigInputCreateCli"},
               {"[KVT]AXINPAIssueRequest", "AXITestConfigInputIssueReq"},
               {"[KVT]SPMITest_ReadWriteRestore", "SPMIDeviceAttach_TestConfigInput"}};
  for (const auto& e : empty) {
    const auto o = s.run(e.test, {});
    EXPECT_EQ(1u, o.result) << e.test << "\n" << o.all();
    EXPECT_EQ(std::string("[KVT]One or more parameters passed to ") + e.parser + " are NULL",
              o.lines.empty() ? "" : o.lines.back())
        << o.all();
  }
  // The one-shot tests leave no client of theirs behind.
  const size_t clients = arbiter_clients(s);
  kvt_test::run_rows(s, {{"[KVT]AXINPACreateClient", {"kvt", "1", "30", "0", "30", "0", "30", "0"}, 0, {}},
                         {"[KVT]AXINPAIssueRequest", issue_args("2"), 0, {}}});
  EXPECT_EQ(clients, arbiter_clients(s));
  // A request type outside 1-3 on a used pair fails the parse.
  auto bad = issue_args("1");
  bad[8] = "4";
  kvt_test::run_rows(s, {{"[KVT]AXINPAIssueRequest", bad, 1, {"[KVT]Bad Parm on RequestType - 4"}}});
  // The request beyond the pair count is never read, whatever its type.
  bad[8] = "3";
  bad[12] = "9";
  kvt_test::run_rows(s, {{"[KVT]AXINPAIssueRequest", bad, 0, {}}});
}

// A log that cannot be reached fails the persistent tests with 1 and leaves the
// client as it was.
FW_TEST(TfKvtBuses, PersistentTestsFailWhenTheNpaLogCannotBeRead) {
  Suite s(chip, true);
  add_buses(s);
  const uint32_t active = tf_kvt_buses_active_clients();
  // A creation prints the log's new lines once its request went through.
  auto o = s.run("[KVT]AXINPACreateClientPersist", {"p1", "0", "1", "30", "0", "1000", "500"});
  ASSERT_EQ(0u, o.result) << o.all();
  EXPECT_EQ("[KVT]AXINPAICreateClientPersist", o.lines.empty() ? "" : o.lines.front());
  EXPECT_TRUE(o.has("[KVT]outputString is --- ")) << o.all();
  EXPECT_FALSE(o.has("Issue request failed"));
  // A refused request still keeps the client; nothing of the log is printed.
  icbarb_fail_issue(0, ICBARB_ERROR_UNSUPPORTED);
  o = s.run("[KVT]AXINPACreateClientPersist", {"p9", "0", "1", "30", "0", "1000", "500"});
  EXPECT_EQ(0u, o.result) << o.all();
  EXPECT_EQ("[KVT]Issue request failed - 2", o.lines.empty() ? "" : o.lines.back()) << o.all();
  EXPECT_FALSE(o.has("outputString"));
  EXPECT_EQ(active + 2, tf_kvt_buses_active_clients());

  const std::string no_log = "Failed to connect to NPA log";
  const std::string no_read = "[KVT]ULogCore_Read failed, returned - 10 ";
  seams_test::fail_ulog("ULogCore_Connect", "NPA Log", ULOG_R_NO_MEMORY);
  o = s.run("[KVT]AXINPADestroyClientPersist", {"p1"});
  EXPECT_EQ(1u, o.result);
  EXPECT_EQ((std::vector<std::string>{"[KVT]AXINPADestroyClientPersist", no_log}), o.lines);
  seams_test::fail_ulog("ULogCore_Read", "NPA Log", ULOG_R_NO_MEMORY);
  o = s.run("[KVT]AXINPACompleteRequestPersist", {"p1"});
  EXPECT_EQ(1u, o.result);
  EXPECT_EQ((std::vector<std::string>{"[KVT]AXINPACompleteRequestPersist", no_read}), o.lines);
  seams_test::fail_ulog("ULogCore_Connect", "NPA Log", ULOG_R_NO_MEMORY);
  o = s.run("[KVT]AXINPAIssueRequestPersist", {"p1", "2000", "1000"});
  EXPECT_EQ(1u, o.result);
  EXPECT_EQ(no_log, o.lines.empty() ? "" : o.lines.back()) << o.all();
  seams_test::fail_ulog("ULogCore_Read", "NPA Log", ULOG_R_NO_MEMORY);
  o = s.run("[KVT]AXINPAIssueRequestPersist", {"p1", "2000", "1000"});
  EXPECT_EQ(1u, o.result);
  EXPECT_EQ(no_read, o.lines.empty() ? "" : o.lines.back()) << o.all();

  // A creation without the log keeps no client and counts none.
  seams_test::fail_ulog("ULogCore_Connect", "NPA Log", ULOG_R_NO_MEMORY);
  o = s.run("[KVT]AXINPACreateClientPersist", {"p2", "0", "1", "30", "0", "1000", "500"});
  EXPECT_EQ(1u, o.result);
  EXPECT_EQ(no_log, o.lines.empty() ? "" : o.lines.back()) << o.all();
  EXPECT_EQ(active + 2, tf_kvt_buses_active_clients());
  kvt_test::run_rows(s, {{"[KVT]AXINPAIssueRequestPersist", {"p2", "1", "1"}, 1, {"[KVT]Error: client p2 not found"}}});

  // The one-shot log test fails the same way, after its name line.
  auto args = issue_args("1");
  args[20] = "1";
  args[21] = "0";
  seams_test::fail_ulog("ULogCore_Connect", "NPA Log", ULOG_R_NO_MEMORY);
  o = s.run("[KVT]AXINPAIssueRequestUlogRegVerif", args);
  EXPECT_EQ(1u, o.result);
  EXPECT_EQ("[KVT]AXINPAIssueRequestUlogRegVerif", o.lines.empty() ? "" : o.lines.front());
  EXPECT_EQ(no_log, o.lines.empty() ? "" : o.lines.back()) << o.all();
  // The log read before the request fails: nothing is issued.
  seams_test::fail_ulog("ULogCore_Read", "NPA Log", ULOG_R_NO_MEMORY);
  o = s.run("[KVT]AXINPAIssueRequestUlogRegVerif", args);
  EXPECT_EQ(1u, o.result);
  EXPECT_EQ(no_read, o.lines.empty() ? "" : o.lines.back()) << o.all();

  // p1 is still there and whole.
  kvt_test::run_rows(s, {{"[KVT]AXINPAIssueRequestPersist", {"p1", "2000", "1000"}, 0,
                          {"[KVT]Found client p1 at location 0", "[KVT]0th Master and Slave are 30 and 0"}}});
  // What the log took before a persistent test is read quietly: a one-shot request
  // leaves its lines there, and completing p1 prints only what follows.
  ASSERT_EQ(0u, s.run("[KVT]AXINPAIssueRequest", issue_args("1")).result);
  o = s.run("[KVT]AXINPACompleteRequestPersist", {"p1"});
  EXPECT_EQ(0u, o.result);
  ASSERT_GE(o.lines.size(), 2u) << o.all();
  EXPECT_EQ("[KVT]Completing request of client p1 at location 0", o.lines[1]) << o.all();
  kvt_test::run_rows(s, {{"[KVT]AXINPACompleteRequestPersist", {"p1"}, 0, {}},
                         {"[KVT]AXINPADestroyClientPersist", {"p1"}, 0, {"[KVT]Removing client p1 at location 0"}}});
}

// The records that stand in no list, added as a host script would.
void add_unlisted(Suite& s) {
  uint32_t n = 0;
  const TF_TestCase* const* list = tf_kvt_buses_unlisted(&n);
  int32_t added = -1;
  s.tool.host.component([&] { added = DalTF_AddTests(list, n); });
  ASSERT_EQ(0, added);
}

// `a` with argument `at` replaced.
std::vector<std::string> with_at(std::vector<std::string> a, size_t at, const std::string& v) {
  a.at(at) = v;
  return a;
}
std::vector<std::string> with(std::vector<std::string> a, std::initializer_list<std::string> more) {
  a.insert(a.end(), more);
  return a;
}

FW_TEST(TfKvtBuses, UnlistedOneShotTestsStandInNoListAndRunWhenAdded) {
  Suite s(chip, true);
  add_buses(s);
  EXPECT_FALSE(s.listed("[KVT]AXINPACompleteRequest"));
  EXPECT_FALSE(s.listed("[KVT]AXITest_StressDDR"));
  add_unlisted(s);
  const std::vector<std::string> bad_master = {"kvt", "1", "999", "0", "30", "0", "30", "0"};
  const std::vector<std::string> bad_slave = {"kvt", "1", "30", "999", "30", "0", "30", "0"};
  const std::vector<std::string> good = {"kvt", "1", "30", "0", "30", "0", "30", "0"};
  auto reg = issue_args("1");
  reg.resize(20);
  // Two clients of one pair each, a type-2 and a type-3 request.
  const std::vector<std::string> two = {"c1", "1", "30", "0", "30", "0", "2", "4000000", "50", "0", "3", "1", "1",
                                        "0", "c2", "1", "30", "26", "30", "26", "3", "2000000", "1000000", "0",
                                        "3", "1", "1", "0"};
  kvt_test::run_rows(
      s, {
             {"[KVT]AXINPACreateClientInvalMaster", bad_master, 0, {}},
             {"[KVT]AXINPACreateClientInvalMaster", good, 1, {"[KVT]AXINPACreateClientInvalMaster failed"}},
             // A parser's refusal fails the test with 1.
             {"[KVT]AXINPACreateClientInvalMaster", {"kvt", "1"}, 1, {"[KVT]#of input parameters incorrect: exp 8, got 2"}},
             {"[KVT]AXINPACreateClientInvalSlave", bad_slave, 0, {}},
             // The arbiter takes five routed pairs, so the oversized client is not refused here.
             {"[KVT]AXINPACreateClientMaxT1", {"m", "5", "30", "30", "30", "30", "30", "0", "26", "55", "0", "26"},
              1, {"[KVT]AXINPACreateClientMaxT1 failed"}},
             {"[KVT]AXINPACreateClientMaxT1", {"m", "5"}, 1, {"[KVT]#of input parameters incorrect: exp 12, got 2"}},
             // Register verification: the system fabric's values stay 1-4, another fabric leaves 11 and 99.
             {"[KVT]AXINPAIssueRequestRegVerif", with(reg, {"1", "0", "0", "0"}), 0,
              {"[KVT]QOS_INTERVAL_REG_n : Now - 1, earlier - 1 ", "[KVT]m_QOS_REG_n        : Now - 4, earlier - 4 ",
               "[KVT]BUS_INTERVAL_REG_n : Now - 2, earlier - 2 ", "[KVT]m_WEIGHTING_REG_n  : Now - 3, earlier - 3 ",
               "[KVT]Copied 0X4 bytes from SFAB_BASE",
               "[KVT]SysFabRegister Change List:", "[KVT]MmssFabRegs is NULL"}},
             // Another tier on the system fabric judges the bus interval and the weighting.
             {"[KVT]AXINPAIssueRequestRegVerif", with(reg, {"2", "0", "0", "0"}), 0,
              {"[KVT]BUS_INTERVAL_REG_n : Now - 2, earlier - 2 ", "[KVT]m_WEIGHTING_REG_n  : Now - 3, earlier - 3 "}},
             {"[KVT]AXINPAIssueRequestRegVerif", with(reg, {"2", "0", "1", "0"}), 1,
              {"[KVT]FAILURE - BUS_INTERVAL_REG_n : Now - 2, earlier - 2 "}},
             {"[KVT]AXINPAIssueRequestRegVerif", with(reg, {"2", "1", "88", "88"}), 0,
              {"[KVT]m_WEIGHTING_REG_n  : Now - 99, earlier - 11 ", "[KVT]QOS_INTERVAL_REG_n : Now - 99, earlier - 11 ",
               "[KVT]m_QOS_REG_n        : Now - 99, earlier - 11 ", "[KVT]BUS_INTERVAL_REG_n : Now - 99, earlier - 11 "}},
             {"[KVT]AXINPAIssueRequestRegVerif", with(reg, {"1", "0", "5", "0"}), 1,
              {"[KVT]FAILURE - QOS_INTERVAL_REG_n : Now - 1, earlier - 1 "}},
             {"[KVT]AXINPAIssueRequestRegVerif", with(reg, {"3", "0", "0", "0"}), 1, {"[KVT]Bad param for tier"}},
             {"[KVT]AXINPAIssueRequestRegVerif", with(reg, {"1", "4", "0", "0"}), 1, {"[KVT]Bad param for fab"}},
             // The log texts: the arbiter's request line is found, an unknown text is not.
             {"[KVT]AXINPAIssueRequestUlogRegVerifLog",
              with(reg, {"1", "npa_issue_required_request", "APTTEST_NA", "APTTEST_NA"}), 0,
              {"[KVT]Length of third string - 10", "[KVT]outputString is --- "}},
             {"[KVT]AXINPAIssueRequestUlogRegVerifLog", with(reg, {"1", "no_such_request"}), 1,
              {"[KVT]Error: First NPA request not generated"}},
             {"[KVT]AXINPAIssueRequestUlogRegVerifLog", with(reg, {"1", "npa_issue_required_request", "zzz"}), 1,
              {"[KVT]Error: second NPA request not generated"}},
             // A vector one longer than the client's pairs is the expected mismatch.
             {"[KVT]AXINPAIssueRequestInvalVector",
              {"v", "1", "30", "0", "30", "0", "30", "0", "2", "1", "1000", "10", "10", "1", "1000", "10", "10", "1",
               "1000", "10", "10"},
              0, {}},
             {"[KVT]AXINPAIssueRequestInvalVector",
              {"v", "1", "30", "0", "30", "0", "30", "0", "1", "1", "1000", "10", "10", "1", "1000", "10", "10", "1",
               "1000", "10", "10"},
              1, {"[KVT]Got ICBARB_ERROR_SUCCESS 0", "[KVT]AXINPAIssueRequestInvalVector: issue request failed"}},
             {"[KVT]AXINPAIssueRequestInvalVector",
              {"v", "1", "30", "0", "30", "0", "30", "0", "1", "3", "1000", "10", "10", "1", "1000", "10", "10", "1",
               "1000", "10", "10"},
              1, {"[KVT]Bad Parm on RequestType"}},
             // A transfer of no time is not refused by this arbiter.
             {"[KVT]AXINPAIssueRequestDivByZero", with(reg, {"1", "0"}), 1,
              {"[KVT]AXINPAIssueRequestDivByZero: Issue Request failed"}},
             {"[KVT]AXINPACompleteRequest", with(reg, {"1", "0"}), 0, {"[KVT]SysFabRegister Change List:"}},
             {"[KVT]AXINPAIssueRequestOversubscribeT1",
              {"o", "4", "30", "30", "30", "30", "0", "1", "100000", "10", "100"}, 0, {"[KVT]Input Params"}},
             {"[KVT]AXINPAIssueRequestOversubscribeT1",
              {"o", "4", "30", "30", "30", "30", "0", "3", "100000", "10", "100"}, 1, {"[KVT]Bad Parm on RequestType"}},
             {"[KVT]AXINPAIssueRequestMultiCli", two, 0, {"[KVT]Throughput = 4000000 Percentage = 50"}},
             // Each client has two request places, whatever its pair count says.
             {"[KVT]AXINPAIssueRequestMultiCli", with_at(two, 1, "3"), 0, {"[KVT]Throughput = 4000000 Percentage = 50"}},
             // A request place at or past the pair count is not read: its bad type goes unnoticed.
             {"[KVT]AXINPAIssueRequestMultiCli", with_at(two, 10, "9"), 0, {"[KVT]Throughput = 4000000 Percentage = 50"}},
             {"[KVT]AXINPAIssueRequestMultiCliOversbscription", two, 0,
              {"[KVT]AXINPAIssueRequestMultiCliOversubscription"}},
             {"[KVT]AXINPACreateMultiCliMaxT1",
              {"a", "4", "30", "30", "30", "30", "b", "4", "30", "30", "30", "30", "0"}, 1,
              {"[KVT]AXINPACreateMultiCliMaxT1: failed"}},
             {"[KVT]AXINPAIssueReqClkScale",
              {"k", "30", "0", "1000", "500", "1", "slvs_wlan_rfif_clk", "x", "2"}, 0,
              {"[KVT]Clk slvs_wlan_rfif_clk running at frequency "}},
             // Two clocks: the second name is the argument after the first.
             {"[KVT]AXINPAIssueReqClkScale",
              {"k", "30", "0", "1000", "500", "2", "slvs_wlan_rfif_clk", "slvs_wlan_rfif_clk", "1"}, 0,
              {"[KVT]Clock ID of slvs_wlan_rfif_clk  - 0x"}},
             {"[KVT]AXINPAIssueReqClkScale",
              {"k", "30", "0", "1000", "500", "2", "slvs_wlan_rfif_clk", "o_slvs_adc_240m_clk", "1"}, 0,
              {"[KVT]Clk slvs_wlan_rfif_clk running at frequency ", "[KVT]Clk o_slvs_adc_240m_clk running at frequency "}},
             {"[KVT]AXINPAIssueReqClkScale", {"k", "30", "0", "1000", "500", "3", "a", "b", "1"}, 2,
              {"[KVT]Maximum two clocks can be monitored"}},
             {"[KVT]AXINPAIssueReqClkScale", {"k", "30", "0", "1000", "500", "1", "no_such_clk", "x", "1"}, 1,
              {"[KVT]Failed to get clock ID for no_such_clk"}},
             {"[KVT]AXINPAPerfRequest", issue_args("2"), 0,
              {"[KVT]Tick frequency in Hz is 19200000", "[KVT]0th iteration", "[KVT]1th iteration",
               "[KVT]Average time taken by icbarb_issue_request is "}},
             // No loops: the average is 0, not a division by zero.
             {"[KVT]AXINPAPerfRequest", issue_args("0"), 0, {"[KVT]Average time taken by icbarb_issue_request is 0"}},
         });
  // The arbiter's own refusal (2) is what the division test waits for.
  icbarb_fail_issue(0, ICBARB_ERROR_UNSUPPORTED);
  EXPECT_EQ(0u, s.run("[KVT]AXINPAIssueRequestDivByZero", with(reg, {"1", "0"})).result);
}

FW_TEST(TfKvtBuses, RampResetsAPairTheFirstTimeItDoubles) {
  Suite s(chip, true);
  add_unlisted(s);
  // One pair from 1000/500 by a tenth per iteration: the tenth raise doubles it.
  const std::vector<std::string> ramp = {"r", "1", "30", "0", "30", "0", "30", "0", "1000", "500",
                                         "0", "0", "0", "0"};
  const auto eleven = s.run("[KVT]AXINPAIssueRequestMulitple", with(ramp, {"11", "1"}), 20000);
  EXPECT_EQ(0u, eleven.result) << eleven.all();
  EXPECT_TRUE(eleven.has("[KVT]deltaIb = 100, deltaAb = 50"));
  EXPECT_EQ(1u, eleven.count("[KVT]Resetting Ib and Ab to original values"));
  EXPECT_EQ(11u, eleven.count("[KVT]Completing request in iteration"));
  EXPECT_TRUE(eleven.has("[KVT]Ib updated to 2000"));
  const auto nine = s.run("[KVT]AXINPAIssueRequestMulitple", with(ramp, {"9", "0"}), 20000);
  EXPECT_EQ(0u, nine.count("[KVT]Resetting Ib and Ab to original values"));
  EXPECT_EQ(1u, s.run("[KVT]AXINPAIssueRequestMulitple", {"r", "1"}).result);
}

std::vector<std::string> stress(const std::string& ib, const std::string& ab, const std::string& iterations,
                                const std::string& threads, const std::string& max_ib,
                                const std::string& ib_delta = "1000") {
  return {ib, ab, ib_delta, "500", iterations, "0", "0", threads, "1024", "1", max_ib};
}

FW_TEST(TfKvtBuses, DdrStressChecksItsArgumentsAndRampsToTheMaximum) {
  Suite s(chip, true);
  add_unlisted(s);
  auto delayed = stress("1000", "1000", "3", "0", "1000");
  delayed[6] = "7";
  kvt_test::run_rows(
      s, {
             {"[KVT]AXITest_StressDDR", stress("1000", "1001", "1", "0", "5000"), 2,
              {"[KVT]Error, average bandwidth 1001 cannot exceed instantaneous bandwidth 1000"}},
             {"[KVT]AXITest_StressDDR", stress("1000", "1000", "0", "0", "5000"), 2,
              {"[KVT]Invalid number of iterations - 0"}},
             {"[KVT]AXITest_StressDDR", stress("1000", "1000", "1", "0", "999"), 2,
              {"[KVT]Error: Max ddr bandwidth (999) cannot be lower than initial ddr instantaneous bandwidth (1000)"}},
             {"[KVT]AXITest_StressDDR", stress("1000", "1000", "1", "6", "5000"), 2, {}},
             {"[KVT]AXITest_StressDDR", {"1000", "1000"}, 2, {}},
             // Ab equal to Ib is taken; a maximum equal to the start issues once per iteration.
             {"[KVT]AXITest_StressDDR", stress("1000", "1000", "3", "0", "1000"), 0,
              {"[KVT]Initial Ib request = 1000 B/s", "[KVT]Initial Ab request = 1000 B/s", "[KVT]Ib delta = 1000 B/s",
               "[KVT]Ab delta = 500 B/s", "[KVT]Number of iterations = 3",
               "[KVT]Do not complete request after every iteration", "[KVT]Delay Time = 0",
               "[KVT]Number of memory access threads = 0", "[KVT]Size of buffer in memcpy test = 1024",
               "[KVT]Temporarily disabled scaling", "[KVT]Max instantaneous bandwidth to be requested = 1000"}},
             // Without an Ib step the ramp still ends.
             {"[KVT]AXITest_StressDDR", stress("1000", "500", "2", "0", "5000", "0"), 0, {}},
             {"[KVT]AXITest_StressDDR", stress("1000", "500", "2", "0", "5000"), 0, {}},
             {"[KVT]AXITest_StressDDR", delayed, 0, {"[KVT]Delay Time = 7", "[KVT]Number of memory access threads = 0"}},
         });
  // A run without workers starts none.
  auto none = s.run("[KVT]AXITest_StressDDR", stress("1000", "1000", "1", "0", "1000"));
  EXPECT_EQ(0u, none.result) << none.all();
  chip.run_for(100 * kvt_test::kMs);
  for (const auto& l : s.lines()) none.lines.push_back(l);
  EXPECT_FALSE(none.has("Mem Move Test")) << none.all();

  // With the maximum at the start each iteration issues once: three iterations issue
  // three times, so a failure armed for the fourth issue is never reached.
  icbarb_fail_issue(3, ICBARB_ERROR_UNSUPPORTED);
  const auto three = s.run("[KVT]AXITest_StressDDR", stress("1000", "1000", "3", "0", "1000"));
  EXPECT_EQ(0u, three.result) << three.all();
  icbarb_fail_issue(0, ICBARB_ERROR_SUCCESS);
  // An issue that fails ends the ramp with 1, naming the iteration and the error (the
  // names go by the result's number: 2 is "INVALID_ARG").
  icbarb_fail_issue(1, ICBARB_ERROR_UNSUPPORTED);
  kvt_test::run_rows(s, {{"[KVT]AXITest_StressDDR", stress("1000", "1000", "3", "0", "1000"), 1,
                          {"[KVT]icbarb_issue_request: Error in the 1th iteration", "[KVT]Got ICBARB_ERROR_INVALID_ARG 2"}}});
  // The repeat ends only once Ib is above the maximum: from 1000 to a maximum of 3000 in
  // steps of 1000 an iteration issues at 1000, 2000 and 3000, so the fifth issue is the
  // second iteration's second one.
  icbarb_fail_issue(4, ICBARB_ERROR_UNSUPPORTED);
  kvt_test::run_rows(s, {{"[KVT]AXITest_StressDDR", stress("1000", "1000", "2", "0", "3000"), 1,
                          {"[KVT]icbarb_issue_request: Error in the 1th iteration"}}});
  icbarb_fail_issue(0, ICBARB_ERROR_SUCCESS);
  // Each run destroys its client.
  bool left = true;
  s.tool.host.component([&] {
    left = false;
    const npa_resource* r = npa_find_resource("/icb/arbiter");
    ASSERT_NE(nullptr, r);
    for (const npa_client* c = r->clients; c; c = c->next)
      left = left || std::string(c->name) == "StressDDRTestClient";
  });
  EXPECT_FALSE(left);
}

FW_TEST(TfKvtBuses, DdrStressWorkerStopsWhenItsRegionsCannotBeGivenBack) {
  Suite s(chip, true);
  add_unlisted(s);
  // The memory layer keeps every region, so the worker ends after one pass rather
  // than taking the heap from the firmware; its failure fails the test.
  const auto o = s.run("[KVT]AXITest_StressDDR", stress("1000", "500", "1", "1", "5000"), 5000);
  EXPECT_TRUE(o.has("[KVT]Thread 0 : Mem Move Test")) << o.all();
  EXPECT_TRUE(o.has("[KVT]Thread 0 : Use memory attributes 0X280C40"));
  EXPECT_TRUE(o.has("[KVT]Thread 0 : memory region not released after 0 iterations"));
  // Its regions were allocated and queried; the ramp ran after the thread had started.
  EXPECT_FALSE(o.has("MemRegionAlloc failed")) << o.all();
  EXPECT_FALSE(o.has("MemInfo failed")) << o.all();
  EXPECT_TRUE(o.has("[KVT]Temporarily disabled scaling")) << o.all();
  // The other attribute codes: 0 gives 0, 2 gives 0x80C00, any other 0x280C30.
  for (const auto& a : {std::pair<const char*, const char*>{"0", "0X0"}, {"2", "0X80C00"}, {"7", "0X280C30"}}) {
    auto args = stress("1000", "500", "1", "1", "5000");
    args[9] = a.first;
    const auto w = s.run("[KVT]AXITest_StressDDR", args, 5000);
    EXPECT_TRUE(w.has(std::string("[KVT]Thread 0 : Use memory attributes ") + a.second)) << a.first << "\n" << w.all();
  }
  EXPECT_EQ(0xFFFFFFFFu, tf_kvt_stress_ddr_thread_status(0));
  EXPECT_EQ(0u, tf_kvt_stress_ddr_thread_status(5));  // five records: none past them
  EXPECT_EQ(1u, o.result);
  // A worker takes a source and a destination region of the buffer size: 4096 more
  // bytes a buffer take 8192 more bytes of the heap (the rest of a run's set-up is the same).
  uint32_t heap[3] = {};
  for (int k = 0; k < 3; ++k) {
    if (k) {
      auto args = stress("1000", "500", "1", "1", "5000");
      args[8] = k == 1 ? "1024" : "5120";
      EXPECT_EQ(1u, s.run("[KVT]AXITest_StressDDR", args, 5000).result);
    }
    s.tool.host.component([&] { heap[k] = sys_mem_heap.used_bytes; });
  }
  EXPECT_EQ(2u * 4096u, (heap[2] - heap[1]) - (heap[1] - heap[0]));
  // Only the threads of the run count: a run without workers after the failed ones passes.
  EXPECT_EQ(0u, s.run("[KVT]AXITest_StressDDR", stress("1000", "500", "1", "0", "5000"), 5000).result);
}

}  // namespace
