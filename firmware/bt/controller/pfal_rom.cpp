/*
 * Passes a routine's address and argument words to the core of the current simulated chip.
 */
#include "pfal_rom.h"

#include "chip.h"

uintptr_t PFAL_SYS_CallRom(uint32_t address, std::initializer_list<uintptr_t> args) {
  return sim::Chip::current().core().call_routine(address, args);
}
