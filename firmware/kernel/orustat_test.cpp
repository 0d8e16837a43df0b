// Kernel statistics through the diag host on a full boot: the profile log packets
// at their periods, the subsystem-12 commands and the interrupt-lock profiler.
#include "orustat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot.h"
#include "diag_test_support.h"
#include "firmware_test.h"

namespace {

using diag_test::Host;

constexpr uint64_t kMs = sim::Clock::kTicksPerSecond / 1000;

std::vector<uint8_t> Req(uint16_t code, const std::vector<uint32_t>& words) {
  std::vector<uint8_t> r = {75, 12, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return r;
}

size_t Count(const Host& host, uint16_t code) {
  size_t n = 0;
  for (const auto& l : host.decoder.logs) n += l.code == code;
  return n;
}

void Setup(Host& host) {
  host.connect();
  host.enable_messages();
  std::vector<uint8_t> mask(258, 0);
  mask[0x156 / 8] |= 1 << (0x156 % 8);
  mask[0x157 / 8] |= 1 << (0x157 % 8);
  host.ctrl(sim::DiagHost::LogMask(1, 3, 1, mask));
}

// The distinct time stamps of a log code's packets, in ticks after t0.
std::vector<uint64_t> Stamps(const Host& host, uint16_t code, uint64_t t0, size_t* packets) {
  std::vector<uint64_t> out;
  *packets = 0;
  for (const auto& l : host.decoder.logs) {
    if (l.code != code) continue;
    ++*packets;
    if (out.empty() || out.back() != l.ts - t0) out.push_back(l.ts - t0);
  }
  return out;
}

FW_TEST(OruStat, ProfilePacketsArriveAtTheirPeriods) {
  diag_test::boot(chip);
  Host host(chip);
  Setup(host);
  // The host holds its ports while the profile runs and reads everything at the end.
  host.hold(true);
  const uint64_t t0 = chip.clock().counter();
  host.request(Req(2, {1, 100, 200, 3}));
  chip.run_for(t0 + 450 * kMs - chip.clock().counter());
  host.component([] { orustat_disable(); });
  host.hold(false);
  host.pump();
  ASSERT_FALSE(host.decoder.responses.empty());
  EXPECT_EQ(host.decoder.responses.back(), (std::vector<uint8_t>{75, 12, 2, 0, 1, 0, 0, 0}));
  size_t stack_packets = 0, task_packets = 0;
  const auto stack = Stamps(host, ORUSTAT_STACK_LOG_CODE, t0, &stack_packets);
  const auto task = Stamps(host, ORUSTAT_TASK_LOG_CODE, t0, &task_packets);
  // The harness's runs end only when the periodic pattern shows, so the profile may
  // have run past 450 ms: every period is checked, whatever their number.
  ASSERT_GE(stack.size(), 4u);  // 100, 200, 300, 400 ms, ... after the request
  ASSERT_GE(task.size(), 2u);   // 200, 400 ms, ...
  EXPECT_EQ(stack_packets, 3 * stack.size());
  EXPECT_EQ(task_packets, 3 * task.size());
  for (size_t i = 0; i < stack.size(); ++i) {
    EXPECT_GE(stack[i], (i + 1) * 100 * kMs);
    EXPECT_LT(stack[i], (i + 1) * 100 * kMs + 2 * kMs);
  }
  for (size_t i = 0; i < task.size(); ++i) {
    EXPECT_GE(task[i], (i + 1) * 200 * kMs);
    EXPECT_LT(task[i], (i + 1) * 200 * kMs + 2 * kMs);
  }
  // A task is named in the packets by its debug word, else by the low word of its
  // record's address.
  auto id_of = [](const ORU_TCB* t) {
    return t->debug_word ? t->debug_word : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t));
  };
  auto task_with_id = [&](uint32_t id) -> const ORU_TCB* {
    for (ORU_TCB* t = oru_next_task(oru_first_task(nullptr)); t; t = oru_next_task(t))
      if (id_of(t) == id) return t;
    return nullptr;
  };
  for (const auto& l : host.decoder.logs) {
    auto word = [&](size_t at) {
      return uint32_t(l.payload[at]) | uint32_t(l.payload[at + 1]) << 8 | uint32_t(l.payload[at + 2]) << 16 |
             uint32_t(l.payload[at + 3]) << 24;
    };
    if (l.code == ORUSTAT_TASK_LOG_CODE) {
      ASSERT_EQ(l.payload.size(), ORUSTAT_TASK_LOG_SIZE - 12);
      EXPECT_EQ(l.payload[28] & 0x4, 0x4);
      // The task's id, then its priority and whether it is suspended.
      const ORU_TCB* t = task_with_id(word(0));
      ASSERT_NE(t, nullptr) << std::hex << word(0);
      EXPECT_EQ(word(16), t->pri) << t->task_name;
      EXPECT_EQ(l.payload[28], 0x4 | (t->suspended ? 0x2 : 0)) << t->task_name;
    } else if (l.code == ORUSTAT_STACK_LOG_CODE) {
      ASSERT_EQ(l.payload.size(), ORUSTAT_STACK_LOG_SIZE - 12);
      EXPECT_EQ(l.payload[24 + 15], 0);  // the name is NUL-padded
      // The task count, the task's id, its stack size and limit, zeros up to the name.
      EXPECT_EQ(word(0), oru_kernel.task_count);
      const std::string name(reinterpret_cast<const char*>(l.payload.data() + 24),
                             strnlen(reinterpret_cast<const char*>(l.payload.data() + 24), 12));
      const ORU_TCB* named = task_with_id(word(4));
      ASSERT_NE(named, nullptr) << name;
      EXPECT_EQ(name, std::string(named->task_name, strnlen(named->task_name, 12)));
      EXPECT_EQ(word(8), named->stack_size) << name;
      EXPECT_EQ(word(12), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(named->stack_limit))) << name;
      EXPECT_EQ(word(16), 0u) << name;
      EXPECT_EQ(word(20), 0u) << name;
    }
  }
  // Disabled: no more packets; enabling twice keeps the first settings.
  const size_t stopped = host.decoder.logs.size();
  chip.run_for(500 * kMs);
  host.pump();
  EXPECT_EQ(host.decoder.logs.size(), stopped);
  host.component([] {
    orustat_enable(1000, 1000, 1);
    orustat_enable(10, 10, 5);
  });
  EXPECT_EQ(orustat_profile()->stack_period_ms, 1000u);
  EXPECT_EQ(orustat_profile()->per_period, 1u);
}

FW_TEST(OruStat, CommandsCheckTheirLengthsAndValues) {
  diag_test::boot(chip);
  Host host(chip);
  Setup(host);
  struct Case {
    std::vector<uint8_t> req;
    std::vector<uint8_t> rsp;  // a single byte: the error code
  };
  std::vector<uint8_t> nine = Req(4, {0});
  nine.push_back(0);
  const Case cases[] = {
      {Req(2, {4}), {20}},
      {Req(2, {0}), {20}},
      {Req(3, {3}), {20}},
      {Req(3, {1}), {75, 12, 3, 0, 1, 0, 0, 0}},
      {Req(3, {1, 0}), {21}},
      {Req(4, {7}), {75, 12, 4, 0}},
      {nine, {21}},
  };
  for (const Case& c : cases) {
    const size_t n = host.decoder.responses.size();
    host.request(c.req);
    ASSERT_EQ(host.decoder.responses.size(), n + 1);
    const auto& r = host.decoder.responses.back();
    if (c.rsp.size() == 1)
      EXPECT_EQ(r[0], c.rsp[0]);
    else
      EXPECT_EQ(r, c.rsp);
  }
  // Command 1 answers nothing; the dump answers status 1 and sends a task packet per task.
  size_t n = host.decoder.responses.size();
  host.request(Req(1, {}));
  EXPECT_EQ(host.decoder.responses.size(), n);
  host.request(Req(2, {3}));
  ASSERT_EQ(host.decoder.responses.size(), n + 1);
  EXPECT_EQ(host.decoder.responses.back(), (std::vector<uint8_t>{75, 12, 2, 0, 1, 0, 0, 0}));
  EXPECT_GE(Count(host, ORUSTAT_TASK_LOG_CODE), 5u);
}

FW_TEST(OruStat, InterruptLocksOfTwentyMicrosecondsAreReported) {
  diag_test::boot(chip);
  Host host(chip);
  Setup(host);
  auto hold = [&](uint64_t ticks) {
    uint32_t recorded = 0;
    host.component([&] {
      boot_debug_features[1] = 1;
      oru_int_lock();
      int calls = 0;
      chip.core().wait_until([&] { return calls++ > 0; }, ticks, ticks * 2);
      oru_int_free();
      boot_debug_features[1] = 0;
      const orustat_intlock_state* s = orustat_intlock();
      recorded = s->ring[(s->index + ORUSTAT_INTLOCK_RECORDS - 1) % ORUSTAT_INTLOCK_RECORDS].ticks;
    });
    return recorded;
  };
  auto reports = [&] {
    size_t n = 0;
    for (const auto& m : host.decoder.messages) n += m.text.rfind("Ints locked for", 0) == 0;
    return n;
  };
  EXPECT_EQ(hold(383), 383u);
  EXPECT_EQ(reports(), 0u);
  EXPECT_EQ(hold(384), 384u);
  ASSERT_EQ(reports(), 1u);
  bool lr = false;
  for (const auto& m : host.decoder.messages) {
    if (m.text.rfind("Ints locked for", 0) == 0) {
      EXPECT_EQ(m.text.substr(0, 22), "Ints locked for 20us b");
    }
    lr |= m.text.rfind("  LockLR=0x", 0) == 0;
  }
  EXPECT_TRUE(lr);
  EXPECT_GE(orustat_intlock()->longest.ticks, 384u);
}

FW_TEST(OruStat, TheRingKeepsFiftyLocks) {
  kernel_test::boot_kernel(chip, [] {
    boot_debug_features[1] = 1;
    for (uint32_t i = 0; i < ORUSTAT_INTLOCK_RECORDS + 1; ++i) {
      orustat_intlock_hook(0x1000 + i);
      orustat_intfree_hook(0x2000 + i);
    }
    boot_debug_features[1] = 0;
    const orustat_intlock_state* s = orustat_intlock();
    EXPECT_EQ(s->index, 1u);
    EXPECT_EQ(s->ring[0].lock_caller, 0x1000u + ORUSTAT_INTLOCK_RECORDS);  // the 51st
    EXPECT_EQ(s->ring[1].lock_caller, 0x1001u);
  });
  chip.run_until_idle();
}

}  // namespace
