// A marker with words after the name: still a marker.
#include <cstdint>

// stand-in: fixtureTextStandIn (until its owner's module lands)
uint32_t fixtureTextStandIn(void) { return 0; }
