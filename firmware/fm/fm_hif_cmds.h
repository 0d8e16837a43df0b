// FM HCI command handlers: each takes its decoded parameters and out-locations
// for the status and the return values.
#pragma once

#include <cstdint>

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
