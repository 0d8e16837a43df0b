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
#include "hal_util.h"
#include "pending_stubs.h"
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

uint32_t list_word_address(const tHalPsContext& ps, uint32_t pos) { return ps.regListBase + 4 * pos; }

}  // namespace

uint32_t halAdu_GetRegAddr(tHalMacContext*, uint32_t header) {
  // ADU-local addresses are the MAC register block's low 24 bits (bit 0 is the
  // entry's kind); the other windows have no register behind them.
  if ((header >> 24) != 0) return 0;
  return HAL_ADU_MAC_BASE | (header & 0x00FFFFFCu);
}

uint32_t halRegBckup_AppendGroup(tHalMacContext*, const uint32_t* regs, uint32_t count, uint32_t* pos) {
  const tHalPsContext& ps = *halPS_GetContext(halGetMacContext());
  if (!pos || *pos + 2 * count + 1 > HAL_PS_REG_LIST_WORDS) return 5;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry[2] = {regs[i] & 0x00FFFFFCu, WLAN_Util_RegRead(regs[i])};
    halWriteDeviceMemory(list_word_address(ps, *pos), entry, sizeof entry);
    *pos += 2;
  }
  return 0;
}

void halRegBckup_WriteTableEndCmd(tHalMacContext*, uint32_t pos) {
  const tHalPsContext& ps = *halPS_GetContext(halGetMacContext());
  if (pos >= HAL_PS_REG_LIST_WORDS) return;
  const uint32_t end = HAL_ADU_TABLE_END;
  halWriteDeviceMemory(list_word_address(ps, pos), &end, sizeof end);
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
  uint32_t offset = base;
  halUtil_WriteDefaultRegList(pMac, &offset);
  uint32_t pos = (offset - base) / 4;
  const uint32_t r = halRegBckup_AppendGroup(pMac, kEngineRegs, sizeof kEngineRegs / 4, &pos);
  if (r != 0) return r;
  ps.regListFixedWords = pos;
  halRegBckup_WriteTableEndCmd(pMac, pos);
  // One list serves every mode until the register-backup module lays per-mode lists.
  ps.impsRestoreList = ps.bmpsRestoreList = ps.uapsdRestoreList = base;
  gHalFwConfig.regRestoreTable = base;
  return 0;
}

uint32_t halPS_RegBckupIndirectRegisters(tHalMacContext* pMac) {
  const tHalPsContext& ps = *halPS_GetContext(pMac);
  if (!ps.regListBase) return 5;
  uint32_t pos = ps.regListFixedWords;
  if (halRxp_BckupRxpSearchTable(pMac, &pos) != 0) {
    HAL_LOG(pMac, 1, "failed to backup Rxp search table");
    return 5;
  }
  if (halRegBckup_BckupUmaTable(pMac, &pos) != 0) {
    HAL_LOG(pMac, 1, "failed to backup uma search table");
    return 5;
  }
  if (halRegBckup_BckupBtqmStaConfig(pMac, &pos) != 0) {
    HAL_LOG(pMac, 1, "failed to backup btqm sta config");
    return 5;
  }
  if (halPS_UpdateRfRegisterSet(pMac, &pos) != 0) {
    HAL_LOG(pMac, 1, "failed to update rf register set");
    return 5;
  }
  halRegBckup_WriteTableEndCmd(pMac, pos);
  return 0;
}
