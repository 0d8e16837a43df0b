// Benchmarks of the firmware on the simulated chip. The firmware keeps static
// state and only one chip may exist in a process, so each run of a benchmark
// function boots its own chip in a child process: the child prepares the chip
// (not timed), runs the requested number of iterations (timed with the host's
// steady clock) and sends the time and its counters back; the parent reports
// them as manual time. Register such benchmarks with ->UseManualTime().
#pragma once

#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "chip.h"
#include "child_pipe.h"

namespace sim::bench {

// Counters the child reports (name, value, benchmark::Counter flags).
class Counters {
 public:
  void add(const std::string& name, double value, benchmark::Counter::Flags flags = benchmark::Counter::kDefaults) {
    items_.push_back({name, value, static_cast<int>(flags)});
  }

 private:
  friend struct Wire;
  struct Item {
    std::string name;
    double value;
    int flags;
  };
  std::vector<Item> items_;
};

struct Wire {
  static void put(int fd, const void* p, size_t n) { child_pipe::put(fd, p, n); }
  static bool get(int fd, void* p, size_t n) { return child_pipe::get(fd, p, n); }
  static void send(int fd, double seconds, const Counters& c) {
    put(fd, &seconds, sizeof seconds);
    uint32_t n = static_cast<uint32_t>(c.items_.size());
    put(fd, &n, sizeof n);
    for (const auto& i : c.items_) {
      uint32_t len = static_cast<uint32_t>(i.name.size());
      put(fd, &len, sizeof len);
      put(fd, i.name.data(), len);
      put(fd, &i.value, sizeof i.value);
      put(fd, &i.flags, sizeof i.flags);
    }
  }
  // Reads what the child sent into the benchmark's state; false when it sent nothing.
  static bool receive(int fd, double* seconds, benchmark::State& state) {
    uint32_t n;
    if (!get(fd, seconds, sizeof *seconds) || !get(fd, &n, sizeof n)) return false;
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t len;
      if (!get(fd, &len, sizeof len) || len > 256) return false;
      std::string name(len, '\0');
      double value;
      int flags;
      if (!get(fd, name.data(), len) || !get(fd, &value, sizeof value) || !get(fd, &flags, sizeof flags))
        return false;
      state.counters[name] = benchmark::Counter(value, static_cast<benchmark::Counter::Flags>(flags));
    }
    return true;
  }
};

// In a child process: `work` on a fresh chip, measured in host seconds. The
// parent gets false when the child failed, halted, crashed or sent nothing.
inline bool run_in_child(const std::function<bool(Chip&, double*, Counters&)>& work, double* seconds,
                         benchmark::State& state) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    bool ok = false;
    double s = 0;
    Counters counters;
    try {
      Chip chip;
      ok = work(chip, &s, counters) && !chip.core().halted();
    } catch (const HaltedOnHarness&) {
      ok = false;
    }
    if (ok) Wire::send(fds[1], s, counters);
    close(fds[1]);
    std::fflush(nullptr);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  bool got = Wire::receive(fds[0], seconds, state);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One run of a benchmark function: prepare(chip) untimed (false: the run
// fails), then measure(chip, iterations, counters) timed, in a child process.
inline void run_on_fresh_chip(benchmark::State& state, const std::function<bool(Chip&)>& prepare,
                              const std::function<void(Chip&, uint64_t, Counters&)>& measure) {
  const uint64_t n = static_cast<uint64_t>(state.max_iterations);
  double seconds = 0;
  bool ok = run_in_child(
      [&](Chip& chip, double* s, Counters& counters) {
        if (!prepare(chip)) return false;
        auto start = std::chrono::steady_clock::now();
        measure(chip, n, counters);
        *s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return true;
      },
      &seconds, state);
  if (!ok) {
    state.SkipWithError("the benchmark's chip failed (see its output)");
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds / static_cast<double>(n));
}

}  // namespace sim::bench
