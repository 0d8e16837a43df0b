// Firmware tests on the simulated chip, one child process per test.
//
// Firmware code keeps static state (kernel record, task lists, heaps), so a test
// that boots the firmware must not share its process with another one. FW_TEST
// defines a GoogleTest case whose body runs in a forked child on a fresh chip; the
// child's assertion results, an unexpected halt of the core, a crash and (under
// AddressSanitizer) leaks are reported back to the parent's test. This holds
// under ctest and when a test program is run by hand with many tests.
//
//   FW_TEST(OruTasks, EqualPrioritiesLaterDefinedRunsFirst) {
//     chip.boot(...);                 // `chip` is the child's fresh sim::Chip
//     chip.run_until_idle();
//     EXPECT_EQ(...);
//   }
//
// A test that expects the core to halt reads chip.halt(); a halt nobody read is a
// failure. SIM_NO_FORK=1 runs the body in-process (for a debugger; then run one
// test per process, e.g. with --gtest_filter).
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chip.h"
#include "child_pipe.h"

#if SIM_SANITIZE_ADDRESS
#include <sanitizer/lsan_interface.h>
#endif

// Present only when the program links the coverage runtime (gcc --coverage).
extern "C" __attribute__((weak)) void __gcov_dump(void);

namespace sim::testing {

namespace detail {

using child_pipe::get;
using child_pipe::put;
inline void put_string(int fd, const std::string& s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  put(fd, &n, sizeof n);
  put(fd, s.data(), n);
}
inline bool get_string(int fd, std::string* s) {
  uint32_t n;
  if (!get(fd, &n, sizeof n)) return false;
  s->resize(n);
  return n == 0 || get(fd, &(*s)[0], n);
}

// Runs the body on a fresh chip; returns the failures it produced.
inline void run_body(void (*body)(Chip&), ::testing::TestPartResultArray* results) {
  ::testing::ScopedFakeTestPartResultReporter reporter(
      ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, results);
  {
    Chip chip;
    // The air capture (WLAN_AIR_PCAP_DIR) is named after the test.
    if (const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info())
      chip.wlan().medium().set_capture_name(std::string(t->test_suite_name()) + "." + t->name());
    try {
      body(chip);
    } catch (const HaltedOnHarness& h) {
      ADD_FAILURE() << "firmware halted on the harness stack: " << h.info.message << " ("
                    << h.info.file << ":" << h.info.line << ")";
      chip.halt();
    }
    if (chip.core().halted() && !chip.halt_seen()) {
      const HaltInfo& h = chip.core().halt_info();
      ADD_FAILURE() << "the core halted: \"" << h.message << "\" (" << h.file << ":" << h.line
                    << ") args " << h.args[0] << " " << h.args[1] << " " << h.args[2];
    }
  }
#if SIM_SANITIZE_ADDRESS
  if (__lsan_do_recoverable_leak_check()) ADD_FAILURE() << "memory leaked (see the report above)";
#endif
}

}  // namespace detail

inline void run_isolated(void (*body)(Chip&)) {
  if (const char* nf = std::getenv("SIM_NO_FORK"); nf && *nf == '1') {
    static bool ran = false;
    if (ran) {
      FAIL() << "SIM_NO_FORK=1 runs one firmware test per process: the firmware's static "
                "state of the previous test would leak into this one; select one test with "
                "--gtest_filter";
    }
    ran = true;
    ::testing::TestPartResultArray results;
    detail::run_body(body, &results);
    for (int i = 0; i < results.size(); ++i) {
      const auto& r = results.GetTestPartResult(i);
      ADD_FAILURE_AT(r.file_name() ? r.file_name() : "?", r.line_number()) << r.message();
    }
    return;
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::testing::TestPartResultArray results;
    detail::run_body(body, &results);
    for (int i = 0; i < results.size(); ++i) {
      const auto& r = results.GetTestPartResult(i);
      int32_t line = r.line_number();
      detail::put(fds[1], &line, sizeof line);
      detail::put_string(fds[1], r.file_name() ? r.file_name() : "?");
      detail::put_string(fds[1], r.message());
    }
    close(fds[1]);
    std::fflush(nullptr);
    // A coverage build's counters are written at exit, which _exit skips.
    if (__gcov_dump) __gcov_dump();
    _exit(0);
  }
  close(fds[1]);
  for (;;) {
    int32_t line;
    std::string file, message;
    if (!detail::get(fds[0], &line, sizeof line) || !detail::get_string(fds[0], &file) ||
        !detail::get_string(fds[0], &message))
      break;
    ADD_FAILURE_AT(file.c_str(), line) << message;
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status))
    ADD_FAILURE() << "the firmware test process died of signal " << WTERMSIG(status) << " ("
                  << strsignal(WTERMSIG(status)) << ")";
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    ADD_FAILURE() << "the firmware test process exited with status " << WEXITSTATUS(status);
}

}  // namespace sim::testing

#define FW_TEST(suite, name)                                          \
  static void suite##_##name##_FwBody(::sim::Chip& chip);             \
  TEST(suite, name) { ::sim::testing::run_isolated(&suite##_##name##_FwBody); } \
  static void suite##_##name##_FwBody([[maybe_unused]] ::sim::Chip& chip)
