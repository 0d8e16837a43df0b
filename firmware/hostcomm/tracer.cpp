// The software tracer: a pool of stimulus ports shared by the tracer clients, the
// system port for single events, and the packet forms written into a port's
// 256-byte window (the low byte of the address selects the transaction type).
#include "tracer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "chip_io.h"
#include "dalsys.h"
#include "kdss_drivers.h"
#include "kdss_internal.h"
#include "oru.h"
#include "smem_layout.h"

namespace {

// Transaction offsets inside a port window.
constexpr uint32_t kData = 0x98, kDataTs = 0x90, kDataG = 0x18;
// In each group the timestamped form lies 8 below the plain one and the guaranteed form 0x80 below
// it: 0x88, 0x80, 0x08.
constexpr uint32_t kMarked = 0x88, kMarkedTs = 0x80, kMarkedG = 0x08;
constexpr uint32_t kFlag = 0xE8, kFlagTs = 0xE0, kFlagG = 0x68;
constexpr uint32_t kVargsHeader = 0x01021010;  // {0x10, 0x10, entity 2, protocol 1}
// Room for 131 characters and the terminator; longer text is formatted on the heap.
constexpr uint32_t kFormatBuffer = 132;
constexpr uint32_t kPoolEntries = 4;

struct PoolEntry {
  uint32_t in_use;
  uint32_t port;
};
// Four ports are lent to one user at a time. The fallback port is shared by the users who find
// them all taken, and the system port carries single events. A port value of 0 means none.
struct tracer_port_pool {
  uint32_t next;
  uint32_t in_use;
  uint32_t high_water;
  uint32_t fallback;
  uint32_t system;
  PoolEntry entry[kPoolEntries];
};
tracer_port_pool g_pool;
DALSYSSyncHandle g_pool_lock;
DALSYSSyncObj g_pool_lock_obj;

bool Alloc(uint32_t* port) { return DalSTMTrace_AllocPort(kdss.sp, port, nullptr) == DAL_SUCCESS; }

// A pool port for one user: a free entry round-robin, else the fallback port
// (index -1).
uint32_t TakePort(int32_t* index) {
  DALSYS_SyncEnter(g_pool_lock);
  *index = -1;
  uint32_t port = g_pool.fallback;
  for (uint32_t tries = 0; tries < kPoolEntries; ++tries) {
    // The cursor moves before it looks, so a fresh pool hands out entries 1, 2, 3 and then 0.
    g_pool.next = (g_pool.next + 1) % kPoolEntries;
    PoolEntry& e = g_pool.entry[g_pool.next];
    if (e.in_use) continue;
    e.in_use = 1;
    *index = static_cast<int32_t>(g_pool.next);
    port = e.port;
    if (++g_pool.in_use > g_pool.high_water) g_pool.high_water = g_pool.in_use;
    break;
  }
  DALSYS_SyncLeave(g_pool_lock);
  return port;
}

// Finds the entry by port number. The fallback port matches no entry, so giving it back changes
// nothing, and the test for a nonzero port keeps a release of 0 from freeing an entry that is
// marked in use for lack of a port.
void ReleasePort(uint32_t port) {
  DALSYS_SyncEnter(g_pool_lock);
  for (PoolEntry& e : g_pool.entry)
    if (e.in_use && e.port == port && port) {
      e.in_use = 0;
      --g_pool.in_use;
      break;
    }
  DALSYS_SyncLeave(g_pool_lock);
}

// Bytes with the widest aligned accesses the source allows.
void WriteBytes(uint32_t at, const uint8_t* p, uint32_t n) {
  // The target address stays the same; only the source moves. Eight bytes from an address ending
  // in 1 go out as 1, 2, 4 and 1 bytes.
  if (n && (reinterpret_cast<uintptr_t>(p) & 1u)) out_byte(at, *p++), --n;
  if (n >= 2 && (reinterpret_cast<uintptr_t>(p) & 2u)) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    out_word(at, h);
    p += 2, n -= 2;
  }
  for (; n >= 4; p += 4, n -= 4) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    out_dword(at, w);
  }
  if (n >= 2) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    out_word(at, h);
    p += 2, n -= 2;
  }
  if (n) out_byte(at, *p);
}

bool EntityOn(uint32_t entity) {
  // The range check stands first because the number indexes the mask.
  return entity < 256 && kdss_bit(kdss.ctrl.entity_mask, entity) && (kdss.ctrl.trace_on & 0xFF) && kdss.ready;
}
bool EventOn(uint32_t id) { return id < 96 && kdss_bit(kdss.ctrl.event_mask, id); }

// Entity 0 is sent as bare data, so a requested timestamp goes on the data itself. Other entities
// get a marked header, the data and a closing flag, with the timestamp on header and flag. When
// both options are set, guaranteed wins and no timestamped form is used.
void SendRecord(const tracer_client* c, uint32_t options, const uint8_t* bytes, uint32_t n) {
  const bool ts = options & TRACER_OPT_TIMESTAMP, g = options & TRACER_OPT_GUARANTEED;
  const uint32_t data = c->port + (g ? kDataG : ts && c->entity == 0 ? kDataTs : kData);
  if (c->entity == 0) {
    WriteBytes(data, bytes, n);
    return;
  }
  // Entity 5 with protocol 3 gives 0x03051010.
  const uint32_t header = ((uint32_t{c->entity} << 16) + 0x1010) | uint32_t{c->protocol} << 24;
  out_dword(c->port + (g ? kMarkedG : ts ? kMarkedTs : kMarked), header);
  // Entity 1 records begin with the sender: processor, a zero, then the task id low byte first, so
  // 0x1234 is sent as 0x34, 0x12.
  if (c->entity == 1) {
    alignas(4) uint8_t prefix[4] = {c->processor, 0, static_cast<uint8_t>(c->task_id),
                                    static_cast<uint8_t>(c->task_id >> 8)};
    WriteBytes(data, prefix, 4);
  }
  WriteBytes(data, bytes, n);
  out_dword(c->port + (g ? kFlagG : ts ? kFlagTs : kFlag), 0);
}

}  // namespace

void tracer_pool_init(void) {
  // A lock made by an earlier call is kept.
  if (!g_pool_lock && DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_pool_lock, &g_pool_lock_obj) != DAL_SUCCESS)
    return;
  g_pool = {};
  if (!Alloc(&g_pool.fallback)) return;
  if (!Alloc(&g_pool.system)) {
    // The fallback port is handed back, so a failed set-up holds no port and leaves the ready
    // flags untouched.
    DalSTMTrace_FreePort(kdss.sp, g_pool.fallback);
    g_pool.fallback = 0;
    return;
  }
  bool any = false;
  for (PoolEntry& e : g_pool.entry) {
    if (Alloc(&e.port)) any = true;
    else e.in_use = 1;  // no port: never handed out
  }
  // One pool entry with a port is enough for clients and single events alike.
  kdss.pool_ready = any;
  kdss.system_port_ready = any;
  if (any) kdss.trace_block = g_pool.system;
}

int tracer_register(void** handle, uint32_t entity, uint32_t protocol) {
  if (!handle) return 1;
  *handle = nullptr;
  // Entity 2 is refused because tracer_event_simple_vargs uses it in its own header.
  if (entity == 2 || entity > 255 || !kdss_control_init() || !kdss.pool_ready) return 1;
  void* mem = nullptr;
  if (DALSYS_Malloc(sizeof(tracer_client), &mem) != DAL_SUCCESS) return 1;
  int32_t index;
  const uint32_t port = TakePort(&index);
  if (!port) {
    DALSYS_Free(mem);
    return 1;
  }
  auto* c = static_cast<tracer_client*>(mem);
  *c = {port, static_cast<uint8_t>(entity), static_cast<uint8_t>(protocol), 0, 0, 0};
  // The task id is taken once, from the registering task; records sent later by another task
  // through this handle still carry it.
  if (entity == 1) {
    c->processor = static_cast<uint8_t>(SMEM_PYXA);
    ORU_TCB* self = oru_self();
    c->task_id = static_cast<uint16_t>(self ? self->debug_word : 0);
  }
  *handle = c;
  return 0;
}

void tracer_unregister(void** handle) {
  if (!handle || !*handle) return;
  // The port is read from the client, so it must be released before the memory is freed.
  ReleasePort(static_cast<tracer_client*>(*handle)->port);
  DALSYS_Free(*handle);
  *handle = nullptr;
}

int tracer_data(void* handle, uint32_t options, uint32_t length, const void* data, ...) {
  if (!handle) return 1;
  const auto* c = static_cast<const tracer_client*>(handle);
  if (!EntityOn(c->entity)) return 0;
  // A length of 0 means that data is a printf format and its arguments follow. Otherwise data is
  // raw bytes and the extra arguments are ignored.
  if (length) {
    SendRecord(c, options, static_cast<const uint8_t*>(data), length);
    return 0;
  }
  char local[kFormatBuffer];
  va_list args;
  va_start(args, data);
  const int n = vsnprintf(local, sizeof local, static_cast<const char*>(data), args);
  va_end(args);
  // A formatting failure still leaves a mark in the trace, a one-byte record.
  if (n < 0) {
    SendRecord(c, options, reinterpret_cast<const uint8_t*>("!"), 1);
    return 0;
  }
  // n leaves out the terminator, so 131 characters still fit and 132 do not. The terminator is not
  // sent.
  if (static_cast<uint32_t>(n) < sizeof local) {
    SendRecord(c, options, reinterpret_cast<const uint8_t*>(local), static_cast<uint32_t>(n));
    return 0;
  }
  void* heap = nullptr;
  if (DALSYS_Malloc(static_cast<uint32_t>(n) + 1, &heap) != DAL_SUCCESS) return 1;
  // The first pass used up the argument list, so it has to be started afresh.
  va_start(args, data);
  vsnprintf(static_cast<char*>(heap), static_cast<size_t>(n) + 1, static_cast<const char*>(data), args);
  va_end(args);
  SendRecord(c, options, static_cast<const uint8_t*>(heap), static_cast<uint32_t>(n));
  DALSYS_Free(heap);
  return 0;
}

int tracer_event(void* handle, uint32_t event_id) {
  if (!handle) return 1;
  const auto* c = static_cast<const tracer_client*>(handle);
  // The whole event is one timestamped marked write: id 5 becomes 0x580. A disabled event still
  // returns 0.
  if (EntityOn(c->entity) && EventOn(event_id)) out_dword(c->port + kMarkedTs, event_id << 8 | 0x80);
  return 0;
}

void tracer_event_simple(uint32_t event_id) {
  if (!EventOn(event_id) || !(kdss.ctrl.trace_on & 0xFF) || !kdss.system_port_ready) return;
  // A single write makes up the event, so callers can share the system port without taking the
  // pool lock.
  out_dword(g_pool.system + kMarkedTs, event_id << 8 | 0x80);
}

void tracer_event_simple_vargs(uint32_t event_id, uint32_t argc, ...) {
  if (!EventOn(event_id) || !(kdss.ctrl.trace_on & 0xFF) || !kdss.system_port_ready) return;
  int32_t index;
  // The record takes several writes, so a port is borrowed to keep other users' writes from mixing
  // in while a pool entry is free.
  const uint32_t port = TakePort(&index);
  if (!port) return;
  out_dword(port + kMarked, kVargsHeader);
  out_dword(port + kData, event_id);
  va_list args;
  va_start(args, argc);
  // Each argument is read as 32 bits, so callers must pass exactly argc values of that width.
  for (uint32_t i = 0; i < argc; ++i) out_dword(port + kData, va_arg(args, uint32_t));
  va_end(args);
  out_dword(port + kFlagTs, 0);
  // Index -1 means the shared fallback port, which has no entry to give back.
  if (index >= 0) ReleasePort(port);
}
