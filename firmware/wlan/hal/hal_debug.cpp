// The HAL debug module: debug counters, dump commands 1-5, the crash-time capture
// (a crash callback of the fatal path while the HAL is open) and the read-back of
// an external chip's registers over five GPIO lines.
#include "hal_debug.h"

#include <initializer_list>


#include "dal_device.h"
#include "err.h"
#include "hal_context.h"
#include "hal_gpio_if.h"
#include "hw_wait.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {
// Moves hardware register values into one static area, gHalDebug, and prints from there. The save
// helpers fill the area and the dump commands log it, so a printout shows the last save, not the
// live hardware. Opening the module registers the capture as a crash callback and tries to attach
// the GPIO controller, and closing removes the callback. Many hardware reads go through a selector
// written first, so the order of writes and reads inside the save helpers matters.
constexpr const char* kLogSource = "halDebug";
}  // namespace

// The power-save code's DXE dump; until the power-save code is in the image the
// capture goes on without it.
void PwrSaveUtility_DXEregdump(void) __attribute__((weak));

// Static storage starts at zero, so captureAll is off and gpio is null until something sets them.
tHalDebugArea gHalDebug;

// Keep as many rows as HAL_DBG_COUNTERS: a missing row would be zero-filled, and the loops over
// this table would then read and clear address 0.
const tHalDbgCounter halDebugCounters[HAL_DBG_COUNTERS] = {
    {0xfb202080, "DXE_0_COUNTER0_REG"}, {0xfb202084, "DXE_0_COUNTER1_REG"}, {0xfb202088, "DXE_0_COUNTER2_REG"},
    {0xfb20208c, "DXE_0_COUNTER3_REG"}, {0xfb082820, "ADU_ADU_COUNTERS1"},  {0xfb082824, "ADU_ADU_COUNTERS1"},
    {0xfb082828, "ADU_ADU_COUNTERS1"},  {0xfb081840, "DPU_ERROR_WQ_COUNT"}, {0xfb0802a0, "BTQM_FRAME_CNT"},
    {0xfb081c40, "TXP_NR_FRAMES_XMIT"},
};

namespace {

uint32_t rd(uint32_t address) {
  uint32_t v = 0;
  palReadRegister(address, &v);
  return v;
}
void wr(uint32_t address, uint32_t value) { palWriteRegister(address, value); }
// Read-modify-write that keeps the bits outside the mask: a register at 0x52 with mask 0xf and
// value 6 becomes 0x56.
void set_field(uint32_t address, uint32_t mask, uint32_t value) { wr(address, (rd(address) & ~mask) | (value & mask)); }

void set_trace_mode(uint8_t mode) {
  halBmu_SetTraceMode(mode);
}

// A busy wait of at most 100 looks, 10 us apart.
bool poll_bit(uint32_t address, uint32_t bit, bool set) {
  struct Arg {
    uint32_t address, bit;
    bool set;
  } arg{address, bit, set};
  return hw_wait_polls(
      [](void* p) {
        auto* a = static_cast<Arg*>(p);
        return ((rd(a->address) & a->bit) != 0) == a->set;
      },
      &arg, 10, 99);
}

void save_reg_list() {
  for (uint32_t i = 0; i < HAL_DBG_REG_LIST_SIZE; ++i)
    gHalDebug.regList[i] = {halDebugRegList[i], rd(halDebugRegList[i])};
}
// The registers are consecutive words, so index 63 is read from 0xfb080900 + 252 = 0xfb0809fc.
void save_frame_filter() {
  for (uint32_t i = 0; i < HAL_DBG_FRAME_FILTER_REGS; ++i) gHalDebug.frameFilter[i] = rd(HAL_DBG_FRAME_FILTER_BASE + 4 * i);
}

void save_test_bus() {
  uint32_t n = 0;
  // Each call fills the next row, and the selectors below add up to 4 + 3 + 22 + 1 = 30 rows.
  // Another selector needs a larger HAL_DBG_TEST_BUS_PAIRS, or the write runs past the array.
  auto pair = [&n](uint32_t lo, uint32_t hi) {
    gHalDebug.testBus[n][0] = rd(lo);
    gHalDebug.testBus[n][1] = rd(hi);
    ++n;
  };
  set_field(0xfb2050f4, 0xf, 0xf);
  for (uint32_t sel : {6u, 7u, 8u, 9u}) {
    set_field(0xfb20502c, 0xf, sel);
    pair(0xfb205030, 0xfb205034);
  }
  // The wider mask also clears the low four bits, where the loop above left 9.
  for (uint32_t sel : {0x50u, 0x60u, 0x70u}) {
    set_field(0xfb20502c, 0xff, sel);
    pair(0xfb205030, 0xfb205034);
  }
  for (uint32_t sel : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 10u, 12u, 13u, 14u, 15u, 16u, 20u, 21u, 22u, 23u, 24u, 28u, 29u, 30u,
                       31u}) {
    set_field(0xfb080cc0, 0x1f00, sel << 8);
    pair(0xfb080cdc, 0xfb080ce0);
  }
  // Selector 31 is still in place from the loop, so this last pair differs from the one before
  // only by this bit.
  set_field(0xfb21c050, 1u << 12, 1u << 12);
  pair(0xfb080cdc, 0xfb080ce0);
}

void save_bd_chains() {
  // Returning here leaves bdChain as an earlier capture left it.
  if ((rd(0xfb080eb4) & (1u << 6)) || (rd(0xfb0800f8) & 0x9)) return;
  for (uint32_t q = 0; q < HAL_DBG_BD_CHAIN_QUEUES; ++q)
    for (uint32_t e = 0; e < HAL_DBG_BD_CHAIN_ENTRIES; ++e) {
      tHalDbgBdChain& r = gHalDebug.bdChain[q][e];
      // Entry in bits 8 and up, queue in the low bits: queue 3, entry 10 gives 0xa03. It must be
      // written before the request that follows.
      wr(0xfb080100, e << 8 | q);
      wr(0xfb08010c, 1);
      // On a timeout only valid and bd are reset; next, prev and state may still hold older
      // values, so check valid first.
      if (!poll_bit(0xfb08010c, 1u << 31, true)) {
        r.valid = 0;
        r.bd = 0;
        continue;
      }
      r.bd = static_cast<uint16_t>(rd(0xfb080110) & 0x7ff);
      uint32_t w = rd(0xfb080114);
      // One word carries both links: 0x01230456 gives next 0x123 and prev 0x456.
      r.next = w >> 16 & 0x7ff;
      r.prev = w & 0x7ff;
      wr(0xfb080174, q);
      // Here completion is bit 31 going clear, the opposite of the request above. A timeout stores
      // 0xffffffff, which a two-bit state can't equal, and the record still counts as valid.
      r.state = poll_bit(0xfb080174, 1u << 31, false) ? (rd(0xfb080178) & 0x3) : 0xffffffff;
      r.valid = 1;
    }
}

// Both rows come from the same two registers, so each pair has to be read before the next
// selection is written.
void save_trace_buffers() {
  wr(0xfb080cc0, 0x4000);
  wr(0xfb080414, 0x100);
  gHalDebug.traceBuffer[0][0] = rd(0xfb080cdc);
  gHalDebug.traceBuffer[0][1] = rd(0xfb080ce0);
  wr(0xfb080cc0, 0x100);
  wr(0xfb080414, 1);
  gHalDebug.traceBuffer[1][0] = rd(0xfb080cdc);
  gHalDebug.traceBuffer[1][1] = rd(0xfb080ce0);
}

void save_bd_words() {
  // Kept so that the register can be put back after the read-out, which needs bit 0 set.
  uint32_t saved = rd(0xfb0801ec);
  wr(0xfb0801ec, saved | 1);
  wr(0xfb080160, 1);
  // The three addresses stay the same on every pass, and braces guarantee that they are read left
  // to right. Entry 0 is never filled.
  for (uint32_t i = 1; i < HAL_DBG_BD_ENTRIES; ++i)
    gHalDebug.bdWords[i] = {rd(0xfb080164), rd(0xfb080168), rd(0xfb08016c)};
  wr(0xfb0801ec, saved);
}

// A macro rather than a function, so that __LINE__ is the line of each use.
#define DUMP(...) WLAN_Log(kLogSource, __LINE__, WLAN_MODULE_SLM, 1, __VA_ARGS__)

void print_wq() {
  DUMP("--------------------------Dump Fram Count in each Wq Start------------------------");
  for (uint32_t q = 0; q < HAL_DBG_WQ_COUNT; ++q)
    DUMP("Wq Index:0x%X Head:0x%X, Tail:0x%X, Nr:0x%X", q, gHalDebug.wq[q].head, gHalDebug.wq[q].tail,
         gHalDebug.wq[q].nr);
  DUMP("--------------------------Dump Fram Count in each Wq End------------------------");
}

// The read-back drives the controller through the slots after the common ones,
// so only a driver that reports the pin interface's version is kept.
void attach_gpio() {
  DalDeviceHandle* h = nullptr;
  if (DAL_DeviceAttachEx(nullptr, HAL_DBG_GPIO_DEVICE_ID, HAL_GPIO_IF_VERSION, &h) != DAL_SUCCESS || !h) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "GPIO controller 0x%x not attached: no external register read-back",
             HAL_DBG_GPIO_DEVICE_ID);
    return;
  }
  DalDeviceInfo info{sizeof(DalDeviceInfo), 0, {}};
  if (DalDevice_Info(h, &info, sizeof info) != DAL_SUCCESS || info.Version != HAL_GPIO_IF_VERSION) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "GPIO controller 0x%x interface 0x%x: no external register read-back",
             HAL_DBG_GPIO_DEVICE_ID, info.Version);
    // A driver with the wrong version is released and gpio stays null, so the next open tries
    // again.
    h->pVtbl->Detach(h);
    return;
  }
  gHalDebug.gpio = h;
}

}  // namespace

void halDebug_BackNofFrmCntInEachWq(void) {
  for (uint32_t q = 0; q < HAL_DBG_WQ_COUNT; ++q) {
    tHalDbgWq& w = gHalDebug.wq[q];
    w.head = static_cast<uint16_t>(halBmu_CmdReadWqHead(q, __func__, __LINE__));
    // The tail is read directly, at 256 bytes a queue: queue 27 is at 0xfb801b14. Head and count
    // go through BMU commands.
    w.tail = static_cast<uint16_t>(rd(0xfb800014 + 256 * q));
    w.nr = static_cast<uint16_t>(halBmu_CmdReadWqNr(q, __func__, __LINE__));
  }
}

void halDebug_BackUpBmuBdPoinerList(void) {
  uint32_t n = rd(0xfb080000) & 0x7ff;
  // Entries are numbered from 1: a count of 3 fills 1 to 3, leaving entry 0 and those above 3
  // untouched. The second bound keeps the index inside the array whatever the count mask becomes.
  for (uint32_t i = 1; i <= n && i < HAL_DBG_BD_ENTRIES; ++i) {
    gHalDebug.bdPointer[i] = rd(0xfb800024 + 256 * i);
    halBmu_TraceCommand(__func__, __LINE__, 0, gHalDebug.bdPointer[i], i);
  }
}

// Runs as the crash callback and also for dump command 5, and both add to captures. The two plain
// register lists are read first, before the optional steps start writing selectors.
void halDebug_CrashCapture(void) {
  ++gHalDebug.captures;
  set_trace_mode(2);
  save_reg_list();
  save_frame_filter();
  if (gHalDebug.captureAll) {
    // A weak function that isn't linked has a null address, so calling it without this test would
    // jump to 0.
    if (PwrSaveUtility_DXEregdump) PwrSaveUtility_DXEregdump();
    save_test_bus();
    halDebug_BackNofFrmCntInEachWq();
    save_bd_chains();
    halDebug_BackUpBmuBdPoinerList();
    save_trace_buffers();
    save_bd_words();
  }
  // Sets mode 0 whatever mode was in force before the capture.
  set_trace_mode(0);
}

void halDebug_RxpOutOfMemory(tHalMacContext* pMac) {
  uint32_t count = (pMac->halDbgFlags >> HAL_DBG_OOM_SHIFT) + 1;
  // The low half is kept and the count wraps within its own 16 bits: 0x0002000d becomes
  // 0x0003000d, and a count of 0xffff goes to 0 without touching the switches.
  pMac->halDbgFlags = (pMac->halDbgFlags & 0xffff) | (count & 0xffff) << HAL_DBG_OOM_SHIFT;
  save_reg_list();
  halDebug_BackNofFrmCntInEachWq();
}

// The receive processor ran out of buffers: count it and keep the registers and the
// queue counts as they stood, for the link manager's job to print later.
void halDebug_RxpOomSnapshot(void) {
  // Before a HAL context exists, nothing is counted or saved.
  if (tHalMacContext* pMac = halGetMacContext()) halDebug_RxpOutOfMemory(pMac);
}

// Prints the table as last saved without reading the hardware, so values kept at an out-of-memory
// event survive until printed.
void halDebug_DumpRegs(void) {
  DUMP("--------------------------Register Dump Start------------------------");
  for (const tHalDbgRegPair& p : gHalDebug.regList) DUMP("AD:0x%X=0x%X", p.address, p.value);
  DUMP("--------------------------Register Dump End------------------------");
}

void halDebug_DumpWqs(void) { print_wq(); }

// Unlike the dumps of saved data, this reads the registers at the moment of logging.
void halDebug_ReadCounter(tHalMacContext* pMac) {
  for (const tHalDbgCounter& c : halDebugCounters)
    halLog(pMac, 2, "%s: %d: %20s 0x%08x", __func__, __LINE__, c.name, rd(c.address));
}

// Only the pointer is tested: a pointer to a zero still enables, and null disables.
void halDebug_EnableCounters(const void* flag) { gHalDebug.countersEnabled = flag ? 1 : 0; }

void halDebug_ResetCounters(void) {
  // Written even when the counters are disabled; the flag guards only the clearing below.
  wr(HAL_DBG_COUNTER_CTRL, 0xff);
  if (!gHalDebug.countersEnabled) return;
  for (const tHalDbgCounter& c : halDebugCounters) wr(c.address, 0);
}

// Commands 1 to 3 refresh their data before printing, 4 prints the out-of-memory count, and other
// numbers do nothing.
void halDebug_DumpDebugCounters(tHalMacContext* pMac, uint32_t, uint32_t command) {
  switch (command) {
    case 1:
      save_reg_list();
      DUMP("--------------------------Register Dump Start------------------------");
      for (const tHalDbgRegPair& p : gHalDebug.regList) DUMP("AD:0x%X=0x%X", p.address, p.value);
      DUMP("--------------------------Register Dump End------------------------");
      break;
    case 2:
      save_frame_filter();
      DUMP("--------------------------Frame Filter Register Dump Start------------------------");
      for (uint32_t i = 0; i < HAL_DBG_FRAME_FILTER_REGS; ++i) DUMP("Index:0x%X=0x%X", i, gHalDebug.frameFilter[i]);
      DUMP("--------------------------Frame Filter Register Dump End------------------------");
      break;
    case 3:
      halDebug_BackNofFrmCntInEachWq();
      print_wq();
      break;
    case 4:
      DUMP("pMac->halDbgFlags.gCntRxpSysOutOFMem %d", static_cast<int>(pMac->halDbgFlags >> HAL_DBG_OOM_SHIFT));
      break;
    case 5:
      // With captureAll clear, this refreshes just the register lists, and the queues, BD words
      // and trace buffers printed below are those of an earlier save, or zeros.
      halDebug_CrashCapture();
      print_wq();
      DUMP("--------------------------Dump Bd Index Start------------------------");
      for (uint32_t i = 0; i < HAL_DBG_BD_ENTRIES; ++i) {
        const tHalDbgBdWords& w = gHalDebug.bdWords[i];
        DUMP("Index:0x%d) data0:0x%X, data1:0x%X, data2:0x%X", i, w.data0, w.data1, w.data2);
      }
      DUMP("--------------------------Dump Bd Index Stop------------------------");
      DUMP("TB_LOW_REG1 0x%X,TB_HI_REG1 0x%X,", gHalDebug.traceBuffer[0][0], gHalDebug.traceBuffer[0][1]);
      DUMP("TB_LOW_REG2 0x%X,TB_HI_REG2 0x%X,", gHalDebug.traceBuffer[1][0], gHalDebug.traceBuffer[1][1]);
      break;
    default:
      break;
  }
}

uint32_t halDebug_Open(tHalMacContext*, void*) {
  // One registration however often the HAL opens without a close in between.
  err_crash_cb_deregister(halDebug_CrashCapture);
  err_crash_cb_register(halDebug_CrashCapture);
  // Closing keeps the handle, so a later open attaches only if no earlier attempt succeeded.
  if (!gHalDebug.gpio) attach_gpio();
  return 0;
}

uint32_t halDebug_Start(tHalMacContext* pMac, void*) {
  // Sets bits 0, 2 and 3, clears bit 1 and drops the count, keeping bits 4 to 15: 0x00050002
  // becomes 0xd.
  pMac->halDbgFlags = ((pMac->halDbgFlags & 0xffff) | 0xd) & ~0x2u;
  return 0;
}

uint32_t halDebug_Close(tHalMacContext*, void*) {
  err_crash_cb_deregister(halDebug_CrashCapture);
  return 0;
}

uint32_t halGetChipRevision(tHalMacContext* pMac) { return pMac->hal.chipRevision; }
