// Start of the radio modules by the "tmc" task: the module-interface getters in
// their fixed order, then the set-up, init and start entries of every module.
#pragma once

#include <cstdint>

// A module's entries; any may be unset. Entries return 0 on success.
struct radio_module_if {
  int (*setup)(void);
  int (*init)(void);
  int (*start)(void);
  int (*stop)(void);
  int (*enter)(void);  // power collapse entry
  int (*exit)(void);   // power collapse exit
  int (*sleep)(void);
  int (*wake)(void);
};

enum radio_module_id { RADIO_MODULE_PM, RADIO_MODULE_CXM, RADIO_MODULE_BT, RADIO_MODULE_WLAN,
                       RADIO_MODULE_FM, RADIO_MODULE_COUNT };

// Fills the module's record; non-zero is an error that stops the getters.
typedef int (*radio_module_getter)(radio_module_if* record);

extern radio_module_if radio_module_table[RADIO_MODULE_COUNT];
// The image installs its getters (RADIO_MODULE_COUNT of them, in the order of
// radio_module_id) before reset; without them no module starts.
void tmc_install_module_getters(const radio_module_getter* getters);
// How many getters ran successfully at the last start.
extern uint32_t radio_modules_filled;

int tmc_start_modules(void);
