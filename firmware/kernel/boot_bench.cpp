// Host time of a cold boot to "rcinit:initgroups": every iteration boots a fresh
// chip in a child process (the firmware's static state is one boot's), so the
// figure includes one fork.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "boot_harness.h"
#include "pending_stubs.h"
#include "rcevt.h"

namespace {

void BM_ColdBootToInitgroups(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      sim::Chip chip;
      boot_harness::power_on(chip);
      bool idle = chip.run_until_idle() == sim::Core::Stop::Idle;
      _exit(idle && rcevt_get_count_name("rcinit:initgroups") == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("boot failed");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_ColdBootToInitgroups)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
