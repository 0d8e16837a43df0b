// The subsystem monitor in a full boot: the application processor lays out the
// shared memory before reset, and its graceful-shutdown bit takes the start-up
// groups down from 7 to 0 before this firmware reports shutdown done.
#include <gtest/gtest.h>

#include <vector>

#include "boot_harness.h"
#include "firmware_test.h"
#include "rcevt.h"
#include "rcinit.h"
#include "smd.h"
#include "sys_m.h"

namespace {

std::vector<int> g_term_order;
template <int G>
void on_term() {
  g_term_order.push_back(G);
}
void register_term_callbacks() {
  static void (*const kTerm[RCINIT_GROUPS])() = {on_term<0>, on_term<1>, on_term<2>, on_term<3>,
                                                 on_term<4>, on_term<5>, on_term<6>, on_term<7>};
  for (uint32_t g = 0; g < RCINIT_GROUPS; g++) rcinit_register_termfn_group(g, kTerm[g]);
}
const rcinit_observer kObserver = {nullptr, nullptr, nullptr, nullptr, register_term_callbacks};

}  // namespace

FW_TEST(SysMBoot, GracefulShutdownTakesGroupsDownSevenToZeroThenReportsDone) {
  rcinit_observer_hook = &kObserver;
  sim::SmemPeer& apps = boot_harness::power_on(chip);
  boot_harness::run_boot(chip);
  EXPECT_TRUE(apps.channel_exists("sys_mon", SMD_APPS_PYXA));
  apps.smp2p_open();
  apps.smp2p_create_entry("master-kernel", 0);
  boot_harness::run_boot(chip);
  uint32_t v = 0xdead;
  ASSERT_TRUE(apps.smp2p_read("slave-kernel", &v));
  // With the watchdog running the monitor has announced itself ready, and the clock
  // driver that its initial votes (the power manager's among them) are done (bit 2).
  EXPECT_EQ(v, SYS_M_SMP2P_READY | 0x4u);
  EXPECT_TRUE(g_term_order.empty());

  apps.smp2p_write("master-kernel", SYS_M_SMP2P_GRACEFUL_SHUTDOWN);
  boot_harness::run_boot(chip);
  EXPECT_EQ(g_term_order, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
  ASSERT_TRUE(apps.smp2p_read("slave-kernel", &v));
  EXPECT_EQ(v, SYS_M_SMP2P_READY | 0x4u | SYS_M_SMP2P_SHUTDOWN_ACK);
  // The sequencer and its worker acknowledged.
  EXPECT_EQ(rcevt_get_count_name("ssr:ack"), 2u);
}
