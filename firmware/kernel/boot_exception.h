// The boot area's handlers of the processor exceptions other than IRQ and FIQ:
// each captures the crash context and reports the faulting address through the
// fatal path.
#pragma once

#include <cstdint>

enum boot_exception_type : uint32_t {
  BOOT_EXCEPTION_DATA_ABORT = 0,
  BOOT_EXCEPTION_PREFETCH_ABORT = 1,
  BOOT_EXCEPTION_UNDEFINED = 2,
  BOOT_EXCEPTION_RESERVED = 3,
  BOOT_EXCEPTION_SWI = 4,
};

// Installs the five vectors on the core (the reset handler's first step).
void boot_exception_vectors_init(void);
// Takes the fatal path's guard and ends in it with the type's line and message
// and the address as first argument.
[[noreturn]] void boot_exception_report(uint32_t type, uint32_t address);
// The return address the last exception entry saved (0 before any).
uint32_t boot_exception_saved_lr(void);
