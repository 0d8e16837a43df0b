#include "pending_stubs.h"

#include "chip.h"

ubsp_pending_counts ubsp_pending_calls;

void UBSP_ErrFatal(uint32_t line, const char* file, const char* message, uint32_t a1, uint32_t a2,
                   uint32_t a3) {
  ++ubsp_pending_calls.UBSP_ErrFatal;
  sim::Chip::current().core().halt(message, file, line, a1, a2, a3);
}

void ubsp_err_context_save(void) { ++ubsp_pending_calls.ubsp_err_context_save; }

void ubsp_ulog_printf(uint32_t, const char*, ...) { ++ubsp_pending_calls.ubsp_ulog_printf; }
