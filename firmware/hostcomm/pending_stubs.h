// Services and devices that are not built yet, with their final names, ids and
// signatures: the chip information device, which the kernel's stand-in driver
// serves until then, and the trace port.
#pragma once

#include <cstdint>

#include "dal_device.h"

// --- Chip information ------------------------------------------------------------------
constexpr DALDEVICEID DALDEVICEID_CHIPINFO = 0x0200006F;


// --- Trace port (wait for the tracer): no stimulus port yet, so registering fails
// and a RAM log keeps its RAM transport.
int tracer_register(void** handle, uint32_t entity, uint32_t protocol);
int tracer_data(void* handle, uint32_t options, uint32_t length, const void* data, ...);
struct pending_tracer_counts {
  uint32_t registers;
  uint32_t data;
};
extern pending_tracer_counts pending_tracer_calls;
