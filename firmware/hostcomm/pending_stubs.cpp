// Services of components that are not built yet, with their final names and
// signatures. Each records its calls.
#include "pending_stubs.h"


// --- Trace port: no stimulus port until the tracer is built ------------------------------
pending_tracer_counts pending_tracer_calls;
int tracer_register(void** handle, uint32_t, uint32_t) {
  ++pending_tracer_calls.registers;
  if (handle) *handle = nullptr;
  return 1;
}
int tracer_data(void* handle, uint32_t, uint32_t, const void*, ...) {
  ++pending_tracer_calls.data;
  return handle ? 0 : 1;
}
