// The BMU error handler (interrupt 90 and the link manager's BMU-error message) and
// the software recovery of the buffer manager.
#include "hal_bmu_recovery.h"

#include <cstring>
#include <initializer_list>

#include "hal_bmu.h"
#include "hal_bmu_poll.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_regbckup.h"
#include "hal_rxp.h"
#include "hal_table_entries.h"
#include "hal_util.h"
#include "hal_callees.h"
#include "pwrsave_lock.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {

constexpr uint32_t kStatusExtra = 0xfb080240;  // bit 31 BTQM error flag
constexpr uint32_t kPrefetchErr = 0xfb0800d8;
constexpr uint32_t kDebugData = 0xfb080078, kDebugData2 = 0xfb08007c;
constexpr uint32_t kWqDequeue = 0xfb08008c, kReleaseCfg = 0xfb080090;
constexpr uint32_t kBcnCtrl = 0xfb0815a8;
constexpr uint32_t kResetPulse = 0xfb080cb8;
constexpr uint32_t kDxeChEnable = 0xfb202068;
constexpr uint32_t kDxeDesc[3] = {0xfb20242c, 0xfb202430, 0xfb202438};
constexpr uint32_t kBdLink = 0x20, kWqHead = 0x08, kWqTail = 0x10, kWqNr = 0x18;
constexpr uint32_t kIdleWq = 0, kIdlePduWq = 1, kBtqmWq = 25, kCmemWq = 27;

tHalBmuRecoveryState& rs(tHalMacContext* pMac) { return pMac->hal.bmuRecovery; }
constexpr uint32_t cmd(uint32_t command, uint32_t index) { return HAL_BMU_CMD_BASE | index << 8 | command; }
uint32_t rd(uint32_t a) { return WLAN_Util_RegRead(a); }
void wr(uint32_t a, uint32_t v) { WLAN_Util_RegWrite(a, v); }

bool has_cmem_pool(tHalMacContext* pMac) { return pMac->hal.bmu.cmemBdCount != 0; }
// The highest BD index.
uint32_t bd_count(tHalMacContext* pMac) {
  const uint32_t n = pMac->hal.bmu.bdCount;
  return n && n < HAL_BMU_NUM_BDS ? n : HAL_BMU_NUM_BDS - 1;
}

// Each sub-step of the recovery is logged by name: FAILED at the fatal level.
uint32_t step(tHalMacContext* pMac, const char* name, uint32_t status) {
  if (status != 0)
    halLog(pMac, 0xff, "%s: %s FAILED.\n", "halBmu_BmuErrorSwRecovery", name);
  else
    halLog(pMac, 2, "%s: %s PASSED.\n", "halBmu_BmuErrorSwRecovery", name);
  return status;
}

uint32_t append_links(tHalMacContext* pMac, uint32_t bd, uint32_t next) {
  return halRegBckup_AppendA(pMac, cmd(kBdLink, bd), next);
}
uint32_t append_wq(tHalMacContext* pMac, uint32_t wq, uint32_t head, uint32_t tail, uint32_t nr) {
  if (halRegBckup_AppendA(pMac, cmd(kWqHead, wq), head) || halRegBckup_AppendA(pMac, cmd(kWqTail, wq), tail) ||
      halRegBckup_AppendA(pMac, cmd(kWqNr, wq), nr))
    return 5;
  return 0;
}

bool station_active(tHalMacContext* pMac, uint32_t sta) {
  if (sta >= 16 && sta <= 40) return false;
  return hal_table::sta_valid(pMac, sta) || (ApVstaMgmt_IsVstaActive && ApVstaMgmt_IsVstaActive(static_cast<uint8_t>(sta)));
}

uint32_t station_count(tHalMacContext* pMac) {
  return pMac->hal.staTableSize < HAL_NUM_STA ? pMac->hal.staTableSize : HAL_NUM_STA;
}

}  // namespace

uint32_t halBmu_SnapshotErrorRegisters(tHalMacContext* pMac, uint32_t extended) {
  uint32_t* r = rs(pMac).errRegs;
  const uint32_t basic[] = {0xfb080094, 0xfb080098, 0xfb08009c, 0xfb0800a0, 0xfb0800a4, 0xfb0800a8,
                            0xfb0800bc, 0xfb0800c0, 0xfb0800c4, 0xfb0800c8, 0xfb0800cc};
  uint32_t n = 0;
  for (uint32_t a : basic) r[n++] = rd(a);
  if (extended)
    for (uint32_t a : {0xfb080140u, 0xfb080c00u, 0xfb080f30u, 0xfb080e6cu, 0xfb080fb0u}) r[n++] = rd(a);
  return 0;
}

uint32_t halBmu_SnapshotDebugRegisters(tHalMacContext* pMac) {
  tHalBmuRecoveryState& s = rs(pMac);
  for (uint32_t sel = 1; sel <= 34; ++sel) {
    if (sel == 7 || sel == 17) continue;
    wr(HAL_BMU_DEBUG_SELECT, (rd(HAL_BMU_DEBUG_SELECT) & ~0x3fu) | sel);
    s.debugRegs[sel - 1][0] = rd(kDebugData);
    s.debugRegs[sel - 1][1] = rd(kDebugData2);
  }
  s.debugSnapshotTaken = 1;
  return 0;
}

void halBmu_ClearBtqmErrorFlag(tHalMacContext*) {
  if (rd(kStatusExtra) & 0x80000000u) {
    wr(kStatusExtra, 0xffff7fffu);
    wr(kStatusExtra, 0x800003ffu);
  }
}

void halIntBMUErrorHandler(tHalMacContext* pMac) {
  tHalBmuRecoveryState& s = rs(pMac);
  halBmu_TraceCommand(__func__, 4479, 0xdead, 0xdead, 0xdead);
  palSleepUsNoYield(10);
  const uint32_t status = rd(HAL_BMU_ERR_STATUS), enable = rd(HAL_BMU_ERR_ENABLE), extra = rd(kStatusExtra);
  uint32_t pending = status & enable;
  if (pending) {
    if (pending & 1u << 9) {
      ++s.fifoFullWarnings;
      HAL_LOG(pMac, 2, "BMU Release FIFO full Warning Received %d times!!\n", s.fifoFullWarnings);
    }
    if (pending & 1u) {
      ++s.notEnoughWarnings;
      HAL_LOG(pMac, 4, "BMU Not Enough PDU/BD Warning Received %d times!!\n", s.notEnoughWarnings);
    }
    pending &= ~(1u << 9 | 1u);
    const uint32_t btqm = rd(HAL_BTQM_ERR_STATUS), addr = rd(HAL_BMU_ERR_ADDR), data = rd(HAL_BMU_ERR_WDATA);
    if (pending) {
      HAL_LOG(pMac, 1, "BMU FATAL Error Interrupt Status %x, enable %x btqmErrStatus %x\n", pending, enable, btqm);
      HAL_LOG(pMac, 1, "BMU FATAL Error Address %x, WData %x\n", addr, data);
      if ((status & 1u << 14) && !s.debugSnapshotTaken) halBmu_SnapshotDebugRegisters(pMac);
      const uint32_t extended = status & HAL_BMU_EXTENDED_ERRORS;
      if (!s.firstErrorStored) {
        s.firstErrorStored = 1;
        s.errStatus = status, s.errAddr = addr, s.errData = data, s.errBtqm = btqm;
        halBmu_SnapshotErrorRegisters(pMac, extended);
      }
      HAL_LOG(pMac, 1, "BMU Last four pop trace = 0x%x", rd(0xfb080094));
      HAL_LOG(pMac, 1, "BMU pop cmd trace bd index0= 0x%x index1 = 0x%x index2 = 0x%x index3 = 0x%x", rd(0xfb080098),
              rd(0xfb08009c), rd(0xfb0800a0), rd(0xfb0800a4));
      const uint32_t rel = rd(0xfb0800a8);
      HAL_LOG(pMac, 1, "BMU release error details = 0x%x low = 0x%x high = 0x%x", rel, rel & 0xffff, rel >> 16);
      HAL_LOG(pMac, 1, "BMU release fifo entries = 0x%x", rd(HAL_BMU_RELEASE_FIFO_STATUS));
      HAL_LOG(pMac, 1, "BMU last BD prefetch head = 0x%x", rd(0xfb0800c0));
      HAL_LOG(pMac, 1, "BMU BD prefetch head = 0x%x", rd(0xfb0800c4));
      HAL_LOG(pMac, 1, "BMU SM states on error low = 0x%x high = 0x%x", rd(0xfb0800c8), rd(0xfb0800cc));
      HAL_LOG(pMac, 1, "BMU prefetch error details = 0x%x", rd(kPrefetchErr));
      if (extended) {
        HAL_LOG(pMac, 1,
                "BMU.btqm_queue_info_base_addr = 0x%x MCU.bd_pdu_base_addr = 0x%x MCU.bd_pdu_base_addr_local = 0x%x",
                rd(0xfb080140), rd(0xfb080c00), rd(0xfb080f30));
        HAL_LOG(pMac, 1,
                "MCU.COMBINED_INT_STATUS = 0x%x MCU.mcu_wlan_bridge_err_timeout_src = 0x%x dbr_status = 0x%x",
                rd(0xfb080e6c), rd(0xfb080fb0), rd(0xfb080c0c));
        HAL_LOG(pMac, 1,
                "CBR error details :: mcu_cbr_ccahb_err_addr = 0x%x mcu_cbr_cahb_err_addr = 0x%x "
                "mcu_cbr_ccahb_timeout_addr = 0x%x mcu_cbr_cahb_timeout_addr = 0x%x",
                rd(0xfb080f80), rd(0xfb080f84), rd(0xfb080f88), rd(0xfb080f8c));
        HAL_LOG(pMac, 1,
                "DBR error details :: mcu_dbr_cdahb_err_addr = 0x%x mcu_dbr_dahb_err_addr = 0x%x"
                "mcu_dbr_cdahb_timeout_addr = 0x%x mcu_dbr_dahb_timeout_addr = 0x%x",
                rd(0xfb080f90), rd(0xfb080f94), rd(0xfb080f98), rd(0xfb080f9c));
        HAL_LOG(pMac, 1,
                "FDBR error details :: mcu_fdbr_cdahb_err_addr = 0x%x mcu_fdbr_fdahb_err_addr = 0x%x"
                "mcu_fdbr_cdahb_timeout_addr = 0x%x mcu_fdbr_fdahb_timeout_addr = 0x%x",
                rd(0xfb080fa0), rd(0xfb080fa4), rd(0xfb080fa8), rd(0xfb080fac));
      }
      if (gHalBmuTrace.recoveryDisabled) macSysResetReq(pMac, status);
      halBmu_SetTraceMode(1);
      halBmu_RecordErrorHistory(pMac, 4648);
      ++s.errorCount;
      const bool coherency = (status & HAL_BMU_COHERENCY_ERRORS) != 0;
      if (!coherency && !(s.featureWord & HAL_BMU_FEATURE_GENERIC_RECOVERY)) macSysResetReq(pMac, status);
      halSyncEnter();
      const uint32_t r = halBmu_BmuErrorSwRecovery(pMac, coherency ? 0 : 1);
      halSyncLeave();
      if (r != 0) macSysResetReq(pMac, status);
      halBmu_RecordErrorHistory(pMac, coherency ? 4673 : 4700);
      if (coherency)
        HAL_LOG(pMac, 1, " BMU error 0x%x Coherency SW recovery successful.", status);
      else
        HAL_LOG(pMac, 1, " BMU error 0x%x Generic SW recovery successful.", status);
      halBmu_SetTraceMode(0);
    }
  }
  wr(HAL_BMU_ERR_STATUS, 0x1ffffffe);
  if (!(status & enable) && (status & 1u << 30) && (extra & 0x80000000u)) wr(kStatusExtra, 0x800003ffu);
  wr(HAL_BMU_ERR_STATUS, 0x40000000);
}

uint32_t halBmu_CheckForDxeTxChannelsIdleState(tHalMacContext* pMac) {
  uint32_t v = 0;
  for (uint32_t loop = 0; loop < 5 && ((v = rd(HAL_MCU_WMAC_STATUS)) & 1u << 4); ++loop) {
    HAL_LOG(pMac, 2, "WMAC_MCU DXE still not IDLE, loopCount = %d, MCU_WMAC_STATUS = 0x%x", loop, v);
    palSleepUsNoYield(20);
  }
  for (uint32_t loop = 0; loop < 5 && ((v = rd(kDxeChEnable)) & (1u | 1u << 4)); ++loop) {
    HAL_LOG(pMac, 2, "DXE_ARB_CH DXE still not IDLE, loopCount = %d, DXE_ARB_CH = 0x%x", loop, v);
    palSleepUsNoYield(20);
  }
  return 0;
}

uint32_t halBmu_BckupBdIndexMem(tHalMacContext* pMac) {
  tHalBmuRecoveryState& s = rs(pMac);
  const uint32_t n = rd(HAL_BMU_CONTROL) & 0x7ff;
  for (uint32_t bd = 1; bd <= n && bd < HAL_BMU_NUM_BDS; ++bd)
    if (bmuCommand_read_bd_pointer(pMac, bd, &s.bdLinks[bd]) != 0) return 5;
  return 0;
}

uint32_t halBmu_BckupWQInfo(tHalMacContext* pMac) {
  tHalBmuRecoveryState& s = rs(pMac);
  s.savedWqEnable = rd(HAL_BMU_WQ_ENABLE);
  std::memset(s.wq, 0, sizeof s.wq);
  for (uint32_t q = 0; q < HAL_BMU_NUM_WQS; ++q) {
    if (!(s.savedWqEnable >> q & 1)) continue;
    if (bmuCommand_read_wq_head(pMac, q, &s.wq[q].head) || bmuCommand_read_wq_tail(pMac, q, &s.wq[q].tail) ||
        bmuCommand_read_wq_nr(pMac, q, &s.wq[q].count))
      return 5;
  }
  return 0;
}

uint32_t halBmu_BckupStaConfig(tHalMacContext* pMac, uint32_t sta) {
  wr(HAL_BMU_STA_CONFIG, sta);
  auto done = [] { return !(rd(HAL_BMU_STA_CONFIG) & 0x80000000u); };
  if (!halBmu_Poll(1, HAL_BMU_POLL_BOUND, done)) return 5;
  if (halRegBckup_AppendB(pMac, HAL_BMU_STA_CONFIG_DATA, rd(HAL_BMU_STA_CONFIG_DATA)) ||
      halRegBckup_AppendB(pMac, HAL_BMU_STA_CONFIG_DATA + 4, rd(HAL_BMU_STA_CONFIG_DATA + 4)) ||
      halRegBckup_AppendB(pMac, HAL_BMU_STA_CONFIG_DATA + 8, 0) ||
      halRegBckup_AppendB(pMac, HAL_BMU_STA_CONFIG, sta | 0x100) ||
      halRegBckup_AppendPollB(pMac, HAL_BMU_STA_CONFIG, 0, 31, 0x80000000u))
    return 5;
  return 0;
}

uint32_t halBmu_BckupBTQMTxQInfo(tHalMacContext* pMac, uint32_t sta) {
  if (sta >= HAL_BMU_BTQM_STATIONS) return 0;
  tHalBmuRecoveryState& s = rs(pMac);
  const uint32_t token = PwrSaveUtility_EnterLock();
  uint32_t r = 0;
  for (uint32_t q = 0; q < HAL_BMU_BTQM_QUEUES; ++q) {
    wr(HAL_BTQM_TXQ_ADDR, q << 8 | sta);
    wr(HAL_BTQM_TXQ_CTRL, 1);
    auto done = [] { return (rd(HAL_BTQM_TXQ_CTRL) & 0x80000000u) != 0; };
    if (!halBmu_Poll(1, 10000, done)) {
      halLog(pMac, 0xff, "halBmu_BckupBTQMTxQInfo ACCESS_DONE interrupt not generated \n ");
      r = 5;
      break;
    }
    const uint32_t ht = rd(HAL_BTQM_TXQ_RDATA1);
    s.txq[sta][q] = {ht >> 16 & 0x7ff, ht & 0x7ff, rd(HAL_BTQM_TXQ_RDATA0) & 0x7ff};
  }
  PwrSaveUtility_ExitLock(token);
  return r;
}

uint32_t halBmu_BckupBtqmStaConfigForBmuRestore(tHalMacContext* pMac, uint32_t generic) {
  tHalBmuRecoveryState& s = rs(pMac);
  std::memset(s.txq, 0, sizeof s.txq);
  for (uint32_t sta = 0; sta < station_count(pMac); ++sta) {
    if (!station_active(pMac, sta)) continue;
    if (halBmu_BckupStaConfig(pMac, sta) != 0) return 5;
    if (!generic && halBmu_BckupBTQMTxQInfo(pMac, sta) != 0) return 5;
  }
  if (!generic) {
    if (halRegBckup_AppendB(pMac, HAL_BMU_WQ_ENABLE, s.savedWqEnable) ||
        halRegBckup_AppendB(pMac, 0xfb080070, rd(0xfb080070)) || halRegBckup_AppendB(pMac, 0xfb0801cc, rd(0xfb0801cc)) ||
        halRegBckup_AppendB(pMac, kReleaseCfg, 0) || halRegBckup_AppendB(pMac, kWqDequeue, 0) ||
        halRegBckup_AppendB(pMac, 0xfb080800, rd(0xfb080800) | 0x105) ||
        halRegBckup_AppendB(pMac, HAL_MTU_BKOFF_CTRL, s.savedBkoff))
      return 5;
  } else {
    s.generic[0] = rd(HAL_BMU_WQ_ENABLE);
    s.generic[1] = rd(0xfb080070);
    s.generic[2] = rd(0xfb0801cc);
    s.generic[3] = 0;
    s.generic[4] = 0;
    s.generic[5] = rd(0xfb080800) | 0x105;
    s.generic[6] = s.savedBkoff;
  }
  return 0;
}

uint32_t halBmu_SetAllBmuWqEntriesToZero(tHalMacContext* pMac) {
  const uint32_t enabled = rd(HAL_BMU_WQ_ENABLE);
  for (uint32_t q = 0; q < HAL_BMU_NUM_WQS; ++q)
    if (enabled >> q & 1)
      if (bmu_set_wq_head_tail_nr(pMac, q, 0, 0, 0) != 0) return 5;
  return 0;
}

// The software queues of the SoftAP's virtual stations (when the link manager is
// linked): checked and restored with the other chains, emptied after a reset.
uint32_t ApVstaMgmt_SWQCheckAndRestore(tHalMacContext*) { return ApSwQ_BckupQCheck ? ApSwQ_BckupQCheck(0) : 0; }
void ApSwQ_ResetAllStaQueues(void) {
  if (ApSwQ_BckupQCheck) ApSwQ_BckupQCheck(1);
}

uint32_t halBmu_BckupQCheckAndMark(tHalMacContext* pMac, uint32_t* head, uint32_t* tail, uint32_t* count) {
  tHalBmuRecoveryState& s = rs(pMac);
  const uint32_t max = bd_count(pMac);
  uint32_t bd = *head, visited = 0, last = 0;
  while (visited < *count && bd != 0 && bd <= max) {
    if (s.bdInUse[bd]) {
      halLog(pMac, 0xff, "%s: list corrupted at BD index %d.\n", __func__, bd);
      return 5;
    }
    s.bdInUse[bd] = 1;
    ++visited;
    last = bd;
    // The PDUs the BD chains: the first in bits 16-31 of word 2, the count in the
    // low 7 bits of word 3, each PDU's next in its last word.
    uint32_t words[2] = {};
    const uint32_t addr = halBmu_BdIdxToAddr(pMac, bd);
    PwrSaveUtility_CacheInvalidateAddr(addr, 128);
    halReadDeviceMemory(addr + 8, words, sizeof words);
    uint32_t pdu = words[0] >> 16 & 0x7ff;
    for (uint32_t n = words[1] & 0x7f; n > 0 && pdu != 0 && pdu <= max && !s.bdInUse[pdu]; --n) {
      s.bdInUse[pdu] = 1;
      uint32_t next = 0;
      halReadDeviceMemory(halBmu_BdIdxToAddr(pMac, pdu) + 124, &next, 4);
      pdu = next & 0x7ff;
    }
    if (bd == *tail) break;
    bd = s.bdLinks[bd];
  }
  if (visited == 0) {
    *head = *tail = *count = 0;
    return 0;
  }
  *tail = last;
  *count = visited;
  // The chain's links are gone with the reset: the restore list writes them again,
  // the last one ending the chain.
  bd = *head;
  for (uint32_t i = 0; i < visited; ++i) {
    const uint32_t next = i + 1 < visited ? s.bdLinks[bd] : 0;
    if (append_links(pMac, bd, next) != 0) return 5;
    bd = next;
  }
  return 0;
}

uint32_t halBmu_BckupWQCheckAndRestore(tHalMacContext* pMac) {
  tHalBmuRecoveryState& s = rs(pMac);
  for (uint32_t q = 2; q <= 26; ++q) {
    if (!(s.savedWqEnable >> q & 1)) continue;
    tHalBmuSavedQueue& w = s.wq[q];
    if (halBmu_BckupQCheckAndMark(pMac, &w.head, &w.tail, &w.count) != 0) return 5;
    if (q != kBtqmWq && append_wq(pMac, q, w.head, w.tail, w.count) != 0) return 5;
  }
  return 0;
}

uint32_t halBmu_BckupTxQCheckAndRestore(tHalMacContext* pMac) {
  tHalBmuRecoveryState& s = rs(pMac);
  // WQ 25 keeps its own chain first; the stations' queues follow it.
  tHalBmuSavedQueue chain = (s.savedWqEnable >> kBtqmWq & 1) ? s.wq[kBtqmWq] : tHalBmuSavedQueue{};
  for (uint32_t sta = 0; sta < station_count(pMac) && sta < HAL_BMU_BTQM_STATIONS; ++sta) {
    if (!station_active(pMac, sta)) continue;
    for (int q = HAL_BMU_BTQM_QUEUES - 1; q >= 0; --q) {
      tHalBmuSavedQueue& t = s.txq[sta][q];
      if (t.count == 0) continue;
      if (halBmu_BckupQCheckAndMark(pMac, &t.head, &t.tail, &t.count) != 0) return 5;
      if (t.count == 0) continue;
      if (chain.count == 0) {
        chain = t;
      } else {
        if (append_links(pMac, chain.tail, t.head) != 0) return 5;
        chain.tail = t.tail;
        chain.count += t.count;
      }
    }
  }
  if (chain.count && append_links(pMac, chain.tail, 0) != 0) return 5;
  return append_wq(pMac, kBtqmWq, chain.head, chain.tail, chain.count);
}

uint32_t halBmu_BckupMarkDxeBdUsage(tHalMacContext* pMac) {
  tHalBmuRecoveryState& s = rs(pMac);
  for (uint32_t r : {HAL_DXE_PF_BD, HAL_DXE_PF_PDU}) {
    const uint32_t v = rd(r);
    if (v & 1u << 16) s.bdInUse[v & 0x7ff] = 1;
  }
  const uint32_t enabled = rd(kDxeChEnable);
  for (uint32_t ch = 1; ch <= 4; ++ch) {
    if (!(enabled >> ch & 1)) continue;
    for (uint32_t r : kDxeDesc) {
      const uint32_t v = rd(r + 64 * ch);
      if (v & 1u << 23) s.bdInUse[v & 0x7ff] = 1;
    }
  }
  return 0;
}

uint32_t halBmu_BckupRestoreIdleBdList(tHalMacContext* pMac) {
  tHalBmuRecoveryState& s = rs(pMac);
  const uint32_t max = bd_count(pMac);
  const bool cmem = has_cmem_pool(pMac);
  struct Pool {
    uint32_t first, last, head = 0, tail = 0, count = 0;
  } pools[2] = {{1, cmem ? HAL_BMU_CMEM_BDS - 1 : 0}, {cmem ? HAL_BMU_CMEM_BDS : 1, max}};
  for (Pool& p : pools) {
    for (uint32_t bd = p.first; bd <= p.last && bd != 0; ++bd) {
      if (s.bdInUse[bd]) continue;
      if (p.count == 0)
        p.head = bd;
      else if (append_links(pMac, p.tail, bd) != 0)
        return 5;
      p.tail = bd;
      ++p.count;
    }
    if (p.count && append_links(pMac, p.tail, 0) != 0) return 5;
  }
  if (cmem && append_wq(pMac, kCmemWq, pools[0].head, pools[0].tail, pools[0].count) != 0) return 5;
  if (append_wq(pMac, kIdleWq, pools[1].head, pools[1].tail, pools[1].count) != 0) return 5;
  return append_wq(pMac, kIdlePduWq, 0, 0, 0);
}

uint32_t halBmu_ReInitIdleList(tHalMacContext* pMac) {
  wr(HAL_BMU_FAST_LINK, 0x87ff0001u);
  uint32_t polls = 0;
  auto idle = [&polls] {
    ++polls;
    return !(rd(HAL_BMU_FAST_LINK) & 1u << 30);
  };
  if (!halBmu_Poll(1, 1000, idle)) {
    halLog(pMac, 0xff, "%s: %d: !!!Polled BMU fast BD link setup register for %d times\n", __func__, __LINE__, polls);
    return 5;
  }
  bmuCommand_write_bd_pointer(pMac, 2047, 0);
  if (has_cmem_pool(pMac)) {
    if (bmu_set_wq_head_tail_nr(pMac, kCmemWq, 1, 127, 127) || bmu_set_wq_head_tail_nr(pMac, kIdleWq, 128, 2047, 1920))
      return 5;
    bmuCommand_write_bd_pointer(pMac, 127, 0);
  } else if (bmu_set_wq_head_tail_nr(pMac, kIdleWq, 1, 2047, 2047)) {
    return 5;
  }
  HAL_LOG(pMac, 2, "Available DDR BDs = %d", rd(HAL_BMU_AVAIL_DDR));
  HAL_LOG(pMac, 2, "Available CMEM BDs = %d", rd(HAL_BMU_AVAIL_CMEM));
  return 0;
}

uint32_t halBmu_LinkDxePrefetchedBds(tHalMacContext* pMac, uint32_t bd1, uint32_t bd2) {
  HAL_LOG(pMac, 2, "bdIdx1  %d bdIdx2 %d \n", bd1, bd2);
  if (bd1 == 0 && bd2 == 0) return 0;
  if (bd1 == bd2) {
    HAL_LOG(pMac, 2, "bdIdx1(%d) = bdIdx2(%d) \n", bd1, bd2);
    bd2 = 0;
  }
  // Each idle pool is relinked on its own: a skipped BD of 1..127 leaves WQ 27,
  // one of 128..2047 leaves WQ 0, so no free BD is on two lists.
  const bool cmem = has_cmem_pool(pMac);
  struct Pool {
    uint32_t first, last, wq;
  } pools[2] = {{1, HAL_BMU_CMEM_BDS - 1, kCmemWq}, {HAL_BMU_CMEM_BDS, HAL_BMU_NUM_BDS - 1, kIdleWq}};
  if (!cmem) pools[1].first = 1;
  for (const Pool& p : pools) {
    if (!cmem && p.wq == kCmemWq) continue;
    auto skipped = [&](uint32_t bd) { return (bd == bd1 || bd == bd2) && bd != 0; };
    bool any = false;
    for (uint32_t b : {bd1, bd2}) any |= b >= p.first && b <= p.last && b != 0;
    if (!any) continue;
    uint32_t head = p.first, tail = p.last, total = p.last - p.first + 1;
    while (head <= p.last && skipped(head)) ++head, --total;
    while (tail >= head && skipped(tail)) --tail, --total;
    for (uint32_t bd = head + 1; bd < tail; ++bd) {
      if (!skipped(bd)) continue;
      uint32_t next = bd + 1;
      while (skipped(next)) ++next;
      --total;
      if (next != bd + 1) --total;
      bmuCommand_write_bd_pointer(pMac, bd - 1, next);
      HAL_LOG(pMac, 2, "Linked %d --> %d \n", bd - 1, next);
      bd = next;
    }
    if (tail != p.last) bmuCommand_write_bd_pointer(pMac, tail, 0);
    HAL_LOG(pMac, 2, "stratIdx %d endIdx %d total %d\n", head, tail, total);
    if (bmu_set_wq_head_tail_nr(pMac, p.wq, head, tail, total) != 0) return 5;
  }
  return 0;
}

uint32_t halBmu_ManageDxePrefetchedBds(tHalMacContext* pMac) {
  const uint32_t pf1 = rd(HAL_DXE_PF_BD), pf2 = rd(HAL_DXE_PF_PDU);
  const uint32_t bd1 = (pf1 & 1u << 16) ? pf1 & 0x7ff : 0, bd2 = (pf2 & 1u << 16) ? pf2 & 0x7ff : 0;
  return halBmu_LinkDxePrefetchedBds(pMac, bd1, bd2);
}

uint32_t halBmu_SoftRRI(tHalMacContext* pMac, uint32_t n) {
  const tHalRegListEntry* list = halRegBckup_RecoveryList('C');
  halLog(pMac, 2, "halBmu_SoftRRI Start %0x\n", n);
  uint32_t status = 0, i = 0;
  for (; i < HAL_REGBCKUP_COMBINED && (list[i].address >> 24) != 0xff; ++i) {
    const uint32_t a = list[i].address, b = list[i].value;
    if ((a >> 28) == 0xa) {
      struct Poll {
        uint32_t reg, shift, mask, expected;
      } p{0xfb000000u | (a & 0x00fffffcu), b & 31, 0, 0};
      const uint32_t width = (b >> 5 & 0xf) + 1;
      p.mask = width >= 32 ? 0xffffffffu : (1u << width) - 1;
      p.expected = b >> 16 & p.mask;
      auto match = [&p] { return ((rd(p.reg) >> p.shift) & p.mask) == p.expected; };
      if (!halBmu_Poll(10, HAL_BMU_SOFT_RRI_POLLS - 1, match)) {
        halLog(pMac, 1,
               "Timeout Polling for register %0x pollValue: regValue:%0x  offset:%0x mask: %0x valuetoCheck:%0x\n",
               p.reg, rd(p.reg), p.shift, p.mask, p.expected);
        status = 5;
      }
      continue;
    }
    wr(a & ~3u, b);
  }
  halLog(pMac, 2, "halBmu_SoftRRI End %d\n", i);
  return status;
}

uint32_t halBmu_BmuErrorSwRecovery(tHalMacContext* pMac, uint32_t generic) {
  tHalBmuRecoveryState& s = rs(pMac);
  const uint8_t role = pMac->hal.systemRole;
  const bool beacons = role == 1 || role == 2 || role == 4 || role == 5;
  if (beacons) {
    wr(kBcnCtrl, rd(kBcnCtrl) & ~(1u << 28));
    halLog(pMac, 2, "systemRole %d disable beacon transmission\n", role);
  }
  // 1. Quiesce: dequeue off on WQs 2..26, the receive filters closed, releases held.
  wr(kWqDequeue, 0x7fffffc);
  s.saved8f0 = rd(0xfb0808f0);
  s.saved8f4 = rd(0xfb0808f4);
  wr(0xfb0808f0, 0xffffffffu);
  wr(0xfb0808f4, 0xcdffffffu);
  wr(kReleaseCfg, 480);
  s.savedBkoff = rd(HAL_MTU_BKOFF_CTRL);
  wr(HAL_MTU_BKOFF_CTRL, s.savedBkoff | 0xff00);
  if (generic) step(pMac, "halBmu_CheckForDxeTxChannelsIdleState", halBmu_CheckForDxeTxChannelsIdleState(pMac));
  // 2. Wait for the hardware to go idle.
  uint32_t reads = 0, wmac = 0;
  auto idle = [&] {
    ++reads;
    return ((wmac = rd(HAL_MCU_WMAC_STATUS)) & 0x6f) == 0;
  };
  if (!halBmu_Poll(20, HAL_BMU_IDLE_READS - 1, idle)) {
    const uint32_t regs[17] = {0xfb08181c, 0xfb081894, 0xfb08189c, 0xfb080cc0, 0xfb080414, 0xfb080cdc,
                               HAL_BMU_DEBUG_SELECT, 0xfb08020c, kDebugData, kDebugData2, 0xfb082104,
                               0xfb082108, 0xfb082810, 0xfb08158c, 0xfb08040c, 0xfb0808f8, HAL_BTQM_STATUS};
    for (uint32_t k = 0; k < 17; ++k) {
      if (regs[k] == HAL_BMU_DEBUG_SELECT) wr(HAL_BMU_DEBUG_SELECT, 31);
      s.diag[k] = rd(regs[k]);
      if (regs[k] == 0xfb080cc0) wr(0xfb080cc0, s.diag[k] | 1u << 8);
      if (regs[k] == 0xfb080414) wr(0xfb080414, s.diag[k] | 13);
    }
    const uint32_t txp = s.diag[14];
    if ((wmac & 1u << 5) && !(wmac & 0x4f) && (txp >> 8 & 0xff)) {
      halLog(pMac, 2, "Only TXP stuck in busy state txp status 0x%x continue with recovery\n", txp);
    } else if (wmac & 1u << 5) {
      halLog(pMac, 0xff, "%s: TXP busy and some modules still not IDLE, loopCount = %d, MCU_WMAC_STATUS = 0x%08x",
             __func__, reads, wmac);
      return 5;
    } else {
      halLog(pMac, 0xff, "%s: some modules still not IDLE, loopCount = %d, MCU_WMAC_STATUS = 0x%08x", __func__, reads,
             wmac);
      return 5;
    }
  } else {
    halLog(pMac, 2, "%s: All HW modules IDLE, loopCount = %d, MCU_WMAC_STATUS = 0x%08x, , Rxp-Hi=0x%08x", __func__,
           reads, wmac, rd(0xfb0808f4));
  }
  halRxp_disable(pMac, 1);
  wr(0xfb0808f0, s.saved8f0);
  wr(0xfb0808f4, s.saved8f4);
  // 3. Save what is still valid.
  if (!generic) s.prefetchErrBd = rd(kPrefetchErr) >> 16;
  pMac->hal.regBckup.listACount = pMac->hal.regBckup.listBCount = 0;
  if (!generic) {
    std::memset(s.bdInUse, 0, sizeof s.bdInUse);
    std::memset(s.bdLinks, 0, sizeof s.bdLinks);
    s.bdInUse[0] = 1;
    if (step(pMac, "halBmu_BckupBdIndexMem", halBmu_BckupBdIndexMem(pMac)) ||
        step(pMac, "halBmu_BckupWQInfo", halBmu_BckupWQInfo(pMac)))
      return 5;
  }
  if (step(pMac, "halBmu_BckupBtqmStaConfigForBmuRestore", halBmu_BckupBtqmStaConfigForBmuRestore(pMac, generic)))
    return 5;
  // 4. The reset pulse.
  wr(kResetPulse, 64);
  wr(kResetPulse, 0);
  wr(kWqDequeue, 0x7fffffc);
  wr(kReleaseCfg, 2047);
  if (pMac->hal.bmu.txWqLength && halZeroDeviceMemory(pMac->hal.bmu.txWqBase, pMac->hal.bmu.txWqLength) != 0)
    return 5;
  // 5. The restore list.
  if (generic) {
    if (step(pMac, "halBmu_SetAllBmuWqEntriesToZero", halBmu_SetAllBmuWqEntriesToZero(pMac))) return 5;
  } else if (step(pMac, "halBmu_BckupWQCheckAndRestore", halBmu_BckupWQCheckAndRestore(pMac)) ||
             step(pMac, "halBmu_BckupTxQCheckAndRestore", halBmu_BckupTxQCheckAndRestore(pMac)) ||
             step(pMac, "ApVstaMgmt_SWQCheckAndRestore", ApVstaMgmt_SWQCheckAndRestore(pMac)) ||
             step(pMac, "halBmu_BckupMarkDxeBdUsage", halBmu_BckupMarkDxeBdUsage(pMac)) ||
             step(pMac, "halBmu_BckupRestoreIdleBdList", halBmu_BckupRestoreIdleBdList(pMac))) {
    return 5;
  }
  uint32_t n = 0;
  halRegBckup_MergeRecoveryLists(pMac, &n);
  tHalRegListEntry* combined = halRegBckup_RecoveryList('C');
  if (n + 2 > HAL_REGBCKUP_COMBINED) return 5;
  halRegBckup_PutEntry(pMac, &combined[n++], HAL_BMU_DEBUG_SELECT, 18);
  halRegBckup_AddEndEntry(pMac, n);
  const uint32_t replay = halBmu_SoftRRI(pMac, n);
  if (generic) {
    if (step(pMac, "halBmu_ReInitIdleList", halBmu_ReInitIdleList(pMac)) ||
        step(pMac, "halBmu_ManageDxePrefetchedBds", halBmu_ManageDxePrefetchedBds(pMac)))
      return 5;
    ApSwQ_ResetAllStaQueues();
    halLog(pMac, 2, "%s: ApSwQ_ResetAllStaQueues PASSED.\n", __func__);
    const uint32_t regs[7] = {HAL_BMU_WQ_ENABLE, 0xfb080070, 0xfb0801cc, kReleaseCfg, kWqDequeue, 0xfb080800,
                              HAL_MTU_BKOFF_CTRL};
    for (uint32_t k = 0; k < 7; ++k) wr(regs[k], s.generic[k]);
  }
  if (beacons) {
    wr(kBcnCtrl, rd(kBcnCtrl) | 1u << 28);
    halLog(pMac, 2, "systemRole %d enable beacon transmission\n", role);
  }
  // A poll of the replay that never matched leaves the BMU half restored.
  if (replay != 0) return 5;
  halLog(pMac, 2, "%s: halRegBckup_RestoreRegisters_RRI PASSED.\n", __func__);
  if (generic) {
    ++s.genericRecoveries;
    halLog(pMac, 2, "BMU error generic SW recovery invoked %d time(s).\n", s.genericRecoveries);
  } else {
    ++s.coherencyRecoveries;
    halLog(pMac, 2, "BMU error coherency SW recovery invoked %d time(s).\n", s.coherencyRecoveries);
  }
  return 0;
}
