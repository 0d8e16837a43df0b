// Entries of components that are not built yet, with their final names and
// signatures; the image's tables and links use them until each component lands.
// Each temporary version records its calls.
#pragma once

#include <cstdint>

#include "oru.h"
#include "tmc.h"

// --- Start-up table entries whose components are not built yet ---------------------
void rcinit_placeholder_init(void);                       // does nothing yet
void rcinit_placeholder_task(oru_task_param_type param);  // handshake, then waits

struct pending_image_counts {
  uint32_t placeholder_inits;
  uint32_t placeholder_tasks;
};
extern pending_image_counts pending_image_calls;
