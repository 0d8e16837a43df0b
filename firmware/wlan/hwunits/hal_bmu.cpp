// The buffer manager's start-up, command interface and trace. The packet memory
// is cut into 2048 BDs of 128 bytes: BDs 1-127 in the core's local packet memory
// (the CMEM idle list, WQ 27), 128-2047 in the 256 KB packet memory of the
// memory map (the DDR idle list, WQ 0). Freed BDs go back through the release
// FIFO, which the hardware drains to the idle list of their memory.
#include "hal_bmu.h"

#include <initializer_list>

#include "hal_bmu_poll.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {

constexpr const char* kLogSource = "halBmu";
// The release FIFO's fill count is read from six bits of its status register. A count of 15 still
// lets halBmu_ReleaseBdAt write, while 16 makes it wait.
constexpr uint32_t kFifoFullLevel = 16;
constexpr uint32_t kFastLinkPolls = 1000;
constexpr uint32_t kWqIdleCmem = 27;
constexpr uint32_t kWqIdleDdr = 0;
// Bits 1 to 28 are enabled. Bit 0 is left out, which matches init_error_interrupt tolerating a
// status of exactly 1.
constexpr uint32_t kErrorEnableMask = 0x1ffffffe;

// Module reservations {module, A1, B1, A2, B2}; interchangeable BDs and PDUs take A.
struct Reservation {
  uint32_t module, a1, b1, a2, b2;
};
// halBmu_Start passes a1 as the low threshold and a2 as the high one. Module 5 therefore gets
// 0x2b7 in the low half and 0x60 in the high half, a register value of 0x006002b7.
constexpr Reservation kReservations[10] = {
    {0, 0x22, 0x35, 0x22, 0xa0}, {1, 2, 5, 2, 1},        {2, 4, 5, 4, 1}, {3, 2, 4, 2, 4},
    {4, 0x14, 0x15, 0x14, 0x60}, {5, 0x2b7, 0x40, 0x60, 0x100}, {6, 0x94, 0, 0x82, 0},
    {7, 0x94, 5, 0x82, 0x41},    {8, 0x94, 0, 0x82, 0},   {9, 0x3ff, 0xa, 0, 0xa}};
// Packet-memory mode of modules 0..10, two bits each.
constexpr uint8_t kPktMemModes[11] = {2, 0, 1, 1, 1, 3, 0, 0, 0, 1, 0};
// Transmit queues 0..10: {class, map}.
struct QueueSetting {
  uint8_t cls, map;
};
// The position in the table is the queue number. For queues 8 to 10 init_queue_map_and_class
// programs only the class, not the map.
constexpr QueueSetting kBtqmQueues[11] = {{7, 0}, {6, 1}, {6, 2}, {7, 3}, {5, 4}, {5, 5},
                                          {4, 6}, {4, 7}, {7, 0}, {2, 0}, {3, 0}};
constexpr uint8_t kTidToQueue[8] = {0, 1, 2, 3, 4, 5, 6, 7};

// A command is issued by accessing an address that carries both the command and the index, with
// the index in bits 8 to 18. Reading the head of WQ 27 (0x1b, command 0x0c) uses offset 0x1b0c.
// The mask keeps 11 bits, enough for BD 2047; a larger index would wrap to another BD, so the
// callers check the range first.
uint32_t cmd_addr(uint32_t command, uint32_t index) { return HAL_BMU_CMD_BASE | (index & 0x7ff) << 8 | command; }

uint32_t init_control_register(tHalMacContext* pMac, uint32_t maxBd, uint32_t pduTail) {
  WLAN_Util_RegWrite(HAL_BMU_CONTROL, pduTail << 16 | maxBd);
  HAL_LOG(pMac, 3, "%s: maxBdIndex = %d,  pduTailIndex = %d \n", "bmu_init_control_register", maxBd, pduTail);
  return 0;
}

// Has the hardware chain the BDs into one list, then splits that list between the two idle queues
// by setting their heads, tails and counts. first and last are byte addresses of 128-byte BDs,
// while start is a BD index. Returns 5 if the link set-up doesn't finish or the queues can't be
// enabled.
uint32_t fast_init_wq0_bd_idle_list(tHalMacContext* pMac, uint32_t first, uint32_t last, uint32_t start) {
  tHalBmuState& b = pMac->hal.bmu;
  const uint32_t cmem = b.cmemBdCount;
  uint32_t avail = ((last - first) >> 7) + 1 + cmem + (cmem ? 1 : 0);
  // The list starts at BD 1, so avail is both the number of BDs and the index of the last one.
  // With the 2048-BD packet memory the address range alone gives 2046 + 1 = 2047; adding the CMEM
  // BDs goes beyond the 11-bit index, hence the cap at 2047.
  if (avail > 2047) avail = 2047;
  HAL_LOG(pMac, 3, "Start BD Index = %d Tail BD index= %d, availBDs = %d \n", start, avail, avail);
  init_control_register(pMac, avail, avail);
  // Bit 31 goes out together with the last index (high half) and the first index (low half). The
  // poll below then waits for bit 30 to read clear, and the queues must not be set up before that.
  WLAN_Util_RegWrite(HAL_BMU_FAST_LINK, avail << 16 | start | 0x80000000u);
  uint32_t polls = 0;
  auto idle = [&polls]() {
    ++polls;
    return !(WLAN_Util_RegRead(HAL_BMU_FAST_LINK) & 1u << 30);
  };
  if (!halBmu_Poll(1, kFastLinkPolls, idle)) {
    halLog(pMac, 2, "%s: %d: !!!Polled BMU fast BD link setup register for %d times\n", __func__, __LINE__, polls);
    return 5;
  }
  if (halBmu_EnableWorkQueues(pMac, 0, 27) != 0) return 5;
  // A next pointer of 0 ends the chain at the last BD. This works because BD 0 is kept off the
  // idle lists.
  bmuCommand_write_bd_pointer(pMac, avail, 0);
  HAL_LOG(pMac, 3, "%s: BMU WQ0 fast setup polled %d time, total %d BDs configured.\n", __func__, polls, avail);
  if (cmem) {
    // With 128 CMEM BDs, start 1 and avail 2047, WQ 27 gets head 1, tail 127 and count 127, and WQ
    // 0 gets head 128, tail 2047 and count 1920. The counts add up to 2047, so no BD is on both
    // lists or on neither. Change these two calls together.
    bmu_set_wq_head_tail_nr(pMac, kWqIdleCmem, start, cmem - 1, cmem - 1);
    bmu_set_wq_head_tail_nr(pMac, kWqIdleDdr, start + cmem - 1, avail, avail - cmem + 1);
  } else {
    bmu_set_wq_head_tail_nr(pMac, kWqIdleDdr, start, avail, avail);
  }
  // This is the same boundary halBmu_BdIdxToAddr uses to choose between local and DDR memory, so
  // the two have to stay equal.
  WLAN_Util_RegSetBits(HAL_BMU_CMEM_THRESHOLD, cmem);
  HAL_LOG(pMac, 3, ": Register BMU_AVAILABLE_BD_PDU_AFTER_RSV_REG Read Available BDs in DDR = %d \n",
          WLAN_Util_RegRead(HAL_BMU_AVAIL_DDR) & 0xffff);
  HAL_LOG(pMac, 3, ": Register BMU_AVAILABLE_BD_PDU_AFTER_RSV_REG Read Available BDs in cMEM = %d \n",
          WLAN_Util_RegRead(HAL_BMU_AVAIL_CMEM) & 0xffff);
  return 0;
}

void log_pool(tHalMacContext* pMac, const char* pool, uint32_t count, uint32_t first, uint32_t last) {
  HAL_LOG(pMac, 3, "%s: Total Available BD: %d,  pBdStart-->0x%x,  pBdEnd-->0x%x \n", pool, count, first, last);
  HAL_LOG(pMac, 3, "%s: Total Available PDU: %d, pPduStart-->0x%x, pPduEnd-->0x%x \n", pool, count, first, last);
  HAL_LOG(pMac, 3, "%s: BD and PDU %s used interchangeably \n", pool, "is");
}

// Sets bit 28 to begin the station memory initialisation, waits for bit 31 to read clear, then
// drops bit 28. On a timeout it returns 5 with bit 28 still set. The first write replaces the
// whole control register, so other bits of it have to be set after this call.
uint32_t init_sta_memory(tHalMacContext* pMac) {
  WLAN_Util_RegWrite(HAL_BTQM_CONTROL1, 0x10000000);
  HAL_LOG(pMac, 3, "HAL BTQM Control1 0x%x\n", 0x10000000u);
  auto idle = [pMac]() {
    uint32_t v = WLAN_Util_RegRead(HAL_BTQM_CONTROL1);
    HAL_LOG(pMac, 4, "HAL BTQM Control1 in loop 0x%x\n", v);
    return !(v & 0x80000000u);
  };
  if (!halBmu_Poll(1, HAL_BMU_POLL_BOUND, idle)) {
    HAL_LOG(pMac, 2, "HAL BTQM Control1 station memory init not done after %d polls\n", HAL_BMU_POLL_BOUND);
    return 5;
  }
  WLAN_Util_RegClearBits(HAL_BTQM_CONTROL1, 1u << 28);
  return 0;
}

void init_queue_map_and_class(void) {
  // Starts with bit 9 set and adds one bit for each map value of queues 0 to 7. The table gives
  // used 0x2ff, maps 0x76543210, classLow 0x44557667 and classHigh 0x327, at four bits per queue.
  uint32_t used = 0x200, maps = 0, classLow = 0, classHigh = 0;
  for (uint32_t q = 0; q < 8; ++q) {
    used |= 1u << kBtqmQueues[q].map;
    maps |= static_cast<uint32_t>(kBtqmQueues[q].map) << (4 * q);
    classLow |= static_cast<uint32_t>(kBtqmQueues[q].cls) << (4 * q);
  }
  for (uint32_t q = 8; q < 11; ++q) classHigh |= static_cast<uint32_t>(kBtqmQueues[q].cls) << (4 * (q - 8));
  WLAN_Util_RegWrite(0xfb080144, used);
  WLAN_Util_RegWrite(0xfb080148, maps);
  WLAN_Util_RegWrite(0xfb080154, classLow);
  WLAN_Util_RegWrite(0xfb080158, classHigh);
}

uint32_t init_error_interrupt(tHalMacContext* pMac) {
  const uint32_t status = WLAN_Util_RegRead(HAL_BMU_ERR_STATUS);
  if (status) {
    HAL_LOG(pMac, 2, "bmu_init_error_interrupt(): error status 0x%x ", status);
    // A status of exactly 1 is logged and start-up goes on. A status of 3, for example, has bit 1
    // set as well, so the error address and data are logged and the start fails with 5 before the
    // error interrupts are enabled.
    if (status != 1) {
      HAL_LOG(pMac, 2, "bmu_init_error_interrupt(): err_int_addr 0x%x ", WLAN_Util_RegRead(HAL_BMU_ERR_ADDR));
      HAL_LOG(pMac, 2, "bmu_init_error_interrupt(): err_int_wdata 0x%x ", WLAN_Util_RegRead(HAL_BMU_ERR_WDATA));
      return 5;
    }
  }
  WLAN_Util_RegWrite(HAL_BMU_ERR_STATUS, 0x1ffffffe);
  WLAN_Util_RegWrite(HAL_BMU_ERR_ENABLE, kErrorEnableMask);
  WLAN_Util_RegClearBits(HAL_BMU_ERR_INT_MASK2, 1u << 1 | 1u << 3);
  return 0;
}

// Adapts the generic callback signature to halBmu_IntrHandler. The context pointer must be the
// tHalMacContext, since the cast can't check it.
uint32_t intr_cback(void* context, uint32_t source) {
  return halBmu_IntrHandler(static_cast<tHalMacContext*>(context), source);
}

struct Named {
  const char* format;
  uint32_t address;
};
// Each format takes exactly one value, the register read at the time of the dump, because
// halBmu_Start passes the strings to halLog from a loop.
constexpr Named kStartDump[7] = {
    {"RWLAN_MCU_BD_PDU_BASE_ADDR_REG = 0x%x\n", HAL_BMU_DDR_BASE},
    {"RWLAN_MCU_BD_PDU_BASE_ADDR_LOCAL_REG = 0x%x\n", HAL_BMU_CMEM_BASE},
    {"RWLAN_MCU_CMEM_BDINDEX_THRESHOLD_REG = 0x%x\n", HAL_BMU_CMEM_THRESHOLD},
    {"RWLAN_BMU_BMU_PKT_MEMORY_CONFIG_MODE_REG = 0x%x\n", HAL_BMU_PKT_MEM_MODE},
    {"RWLAN_BMU_CONTROL_REG = 0x%x\n", HAL_BMU_CONTROL},
    {"RWLAN_BMU_WQ_ENABLE_REG = 0x%x\n", HAL_BMU_WQ_ENABLE},
    {"RWLAN_BMU_FAST_BD_LINK_SETUP_CONTROL_REG = 0x%x\n", HAL_BMU_FAST_LINK},
};

}  // namespace

tHalBmuTrace gHalBmuTrace;

uint32_t halBmu_GetPktMemorySize(tHalMacContext*) { return HAL_BMU_PKT_MEMORY_SIZE; }

// Either output pointer may be null. The count is stored in bdCount in any case, so the call also
// has an effect when both are null. 256 KB / 128 gives 2048.
uint32_t halBMU_getNumOfBdPdu(tHalMacContext* pMac, uint32_t* bds, uint32_t* pdus) {
  const uint32_t n = halBmu_GetPktMemorySize(pMac) / 128;
  if (bds) *bds = n;
  if (pdus) *pdus = n;
  pMac->hal.bmu.bdCount = n;
  return 0;
}

// The DDR base is the packet memory's bus address (what the BMU and the DXE are
// given); the processor reaches the BD at its firmware address.
uint32_t halBmu_BdIdxToAddr(tHalMacContext* pMac, uint32_t bd) {
  const tHalBmuState& b = pMac->hal.bmu;
  // With 128 CMEM BDs, BD 127 lies at the local base + 0x3f80, and BD 130 is the third DDR BD, at
  // the DDR base + 0x100 before translation. The bases and the count come from halBmu_Start, so it
  // must have run first; bd is not range-checked here.
  if (bd < b.cmemBdCount) return b.cmemBdBase + bd * 128;
  return WLAN_Util_PhysToVirt(b.ddrBdBase + (bd - b.cmemBdCount) * 128);
}

// Brings the BMU up in a fixed order: base addresses, transmit queue memory, idle lists, transmit
// queue manager, module settings and last the interrupts. A failing step returns 5 at once without
// undoing the earlier ones, and started is set only when the end is reached.
uint32_t halBmu_Start(tHalMacContext* pMac, void*) {
  tHalBmuState& b = pMac->hal.bmu;
  HAL_LOG(pMac, 3, "%s: ***** BMU INITIALIZATION ***** \n", __func__);
  b.ddrBdBase = halMemMap_Get(pMac, MEMMAP_PACKET_MEMORY);
  b.cmemBdBase = halMemMap_Get(pMac, MEMMAP_LOCAL_PKT_START);
  b.txWqBase = halMemMap_Get(pMac, MEMMAP_BTQM_WQ);
  b.txWqLength = halMemMap_Get(pMac, MEMMAP_BTQM_WQ + 4);
  // BD and PDU base addresses.
  WLAN_Util_RegWrite(HAL_BMU_DDR_BASE, b.ddrBdBase & ~0x7fu);
  WLAN_Util_RegSetBits(HAL_BMU_CMEM_BASE, b.cmemBdBase & ~0x7fu);
  WLAN_Util_RegSetBits(0xfb201004, 0x3f);
  // Transmit work-queue memory.
  if (halZeroDeviceMemory(b.txWqBase, b.txWqLength) != 0) return 5;
  // The queue memory is zeroed above before the hardware is given its address, so the BMU is not
  // pointed at old contents.
  WLAN_Util_RegWrite(HAL_BMU_TX_WQ_BASE, b.txWqBase);
  HAL_LOG(pMac, 3, "HAL Tx Wq Base Addr 0x%x\n", WLAN_Util_RegRead(HAL_BMU_TX_WQ_BASE));
  // Idle lists.
  b.cmemBdCount = HAL_BMU_CMEM_BDS;
  // The CMEM base is read back from the register rather than taken from the memory map, so the log
  // shows what the hardware holds.
  const uint32_t cmemBase = WLAN_Util_RegRead(HAL_BMU_CMEM_BASE);
  log_pool(pMac, "CMEM", b.cmemBdCount - 1, cmemBase + 128, cmemBase + 127 * 128);
  uint32_t bds = 0, pdus = 0;
  halBMU_getNumOfBdPdu(pMac, &bds, &pdus);
  // Both addresses leave out the first 128-byte slot of the memory. fast_init_wq0_bd_idle_list
  // uses only their distance, to work out the BD count.
  const uint32_t ddrFirst = b.ddrBdBase + 128, ddrLast = b.ddrBdBase + (bds - 1) * 128;
  log_pool(pMac, "DDR", bds, ddrFirst, ddrLast);
  HAL_LOG(pMac, 3, " BMU Calculates: %d BD,  %d PDU, Total = %d \n", bds, pdus, bds + pdus);
  if (fast_init_wq0_bd_idle_list(pMac, ddrFirst, ddrLast, 1) != 0) return 5;
  bmu_set_wq_head_tail_nr(pMac, 1, 0, 0, 0);
  for (uint32_t r : {0xfb081854u, 0xfb08185cu, 0xfb081860u, 0xfb081864u}) WLAN_Util_RegWrite(r, 0x1010);
  WLAN_Util_RegSetBits(HAL_BMU_CONFIG, 1);
  // Transmit queue manager.
  uint32_t stations = halMemMap_Get(pMac, MEMMAP_MAX_STA);
  // The register takes the highest station number, stations - 1. A configured 0 would wrap to
  // 0xffffffff and fill the upper half, so it counts as one station. With 12 stations qidCfg is
  // 0x000b0f01.
  if (stations == 0) stations = 1;
  const uint32_t qidCfg = 15u << 8 | (stations - 1) << 16 | 1;
  WLAN_Util_RegWrite(HAL_BMU_TX_QID_STAID_CFG, qidCfg);
  HAL_LOG(pMac, 3, "HAL Tx Qid STAId Config 0x%x\n", qidCfg);
  init_queue_map_and_class();
  if (init_sta_memory(pMac) != 0) return 5;
  WLAN_Util_RegSetBits(HAL_BTQM_CONTROL2, 0x80000000u | 0x7ff);
  HAL_LOG(pMac, 3, "HAL BTQM Control2 0x%x\n", WLAN_Util_RegRead(HAL_BTQM_CONTROL2));
  HAL_LOG(pMac, 3, "HAL BTQM Status 0x%x\n", WLAN_Util_RegRead(HAL_BTQM_STATUS));
  // These bits have to come after init_sta_memory, whose first write replaces the whole register
  // and would wipe them.
  WLAN_Util_RegSetBits(HAL_BTQM_CONTROL1, 0x200801f);
  // Packet-memory modes (a CMEM pool exists).
  uint32_t modes = 0;
  // Module m takes bits 2m and 2m + 1, so the table packs to 0x40d52; module 5 with mode 3, for
  // instance, contributes 0xc00.
  for (uint32_t m = 0; m < 11; ++m) modes |= static_cast<uint32_t>(kPktMemModes[m]) << (2 * m);
  WLAN_Util_RegWrite(HAL_BMU_PKT_MEM_MODE, modes);
  // Empties the queues between the two idle lists. WQ 1 was emptied above, and WQ 0 and WQ 27 must
  // be left out because they already hold the BDs.
  for (uint32_t q = 2; q <= 26; ++q) bmu_set_wq_head_tail_nr(pMac, q, 0, 0, 0);
  if (init_error_interrupt(pMac) != 0) return 5;
  for (const Reservation& r : kReservations) halBmu_SetModuleThreshold(pMac, r.module, r.a1, r.a2);
  b.initialised = 1;
  for (const Named& n : kStartDump) halLog(pMac, 3, n.format, WLAN_Util_RegRead(n.address));
  for (uint32_t q : {kWqIdleDdr, kWqIdleCmem}) {
    uint32_t head = 0, tail = 0, nr = 0;
    bmuCommand_read_wq_head(pMac, q, &head);
    bmuCommand_read_wq_tail(pMac, q, &tail);
    bmuCommand_read_wq_nr(pMac, q, &nr);
    // The format is chosen by q being nonzero, which works because the DDR idle list is queue 0.
    halLog(pMac, 3, q ? "WQ27: head:0x%x, tail:0x%x, nr:0x%x\n" : "WQ0: head:0x%x, tail:0x%x, nr:0x%x\n", head, tail,
           nr);
  }
  WLAN_Util_RegSetBits(0xfb0801ec, 8);
  // Callbacks are registered after the error status has been checked. If the first registration
  // fails, the second isn't tried.
  if (halRegisterIntrCback(pMac, HAL_BMU_INT_UNKNOWN_ADDR2, 1, 1, intr_cback) != 0 ||
      halRegisterIntrCback(pMac, HAL_BMU_INT_ERROR, 1, 1, intr_cback) != 0)
    return 5;
  WLAN_Util_RegUpdateBits(HAL_BMU_DEBUG_SELECT, 7, 0x3f);
  b.started = 1;
  return 0;
}

// Clears started before removing the callbacks. It leaves initialised and the BMU's registers as
// they are, and the results of the two deregistrations are not checked.
uint32_t halBmu_Stop(tHalMacContext* pMac, void*) {
  pMac->hal.bmu.started = 0;
  halDeRegisterIntrCback(pMac, HAL_BMU_INT_UNKNOWN_ADDR2, 1);
  halDeRegisterIntrCback(pMac, HAL_BMU_INT_ERROR, 1);
  return 0;
}

uint32_t halBmu_RefreshRestoreList(tHalMacContext* pMac, void*) {
  halRegBckup_RefreshBmuConfigList(pMac);
  return 0;
}

// --- Trace -----------------------------------------------------------------------------

uint8_t halBmu_GetTraceMode(void) { return gHalBmuTrace.mode; }
// Modes 0 and 1 select one of two separate trace rings. A higher value turns command tracing off,
// while the error history is still recorded.
void halBmu_SetTraceMode(uint8_t mode) { gHalBmuTrace.mode = mode; }

// Stores a command in the full ring of the current mode, and a push to the release FIFO in the
// short ring as well, so releases stay visible after busier traffic has overwritten the full ring.
// Command, value, queue and line are cut to 16 bits: a value of 0x12345 is kept as 0x2345.
void halBmu_TraceCommand(const char* function, uint32_t line, uint32_t command, uint32_t value, uint32_t queue) {
  tHalBmuTrace& t = gHalBmuTrace;
  if (t.mode > 1) return;
  const uint64_t now = halSysTimerGetTicks();
  const bool brief = command == 0 && queue == HAL_BMU_RELEASE_FIFO;
  // Handlers and tasks both record: the slot is taken under the interrupt lock.
  halSyncEnter();
  // Only the slot number is claimed under the lock, and the entry is filled after it is released.
  // Two recorders thus get different slots and the locked stretch stays short, but a reader may
  // find a claimed slot that still holds its older entry.
  const uint32_t slot = t.fullIndex[t.mode];
  t.fullIndex[t.mode] = (slot + 1) % HAL_BMU_TRACE_ENTRIES;
  uint32_t shortSlot = 0;
  if (brief) {
    shortSlot = t.shortIndex[t.mode];
    t.shortIndex[t.mode] = (shortSlot + 1) % HAL_BMU_TRACE_ENTRIES;
  }
  halSyncLeave();
  t.full[t.mode][slot] = {now,
                          slot,
                          function,
                          static_cast<uint16_t>(line),
                          static_cast<uint16_t>(command),
                          static_cast<uint16_t>(value),
                          static_cast<uint16_t>(queue)};
  if (brief) t.brief[t.mode][shortSlot] = {now, function, static_cast<uint16_t>(line), static_cast<uint16_t>(value)};
}

// Takes a snapshot of the BMU and BTQM error registers as they read now, so it has to be called
// while they still describe the error. The slot is claimed under the lock as for the command
// trace, and the oldest entry is overwritten when the ring wraps.
void halBmu_RecordErrorHistory(tHalMacContext*, uint32_t line) {
  tHalBmuTrace& t = gHalBmuTrace;
  halSyncEnter();
  const uint32_t slot = t.errorIndex;
  t.errorIndex = (slot + 1) % HAL_BMU_ERROR_ENTRIES;
  halSyncLeave();
  t.errors[slot] = {halSysTimerGetTicks(),
                    line,
                    WLAN_Util_RegRead(HAL_BMU_ERR_ENABLE),
                    WLAN_Util_RegRead(HAL_BMU_ERR_STATUS),
                    WLAN_Util_RegRead(HAL_BMU_ERR_ADDR),
                    WLAN_Util_RegRead(HAL_BMU_ERR_WDATA),
                    WLAN_Util_RegRead(HAL_BTQM_ERR_STATUS)};
}

// --- Commands --------------------------------------------------------------------------

void halBmu_ReleaseBdAt(uint32_t bd, const char* function, uint32_t line) {
  // BD 0 is on no idle list and its number marks the end of a chain, so releasing it does nothing.
  if (bd == 0) return;
  // Traced before the wait, so the time in the trace is that of the request, not of the write to
  // the FIFO.
  halBmu_TraceCommand(function, line, 0, bd, HAL_BMU_RELEASE_FIFO);
  uint32_t waits = 0;
  auto room = [&waits]() {
    if ((WLAN_Util_RegRead(HAL_BMU_RELEASE_FIFO_STATUS) & 0x3f) < kFifoFullLevel) return true;
    // Keeps waits from passing the bound, so the timeout message reports no more than
    // HAL_BMU_FIFO_WAIT_BOUND. waits belongs to this call, whereas fifoWaitCount adds up over all
    // releases.
    if (waits == HAL_BMU_FIFO_WAIT_BOUND) return false;
    ++waits;
    WLAN_Log(kLogSource, __LINE__, 2, 1, "FifoWaitcount %d", ++gHalBmuTrace.fifoWaitCount);
    return false;
  };
  if (!halBmu_Poll(10, HAL_BMU_FIFO_WAIT_BOUND, room)) {
    // The BMU reports the write to a full FIFO as its release-FIFO-full error.
    WLAN_Log(kLogSource, __LINE__, 2, 2, "Release FIFO still full after %d waits, releasing BD %d", waits, bd);
  }
  // The write happens even after a timeout. Skipping it would lose the BD silently, since the
  // function returns nothing to its caller.
  WLAN_Util_RegWrite(cmd_addr(0, HAL_BMU_RELEASE_FIFO), bd);
}

// Pushing BD 0 counts as success and does nothing. The release FIFO is handled before the range
// check so that its pushes go through the wait for room; another queue number out of range returns
// 5.
uint32_t bmuCommand_push_wq(tHalMacContext*, uint32_t wq, uint32_t bd) {
  if (bd == 0) return 0;
  if (wq == HAL_BMU_RELEASE_FIFO) {
    halBmu_ReleaseBdAt(bd, __func__, __LINE__);
    return 0;
  }
  if (wq >= HAL_BMU_NUM_WQS) return 5;
  halBmu_TraceCommand(__func__, __LINE__, 0, bd, wq);
  WLAN_Util_RegWrite(cmd_addr(0x00, wq), bd);
  return 0;
}

namespace {
// The register read carries out the command, so it must happen exactly once per call. The trace
// follows it because the value isn't known earlier; write_cmd can trace first.
uint32_t read_cmd(uint32_t command, uint32_t index, const char* function, uint32_t line) {
  const uint32_t v = WLAN_Util_RegRead(cmd_addr(command, index));
  halBmu_TraceCommand(function, line, command, v, index);
  return v;
}
uint32_t write_cmd(uint32_t command, uint32_t index, uint32_t value, const char* function, uint32_t line) {
  halBmu_TraceCommand(function, line, command, value, index);
  WLAN_Util_RegWrite(cmd_addr(command, index), value);
  return 0;
}
uint32_t read_wq(uint32_t command, uint32_t wq, uint32_t* out, const char* function, uint32_t line) {
  // Both checks come before the register access. For a pop this matters: reading first and then
  // finding out null would take a BD off the queue and lose it.
  if (wq >= HAL_BMU_NUM_WQS || !out) return 5;
  *out = read_cmd(command, wq, function, line);
  return 0;
}
uint32_t write_wq(uint32_t command, uint32_t wq, uint32_t value, const char* function, uint32_t line) {
  if (wq >= HAL_BMU_NUM_WQS) return 5;
  return write_cmd(command, wq, value, function, line);
}
}  // namespace

uint32_t bmuCommand_pop_wq(tHalMacContext*, uint32_t wq, uint32_t* bd) { return read_wq(0x04, wq, bd, __func__, __LINE__); }
// Returns the value directly and takes the caller's name and line for the trace, unlike
// bmuCommand_pop_wq, which records its own. An out-of-range queue gives 0, which can't be told
// apart from a 0 read from the hardware.
uint32_t halBmu_CmdReadWqPop(uint32_t wq, const char* function, uint32_t line) {
  return wq < HAL_BMU_NUM_WQS ? read_cmd(0x04, wq, function, line) : 0;
}
uint32_t halBmu_CmdReadWqHead(uint32_t wq, const char* function, uint32_t line) {
  return wq < HAL_BMU_NUM_WQS ? read_cmd(0x0c, wq, function, line) : 0;
}
uint32_t halBmu_CmdReadWqNr(uint32_t wq, const char* function, uint32_t line) {
  return wq < HAL_BMU_NUM_WQS ? read_cmd(0x1c, wq, function, line) : 0;
}
uint32_t bmuCommand_read_wq_head(tHalMacContext*, uint32_t wq, uint32_t* out) {
  return read_wq(0x0c, wq, out, __func__, __LINE__);
}
uint32_t bmuCommand_read_wq_tail(tHalMacContext*, uint32_t wq, uint32_t* out) {
  return read_wq(0x14, wq, out, __func__, __LINE__);
}
uint32_t bmuCommand_read_wq_nr(tHalMacContext*, uint32_t wq, uint32_t* out) {
  return read_wq(0x1c, wq, out, __func__, __LINE__);
}
// For head, tail and count, the write command is 4 below the matching read command: 0x08 and 0x0c,
// 0x10 and 0x14, 0x18 and 0x1c. BD pointers follow the same pattern with 0x20 and 0x24.
uint32_t bmuCommand_write_wq_head(tHalMacContext*, uint32_t wq, uint32_t value) {
  return write_wq(0x08, wq, value, __func__, __LINE__);
}
uint32_t bmuCommand_write_wq_tail(tHalMacContext*, uint32_t wq, uint32_t value) {
  return write_wq(0x10, wq, value, __func__, __LINE__);
}
uint32_t bmuCommand_write_wq_nr(tHalMacContext*, uint32_t wq, uint32_t value) {
  return write_wq(0x18, wq, value, __func__, __LINE__);
}
// The three values go out as separate writes, so the queue is inconsistent in between and should
// not be in use. A bad queue number already fails at the head, before anything is written.
uint32_t bmu_set_wq_head_tail_nr(tHalMacContext* pMac, uint32_t wq, uint32_t head, uint32_t tail, uint32_t nr) {
  if (bmuCommand_write_wq_head(pMac, wq, head) || bmuCommand_write_wq_tail(pMac, wq, tail) ||
      bmuCommand_write_wq_nr(pMac, wq, nr))
    return 5;
  return 0;
}
// Only bd is range-checked. next is written as given, and 0 ends the chain.
uint32_t bmuCommand_write_bd_pointer(tHalMacContext*, uint32_t bd, uint32_t next) {
  if (bd >= HAL_BMU_NUM_BDS) return 5;
  return write_cmd(0x20, bd, next, __func__, __LINE__);
}
uint32_t bmuCommand_read_bd_pointer(tHalMacContext*, uint32_t bd, uint32_t* next) {
  if (bd >= HAL_BMU_NUM_BDS || !next) return 5;
  *next = read_cmd(0x24, bd, __func__, __LINE__);
  return 0;
}
// The arguments are packed into the address without masking, so c must fit in 6 bits and b in 2 or
// they run into their neighbours. With a = 2, b = 1 and c = 3 the offset is 0x24328. The trace
// keeps only c and the result.
uint32_t bmuCommand_request_bd_pdu(tHalMacContext*, uint32_t a, uint32_t b, uint32_t c, uint32_t* out) {
  if (!out) return 5;
  *out = WLAN_Util_RegRead(HAL_BMU_CMD_BASE | 0x28 | a << 16 | b << 14 | c << 8);
  halBmu_TraceCommand(__func__, __LINE__, 0x28, *out, c);
  return 0;
}
// The layout differs from bmuCommand_request_bd_pdu: b sits at bit 20, above a, so a must fit in 4
// bits and c in 8. The same a = 2, b = 1, c = 3 gives offset 0x12032c.
uint32_t bmuCommand_get_bd_pdu(tHalMacContext*, uint32_t a, uint32_t b, uint32_t c, uint32_t* out) {
  if (!out) return 5;
  *out = WLAN_Util_RegRead(HAL_BMU_CMD_BASE | 0x2c | b << 20 | a << 16 | c << 8);
  halBmu_TraceCommand(__func__, __LINE__, 0x2c, *out, c);
  return 0;
}
namespace {
uint32_t release_cmd(uint32_t command, uint32_t module, uint32_t x, uint32_t n1, uint32_t n2, const char* function,
                     uint32_t line) {
  // Module 1 must release equal counts, otherwise nothing is written and 5 comes back.
  if (module >= HAL_BMU_MODULES || (module == 1 && n1 != n2)) return 5;
  // In these trace entries the command column holds the module and the value column holds n1, so
  // they must be read differently from queue commands.
  halBmu_TraceCommand(function, line, module, n1, x);
  // Both counts share one word: n1 = 2 and n2 = 3 give 0x00030002. n1 isn't masked and has to fit
  // in 16 bits.
  WLAN_Util_RegWrite(HAL_BMU_CMD_BASE | command | module << 16 | (x & 0xff) << 8, n2 << 16 | n1);
  return 0;
}
}  // namespace
uint32_t bmuCommand_release_bd(tHalMacContext*, uint32_t module, uint32_t x, uint32_t n1, uint32_t n2) {
  return release_cmd(0x34, module, x, n1, n2, __func__, __LINE__);
}
uint32_t bmuCommand_release_pdu(tHalMacContext*, uint32_t module, uint32_t x, uint32_t n1, uint32_t n2) {
  return release_cmd(0x30, module, x, n1, n2, __func__, __LINE__);
}

// The registers lie 4 bytes apart, one per module. Both values are cut to 16 bits, so a large low
// value can't spill into the high half.
uint32_t halBmu_SetModuleThreshold(tHalMacContext*, uint32_t module, uint32_t low, uint32_t high) {
  if (module >= HAL_BMU_MODULES) return 5;
  WLAN_Util_RegWrite(HAL_BMU_MODULE_RSV + 4 * module, (high & 0xffff) << 16 | (low & 0xffff));
  return 0;
}

// The bound of 7 matches the eight table entries. On an error *queue is left untouched.
uint32_t halBmu_TidToQueueId(tHalMacContext*, uint32_t index, uint8_t* queue) {
  if (index > 7 || !queue) return 5;
  *queue = kTidToQueue[index];
  return 0;
}

// last is included: 0 to 27 gives 0x0fffffff. Bits are only added, so queues enabled earlier stay
// enabled.
uint32_t halBmu_EnableWorkQueues(tHalMacContext*, uint32_t first, uint32_t last) {
  if (last >= HAL_BMU_NUM_WQS || first > last) return 5;
  uint32_t bits = 0;
  for (uint32_t q = first; q <= last; ++q) bits |= 1u << q;
  WLAN_Util_RegSetBits(HAL_BMU_WQ_ENABLE, bits);
  return 0;
}

uint32_t halBmu_SetWqDequeueEnable(tHalMacContext*, uint32_t wq, uint32_t enable) {
  if (wq >= HAL_BMU_NUM_WQS) return 5;
  // The register is a disable mask, so the sense is inverted: enabling queue 3 clears bit 3 and
  // disabling it sets the bit.
  if (enable)
    WLAN_Util_RegClearBits(HAL_BMU_DISABLE_WQ_DA, 1u << wq);
  else
    WLAN_Util_RegSetBits(HAL_BMU_DISABLE_WQ_DA, 1u << wq);
  return 0;
}
