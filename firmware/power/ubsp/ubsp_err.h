// The image's fatal path and error services.
#pragma once

#include <cstdint>

// The fatal path of the image; never returns.
[[noreturn]] void UBSP_ErrFatal(uint32_t line, const char* file, const char* message, uint32_t a1,
                                uint32_t a2, uint32_t a3);
// Saves the register context into the error record (an error inside the error path
// records the reentrancy and stops).
void ubsp_err_context_save(void);
void ubsp_err_register_cb(void (*callback)(void));
void ubsp_err_deregister_cb(void (*callback)(void));
// Clears the error record, registers the remote-error line and runs the
// crash-injection check.
void ubsp_err_init(void);
// An exception in uBSP mode (0 data abort, 1 prefetch abort, 2 undefined
// instruction, 3 reserved, 4 software interrupt) with its return address.
[[noreturn]] void ubsp_exception(uint32_t type, uint32_t return_address);
// The main image's run-time abort: in uBSP mode the image's fatal path, else the
// main image's.
[[noreturn]] void ubsp_err_signal(void);
