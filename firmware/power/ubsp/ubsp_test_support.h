// Runs a scenario on the simulated core with the low-power image copied to CMEM and
// its pool set up (0x600 bytes), without the main image.
#pragma once

#include <cstring>

#include "chip.h"
#include "ubsp.h"

namespace ubsp_test {

inline void (*&scenario())() {
  static void (*body)() = nullptr;
  return body;
}

inline void boot(sim::Chip& chip, void (*body)()) {
  scenario() = body;
  std::memcpy(chip.memory().to_host(UBSP_CMEM_BASE, UBSP_IMAGE_SIZE), ubsp_image, UBSP_IMAGE_SIZE);
  chip.boot([](void*) {
    ubsp_cmem_init(0x600);
    scenario()();
  });
}

}  // namespace ubsp_test
