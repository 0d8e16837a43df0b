// The command table: every supported opcode with its parameter length, its reply
// kind and its octet and bit in the host's supported-commands list. The per-OGF
// checks and the 33-byte list are both derived from it.
#include "llm_hci_cmd_table.h"

namespace {

// The reply kind of a row. S is answered with a Command Status, and the outcome follows in a later
// event; C is answered with a Command Complete that carries the result itself.
constexpr uint8_t S = 1, C = 0;
// This cannot collide with a real position, since the 33 octets of the list end at bit 263.
// LLM_HCI_FindCommand still finds a row marked this way; it just sets no bit.
constexpr uint16_t N = 0xFFFF;  // no bit in the supported-commands list
// Packs the list position into one number that make_list splits again: B(16, 3) is 131, and 131 /
// 8 = 16, 131 % 8 = 3. The octet must stay below 33; a larger one would index past the array while
// kList is evaluated, which the compiler rejects.
constexpr uint16_t B(uint16_t octet, uint16_t bit) { return static_cast<uint16_t>(octet * 8 + bit); }

// An opcode holds the group (OGF) in its upper 6 bits and the command (OCF) in the lower 10, so
// 0x0C03 is group 3, command 3. The length counts the parameter bytes after the 3-byte command
// header. Opcodes must be unique because the lookup stops at the first match, but the row order
// does not matter to the functions here. As kVar is 0xFE, a fixed length of 254 cannot be written
// in a row.
constexpr LLM_HCI_CmdEntry kTable[] = {
    // Link control.
    {0x0401, 5, S, B(0, 0)}, {0x0402, 0, C, B(0, 1)}, {0x0403, 9, C, B(0, 2)}, {0x0404, 0, C, B(0, 3)},
    {0x0405, 13, S, B(0, 4)}, {0x0406, 3, S, B(0, 5)}, {0x0407, 4, S, B(0, 6)}, {0x0408, 6, C, B(0, 7)},
    {0x0409, 7, S, B(1, 0)}, {0x040A, 7, S, B(1, 1)}, {0x040B, 22, C, B(1, 2)}, {0x040C, 6, C, B(1, 3)},
    {0x040D, 23, C, B(1, 4)}, {0x040E, 6, C, B(1, 5)}, {0x040F, 4, S, B(1, 6)}, {0x0411, 2, S, B(1, 7)},
    {0x0413, 3, S, B(2, 0)}, {0x0415, 2, S, B(2, 1)}, {0x0417, 1, S, B(2, 2)}, {0x0419, 10, S, B(2, 3)},
    {0x041A, 6, C, B(2, 4)}, {0x041B, 2, S, B(2, 5)}, {0x041C, 3, S, B(2, 6)}, {0x041D, 2, S, B(2, 7)},
    {0x041F, 2, S, B(3, 0)}, {0x0420, 2, C, B(3, 1)}, {0x0428, 17, S, B(16, 3)}, {0x0429, 21, S, B(16, 4)},
    {0x042A, 7, S, B(16, 5)}, {0x042B, 9, C, B(18, 7)}, {0x042C, 6, C, B(19, 0)}, {0x042D, 6, C, B(19, 1)},
    {0x042E, 10, C, B(19, 2)}, {0x042F, 6, C, B(19, 3)}, {0x0430, 38, C, B(19, 4)}, {0x0433, 6, C, B(19, 7)},
    {0x0434, 7, C, B(20, 3)}, {0x043D, 59, S, B(29, 3)}, {0x043E, 63, S, B(29, 4)}, {0x0441, 0, S, B(31, 0)},
    {0x0442, 7, C, B(31, 1)}, {0x0445, 70, C, B(32, 1)},
    // Link policy.
    {0x0801, 6, S, B(4, 1)}, {0x0803, 10, S, B(4, 2)}, {0x0804, 2, S, B(4, 3)}, {0x0805, 6, S, B(4, 4)},
    {0x0806, 2, S, B(4, 5)}, {0x0807, 20, S, B(4, 6)}, {0x0809, 2, C, B(4, 7)}, {0x080B, 7, S, B(5, 0)},
    {0x080C, 2, C, B(5, 1)}, {0x080D, 4, C, B(5, 2)}, {0x080E, 0, C, B(5, 3)}, {0x080F, 2, C, B(5, 4)},
    {0x0810, 21, S, B(5, 5)}, {0x0811, 8, C, B(17, 4)},
    // Controller and baseband.
    {0x0C01, 8, C, B(5, 6)}, {0x0C03, 0, C, B(5, 7)}, {0x0C05, kVar, C, B(6, 0)}, {0x0C08, 2, C, B(6, 1)},
    {0x0C09, 0, C, B(6, 2)}, {0x0C0A, 1, C, B(6, 3)}, {0x0C0B, 0, C, B(6, 4)}, {0x0C0D, 7, C, B(6, 5)},
    {0x0C11, kVar, C, B(6, 6)}, {0x0C12, 7, C, B(6, 7)}, {0x0C13, kVar, C, B(7, 0)}, {0x0C14, 0, C, B(7, 1)},
    {0x0C15, 0, C, B(7, 2)}, {0x0C16, 2, C, B(7, 3)}, {0x0C17, 0, C, B(7, 4)}, {0x0C18, 2, C, B(7, 5)},
    {0x0C19, 0, C, B(7, 6)}, {0x0C1A, 1, C, B(7, 7)}, {0x0C1B, 0, C, B(8, 0)}, {0x0C1C, 4, C, B(8, 1)},
    {0x0C1D, 0, C, B(8, 2)}, {0x0C1E, 4, C, B(8, 3)}, {0x0C1F, 0, C, B(8, 4)}, {0x0C20, 1, C, B(8, 5)},
    {0x0C21, 0, C, B(8, 6)}, {0x0C22, 1, C, B(8, 7)}, {0x0C23, 0, C, B(9, 0)}, {0x0C24, 3, C, B(9, 1)},
    {0x0C25, 0, C, B(9, 2)}, {0x0C26, 2, C, B(9, 3)}, {0x0C27, 2, C, B(9, 4)}, {0x0C28, 4, C, B(9, 5)},
    {0x0C29, 0, C, B(9, 6)}, {0x0C2A, 1, C, B(9, 7)}, {0x0C2B, 0, C, B(10, 0)}, {0x0C2C, 1, C, B(10, 1)},
    {0x0C2D, 3, C, B(10, 2)}, {0x0C2E, 0, C, B(10, 3)}, {0x0C2F, 1, C, B(10, 4)}, {0x0C31, 1, C, B(10, 5)},
    {0x0C33, 7, C, B(10, 6)}, {0x0C35, kVar, C, B(10, 7)}, {0x0C36, 2, C, B(11, 0)}, {0x0C37, 4, C, B(11, 1)},
    {0x0C38, 0, C, B(11, 2)}, {0x0C39, 0, C, B(11, 3)}, {0x0C3A, kVar, C, B(11, 4)}, {0x0C3B, 0, C, B(11, 5)},
    {0x0C3C, 1, C, B(11, 6)}, {0x0C3F, 10, C, B(12, 1)}, {0x0C42, 0, C, B(12, 4)}, {0x0C43, 1, C, B(12, 5)},
    {0x0C44, 0, C, B(12, 6)}, {0x0C45, 1, C, B(12, 7)}, {0x0C46, 0, C, B(13, 0)}, {0x0C47, 1, C, B(13, 1)},
    {0x0C48, 0, C, B(13, 2)}, {0x0C49, 1, C, B(13, 3)}, {0x0C51, 0, C, B(17, 0)}, {0x0C52, 241, C, B(17, 1)},
    {0x0C53, 2, S, B(17, 2)}, {0x0C55, 0, C, B(17, 5)}, {0x0C56, 1, C, B(17, 6)}, {0x0C57, 0, C, B(17, 7)},
    {0x0C58, 0, C, B(18, 0)}, {0x0C59, 1, C, B(18, 1)}, {0x0C5F, 3, S, B(19, 6)}, {0x0C60, 7, C, B(20, 2)},
    {0x0C63, 8, C, B(22, 2)}, {0x0C68, 3, C, B(24, 0)}, {0x0C6C, 0, C, B(24, 5)}, {0x0C6D, 2, C, B(24, 6)},
    {0x0C74, 1, C, B(31, 4)}, {0x0C75, 1, C, B(31, 5)}, {0x0C76, 5, C, B(31, 6)}, {0x0C77, 0, C, B(31, 7)},
    {0x0C78, kVar, C, B(32, 0)}, {0x0C79, 0, C, B(32, 2)}, {0x0C7A, 1, C, B(32, 3)}, {0x0C7B, 2, C, B(32, 4)},
    {0x0C7C, 4, C, B(32, 5)}, {0x0C7D, 0, C, B(32, 6)},
    // Informational.
    {0x1001, 0, C, B(14, 3)}, {0x1002, 0, C, N}, {0x1003, 0, C, B(14, 5)}, {0x1004, 1, C, B(14, 6)},
    {0x1005, 0, C, B(14, 7)}, {0x1009, 0, C, B(15, 1)}, {0x100B, 0, C, B(29, 5)},
    // Status.
    {0x1401, 2, C, B(15, 2)}, {0x1402, 2, C, B(15, 3)}, {0x1403, 2, C, B(15, 4)}, {0x1405, 2, C, B(15, 5)},
    {0x1406, 2, C, B(15, 6)}, {0x1407, 3, C, B(15, 7)}, {0x1408, 2, C, B(20, 4)}, {0x140D, 6, C, B(30, 5)},
    // Testing.
    {0x1801, 0, C, B(16, 0)}, {0x1802, 1, C, B(16, 1)}, {0x1803, 0, C, B(16, 2)}, {0x1804, 1, C, B(19, 5)},
    {0x180A, 4, C, B(32, 7)},
    // LE controller.
    {0x2001, 8, C, B(25, 0)}, {0x2002, 0, C, B(25, 1)}, {0x2003, 0, C, B(25, 2)}, {0x2005, 6, C, B(25, 4)},
    {0x2006, 15, C, B(25, 5)}, {0x2007, 0, C, B(25, 6)}, {0x2008, 32, C, B(25, 7)}, {0x2009, 32, C, B(26, 0)},
    {0x200A, 1, C, B(26, 1)}, {0x200B, 7, C, B(26, 2)}, {0x200C, 2, C, B(26, 3)}, {0x200D, 25, S, B(26, 4)},
    {0x200E, 0, C, B(26, 5)}, {0x200F, 0, C, B(26, 6)}, {0x2010, 0, C, B(26, 7)}, {0x2011, 7, C, B(27, 0)},
    {0x2012, 7, C, B(27, 1)}, {0x2013, 14, S, B(27, 2)}, {0x2014, 5, C, B(27, 3)}, {0x2015, 2, C, B(27, 4)},
    {0x2016, 2, S, B(27, 5)}, {0x2017, 32, C, B(27, 6)}, {0x2018, 0, C, B(27, 7)}, {0x2019, 28, S, B(28, 0)},
    {0x201A, 18, C, B(28, 1)}, {0x201B, 2, C, B(28, 2)}, {0x201C, 0, C, B(28, 3)}, {0x201D, 1, C, B(28, 4)},
    {0x201E, 3, C, B(28, 5)}, {0x201F, 0, C, B(28, 6)}, {0x2020, 14, C, N}, {0x2021, 3, C, N},
    {0x2025, 0, S, N}, {0x2026, 64, S, N},
};
constexpr uint32_t kCount = sizeof kTable / sizeof kTable[0];

// Starts from zeroed octets and ORs in one bit per row, so rows sharing an octet add up in any
// order. The rows 0x0401 to 0x0408 fill octet 0 to 0xFF; octet 16 gets bits 0 to 5 from six rows
// and ends as 0x3F.
constexpr LLM_HCI_SupportedList make_list() {
  LLM_HCI_SupportedList list{};
  for (const LLM_HCI_CmdEntry& e : kTable)
    if (e.bit != N) list.bytes[e.bit / 8] = static_cast<uint8_t>(list.bytes[e.bit / 8] | 1u << (e.bit % 8));
  return list;
}
// Worked out at compile time, so a new row reaches the list without any start-up step.
constexpr LLM_HCI_SupportedList kList = make_list();

}  // namespace

// Linear search over the rows. The result points into the constant table, so it stays valid and
// must not be freed; an unlisted opcode gives null, which the caller has to test.
const LLM_HCI_CmdEntry* LLM_HCI_FindCommand(uint16_t opcode) {
  for (const LLM_HCI_CmdEntry& e : kTable)
    if (e.opcode == opcode) return &e;
  return nullptr;
}

// Scans the whole table, so it does not rely on sorted rows. Group 1 gives 0x45 (from 0x0445), and
// a group without rows gives 0. A lower OCF may still be a gap: 0x0410 is not in the table
// although it lies below 0x0445.
uint16_t LLM_HCI_HighestOcf(uint8_t ogf) {
  uint16_t top = 0;
  for (uint32_t i = 0; i < kCount; ++i)
    if (kTable[i].opcode >> 10 == ogf && (kTable[i].opcode & 0x3FF) > top) top = kTable[i].opcode & 0x3FF;
  return top;
}

// Clearing a bit here hides a command from the reported list only: LLM_HCI_FindCommand does not
// look at the mask and still returns its row.
const uint8_t LLM_commandsMask[33] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Writes all 33 octets, so `out` needs no clearing beforehand but must have room for them.
void LLM_HCI_SupportedCommands(uint8_t out[33]) {
  for (uint32_t i = 0; i < 33; ++i) out[i] = static_cast<uint8_t>(kList.bytes[i] & LLM_commandsMask[i]);
}
