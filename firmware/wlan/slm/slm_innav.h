// Indoor-navigation measurements: the host's request (0x123) borrows a hardware
// station entry, points it at the peer and sends measurement frames one at a time
// straight to the transmitter; after each completion the TPE's RTT/RSSI result is
// read, and at the end (or after 100 ms without a completion) up to eight results
// go to the HAL in message 531.
#pragma once

#include <cstdint>

#include "corex_timer.h"

constexpr uint32_t INNAV_MAX_RESULTS = 8;
constexpr uint32_t INNAV_RESULT_LEN = 12;
constexpr uint16_t INNAV_MEAS_RSP = 531;
constexpr uint32_t INNAV_JOB_MEAS_DONE = 19, INNAV_JOB_REPORT = 48;
constexpr uint32_t INNAV_TIMEOUT_MS = 100;
constexpr uint32_t INNAV_REQ_LEN = 20;
constexpr uint32_t INNAV_HW_STATIONS = 16;
// Hardware: the TPE's measurement result (bit 31 valid, 30..24 RSSI + 100, 23..16
// SNR, 10..0 round-trip time), the two raw timing words, the transmit push.
constexpr uint32_t INNAV_REG_RESULT = 0xfb08215c;
constexpr uint32_t INNAV_REG_RAW1 = 0xfb081418, INNAV_REG_RAW2 = 0xfb08141c;
constexpr uint32_t INNAV_REG_TX_PUSH = 0xfb801900;
constexpr uint32_t INNAV_REG_TPE_CTRL = 0xfb08203c;  // bit 9 cleared while a measurement runs
constexpr uint32_t INNAV_REG_RTT_ENABLE = 0xfb016404;  // bit 14

// Control word: bit 0 active, 1..8 requested, 9..16 attempts, 17..24 successes.
struct tInNavState {
  uint32_t control;
  uint32_t peerHi;  // octets 0..3, big-endian
  uint16_t peerLo;  // octets 4..5
  uint8_t staIdx;
  uint8_t savedAddr[6];
  uint8_t savedFlags;   // byte 15 of the entry
  uint8_t savedNibble;  // the 4- or 6-bit field of bytes 13/14
  uint8_t savedTid[19];
  uint32_t savedTpeCtrl;
  uint32_t status;  // bit 20 acknowledged, bit 21 valid, bits 0..8 the entry's saved halfword-26 field
  uint32_t results[INNAV_MAX_RESULTS][3];
  uint32_t extraSuccesses;  // successes beyond the eighth: counted, not stored
  CorexTimer timer;
  uint32_t savedSuccesses;
  uint16_t seq;  // 12-bit measurement sequence number
  uint32_t rate;
  uint8_t secondForm;
  uint32_t reportsSent;  // 531 messages handed to the HAL
  uint8_t lastReported;  // records of the last one
};
extern tInNavState innavState;

uint32_t innav_RequestMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag);
void innav_DoRttRssiMeasurement(void);
void innav_MeasDoneHandler(uint32_t acknowledged);
uint32_t innav_MeasDoneJob(void* job);
uint32_t innav_checkMeasStatus(void);
void innav_MeasTimeout(void* arg);
uint32_t innav_ReportJob(void* job);
uint32_t innav_SendMeasRsp(uint32_t n);
void innav_ChipSetup(uint32_t mode);
// The result word of a record from the result register.
uint32_t innav_ResultWord(uint32_t reg);
// The PM-frame sender's report of the measurement frame's completion.
void slmInNavTxComplete(uint32_t sent);
inline uint32_t innav_Attempts(uint32_t control) { return control >> 9 & 0xff; }
inline uint32_t innav_Successes(uint32_t control) { return control >> 17 & 0xff; }
inline uint32_t innav_Requested(uint32_t control) { return control >> 1 & 0xff; }
