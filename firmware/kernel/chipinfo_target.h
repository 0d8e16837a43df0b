// The chip this firmware targets, as the chip-information driver reports it.
#pragma once

#include <cstdint>

constexpr uint32_t CHIPINFO_TARGET_ID = 126;
constexpr uint32_t CHIPINFO_TARGET_FAMILY = 32;
constexpr uint32_t CHIPINFO_TARGET_MODEM_SUPPORT = 255;
constexpr const char CHIPINFO_TARGET_ID_TEXT[] = "SELVARN";  // at most 7 characters
static_assert(sizeof CHIPINFO_TARGET_ID_TEXT <= 8, "the chip-id text holds 7 characters");
