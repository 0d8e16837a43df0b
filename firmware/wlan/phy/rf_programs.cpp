// RF chip-version programmes: the RF register address table filled at every PHY
// start and the version-, band-, bandwidth- and PA-dependent programme that every
// channel programming runs before the synthesiser is tuned. The lists are
// generated (phy_tables_gen.py).
//
// The RF version rule makes a set foundry bit (bit 12 of the version register)
// read as version 13, so the foundry-1 lists of versions 2 and 3 are never chosen;
// they are kept as the transceiver data they are.
#include <initializer_list>

#include "hal_phy.h"
#include "wlan_pal.h"

namespace {

// Steps run strictly in list order, and a wait holds the caller for that many microseconds before
// the next write. The two TCXO kinds take their data from the custom_tcxo globals at run time, so
// the step's own value is ignored for them.
void run(const tRfProgramme& p) {
  for (uint32_t i = 0; i < p.count; ++i) {
    const tRfStep& s = p.steps[i];
    switch (s.kind) {
      case RF_STEP_WAIT: palSleepUsNoYield(s.value); break;
      case RF_STEP_TCXO8: phyRegWrite(s.address, custom_tcxo_reg8); break;
      case RF_STEP_TCXO9: phyRegWrite(s.address, custom_tcxo_reg9); break;
      default: phyRegWrite(s.address, s.value); break;
    }
  }
}

// A bandwidth other than 20, 40 or 80 has no list: the result is null and run_band_bw then writes
// nothing.
const tRfProgramme* band_bw_list(bool band24, uint32_t bw) {
  if (bw == 20) return band24 ? &rfBandBw24_20 : &rfBandBw5_20;
  if (bw == 40) return band24 ? &rfBandBw24_40 : &rfBandBw5_40;
  if (bw == 80) return band24 ? &rfBandBw24_80 : &rfBandBw5_80;
  return nullptr;
}

void run_band_bw(bool band24, uint32_t bw) {
  if (const tRfProgramme* p = band_bw_list(band24, bw)) run(*p);
}

// The six values don't go to consecutive registers: 0xfb000c08 is skipped, so v[2] lands in
// 0xfb000c0c.
void write_bias(const uint32_t (&v)[6]) {
  static constexpr uint32_t kRegs[6] = {0xfb000c00, 0xfb000c04, 0xfb000c0c, 0xfb000c10, 0xfb000c14, 0xfb000c18};
  for (int i = 0; i < 6; ++i) phyRegWrite(kRegs[i], v[i]);
}

// A selector of 1 picks the first set of the foundry; every other value falls back to its default
// set.
void pa_bias_set(uint32_t foundry) {
  static constexpr uint32_t kGf1[6] = {0xb5e5, 0x3990, 0xb5e0, 0, 0x6f00, 0xf048};
  static constexpr uint32_t kGf[6] = {0xb5e5, 0x3990, 0xc9e0, 0, 0x6f00, 0xf048};
  static constexpr uint32_t kTsmc1[6] = {0xb5e4, 0x3990, 0xa230, 0, 0x6b00, 0xf048};
  static constexpr uint32_t kTsmc[6] = {0xb5e5, 0x3990, 0xb5e0, 0, 0x6f00, 0xf048};
  if (foundry) write_bias(phyRfConfig.gf_pa_bias_select == 1 ? kGf1 : kGf);
  else write_bias(phyRfConfig.tsmc_pa_bias_select == 1 ? kTsmc1 : kTsmc);
}

// Unlike band_bw_list, an unlisted bandwidth still gets a value: 10 MHz takes v20.
uint32_t mode_sel(uint32_t bw, uint32_t v20, uint32_t v40, uint32_t v80) {
  return bw == 40 ? v40 : bw == 80 ? v80 : v20;
}

}  // namespace

// Slots 9 to 13 are zero until rfInitRegAddrTable has run. Slot 8 is used as a write address by
// the PA steps below, so the table must be filled for the chip version before a channel is
// programmed.
uint32_t rfRegAddrTable[14] = {0xfb000418, 0xfb00041c, 0xfb000420, 0xfb000424, 0xfb000428,
                               0xfb00042c, 0xfb000430, 0xfb000434, 0xfb000294};

void rfInitRegAddrTable(void) {
  const uint32_t v = rfGetChipVersion();
  // Eight consecutive words. Version 13 shares the lower base with versions 0 to 3; on version 4,
  // slot 7 is 0xfb000424 + 28 = 0xfb000440.
  for (uint32_t s = 0; s < 8; ++s) rfRegAddrTable[s] = (v >= 4 && v != 13 ? 0xfb000424 : 0xfb000418) + 4 * s;
  if (v == 13) {
    static constexpr uint32_t k13[6] = {0xfb000078, 0xfb000084, 0xfb000088, 0xfb00043c, 0xfb000440, 0xfb000444};
    for (uint32_t s = 0; s < 6; ++s) rfRegAddrTable[8 + s] = k13[s];
  } else if (v <= 3) {
    static constexpr uint32_t k3[6] = {0xfb000294, 0xfb000080, 0xfb000084, 0xfb000438, 0xfb00043c, 0xfb000440};
    for (uint32_t s = 0; s < 6; ++s) rfRegAddrTable[8 + s] = k3[s];
  } else {
    static constexpr uint32_t k4[6] = {0xfb000294, 0xfb000080, 0xfb000084, 0xfb000444, 0xfb000448, 0xfb00044c};
    for (uint32_t s = 0; s < 6; ++s) rfRegAddrTable[8 + s] = k4[s];
  }
}

void rfSetPaPathBit(uint32_t on) {
  // On version 13 slot 8 holds a different address, 0xfb000078, and none of the three registers is
  // touched.
  if (rfGetChipVersion() == 13) return;
  const uint32_t bit = on ? 1u << 3 : 0;
  phyRegRmw(rfRegAddrTable[8], 1u << 3, bit);
  phyRegRmw(0xfb000298, 1u << 3, bit);
  phyRegRmw(0xfb00029c, 1u << 3, bit);
}

void rfSetExtPaBias(uint8_t, uint32_t internalPa) {
  const uint32_t v = rfGetChipVersion();
  if (internalPa == 0 && v == 13) {
    phyRegRmw(0xfb000044, 0, 1u << 4);
    phyRegRmw(0xfb000044, 0, 1u << 7);
  } else if (internalPa == 0) {
    // Bit 15 is dropped while the four bias words change and raised again after the last one. Each
    // word has two 5-bit fields, bits 12..8 and 4..0, and its other bits are kept.
    phyRegRmw(0xfb000004, 1u << 15, 0);
    phyRegRmw(0xfb000018, 0x1f1fu, 8);
    phyRegRmw(0xfb00001c, 0x1f1fu, 0x10u << 8 | 4);
    phyRegRmw(0xfb000020, 0x1f1fu, 1u << 8 | 2);
    phyRegRmw(0xfb000024, 0x1f1fu, 5u << 8 | 6);
    phyRegRmw(0xfb000004, 0, 1u << 15);
  } else if (v != 13) {
    // With an internal PA the bit stays clear and the bias words are left alone.
    phyRegRmw(0xfb000004, 1u << 15, 0);
  }
}

// Fields are given as high bit, low bit, value. In 0xfb000c00 they add up to 0xb17f in the low 16
// bits; bit 0 of 0xfb000c04 and 0xfb000c08 and bits 3..0 of 0xfb000c0c keep their former contents.
void rfSetPaBiasSku9(void) {
  phyRegField(0xfb000c00, 3, 0, 15);
  phyRegField(0xfb000c04, 15, 1, 0x268e >> 1);
  phyRegField(0xfb000c08, 5, 1, 14);
  phyRegField(0xfb000c08, 15, 10, 19);
  phyRegField(0xfb000c08, 9, 6, 11);
  phyRegField(0xfb000c0c, 15, 10, 63);
  phyRegField(0xfb000c0c, 9, 4, 35);
  phyRegField(0xfb000c00, 4, 4, 1);
  phyRegField(0xfb000c00, 15, 13, 5);
  phyRegField(0xfb000c00, 12, 10, 4);
  phyRegField(0xfb000c00, 9, 5, 11);
}

void phyApplyChipProgram(tHalPhyGroup*, uint8_t c, uint32_t bw, uint32_t internalPa) {
  const uint32_t v = rfGetChipVersion(), f = rfGetFoundryBit();
  const bool band24 = c <= 14;
  halPhyCtx.rfVersion = v;
  if (v == 13) {
    if (phyRfConfig.rfDovaULTvariant == 0) {
      run(rfCommonV13);
      run(band24 ? rfBandV13_24 : rfBandV13_5);
    } else {
      run(rfCommonV13Alt);
      run(rfBandV13Alt);
    }
    // On 5 GHz version 13 runs no bandwidth list.
    if (band24) run_band_bw(true, bw);
  } else if (v == 1) {
    // The first transceiver needs no programme.
  } else if (v <= 3) {
    run(f ? rfCommonGf : rfCommonTsmc);
    run(band24 ? rfBandV23_24 : rfBandV23_5);
    run_band_bw(band24, bw);
  } else {
    run(rfCommonV4);
    run(band24 ? rfBandV4_24 : rfBandV4_5);
    run_band_bw(band24, bw);
  }
  const bool v4 = v >= 4 && v != 13;
  if (internalPa != 0) {
    if (v4) rfSetPaPathBit(1);
  } else if (band24 && v4) {
    phyRegWrite(0xfb000004, mode_sel(bw, 0x9003, 0x9005, 0x9007));
    phyRegWrite(0xfb000e0c, 0x20e0);
    phyRegWrite(0xfb000f14, 0x72ae);
    rfSetPaPathBit(0);
  } else if (!band24 && v <= 3) {
    const bool sku = phyRfConfig.hw_sku_id == 6 || phyRfConfig.hw_sku_id == 9;
    // At 20 MHz this gives 0x43 for SKUs 6 and 9 and 0x843 for the others.
    phyRegWrite(0xfb000004, mode_sel(bw, 0x43, 0x45, 0x47) | (sku ? 0 : 0x800));
    phyRegWrite(0xfb000e0c, 0x2000);
    phyRegWrite(0xfb000f14, 0x72ae);
  } else if (!band24) {
    phyRegWrite(0xfb000004, mode_sel(bw, 0x43, 0x45, 0x47));
    phyRegWrite(0xfb000e0c, 0x2000);
    phyRegWrite(0xfb000f14, 0x72ae);
    phyRegWrite(0xfb0006b4, 0xf00f);
    rfSetPaPathBit(1);
  }
  palSleepUsNoYield(50);
  // Versions up to 3 skip the bias step but still spend both waits, 55 us in total.
  if (v > 3) rfSetExtPaBias(c, internalPa);
  palSleepUsNoYield(5);
  const uint32_t band = phyCal_GetBand();
  // This must follow rfSetExtPaBias, as it replaces whole words that step only modified. The value
  // 64 also clears bit 3, which rfSetPaPathBit(1) may just have set.
  if (v4 && ((phyRfConfig.extPA2G && band == 0) || (phyRfConfig.extPA5G && band != 0))) {
    phyRegWrite(0xfb000004, 0x9043);
    phyRegField(0xfb000e0c, 9, 5, band == 0 ? 7 : 0);
    for (uint32_t r : {0xfb000070u, 0xfb000074u, rfRegAddrTable[8], 0xfb000298u, 0xfb00029cu}) phyRegWrite(r, 64);
    phyRegWrite(0xfb000018, 8);
    phyRegWrite(0xfb00001c, 0x1004);
    phyRegWrite(0xfb000020, 0x102);
    phyRegWrite(0xfb000024, 0x506);
  }
  if (v == 13) {
    if (phyRfConfig.rfDovaULTvariant == 0) {
      phyRegWrite(0xfb000c00, 0xb5e0);
      phyRegWrite(0xfb000c0c, 0xa230);
      phyRegWrite(0xfb000c10, 0);
      // Selectors 1 and 2 overwrite the three words just written; other values keep them.
      if (phyRfConfig.gf_pa_bias_select == 1 || phyRfConfig.gf_pa_bias_select == 2) {
        phyRegWrite(0xfb000c00, 1);
        phyRegWrite(0xfb000c0c, 0xb5e0);
        phyRegWrite(0xfb000c10, phyRfConfig.gf_pa_bias_select == 1 ? 0xb800 : 0x9800);
      }
    }
  } else if (phyRfConfig.hw_sku_id == 9 && band == 0) {
    rfSetPaBiasSku9();
  } else if (v <= 3 || internalPa != 0 || !band24) {
    // An external PA on 2.4 GHz from version 4 on gets no set here, so the bias from the common
    // list stands.
    pa_bias_set(f);
  }
  phyCal_Set5gReg();
  // Saves the chain-control registers for the wake-up restore, last so that the copy reflects the
  // finished programme.
  phyUpdateChainCtrlRegs(1);
}
