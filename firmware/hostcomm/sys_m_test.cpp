// Subsystem monitor through the application processor peer: the "sys_mon"
// messages and their answers, a restart event acknowledged by every module,
// and the shutdown requested on the point-to-point state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "msg_capture.h"
#include "rcevt.h"
#include "smd.h"
#include "smem.h"
#include "smp2p.h"
#include "smsm.h"
#include "sys_m.h"
#include "sys_m_internal.h"

namespace {

// Boots both monitor tasks on a simulated chip and plays the application processor against them.
// Tests write packets or state bits from the peer side, let the chip run until idle, then read
// back what the firmware answered. Code that must execute on the firmware's side, such as a
// module's acknowledgement, goes through on_core. The task blocks and stacks are shared by the
// tests, and each test boots and starts the monitor again before using them.
ORU_TCB g_sys_m_tcb, g_sys_m_smsm_tcb;
uint8_t g_sys_m_stack[8192], g_sys_m_smsm_stack[8192];

// Shared memory comes up before the links that use it, and sys_m_init opens the port before
// sys_m_task is defined, so the task finds the handle in place. Neither task is started by
// sys_m_init itself.
void start_sys_m() {
  smem_init();
  smd_init();
  smsm_init();
  smp2p_init();
  sys_m_init();
  oru_def_task(&g_sys_m_tcb, g_sys_m_stack, sizeof g_sys_m_stack, 150, sys_m_task, 0, "sys_m", 0);
  oru_def_task(&g_sys_m_smsm_tcb, g_sys_m_smsm_stack, sizeof g_sys_m_smsm_stack, 150, sys_m_smsm_task, 0,
               "sys_m_smsm", 0);
}

// Modules registered on an event: distinct signals of the Main Task.
void register_modules(const char* event, int n) {
  // The table is reused from index 0 on each call, so n may be at most 8 and a second call
  // overwrites the first one's entries.
  static RCEVT_SIGEX_SIGORU sig[8];
  for (int i = 0; i < n; i++) {
    // Three modules get 0x100, 0x200 and 0x400. They do not acknowledge by themselves; a test
    // fires "ssr:ack" once for each.
    sig[i] = {oru_self(), static_cast<oru_sigs_type>(0x100u << i)};
    rcevt_register_signal_name(event, RCEVT_SIGEX_TYPE_SIGORU, &sig[i]);
  }
}

// Turns answers into strings and checks on the way that each packet has the full 50 bytes, because
// send_message pads short texts with zeros. strnlen drops that padding and also copes with a text
// that fills the packet.
std::vector<std::string> texts(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<std::string> out;
  for (const auto& p : packets) {
    EXPECT_EQ(p.size(), size_t{SYS_M_MSG_LEN});
    out.emplace_back(reinterpret_cast<const char*>(p.data()), strnlen(reinterpret_cast<const char*>(p.data()), p.size()));
  }
  return out;
}

}  // namespace

FW_TEST(SysM, AnswersInfoAndUnknownMessages) {
  struct Case {
    std::string sent, answer;
  };
  // The answer depends on the whole word before the colon: "ssr:bogus" yields "ssr", a known word,
  // while "ssrx" has no colon, so its word is four characters long and matches nothing.
  // "info:version" is caught earlier, by a search for that text.
  const Case cases[] = {
      {"info:version", "info:version:0:1"},
      {"ssr:bogus", "ssr:unknown"},
      {"info:what", "info:unknown"},
      {"hello:world", "err:unknown"},
      {"ssrx", "err:unknown"},
      // Longer than a message and without a terminating zero: cut at the message length.
      {std::string(60, 'x'), "err:unknown"},
  };
  auto& apps = hostcomm_test::boot(chip, [] { start_sys_m(); });
  int p = apps.open_port("sys_mon", SMD_APPS_PYXA, 1024);
  chip.run_until_idle();
  ASSERT_TRUE(apps.port_open(p));
  for (const Case& c : cases) {
    // One message at a time, with the answers drained after each, so that an answer is compared
    // with the message that caused it.
    ASSERT_TRUE(apps.write_packet(p, c.sent));
    chip.run_until_idle();
    EXPECT_EQ(texts(apps.read_packets(p)), std::vector<std::string>{c.answer}) << c.sent;
  }
}

FW_TEST(SysM, EmptyPacketsAreTakenAndTheMessagesBehindThemAnswered) {
  auto& apps = hostcomm_test::boot(chip, [] { start_sys_m(); });
  int p = apps.open_port("sys_mon", SMD_APPS_PYXA, 1024);
  chip.run_until_idle();
  ASSERT_TRUE(apps.port_open(p));
  // Empty packets alone, then queued in front of messages and between them.
  ASSERT_TRUE(apps.write_packet(p, nullptr, 0));
  // The empty packet wakes the monitor and is consumed, yet it must produce no answer.
  chip.run_until_idle();
  EXPECT_TRUE(apps.read_packets(p).empty());
  // The chip is not run until all five packets are written, so the monitor meets them as one
  // queue. handle_message returns true for an empty packet, which keeps the draining loop going to
  // the two real messages.
  ASSERT_TRUE(apps.write_packet(p, nullptr, 0, false));
  ASSERT_TRUE(apps.write_packet(p, nullptr, 0, false));
  ASSERT_TRUE(apps.write_packet(p, "info:version", 12, false));
  ASSERT_TRUE(apps.write_packet(p, nullptr, 0, false));
  ASSERT_TRUE(apps.write_packet(p, "ssr:bogus", 9));
  chip.run_until_idle();
  EXPECT_EQ(texts(apps.read_packets(p)), (std::vector<std::string>{"info:version:0:1", "ssr:unknown"}));
  // The port must still answer an ordinary message after the mixed queue.
  ASSERT_TRUE(apps.write_packet(p, "info:version"));
  chip.run_until_idle();
  EXPECT_EQ(texts(apps.read_packets(p)), std::vector<std::string>{"info:version:0:1"});
}

// A restart event with no module registered is echoed at once, between its two log
// lines, and the message queued behind it is answered in the same pass.
// The tasks-complete signal is logged once each time it is set, and cleared.
FW_TEST(SysM, TasksCompleteSignalIsLoggedOnceEachTime) {
  // Capturing starts before the monitor does, so lines logged during start-up are counted too.
  hostcomm_test::boot(chip, [] {
    msg_capture_start();
    start_sys_m();
  });
  chip.run_until_idle();
  // Counts over everything captured since the start, so the total grows from one round to the
  // next.
  auto logged = [] {
    int n = 0;
    for (const msg_capture_entry& m : msg_capture_all())
      if (std::string(m.text) == " SELVARN: tasks complete") ++n;
    return n;
  };
  EXPECT_EQ(logged(), 0);
  // The running total must equal the round number: a signal left uncleared would wake the loop
  // again and log more than once, and a missed one would leave the total behind.
  for (int time = 1; time <= 2; ++time) {
    hostcomm_test::on_core(chip, [] { oru_set_sigs(&g_sys_m_tcb, SYS_M_TASKS_COMPLETE_SIG); });
    chip.run_until_idle();
    EXPECT_EQ(logged(), time);
    EXPECT_EQ(g_sys_m_tcb.sigs & SYS_M_TASKS_COMPLETE_SIG, 0u);
  }
}

// With no module registered the target is 0 plus the acknowledgements already counted, so the wait
// is met at once. The echo must come first in the answers, as the messages are handled in queue
// order.
FW_TEST(SysM, RestartEventAndTheMessageBehindItAnsweredTogether) {
  auto& apps = hostcomm_test::boot(chip, [] {
    msg_capture_start();
    start_sys_m();
  });
  int p = apps.open_port("sys_mon", SMD_APPS_PYXA, 1024);
  chip.run_until_idle();
  // Length 22 leaves out the terminating zero; the monitor still matches the name because it
  // clears its buffer before each read.
  ASSERT_TRUE(apps.write_packet(p, "ssr:gnss:after_powerup", 22, false));
  ASSERT_TRUE(apps.write_packet(p, "info:version", 12));
  chip.run_until_idle();
  EXPECT_EQ(texts(apps.read_packets(p)), (std::vector<std::string>{"ssr:gnss:after_powerup", "info:version:0:1"}));
  // The search text occurs in both the entry line and the exit line, so this list shows their
  // order and that neither is repeated.
  std::vector<std::string> notify;
  for (const msg_capture_entry& m : msg_capture_all())
    if (std::strstr(m.text, "notify modules")) notify.emplace_back(m.text);
  EXPECT_EQ(notify, (std::vector<std::string>{" SELVARN: smdl msg notify modules", " SELVARN: smdl msg notify modules exit"}));
}

// Three registered modules and no earlier acknowledgement make the target 3. Two acknowledgements
// must leave the port silent and the third must release the echo.
FW_TEST(SysM, RestartEventEchoedOnlyAfterEveryModuleAcknowledges) {
  auto& apps = hostcomm_test::boot(chip, [] {
    start_sys_m();
    register_modules("ssr:modem:before_shutdown", 3);
  });
  int p = apps.open_port("sys_mon", SMD_APPS_PYXA, 1024);
  chip.run_until_idle();
  ASSERT_TRUE(apps.write_packet(p, "ssr:modem:before_shutdown"));
  chip.run_until_idle();
  // The check precedes the signal, so the rounds look at the port after 0 and 1 acknowledgements;
  // the line behind the loop covers 2.
  for (int ack = 0; ack < 2; ack++) {
    EXPECT_TRUE(apps.read_packets(p).empty()) << ack;
    hostcomm_test::on_core(chip, [] { rcevt_signal_name("ssr:ack"); });
  }
  EXPECT_TRUE(apps.read_packets(p).empty());
  hostcomm_test::on_core(chip, [] { rcevt_signal_name("ssr:ack"); });
  EXPECT_EQ(texts(apps.read_packets(p)), std::vector<std::string>{"ssr:modem:before_shutdown"});
}

// Takes the outbound word through 0, then 0x2 when the watchdog event fires, then 0xA once the
// single module has acknowledged the shutdown.
FW_TEST(SysM, GracefulShutdownBitRunsShutdownWithoutPortReply) {
  auto& apps = hostcomm_test::boot(chip, [] {
    msg_capture_start();
    start_sys_m();
    register_modules("ssr:shutdown", 1);
  });
  int p = apps.open_port("sys_mon", SMD_APPS_PYXA, 1024);
  apps.smp2p_open();
  chip.run_until_idle();
  // A start value that no step produces, so a read that stored nothing could not pass for the
  // expected 0.
  uint32_t v = 0xdead;
  ASSERT_TRUE(apps.smp2p_read("slave-kernel", &v));
  EXPECT_EQ(v, 0u);
  // The watchdog hardware is ready: this firmware says so.
  hostcomm_test::on_core(chip, [] { rcevt_signal_name("dog:hw_init_complete"); });
  ASSERT_TRUE(apps.smp2p_read("slave-kernel", &v));
  EXPECT_EQ(v, SYS_M_SMP2P_READY);
  // Created after the watcher has begun listening, which exercises its acceptance of an inbound
  // entry that is not found at first.
  apps.smp2p_create_entry("master-kernel", 0);
  chip.run_until_idle();
  // The bit goes from 0 to 1 here; the watcher reacts to that change and not to the level.
  apps.smp2p_write("master-kernel", SYS_M_SMP2P_GRACEFUL_SHUTDOWN);
  chip.run_until_idle();
  ASSERT_TRUE(apps.smp2p_read("slave-kernel", &v));
  EXPECT_EQ(v, SYS_M_SMP2P_READY);  // waits for the module
  hostcomm_test::on_core(chip, [] { rcevt_signal_name("ssr:ack"); });
  ASSERT_TRUE(apps.smp2p_read("slave-kernel", &v));
  EXPECT_EQ(v, SYS_M_SMP2P_READY | SYS_M_SMP2P_SHUTDOWN_ACK);
  // The request came over the point-to-point entry, so sys_m_shutdown got reply 0 and nothing may
  // be echoed.
  EXPECT_TRUE(apps.read_packets(p).empty());
  // The shutdown's first and last log lines, in that order.
  std::vector<std::string> steps;
  for (const msg_capture_entry& m : msg_capture_all()) {
    if (std::strstr(m.text, "sys_m_shutdown process begins")) steps.emplace_back("begins");
    if (std::strstr(m.text, "sys_m_shutdown process ends, expect degraded runtime operation")) steps.emplace_back("ends");
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"begins", "ends"}));
}

// "ssr:shutdown" on the port runs the shutdown: once every module has acknowledged,
// the message is echoed on the port and the shutdown-done bit is set.
FW_TEST(SysM, ShutdownMessageRunsTheShutdownAndIsEchoed) {
  auto& apps = hostcomm_test::boot(chip, [] {
    start_sys_m();
    register_modules("ssr:shutdown", 1);
  });
  int p = apps.open_port("sys_mon", SMD_APPS_PYXA, 1024);
  apps.smp2p_open();
  chip.run_until_idle();
  ASSERT_TRUE(apps.write_packet(p, "ssr:shutdown"));
  chip.run_until_idle();
  EXPECT_TRUE(apps.read_packets(p).empty());  // waits for the module
  hostcomm_test::on_core(chip, [] { rcevt_signal_name("ssr:ack"); });
  // The echoed text is the received message, still held in the port's buffer while the shutdown
  // waited.
  EXPECT_EQ(texts(apps.read_packets(p)), std::vector<std::string>{"ssr:shutdown"});
  uint32_t v = 0;
  ASSERT_TRUE(apps.smp2p_read("slave-kernel", &v));
  // Masked, as this test is about the acknowledgement bit alone.
  EXPECT_EQ(v & SYS_M_SMP2P_SHUTDOWN_ACK, SYS_M_SMP2P_SHUTDOWN_ACK);
}

// The application processor's reset bit in its state entry stops this firmware.
FW_TEST(SysM, ApplicationProcessorsResetBitIsFatal) {
  auto& apps = hostcomm_test::boot(chip, [] { start_sys_m(); });
  chip.run_until_idle();
  // The bit is stored before the interrupt is raised, so the new state is there when the firmware
  // looks.
  apps.smsm_set(SMSM_APPS_STATE, SMSM_RESET);
  apps.interrupt_smsm();
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "APPS error fatal");
  EXPECT_EQ(chip.halt().args[0], 0u);
  EXPECT_EQ(chip.halt().args[1], 0u);
  EXPECT_EQ(chip.halt().args[2], 0u);
}

FW_TEST(SysM, InitiateShutdownAndPoweroffSetStateBits) {
  auto& apps = hostcomm_test::boot(chip, [] { start_sys_m(); });
  chip.run_until_idle();
  hostcomm_test::on_core(chip, [] { sys_m_initiate_shutdown(); });
  // Entry 3 is where the peer sees what the firmware sets under SMSM_PYXA_STATE. The mask ignores
  // other bits in that word.
  EXPECT_EQ(apps.smsm_state(3) & SMSM_SYSTEM_REBOOT_USR, SMSM_SYSTEM_REBOOT_USR);
  hostcomm_test::on_core(chip, [] { sys_m_initiate_poweroff(); });
  EXPECT_EQ(apps.smsm_state(3) & SMSM_SYSTEM_PWRDWN_USR, SMSM_SYSTEM_PWRDWN_USR);
}

// Calls the notifier directly instead of raising an error, so the core goes on running and both
// links can be read. No forced stop was ordered, which selects the error bit 0x1 over the
// acknowledgement 0x8.
FW_TEST(SysM, FatalNotificationSetsErrorBitAndResetState) {
  auto& apps = hostcomm_test::boot(chip, [] { start_sys_m(); });
  // Without an open peer side the outbound entry would not be ready, and the notifier's
  // point-to-point write would be skipped.
  apps.smp2p_open();
  chip.run_until_idle();
  hostcomm_test::on_core(chip, [] { sys_m_fatal_notify_on_links(); });
  uint32_t v = 0;
  ASSERT_TRUE(apps.smp2p_read("slave-kernel", &v));
  EXPECT_EQ(v, SYS_M_SMP2P_ERRFATAL);
  EXPECT_EQ(apps.smsm_state(3) & SMSM_RESET, SMSM_RESET);
}
