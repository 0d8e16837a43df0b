// FM HCI command handlers: each takes its decoded parameters and out-locations
// for the status and the return values.
#pragma once

#include <cstdint>

#include "fm_rx_rds.h"

// 0x4C03: the receive configuration; band limits in kHz.
void FM_HIF_CMD_GetRxConfig(uint8_t* status, uint8_t* emphasis, uint8_t* spacing, uint8_t* rds_std,
                            uint8_t* hlsi, uint32_t* low_khz, uint32_t* high_khz);
// 0x4C04; allowed while the radio is off (it takes effect at the next enable).
void FM_HIF_CMD_SetRxConfig(uint8_t emphasis, uint8_t spacing, uint8_t rds_std, uint8_t side,
                            uint32_t low_khz, uint32_t high_khz, uint8_t* status);
// 0xFC09: the radio modules whose set-up has run, {index, u16 start status} each.
constexpr uint32_t FM_MODULE_STATUS_MAX = 5;
void FM_HIF_CMD_GetModuleStatus(uint8_t* status, uint8_t* count, uint8_t entries[3 * FM_MODULE_STATUS_MAX]);

// Calibration data of a selector as the host sees them: 1 the process measurement
// (23 bytes), 2 the side offsets (48), 3 the quadrant search (4); 0 for another.
uint32_t FM_HIF_CalDataLength(uint8_t selector);
// 0x5406: runs the selected calibration; *length data bytes follow the selector.
void FM_HIF_CMD_RunCalibration(uint8_t selector, uint8_t* status, uint8_t* data, uint32_t* length);
// 0x5407: stores `length` data bytes of a selector's calibration.
void FM_HIF_CMD_SetCalibrationData(uint8_t selector, const uint8_t* data, uint32_t length, uint8_t* status);

// 0x5401: a direct tune to a frequency of the band (kHz); the dispatcher answers
// with a Command Status 50 ms later.
void FM_HIF_CMD_ManualTune(uint32_t khz, uint8_t* status);
// 0x5402 / 0x5403: configuration items by id, 1-250 bytes.
void FM_HIF_CMD_GetItem(uint8_t id, uint8_t length, uint8_t flag, uint8_t parameter, uint8_t* status,
                        uint8_t* data);
void FM_HIF_CMD_SetItem(uint8_t id, uint8_t length, const uint8_t* data, uint8_t* status);
// 0x5404: the default configuration, then the running machine restarts with it.
void FM_HIF_CMD_RestoreDefaults(uint8_t* status);
// 0x5405: the interface level, 7.
void FM_HIF_CMD_GetInterfaceLevel(uint8_t* status, uint32_t* level);
// 0xFC07: blending, soft-mute, interference-override and extra-attenuation flags,
// the pilot flag, then a fresh I/C and interference count.
void FM_HIF_CMD_GetStatusFlags(uint8_t* status, uint8_t flags[7]);
// 0xFC08: the audio path's test tone, 0 (off) to 7.
void FM_HIF_CMD_SetToneGenerator(uint8_t tone, uint8_t* status);
// 0x5801: the nine RDS counters in order, then cleared when `clear` is non-zero.
void FM_HIF_CMD_GetRdsStatistics(uint8_t clear, uint8_t* status, uint32_t counters[FM_RDS_STAT_COUNT]);
