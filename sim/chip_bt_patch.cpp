/*
 * Clears the patch window latches from a wake listener, so they hold zero after a wake; the
 * listener leaves the RAM alone.
 */
#include "chip_bt_patch.h"

#include "chip.h"
#include "chip_spm.h"

namespace sim {

void build_bt_patch(Chip& chip) {
  AddressSpace& m = chip.memory();
  m.add_ram("bt_patch_ram", kBtPatchRamBase, kBtPatchRamSize);
  for (uint32_t i = 0; i < kBtPatchRegCount; ++i) (void)m.reg(kBtPatchRegBase + 4 * i);
  chip.spm().add_wake_listener([&m] {
    for (uint32_t i = 0; i < kBtPatchRegCount; ++i) m.hw_set(kBtPatchRegBase + 4 * i, 0);
  });
}

}  // namespace sim
