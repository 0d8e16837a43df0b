// Closed-loop power control: the TPC block's set-up per channel (detector path,
// PDADC range, TIA tuning, HDET DC-offset calibration, TPC mode), the HDET
// calibration with its per-band cache, the detector readings, the software CLPC
// loop of the production test and the per-sub-band RX LNA/GM code cache.
#pragma once

#include <cstdint>

// TPC block and detector registers.
constexpr uint32_t CLPC_TPC_MODE_REG = 0xfb010008;  // RWLAN_TPC_TXPWR_ENABLE_REG
constexpr uint32_t CLPC_PLUT = 0xfb010800;          // + 4 x step, 256 steps
constexpr uint32_t CLPC_GAIN_A = 0xfb010c00;        // + 4 x index: bits 4..0 RF gain
constexpr uint32_t CLPC_GAIN_B = 0xfb010c80;        // + 4 x index: bits 3..0 digital gain
constexpr uint32_t CLPC_PDADC_REG = 0xfb010034;
constexpr uint32_t CLPC_DETECTOR_SW = 0xfb0014d4;
constexpr uint32_t CLPC_PDADC_RANGE = 0xfb010048;
constexpr uint32_t CLPC_PDADC_OFFSET = 0xfb01004c;
constexpr uint32_t CLPC_HDET_CTRL = 0xfb000e34;
constexpr uint32_t CLPC_HDET_OVERRIDE = 0xfb000e44;
constexpr uint32_t CLPC_HDET_RESULT = 0xfb000e50;
// The PHY's TX-detector register (bits 7..4 detector gain, 3..0 attenuation).
constexpr uint32_t CLPC_TX_DETECTOR_REG = 0xfb000e4c;

extern int32_t clpcCurrentMpi;         // the live MpiStart word
// The open-loop offset word init_ol_offset of the power-control table: (11b attenuation
// << 6) | OFDM attenuation as last written to 0xfb010050 by the temperature compensation.
extern uint32_t clpcInitOlOffset;
extern uint32_t clpcPdadcRangeSelect;  // the PDADC range of the last set-up

// The software loop's record.
struct tClpcSwCal {
  uint8_t txCmdPwrIdx, isRfDone, curPwr;
  int16_t dir0, rfGain, dgGain, cmdPwr, dir1, pwrDiff;
  uint16_t cnt_;
  uint32_t pdReadOut, pdadc;
};
extern tClpcSwCal clpcSwCal;
// RX code cache: {LNA, GM} per six-way sub-band, busy while measuring.
struct tPhyCalMemory {
  uint16_t lna[6], gm[6];
  uint8_t busy;
};
extern tPhyCalMemory phyCalMemory;

void clpc_cal_setup(uint32_t mode, int32_t cmd, uint32_t coupler, uint32_t extDet);
uint32_t clpc_cal_run_hdet_dcoc_new(void);
uint32_t clpc_cal_determine_pdadec_range_select(void);
void overrideTiaSettingFromNv(void);
void clpc_cal_get_tia_setting(uint32_t* e38, uint32_t* e48, uint32_t* e3c);
void clpc_cal_sw_cal_setup(uint32_t mode, uint32_t idx);
void clpc_cal_hdet_setup(uint32_t mode);
void clpc_cal_end(void);
void clpc_cal_sw_cal_step(uint32_t clpcMode, int32_t txCmdPwr, const uint8_t* table, int32_t pwrMin, int32_t pwrMax,
                          uint32_t step);
void clpc_cal_set_gain(uint32_t mode, uint32_t a, uint32_t b, uint32_t c);
void clpc_cal_set_gain_entry(uint32_t index, uint32_t rfGain, uint32_t dgGain);
uint32_t clpc_cal_get_max_pwr_idx(void);
uint32_t clpc_cal_read_pd(void);
uint32_t clpc_cal_read_pd_avg(void);
uint32_t clpc_cal_hdet_dco_search(uint32_t mode);
uint32_t clpc_cal_range_by_freq(uint32_t freqMHz);
uint32_t clpc_cal_is_ext_coupler_high(void);
uint32_t clpc_cal_scale_pdadc(uint32_t raw, uint32_t offset, uint32_t range);
int8_t clpc_cal_pdadc_from_raw(uint32_t v);
int8_t clpc_cal_set_pdadc_offset(uint32_t v);
uint32_t clpc_cal_measure_pd(void);
uint32_t clpc_cal_read_detector(void);
void clpc_cal_load_plut(const uint8_t* bytes);
// {LNA code, GM code << 16} of the current sub-band, measured and stored.
uint32_t phyCalMemory_StoreLnaCodes(void);
uint32_t phyCalMeasureDcSum(void);
// Test access: the cached external-coupler flag is computed again at the next call.
void clpc_cal_forget_coupler(void);
