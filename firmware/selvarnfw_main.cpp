// selvarnfw on the simulated chip: powers the chip on, starts the kernel with its
// Main Task and reports what the firmware does until it goes idle.
#include <cinttypes>
#include <cstdio>

#include "chip.h"
#include "oru.h"

namespace {

constexpr uint32_t kMainPriority = 187;
constexpr uint32_t kMainStackWords = 1536;  // 6144 bytes
ORU_TCB main_tcb;
uint32_t main_stack[kMainStackWords];

double virtual_ms() {
  return static_cast<double>(sim::Chip::current().clock().now()) * 1000.0 /
         static_cast<double>(sim::Clock::kTicksPerSecond);
}

void main_task(oru_task_param_type) {
  std::printf("[%10.3f ms] \"%s\" started, priority %" PRIu32 "\n", virtual_ms(),
              oru_self()->task_name, oru_self()->pri);
  std::printf("[%10.3f ms] tasks:", virtual_ms());
  for (ORU_TCB* t = oru_next_task(oru_first_task(nullptr)); t; t = oru_next_task(t))
    std::printf(" \"%s\"(%" PRIu32 ")", t->task_name, t->pri);
  std::printf("\n");
  // The start-up sequence runs here once it exists; until then Main waits.
  for (;;) oru_wait(0x1);
}

void reset_entry(void*) {
  oru_init(0, 0, &main_tcb, main_stack, kMainStackWords, kMainPriority, main_task, 0);
}

}  // namespace

int main() {
  sim::Chip chip;
  std::printf("[%10.3f ms] chip powered on, booting the kernel\n", virtual_ms());
  chip.boot(reset_entry);
  sim::Core::Stop stop = chip.run_until_idle();
  if (stop == sim::Core::Stop::Halted) {
    const sim::HaltInfo& h = chip.halt();
    std::printf("[%10.3f ms] firmware halted: \"%s\" (%s:%" PRIu32 ")\n", virtual_ms(),
                h.message.c_str(), h.file.c_str(), h.line);
    return 1;
  }
  std::printf("[%10.3f ms] every task waits, nothing scheduled: idle (%" PRIu64
              " task switches)\n",
              virtual_ms(), chip.core().switches());
  return 0;
}
