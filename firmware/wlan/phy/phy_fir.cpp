// TX FIR filter selection: the OFDM coefficient programme by bandwidth (with the
// alternative 40 MHz set on a few channels) and the 11b programme by the NV's
// filter choice and, on RF version 13, channel 14. The programmes are generated
// (phy_tables_gen.py).
#include "hal_phy.h"
#include "wlan_log.h"

namespace {
constexpr const char* kLogSource = "phyFir";
constexpr uint32_t kChipBandwidthReg = 0xfb21c004;

void write_programme(const tPhyProgramme& p) {
  for (uint32_t i = 0; i < p.count; ++i) phyRegWrite(p.writes[i].address, p.writes[i].value);
}
uint32_t channel_freq() { return agcRead(RWLAN_AGC_CHANNEL_FREQ_REG) & 0x1fff; }
}  // namespace

uint8_t phyFir40MhzChoice;

void phySelect11bTxFilter(void) {
  const uint32_t f = channel_freq();
  const uint8_t id = phyRfConfig.wlan11bTXfilterID;
  if (rfGetChipVersion() != 13) {
    write_programme(id == 0 ? phyFirB11F0 : id == 1 ? phyFirB11F1 : phyFirB11F2);
  } else if (f == 2484) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "ch14 new filter is used, current ch=%d\n", f);
    write_programme(phyFirB11Ch14);
  } else {
    write_programme(id == 1 ? phyFirB11F0 : phyFirB11F1);
  }
}

void phySelectTxFirFilters(uint32_t, uint32_t, uint32_t bandwidth) {
  phySelect11bTxFilter();
  const uint32_t f = channel_freq();
  if (bandwidth == 80) {
    write_programme(phyFirOfdm80);
  } else if (bandwidth == 40) {
    const bool alt = (f == 5230 && phyFir40MhzChoice == 1) ||
                     ((f == 5310 || f == 5510 || f == 5670) && phyFir40MhzChoice == 2);
    write_programme(alt ? phyFirOfdm40Alt : phyFirOfdm40);
  } else if (bandwidth == 20) {
    write_programme(phyFirOfdm20);
  }
}

uint32_t phyGetHwBandwidth(void) {
  const uint32_t bits = (phyRegRead(kChipBandwidthReg) >> 16) & 3;
  return bits ? 40 * bits : 20;
}
