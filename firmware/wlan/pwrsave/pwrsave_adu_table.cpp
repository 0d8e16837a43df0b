// Walks of the register restore list the HAL lays for the wake-up (the ADU re-init
// table): they record where the restore values of the RXP, BET, BMU and TSF registers
// lie, so that the engine can change what the wake-up writes back.
#include "pwrsave_adu_table.h"

#include "chip_io.h"
#include "cli_log.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_ps.h"

PwrSaveAduSlots gPwrSaveAduSlots;

namespace {

constexpr uint32_t kLog = 4;
constexpr uint32_t kRegRxpCfg = 0xFB080A5C, kRegBet = 0xFB080B48, kRegRxpFilt = 0xFB080920,
                   kRegBmuPktMem = 0xFB08025C, kRegBmuThr0 = 0xFB080014, kRegTsf1Lo = 0xFB081598,
                   kRegTsf1Hi = 0xFB08159C, kRegBcnIntv = 0xFB0815A8;

// Calls `found(register, value word, in a batch)` for every register entry of the
// table, never past HAL_PS_REG_LIST_WORDS words.
template <typename Found>
void walk(uint32_t* t, Found found) {
  tHalMacContext* pMac = halGetMacContext();
  uint32_t i = 0;
  while (i < HAL_PS_REG_LIST_WORDS) {
    const uint32_t h = t[i];
    if ((h >> 24) == 0xFF) return;
    const uint32_t kind = h >> 28;
    if (kind == 0x8) {
      i += 1;
    } else if (kind == 0xA) {
      i += 2;
    } else if (kind == 0xB) {
      if (i + 1 >= HAL_PS_REG_LIST_WORDS) return;
      const uint32_t n = t[i + 1] & 0xFF;
      if (i + 2 + n > HAL_PS_REG_LIST_WORDS) return;
      const uint32_t first = halAdu_GetRegAddr(pMac, h & 0x0FFFFFFEu);
      for (uint32_t k = 0; first && k < n; ++k) found(first + 4 * k, &t[i + 2 + k], true);
      i += 2 + n;
    } else {
      if (i + 1 >= HAL_PS_REG_LIST_WORDS) return;
      if (!(h & 1)) {
        if (const uint32_t reg = halAdu_GetRegAddr(pMac, h)) found(reg, &t[i + 1], false);
      }
      i += 2;
    }
  }
}

}  // namespace

const uint32_t* PwrSave_GetAduReinitTable(void) {
  const uint32_t address = gHalFwConfig.regRestoreTable;
  if (!address || !chip_ram_mapped(address, HAL_PS_REG_LIST_WORDS * 4)) return nullptr;
  return static_cast<const uint32_t*>(chip_to_host(address, HAL_PS_REG_LIST_WORDS * 4));
}

uint32_t PwrSaveUtility_FindRegInAduReinitTable(const uint32_t* table) {
  if (!table) return 0;
  auto* t = const_cast<uint32_t*>(table);
  cliLogPrintf(kLog, 2, "PwrSaveUtility_FindRegInAduReinitTable():pMemAddr %x, Contents = %x ",
               gHalFwConfig.regRestoreTable, t[0]);
  PwrSaveAduSlots& s = gPwrSaveAduSlots;
  s.rxpCfg = s.bet = s.rxpFilt = s.bmuPktMem = s.bmuThr0 = nullptr;
  walk(t, [&](uint32_t reg, uint32_t* value, bool batch) {
    if (reg == kRegRxpCfg) s.rxpCfg = value;
    else if (reg == kRegBet) s.bet = value;
    else if (reg == kRegRxpFilt) s.rxpFilt = value;
    else if (reg == kRegBmuPktMem) {
      s.bmuPktMem = value;
      cliLogPrintf(kLog, 2, "Found bmu pkt mem config at: 0x%x", reg);
    } else if (reg == kRegBmuThr0) {
      s.bmuThr0 = value;
      s.bmuThr0InBatch = batch ? 1 : 0;
      cliLogPrintf(kLog, 2, batch ? "ADU batch command:Found bmu_bd_pdu_threshold0 at: 0x%x"
                                  : "Found bmu_bd_pdu_threshold0 at: 0x%x", reg);
    }
  });
  return s.rxpCfg && s.bet && s.rxpFilt && s.bmuPktMem && s.bmuThr0 ? 1 : 0;
}

uint32_t PwrSaveUtility_FindTsfRegsInAduReinitTable(const uint32_t* table) {
  if (!table) return 0;
  PwrSaveAduSlots& s = gPwrSaveAduSlots;
  s.tsf1Lo = s.tsf1Hi = s.bcnIntv = nullptr;
  walk(const_cast<uint32_t*>(table), [&](uint32_t reg, uint32_t* value, bool) {
    if (reg == kRegTsf1Lo) s.tsf1Lo = value;
    else if (reg == kRegTsf1Hi) s.tsf1Hi = value;
    else if (reg == kRegBcnIntv) s.bcnIntv = value;
  });
  return s.tsf1Lo && s.tsf1Hi && s.bcnIntv ? 1 : 0;
}
