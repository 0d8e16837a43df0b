// The real entry of the stand-in check's fixture.
#include <cstdint>

uint32_t fixtureEntry(uint8_t value) { return value + 1u; }
uint32_t fixtureOther(void) { return 7; }
