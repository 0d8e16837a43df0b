// The MAC's three TSF slots as the engine reaches them: the slot a session or a BSS uses
// (its type byte 3 selects slot 3, anything else slot 1), reads and writes of a slot (the
// writes through the alternate register path), and the BSS's stored low-word register,
// which the link manager's BSS set-up points at the BSS's slot (the BSS's slot, its
// storing and its TSF read are built into the link manager's library).
#pragma once

#include <cstdint>

struct tHalBssEntry;

constexpr uint32_t PWRSAVE_TSF_SLOT1_LO = 0xFB081418, PWRSAVE_TSF_SLOT2_LO = 0xFB0815D8,
                   PWRSAVE_TSF_SLOT3_LO = 0xFB0815EC;  // each high word at +4

// The low-word register of the first valid BSS (0, 1) whose session id is `sessionId`;
// slot 1 when none has it.
uint32_t PwrSave_GetTsfRegByIdx(uint8_t sessionId);
uint64_t PwrSave_ReadTsfByIdx(uint8_t sessionId);
void PwrSave_WriteTsfByIdx(uint32_t lo, uint32_t hi, uint8_t sessionId);
// `pTsfLoReg` of the BSS's engine record set from its type (NULL or index 2 and above:
// nothing); the same choice without storing (NULL: slot 1).
void PwrSave_SetBssTsfReg(tHalBssEntry* bss);
uint32_t PwrSave_GetBssTsfReg(const tHalBssEntry* bss);
// The BSS's TSF in microseconds from its stored slot, low word first. NULL or index 2
// and above, and a stored register that is no slot's (not set up yet: logged "BSS Tsf
// Lo Register Invalid"), give 0xdeadbeefdeadbeef.
uint64_t PwrSave_GetBssTsf(const tHalBssEntry* bss);
// 1, 2 or 3 for a slot's low-word register, 1 for any other address.
uint32_t PwrSave_GetTsfSlotFromReg(uint32_t reg);
// Writes the BSS's stored slot, low word first; a stored register that is not slot 1's or
// slot 3's is logged ("BSS Tsf Lo Register Invalid") and nothing is written.
void PwrSave_WriteBssTsf(uint32_t lo, uint32_t hi, tHalBssEntry* bss);
