// A marked stand-in inside a namespace: the check must find it by its last name part.
#include <cstdint>

namespace fixture_ns {
// stand-in: fixtureNsStandIn
uint32_t fixtureNsStandIn(void) { return 0; }
}  // namespace fixture_ns
