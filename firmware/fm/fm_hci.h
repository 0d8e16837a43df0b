// FM HCI: the command dispatcher, the replies that finish a command and the
// unsolicited events of the FM radio. Commands are {u16 opcode, u8 parameter
// length, parameters}; events {u8 code, u8 parameter length n, n bytes}.
#pragma once

#include <cstdint>

constexpr uint8_t FM_HCI_EVT_COMMAND_COMPLETE = 0x0F;
constexpr uint8_t FM_HCI_EVT_COMMAND_STATUS = 0x10;

constexpr uint8_t FM_STATUS_SUCCESS = 0x00;
constexpr uint8_t FM_STATUS_UNKNOWN = 0x01;  // the command's handler is not present
constexpr uint8_t FM_STATUS_NO_ROOM = 0x07;
constexpr uint8_t FM_STATUS_NOT_ALLOWED = 0x0C;
constexpr uint8_t FM_STATUS_UNSUPPORTED = 0x11;
constexpr uint8_t FM_STATUS_INVALID = 0x12;

// Dispatches one command packet; the caller keeps and frees the buffer.
void HCI_FM_ProcQ_HOST_CMD_RX(uint8_t* command);

void HCI_FM_SendCommandComplete(uint16_t opcode, uint8_t status, const uint8_t* ret, uint32_t ret_len);
void HCI_FM_SendCommandStatus(uint16_t opcode, uint8_t status);
void HCI_FM_SendEnableComplete(uint16_t opcode, uint8_t status, uint8_t b1, uint8_t b2, uint8_t b3,
                               uint8_t b4, uint32_t w1, uint32_t w2);
void HCI_FM_SendDisableComplete(uint16_t opcode, uint8_t status);

// Unsolicited events; list arguments point at the records the sender keeps.
void HCI_FM_EvtTuneStatus(uint8_t status, uint32_t khz, uint8_t available, int8_t rmssi, uint8_t stereo,
                          uint8_t rds_sync, uint8_t mute_mode, int8_t sinr, uint8_t intf_count);
void HCI_FM_EvtRdsSyncStatus(uint8_t sync);
void HCI_FM_EvtStereoStatus(uint8_t stereo);
void HCI_FM_EvtServiceAvailable(uint8_t available, uint8_t sinr, uint8_t intf_count);
void HCI_FM_EvtScanNext(uint8_t value);
void HCI_FM_EvtRdsScanNext(uint8_t value);
void HCI_FM_EvtRdsGroups(uint8_t count, const uint8_t* groups);  // 12 bytes each
void HCI_FM_EvtProgramService(uint16_t pi, uint8_t pty, uint8_t flag_a, uint8_t flag_b, uint8_t flag_c,
                              uint8_t flag_d, uint8_t count, const uint8_t* entries);  // 9 bytes each
void HCI_FM_EvtRadioText(uint16_t pi, uint8_t pty, uint8_t flag1, uint8_t flag2, const uint8_t* text,
                         uint8_t length);
void HCI_FM_EvtAfList(uint32_t khz, uint16_t pi, uint8_t count, const uint8_t* afs);  // u32 each
void HCI_FM_EvtTxRawProgress(uint8_t interval);
void HCI_FM_EvtTxRawDone(void);
void HCI_FM_EvtTxRawRestart(void);
void HCI_FM_EvtSearchComplete(uint8_t value);
void HCI_FM_EvtRdsSearchComplete(uint8_t value);
void HCI_FM_EvtStationList(uint8_t value, uint8_t count, const uint8_t* stations);  // 8 bytes each
void HCI_FM_EvtPtyName(uint16_t pi, uint8_t a, uint8_t b, uint8_t c, const uint8_t name[8]);
void HCI_FM_EvtEcc(uint16_t pi, const uint8_t a_to_g[7], uint16_t h);
void HCI_FM_EvtRtPlusId(uint16_t pi, const uint8_t a_to_h[8]);
void HCI_FM_EvtRtPlusTags(uint16_t pi, const uint8_t a_to_k[11]);

// Limits of the list events.
constexpr uint8_t FM_EVT_MAX_RDS_GROUPS = 21;
constexpr uint8_t FM_EVT_MAX_PS_ENTRIES = 12;
constexpr uint8_t FM_EVT_MAX_RT_BYTES = 65;
constexpr uint8_t FM_EVT_MAX_AF_ENTRIES = 25;
constexpr uint8_t FM_EVT_MAX_STATIONS = 20;
