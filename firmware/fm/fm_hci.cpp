// The FM HCI command dispatcher: the opcode table with each command's parameter
// layout and reply kind. A command shorter than its layout is refused with 0x12;
// a command whose handler is not present is answered with 0x01 in its reply kind.
#include "fm_hci.h"

#include <cstring>

#include "dalsys.h"
#include "fm_hif_cmds.h"
#include "fm_hif_rx_cmds.h"
#include "fm_hif_tx_cmds.h"
#include "fm_log.h"
#include "pf_platform.h"
#include "pfal_os.h"

namespace {

enum class Reply : uint8_t { CC, CS, Deferred };

// A handler adapter: decodes the parameters, runs the handler, writes the return
// parameters and gives their length.
typedef uint32_t (*Decode)(const uint8_t* cmd, uint8_t* status, uint8_t* ret);

struct Command {
  uint16_t opcode;
  uint8_t params;    // bytes of the fixed parameter layout
  Reply reply;
  uint8_t length;    // total length of the Command Complete (its shortest form when variable)
  Decode decode;     // null until the command's handler is present
};

uint32_t u32_at(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> 8 * i);
}

uint32_t get_rx_config(const uint8_t*, uint8_t* status, uint8_t* ret) {
  uint32_t low = 0, high = 0;
  FM_HIF_CMD_GetRxConfig(status, &ret[0], &ret[1], &ret[2], &ret[3], &low, &high);
  put_u32(ret + 4, low);
  put_u32(ret + 8, high);
  return 12;
}

uint32_t set_rx_config(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetRxConfig(cmd[3], cmd[4], cmd[5], cmd[6], u32_at(cmd + 7), u32_at(cmd + 11), status);
  return 0;
}

uint32_t get_module_status(const uint8_t*, uint8_t* status, uint8_t* ret) {
  FM_HIF_CMD_GetModuleStatus(status, &ret[0], ret + 1);
  return 1 + 3u * ret[0];
}

uint32_t run_calibration(const uint8_t* cmd, uint8_t* status, uint8_t* ret) {
  uint32_t length = 0;
  ret[0] = cmd[3];
  FM_HIF_CMD_RunCalibration(cmd[3], status, ret + 1, &length);
  return 1 + length;
}

uint32_t set_calibration_data(const uint8_t* cmd, uint8_t* status, uint8_t* ret) {
  ret[0] = cmd[3];
  FM_HIF_CMD_SetCalibrationData(cmd[3], cmd + 4, cmd[2] - 1u, status);
  return 1;
}

uint32_t manual_tune(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_ManualTune(u32_at(cmd + 3), status);
  return 0;
}

uint32_t get_item(const uint8_t* cmd, uint8_t* status, uint8_t* ret) {
  FM_HIF_CMD_GetItem(cmd[3], cmd[4], cmd[5], cmd[2] >= 4 ? cmd[6] : 0, status, ret + 1);
  ret[0] = cmd[4];
  return 1u + cmd[4];
}

// The data bytes are those the host sent, at most the length it names.
uint32_t set_item(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  uint32_t sent = cmd[2] - 2u;
  uint8_t n = cmd[4] < sent ? cmd[4] : static_cast<uint8_t>(sent);
  FM_HIF_CMD_SetItem(cmd[3], n, cmd + 5, status);
  return 0;
}

uint32_t restore_defaults(const uint8_t*, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_RestoreDefaults(status);
  return 0;
}

uint32_t get_interface_level(const uint8_t*, uint8_t* status, uint8_t* ret) {
  uint32_t level = 0;
  FM_HIF_CMD_GetInterfaceLevel(status, &level);
  put_u32(ret, level);
  return 4;
}

uint32_t get_status_flags(const uint8_t*, uint8_t* status, uint8_t* ret) {
  FM_HIF_CMD_GetStatusFlags(status, ret);
  return 7;
}

uint32_t get_rds_statistics(const uint8_t* cmd, uint8_t* status, uint8_t* ret) {
  uint32_t counters[FM_RDS_STAT_COUNT] = {};
  FM_HIF_CMD_GetRdsStatistics(cmd[3], status, counters);
  for (uint32_t n = 0; n < FM_RDS_STAT_COUNT; ++n) put_u32(ret + 4 * n, counters[n]);
  return 4 * FM_RDS_STAT_COUNT;
}

uint32_t set_tone_generator(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetToneGenerator(cmd[3], status);
  return 0;
}

// --- Receiver group ----------------------------------------------------------------------
uint32_t enable_receiver(const uint8_t*, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_EnableReceiver(status);
  return 0;
}
uint32_t disable_receiver(const uint8_t*, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_DisableReceiver(status);
  return 0;
}
uint32_t set_mute_mode(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetMuteMode(cmd[3], cmd[4], status);
  return 0;
}
uint32_t set_audio_switches(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetAudioSwitches(cmd + 3, status);
  return 0;
}
uint32_t set_audio_bit6(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetAudioBit6(cmd[3], status);
  return 0;
}
uint32_t set_signal_threshold(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetSignalThreshold(cmd[3], status);
  return 0;
}
uint32_t get_signal_threshold(const uint8_t*, uint8_t* status, uint8_t* ret) {
  FM_HIF_CMD_GetSignalThreshold(status, ret);
  return 1;
}
uint32_t get_station_parameters(const uint8_t*, uint8_t* status, uint8_t* ret) {
  FM_HIF_CMD_GetStationParameters(status, ret);
  return 11;
}
uint32_t get_program_service(const uint8_t*, uint8_t* status, uint8_t* ret) {
  return FM_HIF_CMD_GetProgramService(status, ret);
}
uint32_t get_radio_text(const uint8_t*, uint8_t* status, uint8_t* ret) { return FM_HIF_CMD_GetRadioText(status, ret); }
uint32_t get_af_list(const uint8_t*, uint8_t* status, uint8_t* ret) { return FM_HIF_CMD_GetAfList(status, ret); }
uint32_t search_stations(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SearchStations(cmd[3], cmd[4], cmd[5], status);
  return 0;
}
uint32_t search_rds_stations(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SearchRdsStations(cmd[3], cmd[4], cmd[5], cmd[6], static_cast<uint16_t>(cmd[7] | cmd[8] << 8), status);
  return 0;
}
uint32_t search_station_list(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SearchStationList(cmd[3], cmd[4], u32_at(cmd + 5), cmd[9], status);
  return 0;
}
uint32_t cancel_search(const uint8_t*, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_CancelSearch(status);
  return 0;
}
uint32_t set_rds_group_mask(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetRdsGroupMask(u32_at(cmd + 3), u32_at(cmd + 7), cmd[11], status);
  return 0;
}
uint32_t set_rds_group_processing(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetRdsGroupProcessing(u32_at(cmd + 3), status);
  return 0;
}
uint32_t set_frequency_ranges(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetFrequencyRanges(cmd[3], cmd + 4, status);
  return 0;
}
uint32_t set_range_flags(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetRangeFlags(cmd[3], status);
  return 0;
}
uint32_t set_event_mask(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetEventMask(cmd[3], status);
  return 0;
}
uint32_t set_detection_thresholds(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetChannelDetectionThresholds(cmd + 3, status);
  return 0;
}
uint32_t get_detection_thresholds(const uint8_t*, uint8_t* status, uint8_t* ret) {
  FM_HIF_CMD_GetChannelDetectionThresholds(status, ret);
  return 4;
}
uint32_t set_soft_mute(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetSoftMute(cmd + 3, status);
  return 0;
}
uint32_t get_soft_mute(const uint8_t*, uint8_t* status, uint8_t* ret) {
  FM_HIF_CMD_GetSoftMute(status, ret);
  return 55;
}
uint32_t set_blend(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetBlend(cmd + 3, status);
  return 0;
}
uint32_t get_blend(const uint8_t*, uint8_t* status, uint8_t* ret) {
  FM_HIF_CMD_GetBlend(status, ret);
  return 58;
}

// --- Transmitter group -------------------------------------------------------------------
uint32_t enable_transmitter(const uint8_t*, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_EnableTransmitter(status);
  return 0;
}
uint32_t disable_transmitter(const uint8_t*, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_DisableTransmitter(status);
  return 0;
}
uint32_t get_tx_config(const uint8_t*, uint8_t* status, uint8_t* ret) {
  uint32_t low = 0, high = 0;
  FM_HIF_CMD_GetTxConfig(status, &ret[0], &ret[1], &low, &high);
  put_u32(ret + 2, low);
  put_u32(ret + 6, high);
  return 10;
}
uint32_t set_tx_config(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetTxConfig(cmd[3], cmd[4], u32_at(cmd + 5), u32_at(cmd + 9), status);
  return 0;
}
// The groups are copied out of the command into a buffer of the event pools for
// the handler: a count beyond the groups sent is refused, and without a free
// buffer the answer is "no room".
uint32_t add_tx_rds_groups(const uint8_t* cmd, uint8_t* status, uint8_t* ret) {
  constexpr uint8_t kMaxGroups = 31;
  uint8_t n = cmd[3];
  ret[0] = 0;
  if (n > kMaxGroups || 8u * n > cmd[2] - 1u) {
    *status = FM_STATUS_INVALID;
    return 1;
  }
  uint8_t* copy = BT_BufGet(&FM_Pools[FM_POOL_EVT_LARGE]);
  if (!copy) {
    *status = FM_STATUS_NO_ROOM;
    return 1;
  }
  std::memcpy(copy, cmd + 4, 8u * n);
  FM_HIF_CMD_AddTxRdsGroups(n, copy, status, &ret[0]);
  BT_BufFree(copy);
  return 1;
}
uint32_t tx_rds_group_control(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_TxRdsGroupControl(cmd[3], cmd[4], status);
  return 0;
}
uint32_t get_tx_rds_group_buffer_size(const uint8_t*, uint8_t* status, uint8_t* ret) {
  FM_HIF_CMD_GetTxRdsGroupBufferSize(status, &ret[0]);
  return 1;
}
uint32_t set_tx_radio_text(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetTxRadioText(cmd[3], static_cast<uint16_t>(cmd[4] | cmd[5] << 8), cmd[6], cmd[7], cmd + 8,
                            cmd[2] - 5u, status);
  return 0;
}
uint32_t set_tx_program_service(const uint8_t* cmd, uint8_t* status, uint8_t*) {
  FM_HIF_CMD_SetTxProgramService(cmd[3], static_cast<uint16_t>(cmd[4] | cmd[5] << 8), cmd[6], cmd[7], cmd[8],
                                 cmd + 9, cmd[2] - 6u, status);
  return 0;
}

// The calibration commands answer a refusal with the selector they were given.
bool refusal_keeps_selector(uint16_t opcode) { return opcode == 0x5406 || opcode == 0x5407; }

constexpr Reply CC = Reply::CC;
constexpr Reply CS = Reply::CS;
constexpr Reply DEF = Reply::Deferred;

constexpr Command kCommands[] = {
    // Receiver
    {0x4C01, 0, DEF, 18, enable_receiver},        {0x4C02, 0, DEF, 6, disable_receiver},
    {0x4C03, 0, CC, 18, get_rx_config},           {0x4C04, 12, CC, 6, set_rx_config},
    {0x4C05, 2, CC, 6, set_mute_mode},            {0x4C06, 4, CC, 6, set_audio_switches},
    {0x4C07, 1, CC, 6, set_audio_bit6},           {0x4C08, 1, CC, 6, set_signal_threshold},
    {0x4C09, 0, CC, 7, get_signal_threshold},     {0x4C0A, 0, CC, 17, get_station_parameters},
    {0x4C0B, 0, CC, 14, get_program_service},     {0x4C0C, 0, CC, 11, get_radio_text},
    {0x4C0D, 0, CC, 13, get_af_list},             {0x4C0E, 3, CS, 6, search_stations},
    {0x4C0F, 6, CS, 6, search_rds_stations},      {0x4C10, 7, CS, 6, search_station_list},
    {0x4C11, 0, CC, 6, cancel_search},            {0x4C12, 9, CC, 6, set_rds_group_mask},
    {0x4C13, 4, CC, 6, set_rds_group_processing}, {0x4C14, 1, CC, 6, set_frequency_ranges},
    {0x4C15, 1, CC, 6, set_range_flags},          {0x4C16, 1, CC, 6, set_event_mask},
    {0x4C17, 4, CC, 6, set_detection_thresholds}, {0x4C18, 0, CC, 10, get_detection_thresholds},
    {0x4C19, 55, CC, 6, set_soft_mute},           {0x4C1A, 0, CC, 61, get_soft_mute},
    {0x4C1B, 58, CC, 6, set_blend},               {0x4C1C, 0, CC, 64, get_blend},
    // Transmitter
    {0x5001, 0, DEF, 8, enable_transmitter},     {0x5002, 0, DEF, 6, disable_transmitter},
    {0x5003, 0, CC, 16, get_tx_config},          {0x5004, 10, CC, 6, set_tx_config},
    {0x5005, 1, CC, 7, add_tx_rds_groups},       {0x5006, 2, CC, 6, tx_rds_group_control},
    {0x5007, 0, CC, 7, get_tx_rds_group_buffer_size}, {0x5008, 5, CC, 6, set_tx_radio_text},
    {0x5009, 6, CC, 6, set_tx_program_service},
    // Control
    {0x5401, 4, CS, 6, manual_tune}, {0x5402, 3, CC, 7, get_item}, {0x5403, 2, CC, 6, set_item},
    {0x5404, 0, CC, 6, restore_defaults}, {0x5405, 0, CC, 10, get_interface_level},  {0x5406, 1, CC, 7, run_calibration},
    {0x5407, 1, CC, 7, set_calibration_data},
    // Statistics and diagnostics
    {0x5801, 1, CC, 42, get_rds_statistics},   {0xFC07, 0, CC, 13, get_status_flags},  {0xFC08, 1, CC, 6, set_tone_generator},
    {0xFC09, 0, CC, 7, get_module_status},
};

const Command* find(uint16_t opcode) {
  for (const Command& c : kCommands)
    if (c.opcode == opcode) return &c;
  return nullptr;
}

// The largest return parameters of any reply: GetItem's 250.
constexpr uint32_t kMaxReturn = 256;

}  // namespace

void HCI_FM_ProcQ_HOST_CMD_RX(uint8_t* command) {
  uint16_t opcode = static_cast<uint16_t>(command[0] | command[1] << 8);
  FM_MSG("fm_hci", "HCI_FM_ProcQ_HOST_CMD_RX: opcode = 0x%X", opcode);
  const Command* c = find(opcode);
  if (!c) return;
  uint8_t status = FM_STATUS_UNKNOWN;
  uint8_t ret[kMaxReturn] = {};
  uint32_t ret_len = c->length - 6u;
  if (opcode == 0x4C14 && command[2] >= 1 && command[3] >= 5) {
    FM_AssertFailed("fm_hci.c", 1298);
    return;
  }
  if (command[2] < c->params || (opcode == 0x4C14 && command[2] < 1u + 10u * command[3])) {
    status = FM_STATUS_INVALID;
  } else if (opcode == 0x5402 && command[4] >= 250) {
    FM_AssertFailed("fm_hci.c", 2076);
    return;
  } else if (opcode == 0x5401 && c->decode) {
    PF_SetManualTuneFlag(1);
    FM_MSG("fm_hci", "---Manual Tune: %dHz---", u32_at(command + 3));
    ret_len = c->decode(command, &status, ret);
    DALSYS_BusyWait(50000);
  } else if (c->decode) {
    ret_len = c->decode(command, &status, ret);
  }
  if (c->reply == Reply::CS) {
    HCI_FM_SendCommandStatus(opcode, status);
    return;
  }
  if (c->reply == Reply::Deferred && status == FM_STATUS_SUCCESS) return;  // the state machine answers
  if (status != FM_STATUS_SUCCESS) {  // a refused command's return values are 0
    ret_len = c->length - 6u;
    uint8_t kept = refusal_keeps_selector(opcode) ? ret[0] : 0;
    for (uint8_t& b : ret) b = 0;
    ret[0] = kept;
  }
  HCI_FM_SendCommandComplete(opcode, status, ret, ret_len);
}
