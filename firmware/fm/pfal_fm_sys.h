// Signal quality of the FM receiver: the demodulator's metrics, the averaged SINR,
// the periodic signal task (service indicator, stereo blend, soft mute, stereo
// indicator, AF check, RDS watchdog, hard mute), the injection-side check and the
// stereo pilot.
#pragma once

#include <cstdint>

// Signal metrics of the demodulator (8 bytes).
struct PFAL_FM_SYS_Metrics {
  int32_t lMpxDcc;
  uint8_t Rmssi;   // used as signed dBm
  uint8_t IoverC;  // used as signed
  int8_t sinr;
  uint8_t ucIntfCnt;
};

struct PFAL_FM_SYS_VarsRec {
  uint32_t af_sum;
  uint8_t af_count;
  uint16_t last_blend_weight;
  int8_t last_iover_c;
  int8_t last_rmssi;
  uint8_t last_flags;
  uint8_t stereo_debounce;  // 0..3
  int8_t scSmuteIdx;
  int8_t smute_hold;
  int8_t scBlendIdx;
  int8_t blend_hold;
};
extern PFAL_FM_SYS_VarsRec PFAL_FM_SYS_Vars;

struct PFAL_FM_SYS_FilterRec {
  uint8_t rds_groups;  // last RDS group count seen
  uint8_t rds_stall;
  int8_t sinr;         // filtered SINR
  uint8_t intf_count;  // filtered interference count
};
extern PFAL_FM_SYS_FilterRec PFAL_FM_SYS_Filter;

// Quality flags (FM_REG register 30).
constexpr uint8_t PFAL_FM_QF_STEREO = 1u << 0;
constexpr uint8_t PFAL_FM_QF_BLENDING = 1u << 1;
constexpr uint8_t PFAL_FM_QF_SOFT_MUTE = 1u << 2;
constexpr uint8_t PFAL_FM_QF_INTF_OVERRIDE = 1u << 3;
constexpr uint8_t PFAL_FM_QF_EXTRA_MUTE = 1u << 4;
constexpr uint8_t PFAL_FM_QF_PILOT = 1u << 7;

// The blend and soft-mute tables hold 50 entries; higher indexes are clamped.
constexpr uint8_t PFAL_FM_SYS_MAX_INDEX = 49;

void PFAL_FM_SYS_GetMetrics(PFAL_FM_SYS_Metrics* out);
void PFAL_FM_SYS_MeasureSinr(int8_t* out);
void PFAL_FM_SYS_Reset(void);
void PFAL_FM_SYS_ClearPilot(void);
void PFAL_FM_SYS_PilotIrq(uint32_t status);
void PFAL_FM_SYS_SignalTask(const PFAL_FM_SYS_Metrics* m);
void UpdateSmuteIdx(const PFAL_FM_SYS_Metrics* m);
void UpdateBlendIdx(const PFAL_FM_SYS_Metrics* m);
void PFAL_FM_SYS_CheckInterference(void);
uint8_t PFAL_FM_SYS_IsPilotPresent(void);

// The fast decibel conversion (about 10 x log10 x) the SINR measurement and the
// station search share.
uint32_t FM_RX_STATE_SEARCHING_LinToDb(uint32_t x);
