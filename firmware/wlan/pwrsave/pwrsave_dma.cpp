// The firmware DMA copies through the DXE's firmware channel, the processor copy
// of a BD/PDU chain and the DXE's error check and register dumps.
#include "pwrsave_dma.h"

#include <cstring>

#include "chip_io.h"
#include "err.h"
#include "hal_bmu.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hw_wait.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {

constexpr char kLogSource[] = "pwrsave_dma.cpp";

constexpr uint32_t kDxeCsr = 0xFB202000;
constexpr uint32_t kChCtrl = 0xFB202480, kChStatus = 0xFB202484, kChSize = 0xFB202488;
constexpr uint32_t kChSrc = 0xFB20248C, kChDst = 0xFB202494;
constexpr uint32_t kQueueDataAvail = 0xFB20205C;
constexpr uint32_t kTestBusSelect = 0xFB202044, kTestBusLow = 0xFB202048, kTestBusHigh = 0xFB20204C;
constexpr uint32_t kStBusy = 1u << 0, kStDone = 1u << 2, kStError = 1u << 5, kStErrorInt = 1u << 14;
constexpr uint32_t kErrSourceMask = 0x7C0;
constexpr uint32_t kCtrlMem2Bd = 0x4E44D, kCtrlMem2BdBounded = 0xE44D, kCtrlBd2Mem = 0x4E12F;
constexpr uint32_t kPollUs = 2;
constexpr uint32_t kBoundedReads = 250;

constexpr uint32_t kStatusRegs[13] = {0xFB20200C, 0xFB202014, 0xFB202010, 0xFB202064, 0xFB202068,
                                      0xFB202050, 0xFB202054, 0xFB20205C, 0xFB202060, 0xFB08006C,
                                      0xFB08008C, 0xFB080090, 0xFB080E7C};
constexpr uint32_t kChannelBlocks[3] = {0xFB202400, 0xFB202480, 0xFB202500};

void fill(PwrSaveDxeRegSnapshot& s) {
  for (uint32_t i = 0; i < 13; ++i) s.status[i] = WLAN_Util_RegRead(kStatusRegs[i]);
  s.ticks = halSysTimerGetTicks();
  for (uint32_t i = 0; i < 9; ++i) {
    WLAN_Util_RegWrite(kTestBusSelect, 2 * i + 1);
    s.testBus[2 * i] = WLAN_Util_RegRead(kTestBusLow);
    s.testBus[2 * i + 1] = WLAN_Util_RegRead(kTestBusHigh);
  }
  for (uint32_t b = 0; b < 3; ++b)
    for (uint32_t w = 0; w < 16; ++w) s.channel[b][w] = WLAN_Util_RegRead(kChannelBlocks[b] + 4 * w);
}

// The flat buffer's chip address; the DXE reaches nothing else.
uint32_t dma_address(const void* buffer) {
  uint32_t a = 0;
  if (!host_to_chip(buffer, &a)) ERR_FATAL_FILE(kLogSource, "FW DMA buffer outside chip memory", 0, 0, 0);
  return a;
}

// One wait of a statistics-keeping copy: a status read every 2 us until `bits`
// reach `want`, with a ring snapshot after 50,000 polls and then every 5,000.
struct Wait {
  uint32_t bits, want;
  uint32_t* total;
  uint32_t status;
  uint16_t polls;
  bool shortPeriod, first;
};

bool wait_step(void* arg) {
  Wait& w = *static_cast<Wait*>(arg);
  if (w.first) {  // the first look comes after the first 2 us
    w.first = false;
    return false;
  }
  ++*w.total;
  w.status = WLAN_Util_RegRead(kChStatus);
  ++w.polls;
  if (w.polls >= (w.shortPeriod ? 5000 : 50000)) {
    PwrSaveUtility_DXEregSnapshot();
    w.polls = 0;
    w.shortPeriod = true;
  }
  return (w.status & w.bits) == w.want;
}

// False at the bound: the registers are dumped and the copy fails.
bool wait_status(uint32_t bits, uint32_t want, uint32_t* total, uint32_t* status, const char* what) {
  Wait w = {bits, want, total, *status, 0, false, true};
  if ((w.status & bits) != want && !hw_wait_polls(wait_step, &w, kPollUs, PWRSAVE_DXE_WAIT_POLLS)) {
    ++gPwrSaveDmaStats.uWaitTimeoutCnt;
    PwrSaveUtility_DXEregdump();
    WLAN_LOG(WLAN_MODULE_SLM, 1, "FW DMA %s wait timed out status 0x%x polls %u", what, w.status, *total);
    *status = w.status;
    return false;
  }
  *status = w.status;
  return true;
}

void zero_wait_stats() {
  PwrSaveDmaStats& s = gPwrSaveDmaStats;
  s.uIdlePollCnt = s.uDonePollCnt = 0;
  s.ullStartTick = s.ullIdleTick = s.ullKickTick = s.ullDoneTick = 0;
}

struct Bounded {
  uint32_t reads;
};
bool bounded_done(void* arg) {
  ++static_cast<Bounded*>(arg)->reads;
  return (WLAN_Util_RegRead(kChStatus) & kStDone) != 0;
}

uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

const uint8_t* bd_bytes(uint32_t idx) {
  const uint32_t a = halBmu_BdIdxToAddr(halGetMacContext(), idx);
  if (!chip_ram_mapped(a, 128)) return nullptr;
  PwrSaveUtility_CacheInvalidateAddr(a, 128);
  return static_cast<const uint8_t*>(chip_to_host(a, 128));
}

}  // namespace

PwrSaveDmaStats gPwrSaveDmaStats;
PwrSaveDxeRegSnapshot gPwrSaveDxeRegDump;
PwrSaveDxeRegSnapshot gPwrSaveDxeSnapshots[PWRSAVE_DXE_SNAPSHOTS];
uint8_t gPwrSaveDxeSnapshotIdx;

void PwrSaveUtility_DXEregdump(void) {
  PwrSaveDxeRegSnapshot& s = gPwrSaveDxeRegDump;
  fill(s);
  const uint32_t* st = s.status;
  WLAN_LOG(WLAN_MODULE_SLM, 2,
           "PwrSaveUtility_DXEregdump dxe_0_dma_ch_done_reg %x dxe_0_dma_ch_stop_reg %x dxe_0_dma_ch_err_reg %x "
           "dxe_0_dma_ch_state_reg %x dxe_0_dma_ch_arb_ch_mask_reg %x dxe_0_dma_ch_pf_bd_reg %x "
           "dxe_0_dma_ch_pf_pdu_reg %x dxe_0_bmu_sb_qdat_avail_reg %x dxe_0_bmu_sb_pdu_avail_reg %x "
           "bmu_wq_enable_reg %x bmu_disable_wq_da_reg %x bmu_disable_bd_pdu_avail_reg %x "
           "mcu_bmu_wq_int_status_reg %x",
           st[0], st[1], st[2], st[3], st[4], st[5], st[6], st[7], st[8], st[9], st[10], st[11], st[12]);
  const uint32_t* t = s.testBus;
  WLAN_LOG(WLAN_MODULE_SLM, 2,
           "PwrSaveUtility_DXEregdumpmix_signal_module_test_bus_low %x mix_signal_module_test_bus_high %x "
           "main_control_engine_test_bus_low %x main_control_engine_test_bus_high %x ch_arbiter_test_bus_low %x "
           "ch_arbiter_test_bus_high %x sahb_master_test_bus_low %x sahb_master_test_bus_high %x "
           "kahb_BMU_itf_test_bus_low %x kahb_BMU_itf_test_bus_high %x sahb_slave_test_bus_low %x "
           "sahb_slave_test_bus_high %x fifo_control_test_bus_low %x fifo_control_test_bus_high %x "
           "fifo_input_test_bus_low %x fifo_input_test_bus_high %x fifo_output_test_bus_low %x "
           "fifo_output_test_bus_high %x",
           t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13], t[14], t[15],
           t[16], t[17]);
}

void PwrSaveUtility_DXEregSnapshot(void) {
  fill(gPwrSaveDxeSnapshots[gPwrSaveDxeSnapshotIdx]);
  gPwrSaveDxeSnapshotIdx = static_cast<uint8_t>((gPwrSaveDxeSnapshotIdx + 1) % PWRSAVE_DXE_SNAPSHOTS);
}

void PwrSaveUtility_CheckDxeError(void) {
  const uint32_t status = WLAN_Util_RegRead(kChStatus);
  if (!(WLAN_Util_RegRead(kDxeCsr) & 1)) {
    PwrSaveUtility_DXEregdump();
    ERR_FATAL_FILE(kLogSource, "DXE is disabled.", 0, 0, 0);
  }
  if (status & kStError) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "DXE ERROR 0x%x", status);
    WLAN_Util_RegWrite(kChStatus, kStError);
    ++gPwrSaveDmaStats.uDxeErrorCnt;
    PwrSaveUtility_DXEregdump();
  }
}

uint32_t PwrSaveUtility_ConvertMem2BDPDU(const void* src, uint32_t len, uint32_t wq) {
  const uint32_t address = dma_address(src);
  PwrSaveDmaStats& s = gPwrSaveDmaStats;
  const uint32_t token = PwrSaveUtility_EnterLock();
  zero_wait_stats();
  PwrSaveUtility_CacheFlushAddr(address, len);
  PwrSaveUtility_CheckDxeError();
  uint32_t status = WLAN_Util_RegRead(kChStatus);
  s.ullStartTick = halSysTimerGetTicks();
  if (!wait_status(kStBusy, 0, &s.uIdlePollCnt, &status, "H2B idle")) {
    PwrSaveUtility_ExitLock(token);
    return 1;
  }
  s.ullIdleTick = halSysTimerGetTicks();
  WLAN_Util_RegWrite(kChSrc, WLAN_Util_VirtToPhys(address));
  WLAN_Util_RegWrite(kChDst, wq);
  WLAN_Util_RegWrite(kChSize, len);
  WLAN_Util_RegWrite(kChCtrl, kCtrlMem2Bd);
  s.ullKickTick = halSysTimerGetTicks();
  status = WLAN_Util_RegRead(kChStatus);
  if (!wait_status(kStDone, kStDone, &s.uDonePollCnt, &status, "H2B done")) {
    PwrSaveUtility_ExitLock(token);
    return 1;
  }
  s.ullDoneTick = halSysTimerGetTicks();
  if (status & kStErrorInt) {
    PwrSaveUtility_DXEregdump();
    ERR_FATAL_FILE(kLogSource, "FW DMA H2B INT_ERR source %d", status & kErrSourceMask, 0, 0);
  }
  PwrSaveUtility_ExitLock(token);
  return 0;
}

uint32_t PwrSaveUtility_ConvertMem2BDPDUBounded(const void* src, uint32_t len, uint32_t wq) {
  const uint32_t address = dma_address(src);
  const uint32_t token = PwrSaveUtility_EnterLock();
  PwrSaveUtility_CacheFlushAddr(address, len);
  PwrSaveUtility_CheckDxeError();
  WLAN_Util_RegWrite(kChSrc, WLAN_Util_GetPhysAddr(address));
  WLAN_Util_RegWrite(kChDst, wq);
  WLAN_Util_RegWrite(kChSize, len);
  WLAN_Util_RegWrite(kChCtrl, kCtrlMem2BdBounded);
  Bounded b = {0};
  const bool done = hw_wait_polls(bounded_done, &b, kPollUs, kBoundedReads - 1);
  if (!done) WLAN_LOG(WLAN_MODULE_SLM, 2, "FW DMA H2B Fail");
  PwrSaveUtility_ExitLock(token);
  return done ? 0 : 1;
}

uint32_t PwrSaveUtility_ConvertBDPDU2Mem(void* dst, uint32_t wq) {
  const uint32_t address = dma_address(dst);
  PwrSaveDmaStats& s = gPwrSaveDmaStats;
  const uint32_t token = PwrSaveUtility_EnterLock();
  zero_wait_stats();
  const uint32_t oldHead = halBmu_CmdReadWqHead(wq, __func__, __LINE__);
  PwrSaveUtility_CheckDxeError();
  PwrSaveUtility_CacheInvalidateAddr(address, PWRSAVE_DMA_FRAME_MAX);
  uint32_t status = WLAN_Util_RegRead(kChStatus);
  s.ullStartTick = halSysTimerGetTicks();
  if (!wait_status(kStBusy, 0, &s.uIdlePollCnt, &status, "B2H idle")) {
    PwrSaveUtility_ExitLock(token);
    return 1;
  }
  s.ullIdleTick = halSysTimerGetTicks();
  // The destination holds 2048 bytes: a larger head frame stays queued.
  if (const uint8_t* head = oldHead ? bd_bytes(oldHead) : nullptr) {
    const uint32_t total = (ld32(head + 12) >> 16 & 0xff) + (ld32(head + 16) >> 16);
    if (total > PWRSAVE_DMA_FRAME_MAX) {
      ++s.uOversizeCnt;
      WLAN_LOG(WLAN_MODULE_SLM, 1, "FW DMA B2H frame of %u bytes refused, WQ %u BD 0x%x", total, wq, oldHead);
      PwrSaveUtility_ExitLock(token);
      return 1;
    }
  }
  const uint32_t avail = WLAN_Util_RegRead(kQueueDataAvail) & 0x01FFFFFCu;
  if (wq >= 32 || !(avail >> wq & 1)) {
    ++s.uWqNoDataCnt;
    PwrSaveUtility_DXEregdump();
  }
  const uint32_t busDst = WLAN_Util_VirtToPhys(address);
  WLAN_Util_RegWrite(kChDst, busDst);
  WLAN_Util_RegWrite(kChSrc, wq);
  if (WLAN_Util_RegRead(kChDst) != busDst || WLAN_Util_RegRead(kChSrc) != wq) {
    // Not started: a copy to an address the channel did not take is never safe.
    ++s.uAddrReadbackErrCnt;
    PwrSaveUtility_DXEregdump();
    PwrSaveUtility_ExitLock(token);
    return 1;
  }
  WLAN_Util_RegWrite(kChCtrl, kCtrlBd2Mem);
  s.ullKickTick = halSysTimerGetTicks();
  status = WLAN_Util_RegRead(kChStatus);
  if (!wait_status(kStDone, kStDone, &s.uDonePollCnt, &status, "B2H done")) {
    PwrSaveUtility_ExitLock(token);
    return 1;
  }
  s.ullDoneTick = halSysTimerGetTicks();
  if (status & kStErrorInt) {
    PwrSaveUtility_DXEregdump();
    ERR_FATAL_FILE(kLogSource, "FW DMA B2H INT_ERR source %x", status & kErrSourceMask, 0, 0);
  }
  uint32_t result = 0;
  if (halBmu_CmdReadWqHead(wq, __func__, __LINE__) == oldHead) {
    ++s.uWqNotPoppedCnt;
    PwrSaveUtility_DXEregdump();
    WLAN_LOG(WLAN_MODULE_SLM, 1, "DMA didn't pop from the WQ oldhead 0x%x newhead 0x%x", oldHead,
             halBmu_CmdReadWqHead(wq, __func__, __LINE__));
    // A queue that had no frame has nothing to pop (counted above as no data).
    if (oldHead) result = 1;
  }
  PwrSaveUtility_ExitLock(token);
  return result;
}

uint32_t PwrSaveUtility_GetNextPdu(const void* pdu) { return ld32(static_cast<const uint8_t*>(pdu) + 124); }

uint32_t PwrSaveUtility_CopyBDPDU2Mem(void* dst, uint32_t bdIdx, uint32_t dstSize) {
  return pwrsave_copy_chain(dst, dstSize, bdIdx, [](uint32_t idx) { return bd_bytes(idx); });
}

uint32_t pwrsave_copy_chain(void* dst, uint32_t dstSize, uint32_t bdIdx, PwrSaveBdLookup lookup) {
  constexpr uint32_t kFail = 25;
  if (bdIdx == 0 || bdIdx >= 2048 || dstSize < 128) return kFail;
  const uint8_t* bd = lookup(bdIdx);
  if (!bd) return kFail;
  const uint32_t total = ((ld32(bd + 16) >> 16) + (ld32(bd + 12) >> 16 & 0xff) + 3) & ~3u;
  uint32_t remaining = ld32(bd + 12) & 0x7f;
  if (total > dstSize) return kFail;
  uint8_t* out = static_cast<uint8_t*>(dst);
  std::memcpy(out, bd, 128);
  uint32_t offset = 128;
  // At most the BD's PDU count is followed: a longer chain is refused.
  for (uint32_t pdu = ld32(bd + 8) >> 16; pdu;) {
    if (remaining == 0 || pdu >= 2048) return kFail;
    const uint8_t* p = lookup(pdu);
    if (!p) return kFail;
    --remaining;
    if (remaining) {
      if (offset + 124 > dstSize) return kFail;
      std::memcpy(out + offset, p, 124);
      offset += 124;
    } else {
      if (total < offset || total - offset > 124) return kFail;
      std::memcpy(out + offset, p, total - offset);
      offset = total;
    }
    pdu = PwrSaveUtility_GetNextPdu(p) & 0xffff;
  }
  return remaining ? kFail : 0;
}
