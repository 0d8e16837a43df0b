// The real entry beside the marked stand-in of marked_overload.cpp.
#include <cstdint>

uint32_t fixtureMarkedEntry(uint8_t value) { return value + 1u; }
