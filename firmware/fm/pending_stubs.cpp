#include <cstring>

#include "fm_ctrl.h"
#include "fm_pending_stubs.h"

#include "chip.h"
#include "tmc.h"

fm_pending_counts fm_pending_calls;

// --- Item apply steps (RDS intake) -------------------------------------------------
void PFAL_FM_RDS_LoadConfig(void) { ++fm_pending_calls.item_loads; }

// --- RDS receive decoding and transmit group building -----------------------------


// --- RDS reception and receive decoding ----------------------------------------------
void PFAL_FM_CORE_RdsSelectMode(void) { ++fm_pending_calls.rds_selects; }
void PFAL_FM_RDS_TimerExpiry(uint8_t) {}

// --- Chip-layer neighbours (audio path, receiver and transmitter set-up, RDS intake,
// signal quality, tuning): each records its name in call order ----------------------
namespace {
void step(const char* name) {
  fm_pending_counts& c = fm_pending_calls;
  if (c.chip_step_count < sizeof c.chip_steps / sizeof c.chip_steps[0]) c.chip_steps[c.chip_step_count] = name;
  ++c.chip_step_count;
}
}  // namespace

void PFAL_FM_RDS_Stop(void) { step("RDS_Stop"); }
void PFAL_FM_RDS_ResetEngine(void) { step("RDS_ResetEngine"); }
void PFAL_FM_RDS_Isr(uint32_t) { step("RDS_Isr"); }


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
