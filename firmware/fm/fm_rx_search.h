// The receive machine's SEARCHING state: seek, scan, station lists and the RDS
// searches. A search walks the band channel by channel on the FM timers,
// measures each channel, decides with one of three detection algorithms whether
// a station is there, and stops, dwells, records or waits for the station's RDS
// identity as its mode asks; it ends with a report to the host.
#pragma once

#include <cstdint>

constexpr uint8_t FM_SRCH_LIST_SIZE = 20;

struct FM_SRCH_Station {
  uint32_t khz;
  uint16_t pi;
  int8_t rmssi;
  uint8_t pty;
  uint8_t rds;
};

struct SRCH_VARS {
  int32_t lCfoFirst, lCfoSecond;
  int16_t usComputeBandMin, usComputeBandMax;
  int8_t scChanJump;
  uint8_t ucWrapCnt;
  uint8_t ucSearchState;
  uint8_t ucHybrid;
  int8_t scHybridSinrTh;
  uint8_t ucHybridAlgo;  // the detection algorithm in use (hybrid or configured)
  int8_t scPrevRmssi;
  uint8_t ucPrevChanDecision;
  uint32_t spare[2];
  uint8_t aucSavedCfo[6];
  uint16_t usTuneFreq, usStartFreq, usPrevFreq;
  uint16_t usBandLo, usBandHi;
  uint16_t usPi;
  uint8_t ucSrchFlags;
  uint8_t ucMode;
  uint8_t ucStep;
  uint8_t ucAfStart;
  uint8_t ucListFound;
  uint8_t ucPty;
  // RMSSI history of the RMSSI/I-over-C algorithm.
  uint8_t hist_base, hist_write, hist_count;
  int8_t prev_rmssi, prev_metric, prev_iover_c, average;
  int8_t values[4];
  int32_t prev_offset;
  FM_SRCH_Station list[FM_SRCH_LIST_SIZE];
};
extern SRCH_VARS FM_RX_SrchVars;

// Search flags (`ucSrchFlags`).
constexpr uint8_t FM_SRCH_DOWN = 0x01;
constexpr uint8_t FM_SRCH_LIST = 0x02;
constexpr uint8_t FM_SRCH_LIST_DONE = 0x04;
constexpr uint8_t FM_SRCH_WAIT_RDS = 0x08;
constexpr uint8_t FM_SRCH_DWELLING = 0x10;
constexpr uint8_t FM_SRCH_MEASURING = 0x20;

// The state's entries: the argument is the triggering event {p1 | p2 << 8}.
void FM_RX_STATE_SEARCHING_Enter(uint16_t event);
uint8_t FM_RX_STATE_SEARCHING_Handler(const uint8_t event[3]);
// The report to the host by the request's search mode (also sent for an AF
// jump with an empty AF list), then the measurement registers restored.
void FM_RX_STATE_SEARCHING_Report(uint8_t status);
uint16_t FM_RX_STATE_SEARCHING_GetSrchFreq(void);
uint8_t FM_RX_STATE_SEARCHING_IsDwelling(void);
// The RDS decoder's identity of the station being measured during a list search.
void FM_RX_STATE_SEARCHING_SetRdsIdentity(uint16_t pi, uint8_t pty);

// Fixed spur table: frequencies in kHz with the RMSSI below which they are filtered.
struct FM_SRCH_Spur {
  uint32_t khz;
  int8_t rmssi;
};
constexpr uint32_t FM_SRCH_FIXED_SPURS = 14;
extern const FM_SRCH_Spur FM_SRCH_FixedSpurs[FM_SRCH_FIXED_SPURS];
