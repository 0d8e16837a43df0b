// Parts of the low-power image that are not built yet, with their final names and
// signatures. Each temporary version records the call.
#pragma once

#include <cstdint>

// --- Low-power image fatal path --------------------------------------------------
// Until the image's own error record exists, its fatal path stops the core with
// the message, file and line.
[[noreturn]] void UBSP_ErrFatal(uint32_t line, const char* file, const char* message, uint32_t a1,
                                uint32_t a2, uint32_t a3);
void ubsp_err_context_save(void);

// --- The image's RAM log "ubsp_ulog" ----------------------------------------------
// Until its CMEM log exists, lines are only counted.
void ubsp_ulog_printf(uint32_t nargs, const char* format, ...);

struct ubsp_pending_counts {
  uint32_t UBSP_ErrFatal;
  uint32_t ubsp_err_context_save;
  uint32_t ubsp_ulog_printf;
};
extern ubsp_pending_counts ubsp_pending_calls;
