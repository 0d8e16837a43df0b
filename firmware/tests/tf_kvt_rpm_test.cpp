// The resource power manager tests from the diag host on a full boot with the
// resource-power peer: what each test posts is read back from the peer's messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "firmware_test.h"
#include "tf_kvt_power.h"
#include "tf_kvt_test_support.h"
#include "ulog.h"

namespace {

using kvt_test::Row;
using kvt_test::Suite;

// Resource types and keys are up to four ASCII characters packed with the first in the low byte.
// 0x61706D73 is the bytes 73 6D 70 61 from low to high, which spell smpa. The other hex codes in
// this file read the same way, so 0x7762 is bw with the two upper bytes zero.
constexpr uint32_t kSmpa = 0x61706D73, kSmpb = 0x62706D73, kClk0 = 0x306B6C63, kClk2 = 0x326B6C63;

// Puts the power tests on the list, which a test must do before it runs one by name. ASSERT_EQ
// leaves only the function it stands in and needs a void one, so a failure here is recorded but
// the calling test goes on.
void add_power(Suite& s) { ASSERT_EQ(0u, s.run("[KVT]PowerInitTest", {"all"}).result); }

// Callers take messages().size() before a run and pass it here to get only what that run posted.
// The result is a copy, so later runs can add messages without disturbing it.
std::vector<sim::RpmPeer::Message> since(const sim::RpmPeer& rpm, size_t from) {
  const auto& m = rpm.messages();
  // The start is clamped to the size, so a mark past the end gives an empty list and not an
  // iterator beyond end().
  return {m.begin() + static_cast<std::ptrdiff_t>(std::min(from, m.size())), m.end()};
}

// Takes the power tests off and puts them on again, so that the order checked comes from one known
// registration. An argument other than all gives result 2, not the 1 that the tests themselves
// return for bad parameters.
FW_TEST(TfKvtRpm, PowerControlPairAddsTheListInOrder) {
  Suite s(chip, true);
  kvt_test::run_rows(s, {{"[KVT]PowerDeInitTest", {"all"}, 0, {"[KVT]powerDeInitTestFunc: Remove power tests"}},
                         {"[KVT]PowerInitTest", {"x"}, 2, {}},
                         {"[KVT]PowerInitTest", {"all"}, 0, {"[KVT]Add power tests"}}});
  // The expected order of registration. A test added to or moved within the power list must be
  // changed here too, along with the count below.
  const std::vector<std::string> order = {
      "[KVT]Test_RPMIsBootupTest",       "[KVT]Test_RPMPostRequestTest",   "[KVT]RPMPostRequestWithMultiKeyTest",
      "[KVT]Test_RPMForceSyncTest",      "[KVT]Test_RPMChurnQueueTest",    "[KVT]Test_RPMSleepSignalAbortedTest",
      "[KVT]Test_RPMSetTypeTest",        "[KVT]RPMLevel3Test",             "[KVT]Test_MultiRPMResourcesTest",
      "[KVT]RPMLatencyTest",             "[KVT]RpmStabilityTest",          "[KVT]BusStabilityTest",
      "[KVT]NPAStabilityTest",           "[KVT]RPMUlogFrontRealTimeTest",  "[KVT]RPMUlogFrontRawTest",
      "[KVT]RPMUlogCoreTest",            "[KVT]RPMReadUlogTest",           "[KVT]RPMUlogL4Test",
      "[KVT]NPACreateSyncClientTest",   "[KVT]NPAIssueRequestTest",
      "[KVT]NPACreateAsyncClientTest",   "[KVT]NPARemoteResourceTest",     "[KVT]NPALevel3Test",
      "[KVT]NPALevel4Test",              "[KVT]ReadWriteSPMITest"};
  std::vector<std::string> seen;
  // Walks the suite's own order and keeps only the names in the table, so tests of other groups do
  // not matter. A missing, moved or doubled power test makes the two lists differ.
  for (const auto& n : s.names())
    if (std::find(order.begin(), order.end(), n) != order.end()) seen.push_back(n);
  EXPECT_EQ(25u, order.size());
  EXPECT_EQ(order, seen);
  kvt_test::run_rows(s, {{"[KVT]PowerDeInitTest", {"all"}, 0, {}}});
  // One name stands for the group: after the second removal it must be gone from the list.
  EXPECT_FALSE(s.listed("[KVT]RPMLatencyTest"));
}

// Feeds each test one bad parameter at a time. Apart from the last block, which sets the latency
// test's accepted limits beside the refused ones, a row passes when the test returns 1 and prints
// its refusal.
FW_TEST(TfKvtRpm, RefusedTypesIdsAndParameters) {
  Suite s(chip, true);
  add_power(s);
  const size_t from = s.rpm->messages().size();
  // The refusal text differs in the case of its P, and the rows keep that. The post test, for
  // example, answers a bad type or id with Invalid Params, but a set of 2 or a missing argument
  // with Invalid params. The latency rows try an excluded type, a second value below the first
  // (900000, 800000), a bus value of exactly 1000 and a third argument of 23.
  kvt_test::run_rows(
      s, {
             {"[KVT]Test_RPMPostRequestTest", {"1", "1", "0"}, 1, {"[KVT]Invalid Params"}},  // smpb
             {"[KVT]Test_RPMPostRequestTest", {"0", "0", "0"}, 1, {"[KVT]Invalid Params"}},  // id 0 of a regulator
             {"[KVT]Test_RPMPostRequestTest", {"0", "1", "2"}, 1, {"[KVT]Invalid params"}},  // set 2
             {"[KVT]Test_RPMPostRequestTest", {"0", "1x", "0"}, 1, {"[KVT]Invalid Params"}},
             {"[KVT]Test_RPMPostRequestTest", {"0", "1"}, 1, {"[KVT]Invalid params"}},
             {"[KVT]Test_RPMForceSyncTest", {"1", "1"}, 1, {"[KVT]Invalid params"}},
             {"[KVT]Test_RPMChurnQueueTest", {"1", "1"}, 1, {"[KVT]Invalid params"}},
             {"[KVT]Test_RPMSleepSignalAbortedTest", {"1", "1"}, 1, {"[KVT]Invalid params"}},
             {"[KVT]RPMPostRequestWithMultiKeyTest", {"1", "1", "2"}, 1, {"[KVT]Invalid params"}},
             {"[KVT]RPMPostRequestWithMultiKeyTest", {"4", "3x", "2"}, 1, {"[KVT]Invalid Params"}},
             {"[KVT]RPMPostRequestWithMultiKeyTest", {"4", "3"}, 1, {"[KVT]Invalid Params"}},
             {"[KVT]Test_RPMSetTypeTest", {"1", "1", "1"}, 1, {"[KVT]Invalid params"}},
             {"[KVT]RPMLevel3Test", {"1", "1"}, 1, {"[KVT]Invalid params"}},
             {"[KVT]RPMLatencyTest", {"1", "1", "0", "0", "0", "1", "1"}, 1, {"[KVT]Invalid Params"}},
             {"[KVT]Test_RPMPostRequestTest", {"15", "1", "0"}, 1, {"[KVT]Invalid Params"}},  // bspc takes id 0 only
             {"[KVT]RPMLatencyTest", {"0", "1", "4", "0", "900000", "800000", "3"}, 1, {"[KVT]Invalid Params"}},
             {"[KVT]RPMLatencyTest", {"13", "0", "15", "0", "1000", "400000", "3"}, 1, {"[KVT]Invalid Params"}},
             {"[KVT]RPMLatencyTest", {"0", "1", "23", "0", "1", "2", "3"}, 1, {"[KVT]Invalid Params"}},
         });
  // Type 1 is smpb, so a refused request that still went out would show here as a message of that
  // type.
  for (const auto& m : since(*s.rpm, from)) EXPECT_NE(kSmpb, m.type);
  kvt_test::run_rows(s, {{"[KVT]Test_RPMIsBootupTest", {}, 0, {"[KVT]RPM is boot up"}}});
  // The latency test's bounds: direction at most 1, type at most 16, bus values above 1000.
  s.rpm->set_ack_delay(19200);
  // The rows sit on both sides of each limit: direction 2 is refused, type 17 is refused and 16
  // taken. Bus type 13 passes with 1001, one above the refused 1000, and with both values equal.
  // The bus limit does not hold for type 16, which takes 1000. The passing rows need the delay set
  // above, as the latency test fails when a round trip takes no time.
  kvt_test::run_rows(
      s, {
             {"[KVT]RPMLatencyTest", {"0", "1", "4", "2", "900000", "900001", "1"}, 1, {"[KVT]Invalid Params"}},
             {"[KVT]RPMLatencyTest", {"17", "0", "20", "1", "1000", "1001", "1"}, 1, {"[KVT]Invalid Params"}},
             {"[KVT]RPMLatencyTest", {"16", "0", "20", "1", "1000", "1001", "1"}, 0, {"[KVT]RPMLatencyTest: Passed"}},
             {"[KVT]RPMLatencyTest", {"13", "0", "15", "1", "1001", "1001", "1"}, 0, {"[KVT]RPMLatencyTest: Passed"}},
         });
}

// Posts through each of the single-request tests and, for the post test, looks at the peer to see
// that the key changes from run to run.
FW_TEST(TfKvtRpm, SingleRequestsReachThePeer) {
  Suite s(chip, true);
  add_power(s);
  sim::RpmPeer& rpm = *s.rpm;
  // Two runs on smpa 1 post two different keys: the rotation moved on.
  size_t from = rpm.messages().size();
  kvt_test::run_rows(s, {{"[KVT]Test_RPMPostRequestTest", {"0", "1", "0"}, 0, {"[KVT]Test_RPMPostRequestTest: Passed"}},
                         {"[KVT]Test_RPMPostRequestTest", {"0", "1", "0"}, 0, {}}});
  std::vector<uint32_t> keys;
  // Only requests for smpa 1 in set 0 count, so anything else the runs send does not upset the
  // count of two.
  for (const auto& m : since(rpm, from))
    if (m.type == kSmpa && m.id == 1 && m.set == 0 && !m.entries.empty()) keys.push_back(m.entries[0].key);
  // This must stop the test on failure, because the next line reads keys[0] and keys[1].
  ASSERT_EQ(2u, keys.size());
  EXPECT_NE(keys[0], keys[1]);
  // The third argument of the post test is the set, and set 1 shows up as SLEEP in the printed
  // line. The expected text ends at Id= so that it does not depend on the message number. The
  // level-3 test reads its id leniently and takes "1x", which the post test refuses.
  kvt_test::run_rows(
      s, {
             {"[KVT]Test_RPMPostRequestTest", {"2", "3", "1"}, 0, {"[KVT]rpm_force_sync(SLEEP) with Message Id="}},
             {"[KVT]Test_RPMForceSyncTest", {"4", "2"}, 0, {"[KVT]Test_RPMForceSyncTest: Passed"}},
             {"[KVT]Test_RPMChurnQueueTest", {"6", "2"}, 0, {"[KVT]Test_RPMChurnQueueTest: Passed"}},
             {"[KVT]Test_RPMSleepSignalAbortedTest", {"8", "2"}, 0, {"[KVT]Test_RPMSleepSignalAbortedTest: Passed"}},
             {"[KVT]RPMLevel3Test", {"10", "1x"}, 0, {"[KVT]RPMLevel3Test: Passed"}},  // "1x" reads as 1
         });
}

// Each type takes the ids of its range and refuses one past each end.
FW_TEST(TfKvtRpm, EachTypeTakesItsIdRange) {
  Suite s(chip, true);
  add_power(s);
  struct Range {
    int type, first, last;
  };
  // Type 1 is left out because it is refused altogether. Types 0 and 2 to 9 count their ids from
  // 1, types 10 to 16 from 0. A change to a type's range has to be made here as well.
  const Range ranges[] = {{0, 1, 9},   {2, 1, 24},  {3, 1, 24},  {4, 1, 9},  {5, 1, 9},  {6, 1, 13},
                          {7, 1, 13},  {8, 1, 9},   {9, 1, 9},   {10, 0, 3}, {11, 0, 3}, {12, 0, 3},
                          {13, 0, 82}, {14, 0, 61}, {15, 0, 0},  {16, 0, 0}};
  for (const Range& r : ranges) {
    const std::string t = std::to_string(r.type);
    // Both ends of the range must be taken. Types 15 and 16 have one id, so they post id 0 twice.
    for (int id : {r.first, r.last})
      EXPECT_EQ(0u, s.run("[KVT]Test_RPMPostRequestTest", {t, std::to_string(id), "0"}).result) << t << " " << id;
    EXPECT_EQ(1u, s.run("[KVT]Test_RPMPostRequestTest", {t, std::to_string(r.last + 1), "0"}).result) << t;
    // Id 0 lies just below the range only where the range starts at 1. For the others it is the
    // first good id and was posted above.
    if (r.first > 0) {
      EXPECT_EQ(1u, s.run("[KVT]Test_RPMPostRequestTest", {t, "0", "0"}).result) << t;
    }
  }
}

// The regulator keys of smpa in turn, each value stepped by its key's rule from 0
// before it is posted.
FW_TEST(TfKvtRpm, PostedValuesFollowEachKeysStepRule) {
  Suite s(chip, true);
  add_power(s);
  const size_t from = s.rpm->messages().size();
  // The rotation moves one key on with each run and smpa has 12 keys, so 84 runs give every key
  // exactly seven values. Adding a key to the rotation changes this count and the table below.
  for (int i = 0; i < 12 * 7; ++i) ASSERT_EQ(0u, s.run("[KVT]Test_RPMPostRequestTest", {"0", "1", "0"}).result) << i;
  // Packs a key name as the peer sees it: "uv" gives 0x75 | 0x76 << 8 = 0x7675. The loop stops at
  // the terminating zero, so names shorter than four characters leave the upper bytes zero.
  auto code = [](const char* k) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && k[i]; ++i) v |= uint32_t(uint8_t(k[i])) << (8 * i);
    return v;
  };
  std::map<uint32_t, std::vector<uint32_t>> got;
  for (const auto& m : since(*s.rpm, from)) {
    // Messages that are not a single smpa 1 entry of at least four bytes are passed over. If one
    // of the 84 posts is dropped here, its key comes up one value short in the comparison.
    if (m.type != kSmpa || m.id != 1 || m.entries.size() != 1 || m.entries[0].value.size() < 4) continue;
    uint32_t v = 0;
    // Values are little-endian: 10000 is 0x2710 and arrives as 10 27 00 00. The cast comes before
    // the shift because a plain byte is promoted to int, where a high bit moved up by 24 would not
    // fit.
    for (int i = 0; i < 4; ++i) v |= uint32_t(m.entries[0].value[i]) << (8 * i);
    got[m.entries[0].key].push_back(v);
  }
  // The step comes before the post, so no list starts with the initial 0. Some keys switch between
  // 0 and 1, pcen and pcmd double up to 8 and 16, and others add a fixed step. The rules differ in
  // where they wrap: ma goes from 60 to 0, hr from 25 to 0, while uv and freq have not wrapped
  // after seven steps.
  const std::vector<std::pair<const char*, std::vector<uint32_t>>> want = {
      {"swen", {1, 0, 1, 0, 1, 0, 1}},
      {"ssmd", {1, 2, 0, 1, 2, 0, 1}},
      {"pcen", {1, 2, 4, 8, 0, 1, 2}},
      {"pcmd", {1, 2, 4, 8, 16, 0, 1}},
      {"uv", {10000, 20000, 30000, 40000, 50000, 60000, 70000}},
      {"ma", {10, 20, 30, 40, 50, 60, 0}},
      {"freq", {50, 100, 150, 200, 250, 300, 350}},
      {"resn", {1, 2, 4, 8, 0, 1, 2}},
      {"qm", {1, 2, 0, 1, 2, 0, 1}},
      {"bypa", {1, 0, 1, 0, 1, 0, 1}},
      {"corn", {1, 2, 3, 4, 5, 6, 0}},
      {"hr", {5, 10, 15, 20, 25, 0, 5}},
  };
  // A key that never arrived gets an empty list from operator[] and fails the comparison. The
  // lookup also adds it to the map, so the size check after the loop can only catch keys beyond
  // these twelve.
  for (const auto& [key, values] : want) EXPECT_EQ(values, got[code(key)]) << key;
  EXPECT_EQ(12u, got.size());
}

// bslv's one key, bw, follows the bandwidth rule from 0: 1200000 first, then +10000 up
// to 2410000 (past 2400000), then back to 1200000. Its values are 8 bytes wide.
FW_TEST(TfKvtRpm, BandwidthKeyRampsAndWraps) {
  Suite s(chip, true);
  add_power(s);
  const size_t from = s.rpm->messages().size();
  // The ramp from 1200000 to 2410000 takes 122 posts, and the 123rd shows the wrap. 2400000 is the
  // 121st value and is not yet past the limit, so one more step of 10000 follows it.
  for (int i = 0; i < 123; ++i) ASSERT_EQ(0u, s.run("[KVT]Test_RPMPostRequestTest", {"13", "0", "0"}).result) << i;
  const uint32_t bslv = 0x766C7362, bw = 0x7762;
  std::vector<uint32_t> got;
  for (const auto& m : since(*s.rpm, from)) {
    if (m.type != bslv || m.id != 0 || m.entries.size() != 1 || m.entries[0].key != bw) continue;
    // The loop below reads eight bytes, so any other width has to end the test first.
    ASSERT_EQ(8u, m.entries[0].value.size());
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(m.entries[0].value[i]) << (8 * i);
    got.push_back(static_cast<uint32_t>(v));
    // Comparing the full value with its 32-bit copy shows that the upper four bytes are zero, so
    // nothing was lost in the narrowing.
    EXPECT_EQ(v, got.back());
  }
  std::vector<uint32_t> want;
  for (uint32_t k = 0; k <= 121; ++k) want.push_back(1200000 + 10000 * k);
  want.push_back(1200000);
  EXPECT_EQ(want, got);
}

// Gives the tests that take a repeat count values below, at and above their limits, and reads back
// how many rounds were really made.
FW_TEST(TfKvtRpm, CountsAreBounded) {
  Suite s(chip, true);
  add_power(s);
  sim::RpmPeer& rpm = *s.rpm;
  // The count is brought into the range 1 to 50: 0 becomes 1, 51 and 200 become 50, while 4 and 50
  // stay. An excessive count is therefore cut down and not refused, and the result is 0 in each
  // case.
  for (const auto& [keys, want] : {std::pair<const char*, size_t>{"0", 1}, {"200", 50}, {"51", 50}, {"50", 50}, {"4", 4}}) {
    const size_t from = rpm.messages().size();
    const auto o = s.run("[KVT]RPMPostRequestWithMultiKeyTest", {"4", "3", keys});
    EXPECT_EQ(0u, o.result) << o.all();
    const auto m = since(rpm, from);
    ASSERT_EQ(1u, m.size()) << keys;  // one message; the buffer keeps one entry per key
    EXPECT_EQ(1u, m[0].entries.size()) << keys;
    EXPECT_EQ(want, tf_kvt_rpm_multi_key_puts()) << keys;
  }
  // The value starts at 0 and toggles after each put: the line shows the value after
  // the last toggle.
  for (const auto& [keys, shown] : std::vector<std::pair<const char*, const char*>>{
           {"3", "key value=1, "}, {"4", "key value=0, "}}) {
    const auto o = s.run("[KVT]RPMPostRequestWithMultiKeyTest", {"4", "3", keys});
    EXPECT_EQ(0u, o.result) << o.all();
    EXPECT_TRUE(o.has(shown)) << keys << "\n" << o.all();
  }
  // A count of 0 still makes one pass.
  kvt_test::run_rows(s, {{"[KVT]Test_RPMSetTypeTest", {"10", "2", "0"}, 0, {"[KVT]ACTIVE:type=10, id=2"}}});
  EXPECT_EQ(1u, tf_kvt_rpm_set_type_passes());
  // Counts above 100 are cut to 100. The pass counter belongs to the last run: after 1 and then
  // 100 passes it reads 100, not 101. The larger fifth value gives these long runs more time than
  // the rows without one.
  kvt_test::run_rows(s, {{"[KVT]Test_RPMSetTypeTest", {"10", "2", "255"}, 0, {}, 20000}});
  EXPECT_EQ(100u, tf_kvt_rpm_set_type_passes());
  kvt_test::run_rows(s, {{"[KVT]Test_RPMSetTypeTest", {"10", "2", "101"}, 0, {}, 20000}});
  EXPECT_EQ(100u, tf_kvt_rpm_set_type_passes());
  rpm.set_ack_delay(19200);  // 1 ms a round trip
  // The last argument is the number of samples. With 0 the test passes and reports 0 for minimum,
  // maximum and average. The performance line is named from type, id and key; bus values are shown
  // divided by 1000, so 200000 reads as 200MHz, and for the regulator with two equal values only
  // one is named.
  kvt_test::run_rows(s, {{"[KVT]RPMLatencyTest", {"0", "1", "4", "0", "900000", "900001", "0"}, 0,
                          {"[KVT]Min=0, Max=0, Average=0 Nano Sec", "[KVT]RPMLatencyTest: Passed"}},
                         {"[KVT]RPMLatencyTest", {"13", "0", "15", "1", "200000", "400000", "3"}, 0,
                          {"[KVT]<#PERF:RPMLatencyTest:3/3:LATENCY:bslv_0_bw_200MHz_400MHz:"}},
                         {"[KVT]RPMLatencyTest", {"4", "1", "4", "1", "900000", "900000", "4"}, 0,
                          {"[KVT]<#PERF:RPMLatencyTest:4/4:LATENCY:vsa_1_uv_900000:"}}});
  // Without any delay at the peer a round trip takes no time: the test fails.
  rpm.set_ack_delay(0);
  kvt_test::run_rows(s, {{"[KVT]RPMLatencyTest", {"14", "1", "15", "1", "2000", "4000", "1"}, 1,
                          {"[KVT]RPMLatencyTest: Failed"}}});
}

// Reads an entry's value as little-endian. Fewer than eight bytes leave the upper part zero and
// bytes past the eighth are ignored, so a test that cares about the width has to check the size
// itself.
uint64_t value_of(const sim::RpmPeer::Entry& e) {
  uint64_t v = 0;
  for (size_t i = 0; i < e.value.size() && i < 8; ++i) v |= uint64_t{e.value[i]} << (8 * i);
  return v;
}

// The latency test's requests: the time stamp to resource "test", then for a
// regulator one request of the down value and timed ones alternating down + 1 and
// down; for a bus node each sample moves it from the first value to the second
// (values times 8000, direction 1: down first).
FW_TEST(TfKvtRpm, LatencyRequestsFollowTheSampleRule) {
  Suite s(chip, true);
  add_power(s);
  sim::RpmPeer& rpm = *s.rpm;
  rpm.set_ack_delay(19200);
  struct Case {
    std::vector<std::string> args;
    uint32_t type;
    std::vector<uint64_t> values;
  };
  const uint32_t bslv = 0x766C7362;
  // Four regulator samples give five requests, since the first down value is sent before the timed
  // ones. Each bus sample gives two, so two samples give four. The products are written with ull
  // because 400000 * 8000 = 3200000000 does not fit an int. The last case has direction 0 and
  // sends the higher value first.
  const Case cases[] = {
      {{"4", "1", "4", "1", "900000", "900001", "4"}, 0x617376,
       {900000, 900001, 900000, 900001, 900000}},
      {{"13", "0", "15", "1", "200000", "400000", "2"}, bslv,
       {200000ull * 8000, 400000ull * 8000, 200000ull * 8000, 400000ull * 8000}},
      {{"13", "0", "15", "0", "300000", "500000", "1"}, bslv, {500000ull * 8000, 300000ull * 8000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " direction " + c.args[3]);
    const size_t from = rpm.messages().size();
    const auto o = s.run("[KVT]RPMLatencyTest", c.args);
    EXPECT_EQ(0u, o.result) << o.all();
    const auto m = since(rpm, from);
    // The checks below read m[0], so an empty list has to stop the test here.
    ASSERT_FALSE(m.empty());
    // The time stamp must be the very first message, ahead of the requests being measured. Its
    // type spells test.
    EXPECT_EQ(0x74736574u, m[0].type);
    ASSERT_EQ(1u, m[0].entries.size());
    EXPECT_EQ(0x00FAB1E5u, m[0].entries[0].key);
    EXPECT_EQ(4u, m[0].entries[0].value.size());
    std::vector<uint64_t> got;
    for (const auto& r : m) {
      // Passes over the time stamp and keeps only the requests to the measured resource, in the
      // order they were sent.
      if (r.type != c.type) continue;
      EXPECT_EQ(1u, r.entries.size());
      if (!r.entries.empty()) got.push_back(value_of(r.entries[0]));
    }
    EXPECT_EQ(c.values, got);
  }
}

// The walk's own values for the bus keys: 200 to 1200 in steps of 200, 8 bytes each.
FW_TEST(TfKvtRpm, PmicRpmTestPostsTheBusWalkValues) {
  Suite s(chip, true);
  sim::RpmPeer& rpm = *s.rpm;
  const size_t from = rpm.messages().size();
  static uint32_t result;
  // Calls the walk directly on the host component, so the power tests need not be listed first.
  // The lambda captures nothing, so the result has to come out through a static.
  s.tool.host.component([] { result = Pmic_Rpm_Test(13); });
  EXPECT_EQ(0u, result);
  const std::vector<std::string> lines = s.lines();
  // Lines taken from the suite directly keep their newline, and the comparison is with the whole
  // line. A count of 1 shows that the walk was entered once.
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "[KVT]Entering Pmic_Rpm_Test with reource type value 13\n"))
      << ::testing::PrintToString(lines);
  std::vector<uint64_t> got;
  for (const auto& r : since(rpm, from)) {
    if (r.type != 0x766C7362 || r.entries.size() != 1) continue;
    EXPECT_EQ(8u, r.entries[0].value.size());
    got.push_back(value_of(r.entries[0]));
  }
  EXPECT_EQ((std::vector<uint64_t>{200, 400, 600, 800, 1000, 1200}), got);
}

// The level-3 test posts each key of swev with each of its test values in turn: bmsk
// 1200000 to 2200000 in steps of 200000, type 2 to 7, sett 0 and 1.
FW_TEST(TfKvtRpm, LevelThreePostsEveryTestValueOfEachKey) {
  Suite s(chip, true);
  add_power(s);
  const size_t from = s.rpm->messages().size();
  kvt_test::run_rows(s, {{"[KVT]RPMLevel3Test", {"16", "0"}, 0, {"[KVT]RPMLevel3Test: Passed"}}});
  const uint32_t swev = 0x76657773, bmsk = 0x6B736D62, type = 0x65707974, sett = 0x74746573;
  std::map<uint32_t, std::vector<uint64_t>> got;
  std::map<uint32_t, std::set<size_t>> widths;
  // Sorts the posts by key. The values stay in order of arrival, while the widths go into a set,
  // so a single post of another width shows up as a second member.
  for (const auto& r : since(*s.rpm, from)) {
    if (r.type != swev || r.id != 0 || r.entries.size() != 1) continue;
    got[r.entries[0].key].push_back(value_of(r.entries[0]));
    widths[r.entries[0].key].insert(r.entries[0].value.size());
  }
  EXPECT_EQ((std::vector<uint64_t>{1200000, 1400000, 1600000, 1800000, 2000000, 2200000}), got[bmsk]);
  EXPECT_EQ((std::vector<uint64_t>{2, 3, 4, 5, 6, 7}), got[type]);
  // sett toggles through 0 and 1 (a request that changes nothing is not sent).
  ASSERT_FALSE(got[sett].empty());
  EXPECT_LE(got[sett].size(), 2u);
  EXPECT_EQ(1u, got[sett].back());
  // swev's bmsk goes 8 bytes wide, its other keys 4.
  EXPECT_EQ((std::set<size_t>{8}), widths[bmsk]);
  EXPECT_EQ((std::set<size_t>{4}), widths[type]);
  // The id is read in decimal: "10" is ldoa 10.
  const size_t ldo_from = s.rpm->messages().size();
  const auto ldo = s.run("[KVT]RPMLevel3Test", {"2", "10"});
  EXPECT_EQ(0u, ldo.result) << ldo.all();
  EXPECT_TRUE(ldo.has("[KVT]RPMLevel3Test: Passed")) << ldo.all();
  // The LDO's nine keys in list order, each with its test values, one line a post.
  const std::vector<std::pair<const char*, std::vector<uint32_t>>> ldo_keys = {
      {"swen", {0, 1}},
      {"lsmd", {0, 1}},
      {"pcen", {0, 1, 2, 4, 8}},
      {"pcmd", {0, 1, 2, 4, 8, 16}},
      {"uv", {950000, 900000, 850000, 800000, 750000, 700000}},
      {"ma", {10, 20, 30, 40, 50, 60}},
      {"hr", {0, 1, 2, 3, 4, 5}},
      {"bypa", {0, 1}},
      {"corn", {0, 1, 2, 3, 4, 5}}};
  std::vector<std::string> want_lines, got_lines;
  for (const auto& [name, values] : ldo_keys) {
    uint32_t k = 0;
    for (int i = 0; i < 4 && name[i]; ++i) k |= uint32_t(uint8_t(name[i])) << (8 * i);
    char hex[16];
    // The key is printed in hex without leading zeros, so "uv" must appear as 0x7675.
    std::snprintf(hex, sizeof hex, "%x", k);
    for (uint32_t v : values)
      want_lines.push_back(std::string("[KVT]resource type=2, resource id=10, key pair=0x") + hex + ", key value=" + std::to_string(v));
  }
  // rfind at position 0 tests whether the line starts with the text. The part from the message
  // number on is cut off because it depends on what was sent before.
  for (const auto& l : ldo.lines)
    if (l.rfind("[KVT]resource type=", 0) == 0) got_lines.push_back(l.substr(0, l.find(", Message Id=")));
  EXPECT_EQ(want_lines, got_lines);
  std::set<uint32_t> ldo_ids;
  for (const auto& r : since(*s.rpm, ldo_from))
    if (r.type == 0x616F646C) ldo_ids.insert(r.id);
  // A single id 10 shows that "10" was not read as hexadecimal 16 and that no post went to another
  // LDO.
  EXPECT_EQ((std::set<uint32_t>{10}), ldo_ids);
  // The bus master's keys all go 8 bytes wide.
  const size_t at = s.rpm->messages().size();
  kvt_test::run_rows(s, {{"[KVT]RPMLevel3Test", {"14", "1"}, 0, {"[KVT]RPMLevel3Test: Passed"}}});
  std::set<size_t> bmas_widths;
  for (const auto& r : since(*s.rpm, at))
    if (r.type == 0x73616D62)
      for (const auto& e : r.entries) bmas_widths.insert(e.value.size());
  EXPECT_EQ((std::set<size_t>{8}), bmas_widths);
}

// Runs the test that posts to many types at once, first to see which types it covers, then nine
// more times to follow the ids from run to run.
FW_TEST(TfKvtRpm, MultipleResourcesSkipClk2AndTheSmps) {
  Suite s(chip, true);
  add_power(s);
  const size_t from = s.rpm->messages().size();
  kvt_test::run_rows(s, {{"[KVT]Test_MultiRPMResourcesTest", {}, 0, {"[KVT]Test_MultiRPMResourcesTest: Passed"}}});
  std::set<uint32_t> types;
  for (const auto& m : since(*s.rpm, from)) types.insert(m.type);
  EXPECT_FALSE(types.count(kSmpa));
  EXPECT_FALSE(types.count(kSmpb));
  EXPECT_FALSE(types.count(kClk2));
  EXPECT_TRUE(types.count(kClk0));
  EXPECT_GE(types.size(), 10u);
  // Each run steps every type's id once: ldoa (type 2) goes on 1 to 9 and back to 1,
  // clk0 (type 10) on 0 to 3; the first run took ldoa 1 and clk0 1.
  std::vector<uint32_t> ldoa, clk0;
  // Does one run and notes the id that ldoa and clk0 got. If a type sent nothing, 99 is stored
  // instead. No expected list holds 99, so the gap shows as a mismatch and the later runs stay in
  // their places.
  auto ids_of_run = [&] {
    const size_t at = s.rpm->messages().size();
    kvt_test::run_rows(s, {{"[KVT]Test_MultiRPMResourcesTest", {}, 0, {"[KVT]Test_MultiRPMResourcesTest: Passed"}}});
    std::set<uint32_t> l, c;
    for (const auto& m : since(*s.rpm, at)) {
      if (m.type == 0x616F646C) l.insert(m.id);
      if (m.type == kClk0) c.insert(m.id);
    }
    EXPECT_LE(l.size(), 1u);
    EXPECT_LE(c.size(), 1u);
    ldoa.push_back(l.empty() ? 99 : *l.begin());
    clk0.push_back(c.empty() ? 99 : *c.begin());
  };
  for (int run = 0; run < 9; ++run) ids_of_run();
  // The walk returns to 1 after id 9, although the single-request test takes ldoa ids up to 24.
  // The bound of the walk and the range of valid ids are separate.
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8, 9, 1}), ldoa);
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 0, 1, 2, 3, 0, 1, 2}), clk0);
}

// The walk the timer-definition loop calls steps each type's id on its own bound.
FW_TEST(TfKvtRpm, PmicRpmTestStepsTheIds) {
  Suite s(chip, true);
  sim::RpmPeer& rpm = *s.rpm;
  // Runs the walk five times for one type and collects the id of each run. The type number goes
  // into the call, while type_code is what the peer's messages carry. Five runs are one more than
  // the four ids of either type tested, so the last one shows the wrap.
  auto ids_of = [&](uint32_t type, uint32_t type_code) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < 5; ++i) {
      const size_t from = rpm.messages().size();
      static uint32_t result;
      static uint32_t t;
      // The lambda cannot capture the parameter, so the type is handed over through a static set
      // before each call.
      t = type;
      s.tool.host.component([] { result = Pmic_Rpm_Test(t); });
      EXPECT_EQ(0u, result);
      std::set<uint32_t> seen;
      for (const auto& m : since(rpm, from))
        if (m.type == type_code) seen.insert(m.id);
      EXPECT_EQ(1u, seen.size());
      ids.push_back(seen.empty() ? 99 : *seen.begin());
    }
    return ids;
  };
  // smpa goes round on ids 1 to 4 here, although single requests take it up to 9. clk0 starts at
  // 1, since the id is stepped before use, and passes through 0.
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 1}), ids_of(0, kSmpa));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 0, 1}), ids_of(10, kClk0));
  static uint32_t refused;
  // Takes out the lines printed by the ten walks above, so that the exact comparison below sees
  // only the two refused calls.
  s.lines();
  s.tool.host.component([] { refused = Pmic_Rpm_Test(1) + Pmic_Rpm_Test(16); });
  // Each refused call returns 1, and the printed lines show that both were refused. Type 16 is
  // valid for the single-request and level-3 tests but not for this walk.
  EXPECT_EQ(2u, refused);
  const std::vector<std::string> lines = s.lines();
  const std::vector<std::string> want = {"[KVT]Entering Pmic_Rpm_Test with reource type value 1\n", "[KVT]Resource Type is invalid\n",
                                         "[KVT]Entering Pmic_Rpm_Test with reource type value 16\n", "[KVT]Resource Type is invalid\n"};
  EXPECT_EQ(want, lines);
}

}  // namespace

namespace {

// Checks that the long-running tests go through their types, frequencies and rails in a fixed
// order, that they start over at the end, and how they treat a count of 0.
FW_TEST(TfKvtPowerStability, CyclesRunOnceASecondOnTheTimerService) {
  Suite s(chip, true);
  add_power(s);
  sim::RpmPeer& rpm = *s.rpm;
  kvt_test::run_rows(s, {
                            {"[KVT]RpmStabilityTest", {"0"}, 0, {"[KVT]RpmStabilityTest: Passed"}},
                            {"[KVT]RpmStabilityTest", {}, 1, {"[KVT]Invalid params"}},
                            {"[KVT]RpmStabilityTest", {"3s"}, 1, {"[KVT]Invalid Params"}},
                            {"[KVT]BusStabilityTest", {"10", "30"}, 1, {"[KVT]Invalid params"}},
                        });
  // No cycles still counts as a pass, but neither a cycle line nor the closing line may be
  // printed.
  const auto zero = s.run("[KVT]BusStabilityTest", {"0", "30", "0"});
  EXPECT_EQ(0u, zero.result);
  EXPECT_FALSE(zero.has("[KVT]Test0"));
  EXPECT_FALSE(zero.has("[KVT]End of Test"));

  // Fifteen RPM cycles: types 2-11, 13-16, then 2 again; clk2 never.
  size_t from = rpm.messages().size();
  const uint64_t start = chip.clock().now();
  const auto r = s.run("[KVT]RpmStabilityTest", {"15"}, 30000);
  EXPECT_EQ(0u, r.result);
  EXPECT_TRUE(r.finished);
  // The first cycle needs no wait before it, so fifteen cycles have fourteen gaps of one second.
  // The time is the chip's simulated clock, not the host's.
  EXPECT_GE(chip.clock().now() - start, 14 * sim::Clock::kTicksPerSecond);
  const char* const codes[] = {"ldoa", "ldob", "vsa", "vsb", "clka", "clkb", "ncpa", "ncpb", "clk0", "clk1",
                               "bslv", "bmas", "bspc", "swev"};
  std::vector<uint32_t> order;
  // Neighbouring messages of the same type are folded into one entry, so the list has one entry
  // per cycle however many messages a cycle sends.
  for (const auto& m : since(rpm, from))
    if (order.empty() || order.back() != m.type) order.push_back(m.type);
  std::vector<uint32_t> want;
  for (const char* c : codes) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && c[i]; ++i) v |= uint32_t(uint8_t(c[i])) << (8 * i);
    want.push_back(v);
  }
  // The table holds 14 types, so the fifteenth cycle must be back at ldoa.
  want.push_back(want.front());
  EXPECT_EQ(want, order);
  EXPECT_TRUE(r.has("[KVT]End of Test"));

  // Ten bus cycles: the nine frequencies in order, then the first again.
  const auto b = s.run("[KVT]BusStabilityTest", {"10", "30", "0"}, 30000);
  EXPECT_EQ(0u, b.result) << b.all();
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(b.has("[KVT]Test" + std::to_string(i))) << i;
  const char* const freqs[] = {"150000000", "200000000", "288000000", "307200000", "400000000",
                               "460800000", "556800000", "614400000", "800000000"};
  for (const char* f : freqs) EXPECT_TRUE(b.has(std::string("[KVT]freq=") + f)) << f;
  // Nine frequencies in ten cycles: only the first is used twice, in cycles 0 and 9.
  EXPECT_EQ(2u, b.count("[KVT]freq=150000000"));
  EXPECT_TRUE(b.has("[KVT]BusStabilityTest: Passed"));
  // Each cycle's client is made on the pair given, 30 to 0, after an RPM run on none.
  EXPECT_FALSE(b.has("[KVT]icbarb_create_client is NULL")) << b.all();
  EXPECT_FALSE(b.has("[KVT]icbarb_issue_request: Error")) << b.all();

  // The rail cycles with no rails: every cycle starts again at rail 0.
  const auto n = s.run("[KVT]NPAStabilityTest", {"3"}, 10000);
  EXPECT_EQ(0u, n.result);
  EXPECT_TRUE(n.has("[KVT]Test2"));
  EXPECT_TRUE(n.has("[KVT]NPAStabilityTest: Passed"));
}

}  // namespace

namespace {

// Covers the NPA client tests, the rail tests on a board with no rails, and the SPMI access test
// against registers that take or refuse writes.
FW_TEST(TfKvtNpa, NodesClientsRailsAndRegisters) {
  Suite s(chip, true);
  add_power(s);
  // The order matters for the first two rows: the first run defines the node and prints so, the
  // second finds it there. With no rails the rail test refuses index 0, since the index must be
  // below the rail count, while the level-4 test has nothing to go through and passes.
  kvt_test::run_rows(s, {
                            {"[KVT]NPACreateSyncClientTest", {}, 0, {"[KVT]DefineNode: passed", "[KVT]NPACreateSyncClient: Passed"}},
                            {"[KVT]NPACreateSyncClientTest", {}, 0, {"[KVT]NPACreateSyncClient: Passed"}},
                            {"[KVT]NPAIssueRequestTest", {}, 0, {"[KVT]NPAIssueRequest: passed"}},
                            {"[KVT]NPACreateAsyncClientTest", {}, 0, {"[KVT]NPACreateAsyncClient: passed"}},
                            // No PMIC rails yet: an index equal to the rail count is refused.
                            {"[KVT]NPARemoteResourceTest", {"0"}, 1, {"[KVT]Invalid Params"}},
                            {"[KVT]NPARemoteResourceTest", {}, 1, {"[KVT]Invalid Params\n"}},
                            {"[KVT]NPALevel3Test", {"0"}, 1, {"[KVT]NPALevel3: Failed"}},
                            {"[KVT]NPALevel4Test", {}, 0, {"[KVT]NPALevel4: Passed"}},
                        });
  EXPECT_EQ(1u, tf_kvt_npa_node_definitions());  // defined once for both runs
  EXPECT_FALSE(s.run("[KVT]NPACreateSyncClientTest", {}).has("[KVT]DefineNode"));

  // 0x0010 of slave 1 takes writes, 0x0020 of slave 2 refuses them.
  chip.pmic().set_reg(1, 0x0010, 0x5A);
  chip.pmic().set_refuses_writes(2, 0x0020);
  // The three arguments run in parallel: one digit of slave id, four hex digits of address and one
  // flag per access. "12", "00100020", "10" means slave 1 at 0x0010, expected to take a write, and
  // slave 2 at 0x0020, expected to refuse. An access passes when the outcome matches its flag, so
  // a write that succeeds against a flag of 0 fails too. The bad characters are direct neighbours
  // of the valid ranges in ASCII, and the number after Invalid Param is the index of the argument
  // at fault.
  kvt_test::run_rows(s, {
                            {"[KVT]ReadWriteSPMITest", {"12", "00100020", "10"}, 0,
                             {"[KVT]i=0:slave_id=1:0x10:write=1:ReadWriteSPMI: Passed",
                              "[KVT]i=1:slave_id=2:0x20:write=0:ReadWriteSPMI: Passed"}},
                            {"[KVT]ReadWriteSPMITest", {"2", "0020", "1"}, 1,
                             {"[KVT]i=0:slave_id=2:0x20:write=1:ReadWriteSPMI: Failed, Can not write, error=9"}},
                            {"[KVT]ReadWriteSPMITest", {"1", "0010", "0"}, 1,
                             {"[KVT]i=0:slave_id=1:0x10:write=0:ReadWriteSPMI: Failed: Can write"}},
                            {"[KVT]ReadWriteSPMITest", {std::string(41, '1'), std::string(164, '0'), std::string(41, '1')},
                             1, {"[KVT]Invalid Params\n"}},
                            {"[KVT]ReadWriteSPMITest", {"1", "001g", "1"}, 1, {"[KVT]Invalid Param 1"}},
                            {"[KVT]ReadWriteSPMITest", {"1", "0010", "2"}, 1, {"[KVT]Invalid Param 2"}},
                            // Slave ids are the digits 0 to 9; addresses take both cases of hexadecimal.
                            {"[KVT]ReadWriteSPMITest", {"0", "00aF", "1"}, 0,
                             {"[KVT]i=0:slave_id=0:0xaf:write=1:ReadWriteSPMI: Passed"}},
                            {"[KVT]ReadWriteSPMITest", {"1", "A9f0", "1"}, 0,
                             {"[KVT]i=0:slave_id=1:0xa9f0:write=1:ReadWriteSPMI: Passed"}},
                            {"[KVT]ReadWriteSPMITest", {"/", "0010", "1"}, 1, {"[KVT]Invalid Param 0"}},
                            {"[KVT]ReadWriteSPMITest", {":", "0010", "1"}, 1, {"[KVT]Invalid Param 0"}},
                            {"[KVT]ReadWriteSPMITest", {"1", "00/0", "1"}, 1, {"[KVT]Invalid Param 1"}},
                            {"[KVT]ReadWriteSPMITest", {"1", "00:0", "1"}, 1, {"[KVT]Invalid Param 1"}},
                            {"[KVT]ReadWriteSPMITest", {"1", "00@0", "1"}, 1, {"[KVT]Invalid Param 1"}},
                            {"[KVT]ReadWriteSPMITest", {"1", "00G0", "1"}, 1, {"[KVT]Invalid Param 1"}},
                            {"[KVT]ReadWriteSPMITest", {"1", "00`0", "1"}, 1, {"[KVT]Invalid Param 1"}},
                            // Four address digits and one write flag for each slave id, at most 40.
                            {"[KVT]ReadWriteSPMITest", {"1", "0010"}, 1, {"[KVT]Invalid Params\n"}},
                            {"[KVT]ReadWriteSPMITest", {"12", "0010", "11"}, 1, {"[KVT]Invalid Params\n"}},
                            {"[KVT]ReadWriteSPMITest", {"1", "0010", "11"}, 1, {"[KVT]Invalid Params\n"}},
                            {"[KVT]ReadWriteSPMITest", {std::string(40, '1'), std::string(160, '0'), std::string(40, '1')},
                             0, {"[KVT]i=39:slave_id=1:0x0:write=1:ReadWriteSPMI: Passed"}},
                        });
  // The register still holds the value it was given, although accesses that were allowed to write
  // went to it.
  EXPECT_EQ(0x5A, chip.pmic().reg(1, 0x0010));
}

}  // namespace

namespace {

// Runs the three base log tests, the test that prints a log, and the repeat test that runs the
// base tests several times.
FW_TEST(TfKvtUlog, BaseTestsReadTheirRecordsBack) {
  Suite s(chip, true);
  add_power(s);
  // The read rows come after the base tests because those create the Core Test log. The second
  // core run meets the log of the first and reports it as present. An empty log name, a number
  // with a letter in it and a missing repeat count are each refused.
  kvt_test::run_rows(s, {
                            {"[KVT]RPMUlogFrontRealTimeTest", {"head", "hello", "12"}, 0,
                             {"[KVT]RPMUlogFrontRealTime():head:hello:", "[KVT]RPMUlogFrontRealTimeTest: Passed"}},
                            {"[KVT]RPMUlogFrontRawTest", {"head", "hello", "12"}, 0, {"[KVT]RPMUlogFrontRawTest: Passed"}},
                            {"[KVT]RPMUlogCoreTest", {"head", "hello", "12"}, 0, {"[KVT]RPMUlogCoreTest: Passed"}},
                            {"[KVT]RPMUlogCoreTest", {"again", "world", "7"}, 0, {"[KVT]Core Test present"}},
                            {"[KVT]RPMUlogCoreTest", {"head", "hello", "12a"}, 1, {"[KVT]Invalid params"}},
                            // The base tests read their records already: nothing is left to print.
                            {"[KVT]RPMReadUlogTest", {"Core Test"}, 0, {"[KVT]Log Name=Core Test:"}},
                            {"[KVT]RPMReadUlogTest", {"NPA Log"}, 0, {"[KVT]:npa_"}},
                            {"[KVT]RPMReadUlogTest", {""}, 1, {"[KVT]Invalid params"}},
                            {"[KVT]RPMUlogL4Test", {"a", "b", "1"}, 1, {"[KVT]Invalid params"}},
                        });
  // A repeat count of 0 still makes one run, which keeps the output short enough to count the
  // banners.
  const auto once = s.run("[KVT]RPMUlogL4Test", {"a", "b", "1", "0"});
  EXPECT_EQ(0u, once.result) << once.all();
  EXPECT_EQ(1u, tf_kvt_ulog_l4_runs());
  // The repeat test's own banner names the two texts, then the core test's shows them again.
  EXPECT_EQ(2u, once.count("[KVT]RPMUlogCore():a:b:")) << once.all();
  EXPECT_EQ(1u, once.count("[KVT]RPMUlogFrontRealTime():a:b:"));
  EXPECT_EQ(1u, once.count("[KVT]RPMUlogFrontRaw():a:b:"));
  // 126 is the first count above the limit and is cut to 125, just as 200 is. As the counter reads
  // 125 after both, it starts afresh with each run.
  const auto at_bound = s.run("[KVT]RPMUlogL4Test", {"a", "b", "1", "126"}, 60000);
  EXPECT_EQ(0u, at_bound.result);
  EXPECT_EQ(125u, tf_kvt_ulog_l4_runs());
  const auto many = s.run("[KVT]RPMUlogL4Test", {"a", "b", "1", "200"}, 60000);
  EXPECT_EQ(0u, many.result);
  EXPECT_EQ(125u, tf_kvt_ulog_l4_runs());
}

// A passing base test walks every transport in turn.
FW_TEST(TfKvtUlog, PassingRunShowsEachTransportStep) {
  Suite s(chip, true);
  add_power(s);
  const auto o = s.run("[KVT]RPMUlogFrontRealTimeTest", {"head", "hello", "12"});
  EXPECT_EQ(0u, o.result) << o.all();
  std::vector<std::string> steps;
  // Picks out the transport lines in the order printed. The exact comparison below therefore also
  // fails on a step that is missing, repeated or out of turn. The last line is the summary of the
  // whole transport part.
  for (const auto& l : o.lines)
    if (l.find("Transport") != std::string::npos) steps.push_back(l);
  EXPECT_EQ((std::vector<std::string>{"[KVT]ULogCore_SetTransportToStm(): passed",
                                      "[KVT]ULogCore_SetTransportToStmAscii(): passed",
                                      "[KVT]ULogCore_SetTransportToAlt(): passed",
                                      "[KVT]ULogCore_SetTransportToRAM(): passed", "[KVT]Ulog_Transport_Test(): passed"}),
            steps)
      << o.all();
  EXPECT_EQ(0u, o.count("failed"));
}

// An empty second text: the raw and char-array writers refuse a length of 0, so
// those two steps fail and the others still pass.
FW_TEST(TfKvtUlog, EmptySecondTextFailsTheLengthSteps) {
  Suite s(chip, true);
  add_power(s);
  for (const char* test : {"[KVT]RPMUlogFrontRawTest", "[KVT]RPMUlogCoreTest"}) {
    const auto o = s.run(test, {"head", "", "12"});
    EXPECT_EQ(1u, o.result) << test << "\n" << o.all();
    std::vector<std::string> failures;
    // Both spellings are needed: a step reports failed, while the closing line of the test says
    // Failed. The list must hold exactly the two steps and that closing line.
    for (const auto& l : o.lines)
      if (l.find("failed") != std::string::npos || l.find("Failed") != std::string::npos) failures.push_back(l);
    const std::string end = std::string(test) + ": Failed";
    EXPECT_EQ((std::vector<std::string>{"[KVT]ULogFront_RawLog(): failed, error=-1",
                                        "[KVT]ULogFront_RealTimeCharArray(): failed, error=-1", end}),
              failures)
        << test << "\n" << o.all();
    // The two failures do not cut the run short: the transport part is still carried out and
    // passes, even though the test as a whole returns 1.
    EXPECT_TRUE(o.has("[KVT]Ulog_Transport_Test(): passed")) << test;
  }
}

// A log of the same name that cannot be switched off stops the base test before its steps.
FW_TEST(TfKvtUlog, ALogThatCannotBeDisabledStopsTheTest) {
  Suite s(chip, true);
  add_power(s);
  // The log must exist under this name before the test starts, so that the test comes upon it and
  // tries to switch it off. The handle is local because the test finds the log by name.
  s.tool.host.component([] {
    ULogHandle h = nullptr;
    // Fixed read-only memory: the log is named but never gets a buffer.
    ULogCore_LogCreate(&h, "Front Real Time", 1024, ULOG_MEMORY_LOCAL | ULOG_MEMORY_FIXED | ULOG_MEMORY_READ, ULOG_LOCK_OS);
  });
  const auto o = s.run("[KVT]RPMUlogFrontRealTimeTest", {"head", "hello", "12"});
  EXPECT_EQ(1u, o.result) << o.all();
  EXPECT_TRUE(o.has("[KVT]ULogCore_Disable(): failed, error=")) << o.all();
  // With no transport line at all, the test must have ended before that part and not merely failed
  // in it.
  EXPECT_FALSE(o.has("Transport"));
  EXPECT_FALSE(o.has("[KVT]RPMUlogFrontRealTimeTest: Passed"));
}

// The read test prints each record without its time stamp and its last character.
FW_TEST(TfKvtUlog, ReadTestPrintsEachRecordsText) {
  Suite s(chip, true);
  add_power(s);
  s.tool.host.component([] {
    ULogHandle h = nullptr;
    ULogCore_LogCreate(&h, "Probe Log", 1024, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
    ULogCore_Enable(h);
    ULogFront_RealTimeString(h, "abc");
    // The 2 is the number of values that follow the format string, and it has to change along with
    // them.
    ULogFront_RealTimePrintf(h, 2, "x=%d y=%d", 5, 6);
  });
  const auto o = s.run("[KVT]RPMReadUlogTest", {"Probe Log"});
  EXPECT_EQ(0u, o.result) << o.all();
  // Each record's text is printed between colons after the heading with the log name. The whole
  // list is compared, so any further line, or a time stamp left in the text, makes the test fail.
  EXPECT_EQ((std::vector<std::string>{"[KVT]Log Name=Probe Log:", "[KVT]:abc:", "[KVT]:x=5 y=6:"}), o.lines);
}

}  // namespace
