// The test framework through its diag command (subsystem 75, code 0x702) on a
// booted image: listing, help, runs and their status, stops, output records,
// the list walk, start lists and the error replies, on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "daltf_diag.h"
#include "daltf_test_support.h"
#include "dalsys_test_support.h"
#include "firmware_test.h"
#include "tf_internal.h"
#include "tf_kvt_seams_test_support.h"

namespace {

using daltf_test::Bytes;
using daltf_test::Error;
using daltf_test::get16;
using daltf_test::get32;
using daltf_test::ListChunk;
using daltf_test::Req;
using daltf_test::RunReq;
using daltf_test::Tool;

constexpr const char* kFailAfterN = "[SAMPLE] Test Fail After N Iters Function";
constexpr const char* kSleep = "[SAMPLE] Test Sleep Function";
constexpr const char* kOne = "[SAMPLE] Dummy Test Function One";
constexpr const char* kTwo = "[SAMPLE] Dummy Test Function Two";

const std::vector<std::string> kExpectedList = {
    "[KVT]systemfeaturesInitTest",
    "[KVT]systemfeaturesDeInitTest",
    "[KVT]KdssInitTest",
    "[KVT]KdssDeInitTest",
    "[KVT]SecurityAssuranceInitTest",
    "[KVT]SecurityAssuranceDeInitTest",
    "[KVT]StabilityInitTest",
    "[KVT]StabilityDeInitTest",
    "[SAMPLE] Dummy Test Function One",
    "[SAMPLE] Dummy Test Function Two",
    "[SAMPLE] Dummy Test Function Three",
    "[SAMPLE] Dummy Test Function Four",
    "[SAMPLE] Dummy Test Spinner",
    "[SAMPLE] Dummy Qev Test",
    "[SAMPLE] Test Sleep Function",
    "[SAMPLE] Test Fail After N Iters Function",
    "[SAMPLE] Add dummy tests",
    "[SAMPLE] Remove dummy tests",
};

struct Status {
  uint8_t kind;
  uint32_t instance, index;
  uint8_t flag;
  uint32_t done, passes, shortest, longest, last;
};
Status ParseStatus(const Bytes& r) {
  if (r.size() != 40) return {r.size() > 5 ? r[5] : uint8_t{0}, 0, 0, 0, 0, 0, 0, 0, 0};
  return {r[5],         get32(r, 8),  get32(r, 12), r[16],       get32(r, 20),
          get32(r, 24), get32(r, 28), get32(r, 32), get32(r, 36)};
}

Bytes StatusReq(uint32_t instance, uint32_t index) { return Req(4, {instance, index}); }

FW_TEST(DalTfDiag, ListsTheControlTestsThenTheSampleTests) {
  diag_test::boot(chip);
  Tool tool(chip);
  Bytes r = tool.ask(Req(1));
  ASSERT_GE(r.size(), 11u);
  EXPECT_EQ((Bytes{75, 75, 0x02, 0x07, 4, 1}), Bytes(r.begin(), r.begin() + 6));
  // The suites' start-up rows come first; the count is the list's own.
  size_t at = 10, size = 0;
  std::vector<std::string> core;
  for (size_t i = 0; i < get16(r, 8); ++i) {
    const std::string name(reinterpret_cast<const char*>(&r[at]));
    if (std::find(kExpectedList.begin(), kExpectedList.end(), name) != kExpectedList.end())
      core.push_back(name);
    at += name.size() + 1;
    EXPECT_EQ(i, get16(r, at));
    // Suites' tests carry the suites' attributes, the sample tests theirs.
    Bytes attrs(r.begin() + static_cast<long>(at) + 2, r.begin() + static_cast<long>(at) + 6);
    Bytes want = name.rfind("[KVT]", 0) == 0 ? Bytes{1, 75, 0, 0} : Bytes{1, 0, 0, 0};
    if (name == "[SAMPLE] Dummy Test Spinner") want = {1, 0, 1, 0};
    if (name == "[SAMPLE] Dummy Qev Test") want = {1, 0, 2, 0};
    EXPECT_EQ(want, attrs) << name;
    at += 6;
    size += name.size() + 7;
  }
  EXPECT_EQ(kExpectedList, core);
  EXPECT_EQ(11 + size, r.size());
}

FW_TEST(DalTfDiag, FailAfterNRunReportsItsStatusAndOutput) {
  diag_test::boot(chip);
  Tool tool(chip);
  const uint32_t idx = tool.list().at(kFailAfterN);
  Bytes ack = tool.ask(RunReq(0, idx, 5, 50, 1, {"3"}));
  ASSERT_EQ(12u, ack.size());
  EXPECT_EQ(3, ack[5]);
  EXPECT_EQ(1, ack[8]);
  chip.run_for(300 * sim::Clock::kTicksPerSecond / 1000);
  const Status st = ParseStatus(tool.ask(StatusReq(0, idx)));
  EXPECT_EQ(4, st.kind);
  EXPECT_EQ(0u, st.instance);
  EXPECT_EQ(idx, st.index);
  EXPECT_EQ(0, st.flag);
  EXPECT_EQ(4u, st.done);
  EXPECT_EQ(3u, st.passes);
  EXPECT_EQ(1u, st.last);
  EXPECT_LE(st.shortest, st.longest);

  std::vector<daltf_test::OutputRecord> out = tool.drain();
  std::vector<std::string> texts;
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(0u, out[i].instance);
    EXPECT_EQ(2, out[i].type);
    EXPECT_EQ(i + 1 < out.size(), (out[i].flags & 2) != 0) << i;
    EXPECT_EQ(out[i].text.size() + 8 + 12, out[i].reply_length);
    ASSERT_GE(out[i].text.size(), 13u);
    texts.push_back(out[i].text.substr(13));
  }
  const std::vector<std::string> want = {"[SAMPLE] [0] Hello World!!", "[SAMPLE] [1] Hello World!!",
                                         "[SAMPLE] [2] Hello World!!",
                                         "[SAMPLE] Ran 3 times as asked..So failing now"};
  EXPECT_EQ(want, texts);
  daltf_test::OutputRecord empty = tool.output();
  EXPECT_EQ(0, empty.flags);
  EXPECT_EQ(12u, empty.reply_length);

  // Without stop-on-failure every iteration runs; only the passes count as passes.
  ASSERT_EQ(1, tool.ask(RunReq(1, idx, 5, 50, 0, {"3"})).at(8));
  chip.run_for(400 * sim::Clock::kTicksPerSecond / 1000);
  const Status all = ParseStatus(tool.ask(StatusReq(1, idx)));
  EXPECT_EQ(5u, all.done);
  EXPECT_EQ(4u, all.passes);
  EXPECT_EQ(0u, all.last);
}

FW_TEST(DalTfDiag, OutputRecordCarriesTheRunsInstanceAndStamp) {
  diag_test::boot(chip);
  Tool tool(chip);
  const uint32_t idx = tool.list().at(kOne);
  tool.drain();
  ASSERT_EQ(1, tool.ask(RunReq(3, idx, 1, 50, 0, {})).at(8));
  daltf_test::OutputRecord o = tool.output();
  EXPECT_EQ(1, o.flags);
  EXPECT_EQ(3u, o.instance);
  EXPECT_EQ(2, o.type);
  ASSERT_EQ(13u + 22u, o.text.size());
  EXPECT_EQ("[SAMPLE] Hello World!!", o.text.substr(13));
  // hh:mm:ss'mmm and a blank.
  const std::string stamp = o.text.substr(0, 13);
  for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) EXPECT_TRUE(isdigit(stamp[i])) << stamp;
  EXPECT_EQ(':', stamp[2]);
  EXPECT_EQ(':', stamp[5]);
  EXPECT_EQ('\'', stamp[8]);
  EXPECT_EQ(' ', stamp[12]);
  EXPECT_EQ(o.text.size() + 8 + 12, o.reply_length);
}

FW_TEST(DalTfDiag, RefusedRequestsGetTheirErrorReplies) {
  diag_test::boot(chip);
  Tool tool(chip);
  // Before any list every synced operation asks for a resync.
  for (const Bytes& req :
       {Req(2, {8}), RunReq(0, 8, 1, 50, 0, {}), StatusReq(0, 8), Req(5, {0, 8})}) {
    Bytes r = tool.ask(req);
    EXPECT_EQ(std::make_pair(9, std::string("Needs Resync")), Error(r));
    EXPECT_EQ(25u, r.size());
  }
  const auto tests = tool.list();
  const uint32_t stability = tests.at("[KVT]StabilityInitTest");
  const uint32_t one = tests.at(kOne);
  Bytes seven = Req(1);
  seven.pop_back();
  struct Case {
    Bytes req;
    int code;
    const char* text;
  } cases[] = {
      {seven, 4, "The request packet is too small"},
      {Req(0), 3, "The run mode selected is invalid"},
      {Req(11), 3, "The run mode selected is invalid"},
      {Req(2), 4, "The help mode request packet is too small"},
      {Req(3, {0, 6, 1, 50}), 4, "The run mode request packet is too small"},
      {Req(5, {0}), 4, "The stop mode request packet is too small"},
      {Req(10, {0}), 4, "The run mode request packet is too small"},
      {RunReq(0, 8, 1, 49, 0, {}), 5,
       "The period specified for running tests must be 50ms or greater"},
      {Req(2, {100}), 2, "The function does not exist in the test framework"},
      {RunReq(0, 100, 1, 50, 0, {}), 2, "The function does not exist in the test framework"},
  };
  for (const Case& c : cases) {
    Bytes r = tool.ask(c.req);
    EXPECT_EQ(std::make_pair(c.code, std::string(c.text)), Error(r));
    EXPECT_EQ(12 + std::strlen(c.text) + 1, r.size()) << c.text;
  }
  // A help request of exactly 12 bytes and a run with period 50 are taken.
  EXPECT_EQ(2, tool.ask(Req(2, {one})).at(5));
  EXPECT_EQ(1, tool.ask(RunReq(0, one, 1, 50, 0, {})).at(8));
  // Bad parameters end the run and turn its status into error 6.
  ASSERT_EQ(1, tool.ask(RunReq(1, stability, 10, 50, 0, {"xyz"})).at(8));
  chip.run_for(sim::Clock::kTicksPerSecond / 10);
  EXPECT_EQ(6, Error(tool.ask(StatusReq(1, stability))).first);
  // Status requests of 8 to 15 bytes ask about any run: instance 0's run of test One is waiting.
  Bytes any = tool.ask(Req(4));
  const Status st = ParseStatus(any);
  EXPECT_EQ(4, st.kind);
  EXPECT_EQ(0xFFFFDEADu, st.index);
  EXPECT_EQ(1u, st.done);
}

FW_TEST(DalTfDiag, HelpListsParametersAndTheirDefaults) {
  diag_test::boot(chip);
  Tool tool(chip);
  const auto tests = tool.list();
  Bytes none = tool.ask(Req(2, {tests.at(kOne)}));
  EXPECT_EQ(1, get16(none, 8));
  EXPECT_EQ(std::string("No Help Provided"), reinterpret_cast<const char*>(&none[10]));
  EXPECT_EQ(11u + 17u, none.size());
  Bytes sleep = tool.ask(Req(2, {tests.at(kSleep)}));
  EXPECT_EQ(4, get16(sleep, 8));
  const std::string body(sleep.begin() + 10, sleep.end() - 1);
  EXPECT_EQ(std::string("\0"
                        "2\0"
                        "timeoutUsec\0"
                        "No Description Provided\0",
                        1 + 2 + 12 + 24),
            body);
  Bytes fail = tool.ask(Req(2, {tests.at(kFailAfterN)}));
  EXPECT_EQ(4, get16(fail, 8));  // one parameter
  EXPECT_EQ(std::string("\0"
                        "2\0"
                        "Failing Iteration\0"
                        "No Description Provided\0",
                        1 + 2 + 18 + 24),
            std::string(fail.begin() + 10, fail.end() - 1));
  // Two and four parameters, each with its type code and name.
  Bytes four = tool.ask(Req(2, {tests.at("[SAMPLE] Dummy Test Function Four")}));
  EXPECT_EQ(7, get16(four, 8));
  EXPECT_EQ(std::string("\0"
                        "6\0print\0No Description Provided\0"
                        "6\0Line\0No Description Provided\0",
                        1 + (2 + 6 + 24) + (2 + 5 + 24)),
            std::string(four.begin() + 10, four.end() - 1));
  Bytes qev = tool.ask(Req(2, {tests.at("[SAMPLE] Dummy Qev Test")}));
  EXPECT_EQ(13, get16(qev, 8));
  EXPECT_EQ(std::string("\0"
                        "0\0stream id 1\0No Description Provided\0"
                        "0\0stream id 2\0No Description Provided\0"
                        "5\0# iterations\0No Description Provided\0"
                        "6\0print tf message?\0No Description Provided\0",
                        1 + (2 + 12 + 24) * 2 + (2 + 13 + 24) + (2 + 18 + 24)),
            std::string(qev.begin() + 10, qev.end() - 1));
}

// The sample tests' results and output for their arguments, one run each. A test
// given bad parameters cancels its runs (status: error 6); the remove test, whatever
// it finds, leaves the list to be read again (error 9).
FW_TEST(DalTfDiag, SampleTestsAnswerTheirArguments) {
  diag_test::boot(chip);
  Tool tool(chip);
  const auto tests = tool.list();
  struct Row {
    const char* test;
    std::vector<std::string> args;
    uint32_t result;
    int error;  // the status request's error reply, 0 for a status
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"[SAMPLE] Dummy Test Spinner", {"y", "2", "1", "n", "hi"}, 1, 0, {"[SAMPLE] 0.0 : hi", "[SAMPLE] 1.0 : hi"}},
      {"[SAMPLE] Dummy Test Spinner", {"N", "2", "3", "Y", "hi"}, 0, 0, {}},
      {"[SAMPLE] Dummy Test Spinner", {"y", "1", "1", "Y"}, 2, 6, {}},
      {"[SAMPLE] Dummy Qev Test", {"1", "2", "3", "n"}, 0, 0, {}},
      {"[SAMPLE] Dummy Qev Test", {"1", "2", "3", "y"}, 0, 0, {"Iteration# 0\n", "Iteration# 1\n", "Iteration# 2\n"}},
      {"[SAMPLE] Dummy Qev Test", {"1", "2", "3"}, 2, 6, {}},
      {kSleep, {"10"}, 0, 0, {"[SAMPLE] Sleeping for 10 milliseconds!!", "[SAMPLE] Wokeup after 10 milliseconds!!"}},
      {"[SAMPLE] Remove dummy tests", {}, 1, 9, {"Error Removing tests"}},
      {"[SAMPLE] Dummy Test Function Three", {"pass", "hi"}, 0, 0, {"[SAMPLE] Hello world 3", "[SAMPLE] hi"}},
      {"[SAMPLE] Dummy Test Function Three", {"passed"}, 0, 0, {"[SAMPLE] Hello world 3"}},
      {"[SAMPLE] Dummy Test Function Three", {"failing", "hi"}, 1, 0, {"[SAMPLE] Hello world 3"}},
      {"[SAMPLE] Dummy Test Function Three", {"fai", "hi"}, 2, 6, {"[SAMPLE] Hello world 3"}},
      {"[SAMPLE] Dummy Test Function Three", {}, 2, 6, {"[SAMPLE] Hello world 3"}},
      {"[SAMPLE] Dummy Test Function Four", {"yes", "a line"}, 0, 0, {"[SAMPLE] a line"}},
      {"[SAMPLE] Dummy Test Function Four", {"Y", "a line"}, 0, 0, {}},
      {"[SAMPLE] Dummy Test Function Four", {"y"}, 0, 0, {}},
  };
  uint32_t instance = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.test) + " with " + std::to_string(row.args.size()) + " arguments");
    ASSERT_EQ(1, tool.ask(RunReq(instance, tests.at(row.test), 1, 50, 0, row.args)).at(8));
    chip.run_for(200 * sim::Clock::kTicksPerSecond / 1000);
    const Bytes reply = tool.ask(StatusReq(instance, tests.at(row.test)));
    if (row.error == 9) {  // read the list again, then the run's status is there
      EXPECT_EQ(row.error, Error(reply).first);
      tool.list();
    }
    if (row.error == 6) {
      EXPECT_EQ(row.error, Error(reply).first);
    } else {
      const Status st = ParseStatus(row.error == 9 ? tool.ask(StatusReq(instance, tests.at(row.test))) : reply);
      EXPECT_EQ(1u, st.done);
      EXPECT_EQ(row.result, st.last);
    }
    std::vector<std::string> texts;
    for (const auto& out : tool.drain())
      if (out.text.size() >= 13) texts.push_back(out.text.substr(13));
    EXPECT_EQ(row.lines, texts);
    instance = (instance + 1) % 2;
  }
}

FW_TEST(DalTfDiag, RunSlotsLimitConcurrentRunsAndInstances) {
  diag_test::boot(chip);
  Tool tool(chip);
  const uint32_t sleep = tool.list().at(kSleep);
  std::vector<Bytes> starts;
  for (uint32_t i = 0; i < 5; ++i) starts.push_back(RunReq(i, sleep, 1, 50, 0, {"1000"}));
  std::vector<Bytes> acks = tool.ask_all(starts);
  ASSERT_EQ(5u, acks.size());
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(i < 4 ? 1 : 0, acks[i].at(8)) << i;
  // Instance 0 has finished but its status is unread: it cannot start again.
  EXPECT_EQ(0, tool.ask(RunReq(0, sleep, 1, 50, 0, {"1000"})).at(8));
  EXPECT_EQ(1u, ParseStatus(tool.ask(StatusReq(0, sleep))).done);
  EXPECT_EQ(1, tool.ask(RunReq(0, sleep, 1, 50, 0, {"1000"})).at(8));
  for (uint32_t i = 0; i < 4; ++i) tool.ask(StatusReq(i, sleep));

  // A one-iteration run cannot be stopped; a ten-iteration run ends after the
  // iteration in progress. Both are asked before either has run an iteration.
  std::vector<Bytes> r =
      tool.ask_all({RunReq(0, sleep, 1, 50, 0, {"1000"}), RunReq(1, sleep, 10, 50, 0, {"1000"}),
                    Req(5, {0, sleep}), Req(4, {1, sleep}), Req(5, {1, sleep}), Req(4, {0})});
  ASSERT_EQ(6u, r.size());
  // Any run, while runs are active and none has finished: running, zero figures.
  const Status any = ParseStatus(r[5]);
  EXPECT_EQ(1, any.flag);
  EXPECT_EQ(0u, any.done);
  EXPECT_EQ(0u, any.shortest);
  const Status stop1 = ParseStatus(r[2]);
  EXPECT_EQ(5, stop1.kind);
  EXPECT_EQ(0, stop1.flag);
  // A run that has not completed an iteration yet: running, shortest time unset.
  const Status live = ParseStatus(r[3]);
  EXPECT_EQ(1, live.flag);
  EXPECT_EQ(0u, live.done);
  EXPECT_EQ(0xFFFFFFFFu, live.shortest);
  EXPECT_EQ(1, ParseStatus(r[4]).flag);
  EXPECT_EQ(1u, ParseStatus(tool.ask(StatusReq(1, sleep))).done);
}

FW_TEST(DalTfDiag, StartListStartsEntriesAsTheirInstances) {
  diag_test::boot(chip);
  Tool tool(chip);
  const auto tests = tool.list();
  tool.drain();
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, tool.ask(ListChunk(0, 0, std::string("(") + kOne + ",0)")).at(8));
  EXPECT_EQ(1, tool.ask(ListChunk(1, 0, std::string("(") + kTwo + ",1,5)")).at(8));
  chip.run_for(sim::Clock::kTicksPerSecond / 5);
  // Every entry of the list is found: the runner never runs out of entries.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Could not get single test"), std::string::npos);
  std::vector<std::string> lines;
  for (const auto& o : tool.drain())
    lines.push_back(std::to_string(o.instance) + o.text.substr(13));
  // The two runs are on their own workloops; their lines may interleave.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ((std::vector<std::string>{"0[SAMPLE] Hello World!!", "1[SAMPLE] Hello World Part 2!!",
                                      "1[SAMPLE] dwArg - 1"}),
            lines);
  EXPECT_EQ(1u, ParseStatus(tool.ask(StatusReq(0, tests.at(kOne)))).done);
  EXPECT_EQ(1u, ParseStatus(tool.ask(StatusReq(1, tests.at(kTwo)))).done);

  // A chunk of 1023 characters and its terminator does not fit.
  EXPECT_EQ(std::make_pair(0, std::string("Failure in starting deferred tests")),
            Error(tool.ask(ListChunk(0, 0, std::string(1023, 'x')))));
  // While a kicked list waits (a long delay), a last chunk is refused and a
  // non-last one kept for the next list.
  std::vector<Bytes> r = tool.ask_all({ListChunk(1, 1000, std::string("(") + kOne + ",0)"),
                                       ListChunk(1, 0, std::string("(") + kOne + ",0)"),
                                       ListChunk(0, 0, std::string("(") + kTwo + ",0)")});
  ASSERT_EQ(3u, r.size());
  EXPECT_EQ(1, r[0].at(8));
  EXPECT_EQ(0, Error(r[1]).first);
  EXPECT_EQ(1, r[2].at(8));
}

FW_TEST(DalTfDiag, ListStoppedByAnUnknownNameLetsTheNextListRun) {
  diag_test::boot(chip);
  Tool tool(chip);
  const auto tests = tool.list();
  std::vector<Bytes> r = tool.ask_all({ListChunk(0, 0, std::string("(") + kOne + ",0)"),
                                       ListChunk(0, 0, "(No Such Test,0)"),
                                       ListChunk(1, 0, std::string("(") + kTwo + ",0)")});
  ASSERT_EQ(3u, r.size());
  for (const Bytes& a : r) EXPECT_EQ(1, a.at(8));
  chip.run_for(sim::Clock::kTicksPerSecond / 5);
  EXPECT_EQ(1u, ParseStatus(tool.ask(StatusReq(0, tests.at(kOne)))).done);
  EXPECT_EQ(10, Error(tool.ask(StatusReq(2, tests.at(kTwo)))).first);
  // The next list is taken and runs.
  EXPECT_EQ(1, tool.ask(ListChunk(1, 0, std::string("(") + kTwo + ",0)")).at(8));
  chip.run_for(sim::Clock::kTicksPerSecond / 5);
  EXPECT_EQ(1u, ParseStatus(tool.ask(StatusReq(0, tests.at(kTwo)))).done);
}

FW_TEST(DalTfDiag, ListEndsAtTheEntryThatFindsNoFreeSlot) {
  diag_test::boot(chip);
  Tool tool(chip);
  const uint32_t sleep = tool.list().at(kSleep);
  // One entry per chunk: a chunk ends at its terminator.
  std::vector<Bytes> chunks;
  for (uint32_t i = 0; i < 6; ++i)
    chunks.push_back(ListChunk(i == 5, 0, std::string("(") + kSleep + ",1,1000)"));
  for (const Bytes& r : tool.ask_all(chunks)) EXPECT_EQ(1, r.at(8));
  chip.run_for(sim::Clock::kTicksPerSecond / 5);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(1u, ParseStatus(tool.ask(StatusReq(i, sleep))).done) << i;
  for (uint32_t i = 4; i < 6; ++i) EXPECT_EQ(10, Error(tool.ask(StatusReq(i, sleep))).first) << i;
}

FW_TEST(DalTfDiag, WalkVisitsEveryTestAndDynamicTestsForceAResync) {
  diag_test::boot(chip);
  Tool tool(chip);
  std::vector<std::string> walked;
  size_t boot = 0;  // every record the walk visits
  Bytes r = tool.ask(Req(8));
  while (r.size() > 11 && get16(r, 8) == 1) {
    const std::string name(reinterpret_cast<const char*>(&r[10]));
    ++boot;
    if (std::find(kExpectedList.begin(), kExpectedList.end(), name) != kExpectedList.end())
      walked.push_back(name);
    r = tool.ask(Req(9));
  }
  EXPECT_EQ(kExpectedList, walked);
  EXPECT_EQ((Bytes{75, 75, 0x02, 0x07, 4, 10}), Bytes(r.begin(), r.begin() + 6));
  EXPECT_EQ(11u, r.size());
  EXPECT_EQ(0, get16(r, 8));
  EXPECT_EQ(std::make_pair(0, std::string("Generic error. Restart syncing test case info.")),
            Error(tool.ask(Req(9))));

  const uint32_t add = tool.list().at("[SAMPLE] Add dummy tests");
  ASSERT_EQ(1, tool.ask(RunReq(0, add, 1, 50, 0, {})).at(8));
  chip.run_for(sim::Clock::kTicksPerSecond / 10);
  EXPECT_EQ(9, Error(tool.ask(Req(2, {0}))).first);
  auto tests = tool.list();
  ASSERT_EQ(boot + 2, tests.size());
  EXPECT_EQ(boot, tests.at("Dynamic Hello World #1"));
  EXPECT_EQ(0u, ParseStatus(tool.ask(StatusReq(0, add))).last);
  tool.drain();
  ASSERT_EQ(1, tool.ask(RunReq(0, add, 1, 50, 0, {})).at(8));
  chip.run_for(sim::Clock::kTicksPerSecond / 10);
  tool.list();
  EXPECT_EQ(0u, ParseStatus(tool.ask(StatusReq(0, add))).last);
  std::vector<std::string> texts;
  for (const auto& o : tool.drain()) texts.push_back(o.text.substr(13));
  EXPECT_EQ((std::vector<std::string>{"Test Dynamic Hello World #1 already exists\n",
                                      "Test Dynamic Hello World #2 already exists\n",
                                      "Added dummy tests"}),
            texts);
  // The added tests run as any other.
  const std::pair<const char*, const char*> dynamic[] = {{"Dynamic Hello World #1", "[SAMPLE] Hello World #1 is now dynamic"},
                                                         {"Dynamic Hello World #2", "[SAMPLE] Hello World #2 is now dynamic"}};
  uint32_t instance = 1;
  for (const auto& [name, line] : dynamic) {
    SCOPED_TRACE(name);
    ASSERT_EQ(1, tool.ask(RunReq(instance, tests.at(name), 1, 50, 0, {})).at(8));
    chip.run_for(sim::Clock::kTicksPerSecond / 10);
    const Status st = ParseStatus(tool.ask(StatusReq(instance, tests.at(name))));
    EXPECT_EQ(1u, st.done);
    EXPECT_EQ(0u, st.last);
    std::vector<std::string> out;
    for (const auto& o : tool.drain()) out.push_back(o.text.substr(13));
    EXPECT_EQ(std::vector<std::string>{line}, out);
    ++instance;
  }
}

FW_TEST(DalTfDiag, ControlTestsCheckTheirFeatureArgument) {
  diag_test::boot(chip);
  Tool tool(chip);
  const auto tests = tool.list();
  struct Case {
    const char* test;
    std::vector<std::string> args;
    uint32_t last;
    const char* prints;  // the test's first line
  } cases[] = {
      {"[KVT]SecurityAssuranceInitTest", {"cm"}, 0, "[KVT]Add security assurance tests"},
      {"[KVT]SecurityAssuranceDeInitTest", {"cm"}, 0, "[KVT]Remove security assurance tests"},
      // Twice: both lists are gone, and two "no such test" answers summed are a failure.
      {"[KVT]SecurityAssuranceDeInitTest", {"cm"}, 1, "[KVT]Remove security assurance tests"},
      {"[KVT]SecurityAssuranceInitTest", {"xx"}, 2, "[KVT]Add security assurance tests"},
      // The feature word is matched on its own two characters.
      {"[KVT]SecurityAssuranceInitTest", {"cmd"}, 0, "[KVT]Add security assurance tests"},
      {"[KVT]SecurityAssuranceDeInitTest", {"cmd"}, 0, "[KVT]Remove security assurance tests"},
      {"[KVT]SecurityAssuranceInitTest", {"c"}, 2, "[KVT]Add security assurance tests"},
      {"[KVT]StabilityInitTest", {"ssr"}, 0, "[KVT]Add stability tests"},
      {"[KVT]StabilityInitTest", {"rpm"}, 0, "[KVT]Add stability tests"},
      {"[KVT]StabilityDeInitTest", {"ssr"}, 0, "[KVT]Remove Stability tests"},
      {"[KVT]StabilityInitTest", {"ssr", "rpm"}, 2, "[KVT]Add stability tests"},
      {"[KVT]systemfeaturesInitTest", {"devcfg"}, 0, "[KVT]Add system feature tests"},
      {"[KVT]systemfeaturesDeInitTest", {"ssr"}, 0, "[KVT]Remove system feature tests"},
      {"[KVT]systemfeaturesInitTest", {"dev"}, 2, "[KVT]Add system feature tests"},
  };
  tool.drain();
  for (const Case& c : cases) {
    const uint32_t idx = tests.at(c.test);
    ASSERT_EQ(1, tool.ask(RunReq(0, idx, 1, 50, 0, c.args)).at(8)) << c.test;
    chip.run_for(sim::Clock::kTicksPerSecond / 10);
    // The lists the tests add and remove move the change counter; a walk step
    // syncs again (the packed list of every suite may not fit its reply).
    tool.ask(Req(8));
    Bytes r = tool.ask(StatusReq(0, idx));
    const auto out = tool.drain();
    ASSERT_FALSE(out.empty()) << c.test;
    EXPECT_EQ(c.prints, out[0].text.substr(13)) << c.test << " " << c.args[0];
    if (c.last == 2) {
      EXPECT_EQ(6, Error(r).first) << c.test << " " << c.args[0];
    } else {
      EXPECT_EQ(-1, Error(r).first) << c.test << " " << c.args[0];
      EXPECT_EQ(c.last, ParseStatus(r).last) << c.test << " " << c.args[0];
    }
  }
}

FW_TEST(DalTfDiag, InfoReportsTheConfiguration) {
  diag_test::boot(chip);
  Tool tool(chip);
  const size_t listed = tool.list().size();
  Bytes r = tool.ask(Req(7));
  ASSERT_EQ(124u, r.size());
  EXPECT_EQ(8, r[5]);
  EXPECT_EQ(0x00020003u, get32(r, 8));
  EXPECT_EQ(3u, get32(r, 12));
  EXPECT_EQ(2u, get32(r, 16));
  EXPECT_EQ(listed, get32(r, 20));
  EXPECT_EQ(0x700u, get32(r, 24));
  EXPECT_EQ(0x702u, get32(r, 32));
  EXPECT_EQ(std::string("KVT"), reinterpret_cast<const char*>(&r[88]));
  EXPECT_EQ(4u, get32(r, 120));
}

// --- Mended faults -------------------------------------------------------------------

FW_TEST(DalTfDiag, LastArgumentWithoutItsTerminatorIsEnded) {
  diag_test::boot(chip);
  Tool tool(chip);
  const auto tests = tool.list();
  tool.drain();
  ASSERT_EQ(1, tool.ask(RunReq(0, tests.at(kTwo), 1, 50, 0, {"ab", "cd"}, false)).at(8));
  chip.run_for(sim::Clock::kTicksPerSecond / 10);
  std::vector<std::string> texts;
  for (const auto& o : tool.drain()) texts.push_back(o.text.substr(13));
  EXPECT_EQ((std::vector<std::string>{"[SAMPLE] Hello World Part 2!!", "[SAMPLE] dwArg - 2",
                                      "[SAMPLE] arg1 ab", "[SAMPLE] arg2 cd"}),
            texts);
  // Fewer texts in the bytes than the count still refuses the start.
  Bytes short_args = RunReq(1, tests.at(kTwo), 1, 50, 0, {"ab"});
  short_args[24] = 2;
  EXPECT_EQ(0, tool.ask(short_args).at(8));
}

FW_TEST(DalTfDiag, FailingDelayEndsTheRunAndFreesItsSlot) {
  diag_test::boot(chip);
  Tool tool(chip);
  const uint32_t sleep = tool.list().at(kSleep);
  tool.host.component([] { tf_osal_set_delay_failure(true); });
  for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(1, tool.ask(RunReq(i, sleep, 3, 50, 0, {"10"})).at(8));
  chip.run_for(sim::Clock::kTicksPerSecond / 10);
  const Status st = ParseStatus(tool.ask(StatusReq(0, sleep)));
  EXPECT_EQ(0, st.flag);
  EXPECT_EQ(0u, st.done);
  EXPECT_EQ(1u, st.last);
  // All four slots are free again.
  tool.host.component([] { tf_osal_set_delay_failure(false); });
  for (uint32_t i = 1; i < 4; ++i) tool.ask(StatusReq(i, sleep));
  for (uint32_t i = 4; i < 8; ++i) EXPECT_EQ(1, tool.ask(RunReq(i, sleep, 1, 50, 0, {"10"})).at(8));
}

FW_TEST(DalTfDiag, PeriodBeyondTheTimersMicrosecondRangeIsWaitedWhole) {
  diag_test::boot(chip);
  Tool tool(chip);
  const uint32_t idx = tool.list().at(kOne);
  // 4294968 ms is 704 us past 2^32 us: a delay cut to 32 bits would end at once.
  ASSERT_EQ(1, tool.ask_all({RunReq(0, idx, 2, 4294968, 0, {})}).at(0).at(8));
  chip.run_for(sim::Clock::kTicksPerSecond / 10);
  const Status st = ParseStatus(tool.ask(StatusReq(0, idx)));
  EXPECT_EQ(1, st.flag);
  EXPECT_EQ(0u, st.done);
}

FW_TEST(DalTfDiag, StartListChunkWithoutTerminatorIsRefused) {
  diag_test::boot(chip);
  Tool tool(chip);
  tool.list();
  EXPECT_EQ(std::make_pair(0, std::string("Failure in starting deferred tests")),
            Error(tool.ask(ListChunk(1, 0, std::string("(") + kOne + ",0)", false))));
  EXPECT_EQ(std::make_pair(0, std::string("Failure in starting deferred tests")),
            Error(tool.ask(Req(10, {1, 0}))));
  // The list is still empty: a proper chunk is taken.
  EXPECT_EQ(1, tool.ask(ListChunk(1, 0, std::string("(") + kOne + ",0)")).at(8));
}

FW_TEST(DalTfDiag, LongEntryIsCutAndItsRestSkipped) {
  diag_test::boot(chip);
  Tool tool(chip);
  const auto tests = tool.list();
  const char* kFour = "[SAMPLE] Dummy Test Function Four";
  // The first entry's rest, past its 127th character, would read as an entry of its own.
  std::string entry = std::string("(") + kOne + ",0)";
  entry += std::string(127 - entry.size(), ' ') + "(" + kTwo + ",0)";
  EXPECT_EQ(1, tool.ask(ListChunk(0, 0, entry)).at(8));
  EXPECT_EQ(1, tool.ask(ListChunk(1, 0, std::string("(") + kFour + ",0)")).at(8));
  chip.run_for(sim::Clock::kTicksPerSecond / 5);
  EXPECT_EQ(1u, ParseStatus(tool.ask(StatusReq(0, tests.at(kOne)))).done);
  EXPECT_EQ(1u, ParseStatus(tool.ask(StatusReq(1, tests.at(kFour)))).done);
  EXPECT_EQ(10, Error(tool.ask(StatusReq(1, tests.at(kTwo)))).first);
}

}  // namespace

namespace {

// The forward listener sends a line as the debug message "[DALTF] %s" of line 51,
// subsystem 3, source daltf_diag (formatted on target: the host gets the text); with the output layer off the output reply says
// capture is off (bit 3) and carries no line.
FW_TEST(DalTfDiag, ForwardedLinesAndOutputCaptureOff) {
  diag_test::boot(chip);
  Tool tool(chip);
  tool.drain();
  const size_t before = tool.host.decoder.messages.size();
  tool.host.component([] { daltf_diag_forward("forwarded line"); });
  chip.run_for(50 * sim::Clock::kTicksPerSecond / 1000);
  std::vector<sim::DiagMessage> sent;
  for (size_t i = before; i < tool.host.decoder.messages.size(); ++i)
    if (tool.host.decoder.messages[i].text == "[DALTF] forwarded line") sent.push_back(tool.host.decoder.messages[i]);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(51u, sent[0].line);
  EXPECT_EQ(3u, sent[0].ss_id);
  EXPECT_EQ("daltf_diag", sent[0].file);

  tf_config cfg{};
  tool.host.component([&] {
    ASSERT_EQ(0, tf_config_load(&cfg));
    tf_output_deinit();
  });
  const daltf_test::OutputRecord off = tool.output();
  EXPECT_EQ(8, off.flags);
  EXPECT_EQ(12u, off.reply_length);
  tool.host.component([&] { tf_output_init(cfg.max_output_line, cfg.queue_units, cfg.queue_overwrite); });
}

// A start whose attach gives no handle fails and says so; the next start attaches.
FW_TEST(DalTfDiag, StartWithoutAHandleFails) {
  diag_test::boot(chip);
  Tool tool(chip);
  uint32_t down = 9, refused = 0, again = 0, later = 0;
  tool.host.component([&] {
    down = daltf_diag_deinit();
    seams_test::refuse_attach(DALDEVICEID_DALTF, DAL_SUCCESS);
    refused = daltf_diag_init();
    again = daltf_diag_init();
    later = daltf_diag_init();  // already started: 1 again
  });
  EXPECT_EQ(0u, down);
  EXPECT_EQ(0xFFFFFFFFu, refused);
  EXPECT_TRUE(dalsys_test::logged_recently("[TF] Error attaching to DalTF device\n\n", DALSYS_LOG_SLOTS));
  EXPECT_EQ(1u, again);
  EXPECT_EQ(1u, later);
}

// The request words are read whole: a period of 256 ms is 50 or more.
FW_TEST(DalTfDiag, RunPeriodWordIsReadWhole) {
  diag_test::boot(chip);
  Tool tool(chip);
  const uint32_t idx = tool.list().at(kOne);
  const Bytes ack = tool.ask(RunReq(2, idx, 1, 256, 0, {}));
  ASSERT_GE(ack.size(), 9u);
  EXPECT_EQ(3, ack.at(5));  // an acknowledgement, not error 5
  EXPECT_EQ(1, ack.at(8));
}

}  // namespace
