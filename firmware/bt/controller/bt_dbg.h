// Bluetooth debug logging: leveled texts and the packet log on the diag service,
// gated by the log mask of the debug configuration (item 38), and the fault
// report that stands in for fatal errors in Bluetooth code.
#pragma once

#include <cstdint>

constexpr uint16_t BT_DBG_MASK_PACKETS = 0x2;  // packet log and level-2 texts
constexpr uint16_t BT_DBG_MASK_ERRORS = 0x4;   // transport error texts
constexpr uint16_t BT_DBG_MASK_LEVELS = 0x6;   // logging is on when either is set
constexpr uint16_t BT_DBG_MASK_NO_VENDOR_CC = 0x10;

// Packet kinds.
enum : uint32_t {
  BT_DBG_PKT_HCI_CMD = 0,
  BT_DBG_PKT_HCI_EVT = 1,
  BT_DBG_PKT_LMP_TX = 0x12,
  BT_DBG_PKT_LMP_RX = 0x13,
  BT_DBG_PKT_ACL_TO_HOST = 0x33,
  BT_DBG_PKT_ACL_FROM_HOST = 0x34,
  BT_DBG_PKT_LE_CPDU_RX = 0x14,
  BT_DBG_PKT_LE_CPDU_TX = 0x15,
  BT_DBG_PKT_LLM_LM = 0x80,
  BT_DBG_PKT_LLM_CM = 0x81,
  BT_DBG_PKT_LLM_SEQ = 0x82,
  BT_DBG_PKT_LLM_LE_ENC = 0x85,
};
// Log codes of the packet log.
enum : uint16_t {
  BT_DBG_LOG_HCI_CMD = 0x1365,
  BT_DBG_LOG_HCI_EVT = 0x1366,
  BT_DBG_LOG_ACL_FROM_HOST = 0x1367,
  BT_DBG_LOG_ACL_TO_HOST = 0x1368,
  BT_DBG_LOG_LMP_TX = 0x1048,
  BT_DBG_LOG_LMP_RX = 0x1049,
};

struct PFAL_DBG_FaultRecord {
  uint16_t count;
  uint16_t first_line;
  char first_file[16];
};

uint16_t BT_DBG_LogMask(void);
uint8_t BT_DBG_CommandLogOptions(void);
uint8_t BT_DBG_TraceRingOption(void);
// A text at level 0, 1 or 2 (mask 0x08, 0x04, 0x01 on the diag service).
void BT_DBG_LogText(uint32_t level, const char* text);

void PFAL_DBG_LogString(uint32_t module, uint32_t level, const char* text);
void PFAL_DBG_LogValue(uint32_t module, uint32_t level, const char* text, uint32_t value);
void PFAL_DBG_Trace(uint32_t level, uint32_t module, uint32_t id);
// Logs one packet; packets that carry key material are never logged.
void PFAL_DBG_LogPacket(uint32_t direction, uint32_t kind, const uint8_t* data, uint32_t length);
// True for the packets the log refuses because they carry keys.
bool PFAL_DBG_CarriesKey(uint32_t kind, const uint8_t* data, uint32_t length);
void PFAL_DBG_Fault(const char* file, uint32_t line);
void PFAL_DBG_InitFaultRecord(void);
PFAL_DBG_FaultRecord* PFAL_DBG_GetFaultRecord(void);
