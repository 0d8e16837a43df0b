// Where the kernel's RAM log records go: the RAM log service (firmware/hostcomm)
// registers its printf writer when it starts. Until then a record is dropped, as a
// write to a log not yet created is.
#pragma once

#include <stdarg.h>

#include <cstdint>

typedef int32_t (*ulog_route_vprintf)(void* log, uint32_t nargs, const char* format, va_list ap);

// Installs the writer (null: records are dropped again).
void ulog_route_register(ulog_route_vprintf writer);
// A printf record of 32-bit arguments into the log; -1 when no writer is installed.
int32_t ulog_route_printf(void* log, uint32_t nargs, const char* format, ...);
