#include "pending_stubs.h"

#include "rcinit.h"

pending_image_counts pending_image_calls;

// --- Start-up table placeholders --------------------------------------------------------
void rcinit_placeholder_init(void) { ++pending_image_calls.placeholder_inits; }
void rcinit_placeholder_task(oru_task_param_type) {
  ++pending_image_calls.placeholder_tasks;
  rcinit_handshake_ready();
  for (;;) oru_wait(0x20000000);  // never signalled
}
