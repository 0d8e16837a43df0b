// A marked stand-in whose name a real function also defines, as another overload.
#include <cstdint>

// stand-in: fixtureMarkedEntry
uint32_t fixtureMarkedEntry(uint32_t) { return 0; }
