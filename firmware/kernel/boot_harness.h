// Harness side of the firmware boot (tests and the selvarnfw program): the loader
// that places the image at a physical address, as the application processor does
// before it releases reset, and the reset entry for chip.boot().
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "boot.h"
#include "chip.h"
#include "image_links.h"
#include "peer_smem.h"
#include "power_drivers.h"
#include "ubsp_layout.h"

namespace boot_harness {

// Moves the image's RAM to load_base and copies the image's low-power copy to its
// place in it; the reset base register then points at load_base. The image's tables
// and links come with it: they reach the kernel here.
inline void load_image(sim::Chip& chip, uint32_t load_base = BOOT_LINK_BASE) {
  image_install_links();
  chip.load_image_at(load_base);
  uint32_t at = BOOT_UBSP_LINK + (load_base - BOOT_LINK_BASE);
  std::memcpy(chip.memory().to_host(at, UBSP_IMAGE_SIZE), ubsp_image, UBSP_IMAGE_SIZE);
}

inline void reset_entry(void*) { boot_reset_handler(); }

// The application processor's boot lays out the shared-memory block (with the
// partitions shared with this processor) before it releases reset.
inline sim::SmemPeer& bring_up_shared_memory(sim::Chip& chip) {
  auto peer = std::make_unique<sim::SmemPeer>(0);
  sim::SmemPeer& apps = *peer;
  chip.add_peer(std::move(peer));
  apps.lay_out(true);
  apps.set_version(107, 0x20000);  // its packet-channel protocol version
  return apps;
}

// Loads the image, lays out shared memory and releases reset; returns the
// application processor.
inline sim::SmemPeer& power_on(sim::Chip& chip, uint32_t load_base = BOOT_LINK_BASE) {
  power_register_drivers();  // the platform drivers join the image's driver list
  load_image(chip, load_base);
  sim::SmemPeer& apps = bring_up_shared_memory(chip);
  chip.boot(reset_entry);
  return apps;
}

// Once the start-up has run timer_init, the time of day keeps a periodic timer
// queued and the chip never goes idle again (run_until_idle ends on the periodic
// stop): a boot runs for a fixed stretch of virtual time (Limit when the firmware
// is still running), so that every boot test sees the same tick.
constexpr uint64_t kBootRunTicks = 100 * 19200;  // 100 ms
inline sim::Core::Stop run_boot(sim::Chip& chip, uint64_t ticks = kBootRunTicks) {
  return chip.run_for(ticks);
}

}  // namespace boot_harness
