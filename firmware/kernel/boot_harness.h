// Harness side of the firmware boot (tests and the selvarnfw program): the loader
// that places the image at a physical address, as the application processor does
// before it releases reset, and the reset entry for chip.boot().
#pragma once

#include <cstdint>
#include <cstring>

#include "boot.h"
#include "chip.h"
#include "ubsp_layout.h"

namespace boot_harness {

// Moves the image's RAM to load_base and copies the image's low-power copy to its
// place in it; the reset base register then points at load_base.
inline void load_image(sim::Chip& chip, uint32_t load_base = BOOT_LINK_BASE) {
  chip.load_image_at(load_base);
  uint32_t at = BOOT_UBSP_LINK + (load_base - BOOT_LINK_BASE);
  std::memcpy(chip.memory().to_host(at, UBSP_IMAGE_SIZE), ubsp_image, UBSP_IMAGE_SIZE);
}

inline void reset_entry(void*) { boot_reset_handler(); }

// Loads the image and releases reset.
inline void power_on(sim::Chip& chip, uint32_t load_base = BOOT_LINK_BASE) {
  load_image(chip, load_base);
  chip.boot(reset_entry);
}

// Once the start-up has run timer_init, the time of day keeps a periodic timer
// queued and the chip never goes idle again: a boot runs for a bounded stretch of
// virtual time instead (Limit when the firmware is still running).
constexpr uint64_t kBootRunTicks = 100 * 19200;  // 100 ms
inline sim::Core::Stop run_boot(sim::Chip& chip, uint64_t ticks = kBootRunTicks) {
  return chip.run_for(ticks);
}

}  // namespace boot_harness
