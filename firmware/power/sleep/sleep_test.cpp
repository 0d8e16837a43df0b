// The sleep path in the whole firmware: the start-up holdoff, the idle routine the
// plug-in selects, "/core/cpu/vdd" and the full entry choosing a mode on virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_test.h"
#include "rpm_test_support.h"
#include "sleep.h"
#include "sleep_pending_stubs.h"

namespace {

size_t count(const std::vector<std::string>& log, const std::string& part) {
  size_t n = 0;
  for (const auto& l : log) n += l.find(part) != std::string::npos;
  return n;
}

// The power manager is not there to enable "kvt_pm": a test client does.
npa_client_handle enable_kvt_pm() {
  npa_client_handle c = npa_create_sync_client("/sleep/lpr", "/pm/client/", NPA_CLIENT_REQUIRED);
  sleep_lpr_register_by_name("kvt_pm", c);
  npa_issue_scalar_request(c, 1);
  return c;
}

FW_TEST(SleepBoot, HoldoffUntilStartupThenTheRegistryChoosesTheRoutine) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    const sleep_idle_state* s = sleep_idle_plugin_state();
    EXPECT_EQ(s->holdoff_released, 1u);
    EXPECT_EQ(s->holdoff_count, 0);
    EXPECT_EQ(count(npa_test::read_log("Sleep Info"), "sleep_holdoff_release_cb()"), 1u);
    // "cpu_vdd" is enabled by "/core/cpu/vdd", "kvt_pm" not yet: no usable mode.
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_SWFI);
    enable_kvt_pm();
    EXPECT_EQ(sleep_registry()->modes[2]->disabled, 0);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_DEFAULT);
  });
}

FW_TEST(SleepBoot, CoreVddHeldKeepsTheCoreOutOfCollapse) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static npa_client_handle vdd;
  host.component([] {
    enable_kvt_pm();
    vdd = npa_create_sync_client("/core/cpu/vdd", "test", NPA_CLIENT_REQUIRED);
    ASSERT_NE(vdd, nullptr);
    npa_issue_scalar_request(vdd, 1);
    EXPECT_EQ(sleep_registry()->modes[2]->disabled, 1);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_SWFI);
    sleep_pending_calls.cpu_vdd_enters = 0;
  });
  chip.run_for(19200 * 200);
  host.component([] {
    EXPECT_EQ(sleep_pending_calls.cpu_vdd_enters, 0u);
    npa_complete_request(vdd);
    EXPECT_EQ(sleep_registry()->modes[2]->disabled, 0);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_DEFAULT);
  });
}

FW_TEST(SleepBoot, TheFullEntryEntersModeTwoBeforeATimer) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    enable_kvt_pm();
    sleep_pending_calls.cpu_vdd_enters = 0;
    npa_test::read_log("Sleep Info");
  });
  chip.run_for(19200 * 500);
  host.component([] {
    EXPECT_GT(sleep_pending_calls.cpu_vdd_enters, 0u);
    // The component may run while the sleep task waits inside the mode.
    EXPECT_LE(sleep_pending_calls.cpu_vdd_enters - sleep_pending_calls.cpu_vdd_exits, 1u);
    const std::vector<std::string> log = npa_test::read_log("Sleep Info");
    EXPECT_GT(count(log, "Mode chosen: (\"kvt_pm.powercollapse + cpu_vdd.headswitched\")"), 0u);
    EXPECT_GT(count(log, "Entering modes"), 0u);
  });
}

}  // namespace
