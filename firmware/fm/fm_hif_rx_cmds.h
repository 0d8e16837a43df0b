// The receiver command group 0x4C01-0x4C1C (but GetRxConfig and SetRxConfig,
// fm_hif_cmds.h). Every handler but EnableReceiver and DisableReceiver answers
// 0x0C while the radio is off. Parameters are the command's bytes from [3] on.
#pragma once

#include <cstdint>

// Reply bytes of GetProgramService and GetRadioText at their largest.
constexpr uint32_t FM_HIF_PS_MAX_ENTRIES = 12;  // 9 bytes each, items 2-7
constexpr uint32_t FM_HIF_RT_MAX_BYTES = 64;    // items 9-12

// 0x4C01 / 0x4C02: the state machine sends their Command Complete.
void FM_HIF_CMD_EnableReceiver(uint8_t* status);
void FM_HIF_CMD_DisableReceiver(uint8_t* status);
// 0x4C05-0x4C07: register 9.
void FM_HIF_CMD_SetMuteMode(uint8_t mode, uint8_t soft_mute, uint8_t* status);
void FM_HIF_CMD_SetAudioSwitches(const uint8_t switches[4], uint8_t* status);
void FM_HIF_CMD_SetAudioBit6(uint8_t value, uint8_t* status);
// 0x4C08 / 0x4C09: the RMSSI threshold as a level 0-3.
void FM_HIF_CMD_SetSignalThreshold(uint8_t level, uint8_t* status);
void FM_HIF_CMD_GetSignalThreshold(uint8_t* status, uint8_t* level);
// 0x4C0A: {u32 kHz, available, s8 RMSSI, stereo, RDS sync, mute mode, s8 SINR,
// interference count}, 11 bytes.
void FM_HIF_CMD_GetStationParameters(uint8_t* status, uint8_t out[11]);
// 0x4C0B-0x4C0D: the RDS records; each returns its reply's length.
uint32_t FM_HIF_CMD_GetProgramService(uint8_t* status, uint8_t* out);
uint32_t FM_HIF_CMD_GetRadioText(uint8_t* status, uint8_t* out);
uint32_t FM_HIF_CMD_GetAfList(uint8_t* status, uint8_t* out);
// 0x4C0E-0x4C11: the searches; the search itself reports later.
void FM_HIF_CMD_SearchStations(uint8_t mode, uint8_t dwell, uint8_t direction, uint8_t* status);
void FM_HIF_CMD_SearchRdsStations(uint8_t kind, uint8_t dwell, uint8_t direction, uint8_t pty, uint16_t pi,
                                  uint8_t* status);
void FM_HIF_CMD_SearchStationList(uint8_t kind, uint8_t direction, uint32_t count, uint8_t pty,
                                  uint8_t* status);
void FM_HIF_CMD_CancelSearch(uint8_t* status);
// 0x4C12 / 0x4C13 / 0x4C16: RDS processing and the indicator events.
void FM_HIF_CMD_SetRdsGroupMask(uint32_t mask, uint32_t threshold, uint8_t processing, uint8_t* status);
void FM_HIF_CMD_SetRdsGroupProcessing(uint32_t options, uint8_t* status);
void FM_HIF_CMD_SetEventMask(uint8_t mask, uint8_t* status);
// 0x4C14: `count` records of 10 bytes {index, kind, u32 low kHz, u32 high kHz};
// the dispatcher refuses a count of 5 or more.
void FM_HIF_CMD_SetFrequencyRanges(uint8_t count, const uint8_t* records, uint8_t* status);
void FM_HIF_CMD_SetRangeFlags(uint8_t selector, uint8_t* status);
// 0x4C17 / 0x4C18: SINR and interference thresholds of the search, item 21 bytes 19-22.
void FM_HIF_CMD_SetChannelDetectionThresholds(const uint8_t values[4], uint8_t* status);
void FM_HIF_CMD_GetChannelDetectionThresholds(uint8_t* status, uint8_t out[4]);
// 0x4C19-0x4C1C: soft mute (5 values + 50 table bytes) and blend (8 + 50).
void FM_HIF_CMD_SetSoftMute(const uint8_t params[55], uint8_t* status);
void FM_HIF_CMD_GetSoftMute(uint8_t* status, uint8_t out[55]);
void FM_HIF_CMD_SetBlend(const uint8_t params[58], uint8_t* status);
void FM_HIF_CMD_GetBlend(uint8_t* status, uint8_t out[58]);
