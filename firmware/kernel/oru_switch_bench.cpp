// Task switches per host second: a signal ping-pong between two tasks through
// oru_set_sigs / oru_wait on the simulated core.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "chip.h"
#include "oru.h"

namespace {

struct Slot {
  ORU_TCB tcb{};
  uint32_t stack[512]{};
};
Slot main_slot, ping_slot, pong_slot;
uint64_t g_rounds = 0;
constexpr uint32_t kStartLine = 40;

void pong(oru_task_param_type) {
  for (;;) {
    oru_wait(0x1);
    oru_clr_sigs(oru_self(), 0x1);
    oru_set_sigs(&ping_slot.tcb, 0x1);
  }
}

void ping(oru_task_param_type) {
  for (;;) {
    oru_wait(0x2);  // one round per run of the harness
    oru_clr_sigs(oru_self(), 0x2);
    for (uint64_t i = 0; i < g_rounds; ++i) {
      oru_set_sigs(&pong_slot.tcb, 0x1);  // pong is more important: switch
      oru_wait(0x1);                       // back to pong's answer: switch
      oru_clr_sigs(oru_self(), 0x1);
    }
  }
}

void start_irq() {
  sim::InterruptController& ic = sim::Chip::current().interrupts();
  uint32_t id = ic.acknowledge(sim::InterruptController::kIrq);
  oru_set_sigs(&ping_slot.tcb, 0x2);
  ic.end_of_interrupt(id);
}

void main_task(oru_task_param_type) {
  oru_set_interrupt_handler(0, start_irq);
  oru_def_task(&ping_slot.tcb, ping_slot.stack, sizeof ping_slot.stack, 50, ping, 0, "ping", 0);
  oru_def_task(&pong_slot.tcb, pong_slot.stack, sizeof pong_slot.stack, 60, pong, 0, "pong", 0);
  for (;;) oru_wait(0x80000000u);
}

void boot(void*) {
  oru_init(0, 0, &main_slot.tcb, main_slot.stack, 512, 100, main_task, 0);
}

void BM_SignalPingPong(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        sim::InterruptController& ic = chip.interrupts();
        ic.set_group_enabled(sim::InterruptController::kIrq, true);
        ic.set_edge(kStartLine, true);
        ic.set_enabled(kStartLine, true);
        chip.boot(boot);
        return chip.run_until_idle() == sim::Core::Stop::Idle;
      },
      [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        g_rounds = iterations;
        uint64_t before = chip.core().switches();
        chip.interrupts().pulse(kStartLine);
        chip.run_until_idle();
        counters.add("switches/s", static_cast<double>(chip.core().switches() - before),
                     benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_SignalPingPong)->UseManualTime();

}  // namespace
