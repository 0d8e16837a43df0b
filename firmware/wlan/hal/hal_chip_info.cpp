// The chip-information accessors over the start-up's chip record (the chip class the
// version code is, and the identifier read over the serial register bus) and the
// power manager's crystal code; the per-subsystem words are the start-up's module
// status words.
#include "hal_chip_info.h"

#include "pm.h"
#include "tmc.h"

uint8_t ChipInfo_GetChipVersion(void) { return tmc_chip_GetClass(); }
uint16_t ChipInfo_GetRfChipId(void) { return tmc_chip_GetId(); }
uint8_t ChipInfo_GetXoType(void) { return static_cast<uint8_t>(pm_get_status_flag()); }
void ChipInfo_SetSubsysWord(uint32_t index, uint32_t value) { tmc_chip_SetModuleStatus(index, static_cast<uint16_t>(value)); }
