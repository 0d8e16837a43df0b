// The AGC register map: one record per AGC register name, filled at HAL start for
// the running chip variant from the generated images (agc_regs.txt), and the
// register access every PHY module uses (plain and through the map's slots).
#include "hal_phy.h"

#include "wlan_log.h"
#include "wlan_pal.h"

namespace {
constexpr const char* kLogSource = "halAgc";
constexpr uint32_t kChipVariantA = 0x20000000;
}  // namespace

uint32_t agcRegMap[AGC_REG_MAP_WORDS];

uint32_t halAgc_InitRegMap(void) {
  const uint32_t version = halPhy_GetChipVersion();
  const tAgcMapRun* runs = nullptr;
  uint32_t count = 0;
  if (version == kChipVariantA) {
    runs = agcMapVariantA;
    count = agcMapVariantARuns;
  } else if ((version & 0xffffu) == 0 && version >= 0x20010000u && version <= 0x20060000u) {
    runs = agcMapVariantB;
    count = agcMapVariantBRuns;
  } else {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "\n Unknown chip_version 0x%x", version);
    return 5;
  }
  for (uint32_t r = 0; r < count; ++r)
    for (uint32_t i = 0; i < runs[r].count; ++i) agcRegMap[runs[r].offset + i] = runs[r].words[i];
  return 0;
}

uint32_t phyRegRead(uint32_t address) {
  uint32_t v = 0;
  palReadRegister(address, &v);
  return v;
}

void phyRegWrite(uint32_t address, uint32_t value) { palWriteRegister(address, value); }

void phyRegRmw(uint32_t address, uint32_t clear, uint32_t set) {
  phyRegWrite(address, (phyRegRead(address) & ~clear) | set);
}

void phyRegField(uint32_t address, uint32_t hi, uint32_t lo, uint32_t value) {
  const uint32_t mask = (hi - lo == 31 ? 0xffffffffu : ((1u << (hi - lo + 1)) - 1)) << lo;
  phyRegRmw(address, mask, (value << lo) & mask);
}

void agcRmw(uint32_t slot, uint32_t clear, uint32_t set) {
  if (agcAddr(slot)) phyRegRmw(agcAddr(slot), clear, set);
}
void agcField(uint32_t slot, uint32_t hi, uint32_t lo, uint32_t value) {
  if (agcAddr(slot)) phyRegField(agcAddr(slot), hi, lo, value);
}
void agcWrite(uint32_t slot, uint32_t value) {
  if (agcAddr(slot)) phyRegWrite(agcAddr(slot), value);
}
uint32_t agcRead(uint32_t slot) { return agcAddr(slot) ? phyRegRead(agcAddr(slot)) : 0; }
