#include <cstring>

#include "fm_ctrl.h"
#include "fm_pending_stubs.h"

#include "chip.h"
#include "tmc.h"

fm_pending_counts fm_pending_calls;



// --- Platform services the chip core asks -------------------------------------------
DALResult DalTlmm_ConfigGpio(DalDeviceHandle*, uint32_t config, uint32_t) {
  fm_pending_counts& c = fm_pending_calls;
  if (c.gpio_config_count < 32) c.gpio_configs[c.gpio_config_count] = config;
  ++c.gpio_config_count;
  return 0;
}
int halGetCoexChannelInfo(uint32_t* first, uint32_t* second) {
  *first = *second = 0;
  return 0;
}
uint32_t ChipInfo_GetVersion(void) { return tmc_chip_GetId(); }
uint32_t ChipInfo_GetRevision(void) { return tmc_chip_GetClass(); }
// The crystal the simulated chip is fitted with.
uint32_t pm_get_status_flag(void) { return sim::Chip::current().fm().crystal_code(); }
