// The register re-initialisation image in ADU memory and the register lists in CPU
// memory that the BMU's software recovery replays.
#include "hal_regbckup.h"

#include <cstring>

#include "err.h"
#include "hal_adu.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_phy.h"
#include "hal_ps.h"
#include "hal_regbckup_lists.h"
#include "hal_slm_if.h"
#include "hal_table_entries.h"
#include "hw_wait.h"
#include "rf_channel.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {

constexpr const char* kLogSource = "halRegBckup";

// PhyRegisters expects nothing before it but this record: it is the first one in the image, stored
// as the words 0x00080cbc and 0.
constexpr tHalRegListEntry kVoidEntry = {0xfb080cbc, 0};
// Both words are one-word delays, so LoadList stores the pair unchanged. Fillers hold a region at
// its full length without writing a register.
constexpr tHalRegListEntry kFiller = {HAL_REGBCKUP_FILLER, HAL_REGBCKUP_FILLER};
// Bit 0 is set on both addresses, which marks the values 1 and 0 as the ones to write back,
// whatever the registers hold when the image is built.
constexpr tHalRegListEntry kTwoEntryList[2] = {{0xfb080e9c | HAL_REGBCKUP_FIXED, 1},
                                               {0xfb0815d4 | HAL_REGBCKUP_FIXED, 0}};

// The BMU and BTQM configuration the software recovery writes back first; "BMU
// Restoration" refreshes the non-fixed values from the live registers.
tHalRegListEntry g_bmuConfig[HAL_REGBCKUP_BMU_CONFIG_ENTRIES] = {
    {0xfb080140, 0}, {0xfb080000, 0}, {0xfb080138, 0}, {0xfb080144, 0}, {0xfb080148, 0}, {0xfb080154, 0},
    {0xfb0800f0 | HAL_REGBCKUP_FIXED, 0x10000000}, {0xfb08025c, 0}, {0xfb0800f0 | HAL_REGBCKUP_FIXED, 0x1f},
    {0xfb080088, 0}, {0xfb0800f0, 0}, {0xfb0800f4, 0}, {0xfb080014, 0}, {0xfb080018, 0}, {0xfb08001c, 0},
    {0xfb080020, 0}, {0xfb080024, 0}, {0xfb080028, 0}, {0xfb08002c, 0}, {0xfb080030, 0}, {0xfb080034, 0},
    {0xfb0801ec, 0}, {0xfb080208, 0}, {0xfb080210, 0}, {0xfb080220, 0}, {0xfb080224, 0}, {0xfb08013c, 0},
    {0xfb080188, 0}, {0xfb080008, 0}};
static_assert(sizeof g_bmuConfig / sizeof g_bmuConfig[0] == HAL_REGBCKUP_BMU_CONFIG_ENTRIES);

// The MAC configuration list is refreshed from the live registers before it is
// loaded; this is its working copy.
tHalRegListEntry g_macConfig[269];

tHalRegListEntry g_listA[HAL_REGBCKUP_LIST_A];
tHalRegListEntry g_listB[HAL_REGBCKUP_LIST_B];
// Merging writes at most 29 + 2400 + 128 = 2557 entries here, and the array has 8 more, so an end
// entry still fits behind two full lists.
tHalRegListEntry g_combined[HAL_REGBCKUP_COMBINED];

tHalRegBckupState& st(tHalMacContext* pMac) { return pMac->hal.regBckup; }

// The ADU's form of word A: the WLAN core's registers by their low 24 bits, a
// command with its top nibble and low 24 bits, any other address with bit 24 set
// (the ADU takes its top byte from 0xfb0828f4).
uint32_t adu_form(uint32_t a) {
  // Bit 0 survives the masking, so the fixed flag reaches the image: 0xfb080e9d becomes
  // 0x00080e9d.
  if ((a >> 24) == 0xfb) return a & 0x00ffffffu;
  const uint32_t nibble = a >> 28;
  // Bits 24-27 are dropped. A poll word such as 0xa0080174 has none and stays as it is, while
  // 0xff000000 comes out as 0xf0000000.
  if (nibble == 0x8 || nibble == 0xa || nibble == 0xb || (a >> 24) == 0xff) return (a & 0xf0000000u) | (a & 0x00ffffffu);
  // For example, 0x03081234 becomes 0x01081234. The original top byte is not kept in the record.
  return (a & 0x00ffffffu) | 0x01000000u;
}

// Only the top byte decides, so an end marker is recognised whatever its low 24 bits hold.
bool is_end(uint32_t a) { return (a >> 24) == 0xff; }

// Rebuilds the full address from a poll's word A, dropping the command nibble and the two low
// bits: 0xa0080174 gives 0xfb080174.
uint32_t poll_register(uint32_t a) { return 0xfb000000u | (a & 0x00fffffcu); }

bool chip_accepted(uint32_t version) {
  switch (version) {
    case 0x20010000: case 0x20020000: case 0x20030000: case 0x20040000: case 0x20050000: case 0x20060000:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The pointer leads to the working array itself, so its non-fixed values change with each
// halRegBckup_RefreshBmuConfigList.
const tHalRegListEntry* halRegBckup_GetBmuConfigList(void) { return g_bmuConfig; }

// Every letter other than 'A' and 'B' yields the combined list; there is no error result.
tHalRegListEntry* halRegBckup_RecoveryList(char which) {
  return which == 'A' ? g_listA : which == 'B' ? g_listB : g_combined;
}

uint32_t halRegBckup_Open(tHalMacContext* pMac, void*) {
  // Reduces the PAL's status to the 0 and 5 that this module's own functions return.
  pMac->hal.regAccess.write = [](tHalMacContext*, uint32_t address, uint32_t value) -> uint32_t {
    return palWriteRegister(address, value) == PAL_STATUS_SUCCESS ? 0 : 5;
  };
  tHalRegBckupState& s = st(pMac);
  // The default lists are set only while none is chosen, so a selection made earlier by
  // halRegBckup_SetPhyListsForChip survives a later open.
  if (!s.phyList24) {
    s.phyList24 = halRegBckup_PhyList24;
    s.phyCount24 = 604;
    s.phyList5 = halRegBckup_PhyList5;
    s.phyCount5 = 608;
  }
  return 0;
}

// The cursor moves only after a record has been written. On failure it points at the record that
// failed, and the ones before it stay in the image. A count of 0 writes nothing and succeeds.
uint32_t halRegBckup_LoadList(tHalMacContext*, const tHalRegListEntry* list, uint32_t count, uint32_t* cursor) {
  for (uint32_t i = 0; i < count; ++i) {
    // A delay entry is one word: a record's second word after a delay is a delay
    // itself (0 when the list gives no delay there), so that the ADU and every walk
    // of the table read on in step.
    const uint32_t header = adu_form(list[i].address), value = list[i].value;
    // A wait of 600 given as {0x80000258, 0} is stored as 0x80000258, 0x80000000. A filler's
    // second word already has the top nibble 8 and is kept.
    const bool delay = (header >> 28) == 0x8 && (value >> 28) != 0x8;
    const uint32_t words[2] = {header, delay ? 0x80000000u : value};
    if (halWriteDeviceMemory(*cursor, words, sizeof words) != 0) return 5;
    *cursor += 8;
  }
  return 0;
}

uint32_t halRegBckup_LoadVoidEntry(tHalMacContext* pMac, uint32_t* cursor) {
  return halRegBckup_LoadList(pMac, &kVoidEntry, 1, cursor);
}

uint32_t halRegBckup_LoadFillers(tHalMacContext* pMac, uint32_t count, uint32_t* cursor) {
  for (uint32_t i = 0; i < count; ++i)
    if (halRegBckup_LoadList(pMac, &kFiller, 1, cursor) != 0) return 5;
  return 0;
}

// The list has a constant length, so writing it again from phyEnd ends exactly at fixedEnd. That
// lets the values be renewed in place once the BMU is running, without moving what follows.
uint32_t halRegBckup_LoadBmuReinitList(tHalMacContext* pMac, uint32_t* cursor) {
  // The refreshed entries take the registers' values of the moment.
  tHalRegListEntry list[HAL_DEFAULT_REG_LIST_LEN];
  // Refreshing a local copy leaves the shared default list untouched.
  std::memcpy(list, halUtil_GetDefaultRegList(), sizeof list);
  halRegBckup_RefreshList(list, HAL_DEFAULT_REG_LIST_LEN);
  return halRegBckup_LoadList(pMac, list, HAL_DEFAULT_REG_LIST_LEN, cursor);
}

// Each load starts from the constant table again, so values read by an earlier refresh never carry
// over into the new image.
uint32_t halRegBckup_LoadMacConfigList(tHalMacContext* pMac, uint32_t* cursor) {
  std::memcpy(g_macConfig, halRegBckup_MacConfigList, sizeof g_macConfig);
  halRegBckup_RefreshList(g_macConfig, 269);
  // Until halPS_UpdateRfRegisterSet sets the count again, halRegBckup_ReplayRfList has zero
  // entries to replay, even if rfList still points to a table.
  st(pMac).rfListCount = 0;  // the RF region's length word: written again at power-save entry
  return halRegBckup_LoadList(pMac, g_macConfig, 269, cursor);
}

uint32_t halRegBckup_LoadDxeList(tHalMacContext* pMac, uint32_t* cursor) {
  return halRegBckup_LoadList(pMac, halRegBckup_DxeList, 11, cursor);
}

// Moves the slots to the cursor, or lays out five fillers when there are none yet. Filled slots
// are read back from their old place in the image, so that place must still be intact when this
// runs.
uint32_t halRegBckup_LoadInsertSlots(tHalMacContext* pMac, uint32_t* cursor) {
  tHalRegBckupState& s = st(pMac);
  const uint32_t start = *cursor;
  // Slots already filled keep their entries: the slots' host copy is the image's.
  if (s.insertStart) {
    // Five slots of two words each make 10 words, or 40 bytes. They are read in full before the
    // write, so the old and new places may overlap.
    uint32_t words[2 * HAL_REGBCKUP_INSERT_SLOTS];
    halReadDeviceMemory(s.insertStart, words, sizeof words);
    if (halWriteDeviceMemory(start, words, sizeof words) != 0) return 5;
    *cursor += sizeof words;
  } else if (halRegBckup_LoadFillers(pMac, HAL_REGBCKUP_INSERT_SLOTS, cursor) != 0) {
    return 5;
  }
  // Set only after the write has succeeded; a failed move leaves insertStart at the old slots.
  s.insertStart = start;
  return 0;
}

uint32_t halRegBckup_LoadTwoEntryList(tHalMacContext* pMac, uint32_t* cursor) {
  return halRegBckup_LoadList(pMac, kTwoEntryList, 2, cursor);
}

// Appends a single word, so the cursor moves by 4 and not by the 8 of a list entry. With n = 1200
// the word is 0x800004b0, a wait of 10 us. Only the low 24 bits of n count.
void halRegBckup_AddWait(tHalMacContext*, uint32_t* cursor, uint32_t n) {
  const uint32_t word = HAL_REGBCKUP_WAIT + (n & 0xffffff);
  halWriteDeviceMemory(*cursor, &word, 4);
  *cursor += 4;
}

// Takes an address rather than a cursor and advances nothing, so an entry appended at the same
// address afterwards replaces the marker. The word goes in as 0xff000000, without passing through
// adu_form.
void halRegBckup_WriteTableEndCmd(tHalMacContext* pMac, uint32_t address) {
  const uint32_t words[2] = {HAL_REGBCKUP_END, 0};
  halWriteDeviceMemory(address, words, sizeof words);
  HAL_LOG(pMac, 3, "TABLE_END %x\n", address);
}

// Reserves a region of 608 entries (4864 bytes) and fills it with the 2.4 GHz list. Its size does
// not depend on the list, which lets halPS_UpdatePhyRegisterSet swap in another band's list later
// without shifting the BMU list behind it.
uint32_t halRegBckup_PhyRegisters(tHalMacContext* pMac, uint32_t* cursor) {
  tHalRegBckupState& s = st(pMac);
  // The longer of the two lists is checked although only the 2.4 GHz one is loaded here, because
  // the 5 GHz one must fit the same region later.
  const uint32_t maxCount = s.phyCount24 > s.phyCount5 ? s.phyCount24 : s.phyCount5;
  HAL_LOG(pMac, 3, "RegListStart 0x%x size %d\n", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s.phyList24)),
          s.phyCount24);
  HAL_LOG(pMac, 3, "RegListStart 0x%x size %d\n", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s.phyList5)),
          s.phyCount5);
  HAL_LOG(pMac, 3, "MaxPhyRegListsize %d\n", maxCount);
  if (maxCount > HAL_REGBCKUP_PHY_MAX) {
    halLog(pMac, 0xff, "Max less than regCount:%x MaxRegCount:%x!!!\n", maxCount, HAL_REGBCKUP_PHY_MAX);
    return 5;
  }
  s.phyStart = *cursor;
  if (halRegBckup_LoadList(pMac, s.phyList24, s.phyCount24, cursor) != 0) return 5;
  // With 604 entries in the list, four fillers complete the region.
  if (s.phyCount24 < HAL_REGBCKUP_PHY_MAX) {
    HAL_LOG(pMac, 3, "Filled in %d Wait Dummy Cmds\n", HAL_REGBCKUP_PHY_MAX - s.phyCount24);
    if (halRegBckup_LoadFillers(pMac, HAL_REGBCKUP_PHY_MAX - s.phyCount24, cursor) != 0) {
      halLog(pMac, 0xff, "1.Load VoidList register failed\n");
      return 5;
    }
  }
  // Set last, once the region is complete. halPS_UpdatePhyRegisterSet takes a phyEnd of 0 to mean
  // that no region has been laid out.
  s.phyEnd = *cursor;
  HAL_LOG(pMac, 3, "phy start %x end %x\n", s.phyStart, s.phyEnd);
  return 0;
}

// Builds the fixed part in replay order: void entry, PHY region, BMU list. The positions of the
// power-save part are cleared first, as they would refer to an earlier image.
uint32_t halRegBckup_Start(tHalMacContext* pMac, void*) {
  tHalRegBckupState& s = st(pMac);
  if (!s.phyList24) halRegBckup_Open(pMac, nullptr);
  s.imageBase = halMemMap_Get(pMac, MEMMAP_ADU_RECFG);
  s.imageLength = halMemMap_Get(pMac, MEMMAP_ADU_RECFG + 4);
  s.cursor = s.imageBase;
  // Stays at the image base until all three parts are loaded, so a failed start leaves a fixed
  // part of length zero.
  s.fixedEnd = s.imageBase;
  s.psStart = 0;
  // With 0 here, halRegBckup_LoadInsertSlots lays out fresh fillers and halRegBckup_InsertRegEntry
  // writes nothing.
  s.insertStart = 0;
  s.rfList = nullptr;
  s.rfListAddr = s.rfListCount = 0;
  if (halZeroDeviceMemory(s.imageBase, s.imageLength) != 0) return 5;
  // Records of the WLAN core's registers hold only the low 24 address bits; this supplies the 0xfb
  // (251) that the ADU puts on top of them.
  WLAN_Util_RegWrite(HAL_ADU_EXPAND_SOURCE, HAL_REGBCKUP_ADU_TOP);
  uint32_t r = halRegBckup_LoadVoidEntry(pMac, &s.cursor);
  if (r == 0) r = halRegBckup_PhyRegisters(pMac, &s.cursor);
  if (r == 0) r = halRegBckup_LoadBmuReinitList(pMac, &s.cursor);
  if (r != 0) return r;
  s.fixedEnd = s.cursor;
  return 0;
}

// An unknown version only logs and keeps the lists selected before, so the pointers do not become
// null through this call.
void halRegBckup_SetPhyListsForChip(tHalMacContext* pMac) {
  const uint32_t version = halPhy_GetChipVersion(pMac);
  if (!chip_accepted(version)) {
    WLAN_LOG(WLAN_MODULE_HAL, 1, "\n Unknown chip_version 0x%x", version);
    return;
  }
  tHalRegBckupState& s = st(pMac);
  s.phyList24 = halRegBckup_PhyList24;
  s.phyCount24 = 604;
  s.phyList5 = halRegBckup_PhyList5;
  s.phyCount5 = 608;
}

// Works on the channel index, not the channel number. The list depends on the band alone, and the
// width shows only in the kind: index 50 gives the 2.4 GHz list with kind 1, index 60 the 5 GHz
// list with kind 3. On failure the three outputs are left as they were.
uint32_t halPS_UpdatePhyRegListForCurrentChannel(tHalMacContext* pMac, uint32_t channel,
                                                 const tHalRegListEntry** list, uint32_t* count, uint32_t* kind) {
  const uint32_t version = halPhy_GetChipVersion(pMac);
  if (!chip_accepted(version)) {
    WLAN_LOG(WLAN_MODULE_HAL, 1, "\n Unknown chip_version 0x%x", version);
    return 5;
  }
  tHalRegBckupState& s = st(pMac);
  // The 2.4 GHz indices form two separate ranges, 0-13 for 20 MHz and 46-54 for 40 MHz, with the 5
  // GHz 20 MHz ones between them.
  const bool band24 = channel <= 13 || (channel >= 46 && channel <= 54);
  if (channel > 81) {
    HAL_LOG(pMac, 1, "unknown channel %d\n", channel);
    return 5;
  }
  if (band24) {
    HAL_LOG(pMac, 3, "replace phy backup list to 2.4G 20M");
    *kind = channel <= 13 ? 0 : 1;
  } else if (channel <= 45) {
    HAL_LOG(pMac, 3, "replace phy backup list to 5G 20M");
    *kind = 2;
  } else {
    HAL_LOG(pMac, 3, "replace phy backup list to 5G 40M");
    *kind = 3;
  }
  *list = band24 ? s.phyList24 : s.phyList5;
  *count = band24 ? s.phyCount24 : s.phyCount5;
  return 0;
}

namespace {
uint32_t current_channel_index(tHalMacContext* pMac) {
  return rfGetChannelIndex(pMac->hphy.curChannel, pMac->hphy.curCbState);
}
}  // namespace

// Overwrites the PHY region in place with the current channel's list and pads it back to phyEnd.
// The BMU list starts right there, so success is reported only when the cursor ends exactly at
// phyEnd.
uint32_t halPS_UpdatePhyRegisterSet(tHalMacContext* pMac, uint8_t bssIdx) {
  tHalRegBckupState& s = st(pMac);
  uint32_t cursor = s.phyStart;
  // Remains 4 for a width setting of 4 or more, where the channel lookup is skipped and the 5 GHz
  // list is taken directly.
  uint32_t kind = 4;
  // Without the backup image (no start yet) or a channel the PHY is on, there is no
  // register set to save: the request is refused, the firmware goes on.
  if (s.phyEnd == 0) {
    HAL_LOG(pMac, 2, "PHY register backup not laid out\n");
    return 5;
  }
  if (pMac->hphy.curCbState < 4 && current_channel_index(pMac) == INVALID_RF_CHANNEL) {
    HAL_LOG(pMac, 2, "PHY on no known channel (%d, cb %d)\n", pMac->hphy.curChannel, pMac->hphy.curCbState);
    return 5;
  }
  if (pMac->hphy.curCbState < 4) {
    const tHalRegListEntry* list = nullptr;
    uint32_t count = 0;
    if (halPS_UpdatePhyRegListForCurrentChannel(pMac, current_channel_index(pMac), &list, &count, &kind) != 0) {
      halLog(pMac, 0xff, "1.Load phy register failed for 2.4G 20M\n");
      return 5;
    }
    if (halRegBckup_LoadList(pMac, list, count, &cursor) != 0) {
      halLog(pMac, 0xff, "2.Load phy register failed for 2.4G 20M\n");
      return 5;
    }
  } else {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "****Backing up halPS_UpdatePhyRegisterSet****\n");
    if (halRegBckup_LoadList(pMac, s.phyList5, s.phyCount5, &cursor) != 0) {
      halLog(pMac, 0xff, "Load phy register failed for 5G 80M\n");
      return 5;
    }
  }
  // A bssIdx outside the table only skips this note; the PHY region is rewritten all the same.
  if (hal_table::bss_in_table(pMac, bssIdx)) hal_table::g_bss[bssIdx].phyBckupKind = static_cast<uint8_t>(kind);
  // The 5 GHz list has 608 entries and fills the region by itself, so no padding is needed.
  if (cursor == s.phyEnd) return 0;
  if (cursor > s.phyEnd) {
    halLog(pMac, 0xff, "PhyReg Size is overflown Exp:%x Act:%x!!!\n", s.phyEnd, cursor);
    return 5;
  }
  // After the 604 entries of the 2.4 GHz list the gap is 32 bytes, which takes four fillers of 8
  // bytes.
  const uint32_t gap = s.phyEnd - cursor;
  if (gap % 8 != 0) {
    halLog(pMac, 0xff, "1.PhyReg Size incorrect Exp:%x Act:%x!!!\n", s.phyEnd, cursor);
    return 5;
  }
  HAL_LOG(pMac, 3, "Filled in %d Wait Dummy Cmds\n", gap / 8);
  if (halRegBckup_LoadFillers(pMac, gap / 8, &cursor) != 0) {
    HAL_LOG(pMac, 0xff, "2.Load VoidRegisterList failed\n");
    return 5;
  }
  HAL_LOG(pMac, 3, "PhyReg Size is Exp:%x Act:%x\n", s.phyEnd, cursor);
  if (cursor != s.phyEnd) {
    halLog(pMac, 0xff, "2.PhyReg Size is Incorect Exp:%x Act:%x!!!\n", s.phyEnd, cursor);
    return 5;
  }
  return 0;
}

// The width setting comes before the channel: 4 or more gives the 80 MHz list for any index. An
// index outside the other ranges, such as 82, falls back to the 2.4 GHz 20 MHz list, and the
// result is 0 in every case.
uint32_t halRegBckup_SelectRfList(tHalMacContext* pMac, uint32_t channel, uint32_t cbState,
                                  const tHalRegListEntry** out, uint32_t* outCount) {
  const tHalRegListEntry* list = halRegBckup_RfList24_20;
  uint32_t count = 148;
  if (cbState >= 4) {
    HAL_LOG(pMac, 3, "replace rf backup list to 5G 80M");
    list = halRegBckup_RfList5_80, count = 149;
  } else if (channel >= 46 && channel <= 54) {
    HAL_LOG(pMac, 3, "replace rf backup list to 2.4G 40M");
    list = halRegBckup_RfList24_40, count = 150;
  } else if (channel >= 14 && channel <= 45) {
    HAL_LOG(pMac, 3, "replace rf backup list to 5G 20M");
    list = halRegBckup_RfList5_20, count = 149;
  } else if (channel >= 55 && channel <= 81) {
    HAL_LOG(pMac, 3, "replace rf backup list to 5G 40M");
    list = halRegBckup_RfList5_40, count = 149;
  } else {
    HAL_LOG(pMac, 3, "replace rf backup list to 2.4G 20M");
  }
  *out = list;
  *outCount = count;
  return 0;
}

uint32_t halPS_UpdateRfRegisterSet(tHalMacContext* pMac, uint32_t* cursor) {
  tHalRegBckupState& s = st(pMac);
  const tHalRegListEntry* list = nullptr;
  uint32_t count = 0;
  halRegBckup_SelectRfList(pMac, current_channel_index(pMac), pMac->hphy.curCbState, &list, &count);
  // The host table and its count are kept for halRegBckup_ReplayRfList, which replays from CPU
  // memory and not from the image.
  s.rfList = list;
  s.rfListAddr = *cursor;
  s.rfListCount = count;
  if (halRegBckup_LoadList(pMac, list, count, cursor) != 0) {
    halLog(pMac, 0xff, "Load rf register failed for 2.4G 20M\n");
    return 5;
  }
  return 0;
}

// Puts one entry in slot 0-4, and a reg of 0 empties the slot by writing a filler. For index 1,
// register 0xfb081234, value 7 and fixed set, the words 0x00081235 and 7 land at insertStart + 8.
uint32_t halRegBckup_InsertRegEntry(tHalMacContext* pMac, uint32_t index, uint32_t reg, uint32_t value,
                                    uint32_t fixed) {
  tHalRegBckupState& s = st(pMac);
  HAL_LOG(pMac, 3, "Inserting (Reg/Val) (0x%08x, 0x%08x) in ADU mem @ (indx=%d, start addr=0x%08x)", reg, value,
          index, s.insertStart);
  if (index >= HAL_REGBCKUP_INSERT_SLOTS) {
    HAL_LOG(pMac, 1, "Index %d > Max %d", index, HAL_REGBCKUP_INSERT_SLOTS - 1);
    return 5;
  }
  const tHalRegListEntry entry = reg == 0 ? kFiller : tHalRegListEntry{reg | (fixed ? HAL_REGBCKUP_FIXED : 0), value};
  // Before the slots are laid out the call succeeds without storing anything, so a caller has to
  // insert the entry again later.
  if (!s.insertStart) return 0;
  // A local cursor, so the advance made by LoadList does not move insertStart.
  uint32_t at = s.insertStart + 8 * index;
  if (halPS_GetPsState(pMac) != 0) {
    HAL_LOG(pMac, 3,
            "In PS, inserting (Reg/Val) (0x%08x, 0x%08x) in ADU mem @ 0x%08x (indx=%d, start addr=0x%08x)", reg,
            value, at, index, s.insertStart);
    if (!fixed && reg != 0) ++s.sharedEntryCount;
  }
  // The slots' content lives in the image; the power-save part copies it forward.
  return halRegBckup_LoadList(pMac, &entry, 1, &at);
}

// Expects entries with full addresses, as in the host tables. In the ADU's form the top byte is
// gone and the command tests on the top nibble would no longer match a register's 0xf.
void halRegBckup_RefreshList(tHalRegListEntry* list, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = list[i].address;
    // Tested before anything else, so entries behind an end marker are neither read nor checked.
    if (is_end(a)) return;
    if (a == 0) ERR_FATAL_FILE(kLogSource, "WLAN fatal error - ADU Reinit", i, count, 0);
    const uint32_t nibble = a >> 28;
    // Polls and waits carry parameters in their value word, which a register read would destroy.
    if (nibble == 0xa || nibble == 0x8) continue;
    if (nibble == 0xb) {
      if (a & HAL_REGBCKUP_FIXED) i += list[i].value & 0xff;
      continue;
    }
    if (!(a & HAL_REGBCKUP_FIXED)) list[i].value = WLAN_Util_RegRead(a & ~3u);
  }
}

// Has to run before halRegBckup_MergeRecoveryLists, which copies the values as they stand at that
// moment.
void halRegBckup_RefreshBmuConfigList(tHalMacContext*) {
  halRegBckup_RefreshList(g_bmuConfig, HAL_REGBCKUP_BMU_CONFIG_ENTRIES);
}

// Runs the entries in order until the end marker or the count. A poll that times out ends the
// replay with 5; the writes before it stay in effect and the entries after it are not run.
uint32_t halRegBckup_ReplayList(tHalMacContext* pMac, const tHalRegListEntry* list, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = list[i].address, b = list[i].value;
    if (is_end(a)) break;
    const uint32_t nibble = a >> 28;
    if (nibble == 0x8) {
      // The division rounds down: 600 sleeps 5 us, and a filler's 1 becomes a sleep of 0.
      palSleepUs((a & 0xffffff) / 120);
    } else if (nibble == 0xa) {
      struct Poll {
        uint32_t reg, shift, mask, expected;
      } p{poll_register(a), b & 31, 0, b >> 16};
      // Bits 5-8 hold the width less one, so it ranges from 1 to 16. A word B of 0x1f means shift
      // 31, width 1 and expected 0: wait until bit 31 is clear.
      const uint32_t width = (b >> 5 & 0xf) + 1;
      p.mask = width >= 32 ? 0xffffffffu : (1u << width) - 1;
      // Expected bits beyond the field's width could never match the masked register and would
      // make the poll time out.
      p.expected &= p.mask;
      const bool ok = hw_wait_polls(
          [](void* arg) {
            const Poll& q = *static_cast<const Poll*>(arg);
            return ((WLAN_Util_RegRead(q.reg) >> q.shift) & q.mask) == q.expected;
          },
          &p, 1, HAL_REGBCKUP_REPLAY_POLLS);
      if (!ok) {
        HAL_LOG(pMac, 1, "poll of 0x%x timed out (value 0x%x)\n", p.reg, WLAN_Util_RegRead(p.reg));
        return 5;
      }
    } else {
      // Clearing the two low bits takes the fixed flag off the address; both fixed and refreshed
      // values are written as stored.
      WLAN_Util_RegWrite(halAdu_ExpandRegAddr(pMac, a & ~3u), b);
    }
  }
  return 0;
}

uint32_t halRegBckup_ReplayRfList(tHalMacContext* pMac) {
  const tHalRegBckupState& s = st(pMac);
  // No RF list chosen since the start counts as success.
  if (!s.rfList) return 0;
  return halRegBckup_ReplayList(pMac, s.rfList, s.rfListCount);
}

// Clearing bit 0 makes the entry non-fixed, so a refresh will replace its value. The returned next
// slot allows calls to be chained; there is no bound check, so the caller must provide the room.
tHalRegListEntry* halRegBckup_PutEntry(tHalMacContext*, tHalRegListEntry* slot, uint32_t reg, uint32_t value) {
  *slot = {reg & ~3u, value};
  return slot + 1;
}

// Stores both words untouched, which suits fixed writes, waits and end markers whose low bits or
// top nibble matter.
tHalRegListEntry* halRegBckup_PutRawEntry(tHalMacContext*, tHalRegListEntry* slot, uint32_t a, uint32_t b) {
  *slot = {a, b};
  return slot + 1;
}

// The mask is given in register position. With shift 4, mask 0xf0, expected 3 and x 0, the run is
// 4 ones and word B is 4 | 3 << 5 | 3 << 16 = 0x00030064. The width field has four bits, so the
// run must not exceed 16 ones. The software replay does not read x.
tHalRegListEntry* halRegBckup_PutPollEntry(tHalMacContext*, tHalRegListEntry* slot, uint32_t reg, uint32_t expected,
                                           uint32_t shift, uint32_t mask, uint32_t x) {
  uint32_t run = mask >> (shift & 31), w = 0;
  while (run & 1) ++w, run >>= 1;
  // A mask with no one at the shift position counts as one bit wide; otherwise w - 1 would wrap
  // around and fill the whole word.
  if (w == 0) w = 1;
  *slot = {HAL_REGBCKUP_POLL | (reg & 0x00fffffcu),
           (shift & 31) | (w - 1) << 5 | (x & 31) << 9 | expected << 16};
  return slot + 1;
}

// Stores at a given index and leaves listACount alone. An entry placed at or beyond that count is
// not merged.
uint32_t halRegBckup_AddFixedEntryA(tHalMacContext*, uint32_t index, uint32_t reg, uint32_t value) {
  if (index >= HAL_REGBCKUP_LIST_A) return 5;
  g_listA[index] = {reg | HAL_REGBCKUP_FIXED, value};
  return 0;
}

uint32_t halRegBckup_AddFixedEntryB(tHalMacContext*, uint32_t index, uint32_t reg, uint32_t value) {
  if (index >= HAL_REGBCKUP_LIST_B) return 5;
  g_listB[index] = {reg | HAL_REGBCKUP_FIXED, value};
  return 0;
}

uint32_t halRegBckup_AddPollEntryB(tHalMacContext* pMac, uint32_t index, uint32_t reg, uint32_t expected,
                                   uint32_t shift, uint32_t mask, uint32_t x) {
  if (index >= HAL_REGBCKUP_LIST_B) return 5;
  halRegBckup_PutPollEntry(pMac, &g_listB[index], reg, expected, shift, mask, x);
  return 0;
}

uint32_t halRegBckup_AppendA(tHalMacContext* pMac, uint32_t reg, uint32_t value) {
  tHalRegBckupState& s = st(pMac);
  // The counter moves only after the entry is stored, so a full list returns 5 and keeps its count
  // at 2400.
  if (halRegBckup_AddFixedEntryA(pMac, s.listACount, reg, value) != 0) return 5;
  ++s.listACount;
  return 0;
}

uint32_t halRegBckup_AppendB(tHalMacContext* pMac, uint32_t reg, uint32_t value) {
  tHalRegBckupState& s = st(pMac);
  if (halRegBckup_AddFixedEntryB(pMac, s.listBCount, reg, value) != 0) return 5;
  ++s.listBCount;
  return 0;
}

// Shares list B and its counter with halRegBckup_AppendB, so polls and writes keep the order in
// which they were appended.
uint32_t halRegBckup_AppendPollB(tHalMacContext* pMac, uint32_t reg, uint32_t expected, uint32_t shift,
                                 uint32_t mask) {
  tHalRegBckupState& s = st(pMac);
  if (halRegBckup_AddPollEntryB(pMac, s.listBCount, reg, expected, shift, mask, 0) != 0) return 5;
  ++s.listBCount;
  return 0;
}

// Meant for the count that halRegBckup_MergeRecoveryLists returns, as the merge itself adds no end
// marker.
uint32_t halRegBckup_AddEndEntry(tHalMacContext*, uint32_t index) {
  if (index >= HAL_REGBCKUP_COMBINED) return 5;
  g_combined[index] = {HAL_REGBCKUP_END, 0};
  return 0;
}

// Rebuilds the combined list from its start each time. Two entries in A and one in B give a count
// of 29 + 3 = 32.
uint32_t halRegBckup_MergeRecoveryLists(tHalMacContext* pMac, uint32_t* count) {
  const tHalRegBckupState& s = st(pMac);
  uint32_t n = 0;
  for (const tHalRegListEntry& e : g_bmuConfig) g_combined[n++] = e;
  // The second bound keeps the copy inside the array even if the counter in the shared state is
  // larger than the list.
  for (uint32_t i = 0; i < s.listACount && i < HAL_REGBCKUP_LIST_A; ++i) g_combined[n++] = g_listA[i];
  for (uint32_t i = 0; i < s.listBCount && i < HAL_REGBCKUP_LIST_B; ++i) g_combined[n++] = g_listB[i];
  *count = n;
  return 0;
}
