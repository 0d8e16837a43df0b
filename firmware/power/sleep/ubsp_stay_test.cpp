// The low-power image's requests at the resource-power processor, in the booted
// firmware with that processor's peer: the lowering requests at entry, their
// acknowledgements, the restore before the hand-back (once per stay), and the
// power-down decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chip_io.h"
#include "kvt_pm_timer.h"
#include "npa_test_support.h"
#include "oru.h"
#include "sleep.h"
#include "sleep_internal.h"
#include "timer.h"
#include "firmware_test.h"
#include "oru_timer.h"
#include "timetick.h"
#include "rpm_test_support.h"
#include "sleep_test_support.h"
#include "smd.h"
#include "ubsp.h"
#include "ubsp_runtime.h"
#include "ubsp_sleep.h"
#include "ubsp_ulog.h"

namespace {

using sleep_test::component;
using sleep_test::count;

constexpr uint64_t kMs = 19200;  // ticks

constexpr uint32_t Key(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

uint32_t value_of(const sim::RpmPeer::Entry& e) {
  uint32_t v = 0;
  for (size_t i = 0; i < e.value.size() && i < 4; ++i) v |= uint32_t{e.value[i]} << (8 * i);
  return v;
}

// A stay's start as the image makes it: its timers and interrupts empty, the main
// image's deadline `deadline_ms` ahead in the shared timer record, the resource-power
// processor's port interrupt off (the main image's enter turns it off).
void start_stay(uint32_t deadline_ms) {
  smd_host_intr_disable(6);
  ubsp_irq_reset();
  ubsp_timers_clear();
  ubsp_timers_init();
  const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
  const uint64_t deadline = ubsp_now() + ubsp_us_to_ticks(deadline_ms * 1000ull);
  out_dword(shared, static_cast<uint32_t>(deadline));
  out_dword(shared + 4, static_cast<uint32_t>(deadline >> 32));
  ubsp_pm_enter();
}

FW_TEST(UbspStay, EntryLowersTheRequestsAndRestoreRaisesThemOnce) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  static std::vector<int32_t> acks;
  static uint32_t acked_after_restore, exited, bimc, snoc;
  static size_t before;
  before = rpm.messages().size();
  component(chip, [] {
    const uint32_t clocks = ubsp_cmem_alloc(12, UBSP_CMEM_ID_PM_CLOCKS);
    snoc = in_dword(clocks);
    bimc = in_dword(clocks + 4);
    start_stay(100);
    for (int i = 0; i < 5; ++i) acks.push_back(ubsp_rpm_read_ack(0));
    out_dword(UBSP_ACK_MASK_ADDR, 0x1F);
    ubsp_restore_ddr();
    acked_after_restore = in_dword(UBSP_ACK_MASK_ADDR);
    ubsp_restore_ddr();  // a second call in the same stay does nothing
    exited = in_byte(ubsp_cmem_alloc(2, UBSP_CMEM_ID_MODE) + UBSP_MODE_EXITED);
  });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(acks, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(acked_after_restore & 0x60, 0x60u);
  EXPECT_EQ(exited, 1u);
  const auto& m = rpm.messages();
  ASSERT_EQ(m.size(), before + 10);  // five lowering, five restoring, nothing more
  struct Expect {
    uint32_t type, id, pairs, value;
  };
  const Expect lowering[] = {{Key("clk2"), 0, 1, 0}, {Key("clk1"), 1, 1, 1}, {Key("bmas"), 3, 4, 0},
                             {Key("bslv"), 0, 1, 0}, {Key("bslv"), 24, 1, 0}};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto& msg = m[before + i];
    EXPECT_EQ(msg.msg_id, i + 1);
    EXPECT_EQ(msg.type, lowering[i].type);
    EXPECT_EQ(msg.id, lowering[i].id);
    ASSERT_EQ(msg.entries.size(), lowering[i].pairs);
    for (const auto& e : msg.entries) EXPECT_EQ(value_of(e), lowering[i].value);
  }
  // Restoring: the clocks from the bus clock record, the bus entries their restore value.
  const uint32_t restored[] = {bimc, snoc, 60000000, 60000000, 60000000};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto& msg = m[before + 5 + i];
    EXPECT_EQ(msg.msg_id, 6 + i);
    ASSERT_FALSE(msg.entries.empty());
    EXPECT_EQ(value_of(msg.entries[0]), restored[i]);
  }
  EXPECT_EQ(m[before + 5].entries[0].key, 0x007A484Bu);  // "KHz"
}

// The four clients' votes: the hand-back comes once every client has voted one way
// or the other and one needs the main image; clearing a may-sleep bit always takes
// the power-down permission away.
FW_TEST(UbspStay, VotesDecideBetweenPowerDownAndHandBack) {
  rpm_test::boot(chip);
  static uint8_t jump[4], allowed[4];
  component(chip, [] {
    start_stay(100);
    auto snap = [](int i) {
      jump[i] = in_byte(UBSP_STATE_ADDR + UBSP_STATE_JUMP_REQUEST);
      allowed[i] = in_byte(UBSP_STATE_ADDR + UBSP_STATE_POWERDOWN_ALLOWED);
    };
    ubsp_vote_sleep(0, 1);  // every may-sleep bit set
    snap(0);
    ubsp_vote_sleep(0, 0);  // WLAN withdraws: not all clients have voted now
    ubsp_vote_ddr(2, 1);
    snap(1);
    ubsp_vote_ddr(0, 0);
    ubsp_vote_sleep(0, 0);
    ubsp_vote_ddr(0, 1);  // WLAN needs the main image: everyone has voted
    snap(2);
    ubsp_vote_sleep(3, 0);
    snap(3);
  });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(jump[0], 0);
  EXPECT_EQ(allowed[0], 1);
  EXPECT_EQ(jump[1], 0);
  EXPECT_EQ(allowed[1], 0);
  EXPECT_EQ(jump[2], 1);
  EXPECT_EQ(allowed[2], 0);
  EXPECT_EQ(allowed[3], 0);
}

// What the chip shows when the image starts its hand-back (progress 0x74).
struct StaySample {
  bool seen = false, self_refresh = false;
  uint32_t flag = 0, in_ubsp = 0;
  uint64_t at = 0;
};

// One mode-0 stay from the main image's side: a low-power timer 30 ms ahead, a main-
// image timer 100 ms away; the hand-over enters mode 0 and the call returns once the
// warm boot has resumed the task and the mode's exits have run.
struct Stay {
  std::vector<uint32_t> progress;
  std::vector<std::string> info;
  std::vector<ubsp_ulog_record> image_log;
  uint32_t flag_after = 0, ran = 0, jumps_before = 0, jumps_after = 0;
  uint64_t main_deadline = 0, woke = 0;
  StaySample during;
  // Called (on the chip) when the reset code has chosen uBSP mode.
  void (*on_ubsp_mode)() = nullptr;
};
Stay g_stay;

void run_stay(sim::Chip& chip) {
  g_stay.progress.clear();
  g_stay.during = {};
  chip.memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t written) {
    const uint32_t code = written >> 1 & 0xff;
    g_stay.progress.push_back(code);
    sim::Chip& c = sim::Chip::current();
    if (code == 0x9B && g_stay.on_ubsp_mode) g_stay.on_ubsp_mode();
    if (code != 0x74 || g_stay.during.seen) return;
    const uint32_t mode = c.memory().read(UBSP_STATE_ADDR + UBSP_STATE_MODE_RECORD, 4);
    g_stay.during = {true, c.main_memory_self_refresh(), c.memory().read(UBSP_LOW_POWER_FLAG_ADDR, 4),
                     c.memory().read(mode + UBSP_MODE_IN_UBSP, 1), c.clock().now()};
  };
  component(chip, [] {
    static timer_type main_timer;
    Stay& st = g_stay;
    pm_timer_reset();
    for (int i = 0; i < 40 && timer_get_time_till_first_non_deferrable_timer() < 60 * kMs; ++i) oru_sleep(5);
    npa_test::read_log("Sleep Info");
    timer_def(&main_timer, nullptr, nullptr, 0, [](timer_cb_data_type) {}, 0);
    timer_set_64(&main_timer, 100, 0, T_MSEC);
    static uint32_t h = 0;
    KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h);
    KVT_PM_TimerStart(&h, 30000, 1);
    st.jumps_before = in_dword(UBSP_STATE_ADDR + UBSP_STATE_JUMP_COUNT);
    const uint32_t locked = oru_int_lock();
    sleep_synth_lprm* mode = sleep_registry()->modes[0];
    sleep_synth_enter(mode, ubsp_now() + 30 * kMs, 0, 0);
    st.woke = ubsp_now();
    sleep_synth_exit(mode, 0, 0);
    if (!locked) oru_int_free();
    st.main_deadline = pm_timer_statistics().deadline;
    st.flag_after = in_dword(UBSP_LOW_POWER_FLAG_ADDR);
    st.ran = sleep_cpu_vdd_take_ubsp_ran();
    st.jumps_after = in_dword(UBSP_STATE_ADDR + UBSP_STATE_JUMP_COUNT);
    st.info = npa_test::read_log("Sleep Info");
    st.image_log.clear();
    uint32_t at = ubsp_ulog_oldest();
    ubsp_ulog_record r;
    while (ubsp_ulog_read(&at, &r)) st.image_log.push_back(r);
    timer_clr_64(&main_timer, T_TICK);
    pm_timer_reset();
  }, 19200 * 2000);
  chip.memory().reg(sim::kBootProgress).on_write = nullptr;
}

// The whole stay: the hand-over sets the flag and powers down; the reset code takes
// uBSP mode, the image lowers ids 1..5 (main memory goes into self-refresh with the
// memory clock) and waits; the main image's deadline (client 2) hands back: the image
// restores ids 6..10, jumps to the reset entry, the reset code takes DDR mode and the
// warm boot resumes the sleeping task, whose "cpu_vdd" exit sees the image ran. No
// access reached main memory meanwhile.
FW_TEST(UbspStay, ModeZeroRunsTheImageWithMainMemoryInSelfRefreshAndReturns) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  rpm.set_memory_follows_clock(true);
  const size_t before = rpm.messages().size();
  const uint32_t refresh_before = chip.self_refresh_entries();
  g_stay.on_ubsp_mode = nullptr;
  run_stay(chip);
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  const Stay& st = g_stay;
  const auto& progress = st.progress;
  const auto& during = st.during;

  // The reset code chose uBSP mode after the hand-over's power-down and DDR mode after
  // the image's jump (which found `exited` set), each time through the RAM table.
  auto at = [&progress](uint32_t code, size_t from = 0) {
    return static_cast<size_t>(std::find(progress.begin() + from, progress.end(), code) - progress.begin());
  };
  const size_t ubsp = at(0x9B), own = at(0x64, ubsp), jump = at(0x74, own), ddr = at(0x9C, jump);
  ASSERT_LT(ddr, progress.size());
  EXPECT_LT(at(0x68, own), jump);  // the stay's set-up
  EXPECT_EQ(progress[ddr + 1], 0x9Du);
  EXPECT_LT(at(0x17, ddr), progress.size());  // the warm boot resumed the sleeping task
  EXPECT_EQ(chip.memory().read(UBSP_STATE_ADDR + UBSP_STATE_EXITED, 1), 0u);
  EXPECT_EQ(chip.memory().read(UBSP_STATE_ADDR + UBSP_STATE_VECTOR_MODE, 1), 1u);

  // Until its hand-back the image ran with the flag set and main memory in self-refresh.
  ASSERT_TRUE(during.seen);
  EXPECT_TRUE(during.self_refresh);
  EXPECT_EQ(during.flag, 1u);
  EXPECT_EQ(during.in_ubsp, 1u);

  // The image's own requests: lowering 1..5 on entry, restoring 6..10 at the hand-back.
  const auto& m = rpm.messages();
  size_t first = before;
  while (first < m.size() && !(m[first].msg_id == 1 && m[first].type == Key("clk2"))) ++first;
  ASSERT_LE(first + 10, m.size());
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(m[first + i].msg_id, i + 1);
  EXPECT_EQ(value_of(m[first].entries[0]), 0u);      // the memory clock stopped...
  EXPECT_NE(value_of(m[first + 5].entries[0]), 0u);  // ...and restarted
  EXPECT_EQ(chip.self_refresh_entries(), refresh_before + 1);
  EXPECT_FALSE(chip.main_memory_self_refresh());
  for (const sim::Fault& f : chip.memory().faults()) EXPECT_NE(f.kind, sim::Fault::Kind::SelfRefresh) << std::hex << f.address;
  EXPECT_EQ(st.flag_after, 0u);
  EXPECT_EQ(st.ran, 1u);
  EXPECT_EQ(st.jumps_after, st.jumps_before + 1);
  EXPECT_GE(st.woke, st.main_deadline);
  EXPECT_EQ(count(st.info, "Handling RPM Acks cleared in uBSP context"), 1u);

  // The image's own log, read by the main image after the hand-back (created in the
  // stay's set-up, so the set-up's first lines precede it).
  const auto& image_log = st.image_log;
  auto logged = [&image_log](const std::string& text) {
    return std::find_if(image_log.begin(), image_log.end(), [&](const ubsp_ulog_record& r) {
      return r.format && text == r.format;
    });
  };
  EXPECT_EQ(logged("uBSP Enter"), image_log.end());
  EXPECT_NE(logged("UBSP Sleep Restoring DDR..."), image_log.end());
  const auto jumped = logged("uBSP:JumpToDDRVector! Cnt:");
  ASSERT_NE(jumped, image_log.end());
  EXPECT_EQ(jumped->args[0], st.jumps_after);
}

// An interrupt the image has no handler for (the modem's software interrupt, 10 ms into
// the stay): client 3 records the line and needs the main image, so the image hands
// back long before the deadline; the main image then takes the line itself.
FW_TEST(UbspStay, AnUnregisteredInterruptHandsBackEarly) {
  constexpr uint32_t kModemLine = 62;
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  rpm.set_memory_follows_clock(true);
  static uint64_t pulsed_at;
  pulsed_at = 0;
  g_stay.on_ubsp_mode = [] {
    sim::Chip& c = sim::Chip::current();
    pulsed_at = c.clock().now() + 10 * kMs;
    c.clock().schedule_at(pulsed_at, [] { sim::Chip::current().interrupts().pulse(kModemLine); });
  };
  run_stay(chip);
  g_stay.on_ubsp_mode = nullptr;
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  ASSERT_TRUE(g_stay.during.seen);
  EXPECT_GE(g_stay.during.at, pulsed_at);
  EXPECT_LT(g_stay.during.at, pulsed_at + kMs);
  EXPECT_LT(g_stay.during.at, g_stay.main_deadline);
  EXPECT_EQ(chip.memory().read(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_LINE, 4), kModemLine);
  EXPECT_EQ(chip.memory().read(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_DDR_NEED, 1) & 0x8, 0x8u);
  EXPECT_EQ(g_stay.flag_after, 0u);
  EXPECT_EQ(g_stay.ran, 1u);
  EXPECT_FALSE(chip.main_memory_self_refresh());
}

// An acknowledgement that never comes: the wait is bounded and names the message.
FW_TEST(UbspStay, AMissingAcknowledgementIsFatalNamingItsMessage) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  rpm.hold_acks(true);
  component(chip, [] {
    start_stay(30);
    ubsp_sleep_powerdown();
  }, 19200 * 2000);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "uBSP: RPM acknowledgement of message %d not received");
  EXPECT_EQ(chip.halt().args[0], 1u);
}

// The peer may leave its read index anywhere below the FIFO's size: an acknowledgement
// that starts at an odd index and wraps round the FIFO's end is read whole.
FW_TEST(UbspStay, AnAcknowledgementAtAnUnalignedIndexIsReadAcrossTheWrap) {
  sim::Chip& c = chip;
  auto* fifo = static_cast<uint8_t*>(c.memory().to_host(UBSP_RPM_PEER_FIFO, UBSP_RPM_FIFO_SIZE));
  const uint32_t words[10] = {20, 0, 0, 0, 0, Key("req\0"), 0, Key("msg#"), 4, 7};
  const uint32_t start = UBSP_RPM_FIFO_SIZE - 13;
  for (uint32_t i = 0; i < 40; ++i)
    fifo[(start + i) % UBSP_RPM_FIFO_SIZE] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  c.memory().write(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, 4, start);
  c.memory().write(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX, 4, (start + 40) % UBSP_RPM_FIFO_SIZE);
  static int32_t id;
  id = 0;
  c.boot([](void*) { id = ubsp_rpm_read_ack(0); });
  EXPECT_EQ(c.run_until_idle(), sim::Core::Stop::Off);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(c.memory().read(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, 4), (start + 40) % UBSP_RPM_FIFO_SIZE);
}

// A crash injected for the next stay (the crash-injection word of record 8, kind 0):
// the stay's error set-up stops the image in its fatal path, which restores the
// requests, saves CMEM into main memory and notifies the application processor.
FW_TEST(UbspStay, AnInjectedCrashStopsTheNextStay) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  rpm.set_memory_follows_clock(true);
  component(chip, [] { out_dword(ubsp_cmem_alloc(4, UBSP_CMEM_ID_CRASH_INJECT), 0x80000000u); });
  g_stay.on_ubsp_mode = nullptr;
  run_stay(chip);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "uBSP crash injected");
  EXPECT_EQ(chip.halt().file, "ubsp_err_inject_crash_handler");
  EXPECT_NE(std::find(g_stay.progress.begin(), g_stay.progress.end(), 0x9Bu), g_stay.progress.end());
  EXPECT_FALSE(chip.main_memory_self_refresh());
  for (const sim::Fault& f : chip.memory().faults()) EXPECT_NE(f.kind, sim::Fault::Kind::SelfRefresh);
  ASSERT_FALSE(chip.outgoing_interrupts().empty());
  EXPECT_EQ(chip.outgoing_interrupts().back(), 0x20u);
}

}  // namespace
