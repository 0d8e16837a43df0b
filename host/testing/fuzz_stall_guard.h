// For fuzz targets whose code under test may block in a system call (an open or a read
// of a FIFO): a call that has not returned after a few seconds is a finding.
//
// The fuzzer's own time-out alarm is no help there: it interrupts the blocked call,
// which then fails with EINTR and makes a hang look like a refused input. While a
// StallGuard lives, the calling thread blocks that alarm and a watchdog thread (which
// takes the alarm instead, and which the fuzzer ignores) aborts the process once the
// guarded call has run for kStallSeconds, so libFuzzer saves the input as a crash.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace fuzzing {

class StallGuard {
 public:
  static constexpr int64_t kStallSeconds = 5;

  explicit StallGuard(const char* what) {
    start_watchdog(what);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &previous_);
    started() = now_seconds();
  }
  ~StallGuard() {
    started() = 0;
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  StallGuard(const StallGuard&) = delete;
  StallGuard& operator=(const StallGuard&) = delete;

 private:
  // Monotonic whole seconds, never 0.
  static int64_t now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + 1;
  }
  static std::atomic<int64_t>& started() {
    static std::atomic<int64_t> value{0};
    return value;
  }
  static void* watch(void* what) {
    for (;;) {
      usleep(100 * 1000);
      int64_t at = started().load();
      if (at != 0 && now_seconds() - at >= kStallSeconds) {
        fprintf(stderr, "%s has not returned for %lld s\n", static_cast<const char*>(what),
                static_cast<long long>(kStallSeconds));
        abort();
      }
    }
  }
  static void start_watchdog(const char* what) {
    static bool running = [what] {
      pthread_t thread;
      if (pthread_create(&thread, nullptr, watch, const_cast<char*>(what)) != 0) abort();
      pthread_detach(thread);
      return true;
    }();
    (void)running;
  }

  sigset_t previous_;
};

}  // namespace fuzzing
