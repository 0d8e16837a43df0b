// The whole image on the simulated chip: a fatal error reaches the application
// processor as the failure reason in its shared-memory item, the error state bit
// and the error (or acknowledged forced stop) on the point-to-point entry.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "boot_harness.h"
#include "err.h"
#include "firmware_test.h"
#include "image_links.h"
#include "kernel_test_support.h"
#include "oru_timer.h"
#include "rcinit.h"
#include "smd.h"
#include "sys_m.h"

namespace {

// Ready also carries the clock driver's "initial votes done" (bit 2): the power
// manager's initial votes complete them at start.
constexpr uint32_t kSlaveReady = 0x2 | 0x4, kSlaveErrFatal = 0x1, kSlaveShutdownAck = 0x8;
constexpr uint32_t kMasterForceStop = 0x1;
constexpr uint32_t kSmsmReset = 0x40;
constexpr uint64_t kSecond = 19200000;

kernel_test::TaskSlot g_crasher;

// A task of its own that fails 500 ms after the start-up, in the middle of the run.
void define_crasher() {
  kernel_test::define(g_crasher, 50, [](oru_task_param_type) {
    oru_sleep(500);
    ERR_FATAL_FILE("image_test", "disk %d failed", 7, 0, 0);
  }, "crasher");
}
const rcinit_observer kCrashLater = {nullptr, nullptr, nullptr, nullptr, define_crasher};

// Boots the image with the application processor's point-to-point entries open;
// the monitor has announced itself ready.
sim::SmemPeer& boot_with_links(sim::Chip& chip) {
  sim::SmemPeer& apps = boot_harness::power_on(chip);
  EXPECT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  apps.smp2p_open();
  apps.smp2p_create_entry("master-kernel", 0);
  EXPECT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  uint32_t v = 0;
  EXPECT_TRUE(apps.smp2p_read("slave-kernel", &v));
  EXPECT_EQ(v, kSlaveReady);
  EXPECT_FALSE(apps.firmware_error_state());
  EXPECT_EQ(apps.failure_reason(), "SFR Init: wdog or kernel error suspected.");
  return apps;
}

bool starts_ends(const std::string& s, const std::string& head, const std::string& tail) {
  return s.rfind(head, 0) == 0 && s.size() >= head.size() + tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct FatalCase {
  const char* name;
  void (*trigger)(sim::SmemPeer& apps);
  const char* file;     // the reason starts "file:" and the line
  const char* message;  // and ends ":message"
  uint32_t slave_bits;  // point-to-point entry after the notification
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

const FatalCase kFatalCases[] = {
    {"TaskOfTheImage", nullptr, "image_test:", ":disk 7 failed", kSlaveReady | kSlaveErrFatal},
    {"AppsErrorFatalBit", [](sim::SmemPeer& apps) { apps.smsm_set(0, kSmsmReset); }, "sys_m:",
     ":APPS error fatal", kSlaveReady | kSlaveErrFatal},
    {"AppsForcedStop",
     [](sim::SmemPeer& apps) { apps.smp2p_write("master-kernel", kMasterForceStop); },
     "sys_m_smsm:", ":APPS force stop", kSlaveReady | kSlaveShutdownAck},
};
const FatalCase* g_case;

void RunFatalCase(sim::Chip& chip) {
  const FatalCase& c = *g_case;
  rcinit_observer_hook = c.trigger ? nullptr : &kCrashLater;
  sim::SmemPeer& apps = boot_with_links(chip);
  if (c.trigger) c.trigger(apps);
  ASSERT_EQ(chip.run_for(kSecond), sim::Core::Stop::Halted);
  chip.halt();
  const std::string reason = apps.failure_reason();
  EXPECT_TRUE(starts_ends(reason, c.file, c.message)) << reason;
  EXPECT_TRUE(apps.firmware_error_state());
  uint32_t v = 0;
  EXPECT_TRUE(apps.smp2p_read("slave-kernel", &v));
  EXPECT_EQ(v, c.slave_bits);
}

}  // namespace

// After a whole boot the application processor reads this image's entry (13) of the
// version table: index, version, variant and OEM version at their offsets.
FW_TEST(ImageVersion, StartUpWritesThisImagesEntryOfTheTable) {
  sim::SmemPeer& apps = boot_with_links(chip);
  uint32_t size = 0;
  const uint8_t* table = apps.find_item(469, &size);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(size, 4096u);
  const char* entry = reinterpret_cast<const char*>(table + 13 * 128);
  EXPECT_EQ(std::string(entry, 3), "13:");
  EXPECT_STREQ(entry + 3, "SELVARN.FW.1.0-00001");
  EXPECT_STREQ(entry + 75, "PYXA");
  EXPECT_EQ(entry[95], ':');
  EXPECT_STREQ(entry + 96, "selvarnfw");
  for (int i = 0; i < 32; ++i)
    if (i != 13) {
      EXPECT_EQ(table[i * 128], 0) << "entry " << i;
    }
}

// The start-up table as installed: every group's entries in list order, each an
// initialisation function (an entry, no task, no stack) or a task with its priority
// and stack bytes, every cpu mask all ones, and each name found by the lookups.
TEST(ImageStartUpTable, GroupsListTheirEntriesInOrderWithTheirKindPriorityAndStack) {
  struct Entry {
    const char* name;
    uint32_t pri, stack;  // 0, 0: an initialisation function
  };
  const std::vector<std::vector<Entry>> kGroupsExpected = {
      {{"rcinit", 187, 2048}, {"timer_init", 0, 0}, {"dalsys", 0, 0}, {"smem", 0, 0},
       {"image_vers", 0, 0}, {"image_uuid", 0, 0}, {"npa", 0, 0}, {"npa_timer_init", 0, 0},
       {"smsm", 0, 0}, {"GPIOInt", 0, 0}, {"stackprotect", 0, 0}, {"smd", 0, 0}, {"rpm", 0, 0},
       {"pm", 0, 0}, {"sys_m_smsm", 221, 4096}, {"prng_mutex_init", 0, 0}, {"smem_log", 0, 0},
       {"ipc_router", 0, 0}, {"hxp_fw", 0, 0}, {"kdss", 0, 0}, {"tracer_simple", 0, 0},
       {"sys_m", 221, 4096}, {"icbarb", 0, 0}, {"dog", 240, 4096}, {"timer", 238, 4096},
       {"busywait", 0, 0}, {"smp2p", 0, 0}, {"sys_m_smsm_init", 0, 0}, {"Clocks", 0, 0},
       {"dog_init", 0, 0}, {"spm", 0, 0}},
      {{"err_init", 0, 0}, {"kdss_err", 0, 0}, {"err_ubsp_init", 0, 0},
       {"err_ubsp_inject_crash_init", 0, 0}, {"sleep_init", 0, 0}, {"diag_f3_trace_devcfg", 0, 0},
       {"diag_f3_trace", 0, 0}, {"sleep", 1, 8192}, {"hxp_fw_service", 0, 0}, {"kdss_ctrl", 0, 0},
       {"diag", 133, 16384}, {"apttests", 0, 0}, {"err_inject_crash_init", 0, 0}, {"daltf", 0, 0},
       {"wlan_hxp_cmc_client", 0, 0}, {"sys_m_init", 0, 0}},
      {{"hwevent_init", 0, 0}, {"ulog_backend", 0, 0}},
      {},
      {},
      {},
      {{"boot_debug", 19, 2048}, {"tmc", 186, 2048}},
      {}};
  // Tasks without an entry function: the sequencer itself and the one "timer_init" spawns.
  const std::set<std::string> kNoEntry = {"rcinit", "timer"};
  rcinit_install_table(&rcinit_image_table);
  const rcinit_table_type& t = *rcinit_table();
  size_t names = 0;
  uint32_t g = 0;
  for (; t.groups[g]; ++g) {
    ASSERT_LT(g, kGroupsExpected.size());
    size_t i = 0;
    for (const rcinit_info* const* p = t.groups[g]; *p; ++p, ++i) {
      const rcinit_info& info = **p;
      ASSERT_LT(i, kGroupsExpected[g].size()) << "group " << g << " has more than its entries";
      const Entry& e = kGroupsExpected[g][i];
      SCOPED_TRACE(std::string("group ") + std::to_string(g) + " entry " + e.name);
      EXPECT_STREQ(info.name, e.name);
      EXPECT_EQ(info.priority, e.pri);
      EXPECT_EQ(info.stack_bytes, e.stack);
      EXPECT_EQ(info.cpu_mask, RCINIT_CPU_ALL);
      EXPECT_EQ(info.entry != nullptr, kNoEntry.count(e.name) == 0);
      if (e.stack) {
        ASSERT_NE(info.handle, nullptr);
        EXPECT_EQ(info.handle->type, RCINIT_TASK_ORU);
        EXPECT_NE(info.handle->tcb, nullptr);
        EXPECT_EQ(rcinit_lookup_task(e.name), info.handle->tcb);
      } else {
        EXPECT_EQ(info.handle, nullptr);
        EXPECT_EQ(info.stack_base, RCINIT_STACK_NONE);
      }
      EXPECT_EQ(rcinit_lookup(e.name), &info);
      EXPECT_EQ(rcinit_lookup_group(e.name), g);
      EXPECT_EQ(rcinit_lookup_prio(e.name), e.pri);
      EXPECT_EQ(rcinit_lookup_stack_size(e.name), e.stack);
      ++names;
    }
    EXPECT_EQ(i, kGroupsExpected[g].size()) << "group " << g;
  }
  EXPECT_EQ(g, RCINIT_GROUPS);
  // The registry: the 51 real pairs and the null pair.
  EXPECT_EQ(names, 51u);
  ASSERT_EQ(t.name_count, 52u);
  EXPECT_EQ(t.registry[51].name, nullptr);
  EXPECT_EQ(t.registry[51].info, nullptr);
}

// At the end of a cold boot the reset base points at CMEM (0xfb28): the low-power
// image's reset code, which the image placed there before releasing reset, is what a
// power collapse wakes into; the start-up table is the image's.
FW_TEST(ImageLinks, ColdBootLeavesTheResetInTheLowPowerImagesCode) {
  boot_harness::power_on(chip);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  EXPECT_EQ(rcinit_table(), &rcinit_image_table);
  EXPECT_EQ(chip.memory().hw_value(0xfb21d004) & 0xffff, 0xfb28u);
  EXPECT_NE(chip.core().code_at(0xfb280000), nullptr);
}

class ImageFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(ImageFatal, ApplicationProcessorSeesReasonErrorBitAndLinkState) {
  g_case = &GetParam();  // the test's process forks with it
  sim::testing::run_isolated(RunFatalCase);
}

INSTANTIATE_TEST_SUITE_P(Triggers, ImageFatal, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase>& i) {
                           return std::string(i.param.name);
                         });
