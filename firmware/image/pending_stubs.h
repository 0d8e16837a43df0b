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

// --- Radio module interfaces (waiting for each radio module) -----------------------
int pm_get_module_if(radio_module_if* record);

struct pending_image_counts {
  uint32_t placeholder_inits;
  uint32_t placeholder_tasks;
  uint32_t module_getters;
};
extern pending_image_counts pending_image_calls;
