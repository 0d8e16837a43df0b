// The transmitter commands 0x5001-0x5009: power, configuration, the raw-group
// buffer and its sending, RadioText and programme service for the transmit
// state machine.
#pragma once

#include <cstdint>

void FM_HIF_CMD_EnableTransmitter(uint8_t* status);
void FM_HIF_CMD_DisableTransmitter(uint8_t* status);
// Band limits in kHz; the RDS standard 2 means RDS off.
void FM_HIF_CMD_GetTxConfig(uint8_t* status, uint8_t* emphasis, uint8_t* rds_std, uint32_t* low_khz,
                            uint32_t* high_khz);
void FM_HIF_CMD_SetTxConfig(uint8_t emphasis, uint8_t rds_std, uint32_t low_khz, uint32_t high_khz,
                            uint8_t* status);
// `groups` holds n groups of 8 bytes; *accepted is 0 unless the status is 0.
void FM_HIF_CMD_AddTxRdsGroups(uint8_t n, const uint8_t* groups, uint8_t* status, uint8_t* accepted);
void FM_HIF_CMD_TxRdsGroupControl(uint8_t action, uint8_t interval, uint8_t* status);
void FM_HIF_CMD_GetTxRdsGroupBufferSize(uint8_t* status, uint8_t* size);
// `text` holds `available` bytes; a length beyond them is refused.
void FM_HIF_CMD_SetTxRadioText(uint8_t mode, uint16_t pi, uint8_t pty, uint8_t length, const uint8_t* text,
                               uint32_t available, uint8_t* status);
// `names` holds `available` bytes; a name count beyond them is refused.
void FM_HIF_CMD_SetTxProgramService(uint8_t mode, uint16_t pi, uint8_t pty, uint8_t repetitions, uint8_t count,
                                    const uint8_t* names, uint32_t available, uint8_t* status);
