// The radio manager: register access, configuration sequence, clock levels,
// self-test and the sequencer port.
#include "pfal_rm_hw.h"

#include <cstring>
#include <initializer_list>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "bt_trace.h"
#include "chip_io.h"
#include "dal_clock.h"
#include "dal_interrupt.h"
#include "dal_tlmm.h"
#include "dalsys.h"
#include "hw_wait.h"
#include "oru.h"
#include "oru_crit_sect.h"
#include "pfal_rm_cal.h"
#include "sys_util.h"
#include "tmc.h"

PFAL_RM_HW_State PFAL_RM_HW_state;
uint32_t PFAL_RM_HW_snapshots[4][PFAL_RM_SNAPSHOT_WORDS];
const uint8_t* PFAL_RM_HW_regBlocks[3];
const uint32_t* PFAL_RM_HW_hostWords;

const uint16_t PFAL_RM_HW_seqTable[32] = {
    0x0202, 0x03FF, 0x02F0, 0x02F1, 0x02F2, 0x02F3, 0x02F4, 0x02F5, 0x022D, 0x02F6, 0x021A,
    0x03FF, 0x03FF, 0x03FF, 0x03FF, 0x03FF, 0x03FF, 0x03FF, 0x0154, 0x0233, 0x0266, 0x0267,
    0x0268, 0x0269, 0x026A, 0x026B, 0x026C, 0x026D, 0x026E, 0x026F, 0x0270, 0x0271};
const uint16_t PFAL_RM_HW_powerModes[6] = {0x0001, 0x2006, 0x400A, 0x4002, 0x2907, 0x0D33};

namespace {

constexpr const char* kFile = "PFAL_RM_HW";
constexpr uint32_t kStatusMask = 0x0F7FFFFF;
constexpr uint32_t kBusy = 1u << 25;
constexpr uint32_t kError = 1u << 26;
constexpr uint32_t kDone = 1u << 27;
constexpr uint32_t kReadBit = 1u << 24;

constexpr DALDEVICEID kGpioDevice = 0x2000020;
constexpr uint32_t kGpioVersion = 0x10001;
constexpr DALDEVICEID kClockDevice = 0x2000145;
constexpr DALDEVICEID kIntcDevice = 0x2000004;
constexpr uint32_t kRadioIrq = 112;
constexpr uint32_t kClockKhz = 19200;
constexpr uint32_t kClockMatch = 0x13;

constexpr uint32_t kSeqMode = PFAL_RM_SEQ_BASE + 0x0;
constexpr uint32_t kSeqWord4 = PFAL_RM_SEQ_BASE + 0x4;
constexpr uint32_t kSeqWord8 = PFAL_RM_SEQ_BASE + 0x8;
constexpr uint32_t kSeqControl = PFAL_RM_SEQ_BASE + 0xA0;
constexpr uint32_t kSeqTable = PFAL_RM_SEQ_BASE + 0xA4;
constexpr uint32_t kModeOff = 0x8D205;
constexpr uint32_t kModeOn = 0x8D285;

// Interface lines (GPIO 44, 43, 35): parked and connected configurations.
constexpr uint32_t kLinesParked[3] = {0x200082C0, 0x200082B0, 0x20008230};
constexpr uint32_t kLinesConnected[3] = {0x200482C1, 0x200482B1, 0x20048231};

// Register tables: {count, entries of register | value << 16}.
constexpr uint32_t E(uint16_t reg, uint8_t value) { return reg | static_cast<uint32_t>(value) << 16; }
const uint32_t kTable100[] = {16,         E(0x10E, 0x1F), E(0x112, 0x12), E(0x129, 0x10), E(0x12A, 0x2D),
                              E(0x12F, 0), E(0x136, 0x4F), E(0x13F, 0xBA), E(0x148, 0x5C), E(0x263, 3),
                              E(0x264, 3), E(0x1CA, 0x0E), E(0x1E4, 0x24), E(0x1F6, 2),   E(0x233, 4),
                              E(0x2E3, 0x32), E(0x2E4, 0x32)};
const uint32_t kTable110[] = {14,         E(0x10E, 0x1F), E(0x112, 0x12), E(0x12A, 0x2D), E(0x12F, 0),
                              E(0x13F, 0xBA), E(0x148, 0x5C), E(0x263, 3), E(0x264, 3), E(0x1CA, 0x0E),
                              E(0x1E4, 0x24), E(0x1F6, 2),   E(0x233, 4),  E(0x2E3, 0x32), E(0x2E4, 0x32)};
const uint32_t kTable5100[] = {7,           E(0x263, 3), E(0x264, 3), E(0x1CA, 0x0E), E(0x1E4, 0x24),
                               E(0x1F6, 2), E(0x233, 4), E(0x101, 4)};
const uint32_t kTable9100[] = {6, E(0x263, 3), E(0x264, 3), E(0x1CA, 0x0E), E(0x1E4, 0x24), E(0x1F6, 2), E(0x233, 5)};
const uint32_t kTableDefault[] = {6,           E(0x263, 3), E(0x264, 3), E(0x1CA, 0x0E), E(0x1E4, 0x24),
                                  E(0x1F6, 2), E(0x233, 4)};

oru_crit_sect_type g_vote_lock;
bool g_vote_lock_made;

void vote_lock() {
  if (!g_vote_lock_made) {
    oru_init_crit_sect(&g_vote_lock);
    g_vote_lock_made = true;
  }
  oru_enter_crit_sect(&g_vote_lock);
}

DalDeviceHandle* gpio() { return static_cast<DalDeviceHandle*>(PFAL_RM_HW_state.gpio); }

void lines(const uint32_t (&words)[3]) {
  if (!gpio()) return;
  for (uint32_t w : words) (void)DalTlmm_ConfigGpio(gpio(), w, DAL_GPIO_ACTIVE);
}

const uint8_t* item(uint16_t id) { return BT_CFG_Item(id); }
uint8_t item_byte(uint16_t id, uint32_t at) {
  const uint8_t* p = item(id);
  return p && at < BT_CFG_ItemLength(id) ? p[at] : 0;
}

void write_table(const uint32_t* t) {
  if (!t) return;
  for (uint32_t i = 1; i <= t[0]; ++i)
    PFAL_RM_HW_RegWrite(static_cast<uint16_t>(t[i] & 0xFFFF), static_cast<uint8_t>(t[i] >> 16));
}

// A register block of the host's configuration: {count, 3 bytes, count pairs}.
void write_block(const uint8_t* block, uint16_t base) {
  if (!block) return;
  PFAL_RM_HW_WriteRegList(block[0], block + 4, base);
}

uint8_t variant_1c5() { return PFAL_RM_HW_state.chip_variant == 1 ? 0x80 : 0x90; }

// Sequencer preamble of every port operation.
void seq_begin() {
  out_dword(PFAL_RM_CLOCK_CTRL, 0x45);
  for (uint32_t i = 0; i < 32; ++i) out_dword(kSeqTable + 4 * i, PFAL_RM_HW_seqTable[i]);
  out_dword(kSeqControl, 3);
}
void seq_end() { out_dword(kSeqControl, in_dword(kSeqControl) & 0x10F); }
void port(uint32_t word) { out_dword(PFAL_RM_SEQ_PORT, word); }

void seq_power_up() {
  out_dword(kSeqMode, kModeOn);
  out_dword(kSeqWord8, 1);
}

void radio_power_down() {
  PFAL_RM_HW_RegWrite(2, 0x13);
  DALSYS_BusyWait(500);
  PFAL_RM_HW_RegWrite(2, 0x11);
  PFAL_RM_HW_RegWrite(2, 0);
  PFAL_RM_HW_RegWrite(0, 1);
}

// One loop-back test of a line: its GPIO, the radio's line register, the probe's bit.
bool line_test(uint32_t gpio_n, uint16_t line_reg, uint16_t probe, uint8_t bit) {
  DalDeviceHandle* h = gpio();
  uint32_t saved_cfg = 0;
  (void)DalTlmm_ReadHardwareConfig(h, gpio_n, &saved_cfg);
  const uint8_t saved_11 = PFAL_RM_HW_RegRead(0x11);
  const uint8_t saved_line = PFAL_RM_HW_RegRead(line_reg);
  bool ok = true;
  const uint32_t out = DAL_GPIO_CFG(gpio_n, 0, 1, 0, 0);
  const uint32_t in = DAL_GPIO_CFG(gpio_n, 0, 0, 0, 0);
  (void)DalTlmm_ConfigGpio(h, out, DAL_GPIO_ACTIVE);
  (void)DalTlmm_GpioOut(h, out, 1);
  PFAL_RM_HW_RegWrite(0x11, 3);
  PFAL_RM_HW_RegWrite(line_reg, 4);
  if (PFAL_RM_HW_RegRead(probe) != bit) ok = false;
  (void)DalTlmm_GpioOut(h, out, 0);
  if (PFAL_RM_HW_RegRead(probe) != 0) ok = false;
  (void)DalTlmm_ConfigGpio(h, in, DAL_GPIO_ACTIVE);
  uint32_t level = 0xFF;
  PFAL_RM_HW_RegWrite(line_reg, 0x34);
  (void)DalTlmm_ReadGpio(h, in, &level);
  if (level != 0) ok = false;
  PFAL_RM_HW_RegWrite(line_reg, 0x14);
  level = 0xFF;
  (void)DalTlmm_ReadGpio(h, in, &level);
  if (level != 1) ok = false;
  PFAL_RM_HW_RegWrite(line_reg, saved_line);
  PFAL_RM_HW_RegWrite(0x11, saved_11);
  if (saved_cfg) (void)DalTlmm_ConfigGpio(h, saved_cfg, DAL_GPIO_ACTIVE);
  return ok;
}

}  // namespace

// --- Register access ------------------------------------------------------------------

int PFAL_RM_HW_RegAccess(uint32_t read, uint16_t reg, uint8_t* value) {
  if (in_dword(PFAL_RM_SERIAL_STATUS) & kStatusMask & kBusy) return PFAL_RM_HW_BUSY;
  const uint32_t cmd = (read ? kReadBit : 0) | (reg & 0x7FFFu) << 8 | (read ? 0 : *value);
  out_dword(PFAL_RM_SERIAL_CMD, cmd);
  uint32_t status = 0;
  auto settled = [](void* s) {
    *static_cast<uint32_t*>(s) = in_dword(PFAL_RM_SERIAL_STATUS) & kStatusMask;
    return (*static_cast<uint32_t*>(s) & (kDone | kError)) != 0;
  };
  // The first look and 499 more, a microsecond apart: 500 status polls.
  if (!hw_wait_polls(settled, &status, 1, PFAL_RM_HW_STATUS_POLLS - 1)) return PFAL_RM_HW_TIMEOUT;
  if (status & kDone) {
    if (read) *value = static_cast<uint8_t>(status);
    return PFAL_RM_HW_OK;
  }
  return PFAL_RM_HW_ERROR;
}

namespace {
void count_fault(int r) {
  PFAL_RM_HW_State& s = PFAL_RM_HW_state;
  if (r == PFAL_RM_HW_BUSY) ++s.access_faults[0];
  else if (r == PFAL_RM_HW_TIMEOUT) ++s.access_faults[1];
  else ++s.access_faults[2];
}
}  // namespace

uint8_t PFAL_RM_HW_RegRead(uint16_t reg) {
  uint8_t v = 0;
  int r = PFAL_RM_HW_RegAccess(1, reg, &v);
  if (r < 0) {
    count_fault(r);
    PFAL_DBG_Fault(kFile, __LINE__);
    return 0;
  }
  return v;
}

void PFAL_RM_HW_RegWrite(uint16_t reg, uint8_t value) {
  int r = PFAL_RM_HW_RegAccess(0, reg, &value);
  if (r < 0) {
    count_fault(r);
    PFAL_DBG_Fault(kFile, __LINE__);
  }
}

void PFAL_RM_HW_WriteRegList(uint32_t n, const uint8_t* pairs, uint16_t base) {
  if (!pairs) return;
  BT_BufLock();
  for (uint32_t i = 0; i < n; ++i)
    PFAL_RM_HW_RegWrite(static_cast<uint16_t>(base + pairs[2 * i]), pairs[2 * i + 1]);
  BT_BufUnlock();
}

// --- Life cycle -------------------------------------------------------------------------

const uint32_t* PFAL_RM_HW_TableForChip(uint16_t id) {
  switch (id) {
    case 0x100: return kTable100;
    case 0x110: return kTable110;
    case 0x1200:
    case 0x1300:
    case 0x5100:
    case 0x5110:
    case 0x5111:
    case 0x5120: return kTable5100;
    case 0x9100:
    case 0x9101:
    case 0x9102:
    case 0x9103: return kTable9100;
    default: return kTableDefault;
  }
}

void PFAL_RM_HW_Init(void) {
  PFAL_RM_HW_State& s = PFAL_RM_HW_state;
  s.chip_variant = tmc_chip_GetVariant();
  s.chip_id = tmc_chip_GetId();
  s.reg_table = PFAL_RM_HW_TableForChip(s.chip_id);
  PFAL_RM_HW_calibrateHook = PFAL_RM_HW_Calibrate;
  PFAL_RM_HW_serviceHook = PFAL_RM_HW_ServiceRadio;
}

void PFAL_RM_HW_MapEnabledSlots(void) {
  PFAL_RM_HW_State& s = PFAL_RM_HW_state;
  std::memset(s.slots, 0, sizeof s.slots);
  s.slot_count = 0;
  const uint32_t tail = PFAL_RM_ITEM35_TAIL;
  const uint16_t mask = static_cast<uint16_t>(item_byte(35, tail + 10) | item_byte(35, tail + 11) << 8);
  for (uint8_t k = 0; k < PFAL_RM_SLOTS; ++k) {
    if (!(mask & 1u << k)) continue;
    for (uint32_t j = 0; j < 8; ++j)
      if (item_byte(35, tail + 12 + j) == k) s.selected_pos[j] = s.slot_count;
    s.slots[s.slot_count++] = k;
  }
}

void PFAL_RM_HW_StartConfig(void) {
  PFAL_RM_HW_MapEnabledSlots();
  if (!PFAL_RM_HW_state.gpio) {
    DalDeviceHandle* h = nullptr;
    if (DAL_DeviceAttachEx(nullptr, kGpioDevice, kGpioVersion, &h) == DAL_SUCCESS) PFAL_RM_HW_state.gpio = h;
  }
  PFAL_VoteClockLevel(0, 5);
  PFAL_RM_HW_ConfigSequence(0);
  PFAL_VoteClockLevel(0, 0);
}

void PFAL_RM_HW_ResetConfig(void) {
  PFAL_RM_HW_MapEnabledSlots();
  PFAL_RM_HW_state.configured = 0;
  PFAL_RM_HW_ConfigSequence(1);
  PFAL_VoteClockLevel(0, 2);
}

void PFAL_RM_HW_RunConfigSeq(void) { PFAL_RM_HW_ConfigSequence(2); }

void PFAL_RM_HW_DebugSnapshot(uint32_t k) {
  if (k >= 4 || PFAL_RM_HW_state.calibrated_once) return;
  const uint32_t locked = oru_int_lock();
  halDebugBusEnable(1);
  for (uint32_t i = 0; i < PFAL_RM_SNAPSHOT_WORDS; ++i) PFAL_RM_HW_snapshots[k][i] = halDebugBusRead(i);
  halDebugBusEnable(0);
  if (!locked) (void)oru_int_free();
}

void PFAL_RM_HW_ChipFixups(void) {
  const PFAL_RM_HW_State& s = PFAL_RM_HW_state;
  if (!s.fixups || !halGetCoexFlag()) return;
  if (s.chip_id & 0x4000) PFAL_RM_HW_RegWrite(0x11, PFAL_RM_HW_RegRead(0x11) | 0x90);
  if (s.chip_id < 0x4000) {
    PFAL_RM_HW_RegWrite(0xA5, 0x40);
    PFAL_RM_HW_RegWrite(0x04, 1);
    PFAL_RM_HW_RegWrite(0x05, 0);
    PFAL_RM_HW_RegWrite(0x06, 4);
  }
}

namespace {
void copy_item(uint16_t from, uint16_t to, uint32_t n) {
  const uint8_t* src = BT_CFG_Item(from);
  uint8_t* dst = BT_CFG_ItemForWrite(to);
  if (src && dst && BT_CFG_ItemLength(from) >= n && BT_CFG_ItemLength(to) >= n) std::memcpy(dst, src, n);
}
}  // namespace

void PFAL_RM_HW_SelectChipItems(void) {
  const uint16_t id = PFAL_RM_HW_state.chip_id;
  if ((id & 0x4000) || id == 0x400) {
    copy_item(91, 35, 35);
    copy_item(92, 84, 174);
    copy_item(93, 86, 194);
  } else if (id >= 0x8000) {
    copy_item(151, 85, 90);
  }
}

void PFAL_RM_HW_ConfigSequence(uint32_t reason) {
  PFAL_RM_HW_State& s = PFAL_RM_HW_state;
  if (s.configured == 1) return;
  if (reason < 3) ++s.config_runs[reason];
  PFAL_RM_HW_DebugSnapshot(0);
  PFAL_RM_HW_RegWrite(0x244, item_byte(35, 34));
  write_table(s.reg_table);
  const uint8_t* flags = item(39);
  const uint32_t f = flags ? static_cast<uint32_t>(flags[0] | flags[1] << 8 | flags[2] << 16 | flags[3] << 24) : 0;
  if (f & 1u << 1) write_block(PFAL_RM_HW_regBlocks[0], 0x200);
  if (f & 1u << 5) write_block(PFAL_RM_HW_regBlocks[1], 0x100);
  if (f & 1u << 6) write_block(PFAL_RM_HW_regBlocks[2], 0);
  PFAL_RM_HW_DebugSnapshot(1);
  uint32_t a = 0, b = 0;
  if (halGetCoexChannelInfo(&a, &b) == 0) {
    PFAL_RM_HW_RegWrite(0x48, static_cast<uint8_t>(a));
    PFAL_RM_HW_RegWrite(0x49, static_cast<uint8_t>(b));
  }
  PFAL_RM_HW_DebugSnapshot(2);
  PFAL_RM_HW_RegWrite(0x22B, 0x29);
  PFAL_RM_HW_RegWrite(0x213, 0xA7);
  PFAL_RM_HW_RegWrite(0x217, 0x33);
  PFAL_RM_HW_ChipFixups();
  PFAL_RM_HW_SelectChipItems();
  if (PFAL_RM_HW_calibrateHook) PFAL_RM_HW_calibrateHook(reason);
  PFAL_RM_HW_DebugSnapshot(3);
  s.calibrated_once = 1;
  s.configured = 1;
}

void PFAL_RM_HW_ApplyRegImage(void) {
  const uint32_t* list = PFAL_RM_HW_hostWords;
  if (list)
    for (uint32_t i = 0; i < list[0] && i < PFAL_RM_HOST_WORDS_MAX; ++i)
      out_dword(list[1 + 2 * i], list[2 + 2 * i]);
  PFAL_VoteClockLevel(0, 0);
  LLM_setAdvSetTxPower(0, item_byte(BT_CFG_ITEM_TX_POWER, 0));  // the first advertising set
}

// --- Clock levels ---------------------------------------------------------------------

void PFAL_VoteClockLevel(uint32_t client, uint32_t level) {
  if (client >= PFAL_RM_VOTE_CLIENTS || level > 5) return;
  PFAL_RM_HW_State& s = PFAL_RM_HW_state;
  vote_lock();
  s.votes[client] = static_cast<uint8_t>(level);
  uint8_t next = 0;
  bool four = false, three = false;
  for (uint8_t v : s.votes) {
    if (v > next) next = v;
    four |= v == 4;
    three |= v == 3;
    if (four && three) {
      next = 5;
      break;
    }
  }
  if (next != s.level) {
    const uint8_t was = s.level;
    s.level = next;
    if (next <= 3) {
      PFAL_RM_HW_ClockDown();
      s.configured = 0;
    }
    s.power_mode = PFAL_RM_HW_powerModes[next];
    pm_vote_power_mode(s.power_mode, 0xFFFF);
    if (next >= 4 && was <= 3) PFAL_RM_HW_ClockUp();
  }
  oru_leave_crit_sect(&g_vote_lock);
}

void PFAL_VoteClockMax(void) { PFAL_VoteClockLevel(0, 5); }

void PFAL_RM_HW_ClockDown(void) {
  ++PFAL_RM_HW_state.clock_downs;
  if (PFAL_RM_HW_state.power_managed) {
    PFAL_RM_HW_RegWrite(2, 0x13);
    PFAL_RM_HW_RegWrite(2, 0x11);
    PFAL_RM_HW_RegWrite(2, 0);
    PFAL_RM_HW_RegWrite(0, 1);
  }
  lines(kLinesParked);
  PFAL_DBG_DeregisterCrashSnapshot();
}

void PFAL_RM_HW_Isr(void*) {
  if (PFAL_RM_HW_state.radio_event)
    (void)DALSYS_EventCtrl(static_cast<DALSYSEventHandle>(PFAL_RM_HW_state.radio_event), DALSYS_EVENT_CTRL_TRIGGER);
}

void PFAL_RM_HW_AttachIrq(void) {
  PFAL_RM_HW_State& s = PFAL_RM_HW_state;
  if (s.radio_event) return;
  DALSYSEventHandle ev = nullptr;
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_NORMAL, &ev, nullptr) != DAL_SUCCESS || !ev) return;
  DalDeviceHandle* intc = static_cast<DalDeviceHandle*>(s.intc);
  if (!intc && DAL_DeviceAttach(kIntcDevice, &intc) != DAL_SUCCESS) intc = nullptr;
  s.intc = intc;
  if (!intc || DalInterruptController_RegisterISR(intc, kRadioIrq, PFAL_RM_HW_Isr, nullptr, 0) != DAL_SUCCESS) {
    (void)DALSYS_DestroyObject(ev);
    return;
  }
  s.radio_event = ev;
}

void PFAL_RM_HW_SeqInit(void) {
  out_dword(PFAL_RM_CLOCK_CTRL, 0x100);
  out_dword(kSeqWord4, in_dword(kSeqWord4) & 0x7F);
  seq_power_up();
  out_dword(PFAL_RM_CLOCK_CTRL, 0x45);
  for (uint32_t i = 0; i < 32; ++i) out_dword(kSeqTable + 4 * i, PFAL_RM_HW_seqTable[i]);
  out_dword(kSeqControl, 3);
}

void PFAL_RM_HW_ClockUp(void) {
  ++PFAL_RM_HW_state.clock_ups;
  lines(kLinesConnected);
  PFAL_RM_HW_AttachIrq();
  PFAL_RM_HW_SeqInit();
  if (PFAL_RM_HW_state.power_managed) {
    out_dword(kSeqMode, kModeOff);
    PFAL_RM_HW_RegWrite(0, 0);
    DALSYS_BusyWait(200);
    out_dword(kSeqMode, kModeOn);
    PFAL_RM_HW_RegWrite(0x93, 0x80);
    PFAL_RM_HW_RegWrite(2, 0x11);
    DALSYS_BusyWait(200);
    PFAL_RM_HW_RegWrite(2, 0x13);
    DALSYS_BusyWait(200);
    PFAL_RM_HW_RegWrite(2, 0x17);
    PFAL_RM_HW_RegWrite(0x1C5, variant_1c5());
  }
  PFAL_DBG_RegisterCrashSnapshot();
}

// --- Self-test ------------------------------------------------------------------------

uint32_t PFAL_RM_HW_SelfTest(void) {
  bt_core_InitLocks();
  DalDeviceHandle* clock = nullptr;
  if (DAL_DeviceAttach(kClockDevice, &clock) != DAL_SUCCESS || !clock) return 0;
  ClockIdType id = 0;
  uint32_t khz = 0;
  (void)DalClock_GetClockId(clock, "slvs_common_bt_fm_19m_clk", &id);
  (void)DalClock_SetClockFrequency(clock, id, kClockKhz, kClockMatch, &khz);
  (void)DalClock_EnableClock(clock, id);
  uint32_t mask = 0;
  PFAL_RM_HW_State& s = PFAL_RM_HW_state;
  if (!s.chip_id) s.chip_id = tmc_chip_GetId();
  if (!s.chip_variant) s.chip_variant = tmc_chip_GetVariant();
  DalDeviceHandle* g = nullptr;
  if (DAL_DeviceAttachEx(nullptr, kGpioDevice, kGpioVersion, &g) == DAL_SUCCESS && g) {
    void* kept = s.gpio;
    s.gpio = g;
    lines(kLinesConnected);
    seq_power_up();
    out_dword(kSeqMode, kModeOff);
    PFAL_RM_HW_RegWrite(0, 0);
    DALSYS_BusyWait(200);
    out_dword(kSeqMode, kModeOn);
    PFAL_RM_HW_RegWrite(0x93, 0x80);
    PFAL_RM_HW_RegWrite(2, 0x11);
    DALSYS_BusyWait(500);
    PFAL_RM_HW_RegWrite(2, 0x13);
    PFAL_RM_HW_RegWrite(2, 0x17);
    PFAL_RM_HW_RegWrite(0x1C5, variant_1c5());
    DALSYS_BusyWait(500);
    const uint16_t probe = (s.chip_id & 0x4000) ? 0x22 : 0x21;
    const uint8_t saved = PFAL_RM_HW_RegRead(0x257);
    PFAL_RM_HW_RegWrite(0x257, 0x55);
    if (PFAL_RM_HW_RegRead(0x257) != 0x55) mask |= 1u << 2;
    PFAL_RM_HW_RegWrite(0x257, saved);
    if (!line_test(44, 0x1A, probe, 0x20)) mask |= 1u << 4;
    if (!line_test(43, 0x1B, probe, 0x10)) mask |= 1u << 5;
    if (!line_test(42, 0x18, probe, 0x80)) mask |= 1u << 6;
    if (mask & ~1u) mask |= 1;
    radio_power_down();
    lines(kLinesParked);
    (void)DAL_DeviceDetach(g);
    s.gpio = kept;
  }
  (void)DalClock_DisableClock(clock, id);
  (void)DAL_DeviceDetach(clock);
  s.self_test_mask = mask;
  return mask;
}

// --- Sequencer port -----------------------------------------------------------------------

void PFAL_RM_HW_SeqWriteBlock(const uint8_t p[14]) {
  seq_begin();
  for (uint32_t i = 0; i < 12; ++i) port((0x14u + i) << 8 | p[i]);
  port(0x0800u | p[12]);
  port(0x0A00u | p[13]);
  seq_end();
}

void PFAL_RM_HW_SeqWrite(uint32_t word) {
  seq_begin();
  port(word);
  seq_end();
}

void PFAL_RM_HW_SeqSetPower(uint32_t slot_index) {
  const uint8_t slot = slot_index < PFAL_RM_SLOTS ? PFAL_RM_HW_state.slots[slot_index] : 0;
  PFAL_RM_HW_SeqWrite(0x1200u | item_byte(35, slot));
}

void PFAL_RM_HW_SeqSetPowerDirect(uint32_t slot) {
  PFAL_RM_HW_SeqWrite(0x1200u | item_byte(35, slot < PFAL_RM_SLOTS ? slot : 0));
}

void PFAL_RM_HW_SeqSetMode(uint32_t mode) {
  PFAL_RM_HW_SeqWrite(0x1300u | ((PFAL_RM_HW_state.reg608 & 0x9Fu) | (mode & 3u) << 5));
}

void PFAL_RM_HW_SeqLeTest(const PFAL_RM_LeTestRecord* r) {
  if (!r) return;
  port(0x200u | (((r->channel + 7u) * 4u + 1u) & 0xFF));
  seq_begin();
  if (r->mode) port(0x900u | r->mode);
  port(0x300u | r->b3);
  port(0x400u | r->b4);
  port(0x500u | r->per_channel);
  port(0x600u | (r->word & 0xFF));
  port(0x700u | (r->word >> 8));
  seq_end();
}

void PFAL_RM_HW_LoadAccessCode(const SYS_AccessCode* code) {
  if (!code) return;
  uint8_t p[14];
  std::memcpy(p, code->sync_word, 8);
  for (uint32_t i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(code->threshold >> (8 * i));
  p[12] = code->threshold_param;
  p[13] = code->marker;
  PFAL_RM_HW_SeqWriteBlock(p);
}

void PFAL_RM_HW_SetChannel(uint32_t channel) {
  PFAL_RM_HW_SeqWrite(PFAL_RM_HW_CHANNEL_PORT_REG << 8 | (channel & 0xFF));
}

// --- Single registers -------------------------------------------------------------------

void PFAL_RM_HW_Reg608Off(void) {
  PFAL_RM_HW_state.reg608 &= 0x7F;
  PFAL_RM_HW_RegWrite(608, PFAL_RM_HW_state.reg608);
}

void PFAL_RM_HW_Reg608Restore(void) { PFAL_RM_HW_RegWrite(608, PFAL_RM_HW_state.reg608); }

void PFAL_RM_HW_SetReg474(void) { PFAL_RM_HW_RegWrite(474, PFAL_RM_HW_RegRead(474) | 0x80); }

void PFAL_RM_HW_WriteTrimRegs(void) {
  for (uint16_t i = 0; i < 20; ++i) PFAL_RM_HW_RegWrite(static_cast<uint16_t>(370 + i), item_byte(35, 10u + i));
  for (uint16_t i = 0; i < 4; ++i) PFAL_RM_HW_RegWrite(static_cast<uint16_t>(364 + i), item_byte(35, 30u + i));
}

uint16_t PFAL_RM_HW_Measure(uint32_t selector) {
  PFAL_RM_HW_RegWrite(0xA0, PFAL_RM_HW_RegRead(0xA0) | 0x80);
  DALSYS_BusyWait(100);
  uint8_t v = PFAL_RM_HW_RegRead(0xA0);
  v = static_cast<uint8_t>((v & ~0x77u) | (selector & 3u) | (item_byte(85, 42) & 0x70u));
  PFAL_RM_HW_RegWrite(0xA0, v);
  auto toggle = [] { PFAL_RM_HW_RegWrite(160, PFAL_RM_HW_RegRead(160)); };
  for (int i = 0; i < 5; ++i) toggle();
  DALSYS_BusyWait(500);
  toggle();
  return static_cast<uint16_t>(PFAL_RM_HW_RegRead(163) << 8 | PFAL_RM_HW_RegRead(164));
}

uint32_t PFAL_RM_HW_Identity(uint32_t value) { return value; }

// --- Statistics record --------------------------------------------------------------------

// Little-endian: configuration runs by reason (3 × u32), register-access faults
// busy/timeout/error (3 × u32), self-test mask (u32), current clock level (u8),
// the five votes (5 × u8), temperature code, band, half band, process corner,
// corner fine index, selector A, selector B (7 × u8), clock ups and downs
// (2 × u32), then zeros to 83 bytes.
void PFAL_RM_ReadStatistics(uint8_t* out, uint32_t n) {
  if (!out) return;
  uint8_t rec[PFAL_RM_STATS_BYTES] = {};
  const PFAL_RM_HW_State& s = PFAL_RM_HW_state;
  const PFAL_RM_CalState& c = PFAL_RM_cal;
  uint32_t at = 0;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) rec[at++] = static_cast<uint8_t>(v >> (8 * i));
  };
  for (uint32_t v : s.config_runs) u32(v);
  for (uint32_t v : s.access_faults) u32(v);
  u32(s.self_test_mask);
  rec[at++] = s.level;
  for (uint8_t v : s.votes) rec[at++] = v;
  for (uint8_t v : {c.temp_code, c.band, c.half_band, c.corner, c.corner_fine, c.selector_a, c.selector_b})
    rec[at++] = v;
  u32(s.clock_ups);
  u32(s.clock_downs);
  std::memcpy(out, rec, n < sizeof rec ? n : sizeof rec);
  for (uint32_t i = sizeof rec; i < n; ++i) out[i] = 0;
}
