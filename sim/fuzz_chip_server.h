// A booted simulated chip for libFuzzer targets, kept in a child process.
//
// Firmware code keeps static state, so a process boots the firmware once. The
// fuzzer's process never builds a chip: it starts a server child (a new image of the
// same program, see spawn()) that boots one and then runs input after input on it
// while the chip's state allows. The child answers
// each input with its verdict and the coverage counters the input hit, which the
// fuzzer's process merges into its own, so libFuzzer is steered by the firmware code
// that ran in the child. An input whose verdict asks for a fresh chip (a named fatal
// halt, a layout written before reset) ends the child; the next input gets a new one.
//
// A failed check, a failed boot or a child that dies (a host crash, a sanitizer
// report on the shared standard error) aborts the fuzzer's process, so libFuzzer
// saves the input as a finding. A child that hangs runs into the fuzzer's time-out;
// it dies with its parent.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chip.h"

// The inline 8-bit coverage counters of the program. The target links with
// -Wl,--wrap=__sanitizer_cov_8bit_counters_init (see firmware/hostcomm/CMakeLists.txt), so
// the instrumentation's registration of its counters passes through here on its way
// to libFuzzer. (Naming the section's own start and end symbols instead stops the
// instrumentation from registering them at all.)
namespace sim::fuzzing::detail {
inline uint8_t* g_counters = nullptr;
inline size_t g_counter_count = 0;
// In a server process: the pipe ends it serves on (-1 in the fuzzer's process).
inline int g_serve_in = -1;
inline int g_serve_out = -1;
}  // namespace sim::fuzzing::detail
extern "C" void __real___sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
// Defined here, not inline: a target includes this header from its one source file.
extern "C" __attribute__((used)) void __wrap___sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop) {
  // One program, one section: the last registration is the whole of it.
  sim::fuzzing::detail::g_counters = start;
  sim::fuzzing::detail::g_counter_count = static_cast<size_t>(stop - start);
  __real___sanitizer_cov_8bit_counters_init(start, stop);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// A server process (started by ChipServer::spawn) runs the target's callback once with no
// input: it reaches the target's ChipServer, which then serves on the inherited pipes and
// never returns.
extern "C" __attribute__((used)) int LLVMFuzzerInitialize(int*, char***) {
  const char* fds = std::getenv("CHIP_SERVER_FDS");
  if (!fds) return 0;
  int in = -1, out = -1;
  if (std::sscanf(fds, "%d,%d", &in, &out) != 2 || in < 0 || out < 0) _exit(3);
  unsetenv("CHIP_SERVER_FDS");
  sim::fuzzing::detail::g_serve_in = in;
  sim::fuzzing::detail::g_serve_out = out;
  LLVMFuzzerTestOneInput(nullptr, 0);
  _exit(3);
}

namespace sim::fuzzing {

enum class Verdict : uint8_t {
  Keep,    // the checks held; the chip serves the next input
  Fresh,   // the checks held, but the next input needs a freshly booted chip
  Failed,  // a check failed: a finding
};

struct Result {
  Verdict verdict = Verdict::Keep;
  std::string why;  // for Failed: what did not hold
};

class ChipServer {
 public:
  // `boot` runs in a new child on its fresh chip and returns why the boot failed
  // ("" when it did not); `run` runs one input on that chip.
  using Boot = std::function<std::string(Chip&)>;
  using Run = std::function<Result(Chip&, const uint8_t*, size_t)>;

  // With `snapshot`, every input runs on a copy of the booted chip (a fork of the
  // child), so it sees the boot's state whatever the inputs before it did.
  ChipServer(Boot boot, Run run, bool snapshot = false)
      : boot_(std::move(boot)), run_(std::move(run)), snapshot_(snapshot) {}

  // One input, from the fuzzer's callback.
  void test_one(const uint8_t* data, size_t size) {
    if (detail::g_serve_in >= 0) serve(detail::g_serve_in, detail::g_serve_out);
    if (pid_ < 0) spawn();
    const uint32_t n = static_cast<uint32_t>(size);
    if (!put(to_child_, &n, sizeof n) || !put(to_child_, data, n)) died();
    uint8_t verdict;
    uint32_t why_len, hits;
    if (!get(from_child_, &verdict, 1) || !get(from_child_, &why_len, sizeof why_len)) died();
    std::string why(why_len, '\0');
    if ((why_len && !get(from_child_, &why[0], why_len)) || !get(from_child_, &hits, sizeof hits))
      died();
    hit_buf_.resize(hits);
    if (hits && !get(from_child_, hit_buf_.data(), hits * sizeof(Hit))) died();
    uint8_t* counters = detail::g_counters;
    const size_t count = detail::g_counter_count;
    for (const Hit& h : hit_buf_)
      if (h.index < count) counters[h.index] |= h.value;
    if (verdict == static_cast<uint8_t>(Verdict::Failed)) {
      std::fprintf(stderr, "chip server: a check failed: %s\n", why.c_str());
      std::abort();
    }
    if (verdict == static_cast<uint8_t>(Verdict::Fresh)) reap();
  }

 private:
  struct Hit {
    uint32_t index;
    uint8_t value;
  } __attribute__((packed));

  static bool put(int fd, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n) {
      ssize_t w = write(fd, c, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      c += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  static bool get(int fd, void* p, size_t n) {
    char* c = static_cast<char*>(p);
    while (n) {
      ssize_t r = read(fd, c, n);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      c += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }

  // The server is a new process image of this program (fork, then exec): the fuzzer's
  // process has threads of its own, and a plain fork child can inherit a lock one of them
  // held (the sanitizer allocator's), which hangs or breaks the child's next allocation.
  // The new image takes its pipe ends from CHIP_SERVER_FDS and serves from
  // LLVMFuzzerInitialize, before the fuzzer starts anything.
  void spawn() {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) std::abort();
    fcntl(down[1], F_SETFD, FD_CLOEXEC);
    fcntl(up[0], F_SETFD, FD_CLOEXEC);
    // Built before the fork: between fork and exec the child only makes system calls.
    std::string fds = "CHIP_SERVER_FDS=" + std::to_string(down[0]) + "," + std::to_string(up[1]);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "CHIP_SERVER_FDS=", 16) != 0) env.push_back(*e);
    env.push_back(&fds[0]);
    env.push_back(nullptr);
    char path[] = "/proc/self/exe";
    char* argv[] = {path, nullptr};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execve(path, argv, env.data());
      _exit(127);
    }
    close(down[0]);
    close(up[1]);
    pid_ = pid;
    to_child_ = down[1];
    from_child_ = up[0];
  }

  void reap() {
    close(to_child_);
    close(from_child_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "chip server: the child ended with status 0x%x\n", status);
      std::abort();
    }
  }

  [[noreturn]] void died() {
    close(to_child_);
    int status = 0;
    waitpid(pid_, &status, 0);
    if (WIFSIGNALED(status))
      std::fprintf(stderr, "chip server: the child died of signal %d (%s)\n", WTERMSIG(status),
                   strsignal(WTERMSIG(status)));
    else
      std::fprintf(stderr, "chip server: the child exited with status %d\n", WEXITSTATUS(status));
    std::abort();
  }

  static bool reply(int out, const Result& r, const std::vector<Hit>& hits) {
    const uint8_t verdict = static_cast<uint8_t>(r.verdict);
    const uint32_t why_len = static_cast<uint32_t>(r.why.size());
    const uint32_t hit_count = static_cast<uint32_t>(hits.size());
    return put(out, &verdict, 1) && put(out, &why_len, sizeof why_len) &&
           put(out, r.why.data(), why_len) && put(out, &hit_count, sizeof hit_count) &&
           put(out, hits.data(), hits.size() * sizeof(Hit));
  }

  // Runs one input on the chip and answers it (with the counters it hit).
  Result answer(Chip& chip, const std::vector<uint8_t>& input, int out) {
    Result r = run_(chip, input.data(), input.size());
    std::vector<Hit> hits;
    uint8_t* counters = detail::g_counters;
    for (size_t i = 0; i < detail::g_counter_count; ++i)
      if (counters[i]) hits.push_back({static_cast<uint32_t>(i), counters[i]});
    if (counters) std::memset(counters, 0, detail::g_counter_count);
    // A snapshot's chip ends with its input anyway.
    if (snapshot_ && r.verdict == Verdict::Fresh) r.verdict = Verdict::Keep;
    if (!reply(out, r, hits)) _exit(1);
    return r;
  }

  // The child: boots, then serves inputs until one asks for a fresh chip. With
  // snapshots, every input runs in a fork of the booted child and ends with it.
  [[noreturn]] void serve(int in, int out) {
    auto* chip = new Chip;  // never destroyed: the process ends with it
    const std::string boot_failure = boot_(*chip);
    if (snapshot_ && detail::g_counters) std::memset(detail::g_counters, 0, detail::g_counter_count);
    std::vector<uint8_t> input;
    for (;;) {
      uint32_t n;
      if (!get(in, &n, sizeof n)) _exit(0);
      input.resize(n);
      if (n && !get(in, input.data(), n)) _exit(0);
      trace(input);
      if (!boot_failure.empty()) {
        reply(out, {Verdict::Failed, "the boot failed: " + boot_failure}, {});
        _exit(0);
      }
      if (!snapshot_) {
        if (answer(*chip, input, out).verdict != Verdict::Keep) {
          std::fflush(nullptr);
          _exit(0);
        }
        continue;
      }
      std::fflush(nullptr);
      pid_t pid = fork();
      if (pid < 0) _exit(1);
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        answer(*chip, input, out);
        std::fflush(nullptr);
        _exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
      // It died before it answered (its report is on the standard error).
      const std::string why = WIFSIGNALED(status)
                                  ? "the input's process died of signal " + std::to_string(WTERMSIG(status)) +
                                        " (" + strsignal(WTERMSIG(status)) + ")"
                                  : "the input's process exited with status " + std::to_string(WEXITSTATUS(status));
      reply(out, {Verdict::Failed, why}, {});
      _exit(0);
    }
  }

  // With CHIP_SERVER_TRACE=DIR, the child appends each input it takes to DIR/<child pid>
  // (a 32-bit length, then the bytes): a finding that needs the inputs before it (the
  // chip's state) replays by splitting that file and passing the pieces to the target
  // in order.
  static void trace(const std::vector<uint8_t>& input) {
    static FILE* f = [] {
      const char* dir = std::getenv("CHIP_SERVER_TRACE");
      if (!dir || !*dir) return static_cast<FILE*>(nullptr);
      return std::fopen((std::string(dir) + "/" + std::to_string(getpid())).c_str(), "wb");
    }();
    if (!f) return;
    const uint32_t n = static_cast<uint32_t>(input.size());
    std::fwrite(&n, sizeof n, 1, f);
    if (n) std::fwrite(input.data(), 1, n, f);
    std::fflush(f);
  }

  Boot boot_;
  Run run_;
  bool snapshot_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::vector<Hit> hit_buf_;
};

}  // namespace sim::fuzzing
