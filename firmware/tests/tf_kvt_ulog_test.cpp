// The ULog tests from the diag host with a log call that fails: each step reports
// its call's failure with the call's result and fails the test, the other steps
// still pass; also the log-call wrappers the test program links for them
// (tf_kvt_seams_test_support.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_test.h"
#include "tf_kvt_power.h"
#include "tf_kvt_seams_test_support.h"
#include "tf_kvt_test_support.h"
#include "ulog.h"

// --- The wrappers ---------------------------------------------------------------------

namespace {

// Makes chosen log calls fail and checks what the ULog tests print and return then. A test arms a
// failure with fail_ulog, naming the call, the log, the result and how many matching calls to let
// through, and then runs a suite test. The linker sends the log calls to the __wrap_ functions,
// which ask ulog_fails and either return the armed result or go on to the __real_ function. An
// armed failure is removed when it fires, so the next run meets the real library again. The list
// is global, and one that has not fired stays armed for later runs.
struct ArmedFailure {
  std::string call, log;
  int32_t result;
  uint32_t skip;
};
std::vector<ArmedFailure> g_ulog_failures;
// Holds the result of the failure that fired last, so it has meaning only right after ulog_fails
// has returned true.
ULogResult g_ulog_result;

// A null handle gives a null name, which ulog_fails never matches, so such a call goes on to the
// real function.
const char* name_of(ULogHandle h) { return h ? static_cast<ULogStruct*>(h)->name : nullptr; }

// Finds the first armed entry for this call and log. With a skip of 2, two matching calls pass
// while the count goes from 2 to 0, and the third fires.
bool ulog_fails(const char* call, const char* log) {
  if (!log) return false;
  for (auto it = g_ulog_failures.begin(); it != g_ulog_failures.end(); ++it) {
    if (it->call != call || it->log != log) continue;
    if (it->skip) {
      --it->skip;
      // The search ends here, so a later entry for the same call and log waits until this one has
      // fired.
      return false;
    }
    // The result is copied out first because erasing destroys the entry; the iterator is invalid
    // afterwards, so the loop must be left at once.
    g_ulog_result = it->result;
    g_ulog_failures.erase(it);
    return true;
  }
  return false;
}

}  // namespace

extern "C" {
// With the linker's wrap option a reference to the symbol goes to __wrap_ plus its name, and
// __real_ plus its name reaches the original. The symbol is the mangled C++ name: 18 is the length
// of ULogCore_LogCreate, PPv a void**, PKc a const char* and j an unsigned int. Declaring it
// extern "C" keeps it from being mangled again. A changed parameter type changes the symbol, so
// the wrapper's name must change with it.
ULogResult __real__Z18ULogCore_LogCreatePPvPKcjjj(ULogHandle* o, const char* n, uint32_t s, uint32_t m, uint32_t l);
// The armed result is returned before the real call, so no log is created and the caller's handle
// stays as it was.
ULogResult __wrap__Z18ULogCore_LogCreatePPvPKcjjj(ULogHandle* o, const char* n, uint32_t s, uint32_t m, uint32_t l) {
  if (ulog_fails("ULogCore_LogCreate", n)) return g_ulog_result;
  return __real__Z18ULogCore_LogCreatePPvPKcjjj(o, n, s, m, l);
}
ULogResult __real__Z22ULogFront_RealTimeInitPPvPKcjjj(ULogHandle* o, const char* n, uint32_t s, uint32_t m, uint32_t l);
ULogResult __wrap__Z22ULogFront_RealTimeInitPPvPKcjjj(ULogHandle* o, const char* n, uint32_t s, uint32_t m, uint32_t l) {
  if (ulog_fails("ULogFront_RealTimeInit", n)) return g_ulog_result;
  return __real__Z22ULogFront_RealTimeInitPPvPKcjjj(o, n, s, m, l);
}
ULogResult __real__Z17ULogFront_RawInitPPvPKcjjj(ULogHandle* o, const char* n, uint32_t s, uint32_t m, uint32_t l);
ULogResult __wrap__Z17ULogFront_RawInitPPvPKcjjj(ULogHandle* o, const char* n, uint32_t s, uint32_t m, uint32_t l) {
  if (ulog_fails("ULogFront_RawInit", n)) return g_ulog_result;
  return __real__Z17ULogFront_RawInitPPvPKcjjj(o, n, s, m, l);
}
ULogResult __real__Z16ULogCore_ConnectPPvPKc(ULogHandle* o, const char* n);
// Serves both connections in base_test. Which one fails depends on the state: the write connection
// comes first when the log must be set up, and the read connection when the write handle is
// reused.
ULogResult __wrap__Z16ULogCore_ConnectPPvPKc(ULogHandle* o, const char* n) {
  if (ulog_fails("ULogCore_Connect", n)) return g_ulog_result;
  return __real__Z16ULogCore_ConnectPPvPKc(o, n);
}
ULogHandle __real__Z18ULogCore_HandleGetPKc(const char* n);
// A lookup has no result code, so an armed failure shows as a null handle whatever result was
// given.
ULogHandle __wrap__Z18ULogCore_HandleGetPKc(const char* n) {
  if (ulog_fails("ULogCore_HandleGet", n)) return nullptr;
  return __real__Z18ULogCore_HandleGetPKc(n);
}
ULogResult __real__Z15ULogCore_EnablePv(ULogHandle h);
// The real enable is not reached, so the log stays disabled by the call that base_test made just
// before.
ULogResult __wrap__Z15ULogCore_EnablePv(ULogHandle h) {
  if (ulog_fails("ULogCore_Enable", name_of(h))) return g_ulog_result;
  return __real__Z15ULogCore_EnablePv(h);
}
ULogResult __real__Z18ULogCore_HeaderSetPvPKc(ULogHandle h, const char* t);
ULogResult __wrap__Z18ULogCore_HeaderSetPvPKc(ULogHandle h, const char* t) {
  if (ulog_fails("ULogCore_HeaderSet", name_of(h))) return g_ulog_result;
  return __real__Z18ULogCore_HeaderSetPvPKc(h, t);
}
ULogResult __real__Z19ULogCore_HeaderReadPvjPcjPj(ULogHandle h, uint32_t o, char* b, uint32_t s, uint32_t* l);
// On a failure neither the buffer nor the length is written.
ULogResult __wrap__Z19ULogCore_HeaderReadPvjPcjPj(ULogHandle h, uint32_t o, char* b, uint32_t s, uint32_t* l) {
  if (ulog_fails("ULogCore_HeaderRead", name_of(h))) return g_ulog_result;
  return __real__Z19ULogCore_HeaderReadPvjPcjPj(h, o, b, s, l);
}
ULogResult __real__Z13ULogCore_ReadPvjPcPj(ULogHandle h, uint32_t s, char* b, uint32_t* r);
// Counts the reads of all handles on the log together, including those that base_test makes to
// skip old records; a skip value has to allow for them.
ULogResult __wrap__Z13ULogCore_ReadPvjPcPj(ULogHandle h, uint32_t s, char* b, uint32_t* r) {
  if (ulog_fails("ULogCore_Read", name_of(h))) return g_ulog_result;
  return __real__Z13ULogCore_ReadPvjPcPj(h, s, b, r);
}
ULogResult __real__Z16ULogFront_RawLogPvPKcj(ULogHandle h, const char* d, uint32_t s);
// Nothing reaches the log on a failure, so no stray record is left for the next step to read.
ULogResult __wrap__Z16ULogFront_RawLogPvPKcj(ULogHandle h, const char* d, uint32_t s) {
  if (ulog_fails("ULogFront_RawLog", name_of(h))) return g_ulog_result;
  return __real__Z16ULogFront_RawLogPvPKcj(h, d, s);
}
ULogResult __real__Z27ULogFront_RealTimeCharArrayPvjPKc(ULogHandle h, uint32_t c, const char* t);
ULogResult __wrap__Z27ULogFront_RealTimeCharArrayPvjPKc(ULogHandle h, uint32_t c, const char* t) {
  if (ulog_fails("ULogFront_RealTimeCharArray", name_of(h))) return g_ulog_result;
  return __real__Z27ULogFront_RealTimeCharArrayPvjPKc(h, c, t);
}
ULogResult __real__Z24ULogFront_RealTimeStringPvPKc(ULogHandle h, const char* t);
ULogResult __wrap__Z24ULogFront_RealTimeStringPvPKc(ULogHandle h, const char* t) {
  if (ulog_fails("ULogFront_RealTimeString", name_of(h))) return g_ulog_result;
  return __real__Z24ULogFront_RealTimeStringPvPKc(h, t);
}
ULogResult __real__Z27ULogFront_RealTimeWordArrayPvjPKj(ULogHandle h, uint32_t c, const uint32_t* w);
ULogResult __wrap__Z27ULogFront_RealTimeWordArrayPvjPKj(ULogHandle h, uint32_t c, const uint32_t* w) {
  if (ulog_fails("ULogFront_RealTimeWordArray", name_of(h))) return g_ulog_result;
  return __real__Z27ULogFront_RealTimeWordArrayPvjPKj(h, c, w);
}
ULogResult __real__Z21ULogFront_RealTimeCsvPvjPKj(ULogHandle h, uint32_t c, const uint32_t* w);
ULogResult __wrap__Z21ULogFront_RealTimeCsvPvjPKj(ULogHandle h, uint32_t c, const uint32_t* w) {
  if (ulog_fails("ULogFront_RealTimeCsv", name_of(h))) return g_ulog_result;
  return __real__Z21ULogFront_RealTimeCsvPvjPKj(h, c, w);
}
ULogResult __real__Z24ULogFront_RealTimeVectorPvPKcttPKv(ULogHandle h, const char* f, uint16_t s, uint16_t c, const void* e);
// The two t in the symbol stand for the uint16_t size and count. The calls that open and close the
// multipart message are not wrapped here, so they still run around a failed vector.
ULogResult __wrap__Z24ULogFront_RealTimeVectorPvPKcttPKv(ULogHandle h, const char* f, uint16_t s, uint16_t c, const void* e) {
  if (ulog_fails("ULogFront_RealTimeVector", name_of(h))) return g_ulog_result;
  return __real__Z24ULogFront_RealTimeVectorPvPKcttPKv(h, f, s, c, e);
}
ULogResult __real__Z26ULogCore_SetTransportToStmPvh(ULogHandle h, uint8_t p);
// The result matters here: transport_step takes 15 as a missing trace port and anything else that
// is not success as a failure.
ULogResult __wrap__Z26ULogCore_SetTransportToStmPvh(ULogHandle h, uint8_t p) {
  if (ulog_fails("ULogCore_SetTransportToStm", name_of(h))) return g_ulog_result;
  return __real__Z26ULogCore_SetTransportToStmPvh(h, p);
}
ULogResult __real__Z31ULogCore_SetTransportToStmAsciiPvh(ULogHandle h, uint8_t p);
ULogResult __wrap__Z31ULogCore_SetTransportToStmAsciiPvh(ULogHandle h, uint8_t p) {
  if (ulog_fails("ULogCore_SetTransportToStmAscii", name_of(h))) return g_ulog_result;
  return __real__Z31ULogCore_SetTransportToStmAsciiPvh(h, p);
}
ULogResult __real__Z26ULogCore_SetTransportToAltPvPK16ULOG_CORE_VTABLE(ULogHandle h, const ULOG_CORE_VTABLE* t);
// The type name of the table is part of this symbol, so renaming that type changes the symbol too.
ULogResult __wrap__Z26ULogCore_SetTransportToAltPvPK16ULOG_CORE_VTABLE(ULogHandle h, const ULOG_CORE_VTABLE* t) {
  if (ulog_fails("ULogCore_SetTransportToAlt", name_of(h))) return g_ulog_result;
  return __real__Z26ULogCore_SetTransportToAltPvPK16ULOG_CORE_VTABLE(h, t);
}
}

namespace seams_test {

// Entries are added at the end, so two failures for the same call and log fire in the order in
// which they were armed.
void fail_ulog(const std::string& call, const std::string& log, int32_t result, uint32_t skip) {
  g_ulog_failures.push_back({call, log, result, skip});
}

}  // namespace seams_test

// --- The tests ------------------------------------------------------------------------

namespace {

using kvt_test::Suite;

// ASSERT_EQ returns from this helper alone: a failed power initialisation marks the test as
// failed, but the calling test goes on.
void add_power(Suite& s) { ASSERT_EQ(0u, s.run("[KVT]PowerInitTest", {"all"}).result); }

// Picks the lines with either spelling and keeps their order, so a comparison with a full list
// also shows an unexpected extra failure. Lines such as "Invalid params" are not picked up.
std::vector<std::string> failures(const kvt_test::Outcome& o) {
  std::vector<std::string> f;
  for (const auto& l : o.lines)
    if (l.find("failed") != std::string::npos || l.find("Failed") != std::string::npos) f.push_back(l);
  return f;
}

// Before a log exists: its creation, the write handle's connection and the lookup by
// name; each stops the test at once.
FW_TEST(TfKvtUlog, SetUpFailuresStopTheTest) {
  Suite s(chip, true);
  add_power(s);
  struct Case {
    const char* test;
    const char* log;
    const char* call;
    const char* line;
  };
  // The order matters for Core Test. A failed creation or write connection leaves no write handle,
  // so the next case sets up again. The failed lookup comes after the handle has been stored, and
  // later runs then skip the set-up, so that case has to be the last.
  const Case cases[] = {
      {"[KVT]RPMUlogFrontRealTimeTest", "Front Real Time", "ULogFront_RealTimeInit",
       "[KVT]ULogFront_RealTimeInit(): failed, error=10"},
      {"[KVT]RPMUlogFrontRawTest", "Front Raw", "ULogFront_RawInit", "[KVT]ULogFront_RawInit(): failed, error=10"},
      {"[KVT]RPMUlogCoreTest", "Core Test", "ULogCore_LogCreate", "[KVT]ULogCore_LogCreate(): failed, error=10"},
      {"[KVT]RPMUlogCoreTest", "Core Test", "ULogCore_Connect", "[KVT]ULogCore_Connect() for write: failed, error=10"},
      {"[KVT]RPMUlogCoreTest", "Core Test", "ULogCore_HandleGet", "[KVT]ULogCore_HandleGet(): failed, error=0"},
  };
  for (const Case& c : cases) {
    seams_test::fail_ulog(c.call, c.log, ULOG_R_NO_MEMORY);
    const auto o = s.run(c.test, {"head", "hello", "12"});
    EXPECT_EQ(1u, o.result) << c.call << "\n" << o.all();
    // Exactly one line is expected, since a set-up failure returns before the log's own failed
    // line is printed.
    EXPECT_EQ((std::vector<std::string>{c.line}), failures(o)) << c.call << "\n" << o.all();
    // The transport step prints its name even when it passes, so its absence shows that the steps
    // were not reached.
    EXPECT_FALSE(o.has("Transport")) << c.call;
  }
  // Once the log is there, the set-up after it: the read handle and the enable.
  kvt_test::run_rows(s, {{"[KVT]RPMUlogCoreTest", {"head", "hello", "12"}, 0, {"[KVT]RPMUlogCoreTest: Passed"}}});
  // The write handle is kept from the passing run, so the first connection is now the one for
  // reading. That is why the call that failed "for write" above is reported "for read" with a skip
  // of 0.
  for (const auto& [call, skip, line] : std::vector<std::tuple<const char*, uint32_t, const char*>>{
           {"ULogCore_Connect", 0, "[KVT]ULogCore_Connect() for read: failed, error=10"},
           {"ULogCore_Enable", 0, "[KVT]ULogCore_Enable(): failed, error=10"}}) {  // leaves the log disabled
    seams_test::fail_ulog(call, "Core Test", ULOG_R_NO_MEMORY, skip);
    const auto o = s.run("[KVT]RPMUlogCoreTest", {"head", "hello", "12"});
    EXPECT_EQ(1u, o.result) << call << "\n" << o.all();
    EXPECT_EQ((std::vector<std::string>{line}), failures(o)) << call << "\n" << o.all();
  }
}

// The repeat test runs the three base tests each time; one failing step fails it,
// and the repetitions go on.
FW_TEST(TfKvtUlog, RepeatTestFailsWithAFailingStep) {
  Suite s(chip, true);
  add_power(s);
  const auto ok = s.run("[KVT]RPMUlogL4Test", {"a", "b", "1", "1"});
  EXPECT_EQ(0u, ok.result) << ok.all();
  // back() on an empty vector is undefined, hence the check; an empty output then shows as a plain
  // mismatch.
  EXPECT_EQ("[KVT]RPMUlogL4Test: Passed", ok.lines.empty() ? "" : ok.lines.back());
  // Armed once for one of the three logs, so of the two repetitions below only the first meets it.
  seams_test::fail_ulog("ULogFront_RealTimeString", "Front Raw", ULOG_R_NO_MEMORY);
  const auto bad = s.run("[KVT]RPMUlogL4Test", {"a", "b", "1", "2"});
  EXPECT_EQ(1u, bad.result) << bad.all();
  // Two finished repetitions show that the failure in the first did not end the loop.
  EXPECT_EQ(2u, tf_kvt_ulog_l4_runs());
  // One failed and one passed line for the raw log: the failure was used up in the first
  // repetition and the second ran clean through the same step.
  EXPECT_EQ(1u, bad.count("[KVT]RPMUlogFrontRawTest: Failed"));
  EXPECT_EQ(1u, bad.count("[KVT]RPMUlogFrontRawTest: Passed"));
  EXPECT_EQ("[KVT]RPMUlogL4Test: Failed", bad.lines.empty() ? "" : bad.lines.back());
  // The number must be a whole decimal text, also when empty.
  kvt_test::run_rows(s, {{"[KVT]RPMUlogL4Test", {"a", "b", "", "1"}, 1, {"[KVT]Invalid params"}},
                         {"[KVT]RPMUlogL4Test", {"a", "b", "1", ""}, 1, {"[KVT]Invalid params"}},
                         {"[KVT]RPMUlogCoreTest", {"a", "b", ""}, 1, {"[KVT]Invalid params"}}});
}

// The read test ends with 1 when it cannot connect to the log or read it.
FW_TEST(TfKvtUlog, ReadTestFailsWhenTheLogCannotBeRead) {
  Suite s(chip, true);
  add_power(s);
  for (const char* call : {"ULogCore_Connect", "ULogCore_Read"}) {
    seams_test::fail_ulog(call, "NPA Log", ULOG_R_NO_MEMORY);
    const auto o = s.run("[KVT]RPMReadUlogTest", {"NPA Log"});
    EXPECT_EQ(1u, o.result) << call << "\n" << o.all();
    // The whole output is compared: the read test prints the log's name and then returns 1 without
    // a message for either call.
    EXPECT_EQ((std::vector<std::string>{"[KVT]Log Name=NPA Log:"}), o.lines) << call;
  }
  // Both armed failures have fired by now, so the same log can be connected and read to its end.
  kvt_test::run_rows(s, {{"[KVT]RPMReadUlogTest", {"NPA Log"}, 0, {"[KVT]:npa_"}}});
}

// One writer or reader that fails: its step's line, the test's failed line, and
// every other step still passes.
FW_TEST(TfKvtUlog, OneFailingStepFailsTheTest) {
  Suite s(chip, true);
  add_power(s);
  // A passing run first creates and connects the log, so the cases below start from a reused write
  // handle and their skip counts do not depend on the set-up.
  kvt_test::run_rows(s, {{"[KVT]RPMUlogCoreTest", {"head", "hello", "12"}, 0, {"[KVT]RPMUlogCoreTest: Passed"}}});
  struct Case {
    const char* call;
    uint32_t skip;
    std::vector<std::string> lines;  // the failure lines before the test's own
  };
  // Each failing call ends its own step, so one line is expected per case. A failed HeaderSet, for
  // example, leaves out the header read, and a failed transport leaves out the transports after
  // it.
  const Case cases[] = {
      {"ULogCore_HeaderSet", 0, {"[KVT]ULogCore_HeaderSet(): failed, error=10"}},
      {"ULogCore_HeaderRead", 0, {"[KVT]ULogCore_HeaderRead(): failed, error=10"}},
      {"ULogFront_RawLog", 0, {"[KVT]ULogFront_RawLog(): failed, error=10"}},
      {"ULogFront_RealTimeCharArray", 0, {"[KVT]ULogFront_RealTimeCharArray(): failed, error=10"}},
      {"ULogFront_RealTimeString", 0, {"[KVT]ULogFront_RealTimeString(): failed, error=10"}},
      {"ULogFront_RealTimeWordArray", 0, {"[KVT]ULogFront_RealTimeWordArray(): failed, error=10"}},
      {"ULogFront_RealTimeCsv", 0, {"[KVT]ULogFront_RealTimeCsv(): failed, error=10"}},
      {"ULogFront_RealTimeVector", 0, {"[KVT]ULogFront_RealTimeVector(): failed, error=10"}},
      {"ULogCore_SetTransportToStmAscii", 0, {"[KVT]ULogCore_SetTransportToStmAscii(): failed, error=10"}},
      {"ULogCore_SetTransportToAlt", 0, {"[KVT]ULogCore_SetTransportToAlt(): failed, error=10"}},
      // The read handle's first read after the set-up is the one that skips what was there.
      {"ULogCore_Read", 2, {"[KVT]ULogCoreReadAndFormat(): failed"}},
  };
  for (const Case& c : cases) {
    seams_test::fail_ulog(c.call, "Core Test", ULOG_R_NO_MEMORY, c.skip);
    const auto o = s.run("[KVT]RPMUlogCoreTest", {"head", "hello", "12"});
    EXPECT_EQ(1u, o.result) << c.call << "\n" << o.all();
    std::vector<std::string> want = c.lines;
    // base_test prints this line after all its steps, so it must be the last of the failure lines.
    want.push_back("[KVT]RPMUlogCoreTest: Failed");
    EXPECT_EQ(want, failures(o)) << c.call << "\n" << o.all();
    // The log is left on its RAM transport: the next run passes.
    const auto again = s.run("[KVT]RPMUlogCoreTest", {"head", "hello", "12"});
    // The failure was removed when it fired, so this run also shows that nothing harmful stayed
    // behind in the log or its handles.
    EXPECT_EQ(0u, again.result) << c.call << "\n" << again.all();
  }
  // No trace port (its result 15): the transport step passes without the others.
  seams_test::fail_ulog("ULogCore_SetTransportToStm", "Core Test", 15);
  const auto no_port = s.run("[KVT]RPMUlogCoreTest", {"head", "hello", "12"});
  EXPECT_EQ(0u, no_port.result) << no_port.all();
  EXPECT_TRUE(no_port.has("[KVT]Ulog_Transport_Test(): passed"));
  // The loop is left at the first transport, so the line of the second must be missing although
  // the step as a whole passes.
  EXPECT_FALSE(no_port.has("[KVT]ULogCore_SetTransportToStmAscii(): passed"));
  // A neighbouring result shows that 15 alone is excused: 14 is printed as an error and fails the
  // test.
  seams_test::fail_ulog("ULogCore_SetTransportToStm", "Core Test", 14);
  const auto other = s.run("[KVT]RPMUlogCoreTest", {"head", "hello", "12"});
  EXPECT_EQ(1u, other.result);
  EXPECT_TRUE(other.has("[KVT]ULogCore_SetTransportToStm(): failed, error=14")) << other.all();
}

}  // namespace
