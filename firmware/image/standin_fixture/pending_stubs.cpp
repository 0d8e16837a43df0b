// A stand-in planted beside its real entry as another overload of the same name: the
// slip the stand-in check must report.
#include <cstdint>

uint32_t fixtureEntry(uint32_t) { return 0; }
uint32_t fixtureOnlyHere(void) { return 0; }
