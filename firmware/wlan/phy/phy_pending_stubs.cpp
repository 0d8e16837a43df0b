// Temporary versions of the PHY's later callees: each records its call and succeeds.
#include "phy_pending_stubs.h"

#include <cstring>

#include "hal_context.h"
#include "hal_phy.h"
#include "wlan_pal.h"

// Calls noted here go into one global record that the two lookups scan by name. The count keeps
// rising after PHY_PENDING_KEPT while storing stops, so the lookups clamp it before indexing.
tPhyPendingRecord phyPendingCalls;

void phyPendingReset(void) { std::memset(&phyPendingCalls, 0, sizeof phyPendingCalls); }

uint32_t phyPendingCount(const char* name) {
  uint32_t n = 0, kept = phyPendingCalls.count < PHY_PENDING_KEPT ? phyPendingCalls.count : PHY_PENDING_KEPT;
  for (uint32_t i = 0; i < kept; ++i) n += std::strcmp(phyPendingCalls.calls[i].name, name) == 0;
  return n;
}

const tPhyPendingCall* phyPendingLast(const char* name) {
  uint32_t kept = phyPendingCalls.count < PHY_PENDING_KEPT ? phyPendingCalls.count : PHY_PENDING_KEPT;
  // Scans backwards, so the first match is the newest one kept.
  for (uint32_t i = kept; i-- > 0;)
    if (std::strcmp(phyPendingCalls.calls[i].name, name) == 0) return &phyPendingCalls.calls[i];
  return nullptr;
}

namespace {
void note(const char* name, uint32_t nargs = 0, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
  uint32_t i = phyPendingCalls.count++;
  // Only the name's pointer is stored, so the string must outlive the record.
  if (i < PHY_PENDING_KEPT) phyPendingCalls.calls[i] = {name, {a, b, c, d}, nargs};
}
}  // namespace

// Weak, so a strong definition in the link takes its place.
__attribute__((weak)) uint16_t halGetHwInfoItem(uint32_t item) {
  note("halGetHwInfoItem", 1, static_cast<int32_t>(item));
  return 0;
}
