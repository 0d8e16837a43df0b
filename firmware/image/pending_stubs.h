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
int fm_get_module_if(radio_module_if* record);

// --- Crash log report (waiting for the crash log service) --------------------------
void err_crash_log_record(void);

struct pending_image_counts {
  uint32_t placeholder_inits;
  uint32_t placeholder_tasks;
  uint32_t module_getters;
  uint32_t crash_log_record;
};
extern pending_image_counts pending_image_calls;
