// The link manager's fuzz targets' scene: the firmware booted once in the process
// with a test task above the link-manager workloop, the host's command and ACL
// ports open and the boot's events read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "chip.h"
#include "diag_test_support.h"
#include "llm_test_task.h"

namespace llm_fuzz {

struct Firmware {
  sim::Chip chip;
  sim::SmemPeer* apps = nullptr;
  int cmd = -1;
  Firmware() {
    apps = &diag_test::boot(chip, 230);
    cmd = apps->open_port("APPS_PYXA_BT_CMD", 6, 8192);
    (void)apps->open_port("APPS_PYXA_BT_ACL", 6, 8192);
    chip.run_until_idle();
    (void)apps->read_packets(cmd);
  }
  // Runs `work` on the test task (firmware code runs on the firmware's tasks only);
  // aborts when it did not finish.
  void on_task(std::function<void()> work) {
    const bool done = llm_test::run_on_test_task(chip, std::move(work), sim::Clock::kTicksPerSecond);
    chip.run_until_idle();
    if (!done) {
      std::fprintf(stderr, "the test task did not finish its work\n");
      std::abort();
    }
  }
  // Aborts, so that the fuzzer keeps the input, when the firmware stopped.
  void check_running() {
    if (!chip.core().halted()) return;
    std::fprintf(stderr, "firmware halted: %s\n", chip.halt().message.c_str());
    std::abort();
  }
};

inline Firmware& firmware() {
  static Firmware* fw = new Firmware;
  return *fw;
}

// One input of a target that plays what the baseband received: a head of `head`
// bytes and at most `max_payload` more, kept in *in / *in_size for `receive`, which
// runs on the test task; then the firmware settles, the host's events are dropped,
// and a core that stopped is a finding.
inline int receive_input(const uint8_t* data, size_t size, size_t head, size_t max_payload, const uint8_t** in,
                         size_t* in_size, void (*receive)()) {
  if (size < head || size > head + max_payload) return 0;
  Firmware& fw = firmware();
  *in = data;
  *in_size = size;
  fw.on_task(receive);
  fw.chip.run_until_idle();
  (void)fw.apps->read_packets(fw.cmd);
  fw.check_running();
  return 0;
}

}  // namespace llm_fuzz
