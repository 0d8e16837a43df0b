// Bulk zeroing of the chip's RAM. The RAM is an anonymous private mapping, so whole
// pages are given back to the host instead of written: they read as zero again and
// cost nothing until touched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {
// Zeroes host memory of the chip's RAM.
void clear_host_ram(void* p, size_t n);
}  // namespace sim

// Firmware side: zeroes [address, address + len) of a RAM region (a fault is recorded
// as for any access outside the map).
void chip_zero(uint32_t address, uint32_t len);
