// Temporary versions of the entries in pending_stubs.h.
#include "pending_stubs.h"



// --- Station and BSS entry fields of units B -------------------------------------------
tHalBssUnitInfo pending_units_b_bss[2];

void pending_units_b_reset(void) {
  for (auto& b : pending_units_b_bss) b = tHalBssUnitInfo{};
}
namespace {
struct UnitsBInit {
  UnitsBInit() { pending_units_b_reset(); }
} units_b_init;
}  // namespace

uint32_t halTable_GetBssUnitInfo(tHalMacContext*, uint8_t bssIdx, tHalBssUnitInfo* info) {
  if (bssIdx >= 2) return 7;
  *info = pending_units_b_bss[bssIdx];
  return 0;
}
uint32_t halTable_SetBssUnitInfo(tHalMacContext*, uint8_t bssIdx, const tHalBssUnitInfo* info) {
  if (bssIdx >= 2) return 7;
  pending_units_b_bss[bssIdx] = *info;
  return 0;
}

