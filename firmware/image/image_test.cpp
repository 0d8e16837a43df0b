// The whole image on the simulated chip: a fatal error reaches the application
// processor as the failure reason in its shared-memory item, the error state bit
// and the error (or acknowledged forced stop) on the point-to-point entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boot_harness.h"
#include "err.h"
#include "firmware_test.h"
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

class ImageFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(ImageFatal, ApplicationProcessorSeesReasonErrorBitAndLinkState) {
  g_case = &GetParam();  // the test's process forks with it
  sim::testing::run_isolated(RunFatalCase);
}

INSTANTIATE_TEST_SUITE_P(Triggers, ImageFatal, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase>& i) {
                           return std::string(i.param.name);
                         });
