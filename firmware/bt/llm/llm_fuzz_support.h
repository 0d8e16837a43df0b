// The link manager's fuzz targets' scene: the firmware booted once in the process
// with the host's command and ACL ports open and the boot's events read.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "boot_harness.h"
#include "chip.h"

namespace llm_fuzz {

struct Firmware {
  sim::Chip chip;
  sim::SmemPeer* apps = nullptr;
  int cmd = -1;
  Firmware() {
    apps = &boot_harness::power_on(chip);
    boot_harness::run_boot(chip);
    cmd = apps->open_port("APPS_PYXA_BT_CMD", 6, 8192);
    (void)apps->open_port("APPS_PYXA_BT_ACL", 6, 8192);
    chip.run_until_idle();
    (void)apps->read_packets(cmd);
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

}  // namespace llm_fuzz
