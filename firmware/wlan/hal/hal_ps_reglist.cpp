// The register restore list that the ADU replays when the chip wakes from a power
// collapse: its fixed part (the BMU re-initialisation list and the registers the
// firmware's power-save engine looks up in it), the indirect part appended before
// each IMPS, BMPS and U-APSD entry, the list writers and the ADU address translation.
#include <cstring>

#include "chip_io.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_ps.h"
#include "hal_regbckup.h"
#include "hal_util.h"
#include "hal_adu.h"
#include "hal_bmu.h"
#include "hal_rxp.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {

// Registers the power-save engine finds in the fixed part (their value words are the
// wake-up restore values it updates): RXP configuration and BET, RXP filter, BMU
// packet memory and threshold 0, the TSF slot and beacon interval, the host
// interrupt mask, the RXP TIM pair, MAC control, the BMPS exit switch and the two
// interrupt enables.
constexpr uint32_t kEngineRegs[] = {0xFB080A5C, 0xFB080B48, 0xFB080920, 0xFB080014, 0xFB081598,
                                    0xFB08159C, 0xFB0815A8, 0xFB080EB8, 0xFB0808F0, 0xFB0808F4,
                                    0xFB08008C, 0xFB080B20};

uint8_t* g_list;  // the list's memory, kept across HAL restarts

constexpr uint32_t kEngineCount = sizeof kEngineRegs / 4;

// Room for `entries` more entries and the end command at `cursor`.
bool room(const tHalPsContext& ps, uint32_t cursor, uint32_t entries) {
  return cursor >= ps.regListBase && (cursor - ps.regListBase) / 4 + 2 * entries + 2 <= HAL_PS_REG_LIST_WORDS;
}

}  // namespace

uint32_t halAdu_GetRegAddr(tHalMacContext*, uint32_t header) {
  // ADU-local addresses are the MAC register block's low 24 bits (bit 0 is the
  // entry's kind); the other windows have no register behind them.
  if ((header >> 24) != 0) return 0;
  return HAL_ADU_MAC_BASE | (header & 0x00FFFFFCu);
}

uint32_t halPS_LoadRegisterList(tHalMacContext* pMac) {
  tHalPsContext& ps = *halPS_GetContext(pMac);
  if (!g_list) {
    void* mem = nullptr;
    if (palAllocateMemory(&mem, HAL_PS_REG_LIST_WORDS * 4) != PAL_STATUS_SUCCESS || !mem) return 5;
    g_list = static_cast<uint8_t*>(mem);
  }
  uint32_t base = 0;
  if (!host_to_chip(g_list, &base)) return 5;
  std::memset(g_list, 0, HAL_PS_REG_LIST_WORDS * 4);
  ps.regListBase = base;
  uint32_t cursor = base;
  halUtil_WriteDefaultRegList(pMac, &cursor);
  tHalRegListEntry engine[kEngineCount];
  for (uint32_t i = 0; i < kEngineCount; ++i) engine[i] = {kEngineRegs[i], 0};
  halRegBckup_RefreshList(engine, kEngineCount);
  if (!room(ps, cursor, kEngineCount)) return 5;
  const uint32_t r = halRegBckup_AppendGroup(pMac, engine, kEngineCount, &cursor);
  if (r != 0) return r;
  ps.regListFixedWords = (cursor - base) / 4;
  halRegBckup_WriteTableEndCmd(pMac, cursor);
  // One list serves every mode until the register-backup module lays per-mode lists.
  ps.impsRestoreList = ps.bmpsRestoreList = ps.uapsdRestoreList = base;
  gHalFwConfig.regRestoreTable = base;
  return 0;
}

uint32_t halPS_RegBckupIndirectRegisters(tHalMacContext* pMac) {
  const tHalPsContext& ps = *halPS_GetContext(pMac);
  if (!ps.regListBase) return 5;
  uint32_t pos = ps.regListBase + 4 * ps.regListFixedWords;
  // The units' writers append through a pointer into the list's memory; the list
  // positions the ADU replays are chip addresses.
  uint32_t* const start = static_cast<uint32_t*>(chip_to_host(ps.regListBase, HAL_PS_REG_LIST_WORDS * 4));
  if (!start) return 5;
  auto advance = [&](uint32_t* at) { pos = ps.regListBase + 4 * static_cast<uint32_t>(at - start); };
  uint32_t* at = start + ps.regListFixedWords;
  // Each entry of the RXP table replays as four pairs, each UMA station as three and
  // each BTQM station as two; the list must hold the worst case before it is written.
  const tHalRxpSearchTable* rxp = pMac->hal.rxp.table;
  uint32_t rxpEntries = 0;
  if (rxp)
    for (const auto& b : rxp->bounds) rxpEntries += b.count < HAL_RXP_LIST_ROOM ? b.count : HAL_RXP_LIST_ROOM;
  if (!room(ps, pos, 4 * rxpEntries) || halRxp_BckupRxpSearchTable(pMac, &at) != 0) {
    HAL_LOG(pMac, 1, "failed to backup Rxp search table");
    return 5;
  }
  advance(at);
  if (!room(ps, pos, 3 * HAL_NUM_STA) || halAdu_BckupUmaEntries(pMac, &at) != 0) {
    HAL_LOG(pMac, 1, "failed to backup uma search table");
    return 5;
  }
  advance(at);
  if (!room(ps, pos, 2 * HAL_BMU_BTQM_STATIONS)) {
    HAL_LOG(pMac, 1, "failed to backup btqm sta config");
    return 5;
  }
  halBmu_BckupStaStateRegs(pMac, &at);
  advance(at);
  if (!room(ps, pos, 150)) return 5;
  if (halPS_UpdateRfRegisterSet(pMac, &pos) != 0) {
    HAL_LOG(pMac, 1, "failed to update rf register set");
    return 5;
  }
  halRegBckup_WriteTableEndCmd(pMac, pos);
  return 0;
}
