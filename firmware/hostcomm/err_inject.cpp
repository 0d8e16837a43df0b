// Crash injection for tests (from the "tms_err" configuration at start-up and by
// diag command), the copy of the low-power image into the dump, and the error
// log's diag handlers.
#include <cstdint>
#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "dalsys.h"
#include "dal_props.h"
#include "diagpkt.h"
#include "dog.h"
#include "err.h"
#include "err_crash_log.h"
#include "msg_const.h"
#include "smem_layout.h"
#include "sys_m.h"
#include "timer.h"
#include "ubsp.h"

using smem_le::ld32;
using smem_le::st16;
using smem_le::st32;

namespace {

constexpr uint32_t kKinds = 4;
constexpr uint32_t kMinDelay = 60;  // seconds, at start-up
constexpr uint8_t kErrSsid = 37;
constexpr uint16_t kInjectCmd = 0x2003;
constexpr uint16_t kUbspInjectCmd = 0x2103;
constexpr uint32_t kUbspArmed = 0x80000000u;
constexpr uint32_t kCmemImageEnd = 0xfb28fbe0;
constexpr uint32_t kUbspSaveSource = 0xfb290000;
constexpr uint32_t kUbspSaveBytes = 57344;

struct InjectState {
  bool pending = false;
  bool ubsp_pending = false;
  timer_type timer;
  timer_type ubsp_timer;
  uint32_t ubsp_word = 0;  // the low-power image's crash-injection word (CMEM)
};
InjectState g_inject;

// Where the dump finds the two copies of the low-power image.
struct UbspDumpRecord {
  uint32_t image_copy;
  uint32_t save_area;
};
UbspDumpRecord g_ubsp_dump;

const msg_const_record kNullMsg = {__LINE__, MSG_SSID_DFLT, MSG_LEGACY_ERROR,
                                   "Should have crashed due to null access: %#x->%#x", "err_inject_crash"};
const msg_const_record kDivMsg = {__LINE__, MSG_SSID_DFLT, MSG_LEGACY_ERROR,
                                  "Should have crashed due to div0: 7/%u=%d", "err_inject_crash"};

// A word load through a null pointer. Address 0 is no memory: the load takes the
// processor's data abort, with the link register 8 bytes past the load (this
// function's address stands for the load's), so the boot exception handler
// reports it. Never undefined behaviour of the host program.
uint32_t NullRead() {
  if (chip_ram_mapped(0, 4)) return in_dword(0);
  const auto load = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&NullRead));
  sim::Chip::current().core().raise_exception(sim::Exception::DataAbort, load + 8);
  return 0;
}

void Crash(uint32_t kind) {
  g_inject.pending = false;
  switch (kind) {
    case 0: ERR_FATAL_FILE("err_inject_crash", "Crash injected via Diag", 0, 0, 0);
    case 1:
      dog_freeze();  // no more kicks: the watchdog bites
      return;
    case 2: {
      uint32_t v = NullRead();
      msg_send_args_2(&kNullMsg, 0, v);
      return;
    }
    case 3: {
      uint32_t d = NullRead();
      msg_send_args_2(&kDivMsg, d, d ? static_cast<int32_t>(7 / d) : 0);
      return;
    }
    default: MSG_SEND_1("err_inject_crash", MSG_LEGACY_ERROR, "err_inject_crash: unhandled crash ID %#x", kind);
  }
}

void CrashTimer(timer_cb_data_type data) { Crash(static_cast<uint32_t>(data)); }

void UbspCrash(uint32_t kind) {
  g_inject.ubsp_pending = false;
  if (kind >= kKinds) {
    MSG_SEND_1("err_inject_crash", MSG_LEGACY_ERROR, "err_ubsp_inject_crash: unhandled crash ID %#x", kind);
    return;
  }
  if (g_inject.ubsp_word == 0) g_inject.ubsp_word = ubsp_cmem_alloc(4, UBSP_CMEM_ID_CRASH_INJECT);
  auto* w = static_cast<uint8_t*>(chip_to_host(g_inject.ubsp_word, 4));
  if (w) st32(w, 0, kind + kUbspArmed);
}

void UbspCrashTimer(timer_cb_data_type data) { UbspCrash(static_cast<uint32_t>(data)); }

// Crash commands: byte 4 = kind (0 for a bare header), byte 5 = delay (1 s when absent).
void Request(const uint8_t* q, uint16_t len, uint32_t* kind, uint32_t* delay) {
  *kind = len > 4 ? q[4] : 0;
  *delay = len > 5 ? q[5] : 1;
}

void* InjectCmd(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 4) return diagpkt_err_rsp(DIAG_BAD_LEN_F, request, len);
  uint32_t kind, delay;
  Request(q, len, &kind, &delay);
  void* rsp = diagpkt_subsys_alloc(kErrSsid, smem_le::ld16(q, 2), 4);
  if (rsp) diagpkt_commit(rsp);  // the answer goes out before the crash
  if (smem_le::ld16(q, 2) == kInjectCmd) {
    err_inject_crash(kind, delay);
  } else {
    err_ubsp_inject_crash(kind, delay);
  }
  return nullptr;
}

const diagpkt_user_table_entry kInjectTable[] = {{kInjectCmd, kInjectCmd, InjectCmd}};
const diagpkt_user_table_entry kUbspInjectTable[] = {{kUbspInjectCmd, kUbspInjectCmd, InjectCmd}};
diagpkt_master_table g_inject_tbl = {0, 0xff, kErrSsid, 1, 0, 0, -1, kInjectTable};
diagpkt_master_table g_ubsp_inject_tbl = {0, 0xff, kErrSsid, 1, 0, 0, -1, kUbspInjectTable};

// The dump carries the low-power image as it ran and its save area.
void SaveUbspForDump() {
  uint32_t rec_addr = ubsp_cmem_alloc(UBSP_BOOT_RECORD_SIZE, UBSP_CMEM_ID_BOOT);
  const auto* rec = static_cast<const uint8_t*>(chip_to_host(rec_addr, UBSP_BOOT_RECORD_SIZE));
  if (!rec) return;
  uint32_t copy = ld32(rec, UBSP_BOOT_IMAGE_COPY), save = ld32(rec, UBSP_BOOT_SAVE_AREA);
  // Only between memory that is there: the fatal path must not fault on a copy.
  auto copy_mapped = [](uint32_t to, uint32_t from, uint32_t bytes) {
    if (!chip_ram_mapped(from, bytes) || !chip_ram_mapped(to, bytes)) return;
    std::memcpy(chip_to_host(to, bytes), chip_to_host(from, bytes), bytes);
  };
  copy_mapped(copy, UBSP_CMEM_BASE, kCmemImageEnd - UBSP_CMEM_BASE);
  copy_mapped(save, kUbspSaveSource, kUbspSaveBytes);
  g_ubsp_dump = {copy, save};
}

}  // namespace

bool err_inject_crash_pending(void) { return g_inject.pending; }

void err_inject_crash(uint32_t kind, uint32_t delay) {
  if (kind >= kKinds) {
    MSG_SEND_1("err_inject_crash", MSG_LEGACY_ERROR, "err_inject_crash: invalid crash ID %#x", kind);
    return;
  }
  if (delay == 0) {
    Crash(kind);
    return;
  }
  if (g_inject.pending) {
    MSG_SEND_0("err_inject_crash", MSG_LEGACY_ERROR, "err_inject_crash: crash pending, ignoring subsequent request");
    return;
  }
  g_inject.pending = true;
  timer_def(&g_inject.timer, nullptr, nullptr, 0, CrashTimer, kind);
  timer_set(&g_inject.timer, delay, 0, T_SEC);
}

void err_ubsp_inject_crash(uint32_t kind, uint32_t delay) {
  if (kind >= kKinds) {
    MSG_SEND_1("err_inject_crash", MSG_LEGACY_ERROR, "err_ubsp_inject_crash: invalid crash ID %#x", kind);
    return;
  }
  if (delay == 0) {
    UbspCrash(kind);
    return;
  }
  if (g_inject.ubsp_pending) {
    MSG_SEND_0("err_inject_crash", MSG_LEGACY_ERROR, "err_inject_crash: crash pending, ignoring subsequent request");
    return;
  }
  g_inject.ubsp_pending = true;
  MSG_SEND_0("err_inject_crash", MSG_LEGACY_HIGH, "err_ubsp_inject_crash: setting crash timer");
  timer_def(&g_inject.ubsp_timer, nullptr, nullptr, 0, UbspCrashTimer, kind);
  timer_set(&g_inject.ubsp_timer, delay, 0, T_SEC);
}

void err_inject_crash_apply(const err_inject_settings& s) {
  uint32_t enable = 0, type = 0, delay = kMinDelay;
  if (!s.enable_read) {
    MSG_SEND_0("err_inject_crash", MSG_LEGACY_ERROR, "Could not read eic_crash_enable devcfg");
  } else {
    enable = s.enable;
  }
  if (!s.type_read) {
    MSG_SEND_0("err_inject_crash", MSG_LEGACY_ERROR, "Could not read eic_crash_type devcfg");
    enable = 0;
  } else {
    type = s.type;
  }
  if (!s.delay_read) {
    MSG_SEND_1("err_inject_crash", MSG_LEGACY_ERROR, "Could not read eic_crash_delay devcfg, using %d ", kMinDelay);
  } else {
    delay = s.delay < kMinDelay ? kMinDelay : s.delay;
  }
  if (enable && type >= kKinds) {
    MSG_SEND_0("err_inject_crash", MSG_LEGACY_ERROR, "Bad enum in eic_crash_type dalconfig");
    enable = 0;
  }
  if (enable) err_inject_crash(type, delay);
}

void err_inject_crash_init(void) {
  err_inject_settings s = {};
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  bool have = DALSYS_GetDALPropertyHandleStr("tms_err", &props) == DAL_SUCCESS;
  if ((s.enable_read = have && DALSYS_GetPropertyValue(&props, "eic_crash_enable", 0, &var) == DAL_SUCCESS))
    s.enable = var.Val.dwVal;
  if ((s.type_read = have && DALSYS_GetPropertyValue(&props, "eic_crash_type", 0, &var) == DAL_SUCCESS))
    s.type = var.Val.dwVal;
  if ((s.delay_read = have && DALSYS_GetPropertyValue(&props, "eic_crash_delay", 0, &var) == DAL_SUCCESS))
    s.delay = var.Val.dwVal;
  err_inject_crash_apply(s);
  diagpkt_tbl_register(&g_inject_tbl);
}

void err_ubsp_init(void) {
  err_crash_cb_register(SaveUbspForDump);
  uint32_t item = ubsp_cmem_alloc(4, UBSP_CMEM_ID_FAILURE_REASON);
  auto* w = static_cast<uint8_t*>(chip_to_host(item, 4));
  char* reason = sys_m_reason_buffer();
  if (w) st32(w, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reason)));
}

void err_ubsp_inject_crash_init(void) {
  g_inject.ubsp_word = ubsp_cmem_alloc(4, UBSP_CMEM_ID_CRASH_INJECT);
  diagpkt_tbl_register(&g_ubsp_inject_tbl);
}

// --- Error log --------------------------------------------------------------------------

void* err_log_read_cmd(void* request, uint16_t len) {
  constexpr uint32_t kEntries = 20, kEntryBytes = 13;
  auto* r = static_cast<uint8_t*>(diagpkt_alloc(static_cast<const uint8_t*>(request)[0], 5 + kEntries * kEntryBytes));
  if (!r) return nullptr;
  (void)len;
  const err_log_entry_type* e = err_log_entries();
  uint16_t in_use = 0;
  for (uint32_t i = 0; i < kEntries; ++i) {
    uint8_t* out = r + 5 + i * kEntryBytes;
    std::memset(out, 0, kEntryBytes);
    out[0] = static_cast<uint8_t>(i);
    if (!e[i].in_use) continue;
    ++in_use;
    out[1] = e[i].count;
    std::memcpy(out + 2, e[i].file, 8);
    st16(out, 10, e[i].line);
    out[12] = e[i].fatal;
  }
  st16(r, 1, in_use);
  st16(r, 3, static_cast<uint16_t>(err_log_ignored()));
  return r;
}

void* err_log_clear_cmd(void* request, uint16_t len) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (len < 2) return diagpkt_err_rsp(DIAG_BAD_LEN_F, request, len);
  uint8_t index = q[1];
  if (index >= 20 && index < 0xff) return diagpkt_err_rsp(DIAG_BAD_PARM_F, request, len);
  err_log_clear(index);
  auto* r = static_cast<uint8_t*>(diagpkt_alloc(q[0], 2));
  if (r) r[1] = index;
  return r;
}
