// Register backup: the re-initialisation image the ADU replays from its memory when
// the WLAN core wakes from power collapse (its fixed part written at HAL start, the
// PHY and RF lists of the current channel, the insert slots, the end marker), the
// refresh of lists from the live registers, the software replay of a list, and the
// recovery lists the BMU's software recovery builds and replays.
#pragma once

#include <cstdint>

#include "hal_util.h"

struct tHalMacContext;

// Entry kinds by word A (entries are {word A, word B}).
constexpr uint32_t HAL_REGBCKUP_FIXED = 1;  // bit 0 of a write: the value is written as stored
constexpr uint32_t HAL_REGBCKUP_WAIT = 0x80000000u;   // + n: n / 120 us
constexpr uint32_t HAL_REGBCKUP_POLL = 0xa0000000u;   // | register bits 0-23
constexpr uint32_t HAL_REGBCKUP_BLOCK = 0xb0000000u;  // | address; B & 0xff data words follow
constexpr uint32_t HAL_REGBCKUP_END = 0xff000000u;
constexpr uint32_t HAL_REGBCKUP_FILLER = 0x80000001u;  // {filler, filler}: a wait of 1/120 us
constexpr uint32_t HAL_REGBCKUP_ADU_TOP = 251;         // 0xfb0828f4: the top byte the ADU expands to
constexpr uint32_t HAL_REGBCKUP_PHY_MAX = 608;          // entries of the PHY region
constexpr uint32_t HAL_REGBCKUP_INSERT_SLOTS = 5;
constexpr uint32_t HAL_REGBCKUP_BMU_CONFIG_ENTRIES = 29;
constexpr uint32_t HAL_REGBCKUP_REPLAY_POLLS = 20000;  // 1 us apart
// Recovery lists in CPU memory (entries).
constexpr uint32_t HAL_REGBCKUP_LIST_A = 2400;
constexpr uint32_t HAL_REGBCKUP_LIST_B = 128;
constexpr uint32_t HAL_REGBCKUP_COMBINED = HAL_REGBCKUP_BMU_CONFIG_ENTRIES + HAL_REGBCKUP_LIST_A + HAL_REGBCKUP_LIST_B + 8;

struct tHalRegBckupState {
  uint32_t imageBase, imageLength;  // the image area in ADU memory
  uint32_t cursor;                  // where the next entry goes
  uint32_t fixedEnd;                // end of the fixed part (start of the power-save part)
  uint32_t psStart;                 // start of the power-save part's channel-dependent lists
  uint32_t insertStart;             // the five insert slots
  uint32_t phyStart, phyEnd;        // the PHY region
  uint32_t rfListAddr, rfListCount;
  const tHalRegListEntry* rfList;  // the RF list of the current channel (host table)
  uint32_t addrFlags;              // merged into recorded entries
  // The PHY-list table the chip version selects: {2.4 GHz list, count, 5 GHz list, count}.
  const tHalRegListEntry* phyList24;
  uint32_t phyCount24;
  const tHalRegListEntry* phyList5;
  uint32_t phyCount5;
  uint32_t listACount, listBCount;  // entries of the recovery lists A and B
  // Entries inserted while in power save that the firmware's power-save engine
  // refreshes (the counter of the record shared with it).
  uint32_t sharedEntryCount;
};

// Module "RegisterBackup" (row 3).
uint32_t halRegBckup_Open(tHalMacContext* pMac, void* parameter);
uint32_t halRegBckup_Start(tHalMacContext* pMac, void* parameter);

// Writes `count` entries at *cursor in the ADU's form, advancing it by 8 each.
uint32_t halRegBckup_LoadList(tHalMacContext* pMac, const tHalRegListEntry* list, uint32_t count, uint32_t* cursor);
// The power-save module's name for the same writer.
inline constexpr auto& halRegBckup_AppendGroup = halRegBckup_LoadList;
uint32_t halRegBckup_LoadVoidEntry(tHalMacContext* pMac, uint32_t* cursor);
uint32_t halRegBckup_LoadFillers(tHalMacContext* pMac, uint32_t count, uint32_t* cursor);
uint32_t halRegBckup_PhyRegisters(tHalMacContext* pMac, uint32_t* cursor);
uint32_t halRegBckup_LoadBmuReinitList(tHalMacContext* pMac, uint32_t* cursor);
uint32_t halRegBckup_LoadMacConfigList(tHalMacContext* pMac, uint32_t* cursor);
uint32_t halRegBckup_LoadDxeList(tHalMacContext* pMac, uint32_t* cursor);
uint32_t halRegBckup_LoadInsertSlots(tHalMacContext* pMac, uint32_t* cursor);
uint32_t halRegBckup_LoadTwoEntryList(tHalMacContext* pMac, uint32_t* cursor);
void halRegBckup_AddWait(tHalMacContext* pMac, uint32_t* cursor, uint32_t n);
void halRegBckup_WriteTableEndCmd(tHalMacContext* pMac, uint32_t address);
uint32_t halRegBckup_InsertRegEntry(tHalMacContext* pMac, uint32_t index, uint32_t reg, uint32_t value, uint32_t fixed);

// Channel-dependent lists. Kinds: 0 2.4 GHz 20 MHz, 1 2.4 GHz 40 MHz, 2 5 GHz
// 20 MHz, 3 5 GHz 40 MHz, 4 80 MHz.
uint32_t halPS_UpdatePhyRegListForCurrentChannel(tHalMacContext* pMac, uint32_t channel,
                                                 const tHalRegListEntry** list, uint32_t* count, uint32_t* kind);
uint32_t halPS_UpdatePhyRegisterSet(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t halPS_UpdateRfRegisterSet(tHalMacContext* pMac, uint32_t* cursor);
// The RF list of a channel index and channel-width setting (logs its choice).
uint32_t halRegBckup_SelectRfList(tHalMacContext* pMac, uint32_t channel, uint32_t cbState,
                                  const tHalRegListEntry** list, uint32_t* count);
void halRegBckup_SetPhyListsForChip(tHalMacContext* pMac);
// The PHY bring-up's name for the same selection.
inline void halRegBckup_SelectTables(tHalMacContext* pMac) { halRegBckup_SetPhyListsForChip(pMac); }

// Software replay: waits sleep, polls read the register 0xfb000000 | bits 2-23 at
// most 20000 times 1 us apart (then the register is logged and 5 returned), the
// other entries write word B to the expanded address.
uint32_t halRegBckup_ReplayList(tHalMacContext* pMac, const tHalRegListEntry* list, uint32_t count);
uint32_t halRegBckup_ReplayRfList(tHalMacContext* pMac);
// Refresh: non-fixed writes take the live register value; an address word of 0 is
// fatal ("WLAN fatal error - ADU Reinit").
void halRegBckup_RefreshList(tHalRegListEntry* list, uint32_t count);
void halRegBckup_RefreshBmuConfigList(tHalMacContext* pMac);
const tHalRegListEntry* halRegBckup_GetBmuConfigList(void);

// Recovery lists.
tHalRegListEntry* halRegBckup_PutEntry(tHalMacContext* pMac, tHalRegListEntry* slot, uint32_t reg, uint32_t value);
// Word A = 0xa0000000 | bits 2-23 of the register; word B = shift | (width - 1) << 5 |
// (x & 31) << 9 | expected << 16, the width being the run of ones of mask >> shift.
tHalRegListEntry* halRegBckup_PutPollEntry(tHalMacContext* pMac, tHalRegListEntry* slot, uint32_t reg,
                                           uint32_t expected, uint32_t shift, uint32_t mask, uint32_t x);
tHalRegListEntry* halRegBckup_PutRawEntry(tHalMacContext* pMac, tHalRegListEntry* slot, uint32_t a, uint32_t b);
uint32_t halRegBckup_AddFixedEntryA(tHalMacContext* pMac, uint32_t index, uint32_t reg, uint32_t value);
uint32_t halRegBckup_AddFixedEntryB(tHalMacContext* pMac, uint32_t index, uint32_t reg, uint32_t value);
uint32_t halRegBckup_AddPollEntryB(tHalMacContext* pMac, uint32_t index, uint32_t reg, uint32_t expected,
                                   uint32_t shift, uint32_t mask, uint32_t x);
// Appends to list A or B at its counter (5 when full).
uint32_t halRegBckup_AppendA(tHalMacContext* pMac, uint32_t reg, uint32_t value);
uint32_t halRegBckup_AppendB(tHalMacContext* pMac, uint32_t reg, uint32_t value);
uint32_t halRegBckup_AppendPollB(tHalMacContext* pMac, uint32_t reg, uint32_t expected, uint32_t shift, uint32_t mask);
uint32_t halRegBckup_AddEndEntry(tHalMacContext* pMac, uint32_t index);
uint32_t halRegBckup_MergeRecoveryLists(tHalMacContext* pMac, uint32_t* count);
tHalRegListEntry* halRegBckup_RecoveryList(char which);  // 'A', 'B' or 'C' (combined)
