// The debug-trace suite from the diag host: its control tests add and remove the
// twenty tests, whose stores reach the chip's stimulus-port model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "daltf_test_support.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "kdss_drivers.h"

namespace {

using daltf_test::Bytes;
using daltf_test::Error;
using daltf_test::get32;
using daltf_test::Req;
using daltf_test::RunReq;
using daltf_test::Tool;

// Takes one listed test through its whole life over the diag link: look up the index by name,
// start it, let chip time pass, read the status. One Suite serves a whole FW_TEST, so the devices
// and tests that one run leaves behind are there for the next.
struct Suite {
  sim::Chip& chip;
  Tool tool;
  uint32_t instance = 0;
  // The inner parentheses make this a comma expression, not two arguments: the chip is booted
  // first, and only then is the tool built on it.
  explicit Suite(sim::Chip& c) : chip(c), tool((diag_test::boot(c), c)) {}
  // Runs a listed test once: its result, 2 for a refusal of its parameters.
  uint32_t run(const std::string& name, const std::vector<std::string>& args) {
    // Listed anew for each run, since the control tests change the list and an index from an
    // earlier listing need not hold.
    const auto list = tool.list();
    const auto it = list.find(name);
    // 0xff (not listed), 0xfe (not started) and 0xfd (odd status reply) are codes of this helper.
    // They lie apart from the results 0, 1 and 2, so a failed comparison shows which stage went
    // wrong.
    if (it == list.end()) return 0xff;
    // Instance numbers go round from 0 to 7; the ninth run uses 0 again.
    const uint32_t inst = instance++ % 8;
    if (tool.ask(RunReq(inst, it->second, 1, 50, 0, args)).at(8) != 1) return 0xfe;
    // The request only starts the run. The test body needs chip time, here a fifth of a second,
    // before the status has a result to show.
    chip.run_for(sim::Clock::kTicksPerSecond / 5);
    tool.list();  // a run that changed the list needs the host to list again
    const Bytes st = tool.ask(Req(4, {inst, it->second}));
    // Must come before the size check: a refusal is an error reply, which would otherwise be
    // reported as a malformed status.
    if (Error(st).first == 6) return 2;
    if (st.size() != 40) ADD_FAILURE() << name << ": status reply of " << st.size() << " bytes, kind " << int(st.size() > 5 ? st[5] : 0) << " code " << Error(st).first << " " << Error(st).second;
    // The result is the last 32-bit word of the 40-byte status, bytes 36 to 39.
    return st.size() == 40 ? get32(st, 36) : 0xfd;
  }
};

FW_TEST(TfKdss, ControlTestsAddAndRemoveTheList) {
  Suite s(chip);
  auto list = s.tool.list();
  ASSERT_TRUE(list.count("[KVT]KdssInitTest"));
  ASSERT_TRUE(list.count("[KVT]KdssDeInitTest"));
  EXPECT_FALSE(list.count("[KVT]KdssSTMTracePortAllocationTest"));
  // A word that is neither kdss nor all is refused before anything is added, so the next run still
  // starts from the short list.
  EXPECT_EQ(s.run("[KVT]KdssInitTest", {"xyz"}), 2u);
  EXPECT_EQ(s.run("[KVT]KdssInitTest", {"kdss"}), 0u);
  list = s.tool.list();
  size_t kdss = 0;
  // rfind with position 0 can only match at the start of the name, so this counts names with the
  // prefix.
  for (const auto& [name, index] : list) kdss += name.rfind("[KVT]Kdss", 0) == 0;
  // The twenty added tests plus the two control tests, whose names carry the same prefix.
  EXPECT_EQ(kdss, 22u);
  EXPECT_EQ(s.run("[KVT]KdssDeInitTest", {"all"}), 0u);
  EXPECT_FALSE(s.tool.list().count("[KVT]KdssSTMTraceNewFreePortTest"));
}

// The data store's offset follows the type's flag bits; parameter limits give 2.
FW_TEST(TfKdss, TestsReachTheStimulusPorts) {
  Suite s(chip);
  ASSERT_EQ(s.run("[KVT]KdssInitTest", {"kdss"}), 0u);
  struct Row {
    const char* type;
    uint32_t offset;
  };
  // The type's bits are cleared from 0x98: 8 (0x08) leaves 0x90, 128 (0x80) leaves 0x18, and 0
  // leaves 0x98 whole.
  for (const Row& r : {Row{"8", 0x90}, Row{"128", 0x18}, Row{"0", 0x98}}) {
    // All three rows store the same value, so the log is emptied to keep one row's stores from
    // being counted for another.
    chip.trace().clear_port_writes();
    // Parameters travel as decimal text; 305419896 is 0x12345678.
    ASSERT_EQ(s.run("[KVT]KdssSTMTrace32BitDataOutputTest", {r.type, "305419896"}), 0u) << r.type;
    bool seen = false;
    for (const auto& w : chip.trace().port_writes())
      seen |= w.offset == r.offset && w.width == 4 && w.value == 0x12345678u;
    EXPECT_TRUE(seen) << r.type;
  }
  chip.trace().clear_port_writes();
  ASSERT_EQ(s.run("[KVT]KdssSTMTrace8BitDataOutputTest", {"0", "7"}), 0u);
  bool byte = false;
  for (const auto& w : chip.trace().port_writes()) byte |= w.offset == 0x98 && w.width == 1 && w.value == 7;
  EXPECT_TRUE(byte);
  // 0 and 50001 lie just outside the accepted repeat range and 50000 is its upper end, so these
  // three runs pin the limit.
  EXPECT_EQ(s.run("[KVT]KdssTracerLogDataOutputTest", {"a", "0", "0"}), 2u);
  EXPECT_EQ(s.run("[KVT]KdssTracerLogDataOutputTest", {"a", "50001", "0"}), 2u);
  EXPECT_EQ(s.run("[KVT]KdssTracerLogDataOutputTest", {"a", "50000", "0"}), 0u);
  // The event control takes only 0 or 1 as its second parameter; 2 is refused before the tracer is
  // called.
  EXPECT_EQ(s.run("[KVT]KdssTracerEventControlTest", {"1", "2"}), 2u);
  EXPECT_EQ(s.run("[KVT]KdssTracerEventControlTest", {"2", "1"}), 0u);
  EXPECT_EQ(s.run("[KVT]KdssTracerSwEventSimpleVargsOutputTest", {"2", "5", "6"}), 0u);
  EXPECT_EQ(s.run("[KVT]KdssTracerRegisterUnregisterTest", {"hello"}), 0u);
  EXPECT_EQ(s.run("[KVT]KdssSTMCfgStmSyncTest", {"1", "5", "12"}), 0u);
  EXPECT_EQ(s.run("[KVT]KdssSTMCfgSTMControlTest", {"1", "1", "1", "2", "3"}), 0u);
  EXPECT_EQ(s.run("[KVT]KdssSTMCfgSTMControlTest", {"1"}), 2u);
}

// Each step is announced with its value; a repeat of 1 is the smallest taken.
FW_TEST(TfKdss, TestsAnnounceTheirSteps) {
  Suite s(chip);
  ASSERT_EQ(s.run("[KVT]KdssInitTest", {"kdss"}), 0u);
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* line;
  } rows[] = {
      {"[KVT]KdssSTMTrace16BitDataOutputTest", {"8", "4660"}, "[KVT]Calling DalSTMTrace_Data16(4660) on port.\n"},
      {"[KVT]KdssSTMTrace32BitDataOutputTest", {"8", "305419896"}, "[KVT]Calling DalSTMTrace_Data32(305419896) on port.\n"},
      {"[KVT]KdssSTMTrace8BitDataOutputTest", {"0", "7"}, "[KVT]Calling DalSTMTrace_Data8(7) on port.\n"},
      {"[KVT]KdssSTMTraceTriggerDataOutputTest", {"136"}, "[KVT]Calling DalSTMTrace_Trigger on port.\n"},
      {"[KVT]KdssTracerSwEventSimpleVargsOutputTest", {"2", "5", "6"}, "[KVT]Enabled tracer event 2 output.\n"},
      {"[KVT]KdssTracerSwEventSimpleVargsOutputTest", {"1", "5", "6"}, "[KVT]Enabled tracer event 1 output.\n"},
      {"[KVT]KdssTracerLogDataOutputTest", {"ab", "1", "0"}, "[KVT]Calling tracer_data to output the large data ab.\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Throws away what earlier runs printed, so a line found below belongs to this row.
    s.tool.drain();
    EXPECT_EQ(0u, s.run(r.name, r.args));
    bool seen = false;
    std::string all;
    for (const auto& rec : s.tool.drain()) {
      all += rec.text + "|";
      // Compares the end of the record only, so text in front of the line does not matter. The
      // length is tested first because the subtraction in compare would wrap for a shorter record.
      seen |= rec.text.size() >= std::strlen(r.line) &&
              rec.text.compare(rec.text.size() - std::strlen(r.line), std::string::npos, r.line) == 0;
    }
    EXPECT_TRUE(seen) << all;
  }
}

// One iteration of the allocation test passes once every port is freed and both
// devices are detached; the port blocks mapped before it are all there is after.
FW_TEST(TfKdss, PortAllocationFreesEveryPort) {
  Suite s(chip);
  ASSERT_EQ(s.run("[KVT]KdssInitTest", {"kdss"}), 0u);
  // Taken after the tests are added and before any port is allocated, as the figure the allocation
  // run has to come back to.
  const uint32_t blocks = kdss_stm_sp_blocks();
  s.tool.drain();
  // Two iterations are the fewest that compare anything: the first only records how many ports it
  // got.
  EXPECT_EQ(s.run("[KVT]KdssSTMTracePortAllocationTest", {"2"}), 0u);
  EXPECT_EQ(kdss_stm_sp_blocks(), blocks);
  // After the iterations it says so and reports both detaches.
  std::string all;
  // The bar closes each record, so an expected text ending in a newline and a bar matches only at
  // the end of a record.
  for (const auto& rec : s.tool.drain()) all += rec.text + "|";
  for (const char* line : {"[KVT]Completed 2 iterations. \n|", "[KVT]Detached hTrace. Result: 0 \n|",
                           "[KVT]Detached DalSTMHandle. Result: 0 \n|", "[KVT]Test passed.\n|"})
    EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
  // The devices attach again for the next test.
  EXPECT_EQ(s.run("[KVT]KdssSTMTraceNewFreePortTest", {}), 0u);
}

// Every test of the list with its parameters: its result and the stores its ports
// receive (offset within the port, width in bytes, value; width 0: any); a wrong
// number of parameters gives 2.
FW_TEST(TfKdss, EachTestsStoresAndParameterCounts) {
  Suite s(chip);
  ASSERT_EQ(s.run("[KVT]KdssInitTest", {"kdss"}), 0u);
  struct Store {
    uint32_t offset, width, value;
  };
  struct Row {
    const char* name;
    std::vector<std::string> args;
    uint32_t result;
    std::vector<Store> stores;
    int count = -2;  // stores expected: -2 those listed, -1 any (the tracer's own packets)
  };
  // In the control test's row, 4660 is 0x1234 and 86 is 0x56. Its fourteen stores are four offsets
  // in each of three widths, plus the trigger at 0x70 and the flag at 0x60. Rows with a wrong
  // parameter count list no stores, which also demands that a refused test touches no port.
  const Row rows[] = {
      {"[KVT]KdssSTMCfgSwTraceEnableDisableTest", {"1"}, 0, {{0, 4, 0xFFFFFFFF}, {0, 2, 0xFFFF}, {0, 1, 0xFF}}},
      {"[KVT]KdssSTMCfgHwEvtEnableDisableTest", {"1"}, 0, {}},
      // The configuration driver has no operation 3 (its controls are 0-2 and 4-10): the
      // control fails, so the test does.
      {"[KVT]KdssSTMCfgTriggerEnableDisableTest", {"1"}, 1, {}},
      {"[KVT]KdssSTMCfgStmTimeStampTest", {"1", "1", "1"}, 0, {}, 3},  // 32-, 16- and 8-bit data
      {"[KVT]KdssSTMTraceDeviceAttachTest", {}, 0, {}},
      {"[KVT]KdssSTMTrace16BitDataOutputTest", {"8", "4660"}, 0, {{0x90, 2, 0x1234}}},
      {"[KVT]KdssSTMTraceFlagDataOutputTest", {"8"}, 0, {{0xE0, 0, 0}}},
      {"[KVT]KdssSTMTraceFlagDataOutputTest", {"0"}, 0, {{0xE8, 0, 0}}},
      {"[KVT]KdssSTMTraceTriggerDataOutputTest", {"136"}, 0, {{0x70, 0, 0}}},
      {"[KVT]KdssSTMTraceTriggerDataOutputTest", {"0"}, 0, {{0xF8, 0, 0}}},
      {"[KVT]KdssSTMCfgSTMControlTest",
       {"1", "1", "305419896", "4660", "86"},
       0,
       {{0x00, 4, 0x12345678}, {0x08, 4, 0x12345678}, {0x10, 4, 0x12345678}, {0x18, 4, 0x12345678},
        {0x00, 2, 0x1234}, {0x08, 2, 0x1234}, {0x10, 2, 0x1234}, {0x18, 2, 0x1234},
        {0x00, 1, 0x56}, {0x08, 1, 0x56}, {0x10, 1, 0x56}, {0x18, 1, 0x56}, {0x70, 0, 0}, {0x60, 0, 0}}},
      {"[KVT]KdssTracerSwEventOutputTest", {"1"}, 0, {}, -1},
      {"[KVT]KdssTracerSwEventSimpleOutputTest", {"2"}, 0, {}, -1},
      {"[KVT]KdssTracerSwEventSimpleVargsOutputTest", {"1", "5", "6"}, 0, {}, -1},
      {"[KVT]KdssSTMCfgSwTraceEnableDisableTest", {}, 2, {}},
      {"[KVT]KdssSTMCfgHwEvtEnableDisableTest", {"1", "2"}, 2, {}},
      {"[KVT]KdssSTMCfgTriggerEnableDisableTest", {}, 2, {}},
      {"[KVT]KdssSTMCfgStmTimeStampTest", {"1", "1"}, 2, {}},
      {"[KVT]KdssSTMCfgStmSyncTest", {"1"}, 2, {}},
      {"[KVT]KdssSTMTraceDeviceAttachTest", {"1"}, 2, {}},
      {"[KVT]KdssSTMTraceNewFreePortTest", {"1"}, 2, {}},
      {"[KVT]KdssSTMTrace16BitDataOutputTest", {"8"}, 2, {}},
      {"[KVT]KdssSTMTraceFlagDataOutputTest", {}, 2, {}},
      {"[KVT]KdssSTMTraceTriggerDataOutputTest", {"1", "2"}, 2, {}},
      {"[KVT]KdssSTMTracePortAllocationTest", {}, 2, {}},
      {"[KVT]KdssTracerRegisterUnregisterTest", {}, 2, {}},
      {"[KVT]KdssTracerLogDataOutputTest", {"a", "1"}, 2, {}},
      {"[KVT]KdssTracerSwEventOutputTest", {}, 2, {}},
      {"[KVT]KdssTracerSwEventSimpleOutputTest", {"1", "2"}, 2, {}},
      {"[KVT]KdssTracerSwEventSimpleVargsOutputTest", {"1"}, 2, {}},
      {"[KVT]KdssTracerEventControlTest", {"1"}, 2, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name + std::string(" with ") + std::to_string(r.args.size()) + " parameters");
    // The exact counts below hold only if the log starts empty for each row.
    chip.trace().clear_port_writes();
    EXPECT_EQ(s.run(r.name, r.args), r.result);
    const auto& writes = chip.trace().port_writes();

    // For the tracer rows it is enough that something reached a port; how many stores a packet
    // takes is left open.
    if (r.count == -1) {
      EXPECT_FALSE(writes.empty());
    } else {
      // An exact total, so an extra store fails the row even when all the listed ones are found.
      EXPECT_EQ(writes.size(), r.count >= 0 ? static_cast<size_t>(r.count) : r.stores.size());
    }
    // Each listed store has to appear somewhere in the log; the order is not checked.
    for (const Store& want : r.stores) {
      bool seen = false;
      for (const auto& w : writes)
        seen |= w.offset == want.offset && (want.width == 0 || w.width == want.width) && w.value == want.value;
      EXPECT_TRUE(seen) << "offset 0x" << std::hex << want.offset << " width " << want.width << " value 0x"
                        << want.value;
    }
  }
}

}  // namespace
