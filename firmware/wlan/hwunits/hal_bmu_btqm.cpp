// The buffer manager's transmit queue manager (BTQM): station commands, station
// deletion and queue flushes, the power-management configuration of a station,
// queue and BD reads, the delay statistics, the frames of unknown transmitters
// and the BMU interrupts. Every register poll is bounded: a poll that never
// finishes logs and fails with 5.
#include <cstring>

#include "hal_bmu.h"
#include "hal_bmu_poll.h"
#include "hal_context.h"
#include "hal_ind_msgs.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hw_wait.h"
#include "hwunits_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {

// Drives the twelve hardware stations of the transmit queue manager through its registers: a
// command or index is written, a busy or done bit is polled within a bound, and then data
// registers are read. Station commands, the configuration words and the queue access each have one
// routine that the rest build on. Flushes read a queue's count and head, write the queue back
// empty, then walk the detached chain and release its BDs one by one. Code that flushes holds back
// WQ 25 and gives it back on failure too. The last command per station is kept in the HAL context,
// from which the power-collapse list is built.
constexpr const char* kLogSource = "halBmu";
constexpr uint32_t kBusy = 0x80000000u;
constexpr uint32_t kAccessDone = 0x80000000u;
constexpr uint32_t kLogAfter = 1000;
constexpr uint32_t kDequeueStaQueues = 1u << 25;  // WQ 25: the BTQM's dequeue
constexpr uint32_t kUnknownAddr2Copy = 76;        // BD bytes kept with the frame header
constexpr uint32_t kUnknownAddr2Header = 32;      // header bytes used
constexpr uint32_t kBdBytes = 128;

uint32_t reg(uint32_t a) { return WLAN_Util_RegRead(a); }
void put(uint32_t a, uint32_t v) { WLAN_Util_RegWrite(a, v); }

// Selects a station's configuration words (bit 31 busy until they are loaded).
uint32_t select_sta_config(tHalMacContext* pMac, uint32_t value, const char* what) {
  // The plain station index loads that station's words into the data registers; the index with
  // 0x100 added stores the data registers back. Callers that change a word therefore load, edit
  // and store, and must not select another station in between.
  put(HAL_BMU_STA_CONFIG, value);
  uint32_t polls = 0;
  auto done = [&]() {
    if (!(reg(HAL_BMU_STA_CONFIG) & kBusy)) return true;
    // Quiet for the first 1000 polls, then each further poll is logged until the bound of 20000.
    if (++polls > kLogAfter) halLog(pMac, 4, "%s: %d: !!!Polled BMU %s register for %d times %d!!!\n", __func__, __LINE__, what, polls, value);
    return false;
  };
  if (halBmu_Poll(1, HAL_BMU_POLL_BOUND, done)) return 0;
  halLog(pMac, 2, "%s: %d: Polled RWLAN_BMU_STA_CONFIG_STATUS1_REG %d times status %d ", __func__, __LINE__, polls,
         reg(HAL_BMU_STA_CONFIG));
  return 5;
}

// Reads a station queue through TX_Q_ACCESS_CTRL (read = 1) or writes it back
// empty (read = 0), waiting for ACCESS_DONE in 10 us steps.
uint32_t queue_access(tHalMacContext* pMac, uint32_t sta, uint32_t queue, uint32_t read, const char* timeoutFormat) {
  // Station in the low byte and queue above it: station 3, queue 10 gives 0xa03.
  put(HAL_BTQM_TXQ_ADDR, queue << 8 | sta);
  if (!read) {
    // The data words have to be zero before the control write below, because that write starts the
    // access. Zero in both means count 0 and no head or tail.
    put(HAL_BTQM_TXQ_WDATA0, 0);
    put(HAL_BTQM_TXQ_WDATA1, 0);
  }
  put(HAL_BTQM_TXQ_CTRL, read);
  uint32_t polls = 0, status = 0;
  // The last control value is kept outside the lambda so that the timeout line can print what the
  // final poll saw.
  auto done = [&]() {
    status = reg(HAL_BTQM_TXQ_CTRL);
    if (status & kAccessDone) return true;
    ++polls;
    return false;
  };
  if (halBmu_Poll(10, HAL_BMU_POLL_BOUND, done)) return 0;
  halLog(pMac, 2, timeoutFormat, __func__, __LINE__, polls, status, sta);
  return 5;
}

// Frees the chain of `count` BDs from `head` through the release FIFO; a chain
// shorter or longer than its count is the fatal-error line and 5 (the BDs walked
// so far are free).
uint32_t free_chain(tHalMacContext* pMac, uint32_t sta, uint32_t queue, uint32_t head, uint32_t count) {
  // BD 0 ends a chain, so a good walk reaches 0 exactly when the count runs out. With count 2 and
  // links 5, 9, 0 both BDs are released and the result is 0; with links 5, 0 the second round
  // finds BD 0 and returns 5. Count 0 with head 0 is a valid empty queue.
  HAL_LOG(pMac, 3, "staId %d, Qid %d, uNumBds %d", sta, queue, count);
  uint32_t bd = head;
  for (uint32_t left = count; left > 0; --left) {
    if (bd == 0) {
      HAL_LOG(pMac, 1, "####FATAL ERROR#### staId %d, Qid %d, uNumBds %d BdIdx %d", sta, queue, count, bd);
      return 5;
    }
    // The link is read before the release, since a released BD returns to the idle lists and its
    // link may then change. The BD index is part of the command address: BD 5 reads 0xfb800524.
    // Eleven bits cover the 2048 BDs.
    const uint32_t next = reg(HAL_BMU_CMD_BASE | 0x24 | bd << 8) & 0x7ff;
    halBmu_TraceCommand(__func__, __LINE__, 0x24, next, 0xdead);
    halBmu_ReleaseBd(bd);
    bd = next;
  }
  // The count is used up but the chain goes on. The remaining BDs are not released, as the count
  // gives no ground for owning them.
  if (bd != 0) {
    HAL_LOG(pMac, 1, "####FATAL ERROR#### staId %d, Qid %d, uNumBds %d BdIdx %d", sta, queue, count, bd);
    return 5;
  }
  return 0;
}

// A snapshot for the log, taken when a queue access times out during a whole-station flush.
void txp_regdump(tHalMacContext* pMac) {
  HAL_LOG(pMac, 2, "halBmu_TXPregdump btqm_status %x mpi_txp_abort %xMCU_WMAC_STATUS %x TXP_STATUS %x TXP_PHY_ABORTS %x",
          reg(HAL_BTQM_STATUS), reg(0xfb013458), reg(HAL_MCU_WMAC_STATUS), reg(0xfb08040c), reg(0xfb080488));
}

// Waits up to 500 x 20 us while `busy` holds; logs when it never cleared.
template <class Busy>
void wait_idle(Busy busy, const char* text) {
  auto idle = [&]() { return !busy(); };
  if (!halBmu_Poll(20, 500, idle)) WLAN_Log(kLogSource, __LINE__, 2, 2, "%s", text);
}

}  // namespace

uint32_t halBmu_sta_enable_disable_control(tHalMacContext* pMac, uint32_t sta, uint32_t command) {
  tHalBmuState& b = pMac->hal.bmu;
  // Recorded before any register is touched, so the value is kept even when the poll fails, and
  // also for stations from 12 upward, which have no hardware entry and return 0 here.
  // halBmu_BckupStaStateRegs later re-issues the recorded command for the stations below 12.
  if (sta < HAL_NUM_STA) b.staCommand[sta] = static_cast<uint8_t>(command);
  if (sta >= HAL_BMU_BTQM_STATIONS) return 0;
  uint32_t savedDequeue = 0;
  // Command 3 runs with the dequeue of WQ 6 held back. The whole register is saved and later
  // written back, so a bit that a caller set earlier, such as bit 25 during a station deletion,
  // survives the restore. A bit changed by others in between would be lost.
  if (command == 3) {
    savedDequeue = reg(HAL_BMU_DISABLE_WQ_DA);
    WLAN_Util_RegSetBits(HAL_BMU_DISABLE_WQ_DA, 1u << 6);
    WLAN_Util_BusyWait(100);
  }
  // Command above the station byte: command 6 for station 3 is 0x603.
  put(HAL_BTQM_STA_CONTROL, command << 8 | sta);
  uint32_t polls = 0, status = 0;
  auto done = [&]() {
    const uint32_t ctrl = reg(HAL_BTQM_STA_CONTROL);
    status = reg(HAL_BTQM_ERR_STATUS);
    // Either the busy bit clearing or bit 24 of the BTQM error status ends the poll, and both
    // count as finished.
    if (!(ctrl & kBusy) || (status & 1u << 24)) return true;
    if (++polls > kLogAfter) HAL_LOG(pMac, 4, "!!!Polled BMU STA en/disable register %d times", polls);
    return false;
  };
  const bool finished = halBmu_Poll(1, HAL_BMU_POLL_BOUND, done);
  // The dequeue of WQ 6 comes back on both paths: a failed command leaves it as it was.
  if (command == 3) put(HAL_BMU_DISABLE_WQ_DA, savedDequeue);
  if (!finished) {
    HAL_LOG(pMac, 2, "Polled BTQM_STA_ENABLE_DISABLE_CONTROL_REG %d times status %d ret %d ", polls, status, 5);
    return 5;
  }
  b.staCommand[sta] = static_cast<uint8_t>(command);
  return 0;
}

// Deletes a station's queues in a fixed order: hold WQ 25, command 6, stall the backoffs, stop the
// transmit side, flush, command 3. Failures are collected in the result instead of returned at
// once, so that the undo steps at the end run on each path that took the locks. A station without
// a hardware entry has nothing to flush and succeeds.
uint32_t halBmu_sta_enable_disable_control_delsta(tHalMacContext* pMac, uint32_t sta) {
  if (sta >= HAL_BMU_BTQM_STATIONS) return 0;
  PwrSaveUtility_EnterLock();
  halSyncEnter();
  WLAN_Util_RegSetBits(HAL_BMU_DISABLE_WQ_DA, kDequeueStaQueues);
  uint32_t result = 0, savedMask = 0;
  bool masked = false;
  if (halBmu_sta_enable_disable_control(pMac, sta, 6) != 0) {
    HAL_LOG(pMac, 2, "DelSTA BMU Failure1");
    result = 5;
  } else {
    // The mask is read before all eight bits are set, so that the end can tell which bits were
    // already set by someone else.
    savedMask = halMTU_GetBkoffMaskBits(pMac);
    halMTU_SetBkoffMaskBits(pMac, 255);
    masked = true;
    WLAN_Util_RegClearBits(HAL_BTQM_CONTROL1, 1u << 3);
    WLAN_Util_BusyWait(10);
    // The queues may only be taken apart once the transmitter and the BTQM have stopped using
    // them. A wait that runs out is logged and the flush goes on.
    wait_idle([] { return (reg(HAL_MCU_WMAC_STATUS) & 1u << 6) != 0; }, "TPE not idle even after 10msec");
    wait_idle([] { return (reg(HAL_BTQM_STATUS) & (1u << 1 | 1u << 3)) != 0; }, "BMU BTQM not idle even after 10ms");
    if (halBmu_FlushBtqmFrames(pMac, sta) != 0) {
      HAL_LOG(pMac, 2, "DelSTA BMU Failure2");
      result = 5;
    } else if (halBmu_sta_enable_disable_control(pMac, sta, 3) != 0) {
      HAL_LOG(pMac, 2, "DelSTA BMU Failure3");
      result = 5;
    }
  }
  WLAN_Util_RegClearBits(HAL_BMU_DISABLE_WQ_DA, kDequeueStaQueues);
  WLAN_Util_RegSetBits(HAL_BTQM_CONTROL1, 1u << 3);
  // Clears only the bits this function added. With a saved mask of 0xf0 it clears 0x0f, and the
  // earlier stall of the upper four stays in force.
  if (masked) halMTU_ClearBkoffMaskBits(pMac, 255 & ~savedMask);
  // The locks are released in the reverse order of taking them.
  halSyncLeave();
  PwrSaveUtility_ExitLock();
  return result;
}

// Empties the eleven queues of one station. The caller must already have stopped the dequeue and
// disabled the station, as the deletion and the power-down flush do, or frames could enter or
// leave a queue between its read and its write-back. The first failure ends the loop and leaves
// the later queues as they were.
uint32_t halBmu_FlushBtqmFrames(tHalMacContext* pMac, uint32_t sta) {
  if (sta >= HAL_BMU_BTQM_STATIONS) return 5;
  static const char* kTimeout = "%s: %d: Polled TX_Q_ACCESS_CTRL %d timesstatus %d for stad idx %d";
  for (uint32_t q = 0; q < HAL_BMU_BTQM_QUEUES; ++q) {
    if (queue_access(pMac, sta, q, 1, kTimeout) != 0) {
      txp_regdump(pMac);
      return 5;
    }
    // Both values must be taken now, as the write-back below reuses the access registers and
    // erases the queue's own record. The count is in the low eleven bits of the first word, the
    // head in bits 26-16 of the second: 0x00050009 gives head 5.
    const uint32_t count = reg(HAL_BTQM_TXQ_RDATA0) & 0x7ff, head = reg(HAL_BTQM_TXQ_RDATA1) >> 16 & 0x7ff;
    if (queue_access(pMac, sta, q, 0, kTimeout) != 0) {
      txp_regdump(pMac);
      return 5;
    }
    // Released only after the queue was written empty, so that the hardware holds no head or tail
    // pointing at BDs that are back in the idle lists.
    if (free_chain(pMac, sta, q, head, count) != 0) return 5;
  }
  return 0;
}

// Flushes a single queue and does its own stopping and restarting, unlike halBmu_FlushBtqmFrames.
// Once the arguments pass, the restart steps at the end run whatever the flush gave, and the
// return value is that of the flush.
uint32_t halBmu_FlushBtqmFrames_forStaidQid(tHalMacContext* pMac, uint8_t sta, uint32_t queue) {
  if (sta >= HAL_BMU_BTQM_STATIONS || queue >= HAL_BMU_BTQM_QUEUES) return 5;
  static const char* kTimeout = "%s: %d: Polled TX_Q_ACCESS_CTRL %d times status %d";
  WLAN_Util_RegSetBits(HAL_BMU_DISABLE_WQ_DA, kDequeueStaQueues);
  // These two functions are optional: each is called only if its address is not null, here and at
  // the restart.
  if (Common_BtqmStaCmd) Common_BtqmStaCmd(sta, 0);
  if (Common_UpdateBtqmCtrl2Reg) Common_UpdateBtqmCtrl2Reg(3, 0);
  WLAN_Util_RegClearBits(HAL_BTQM_CONTROL1, 1u << 2);
  uint32_t result = queue_access(pMac, sta, queue, 1, kTimeout);
  if (result == 0) {
    const uint32_t count = reg(HAL_BTQM_TXQ_RDATA0) & 0x7ff, head = reg(HAL_BTQM_TXQ_RDATA1) >> 16 & 0x7ff;
    // An empty queue is not written back. The result stays 0 and the restart below still runs.
    if (count == 0) {
      HAL_LOG(pMac, 3, "tvk: 0 BDs in Q10 so nothing to do!!!");
    } else {
      // A count without a head is logged here and then fails in free_chain at its first step,
      // after the queue has been written empty.
      if (head == 0) HAL_LOG(pMac, 2, "%s: tvk: Num of Bds are %d but Head is NULL !!!", __func__, count);
      result = queue_access(pMac, sta, queue, 0, kTimeout);
      if (result == 0) result = free_chain(pMac, sta, queue, head, count);
    }
  }
  WLAN_Util_RegSetBits(HAL_BTQM_CONTROL1, 1u << 2);
  WLAN_Util_RegClearBits(HAL_BMU_DISABLE_WQ_DA, kDequeueStaQueues);
  if (Common_UpdateBtqmCtrl2Reg) Common_UpdateBtqmCtrl2Reg(3, 1);
  // Command 1 comes last, after the dequeue and the control bits are back, so the station starts
  // again with its path open.
  halBmu_sta_enable_disable_control(pMac, sta, 1);
  return result;
}

// One status byte a station: four stations to a register, the first eight in one
// bank and the rest in another.
uint8_t Common_GetBtqmQueueStatus(uint32_t sta) {
  if (sta > 41) return 0;
  // Station 5 is byte 1 of the register at 0xfb080218; station 9 is byte 1 of the one at
  // 0xfb080244. The shift can use the station number itself because the second bank starts at a
  // multiple of four.
  const uint32_t at = sta < 8 ? 0xfb080214 + 4 * (sta / 4) : 0xfb080244 + 4 * ((sta - 8) / 4);
  return static_cast<uint8_t>(reg(at) >> (8 * (sta % 4)));
}

// The three pointers must not be null. They are zeroed before the index is written, so a unit that
// never becomes ready gives zeros and not old values.
void Common_GetBtqmStaConfigStatus(uint8_t staIdx, uint32_t* word2, uint32_t* word3, uint32_t* word4) {
  constexpr uint32_t kIndex = 0xfb080174;
  *word2 = *word3 = *word4 = 0;
  WLAN_Util_RegWrite(kIndex, staIdx);
  if (!hw_wait_polls([](void*) { return (reg(kIndex) & 1u << 31) == 0; }, nullptr, 10, 100)) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "BTQM configuration status of station %d not ready", staIdx);
    return;
  }
  *word2 = reg(0xfb080178);
  *word3 = reg(0xfb08017c);
  *word4 = reg(0xfb080180);
}

// Flushes stations that the station table no longer holds but whose queue status byte is still not
// zero. halTable_IsStaValid returns 0 for a valid station, so valid ones are skipped. A failure
// ends the sweep with a break, not a return, so that WQ 25 and both locks are given back.
void halBmuFlushBtqmImps(tHalMacContext* pMac) {
  PwrSaveUtility_EnterLock();
  halSyncEnter();
  WLAN_Util_RegSetBits(HAL_BMU_DISABLE_WQ_DA, kDequeueStaQueues);
  for (uint32_t sta = 0; sta < HAL_BMU_BTQM_STATIONS; ++sta) {
    if (halTable_IsStaValid(pMac, static_cast<uint8_t>(sta)) != 0 || Common_GetBtqmQueueStatus(sta) == 0) continue;
    HAL_LOG(pMac, 3, "Flushing STAID# %d", sta);
    if (halBmu_sta_enable_disable_control(pMac, sta, 6) != 0) {
      HAL_LOG(pMac, 2, "IMPS_PDWN Flush Fail1");
      break;
    }
    WLAN_Util_BusyWait(1000);
    if (halBmu_FlushBtqmFrames(pMac, sta) != 0) {
      HAL_LOG(pMac, 2, "IMPS_PDWN Flush Fail2");
      break;
    }
    if (halBmu_sta_enable_disable_control(pMac, sta, 3) != 0) {
      HAL_LOG(pMac, 2, "IMPS_PDWN Flush Fail3");
      break;
    }
  }
  WLAN_Util_RegClearBits(HAL_BMU_DISABLE_WQ_DA, kDequeueStaQueues);
  halSyncLeave();
  PwrSaveUtility_ExitLock();
}

// Each of the four low mask bits sets its own pair of queue bits, and together the pairs fill
// 0xff: mask 5 gives 0xc0 | 0x06 = 0xc6. Higher mask bits are ignored, so a caller can shift
// another nibble down without masking it.
uint32_t halBmu_UapsdMaskToBmuBits(uint32_t m) {
  uint32_t bits = 0;
  if (m & 1) bits |= 0xc0;
  if (m & 2) bits |= 0x30;
  if (m & 4) bits |= 0x06;
  if (m & 8) bits |= 0x09;
  return bits;
}

// Loads the station's words, changes them and stores them. The first word only gains bits;
// clearing old ones needs halBmu_ResetStaPsConfig beforehand. The second word is replaced whole:
// high 0xc6 and low 0xf0 become 0x00c600f0.
uint32_t halBmu_StaCfgForPM(tHalMacContext* pMac, uint32_t sta, uint32_t setBits, uint32_t high, uint32_t low) {
  if (sta >= HAL_BMU_BTQM_STATIONS) return 5;
  if (select_sta_config(pMac, sta, "STA CONFIG") != 0) return 5;
  WLAN_Util_RegSetBits(HAL_BMU_STA_CONFIG_DATA, setBits);
  put(HAL_BMU_STA_CONFIG_DATA + 4, high << 16 | (low & 0xffff));
  return select_sta_config(pMac, sta | 0x100, "STA config");
}

uint32_t halBmu_ResetStaPsConfig(tHalMacContext* pMac, uint32_t sta) {
  if (sta >= HAL_BMU_BTQM_STATIONS) return 5;
  if (select_sta_config(pMac, sta, "STA CONFIG") != 0) return 5;
  // Only the two lowest bits of the first word survive the reset.
  put(HAL_BMU_STA_CONFIG_DATA, reg(HAL_BMU_STA_CONFIG_DATA) & 3);
  put(HAL_BMU_STA_CONFIG_DATA + 4, 0);
  return select_sta_config(pMac, sta | 0x100, "STA config");
}

// Reconfigures a station between command 0 and command 1, so that its settings do not change while
// it is enabled. The low nibble of the mask gives the delivery queues, the next one the trigger
// queues: 0x35 gives delivery 0xc6 and trigger 0xf0.
uint32_t halBmu_UpdateStaBMUApMode(tHalMacContext* pMac, uint32_t sta, uint32_t uapsdMask, uint32_t maxSp,
                                   uint32_t keep) {
  if (sta >= HAL_NUM_STA || halTable_IsStaValid(pMac, static_cast<uint8_t>(sta)) != 0) return 0;
  uint8_t bss = HAL_NUM_BSSID;
  if (halTable_GetBssIndexForSta(pMac, &bss, static_cast<uint8_t>(sta)) != 0 || bss >= HAL_NUM_BSSID) return 0;
  // The BSS's power-save settings: its stations are handled only with bit 0 of the
  // flags set; bit 21 of the configuration word selects the extended configuration.
  const tHalBssEntry* entry = halBssTableGetBssInfo(bss);
  if (!(entry->psFlags & 1)) return 0;
  HAL_LOG(pMac, 3, "uapsdACMask = 0x%x", uapsdMask);
  halBmu_sta_enable_disable_control(pMac, sta, 0);
  uint8_t type = 0;
  halTable_GetStaType(pMac, static_cast<uint8_t>(sta), &type);
  // Other station types get no power-save words, but command 0 has already been given, so command
  // 1 must still follow.
  if (type != 1 && type != 4) return halBmu_sta_enable_disable_control(pMac, sta, 1);
  // Since halBmu_StaCfgForPM only adds bits to the first word, without this reset the bits of an
  // earlier set-up would remain. A non-zero keep asks for just that.
  if (!keep) halBmu_ResetStaPsConfig(pMac, sta);
  // 99 is 3 with bits 5 and 6 added.
  uint32_t cfg = entry->psConfig >> 21 & 1 ? 99 : 3;
  uint32_t delivery = 0, trigger = 0;
  if (uapsdMask != 0) {
    delivery = halBmu_UapsdMaskToBmuBits(uapsdMask);
    trigger = halBmu_UapsdMaskToBmuBits(uapsdMask >> 4);
    // With all four low mask bits set, the three queue bits above the pairs are added as well,
    // making the delivery word 0x7ff.
    if ((uapsdMask & 0xf) == 0xf) delivery |= 0x700;
    tHalBmuState& b = pMac->hal.bmu;
    b.uapsdDelivery[sta] = static_cast<uint16_t>(delivery);
    b.uapsdTrigger[sta] = static_cast<uint16_t>(trigger);
    b.maxSp[sta] = static_cast<uint8_t>(maxSp);
    // A maximum service period of 2 gives 0x400, while 0 sets all of bits 10-8.
    cfg |= maxSp != 0 ? (maxSp & 3) << 9 : 0x700;
    if (type != 4) cfg |= 16;
  }
  halBmu_StaCfgForPM(pMac, sta, cfg, delivery, trigger);
  return halBmu_sta_enable_disable_control(pMac, sta, 1);
}

// Zeroes both configuration words. No load comes first, because nothing of the old words is kept.
uint32_t halBmu_sta_disable_using_sta_config(tHalMacContext* pMac, uint32_t sta) {
  if (sta >= HAL_BMU_BTQM_STATIONS) return 5;
  put(HAL_BMU_STA_CONFIG_DATA, 0);
  put(HAL_BMU_STA_CONFIG_DATA + 4, 0);
  return select_sta_config(pMac, sta | 0x100, "STA en/disable");
}

// Reads a queue without changing it. The outputs may be null and are written only on success.
uint32_t halBmu_ReadBtqmQFrmInfo(tHalMacContext* pMac, uint32_t sta, uint32_t queue, uint32_t* count, uint32_t* head,
                                 uint32_t* tail) {
  if (sta >= HAL_BMU_BTQM_STATIONS || queue >= HAL_BMU_BTQM_QUEUES) return 5;
  PwrSaveUtility_EnterLock();
  // If the caller has already stalled these four backoffs, they are neither set nor cleared here;
  // clearing them at the end would cut the caller's own stall short.
  const bool stalled = (reg(HAL_MTU_BKOFF_CTRL) & 0xf0) == 0xf0;
  if (stalled)
    HAL_LOG(pMac, 4, "Data Backoff stalled at call itself hence not stalled here\n");
  else
    halMTU_SetBkoffMaskBits(pMac, 0xf0);
  const uint32_t r =
      queue_access(pMac, sta, queue, 1, "%s: %d: Polled BTQM STA transmit Q register for %d times status %d sta %d\n");
  if (r == 0) {
    if (count) *count = reg(HAL_BTQM_TXQ_RDATA0) & 0x7ff;
    const uint32_t ht = reg(HAL_BTQM_TXQ_RDATA1);
    if (head) *head = ht >> 16 & 0x7ff;
    if (tail) *tail = ht & 0x7ff;
  }
  if (stalled)
    HAL_LOG(pMac, 4, "Data Backoff stalled at call itself hence not starting here\n");
  else
    halMTU_ClearBkoffMaskBits(pMac, 0xf0);
  PwrSaveUtility_ExitLock();
  return r;
}

// The output is zeroed before the checks, so a failure leaves 0 there. It gives the low eleven
// bits of the word that halBmu_getBtqmQueueStatus returns whole.
uint32_t halBmu_btqmStaTxWqStatus(tHalMacContext* pMac, uint32_t sta, uint32_t* status) {
  if (!status) return 5;
  *status = 0;
  if (sta >= HAL_BMU_BTQM_STATIONS || select_sta_config(pMac, sta, "STA cfg") != 0) return 5;
  *status = reg(HAL_BMU_STA_CONFIG_DATA) & 0x7ff;
  return 0;
}

uint32_t halBmu_getBtqmQueueStatus(tHalMacContext* pMac, uint32_t sta, uint32_t* word) {
  if (!word) return 5;
  *word = 0;
  if (sta >= HAL_BMU_BTQM_STATIONS || select_sta_config(pMac, sta, "BTQM STA CONFIG") != 0) return 5;
  *word = reg(HAL_BMU_STA_CONFIG_DATA);
  return 0;
}

uint32_t halBmu_ReadBdInfo(tHalMacContext* pMac, uint32_t bd, tHalBmuBdInfo* info, uint32_t full) {
  // BD 0 is refused since it stands for no BD. A refused call leaves the record untouched, while a
  // poll that times out clears it.
  if (bd == 0 || bd >= HAL_BMU_NUM_BDS || !info) return 5;
  put(HAL_BMU_BD_INFO, bd);
  uint32_t polls = 0;
  auto done = [&]() {
    if (!(reg(HAL_BMU_BD_INFO) & kBusy)) return true;
    if (++polls > kLogAfter) HAL_LOG(pMac, 4, "!!!Polled BMU BD index %d info register for %d times %d!!!\n", bd, polls, 0);
    return false;
  };
  if (!halBmu_Poll(1, HAL_BMU_POLL_BOUND, done)) {
    HAL_LOG(pMac, 2, "BD %d info not ready after %d polls\n", bd, polls);
    *info = tHalBmuBdInfo{};
    return 5;
  }
  // Read only after the busy bit has cleared. A first word of 0x000c800a gives sequence number 5
  // and size 100.
  const uint32_t a = reg(0xfb08012c), b = reg(0xfb080128);
  *info = tHalBmuBdInfo{};
  info->seqNum = a >> 1 & 0xfff;
  info->size = a >> 13 & 0xffff;
  info->fc = b >> 11 & 0x3fff;
  // Without the full flag these fields stay at the zeros written above.
  if (full) {
    info->b29 = b >> 29 & 7;
    info->b25 = b >> 25 & 0xf;
    info->b0 = b & 0x3ff;
    info->c = reg(0xfb080130) & 0xf;
    info->a0 = a & 1;
  }
  HAL_LOG(pMac, 3, "BD %d: SeqNum %d(0x%x) Size %d FC 0x%04x\n", bd, info->seqNum, info->seqNum, info->size, info->fc);
  return 0;
}

// Reads at most eight bins, because the bin number has three bits; entries beyond that are not
// written. The other select bits are kept, so the caller chooses the traffic identifier and the
// set of counters beforehand.
uint32_t halBmu_GetBinIndexPacketCount(tHalMacContext* pMac, uint16_t* counts, uint32_t n) {
  const uint32_t select = reg(HAL_BMU_DELAY_SELECT) & ~7u;
  for (uint32_t i = 0; i < n && i < 8; ++i) {
    put(HAL_BMU_DELAY_SELECT, select | i);
    counts[i] = static_cast<uint16_t>(reg(HAL_BMU_DELAY_COUNT));
    HAL_LOG(pMac, 3, "delay_pkt_count = %lx\n", static_cast<unsigned long>(counts[i]));
  }
  return 0;
}

namespace {
// The mean of four bins weighted 10, 20, 40 and 40: counts 2, 1, 0, 1 give 80 / 4 = 20. No packets
// gives 0, which also avoids the division by zero.
uint32_t weighted_mean(const uint16_t* c) {
  const uint16_t sum = static_cast<uint16_t>(c[0] + c[1] + c[2] + c[3]);
  return sum ? (10u * c[0] + 20u * c[1] + 40u * c[2] + 40u * c[3]) / sum : 0;
}
}  // namespace

// Fills bytes 4 to 17 of the caller's buffer: the first mean at 4, its four counts from 6 and the
// second mean at 14. The buffer needs at least 18 bytes.
uint32_t halBmu_GetTSMStats(tHalMacContext* pMac, uint32_t tid, uint8_t* stats) {
  if (!stats) return 5;
  uint32_t select = reg(HAL_BMU_DELAY_SELECT);
  // Bit 7 picks the set of counters and starts clear; the identifier goes in bits 6-3. Identifier
  // 5 on a zero register gives 0x128.
  select = (select | 1u << 8) & ~(0xfu << 3 | 1u << 7);
  select |= (tid & 0xf) << 3;
  put(HAL_BMU_DELAY_SELECT, select);
  uint16_t first[4], second[4];
  if (halBmu_GetBinIndexPacketCount(pMac, first, 4) != 0) return 5;
  std::memcpy(stats + 6, first, sizeof first);
  hal_bytes::st16(stats + 4, static_cast<uint16_t>(weighted_mean(first)));
  put(HAL_BMU_DELAY_SELECT, reg(HAL_BMU_DELAY_SELECT) | 1u << 7);
  if (halBmu_GetBinIndexPacketCount(pMac, second, 4) != 0) return 5;
  // Without packets in the second set, bytes 14 to 17 keep what the caller had there.
  if (second[0] + second[1] + second[2] + second[3]) hal_bytes::st32(stats + 14, weighted_mean(second));
  return 0;
}

// The pop makes this function the owner of the BD, so each exit after it must release the BD
// exactly once and free the buffer if it was allocated.
void halBmu_UnknownAddr2FramesHandler(tHalMacContext* pMac) {
  const uint32_t bd = halBmu_CmdReadWqPop(HAL_BMU_WQ_UNKNOWN_ADDR2, __func__, __LINE__);
  if (bd == 0) {
    HAL_LOG(pMac, 2, "bdIdx is 0\n");
    return;
  }
  uint8_t* buffer = nullptr;
  if (palAllocateMemory(reinterpret_cast<void**>(&buffer), kUnknownAddr2Copy + kUnknownAddr2Header) != 0 || !buffer) {
    HAL_LOG(pMac, 2, "Could not allocate memory\n");
    halBmu_ReleaseBd(bd);
    return;
  }
  HAL_LOG(pMac, 2, "Unnown Addr2, bdIdx is %d\n", bd);
  const uint32_t address = halBmu_BdIdxToAddr(pMac, bd);
  uint8_t raw[kBdBytes];
  WLAN_Util_CacheCmd(1, address, kBdBytes);
  if (halReadDeviceMemory(address, raw, kBdBytes) != 0) {
    HAL_LOG(pMac, 2, "BD %d unreadable\n", bd);
    halBmu_ReleaseBd(bd);
    palFreeMemory(buffer);
    return;
  }
  // Word 3 holds the header's offset in bits 23-16 and its length in bits 31-24, both taken from
  // the BD and so checked before use. Offset 100 with length 64 is first cut to 32, and then 100 +
  // 32 = 132 lies outside the 128 bytes and is refused.
  const uint32_t word3 = hal_bytes::ld32(raw + 12);
  const uint32_t offset = word3 >> 16 & 0xff;
  uint32_t length = word3 >> 24;
  if (length > kUnknownAddr2Header) length = kUnknownAddr2Header;
  if (offset + length > kBdBytes) {
    HAL_LOG(pMac, 2, "BD %d header at %d length %d outside the BD\n", bd, offset, word3 >> 24);
    halBmu_ReleaseBd(bd);
    palFreeMemory(buffer);
    return;
  }
  // Zeroed first, so a header shorter than 32 bytes is followed by zeros and not by leftover heap
  // contents.
  std::memset(buffer, 0, kUnknownAddr2Copy + kUnknownAddr2Header);
  std::memcpy(buffer, raw, kUnknownAddr2Copy);
  std::memcpy(buffer + kUnknownAddr2Copy, raw + offset, length);
  // The BD can go back now, as everything used below is in the buffer.
  halBmu_ReleaseBd(bd);
  uint8_t* header = buffer + kUnknownAddr2Copy;
  // Reverses the bytes in each of the eight words, so that the header lies in 802.11 order, with
  // address 1 at byte 4 and address 2 at byte 10. Both the log line and the indication rely on
  // these offsets.
  for (uint32_t w = 0; w < 8; ++w) {
    uint8_t* p = header + 4 * w;
    const uint8_t t0 = p[0], t1 = p[1];
    p[0] = p[3];
    p[1] = p[2];
    p[2] = t1;
    p[3] = t0;
  }
  HAL_LOG(pMac, 2, "Unknown Addr2 BdIdx = %d, Addr1 %x:%x:%x:%x:%x:%x, Addr2= %x:%x:%x:%x:%x:%x\n", bd, header[4],
          header[5], header[6], header[7], header[8], header[9], header[10], header[11], header[12], header[13],
          header[14], header[15]);
  halMsg_SendDeleteStaContextInd(pMac, 0, 0, 4, header + 10, header + 4, header);
  // The indication was given pointers into this buffer, which are valid only for the length of
  // that call.
  palFreeMemory(buffer);
}

// The interrupt is disabled and cleared before it is handled. Only the error interrupt is enabled
// again here; the others are still disabled when this returns.
uint32_t halBmu_IntrHandler(tHalMacContext* pMac, uint32_t interrupt) {
  halIntrDisable(interrupt, 0, 0);
  halIntrClear(interrupt);
  if (interrupt == HAL_BMU_INT_ERROR) {
    halIntBMUErrorHandler(pMac);
    // Cleared a second time, so that a status raised while the error was being handled does not
    // fire as soon as the interrupt is enabled.
    halIntrClear(interrupt);
    halIntrEnable(interrupt, 0, 0);
  } else if (interrupt == HAL_BMU_INT_UNKNOWN_ADDR2) {
    // The frames are handled later, by a job, and not in the interrupt. A missing post function is
    // treated like a failed post.
    uint8_t job[128] = {};
    job[0] = HAL_SLM_JOB_UNKNOWN_ADDR2;
    if (!slmJobPost || slmJobPost(job, 1) != 0) HAL_LOG(pMac, 2, "Could not post message to slmJob\n");
  } else {
    HAL_LOG(pMac, HAL_LOG_FATAL, "Unknown Interrupt\n");
  }
  return 0;
}

// Each valid station takes four words, so the list needs room for up to 48. The cursor moves only
// once all stations are written. For station 4 with last command 1 the value word is 0x104.
void halBmu_BckupStaStateRegs(tHalMacContext* pMac, uint32_t** cursor) {
  if (!cursor || !*cursor) return;
  uint32_t* at = *cursor;
  for (uint32_t sta = 0; sta < HAL_BMU_BTQM_STATIONS; ++sta) {
    if (halTable_IsStaValid(pMac, static_cast<uint8_t>(sta)) != 0) continue;
    // Restoring a station re-issues its last station command (a fixed write),
    // then waits 1600 / 120 us for it.
    *at++ = HAL_BTQM_STA_CONTROL | 1;
    *at++ = static_cast<uint32_t>(pMac->hal.bmu.staCommand[sta]) << 8 | sta;
    *at++ = 0x80000000u + 1600;
    *at++ = 0;
  }
  *cursor = at;
}
