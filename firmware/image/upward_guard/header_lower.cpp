// A lower layer that uses a constant of a header above it, for the header guard's test.
#include <cstdint>

#include "header_above/upward_guard_limits.h"

uint32_t upward_guard_header_lower(uint32_t n) { return n < kUpwardGuardLimit ? n : kUpwardGuardLimit; }
