// Vendor commands (OGF 0x3F): debug controls, state reads, the configuration-item
// write and read command, and the entries of the LE vendor extensions.
#pragma once

#include <cstdint>

// 1 when handled (the buffer consumed), 0 when the link manager must run it.
// Validates and stores a write of a count-prefixed table (0x29, 0x2D, 0x30): its
// length, 0 when refused.
uint32_t PFAL_DBG_SetCountTable(const uint8_t* data, uint32_t len, uint8_t id);
uint32_t PFAL_DBG_HandleVendorCommand(uint8_t* cmd, uint16_t ocf);
// {0xFF, 5, 0, 0, code, 0x08, 0x03}
void PFAL_DBG_SendDebugEvent(uint8_t code);
// {0xFF, n + 3, 0, kind, n, text}, n capped at 252
void PFAL_DBG_SendTextEvent(const char* text, uint8_t kind);
// The RF enable mask of the RF-control debug command (0xFFFF while enabled).
uint16_t PFAL_DBG_RfEnableMask(void);
void PFAL_DBG_SetRfEnableMask(uint16_t mask);
void PFAL_DBG_SetCrashReason(uint8_t reason, uint32_t w1, uint32_t w2);
// The hook of 0xFC06, called with the command from its parameter-length byte.
extern void (*pfal_dbg_fc06_hook)(const uint8_t* from_length);
extern uint8_t pfal_dbg_trace_mask;

// Boot information page: the word at +0x18 points at a text within the page.
constexpr uint32_t PFAL_BOOT_INFO_BASE = 0x70000000;
constexpr uint32_t PFAL_BOOT_INFO_SIZE = 0x1000;
constexpr uint32_t PFAL_BT_COEX_REG = 0xFB3FF140 + 0x28;
