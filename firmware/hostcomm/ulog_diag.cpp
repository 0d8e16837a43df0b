// RAM logs: the diag plug-in (subsystem 77, commands 0x0600-0x060D) through which
// a host tool lists, configures and reads the logs, the log-id table and the
// plug-in functions of operation 12.
#include <cstring>

#include "dalsys.h"
#include "diagpkt.h"
#include "ulog.h"
#include "ulog_diag.h"
#include "ulog_internal.h"
#include "ulog_route.h"

namespace {

constexpr uint8_t kSubsys = 77;
constexpr uint32_t kReqLen = 12;  // header, two arguments
constexpr uint32_t kReadData = 1024;
constexpr uint32_t kTextReserve = 255;

struct IdEntry {
  IdEntry* next;
  ULogHandle log;
  uint32_t id;
};
struct PluginEntry {
  PluginEntry* next;
  uint32_t id;
  ULOG_DIAG_PLUGIN_FNCPTR fn;
};
IdEntry* g_ids;
PluginEntry* g_plugins;

void put32(uint8_t* rsp, uint32_t offset, uint32_t v) { std::memcpy(rsp + offset, &v, 4); }

ULogHandle handle_of(uint32_t id) {
  for (IdEntry* e = g_ids; e; e = e->next)
    if (e->id == id) return e->log;
  return nullptr;
}

// 0 when no entry could be allocated.
uint32_t id_of(ULogHandle log) {
  uint32_t last = 0;
  for (IdEntry* e = g_ids; e; e = e->next) {
    if (e->log == log) return e->id;
    if (e->id > last) last = e->id;
  }
  void* p = nullptr;
  if (DALSYS_Malloc(sizeof(IdEntry), &p) != DAL_SUCCESS || !p) return 0;
  IdEntry* e = static_cast<IdEntry*>(p);
  e->log = log;
  e->id = last + 1;
  e->next = g_ids;
  g_ids = e;
  return e->id;
}

uint8_t* alloc_rsp(uint16_t code, uint32_t length) {
  return static_cast<uint8_t*>(diagpkt_subsys_alloc(kSubsys, code, length));
}

// An operation answered with one result word.
void* result_rsp(uint16_t code, ULogResult r) {
  uint8_t* rsp = alloc_rsp(code, 8);
  if (rsp) put32(rsp, 4, static_cast<uint32_t>(r));
  return rsp;
}

void* op_log_id(const ulog_diag_request& q) {
  uint8_t* rsp = alloc_rsp(q.code, 12);
  if (!rsp) return nullptr;
  ULogHandle h = ULogCore_HandleGet(q.name);
  uint32_t id = 0, status = 13;
  if (h) {
    id = id_of(h);
    status = id ? 0 : 14;
  }
  put32(rsp, 4, id);
  put32(rsp, 8, status);
  return rsp;
}

void* op_list(const ulog_diag_request& q) {
  const uint16_t code = q.code;
  uint8_t* rsp = alloc_rsp(code, 20 + kReadData);
  if (!rsp) return nullptr;
  uint32_t total = 0, copied = 0;
  const uint32_t start = q.arg[0];
  const ULogResult r =
      ULogCore_ListNames(start, &total, kReadData, &copied, reinterpret_cast<char*>(rsp + 20));
  put32(rsp, 4, static_cast<uint32_t>(r));
  put32(rsp, 8, total);
  put32(rsp, 12, start);
  put32(rsp, 16, copied);
  // The names are packed: shorten to what was copied (24 bytes per name at most).
  uint32_t used = 0;
  for (uint32_t i = 0; i < copied; ++i) used += static_cast<uint32_t>(strnlen(reinterpret_cast<char*>(rsp + 20 + used), 24)) + 1;
  uint32_t n = 20 + 24 * copied;
  if (n < 20 + used) n = 20 + used;
  if (n > 20 + kReadData) n = 20 + kReadData;
  diagpkt_shorten(rsp, n);
  return rsp;
}

void* op_read(const ulog_diag_request& q) {
  const uint16_t code = q.code;
  ULogHandle h = handle_of(q.arg[0]);
  const uint32_t mode = q.arg[1];
  uint8_t* rsp = alloc_rsp(code, 12 + kReadData);
  if (!rsp) return nullptr;
  put32(rsp, 4, mode);
  char* data = reinterpret_cast<char*>(rsp + 12);
  if (mode == 1) {
    uint32_t got = 0;
    ULogCore_Read(h, kReadData, data, &got);
    put32(rsp, 8, got);
    return rsp;
  }
  uint32_t flags = 0;
  if (h && ULogCore_QueryItem(h, 0x100, &flags) == ULOG_R_OK && (flags & ULOG_RD_RESET_TO_OLDEST)) {
    put32(rsp, 8, 0);
    data[0] = 0;
    diagpkt_shorten(rsp, 13);
    return rsp;
  }
  static char scratch[kReadData];
  uint32_t text = 0;
  data[0] = 0;
  bool retried = false;
  while (kReadData - text > kTextReserve) {
    uint32_t got = 0;
    const ULogResult r = ULogCore_ReadLimited(h, kReadData, scratch, &got, 1);
    if (got <= 4) {
      if (r == ULOG_R_OVERRUN && !retried) {  // reported: go on from the oldest record
        retried = true;
        continue;
      }
      break;
    }
    uint32_t len = 0;
    ULogCore_MsgFormat(h, scratch + 4, data + text, kReadData - text, &len);
    text += static_cast<uint32_t>(strnlen(data + text, kReadData - text));
  }
  if (text == 0) {
    uint32_t ignored;
    if (h) ULogCore_QueryItem(h, 0x100, &ignored);
  }
  put32(rsp, 8, text);
  diagpkt_shorten(rsp, 12 + text + 1);
  return rsp;
}

void* op_header(const ulog_diag_request& q) {
  const uint16_t code = q.code;
  ULogHandle h = handle_of(q.arg[0]);
  uint8_t* rsp = alloc_rsp(code, 12 + kReadData);
  if (!rsp) return nullptr;
  uint32_t len = 0;
  const ULogResult r = ULogCore_HeaderRead(h, q.arg[1], reinterpret_cast<char*>(rsp + 12), kReadData, &len);
  put32(rsp, 4, static_cast<uint32_t>(r));
  put32(rsp, 8, len);
  return rsp;
}

void* op_plugin(const ulog_diag_request& q) {
  const uint16_t code = q.code;
  const uint32_t id = q.arg[0];
  for (PluginEntry* e = g_plugins; e; e = e->next)
    if (e->id == id) return result_rsp(code, e->fn(q.arg[1]));
  return result_rsp(code, 5);
}

void* ulog_diag_handler(void* request, uint16_t length) {
  ulog_diag_request q;
  const uint8_t err = ulog_diag_check(static_cast<const uint8_t*>(request), length, &q);
  if (err) return diagpkt_err_rsp(err, request, length);
  const uint16_t code = q.code;
  const ULogHandle h = handle_of(q.arg[0]);
  switch (q.op) {
    case 0: {
      uint8_t* rsp = alloc_rsp(code, 12);
      if (rsp) {
        put32(rsp, 4, 1);
        put32(rsp, 8, 0);
      }
      return rsp;
    }
    case 1: return op_log_id(q);
    case 2: return result_rsp(code, ULogCore_Enable(h));
    case 3: return result_rsp(code, ULogCore_SetBufferSize(h, q.arg[1]));
    case 4: return op_list(q);
    case 5: return op_read(q);
    case 6: return op_header(q);
    case 7: return result_rsp(code, ULogCore_Disable(h));
    case 9: return result_rsp(code, ULogCore_SetTransportToRAM(h));
    case 10: return result_rsp(code, ULogCore_SetTransportToStm(h, static_cast<uint8_t>(q.arg[1])));
    case 11: return result_rsp(code, ULogCore_SetTransportToStmAscii(h, static_cast<uint8_t>(q.arg[1])));
    default: return op_plugin(q);  // 12
  }
}

const diagpkt_user_table_entry kUlogTable[] = {{0x0600, 0x060D, ulog_diag_handler}};
diagpkt_master_table g_ulog_master = {0, 0xff, kSubsys, 1, 0xff, 0, -1, kUlogTable};

}  // namespace

uint8_t ulog_diag_check(const uint8_t* req, uint32_t length, ulog_diag_request* out) {
  *out = {};
  if (!req || length < 4) return DIAG_BAD_LEN_F;
  out->code = static_cast<uint16_t>(req[2] | req[3] << 8);
  out->op = out->code & 0xffu;
  if (out->op == 8 || out->op >= 13) return DIAG_BAD_PARM_F;
  if (out->op == 1) {
    // The name runs from the first argument to the end of the request.
    for (uint32_t i = 0; 4 + i < length && i < ULOG_MAX_NAME && req[4 + i]; ++i)
      out->name[i] = static_cast<char>(req[4 + i]);
    return 0;
  }
  if (out->op == 0) return 0;
  if (length < kReqLen) return DIAG_BAD_LEN_F;
  std::memcpy(&out->arg[0], req + 4, 4);
  std::memcpy(&out->arg[1], req + 8, 4);
  return 0;
}

ULogResult ULogDiag_RegisterFunction(ULOG_DIAG_PLUGIN_FNCPTR fn, uint32_t id) {
  if (!fn) return 2;
  for (PluginEntry* e = g_plugins; e; e = e->next)
    if (e->id == id) return 3;
  void* p = nullptr;
  if (DALSYS_Malloc(sizeof(PluginEntry), &p) != DAL_SUCCESS || !p) return ULOG_R_NO_MEMORY;
  PluginEntry* e = static_cast<PluginEntry*>(p);
  e->id = id;
  e->fn = fn;
  e->next = g_plugins;
  g_plugins = e;
  return 0;
}

void ulog_backend_init(void) {
  ulog_route_register(&ULogFront_RealTimeVprintf);
  diagpkt_tbl_register(&g_ulog_master);
}
