// The radio's built-in NV image: the content of the HAL's NV cache when the host
// downloaded none at cold boot, or when a downloaded image could not be decoded.
// The array is generated at build time by nv_defaults_gen.py.
#pragma once

#include <cstdint>

constexpr uint32_t NV_DEFAULTS_BYTES = 30468;
extern const uint8_t nvDefaults[NV_DEFAULTS_BYTES];
