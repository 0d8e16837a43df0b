// The dump commands' dispatcher and response, and the commands of the HAL's basic
// group: registers, device memory, log masks, BMU thresholds, work queues and BDs.
#include "hal_dump.h"
#include "hal_dump_internal.h"

#include <cstring>
#include <initializer_list>

#include "chip_io.h"
#include "hal_bmu.h"
#include "hal_context.h"
#include "err.h"
#include "hal_core.h"
#include "hal_debug.h"
#include "hal_table_entries.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_msg.h"
#include "hal_regbckup.h"
#include "hal_slm_if.h"
#include "hal_util.h"
#include "wconn_util.h"
#include "wlan_mtp.h"
#include "pwrsave_lock.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {

constexpr const char* kLogSource = "halLogDump";

// Assembles the word low byte first, so bytes 78 56 34 12 give 0x12345678. The top byte is cast
// before its shift because a byte promotes to a signed int, and 0x80 or more shifted by 24 would
// not fit in one.
uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
// Stores v low byte first and returns the position after it. A handler can chain calls and return
// the last pointer, from which halMsg_DumpCommandReq works out the reply length. There is no bound
// check here, so the caller must have four bytes of room.
uint8_t* put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  return p + 4;
}

// A half-open address range: first belongs to it, end does not.
struct Window {
  uint32_t first, end;
};

// True when the whole range fits inside one window; a range that runs from one window into the
// next is refused even if the two touch. The length is compared with the space left up to end,
// since address + len could wrap. For a window ending at 0xfb290000, address 0xfb28fffc leaves 4
// bytes: a length of 4 passes and 8 does not.
bool in(const Window* w, size_t n, uint32_t address, uint32_t len) {
  for (size_t i = 0; i < n; ++i)
    if (address >= w[i].first && address < w[i].end && len <= w[i].end - address) return true;
  return false;
}

// Gate for the commands that take a register address from the host. On false the callers return
// the reply pointer unmoved, so the host gets status 0 with a data length of 0 and the reason
// appears only in the log.
bool register_allowed(tHalMacContext* pMac, uint32_t address) {
  if (WLAN_Util_IsCoreRegister(address)) return true;
  HAL_LOG(pMac, 1, "register 0x%x is outside the WLAN register windows: refused", address);
  return false;
}

// Device memory a command may reach: the WLAN core's shared memory (the memory map's
// regions and local packet memory), CMEM and the packet memory; never the encryption
// unit's key, MIC-key and replay-counter tables.
bool memory_allowed(tHalMacContext* pMac, uint32_t address, uint32_t len) {
  // May be 0 when the memory map has no packet memory. The window built from it would then cover
  // addresses 0 to 0x3ffff, so the check below passes a count of 2 and leaves that last window
  // out. It must stay last in the array for this to work.
  const uint32_t packet = halMemMap_Get(pMac, MEMMAP_PACKET_MEMORY);
  const Window areas[] = {{HAL_MEMMAP_BASE, 0xfb29e000}, {0xfb280000, 0xfb290000}, {packet, packet + 0x40000}};
  // The order of the tests matters for the code below: once in() has accepted the range, address +
  // len is at most the window's end and cannot wrap. A length of 0 is refused here, so callers
  // need no test of their own for an empty request.
  if (len == 0 || !in(areas, packet ? 3 : 2, address, len) || !chip_ram_mapped(address, len)) {
    HAL_LOG(pMac, 1, "device memory 0x%x (%d bytes) is outside the WLAN device areas: refused", address, len);
    return false;
  }
  // Each table's size is read from the map slot four after its base, so the slot numbering has to
  // keep that distance. A table of size 0 is skipped.
  for (uint32_t slot : {MEMMAP_KEY_DESC, MEMMAP_MIC_KEY, MEMMAP_REPLAY}) {
    const uint32_t base = halMemMap_Get(pMac, slot), size = halMemMap_Get(pMac, slot + 4);
    // Two half-open ranges overlap when each starts before the other ends. With a table at 0x1000
    // of 0x100 bytes, a request at 0xff0 for 0x20 bytes ends at 0x1010 and is refused, while one
    // for 0x10 bytes ends exactly at 0x1000 and passes.
    if (size && address < base + size && base < address + len) {
      HAL_LOG(pMac, 1, "device memory 0x%x holds keys: refused", address);
      return false;
    }
  }
  return true;
}

// Answers with the four bytes of the register's value, or with no data when the address is
// refused.
uint8_t* read_register(tHalMacContext* pMac, uint32_t a1, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  if (!register_allowed(pMac, a1)) return reply;
  uint32_t value = 0;
  halReadRegister(pMac, a1, &value);
  HAL_LOG(pMac, 1, "Register = 0x%X, Value = 0x%08x\n", a1, value);
  return put32(reply, value);
}

// Reads the register back after the write, so the log shows what the register now holds, which
// need not equal a2. The reply stays empty even on success.
uint8_t* write_register(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t, uint32_t, uint8_t* reply) {
  if (!register_allowed(pMac, a1)) return reply;
  halWriteRegister(pMac, a1, a2);
  uint32_t value = 0;
  halReadRegister(pMac, a1, &value);
  HAL_LOG(pMac, 1, "Register Value Written = 0x%08x\n", value);
  return reply;
}

// Reads a2 words from a1 in rows of a3 words, logs each row and copies the words to the reply
// while there is room. The row size affects the amount read as well as the log, because the count
// is rounded up to whole rows.
uint8_t* read_memory(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t, uint8_t* reply) {
  HAL_LOG(pMac, 1, "finally working on memory\n");
  if (a1 == 0) {
    HAL_LOG(pMac, 1, "Invalid address 0x%08x\n", a1);
    return reply;
  }
  // Rounds down to a word boundary: 0x1003 reads from 0x1000.
  const uint32_t address = a1 & ~3u;
  // Any block size other than 4 or 2 falls back to one word per row.
  const uint32_t per_row = a3 == 4 ? 4 : a3 == 2 ? 2 : 1;
  // Rounded up to whole rows: 5 words in rows of 4 become 2 rows, so 8 words are read, logged and
  // returned.
  const uint32_t rows = per_row == 4 ? (a2 + 3) / 4 : per_row == 2 ? (a2 + 1) / 2 : a2;
  // Computed in 64 bits because the product can pass 32. With one word per row, 0x40000001 rows
  // make 0x100000004 bytes; in 32 bits that would be 4, and the range check would approve 4 bytes
  // while the loop went on for all the rows.
  const uint64_t bytes = uint64_t{rows} * per_row * 4;
  // The check covers the rounded start and the rounded-up size, which is exactly what the loop
  // reads, so the rows need no check of their own.
  if (bytes > 0xffffffffu || !memory_allowed(pMac, address, static_cast<uint32_t>(bytes))) return reply;
  uint8_t* out = reply;
  uint32_t read = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    uint32_t w[4] = {};
    const uint32_t row_addr = address + r * per_row * 4;
    halReadDeviceMemory(row_addr, w, per_row * 4);
    read += per_row * 4;
    if (per_row == 4) {
      halLog(pMac, 1, "0x%08x:  %08x %08x %08x %08x\n", row_addr, w[0], w[1], w[2], w[3]);
      // A four-word row is logged a second time byte by byte in memory order; b starts again from
      // 0 on every row, so the index is relative to the row's address.
      for (uint32_t b = 0; b < 16; ++b)
        HAL_LOG(pMac, 1, "mem%d Value = 0x%08x\n", b, static_cast<uint32_t>(reinterpret_cast<uint8_t*>(w)[b]));
    } else if (per_row == 2) {
      halLog(pMac, 1, "0x%08x:  %08x %08x\n", row_addr, w[0], w[1]);
    } else {
      halLog(pMac, 1, "0x%08x:  %08x\n", row_addr, w[0]);
    }
    // Words that no longer fit in HAL_DUMP_REPLY_BYTES are left out of the reply, but the loop
    // over the rows goes on and still logs them. halMsg_SendDumpCommandRsp may shorten the reply
    // once more to HAL_DUMP_REPLY_MAX.
    for (uint32_t k = 0; k < per_row; ++k)
      if (out + 4 <= reply + HAL_DUMP_REPLY_BYTES) out = put32(out, w[k]);
  }
  HAL_LOG(pMac, 1, "debug Value = ?%d \n", read);
  return out;
}

// Here a2 is a length in bytes and the address is used as given, unlike read_memory, which counts
// words and aligns the address. The shared check also keeps this command from clearing the key and
// replay-counter tables.
uint8_t* zero_memory(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t, uint32_t, uint8_t* reply) {
  if (memory_allowed(pMac, a1, a2)) halZeroDeviceMemory(a1, a2);
  return reply;
}

// Being a handler, it makes the dispatcher answer status 0 with no data; an id with no handler in
// the table gets status 5 instead.
uint8_t* unsupported(tHalMacContext* pMac, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  HAL_LOG(pMac, 1, "Unsupported dump command");
  return reply;
}

// Keeps an id known to the dispatcher without doing anything: the host sees success and an empty
// reply, not the failure given to an unknown command.
uint8_t* no_effect(tHalMacContext*, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* reply) { return reply; }

uint8_t* log_mask(tHalMacContext*, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t, uint8_t* reply) {
  WLAN_LogSetMask(a1, a2, a3);
  return reply;
}

// The module number selects one word in a row of registers starting at HAL_BMU_MODULE_RSV, so it
// has to be bounded before it becomes part of an address.
uint8_t* bmu_threshold(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t, uint8_t* reply) {
  if (a1 >= HAL_BMU_MODULES) {
    HAL_LOG(pMac, 1, "BMU module %d is not one of the %d: refused", a1, HAL_BMU_MODULES);
    return reply;
  }
  // The PDU threshold goes in the upper half and the BD threshold in the low 11 bits: BD 10 and
  // PDU 20 give 0x14000a. A BD value of 0x800 is cut to 0, and bits 11 to 15 stay clear.
  const uint32_t value = a3 << 16 | (a2 & 0x7ff);
  WLAN_Util_RegWrite(HAL_BMU_MODULE_RSV + 4 * a1, value);
  HAL_LOG(pMac, 1, "Setting BD_PDU_threshold%d to 0x%x \n", a1, value);
  return reply;
}

// Logs the 128 bytes of a BD as eight lines of four words. The index is cut to 11 bits for the
// address lookup but logged as passed in. Nothing is read when the lookup gives 0 or the memory is
// not mapped.
void print_bd(tHalMacContext* pMac, uint32_t bd) {
  const uint32_t addr = halBmu_BdIdxToAddr(pMac, bd & 0x7ff);
  HAL_LOG(pMac, 1, "BD Index %d pBd = 0x%x", bd, addr);
  if (!addr || !chip_ram_mapped(addr, 128)) return;
  // Drops cached lines before the read, so that the words shown come from memory as the hardware
  // left it and not from an older cached copy.
  PwrSaveUtility_CacheInvalidateAddr(addr, 128);
  uint32_t w[32];
  halReadDeviceMemory(addr, w, sizeof w);
  for (uint32_t i = 0; i < 32; i += 4) HAL_LOG(pMac, 1, "0x%08x 0x%08x 0x%08x 0x%08x\n", w[i], w[i + 1], w[i + 2], w[i + 3]);
}

// Logs the queue's count, head and tail and then the BD at its head; the count of WQ0 is logged as
// well, whichever queue was asked for. The results go to the log alone, so the reply is empty.
uint8_t* wq_head(tHalMacContext* pMac, uint32_t a1, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  if (a1 >= HAL_BMU_NUM_WQS) {
    HAL_LOG(pMac, 1, "WQ %d is not one of the %d: refused", a1, HAL_BMU_NUM_WQS);
    return reply;
  }
  uint32_t n0 = 0, n = 0, head = 0, tail = 0;
  bmuCommand_read_wq_nr(pMac, 0, &n0);
  HAL_LOG(pMac, 1, "Num of BDs in WQ0 = %x", n0);
  bmuCommand_read_wq_nr(pMac, a1, &n);
  bmuCommand_read_wq_head(pMac, a1, &head);
  bmuCommand_read_wq_tail(pMac, a1, &tail);
  HAL_LOG(pMac, 1, "Num of BDs in WQ%d = %x", a1, n);
  HAL_LOG(pMac, 1, "WQ %d: Head 0x%x \n", a1, head);
  HAL_LOG(pMac, 1, "WQ %d: Tail 0x%x \n", a1, tail);
  print_bd(pMac, head);
  return reply;
}

// Both limits are needed before print_bd, which keeps only 11 bits of the index: without the upper
// one a request for 2049 would show BD 1. Index 0 is refused because get_bd's callers use it to
// mean that no BD was obtained.
uint8_t* bd_print(tHalMacContext* pMac, uint32_t a1, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  if (a1 == 0 || a1 >= HAL_BMU_NUM_BDS) {
    HAL_LOG(pMac, 1, "BD %d is not a BD index: refused", a1);
    return reply;
  }
  print_bd(pMac, a1);
  return reply;
}

// The bound keeps the shift below defined, since shifting a 32-bit value by 32 or more is not.
uint8_t* disable_wq(tHalMacContext* pMac, uint32_t a1, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  if (a1 >= 32) {
    HAL_LOG(pMac, 1, "WQ %d is beyond the 32-bit disable mask: refused", a1);
    return reply;
  }
  // Reads the mask and adds one bit, so queues that are already disabled stay so: queue 5 adds
  // 0x20. This command has no way to clear a bit again.
  WLAN_Util_RegWrite(HAL_BMU_DISABLE_WQ_DA, WLAN_Util_RegRead(HAL_BMU_DISABLE_WQ_DA) | 1u << a1);
  HAL_LOG(pMac, 1, "WQ%d disabled RWLAN_BMU_DISABLE_WQ_DA_REG 0x%x", a1, WLAN_Util_RegRead(HAL_BMU_DISABLE_WQ_DA));
  return reply;
}

uint8_t* coherency_stats(tHalMacContext* pMac, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  halLog(pMac, 1, "RXP Memory Write Coherency workaround invoked %d time(s) successfully.\n",
         pMac->hal.bmuRecovery.coherencyRecoveries);
  return reply;
}

uint8_t* insert_reg(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint8_t* reply) {
  halRegBckup_InsertRegEntry(pMac, a1, a2, a3, a4);
  return reply;
}

uint8_t* rssi_regs(tHalMacContext* pMac, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  HAL_LOG(pMac, 1, "rssi command not supported- FIXME");
  return reply;
}

// Fetches a BD index by reading a register and keeps the low 11 bits; callers test for 0 as
// "none". Each read counts as a new request: trigger_coherency reads one address three times to
// get three BDs, so do not read again just to log the value. The caller passes its own function
// name and line so that the trace entry points to it.
uint32_t get_bd(uint32_t address, const char* function, uint32_t line) {
  const uint32_t bd = WLAN_Util_RegRead(address) & 0x7ff;
  halBmu_TraceCommand(function, line, 0x2c, bd, 0xdead);
  return bd;
}

// Provokes a BMU error in the way a1 selects: 0 writes BD index 0 to a BMU register, 1 switches
// error recovery off, 2 overwrites the BD/PDU base register and then handles a BD. Other values do
// nothing. The changes made by 1 and 2 are not undone here, so the device is meant to be left
// disturbed.
uint8_t* trigger_bmu_error(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t, uint32_t, uint8_t* reply) {
  if (a1 == 0) {
    WLAN_Util_RegWrite(0xfb800c00, 0);
    HAL_LOG(pMac, 1, "TriggerBmuError: Trigerring BMU error by pushing BD index %d to BTQM\n", 0);
  } else if (a1 == 1) {
    gHalBmuTrace.recoveryDisabled = 1;
  } else if (a1 == 2) {
    halLog(pMac, 1, "Writing address 0x%x to register ", HAL_BMU_CMEM_BASE);
    // The base is replaced before the BD is fetched, so the fetch and whatever a2 selects both run
    // with the altered base.
    WLAN_Util_RegWrite(HAL_BMU_CMEM_BASE, 0xa28a500);
    halLog(pMac, 1, "Readback from BD_PDU_BASE_ADDR_LOCAL 0x%x ", WLAN_Util_RegRead(HAL_BMU_CMEM_BASE));
    const uint32_t bd = get_bd(0xfb81022c, __func__, __LINE__);
    halLog(pMac, 1, "get bd0x%x ", bd);
    // The value of a2 decides where the BD goes: 1 releases it, 2 pushes it to queue 24 and 3 to
    // queue 23. With any other value it is only logged. Index 0 skips all three.
    if (bd && a2 == 1) halBmu_ReleaseBd(bd);
    if (bd && a2 == 2) bmuCommand_push_wq(pMac, 24, bd);
    if (bd && a2 == 3) bmuCommand_push_wq(pMac, 23, bd);
  }
  return reply;
}

// Builds a chain of three BDs and then breaks it on purpose before releasing it, so that the
// pointers in memory disagree with what the release command is told.
uint8_t* trigger_coherency(tHalMacContext* pMac, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  // The declarators are evaluated from left to right, so the three BDs are fetched, and traced, in
  // the order of their names.
  const uint32_t bd1 = get_bd(0xfb81082c, __func__, __LINE__), bd2 = get_bd(0xfb81082c, __func__, __LINE__),
                 bd3 = get_bd(0xfb81082c, __func__, __LINE__);
  HAL_LOG(pMac, 1, "bdPduIdx1 %d bdPduIdx2  %d bdPduIdx3 %d", bd1, bd2, bd3);
  // Links bd1 to bd2 and bd2 to bd3, and ends the chain with 0.
  bmuCommand_write_bd_pointer(pMac, bd1, bd2);
  bmuCommand_write_bd_pointer(pMac, bd2, bd3);
  bmuCommand_write_bd_pointer(pMac, bd3, 0);
  // Picks a neighbour of bd2 that stays at or below 1023: 5 gives 6, and 1023 gives 1022. It
  // always differs from bd2, so the write below leaves bd1 pointing to the wrong BD.
  const uint32_t t = bd2 + 1 > 1023 ? bd2 - 1 : bd2 + 1;
  HAL_LOG(pMac, 1, "tempBdPduIdx %d ", t);
  bmuCommand_write_bd_pointer(pMac, bd1, t);
  // The release still names bd1 and bd3 as the ends, as if the first link had not been changed.
  bmuCommand_release_pdu(pMac, 3, 0, bd1, bd3);
  return reply;
}

// Runs when the timer started by data_abort expires and raises the fatal error. Neither argument
// is used.
void abort_expired(void*, palTimer*) {
  ERR_FATAL_FILE("halLogDump", "dump command 26: data abort", 0, 0, 0);
}

// Two commands in one. A nonzero a2 is stored as the cached message and no timer is started,
// whatever a1 holds. With a2 at 0 a fatal error is scheduled after a1 milliseconds, or 250 when a1
// is 0. The delay leaves time for the dispatcher to send its response, which it does after this
// handler returns.
uint8_t* data_abort(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t, uint32_t, uint8_t* reply) {
  tHalDumpState& d = pMac->hal.dump;
  if (a2 != 0) {
    d.cachedMsg = a2;
    HAL_LOG(pMac, 1, "Cached message %d", a2);
    return reply;
  }
  const uint32_t ms = a1 ? a1 : 250;
  // The timer is allocated once and kept in the dump state, so a later command starts the same one
  // again. If the allocation fails, nothing is stored and the next command tries afresh.
  palTimer* t = static_cast<palTimer*>(d.abortTimer);
  if (!t && palTimerAlloc(&t, 0, abort_expired, pMac) != PAL_STATUS_SUCCESS) return reply;
  d.abortTimer = t;
  palTimerStart(t, ms);
  HAL_LOG(pMac, 1, "data abort in %d msec", ms);
  return reply;
}

// Builds a host message and passes it straight to the host-message handler, in the caller's
// context: type 131 with 16 bytes when a1 is 1, type 132 with 9 bytes for any other value. The
// buffer is not freed here after the call. Compare motion_event, which queues its message.
uint8_t* suspend_resume(tHalMacContext* pMac, uint32_t a1, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  const bool suspend = a1 == 1;
  uint8_t* m = halUtil_NewHostMsg(pMac, suspend ? 131 : 132, suspend ? 16 : 9);
  if (!m) {
    HAL_LOG(pMac, 1, "Memory Allocation Failed!");
    return reply;
  }
  if (!suspend) m[2] = 0xff, m[3] = 0x7f;
  halHandleUmacMsg(pMac, m, suspend ? 16 : 9);
  return reply;
}

// Fills a 128-byte descriptor for one station and writes it to a BD taken for the purpose. The
// station number is used both as a bit position and as an index into the descriptor, so the bound
// protects both.
uint8_t* flow_control_frame(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t, uint8_t* reply) {
  if (a1 >= 32) {  // the descriptor's station mask has 32 bits
    HAL_LOG(pMac, 1, "station %d beyond the flow-control mask: refused", a1);
    return reply;
  }
  uint32_t bd = 0;
  // Tries up to 100 times with a pause of 1000 microseconds after each failure, so the command can
  // hold its caller for about 100 ms when no BD is free. The first nonzero index ends the loop.
  for (uint32_t attempt = 0; attempt < 100 && bd == 0; ++attempt) {
    bd = get_bd(0xfb81082c, __func__, __LINE__);
    if (!bd) palSleepUs(1000);
  }
  if (!bd) {
    HAL_LOG(pMac, 1, "no BD for the flow-control frame after 100 attempts");
    return reply;
  }
  const uint32_t addr = halBmu_BdIdxToAddr(pMac, bd);
  uint8_t d[128] = {};
  d[0] = 1u << 3;
  d[3] = 5;
  d[14] = 40;
  d[15] = 12;
  d[16] = 12 | 1;
  d[17] = 0;
  put32(d + 40, 1u << a1);
  d[43] = static_cast<uint8_t>(a3);
  // One threshold byte per station, starting at byte 44: station 31 lands on byte 75, well inside
  // the 128.
  d[44 + a1] = static_cast<uint8_t>(a2);
  PwrSaveUtility_CacheInvalidateAddr(addr, 128);
  halWriteDeviceMemory(addr, d, sizeof d);
  HAL_LOG(pMac, 1, "bdIdx=%d, addr=0x%x, staIdx=%d, memTh=%d, fcConfig=0x%x\n", bd, addr, a1, a2, a3);
  halBmu_ReleaseBd(bd);  // the frame is never queued: the BD goes back
  return reply;
}

// For a1 from 0 to 3 the low bit of a2 sets or clears that one flag: flags 0101 with a1 = 1 and a2
// = 1 become 0111. A value of 32 changes all four flags together. A value of 4 touches no flag and
// dumps the debug counters instead. Since only bit 0 of a2 counts, 2 clears a flag.
uint8_t* dbg_flags(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t, uint32_t, uint8_t* reply) {
  if (a1 <= 3) {
    pMac->halDbgFlags = (pMac->halDbgFlags & ~(1u << a1)) | (a2 & 1) << a1;
  } else if (a1 == 32) {
    pMac->halDbgFlags = (pMac->halDbgFlags & ~0xfu) | ((a2 & 1) ? 0xfu : 0);
  } else if (a1 == 4) {
    halDebug_DumpDebugCounters(pMac, 0, a2);
  }
  return reply;
}

// Keeps the limit in the dump state and also writes it to the table entry of the BSSs selected by
// a2. The value is cut to 8 bits, so 256 is stored as 0; the log shows the cut value.
uint8_t* max_ps_poll(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t, uint32_t, uint8_t* reply) {
  pMac->hal.dump.maxPsPoll = static_cast<uint8_t>(a1);
  halDump_ForSelectedBss(pMac, a2, [a1](uint32_t b) {
    hal_table::g_bss[b].psParams.ucMaxPsPollBeforePm0 = static_cast<uint8_t>(a1);
  });
  HAL_LOG(pMac, 1, "Max Ps Poll being set to %d\n", a1 & 0xff);
  return reply;
}

// Sets the flag whatever the arguments are; this command cannot clear it.
uint8_t* only_vsta(tHalMacContext* pMac, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  pMac->hal.dump.useOnlyVsta = 1;
  return reply;
}

uint8_t* nat_keepalive(tHalMacContext* pMac, uint32_t a1, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  pMac->hal.dump.natKeepAliveFilter = a1 != 0;
  HAL_LOG(pMac, 1, " NAT KeepAlive Msg Filter =%s \n", a1 ? "Enabled" : "Disabled");
  return reply;
}

uint8_t* hw_counters(tHalMacContext* pMac, uint32_t a1, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  switch (a1) {
    case 0:
      WLAN_LOG(WLAN_MODULE_HAL, 1, "Resetting the counters...");
      halDebug_ResetCounters();
      break;
    case 1:
      halDebug_ReadCounter(pMac);
      break;
    case 2:
      WLAN_LOG(WLAN_MODULE_HAL, 1, "Enable resetting of counters...");
      halDebug_EnableCounters(pMac);
      break;
    case 3:
      WLAN_LOG(WLAN_MODULE_HAL, 1, "Disable resetting of counters...");
      // Switching off uses the same call as switching on, with a null context in place of pMac.
      halDebug_EnableCounters(nullptr);
      break;
    default:
      WLAN_LOG(WLAN_MODULE_HAL, 1, "Invalid arg %d ", a1);
      break;
  }
  return reply;
}

// Switches two registers between an inspection setting and the normal one. Switching off rewrites
// the first from a constant but the second from shadow1878, so that shadow must hold the normal
// value; switching on therefore leaves it untouched.
uint8_t* dpu_err_inspection(tHalMacContext* pMac, uint32_t a1, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  pMac->hal.dump.dpuErrInspection = a1 != 0;
  if (a1) {
    WLAN_Util_RegWrite(0xfb081820, 0x9fffff);
    WLAN_Util_RegWrite(HAL_DPU_CFG_1878, 0xfff80001u);
    HAL_LOG(pMac, 1, "Enable DPU ERR packet inspection");
  } else {
    WLAN_Util_RegWrite(0xfb081820, 0x808040);
    WLAN_Util_RegWrite(HAL_DPU_CFG_1878, pMac->hal.dpu.shadow1878);
    HAL_LOG(pMac, 1, "Disable DPU ERR packet inspection");
  }
  return reply;
}

// --- Rates, PHY, SAP and MCC ------------------------------------------------------------

uint8_t* weak_link(tHalMacContext* pMac, uint32_t a1, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  // Only 16 bits are kept: 65536 is stored as 0, which the command's title gives as "disable".
  pMac->hal.raGlobal.weakLinkFailThresh = static_cast<uint16_t>(a1);
  return reply;
}

// Shared answer of the two calibration commands. The log line carries this helper's name and line
// number for both, so the text in what is the part that tells them apart.
uint8_t* no_rf_board(tHalMacContext* pMac, const char* what, uint8_t* reply) {
  halLog(pMac, 1, "%s: %d: Cannot execute %s for non RF boards\n", __func__, __LINE__, what);
  return reply;
}
uint8_t* rx_dco_cal(tHalMacContext* pMac, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  return no_rf_board(pMac, "rx dco cal", reply);
}
uint8_t* fw_init_cal(tHalMacContext* pMac, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  return no_rf_board(pMac, "Firmware init cal", reply);
}

uint8_t* obsolete(tHalMacContext* pMac, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  HAL_LOG(pMac, 1, "Obsolete dump command \n");
  return reply;
}

// The chain selection is only checked: valid pairs program nothing.
uint8_t* chain_select(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t, uint32_t, uint8_t* reply) {
  const uint8_t tx = static_cast<uint8_t>(a1), rx = static_cast<uint8_t>(a2);
  if (tx > 1 || rx > 1) HAL_LOG(pMac, 1, "Incorrect Tx/Rx chain selection");
  return reply;
}

// Writes the whole register, not a single bit: 2 for any nonzero argument and 1 for 0.
uint8_t* open_tpc_loop(tHalMacContext*, uint32_t a1, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  WLAN_Util_RegWrite(0xfb010008, a1 ? 2 : 1);
  return reply;
}

uint8_t* fw_log_records(tHalMacContext* pMac, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  HAL_LOG(pMac, 1, "[LOG] In Function dump_hal_view_fw_log_records\n");
  return reply;
}

// A motion start (type 250) or stop (251) posted as if the host had sent it.
uint8_t* motion_event(tHalMacContext* pMac, uint32_t a1, uint32_t, uint32_t, uint32_t, uint8_t* reply) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, 8) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 1, "Memory Allocation Failed!");
    return reply;
  }
  uint8_t* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, 8);
  // Both types fit in one byte, and so does the length of 8 at byte 4; the memset has already
  // cleared the higher bytes of the two fields.
  m[0] = a1 ? 250 : 251;
  m[4] = 8;
  // After a successful post the buffer belongs to the work loop and must not be touched here. Only
  // a failed post leaves it with this function, which then has to free it.
  if (!WCONN_Util_PostMsg(gWlanMtpCtx.workloop, WLANMTP_PRI_HOST2HAL, m, 8)) {
    HAL_LOG(pMac, 1, "Queueing motion message failed!");
    palFreeCommandBuff(m);
  }
  return reply;
}

// AIFS: one byte of the DIFS-limit register by priority.
uint8_t* change_aifs(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t, uint32_t, uint8_t* reply) {
  // Bit position of each priority's byte. Priorities share a byte in pairs, 0 with 3, 1 with 2, 4
  // with 5 and 6 with 7, so setting one also changes its partner. Priority 5 with a value of 0x2b
  // clears bits 8 to 15 and puts 0x2b00 there.
  constexpr uint8_t kShift[8] = {24, 16, 16, 24, 8, 8, 0, 0};
  uint32_t v = WLAN_Util_RegRead(0xfb081404);
  if (a1 >= 8)
    HAL_LOG(pMac, 1, "invalid arg1\n");
  else
    v = (v & ~(0xffu << kShift[a1])) | (a2 & 0xff) << kShift[a1];
  // Also reached with an invalid priority; v is then still the value just read, so the register
  // gets its own content back.
  WLAN_Util_RegWrite(0xfb081404, v);
  return reply;
}

}  // namespace

// The 181 records in table order: 13 group titles (no handler) and the commands.
const tHalDumpCmd halDumpCmdTable[] = {
    {0, "HAL Specific (50-299)", nullptr},
    {0, "HAL Basic Procedures (60-80)", nullptr},
    {7, "HAL:Read Register <address>", read_register},
    {8, "HAL:Write Register <address> <value>", write_register},
    {9, "HAL:Read Memory <address> <# of dwords> <1/2/4 block>", read_memory},
    {10, "HAL.Basic: zero memory arg1 = address, arg2 = length", zero_memory},
    {11, "HAL:Set CFG <cfg> <value>", unsupported},
    {12, "HAL:Get CFG <cfg>", unsupported},
    {13, "HAL:Enable log level <module> <level> <0/1>", log_mask},
    {14, "HAL:Print MTU params", dump_printMtu},
    {15, "HAL:Print STA table", dump_printStaTable},
    {16, "HAL:Print DPU idx/signature <staId>", dump_staSignature},
    {17, "HAL:Print BMU Info", dump_bmuInfo},
    {18, "HAL:set BMU threshold <idx> <bd> <pdu>", bmu_threshold},
    {19, "HAL:Print BMU all WQ head", dump_bmuWqHead},
    {20, "HAL:Print BMU WQ head <wq>", wq_head},
    {21, "HAL:Print BD <bd>", bd_print},
    {22, "HAL:disable wq <wq>", disable_wq},
    {23, "HAL:Trigger BMU error", trigger_bmu_error},
    {24, "HAL:Trigger BMU HW coherency error", trigger_coherency},
    {25, "HAL:Dump BMU HW coherency recovery stats", coherency_stats},
    {26, "HAL:Trigger DataAbort (Null pointer dereference)", data_abort},
    {27, "Start sending Speculative Ps-Polls <bssIdx> <svc_intv> <susp_intv> <ac_mask>", dump_startSpecPsPoll},
    {28, "Stop sending Speculative Ps-Polls <bssIdx>", dump_stopSpecPsPoll},
    {29, "Get Number of Frames in BTQM <staIdx>", dump_btqmFrames},
    {31, "TDLS Off Channel Init (31)", dump_tdlsOffChannelInit},
    {32, "TDLS Off Channel Send Switch Request (32)", dump_tdlsSwitchReq},
    {33, "TDLS Off Channel Send Switch Response (33)", dump_tdlsSwitchRsp},
    {34, "TDLS Off Channel Set switch time and timeout(34)", dump_tdlsTiming},
    {35, "TDLS PUAPSD Handlers (35)", dump_tdlsPuapsd},
    {36, "TDLS Peer Traffic Indication Message (36)", dump_tdlsPti},
    {37, "IBSS: Get IBSS Peer Info <bssIdx> <allSta> <staIdx>", dump_ibssPeerInfo},
    {39, "RA - Enable RMC <staId> <enable>", dump_rmcBcastRate},
    {40, "Send Update Route Table Indication", dump_routeTableInd},
    {41, "Send Suspend/Resume indication to FW", suspend_resume},
    {42, "Read/Reset HW counters <0=reset,1=read,2=enablereset,3=disablereset>", hw_counters},
    {43, "DPU error packet inspection <enable/disable>", dpu_err_inspection},
    {44, "IBSS: Dump RSSI and Table <bssIDx> <staIDx/0xFF for all STA>", dump_ibssRssi},
    {45, "OBSS scan: start scan ", dump_obssScan},
    {50, "HAL.Basic: pMac size details", dump_pMacSize},
    {55, "send flow contorl frame to fw <staIdx> <memUsage Threshold> <fcConfig>", flow_control_frame},
    {56, "add sta with Uapsd <staType> <staNum> <bssIdx> <uapsdAcMask>", no_effect},
    {57, "update probe response template <bssIdx>", no_effect},
    {59, "update UAPSD setting for a peer station(staIdx, uapsdACMask, maxSpLen)", no_effect},
    {60, "Test AddSta (staType, staId, bssId, qos_11n)", no_effect},
    {61, "Test DelSta (staId)", no_effect},
    {62, "Test AddBss (bssType, bssId)", no_effect},
    {63, "Test DelBss (bssId)", no_effect},
    {64, "Show all descriptors", dump_showDescr},
    {66, "update beacon template (bssIdx)", dump_sendBeaconReq},
    {69, "set link state of a bss (bssIdx, link sate <= 13)", no_effect},
    {0, "Multi-BSS Info (70-80)", nullptr},
    {70, "Print current active Bss information", dump_bssTable},
    {71, "handle_antenna_diversity_cmd", dump_antennaCmd},
    {72, "Enable/disable halDbgFlags", dbg_flags},
    {73, "Enable/Disable Reliable Mcast <enable=1/Disable=0>, <staIdx> <rate-Idx>", dump_reliableMcast},
    {74, "dump_hal_handle_asd_cmd", dump_asdCmd},
    {75, "Hal mcast rate update <Mbpsx10> <Mbpsx10>", dump_mcastRateUpdate},
    {76, "Hal ExtScan start Req", dump_extScanStart},
    {77, "Hal ExtScan result ind", dump_extScanResult},
    {78, "Reliable Mcast Reselect-leader based on PER <MaxBlacklistCount><MinBlacklistCount>, <MinBadPeriod>, <WhiteListRssiThreshold>", dump_leaderParams},
    {0, "PowerSave (90-100)", nullptr},
    {90, "Chip No Power down Control <Enable: 1/0><PowerMode: 0-BMPS, 1-IMPS>", dump_chipNoPowerDown},
    {91, "Set Max Ps Poll <0-255>, <bssIdx>", max_ps_poll},
    {92, "Set MPDU in AMPDU limit", dump_mpduInAmpdu},
    {93, "Set timeouts of Fw <DUMP CMD TYPE><Value><bssIdx>", dump_fwTimeouts},
    {94, "Set Sleep Times of Fw <DUMP CMD TYPE><Value><bssIdx>", dump_fwSleepTimes},
    {95, "Enable BcnFilter <0/1> RssiMonitor <0/1><bssIdx>", dump_bcnFilter},
    {96, "HAL.FW: Stop the FW heartbeat", no_effect},
    {97, "HAL.FW: toggle RfXo at FW", no_effect},
    {98, "HAL.FW: Insert ADU-reinit regEntry <index><Addr><value><hostfilled>", insert_reg},
    {99, "dump RSSI register values>", rssi_regs},
    {100, "Dump Power-save Counters>", no_effect},
    {101, "ap link monitor at FW <1/0>, <bssIdx>", dump_apLinkMonitor},
    {102, "ap unknown addr2 handling at FW <1/0>, <bssIdx>", dump_apUnknownAddr2},
    {103, "dump FW stat", dump_fwStats},
    {104, "Use Only Vsta", only_vsta},
    {0, "Offload(105-115)", nullptr},
    {105, "Dump to enable/disable NAT KeepAlive flt <enable =1>", nat_keepalive},
    {106, "Tidelink config", dump_tideLink},
    {107, "Add/Delete TX ptrns <add 1/delete 0><ptrn id><intervalMsec>", dump_txPattern},
    {108, "Dump IMPS/BMPS configuration", dump_pwrSaveConfig},
    {109, "Set bcnMissCount for ERR FATAL <bmisscnt>", dump_bcnMissFatal},
    {127, "HAL: enable/disable BA activity check timer. arg1 = enable(1)/disable(0)", no_effect},
    {128, "Change SIFS time (128)<SIFS register READ/WRITE (1/0)> <STAID> <SIFS (in us)>. If SIFS =0 default will be set  <ar4> non-11A SIFS", dump_changeSifs},
    {0, "RateAdaptation (179-220)", nullptr},
    {179, "HAL.RATE: Set STA 40M Rate <staid> <PriRateIdx> <SecRateIdx> <TerRateIdx>", dump_staRate40},
    {180, "HAL.RATE: Set STA 20M Rate <staid> <PriRateIdx> <SecRateIdx> <TerRateIdx>", dump_staRate20},
    {181, "HAL.RATE: Get STA 20/40/80M Rate <staid> <20M(0) 40M(1) 80M(2)>", dump_getStaRate},
    {182, "HAL.RATE: Enable/Disable RA Global rates <0: disable, 1:enable>  <tpeRateStart> <tpeRateEnd>", dump_enableRates},
    {195, "HAL.RATE: Set Global RA cfg <0: show help, [id] >  <value>", dump_raGlobalCfg},
    {200, "HAL.RATE: Dump STA rate info <startStaIdx> <endStaIdx>", dump_raStaRates},
    {202, "HAL.RATE: Dump HAL rate table & Tx pkt cnt", dump_raRateTable},
    {203, "HAL.RATE: Dump STA supported/valid/retry rates <staid>", dump_raStaRateInfo},
    {204, "HAL.RATE: Dump HAL sampling rate table <bssIdx> <start rate index> <maxLowRate> <maxHighRate>", dump_raSamplingTable},
    {205, "HAL RATE: Dump the TPE rate entry <rateIndex>", dump_tpeRateEntry},
    {206, "HAL.RATE: Enable/Disable periodic RA <1=Enable, 0=Disable>", dump_periodicRa},
    {207, "HAL.RATE: Get the stats <staid>", dump_raStats},
    {208, "HAL.RATE: force transmit power idx <pwrIdx> <bssIdx>", dump_forcePwrIdx},
    {209, "HAL.RATE: update rate command table", dump_updateRateTable},
    {210, "HAL.RATE: dump rate to power", dump_r2pTable},
    {211, "HAL.RATE: Enable/Disable RA logging <staId> <1=Enable,0=Disable>", dump_raLogging},
    {212, "HAL.RATE: Tx channel capacity", dump_txCapacity},
    {213, "ADAPT.TH: <arg1=subcmd> - look at ath_if for subcmd ids", dump_athCmd},
    {214, "HAL.RATE: Enable/Disable weak link notification <0=Disable, non-zero value=no.of Tx failure>", weak_link},
    {0, "WLAN Tx Pwr Mgr (216-219)", nullptr},
    {216, "Set the Constraint (216) <BSS Index 0-2> <constraint 0-5, 8-10> <txPwrDbm>", dump_setConstraint},
    {217, "Apply the Constraints (217) <BSS Index 0-2>", dump_applyConstraints},
    {218, "Get the Current Tx Pwr in DBM (218)", dump_currentTxPwr},
    {219, "Set/Reset the SAR Constraint (219) <0 or 1>", dump_sarConstraint},
    {220, "Set Fix power(dbm) in TPE <staIdx> <Powervalue> <islowPower><PowerIndexforLowPower> ", dump_fixTxPower},
    {221, "Fix 2.4 Ghz 11b tertiary rate to 1 MB, and for non 11B (BSS) to lowest supported rate (220)", dump_fixTertiaryRate},
    {0, "RXP (220-224)", nullptr},
    {222, "HAL.RXP: Print hardware's RXP Binary Search Table", dump_rxpSearchTable},
    {223, "HAL.RXP: set BSS_TSF mode <bssIdx 0-2> <mode 0-3>", dump_rxpTsfMode},
    {0, "WLAN Tx Pwr Mgr Extended (225-229)", nullptr},
    {225, "Get the Global constraints (225)", dump_globalConstraints},
    {226, "Get the Local constraints per BSS (226) <BSS Index 0-1>", dump_localConstraints},
    {227, "Get the Sw Template Rate Idx/ Tx Pwr Idx (227) <BssIdx> <type> <subtype> <0-Rate, 1-TxPwr>", dump_swTemplate},
    {0, "HAL Phy (234-249)", nullptr},
    {234, "Tune RF Channel 1", dump_tuneRf},
    {235, "Init Rx DCO cal", rx_dco_cal},
    {236, "Firmware init cal", fw_init_cal},
    {237, "Firmware Periodic Channel tuning <1/0>", dump_periodicChanTune},
    {238, "update rate2Pwr table <rateIdx> <dBm> <bssIdx>", dump_rate2Pwr},
    {239, "tpc config cal point <freqIdx><pointIdx><PADC><outputPwr upto two decimals>", obsolete},
    {240, "modify start/end cal frequencies <freqIdx><chanIdx>", no_effect},
    {241, "Configure Tpc", no_effect},
    {242, "dump halPhy regs", dump_phyRegs},
    {243, "halphySetChainSelect<numTx><numRx>", chain_select},
    {244, "getPwr <rateidx><pwrCap>", dump_getPwr},
    {245, "open TPC loop <1/0>", open_tpc_loop},
    {246, "Set open loop gain<rfGgain><digGain>", no_effect},
    {247, "Enable/Disable Wifi direct Low power mode<1/0><StaId>", dump_wfdLowPower},
    {248, "Hal Phy <subcmd> <Index0> <Index1> <Index2>", dump_nvField},
    {249, "Hal Phy <subcmd> <Index0> <Index1> <Index2>", dump_monitorMode},
    {252, "set FW log collection filters (module index, log level, event mask)", no_effect},
    {253, "view FW log collection filters", no_effect},
    {255, "dump FW Logs", fw_log_records},
    {256, "Queue motion event <1/0>", motion_event},
    {257, "Enable/Disable LINK_LAYER_STATS_MEAS logging <1/0>", dump_llStatsLog},
    {0, "SAP (260-269)", nullptr},
    {260, "SAP:Enable/Disable AGC Listen Mode <1/0>", dump_listenMode},
    {266, "SAP:Config AGC Listen Mode <EDET threshold; 128-disable>", dump_listenMode},
    {267, "ap Enable/Disable HW Qos Null Feature at FW <1/0, <bssIdx>", dump_hwQosNull},
    {268, "Change SW MTU DIFS Limit (AIFS value) <UP value> <AIFS value in usecs>", change_aifs},
    {269, "WAPI RX sensitivity test<1/0>", dump_wapiRxSens},
    {269, "WAPI RX sensitivity test<1/0>", dump_wapiRxSens},  // held twice: the first is found
    {0, "802.11ac (270-278)", nullptr},
    {270, "Display Sta table (270)>", dump_staTableDbg},
    {271, "HAL.RATE: Set STA 80M Rate (271) <staid> <PriRateIdx> <SecRateIdx> <TerRateIdx>", dump_staRate80},
    {272, "HAL.RATE: Get PER for 80M Rates (272) <staid> ", dump_tpePer},
    {273, "HAL.RATE: Reset Tpe Stats (273) <staid> ", dump_resetTpeStats},
    {274, "Hal tx timeout(274)", dump_txTimeout},
    {278, "run Link Layer unit test <testId>", dump_llUnitTest},
    {0, "MCC (279-289)", nullptr},
    {279, "MCC Enable Disable Adaptive Features (306 <Feature ID> <Enable/Disable>)", dump_mccFeature},
    {280, "dump MCC statistics (280)", dump_mccStats},
    {281, "run MCC unit test (281)", dump_mccUnitTest},
    {282, "MCC Mem Trace (282) <trigger> <case> <reset counter>", dump_mccMemTrace},
    {283, "tsf/mtu timer synch (283) <0=show, 1=synch>", dump_mccTsfSync},
    {284, "enable(1)/disable(0) <TBTT based schedule> <Dwell Time schedule> event(284)", dump_mccSchedType},
    {285, "set max channel dwell time per bss (285)", dump_mccDwellTime},
    {286, "run event scheduler simulator (286)", no_effect},
    {287, "set credential for MCC (287)", dump_mccCredential},
    {288, "configuration of MCC parameters (288)", dump_mccConfig},
    {289, "MCC Policy Maker Print Cfg(289)", dump_mccPmConfig},
    {290, "MCC Policy Maker Stats (290)", dump_mccPmStats},
    {291, "MCC Policy Maker Inject Channel Switch (291)", dump_mccPmInject},
    {292, "MCC Policy Maker Modify Cfg (292)", dump_mccPmModify},
    {293, "Enable/Disable LPWR(uBSP Transition) (293)", dump_lpwrTransition},
    {294, "Test MIC failure", dump_micFailure},
    {295, "Enable/Disable TxBF feature <enable =1/Disable =0>", dump_txBf},
    {296, "Dump uBSP wlan logs (296)", dump_ubspLog},
    {297, "Dump to enable/disable dynamic Offload", dump_dynOffload},
    {298, "Enable/Disable VHTCB Frame Addr3 workaround <enable =1/Disable =0>", dump_vhtcbAddr3},
    {299, "Dump MEM IRQ Logbuff (299)", dump_memIrqLog},
    {300, "Configure dynamic offload params (300) <bdMinThreshold> <processTimeThreshold> <enPktCntThreshold>", dump_dynOffloadParams},
    {306, "Power manager test command KVT CORE", dump_pmCore},
    {307, "Power manager test command PA", dump_pmPa},
    {308, "Power manager test command PM_SetPowerModeWithOverride", dump_pmOverride},
};
// Taken from the array itself, so the dispatcher's loop follows any change to the table.
const uint32_t halDumpCmdCount = sizeof halDumpCmdTable / sizeof halDumpCmdTable[0];
// Adding or removing a record, a group title included, stops the build until this number is
// changed too.
static_assert(sizeof halDumpCmdTable / sizeof halDumpCmdTable[0] == 181, "the dump table holds 181 records");

// Sends a response of fixed size whatever the data length: type at byte 0, message length at 4,
// status at 8, data length at 12 and data from 16. Returns 5 when no buffer is available and
// otherwise the transport's own result.
uint32_t halMsg_SendDumpCommandRsp(tHalMacContext* pMac, uint32_t status, const uint8_t* data, uint32_t length) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, HAL_DUMP_RSP_LEN) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 1, "Allocation fail tHalDumpCmdRspMsg");
    return 5;
  }
  uint8_t* m = static_cast<uint8_t*>(mem);
  // Clears the reserved bytes and the unused tail, which are sent too and would otherwise carry
  // whatever the pool buffer held before.
  std::memset(m, 0, HAL_DUMP_RSP_LEN);
  m[0] = HAL_DUMP_COMMAND_RSP & 0xff;
  m[1] = HAL_DUMP_COMMAND_RSP >> 8;
  put32(m + 4, HAL_DUMP_RSP_LEN);
  put32(m + 8, status);
  // With a nonzero status neither data nor length is looked at, so the caller may pass a reply
  // buffer that was never written, as the dispatcher does for an unknown command.
  if (status == 0) {
    // Too long a reply is shortened and still reported with status 0; the length field then gives
    // the shortened size, not the one the command produced.
    if (length > HAL_DUMP_REPLY_MAX) {
      HAL_LOG(pMac, 1, "Insufficient buffer. Response truncated");
      length = HAL_DUMP_REPLY_MAX;
    }
    // Split low byte first: a length of 300 (0x12c) is stored as 0x2c and 0x01.
    m[12] = static_cast<uint8_t>(length);
    m[13] = static_cast<uint8_t>(length >> 8);
    if (length) std::memcpy(m + 16, data, length);
  }
  // An answer the transport refuses stays with its sender.
  const uint32_t rc = halSendUmacMsg(pMac, m, HAL_DUMP_RSP_LEN);
  if (rc != 0) palFreeCommandBuff(mem);
  return rc;
}

// Looks up the command, runs its handler, sends the response and frees the request, which it owns
// on every path. The status says whether a handler was found, not whether it did its work: a
// handler that refuses its arguments still yields 0.
uint32_t halMsg_DumpCommandReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  // Checked before the five words at bytes 8 to 27 are read. A short request is dropped with a log
  // line and gets no response, unlike an unknown command, which is answered with status 5.
  if (len < HAL_DUMP_REQ_LEN) {
    HAL_LOG(pMac, 1, "dump command of %d bytes refused", len);
    palFreeCommandBuff(msg);
    return 5;
  }
  const uint32_t id = ld32(m + 8), a1 = ld32(m + 12), a2 = ld32(m + 16), a3 = ld32(m + 20), a4 = ld32(m + 24);
  HAL_LOG(pMac, 1, "Rcvd Dump cmd %d %d %d %d %d", id, a1, a2, a3, a4);
  // Not initialised: only the first length bytes, which the handler has written, are copied into
  // the response. A handler may write at most HAL_DUMP_REPLY_BYTES.
  uint8_t reply[HAL_DUMP_REPLY_BYTES];
  uint32_t status = 5, length = 0;
  for (uint32_t i = 0; i < halDumpCmdCount; ++i) {
    const tHalDumpCmd& c = halDumpCmdTable[i];
    // Group titles have no handler, so id 0 never matches and is reported as not present. The
    // first match ends the search.
    if (c.id != id || !c.handler) continue;
    // A handler returns the position after its last reply byte, so the difference is the length;
    // returning reply unmoved means no data.
    length = static_cast<uint32_t>(c.handler(pMac, a1, a2, a3, a4, reply) - reply) & 0xffff;
    status = 0;
    break;
  }
  if (status != 0) HAL_LOG(pMac, 1, "Received Dump Command not present");
  // The result of the send is not used: the request is freed and the lookup status returned even
  // when the response could not be delivered.
  halMsg_SendDumpCommandRsp(pMac, status, reply, length);
  palFreeCommandBuff(msg);
  return status;
}
