// The FM control record `CTRL_VARS` with the host register file `FM_REG`: the
// accessors and field setters, channel arithmetic, the helpers that turn a
// changed register into a state-machine event, status reporting, the transmit-
// blocked ranges and the transfer of configuration items.
#pragma once

#include <cstdint>

#include "fm_state_queue.h"

constexpr uint32_t FM_REG_COUNT = 64;

struct CTRL_VARS {
  uint16_t usSrchPi;
  uint8_t ucSrchMode;
  uint8_t ucScanTime;
  uint8_t ucSrchDir;
  uint8_t ucSrchPty;
  uint8_t ucSrchListCnt;
  uint8_t ucSrchCmd;
  uint8_t ucRxEmphasis;
  uint8_t ucRxChSpacing;
  uint8_t ucRxHlsi;
  uint8_t ucRxRdsStd;
  uint8_t ucRdsOn;
  uint8_t ucTxEmphasis;
  uint8_t ucTxRdsStd;
  uint8_t aucRegs[FM_REG_COUNT];  // FM_REG
};
extern CTRL_VARS FM_CtrlVars;

// Last-error kinds and details of this record's operations.
constexpr uint8_t FM_ERR_INVALID = 3;
constexpr uint8_t FM_ERR_NOT_ALLOWED = 2;

// --- Register file ----------------------------------------------------------------
uint32_t FM_CTRL_Init(void);
void FM_CTRL_ReadRegs(uint32_t first, uint32_t count, uint8_t* buffer);
void FM_CTRL_WriteRegs(uint32_t first, uint32_t count, const uint8_t* bytes);
uint8_t FM_CTRL_GetReg(uint32_t reg);
void FM_CTRL_SetReg(uint32_t reg, uint8_t value);
void FM_CTRL_ClearRegBits(uint32_t reg, uint8_t mask);
void FM_CTRL_SetRegBits(uint32_t reg, uint8_t mask);
uint8_t FM_CTRL_ReadClearTuneRequest(void);
void FM_CTRL_WriteRdsCounter(uint8_t value);
uint16_t FM_CTRL_GetTunedChan(void);
void FM_CTRL_SetTunedChan(uint16_t channel);

// --- Accessors --------------------------------------------------------------------
uint16_t FM_CTRL_GetSrchPi(void);
void FM_CTRL_SetSrchPi(uint16_t pi);
uint8_t FM_CTRL_GetSrchMode(void);
void FM_CTRL_SetSrchMode(uint8_t mode);
uint8_t FM_CTRL_GetScanTime(void);
void FM_CTRL_SetScanTime(uint8_t seconds);
uint8_t FM_CTRL_IsSrchUp(void);
void FM_CTRL_SetSrchDir(uint8_t direction);
uint8_t FM_CTRL_GetSrchPty(void);
void FM_CTRL_SetSrchPty(uint8_t pty);
uint8_t FM_CTRL_GetSrchListCnt(void);
void FM_CTRL_SetSrchListCnt(uint8_t count);
uint8_t FM_CTRL_GetSrchCmd(void);
void FM_CTRL_SetSrchCmd(uint8_t command);
uint8_t FM_CTRL_IsRxEmphasis0(void);
uint8_t FM_CTRL_GetRxChSpacing(void);
uint8_t FM_CTRL_GetRxHlsi(void);
uint8_t FM_CTRL_GetRxRdsStd(void);
uint8_t FM_CTRL_IsRxRdsStd0(void);
uint8_t FM_CTRL_IsRdsOn(void);
uint8_t FM_CTRL_IsTxEmphasis0(void);
uint8_t FM_CTRL_GetTxRdsStd(void);
uint8_t FM_CTRL_IsTxRdsStd0(void);
uint8_t FM_CTRL_IsDefaultBandHigh(void);
// Register 11 bits 0-6 (switch 0-6) and register 12 bit 3 (switch 7).
uint8_t FM_CTRL_IsRdsSwitch(uint32_t n);
// Configuration item 15 byte 14 bits 2, 3, 4 (n = 0, 1, 2).
uint8_t FM_CTRL_IsRdsGroupSwitch(uint32_t n);
uint8_t FM_CTRL_IsAudioBit(uint8_t mask);
uint8_t FM_CTRL_IsRange0Flag(void);
uint8_t FM_CTRL_IsRange1Flag(void);
void FM_CTRL_SetRange0Flag(uint8_t on);
void FM_CTRL_SetRange1Flag(uint8_t on);

// Field setters that also prepare a copy of their register.
void FM_CTRL_PutRxEmphasis(uint8_t value, uint8_t* reg3);
void FM_CTRL_PutTxEmphasis(uint8_t value, uint8_t* reg3);
void FM_CTRL_PutRxChSpacing(uint8_t value, uint8_t* reg3);
void FM_CTRL_PutRxHlsi(uint8_t value, uint8_t* reg3);
void FM_CTRL_PutRxRdsStd(uint8_t value, uint8_t* reg10);
void FM_CTRL_PutTxRdsStd(uint8_t value, uint8_t* reg10);
void FM_CTRL_PutRdsOn(uint8_t value, uint8_t* reg10);

// --- Channels: 50 kHz steps, raw from 76 MHz, band-relative from the band start ----
uint16_t FM_CTRL_BandStartRawChan(void);
// The band's last channel: 2 x (high - low) of item 20 for a custom band, else 410
// (87.5-108 MHz) or 280 (76-90 MHz).
uint16_t FM_CTRL_BandTopChan(void);
uint32_t FM_CTRL_ChanToFreq(uint16_t channel);
uint32_t FM_CTRL_RawChanToFreq(uint16_t raw);
uint16_t FM_CTRL_FreqToChan(uint32_t khz);
uint16_t FM_CTRL_ChanToRawChan(uint16_t channel);

// --- Command helpers: each fills and posts the caller's event buffer ----------------
void FM_CTRL_SetMode(uint8_t reg3, uint8_t event[3]);
void FM_CTRL_Tune(uint8_t reg5, uint8_t event[3]);
void FM_CTRL_SetAudioCtrl(uint8_t reg9, uint8_t event[3]);
// 0 started (or cancelled), 2 not allowed now, 3 invalid parameter.
uint8_t FM_CTRL_StartSearch(uint8_t event[3]);
void FM_CTRL_SetRdsCtrl(uint8_t reg10, uint8_t event[3]);
void FM_CTRL_SetRange(uint32_t first_reg, uint8_t kind, uint32_t low_khz, uint32_t high_khz,
                      uint8_t event[3]);

// --- Status reporting -------------------------------------------------------------
void FM_CTRL_UpdateIndicator(uint32_t kind, uint8_t on);
void FM_CTRL_ReportTuneStatus(uint8_t status);

uint8_t FM_CTRL_IsTxBlockedChan(uint16_t channel);

// --- Transfer items ----------------------------------------------------------------
uint8_t FM_CTRL_IsItemId(uint32_t id);
uint32_t FM_CTRL_ItemLength(uint32_t id);
uint8_t* FM_CTRL_ItemStorage(uint32_t id);
void FM_CTRL_GetItem(uint32_t id, uint32_t length, uint8_t* buffer, uint8_t has_parameter,
                     uint8_t parameter);
void FM_CTRL_SetItem(uint32_t id, uint32_t length, const uint8_t* bytes);
// Item 63's storage: the five test bytes kept behind item 62 and the debug control byte.
extern uint8_t FM_CTRL_TestBytes[5];
extern uint8_t FM_CTRL_DebugControl;
