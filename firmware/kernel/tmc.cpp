#include "tmc.h"

#include "rcinit.h"

radio_module_if radio_module_table[RADIO_MODULE_COUNT];
uint32_t radio_modules_filled;

namespace {
uint8_t tmc_start_flag = 1;  // cleared while the modules start
const radio_module_getter* radio_module_getters = nullptr;
}  // namespace

void tmc_install_module_getters(const radio_module_getter* getters) {
  radio_module_getters = getters;
}

int tmc_start_modules(void) {
  radio_modules_filled = 0;
  for (uint32_t m = 0; radio_module_getters && m < RADIO_MODULE_COUNT; ++m) {
    if (radio_module_getters[m](&radio_module_table[m]) != 0) break;
    ++radio_modules_filled;
  }
  for (uint32_t m = 0; m < radio_modules_filled; ++m)
    if (radio_module_table[m].setup) radio_module_table[m].setup();
  for (uint32_t m = 0; m < radio_modules_filled; ++m)
    if (radio_module_table[m].init) radio_module_table[m].init();
  for (uint32_t m = 0; m < radio_modules_filled; ++m)
    if (radio_module_table[m].start) radio_module_table[m].start();
  return 0;
}

void tmc_task(oru_task_param_type) {
  uint8_t saved = tmc_start_flag;
  tmc_start_flag = 0;
  (void)tmc_start_modules();
  tmc_start_flag = saved;
  rcinit_handshake_ready();
  for (;;) {
    oru_wait(0x1);
    oru_clr_sigs(oru_self(), 0x1);
  }
}
