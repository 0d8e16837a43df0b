// The Bluetooth core's code patch windows: ten window registers at 0xfb205000..
// 0xfb205024 (inside the WLAN clock-control block's address range; plain latches
// that store and read back) and the 512-byte patch RAM at 0xfb2d0000. A power
// collapse clears the window registers; the patch RAM keeps its contents.
#pragma once

#include <cstdint>

namespace sim {

class Chip;

constexpr uint32_t kBtPatchRegBase = 0xfb205000;
constexpr uint32_t kBtPatchRegCount = 10;
constexpr uint32_t kBtPatchRamBase = 0xfb2d0000;
constexpr uint32_t kBtPatchRamSize = 0x200;

// Adds the patch RAM and makes the window registers lose their values at a power
// collapse (built after the WLAN blocks and the power controller).
void build_bt_patch(Chip& chip);

}  // namespace sim
