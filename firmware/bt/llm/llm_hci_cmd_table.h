// The HCI command table: opcode, parameter length (kVar: checked by the command's
// own rule), reply kind (1 Command Status, 0 Command Complete), and the bit in the
// supported-commands list (octet x 8 + bit).
#pragma once

#include <cstdint>

constexpr uint8_t kVar = 0xFE;
struct LLM_HCI_CmdEntry {
  uint16_t opcode;
  uint8_t length;
  uint8_t status_reply;
  uint16_t bit;  // octet x 8 + bit, 0xFFFF none
};
struct LLM_HCI_SupportedList {
  uint8_t bytes[33];
};
// The entry of a supported opcode, or null.
const LLM_HCI_CmdEntry* LLM_HCI_FindCommand(uint16_t opcode);
uint16_t LLM_HCI_HighestOcf(uint8_t ogf);
// The supported-commands list masked by its enable mask (all ones).
extern const uint8_t LLM_commandsMask[33];
void LLM_HCI_SupportedCommands(uint8_t out[33]);
