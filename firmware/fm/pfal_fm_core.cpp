/*
 * Powers the FM radio up and down, stops and starts its blocks, calibrates it and handles its
 * interrupt. PFAL_FM_CORE_PlatformSetup probes the chip and builds the version string;
 * PFAL_FM_CORE_Init expects the mode to be set already and PFAL_FM_CORE_Cleanup undoes it.
 * Calibrations write their results into configuration items, and PFAL_FM_CORE_ApplyCalibration
 * copies the codes of item 32 into radio registers. The interrupt handler passes status bits to
 * the pilot, RDS and transmit code. Long waits block the workloop on timer 11.
 */
#include "pfal_fm_core.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "chip_io.h"
#include "dal_clock.h"
#include "dal_device.h"
#include "dal_interrupt.h"
#include "dal_tlmm.h"
#include "dalsys.h"
#include "fm_ctrl.h"
#include "fm_log.h"
#include "fm_rx_rds.h"
#include "fm_state_queue.h"
#include "hal_channel.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pf_tmr.h"
#include "pfal_fm_audio.h"
#include "pfal_fm_rds.h"
#include "pfal_fm_regs.h"
#include "pfal_fm_rxtx.h"
#include "pfal_fm_ssbi.h"
#include "pfal_fm_sys.h"
#include "pfal_fm_testsig.h"
#include "pfal_fm_tune.h"
#include "pfal_os.h"
#include "pm.h"
#include "tmc.h"

PFAL_FM_CORE_VarsRec PFAL_FM_CORE_Vars = {nullptr, 1, 0};
PFAL_FM_CORE_PlatformRec PFAL_FM_CORE_Platform;

using namespace pfal_fm;

namespace {

constexpr DALDEVICEID kClockDevice = 0x2000145;
constexpr DALDEVICEID kPinControlDevice = 0x2000020;
constexpr uint32_t kPinControlVersion = 0x10001;
constexpr uint32_t kClockKhz = 19200;
constexpr uint32_t kClockMatch = 0x13;
constexpr uint32_t kPinsOn[2] = {0x200482A1, 0x20048291};
constexpr uint32_t kPinsOff[2] = {0x200082A0, 0x20008290};
constexpr uint32_t kPowerStep1 = 0x8D205;
constexpr uint32_t kPowerStep2 = 0x8D285;
constexpr uint32_t kTimerWait = 11;
constexpr uint8_t kCrystal48 = 3;
constexpr uint16_t kDccControl = 0x30E;

char g_version[64];

void pins(const uint32_t (&words)[2]) {
  // Without a pin-control handle the pins stay as they are and the power sequence goes on.
  if (!PFAL_FM_CORE_Platform.tlmm) return;
  for (uint32_t w : words) (void)DalTlmm_ConfigGpio(PFAL_FM_CORE_Platform.tlmm, w, 1);
}


// Steps 2-8 of the radio power-up (the pins are the caller's); the WLAN channel
// step only at a real power-up.
void power_up_steps(bool with_wlan_channel) {
  out_dword(PFAL_FM_POWER_WORD, kPowerStep1);
  DALSYS_BusyWait(10000);
  wr(0x00, 0x00);
  DALSYS_BusyWait(200);
  // This word differs from the first one in bit 7 alone, raised after the 10 ms and 200
  // microsecond waits.
  out_dword(PFAL_FM_POWER_WORD, kPowerStep2);
  wr(0x93, 0x80);
  // Register 0x02 gains bits in stages, 0x11, 0x13, 0x17, and power_down_steps takes them back in
  // reverse.
  wr(0x02, 0x11);
  DALSYS_BusyWait(200);
  wr(0x02, 0x13);
  wr(0x02, 0x17);
  if (!with_wlan_channel) return;
  uint32_t a = 0, b = 0;
  // The two registers are written when the channel query returns 0; otherwise they keep their
  // values. Each value is cut to its low byte.
  if (halGetCoexChannelInfo(&a, &b) == 0) {
    wr(0x48, static_cast<uint8_t>(a));
    wr(0x49, static_cast<uint8_t>(b));
  }
}

void power_down_steps() {
  wr(0x02, 0x13);
  wr(0x02, 0x11);
  wr(0x02, 0x00);
  wr(0x00, 0x01);
}

const char* revision_name(uint32_t revision) {
  switch (revision) {
    case 1: return "1.0";
    case 2: return "1.1";
    case 3: return "2.0";
    case 4: return "3.0";
    default: return "Unknown";
  }
}

struct RadioName {
  uint32_t version;
  const char* name;
};
constexpr RadioName kRadioNames[] = {
    {0x100, "Vuko_TSMC_1.0"}, {0x110, "Vuko_TSMC_1.1"}, {0x200, "Vuko_TSMC_2.0"},
    {0x300, "Vuko_TSMC_3.0"}, {0x400, "Vuko_TSMC_4.0"}, {0x1200, "Vuko_GF_2.0"},
    {0x1300, "Vuko_GF_3.0"},  {0x4100, "Dova_TSMC_1.0"}, {0x5100, "Dova_GF_1.0"},
    {0x5110, "Dova_GF_1.1"},  {0x5111, "Dova_GF_1.11"}, {0x5120, "Dova_GF_1.2"},
};

const char* radio_name(uint32_t version) {
  for (const RadioName& r : kRadioNames)
    if (r.version == version) return r.name;
  return "Unknown";
}

const char* crystal_name(uint32_t code) {
  switch (code) {
    case 1: return "19.2MHz";
    case 2: return "38.4MHz";
    case 3: return "48MHz";
    default: return "Unknown";
  }
}

// Versions whose receiver keeps its DC-compensation bit as it is.
bool keeps_dcc_bit(uint32_t version) {
  // Of the versions in kRadioNames, 0x400 is the one absent here, so it and unknown versions get
  // the bit changed.
  static const uint32_t kKeep[] = {0x100, 0x110, 0x200, 0x300, 0x1200, 0x1300, 0x4100, 0x5100, 0x5110, 0x5111, 0x5120};
  for (uint32_t v : kKeep)
    if (v == version) return true;
  return false;
}

// Blocks the workloop on timer 11 for `ticks` 5 ms ticks.
void wait_ticks(uint32_t ticks) {
  DALSYSEventHandle done = FM_OsCtx.events ? FM_OsCtx.events[FM_WL_EV_TIMER11] : nullptr;
  // Reset before the start: a signal left from an earlier expiry would end this wait early, and a
  // reset after the start could wipe out the new one.
  if (done) (void)DALSYS_EventCtrl(done, DALSYS_EVENT_CTRL_RESET);
  PF_TMR_Start(kTimerWait, ticks);
  if (done) (void)DALSYS_EventWait(done);
}

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put_u16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void demod_rmw(uint32_t offset, uint32_t clear, uint32_t set) {
  uint32_t a = PFAL_FM_DEMOD_BASE + offset;
  // Clearing comes before setting, so a bit present in both masks ends up set.
  out_dword(a, (in_dword(a) & ~clear) | set);
}

}  // namespace

// Clamps before converting, because casting an out-of-range or NaN double to an integer is
// undefined in C++. In range it cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
int32_t PFAL_FM_SatToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

uint32_t PFAL_FM_SatToUint(double v) {
  // Negative values and NaN become 0, so the calibration codes built on this never wrap from below
  // zero.
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

const char* PFAL_FM_CORE_VersionString(void) { return g_version; }

// Probes the radio once and leaves it powered down with its clock and pin handles released.
// Returns 0 on success, 9 when the register test fails, and 8 or 9 when the clock device is
// absent.
int PFAL_FM_CORE_PlatformSetup(void) {
  PFAL_FM_CORE_PlatformRec& p = PFAL_FM_CORE_Platform;
  uint32_t flags = 0;
  if (DAL_DeviceAttach(kClockDevice, &p.clock) != DAL_SUCCESS) p.clock = nullptr;
  // Clock, pins and power are touched when the clock device was found; the register test below
  // runs either way.
  if (p.clock) {
    (void)DalClock_GetClockId(p.clock, "slvs_common_bt_fm_19m_clk", &p.clock_id);
    (void)DalClock_SetClockFrequency(p.clock, p.clock_id, kClockKhz, kClockMatch, &p.clock_khz);
    (void)DalClock_EnableClock(p.clock, p.clock_id);
    if (DAL_DeviceAttachEx(nullptr, kPinControlDevice, kPinControlVersion, &p.tlmm) != DAL_SUCCESS) p.tlmm = nullptr;
    pins(kPinsOn);
    power_up_steps(false);
  }
  // Tests the register path by writing a pattern to 0x201 and reading it back; the old value is
  // saved and then restored.
  uint8_t saved = 0, back = 0;
  (void)PFAL_FM_SSBI_Read(0x201, &saved);
  wr(0x201, 0xA5);
  (void)PFAL_FM_SSBI_Read(0x201, &back);
  if (back != 0xA5) flags |= 8;
  wr(0x201, saved);
  uint32_t result = flags ? flags | 1 : 0;
  std::snprintf(g_version, sizeof g_version, "KVT v%s RadioPhy v%s with %s XO", revision_name(ChipInfo_GetRevision()),
                radio_name(ChipInfo_GetVersion()), crystal_name(pm_get_status_flag()));
  // The radio must be shut down while its clock still runs, so this precedes the clock's
  // disabling.
  power_down_steps();
  pins(kPinsOff);
  if (p.tlmm) (void)DAL_DeviceDetach(p.tlmm);
  p.tlmm = nullptr;
  if (p.clock) {
    (void)DalClock_DisableClock(p.clock, p.clock_id);
    (void)DAL_DeviceDetach(p.clock);
    p.clock = nullptr;
  } else {
    FM_AssertFailed("pfal_fm_core.c", 240);
    result |= 8;
  }
  return static_cast<int>(result);
}

// Unlike the probe, this includes the WLAN channel registers and ends with a further 10 ms wait.
void PFAL_FM_CORE_PowerUpRf(void) {
  pins(kPinsOn);
  power_up_steps(true);
  DALSYS_BusyWait(10000);
}

void PFAL_FM_CORE_PowerDownRf(void) {
  power_down_steps();
  pins(kPinsOff);
}

// Audio is set up first, then power, then the blocks are stopped and the configuration for the
// current mode is loaded. With the mode off, no configuration is loaded.
void PFAL_FM_CORE_Init(void) {
  PFAL_FM_AUDIO_Init();
  pm_vote_power_mode(0x20000003, 0xFFFF);
  pm_vote_power_mode(0x20000D00, 0xFFFF);
  PFAL_FM_CORE_PowerUpRf();
  out_dword(PFAL_FM_POWER_WORD, kPowerStep2);
  PFAL_FM_CORE_StopBlocks();
  if (FM_GetMode() == FM_MODE_RX) PFAL_FM_RX_LoadConfig();
  else if (FM_GetMode() == FM_MODE_TX) PFAL_FM_TX_LoadConfig();
  PFAL_FM_CORE_VarsRec& v = PFAL_FM_CORE_Vars;
  // The handle doubles as the mark that the interrupt is set up, so a repeated call does not
  // register the handler twice.
  if (!v.intc) {
    if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &v.intc) != DAL_SUCCESS || !v.intc) {
      v.intc = nullptr;
      FM_AssertFailed("pfal_fm_core.c", 420);
      return;
    }
    DALISR isr = [](void*) { (void)PFAL_FM_CORE_Isr(); };
    if (DalInterruptController_RegisterISR(v.intc, PFAL_FM_CORE_LINE, isr, nullptr,
                                           DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) != DAL_SUCCESS) {
      FM_AssertFailed("pfal_fm_core.c", 428);
      return;
    }
  }
  v.saved_intf_ctrl = 0;
  FM_MSG("pfal_fm_core", "SELVARN Version %s", g_version);
}

// The interrupt goes first so that it cannot run against blocks being stopped, and the blocks stop
// while the radio still has power. The audio path is not released here; PF_FM_DisableAudio does
// that.
void PFAL_FM_CORE_Cleanup(void) {
  PFAL_FM_CORE_VarsRec& v = PFAL_FM_CORE_Vars;
  if (v.intc) {
    FM_MSG("pfal_fm_core", "PFAL_FM_CORE_Cleanup: UnRegister FM Core ISR ");
    if (DalInterruptController_Unregister(v.intc, PFAL_FM_CORE_LINE) != DAL_SUCCESS)
      FM_MSG("pfal_fm_core", "PFAL_FM_CORE_Cleanup: DalInterruptController_Unregister for FM Core failed!");
    if (DAL_DeviceDetach(v.intc) != DAL_SUCCESS)
      FM_MSG("pfal_fm_core", "PFAL_FM_CORE_Cleanup: DAL_DeviceDetach for FM Core failed!");
    v.intc = nullptr;
  }
  PFAL_FM_CORE_StopBlocks();
  PFAL_FM_CORE_PowerDownRf();
  pm_vote_power_mode(0x20000001, 0xFFFF);
}

void PFAL_FM_CORE_StopBlocks(void) {
  // In register-window mode the tuner, cores and outputs are left alone; the RDS engine and the
  // encoder are reset regardless.
  if (!PFAL_FM_IsRegWindowMode()) {
    PFAL_FM_RX_StopTuner();
    switch (FM_GetMode()) {
      case FM_MODE_RX:
        PFAL_FM_RDS_Stop();
        PFAL_FM_RX_StopCore();
        PFAL_FM_RX_EnableOutput(0);
        break;
      case FM_MODE_TX:
        PFAL_FM_TX_StopCore();
        PFAL_FM_TX_EnableOutput(0);
        break;
      // With no running direction to go by, both the receive and the transmit side are stopped.
      default:
        PFAL_FM_RX_StopCore();
        PFAL_FM_TX_StopCore();
        PFAL_FM_RX_EnableOutput(0);
        PFAL_FM_TX_EnableOutput(0);
        break;
    }
  }
  PFAL_FM_RDS_ResetEngine();
  // Writing 1 and then 0 pulses the encoder's reset word; leaving out the second write would keep
  // the 1 in place.
  out_dword(PFAL_FM_ENCODER_BASE + 0x18, 1);
  out_dword(PFAL_FM_ENCODER_BASE + 0x18, 0);
}

// Copies codes from item 32 to the radio in receive mode; any other mode just enables the transmit
// output and core. It has to run again after each calibration for new codes to take effect.
void PFAL_FM_CORE_ApplyCalibration(void) {
  const uint8_t* cal = PF_CFG_Item(32);
  if (FM_GetMode() == FM_MODE_RX) {
    PFAL_FM_RX_EnableOutput(1);
    PFAL_FM_RX_StartCore();
    // Codes 8 to 11 of the item go to registers 0x140 to 0x143, seven bits each.
    for (uint16_t i = 0; i < 4; ++i) wr(static_cast<uint16_t>(0x140 + i), cal[8 + i] & 0x7F);
    // Code 12 fills the upper five bits and the low three are kept: a code of 12 is written as
    // 0x60.
    for (uint16_t r : {uint16_t{0x129}, uint16_t{0x12A}})
      wr(r, static_cast<uint8_t>((rd(r) & 0x07) | cal[12] << 3));
    wr(0x132, static_cast<uint8_t>((cal[13] & 0x1F) << 3 | cal[14]));
  } else {
    PFAL_FM_TX_EnableOutput(1);
    PFAL_FM_TX_StartCore();
  }
  if (!PFAL_FM_IsRegWindowMode()) {
    if (FM_GetMode() == FM_MODE_RX) PFAL_FM_RDS_Stop();
    FM_RX_RDS_Reset();
  }
  PFAL_FM_ApplyFilterCodes();
}

// Runs at most one calibration per call. With the radio off it is powered up in receive mode for
// the run and shut down afterwards; otherwise the tuner is prepared and the codes applied again.
void PFAL_FM_CORE_Calibrate(void) {
  uint8_t mode = FM_GetMode();
  if (mode == FM_MODE_OFF) {
    FM_SetMode(FM_MODE_RX);
    PFAL_FM_CORE_Init();
    PFAL_FM_RX_PrepareTuner();
    PFAL_FM_CORE_ApplyCalibration();
  }
  uint32_t variant = PF_GetPlatformVariant();
  if (variant == 0 || variant == 1 || variant == 3 || variant == 8) {
    uint8_t sel = PFAL_FM_CORE_Platform.cal_mode;
    // If several bits are set, the quadrant search wins over the process measurement, and that
    // over the side offsets.
    if (sel & PFAL_FM_CAL_QUADRANT) PFAL_FM_CORE_CalQuadrantSearch();
    else if (sel & PFAL_FM_CAL_PROCESS) PFAL_FM_CORE_CalProcess();
    else if (sel & PFAL_FM_CAL_SIDES) PFAL_FM_CORE_CalSideOffsets();
  }
  if (mode == FM_MODE_OFF) {
    // Cleanup runs while the mode is still receive, so PFAL_FM_CORE_StopBlocks takes its receive
    // branch; the mode goes off afterwards.
    PFAL_FM_CORE_Cleanup();
    FM_SetMode(FM_MODE_OFF);
  } else {
    PFAL_FM_RX_PrepareTuner();
    PFAL_FM_CORE_ApplyCalibration();
  }
}

// --- Process measurement -------------------------------------------------------------

void PFAL_FM_CORE_CalcCode129(float r1, uint8_t* item32) {
  double d = (static_cast<double>(r1) - 1) / 0.025;
  int64_t n = PFAL_FM_SatToInt(d >= 0 ? d + 0.5 : d - 0.5);
  int64_t code = 12 - n;
  item32[12] = static_cast<uint8_t>(code < 0 ? 0 : code > 31 ? 31 : code);
}

// Scales four nominal levels by a weighted mix of two ratios. At ratio 1 the codes are 82, 70, 59
// and 54; at 1.1 the first becomes 114 / 1.1 - 32, rounded to 72.
void PFAL_FM_CORE_CalcCode140(float r1, float r3, uint8_t* item32) {
  float w = 0.126f * r1 + 0.874f * r3;
  // A zero or subnormal mix counts as nominal, which keeps the division below from blowing up.
  if (w == 0.0f || std::fpclassify(w) == FP_SUBNORMAL) w = 1.0f;
  static const float kConst[4] = {82, 70, 59, 54};
  for (uint32_t i = 0; i < 4; ++i) {
    int32_t level = PFAL_FM_SatToInt((kConst[i] + 32) / w - 32 + 0.5f);
    // The low byte is read as signed and a negative one stored as 0, so a level of 130 becomes 0
    // and the stored codes fit in seven bits.
    int8_t byte = static_cast<int8_t>(static_cast<uint8_t>(level & 0xFF));
    item32[8 + i] = byte < 0 ? 0 : static_cast<uint8_t>(byte);
  }
}

void PFAL_FM_CORE_CalcCode173(float r1, float r2, uint8_t* item32) {
  float w = 0.28f * r1 + 0.72f * r2;
  // Leaves the four bytes of the item as they were, since there is nothing sensible to divide by.
  if (w == 0.0f) return;
  float k1 = 4.398f * w;
  // Adding 0.5 before the cut rounds to nearest. With both ratios at 1 the four codes come out as
  // 18, 9, 3 and 2.
  item32[16] = static_cast<uint8_t>(PFAL_FM_SatToUint((90.3f - 7.629f) / k1 - 1 + 0.5f));
  item32[17] = static_cast<uint8_t>(PFAL_FM_SatToUint((51.6f - 7.629f) / k1 - 1 + 0.5f));
  float k2 = 0.948f * w;
  item32[18] = static_cast<uint8_t>(PFAL_FM_SatToUint((4.0f - 1.047f) / k2 + 0.5f));
  item32[19] = static_cast<uint8_t>(PFAL_FM_SatToUint((3.0f - 1.047f) / k2 + 0.5f));
}

// Counts the thresholds that the ratio has reached and subtracts from 7, so codes run from 7 below
// 0.796 to 0 from 1.226 up. A ratio of 1.0 passes four steps and gives 3, written as 0x1B because
// the code fills two three-bit fields. The comparison is negated, so NaN ends at 0. The register
// is written at once, besides the item.
uint8_t PFAL_FM_CORE_CalcCode132(float r1, uint8_t* item32) {
  static const float kSteps[7] = {0.796f, 0.849f, 0.907f, 0.968f, 1.042f, 1.131f, 1.226f};
  uint32_t i = 0;
  while (i < 7 && !(r1 < kSteps[i])) ++i;
  uint8_t code = static_cast<uint8_t>(7 - i);
  item32[13] = item32[14] = code;
  wr(0x132, static_cast<uint8_t>(code | code << 3));
  return code;
}

// Takes four counts, compares them with the nominal ones in item 37 and derives the codes of item
// 32. The order matters: the formulas after counts 2 and 3 also use the ratio of count 1.
void PFAL_FM_CORE_CalProcess(void) {
  uint8_t* cal = PF_CFG_Item(32);
  const uint8_t* nom = PF_CFG_Item(37);
  clear_bits(0x101, 0x01);
  set_bits(0x103, 0xC0);
  set_bits(0x101, 0x01);
  static const uint32_t kSlot[4] = {0, 4, 6, 2};  // byte offsets of m0..m3 in item 32
  uint16_t m[4] = {};
  // Nominal counts are little-endian pairs in item 37, in measuring order, unlike the slots in
  // item 32.
  auto ratio = [&](uint32_t i) {
    float r = static_cast<float>(m[i]) / static_cast<float>(u16_at(nom + 2 * i));
    return (r - 1) + 1;
  };
  for (uint32_t i = 0; i < 4; ++i) {
    // The top two bits select the measurement; the two writes after it then raise bit 0 of 0x10E
    // to start it.
    wr(0x10F, static_cast<uint8_t>(i << 6));
    wr(0x10E, 0x08);
    wr(0x10E, 0x09);
    // Gives up after 255 reads without reporting it, and the count is read anyway.
    for (uint32_t n = 0; n < 255 && (rd(0x10D) & 4); ++n) {
    }
    DALSYS_BusyWait(1000);
    // The count has ten bits: two from 0x10D above eight from 0x10C.
    uint32_t count = (rd(0x10D) & 3u) << 8 | rd(0x10C);
    // With the 48 MHz crystal the count is brought down by 1.25 and rounded, so 500 becomes 400
    // and fits the same nominal values.
    if (pm_get_status_flag() == kCrystal48) count = static_cast<uint32_t>(static_cast<float>(count) / 1.25f + 0.5f);
    m[i] = static_cast<uint16_t>(count);
    if (i != 2) put_u16(cal + kSlot[i], m[i]);
    if (i == 1) PFAL_FM_CORE_CalcCode129(ratio(1), cal);
    if (i == 2) {
      PFAL_FM_CORE_CalcCode173(ratio(1), ratio(2), cal);
      put_u16(cal + kSlot[2], m[2]);
    }
    if (i == 3) {
      PFAL_FM_CORE_CalcCode140(ratio(1), ratio(3), cal);
      (void)PFAL_FM_CORE_CalcCode132(ratio(1), cal);
    }
  }
}

// --- Quadrant search -----------------------------------------------------------------

namespace {

// Pulses bit 1 while bit 0 stays set, then polls for completion. The poll is bounded, so after
// 65535 reads the caller goes on with whatever the result registers hold.
void measure_trigger() {
  wr(0x339, 0x03);
  wr(0x339, 0x01);
  for (uint32_t n = 0; n < 65535 && !(rd(0x380) & 1); ++n) {
  }
}

uint32_t measure() {
  measure_trigger();
  return uint32_t{rd(0x33A)} << 16 | uint32_t{rd(0x33B)} << 8 | rd(0x33C);
}

void program_quadrant(int16_t x, int16_t y) {
  // The signed value is split as its 16-bit two's complement pattern, high byte first.
  wr(0x335, static_cast<uint8_t>(static_cast<uint16_t>(x) >> 8));
  wr(0x334, static_cast<uint8_t>(x));
  wr(0x337, static_cast<uint8_t>(static_cast<uint16_t>(y) >> 8));
  wr(0x336, static_cast<uint8_t>(y));
}

}  // namespace

// Compares two signed bytes, and equality passes: a threshold of -40 accepts a reading of -40 or
// -38. Bit 0 of 0x338 is raised for this one measurement.
bool PFAL_FM_CORE_IsSignalAboveThreshold(void) {
  set_bits(0x338, 0x01);
  measure_trigger();
  int8_t rmssi = static_cast<int8_t>(rd(0x356));
  clear_bits(0x338, 0x01);
  return static_cast<int8_t>(PF_CFG_Item(36)[11]) <= rmssi;
}

// Looks for the pair of values with the smallest measured result by halving a rectangle again and
// again. Item 36 supplies the four signed bounds, the number of rounds, a register value, a set-up
// choice and the signal threshold. The best pair goes to bytes 24 to 27 of item 32.
void PFAL_FM_CORE_CalQuadrantSearch(void) {
  const uint8_t* in = PF_CFG_Item(36);
  const uint8_t* timing = PF_CFG_Item(CFG_FM_RX_TIMING);
  int32_t xl = static_cast<int16_t>(u16_at(in)), xh = static_cast<int16_t>(u16_at(in + 2));
  int32_t yl = static_cast<int16_t>(u16_at(in + 4)), yh = static_cast<int16_t>(u16_at(in + 6));
  FM_SetMode(FM_MODE_RX);
  wr(0x373, in[9]);
  PFAL_FM_RX_PrepareTuner();
  PFAL_FM_CORE_SetSide(1);
  PFAL_FM_CORE_Tune(174);
  // Waits for the tuner for the time set in the timing item; that byte must not be 0, as
  // wait_ticks requires.
  wait_ticks(timing[6]);
  wr(0x31, pm_get_status_flag() == kCrystal48 ? 0x0C : 0xCC);
  uint8_t saved106 = rd(0x106);
  wr(0x106, static_cast<uint8_t>((saved106 & 0xF8) | 0x02 | 0x04));
  uint8_t r103 = rd(0x103);
  uint8_t saved13c = rd(0x13C);
  if (in[10] == 0) {
    wr(0x103, static_cast<uint8_t>((r103 & 0xF7) | 0x19));
    wr(0x13C, 0x00);
    wr(0x13F, 0x58);
    wr(0x13E, 0x30);
  } else {
    wr(0x103, static_cast<uint8_t>((r103 & 0xF5) | 0x11));
    wr(0x13C, 0x01);
    wr(0x13E, 0x90);
  }
  clear_bits(0x338, 0x01);
  wr(0x339, 0x01);
  PFAL_FM_RX_StartCore();
  wait_ticks(timing[7]);
  out_dword(PFAL_FM_DEMOD_BASE + 0x10, 0x80);
  out_dword(PFAL_FM_DEMOD_BASE + 0x14, 0x80);
  PFAL_FM_CORE_ApplyMute();
  // Without enough signal the search is skipped and item 32 keeps its earlier pair, which is
  // programmed at the end.
  bool passed = PFAL_FM_CORE_IsSignalAboveThreshold();
  if (passed) {
    (void)measure();
    for (uint32_t it = 0; it < in[8]; ++it) {
      int32_t mx = (xl + xh) >> 1, my = (yl + yh) >> 1;
      // The candidates are the centres of the four quadrants. For bounds of -64 to 64 on both axes
      // they are (-32, 32), (32, 32), (32, -32) and (-32, -32).
      int32_t x0 = (xl + mx) >> 1, x1 = (mx + xh) >> 1, y0 = (my + yh) >> 1, y1 = (yl + my) >> 1;
      const int32_t cand[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
      uint32_t best = 0, best_e = 0;
      for (uint32_t c = 0; c < 4; ++c) {
        program_quadrant(static_cast<int16_t>(cand[c][0]), static_cast<int16_t>(cand[c][1]));
        uint32_t e = measure();
        // The first candidate sets the mark, and a tie keeps the earlier one.
        if (c == 0 || e < best_e) best = c, best_e = e;
      }
      // Keeps the winner's quadrant, halving both ranges: if (32, 32) wins in the example, both
      // become 0 to 64.
      if (best == 0 || best == 3) xh = mx;
      else xl = mx;
      if (best <= 1) yl = my;
      else yh = my;
    }
    uint8_t* cal = PF_CFG_Item(32);
    put_u16(cal + 24, static_cast<uint16_t>(static_cast<int16_t>(static_cast<uint16_t>(xl + xh)) >> 1));
    put_u16(cal + 26, static_cast<uint16_t>(static_cast<int16_t>(static_cast<uint16_t>(yl + yh)) >> 1));
  }
  // Puts back the two registers saved before the search.
  wr(0x13C, saved13c);
  wr(0x106, saved106);
  clear_bits(0x339, 0x01);
  // Read from the item again, so that this works both after a search and after a skipped one.
  const uint8_t* cal = PF_CFG_Item(32);
  program_quadrant(static_cast<int16_t>(u16_at(cal + 24)), static_cast<int16_t>(u16_at(cal + 26)));
  FM_CTRL_SetReg(9, 0);
  PFAL_FM_RX_StopCore();
  PFAL_FM_RX_StopTuner();
}

// --- Injection-side offsets ----------------------------------------------------------

namespace {

// Puts the step into the low two bits of both registers and keeps the others; step must be 0 to 3.
void side_step(uint8_t step, uint32_t ticks) {
  for (uint16_t r : {uint16_t{0x106}, uint16_t{0x33D}}) wr(r, static_cast<uint8_t>((rd(r) & 0xFC) | step));
  wait_ticks(ticks);
}

// Goes through steps 0 to 3 for 200 ms each, then back to 0 for 5 ms, so one side takes about 805
// ms.
void capture_side(uint8_t* out) {
  for (uint8_t s = 0; s < 4; ++s) side_step(s, 40);
  side_step(0, 1);
  // Eight three-byte values are read with the byte order reversed: the first comes from 0x311,
  // 0x310, 0x30F in that order.
  static const uint16_t kFirst = 0x30F;
  for (uint32_t v = 0; v < 8; ++v)
    for (uint32_t b = 0; b < 3; ++b) out[3 * v + b] = rd(static_cast<uint16_t>(kFirst + 3 * v + 2 - b));
}

}  // namespace

// Captures 24 bytes for each injection side and stores the 48 bytes in items 33 to 35. Debug pin
// bit 1 is high for the whole run, if the pins are enabled.
void PFAL_FM_CORE_CalSideOffsets(void) {
  PF_DebugPinsSet(1);
  set_bits(0x103, 0x66);
  set_bits(0x106, 0x04);
  set_bits(0x33D, 0x04);
  clear_bits(0x35B, 0x01);
  clear_bits(0x304, 0x04);
  wr(kDccControl, 0x01);
  out_dword(PFAL_FM_RX_FRONT_BASE, 1);
  uint8_t side1[24], side2[24];
  capture_side(side1);
  // These three writes switch from side 1 to side 2 and must stand between the two captures.
  clear_bits(0x103, 0x04);
  set_bits(0x35B, 0x01);
  set_bits(0x304, 0x04);
  capture_side(side2);
  // Side 1 fills item 33 and the first half of item 34; side 2 the rest of 34 and 35.
  uint8_t* i33 = PF_CFG_Item(33);
  uint8_t* i34 = PF_CFG_Item(34);
  uint8_t* i35 = PF_CFG_Item(35);
  std::memcpy(i33, side1, 16);
  std::memcpy(i34, side1 + 16, 8);
  std::memcpy(i34 + 8, side2, 8);
  std::memcpy(i35, side2 + 8, 16);
  // Clears the four control bits used for the capture, whichever value they had before.
  clear_bits(0x33D, 0x04);
  clear_bits(0x304, 0x04);
  clear_bits(0x35B, 0x01);
  clear_bits(0x106, 0x04);
  PF_DebugPinsClear(1);
}

// --- Interrupt and the demodulator's audio bits ----------------------------------------

int PFAL_FM_CORE_Isr(void) {
  uint8_t mode = FM_GetMode();
  uint8_t rx = FM_RX_STATE_GetState(), tx = FM_TX_STATE_GetState();
  // An interrupt that comes while the radio is off, its state machine idle in state 0 or the
  // handle already released is logged and dropped.
  if (mode == FM_MODE_OFF || (mode == FM_MODE_RX && rx == 0) || (mode == FM_MODE_TX && tx == 0) ||
      !PFAL_FM_CORE_Vars.intc) {
    FM_MSG("pfal_fm_core", "PFAL_FM_CORE_Isr: Do Not Handle the ISR : Radio(%d), RX(%d), TX(%d), Dalhandle(0x%x)", mode,
           rx, tx, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(PFAL_FM_CORE_Vars.intc)));
    return 0;
  }
  uint32_t s = in_dword(PFAL_FM_CORE_BASE + 0x04) & 0xFFFFF;
  // The tests are independent, so one interrupt can serve several sources. Mask 0x5FF covers bits
  // 0 to 8 and bit 10.
  if (s & (3u << 11)) PFAL_FM_SYS_PilotIrq(s);
  if (s & 0x5FF) PFAL_FM_RDS_Isr(s);
  if (s & 1u << 13) {
    PF_DebugPinsSet(1);
    const uint8_t event[3] = {11, 0, 0};
    (void)FM_TX_STATE_PostEvent(event);
    PF_DebugPinsClear(1);
  }
  return 0;
}

// Returns at once; the end of the settling time arrives as an expiry of timer 2. The length is
// byte 10 of the timing item in 5 ms ticks, and 0 starts no timer.
void PFAL_FM_CORE_MuteAndSettle(void) {
  out_dword(PFAL_FM_DEMOD_BASE + 0x14, 0);
  PF_TMR_Start(2, PF_CFG_Item(CFG_FM_RX_TIMING)[10]);
}

void PFAL_FM_CORE_MuteAll(void) {
  demod_rmw(0x1C, 0, 1u << 4);
  demod_rmw(0x1C, 0, 1u << 5);
}

// Only lifts mutes: a channel whose bit is set in register 9 is left as it is, so
// PFAL_FM_CORE_MuteAll is what sets them.
void PFAL_FM_CORE_ApplyMute(void) {
  uint8_t r9 = FM_CTRL_GetReg(9);
  if (!(r9 & 1)) demod_rmw(0x1C, 1u << 4, 0);
  if (!(r9 & 2)) demod_rmw(0x1C, 1u << 5, 0);
}

// In transmit, 0 picks one setting and any other value the second. In receive, 0 sets the bit, 1
// clears it and higher values change nothing.
void PFAL_FM_CORE_SetEmphasis(uint8_t second) {
  if (FM_GetMode() == FM_MODE_TX) {
    uint32_t w = in_dword(PFAL_FM_ENCODER_BASE);
    // Either way bits 5 to 9 end up as a fixed pattern, 0x3A0 or 0x260. The second mask clears
    // that whole field, so the addition cannot carry into bit 10.
    out_dword(PFAL_FM_ENCODER_BASE, second == 0 ? (w & 0xFBF) | 0x3A0 : (w & 0xC1F) + 0x260);
    return;
  }
  if (second == 0) demod_rmw(0x1C, 0, 1u << 1);
  else if (second == 1) demod_rmw(0x1C, 1u << 1, 0);
}

void PFAL_FM_CORE_ApplyAudioBit6(void) {
  // The sense is inverted: bit 6 set in register 9 clears bit 3 of 0x103.
  if (FM_CTRL_GetReg(9) & 0x40) clear_bits(0x103, 0x08);
  else set_bits(0x103, 0x08);
}

void PFAL_FM_CORE_EnableDccBit(void) {
  if (keeps_dcc_bit(ChipInfo_GetVersion())) return;
  set_bits(kDccControl, 0x10);
  FM_MSG("pfal_fm_core", "RX_DCC_CONTROL=0x%x", rd(kDccControl));
}

void PFAL_FM_CORE_DisableDccBit(void) {
  if (keeps_dcc_bit(ChipInfo_GetVersion())) return;
  clear_bits(kDccControl, 0x10);
  FM_MSG("pfal_fm_core", "RX_DCC_CONTROL=0x%x", rd(kDccControl));
}
