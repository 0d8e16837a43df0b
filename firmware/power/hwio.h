// Register-space mapping driver (device 0x02000070): the chip's register regions
// that the firmware may touch, mapped by name or by physical base, with their
// user counts.
#pragma once

#include <cstdint>

#include "dal_hwio.h"

constexpr uint16_t HWIO_USERS_PERMANENT = 0xFFFF;

// Maps the physical base through the mapping driver; without that driver the
// physical address is the address. Returns 0 when the mapping fails.
uint32_t hwio_map_base(uint32_t phys);

// Users of a region by name (tests and state dumps); -1 when unknown.
int32_t hwio_region_users(const char* name);

extern const DALREG_DriverInfo DALHWIO_DriverInfo;
