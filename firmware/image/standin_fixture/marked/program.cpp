// A program that links the marked stand-ins of the fixture; none is on an allowed list.
#include <cstdint>

namespace fixture_ns {
uint32_t fixtureNsStandIn(void);
}
uint32_t fixtureTextStandIn(void);
uint32_t fixtureMarkedEntry(uint8_t value);

int main() { return static_cast<int>(fixture_ns::fixtureNsStandIn() + fixtureTextStandIn() + fixtureMarkedEntry(1) - 2); }
