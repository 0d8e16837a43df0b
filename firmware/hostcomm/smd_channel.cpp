// Packet channels: the per-processor-pair channel tables, channel headers and
// FIFOs, the open/close handshake through the header halves' state words and
// the interrupts in both directions.
#include <cstring>

#include "dal_device.h"
#include "dal_interrupt.h"
#include "dal_ipcint.h"
#include "dal_props.h"
#include "err.h"
#include "msg_const.h"
#include "smd_internal.h"
#include "smem_internal.h"
#include "spinlock.h"
#include "fw_malloc.h"

using namespace smem_le;

namespace {

// Row number is the edge. The order inside a pair matters: the host named first owns the first
// header half and the first FIFO. Edge 6 is {0, 4}, so this processor (host 4) takes the second
// half there, while on edge 18, {4, 6}, it takes the first.
const uint8_t kEdgeHosts[SMD_CHANNEL_TYPE_LAST][2] = {
    {0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4},
    {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {0, 6}, {1, 6}, {2, 6}, {4, 6}};

// One channel table in shared memory with the local record of each open channel beside it. A
// channel's index selects both its table entry and its port_to_info slot.
struct smd_part_info_type {
  uint8_t* table;
  uint32_t num_entries;
  smd_info_type* port_to_info[SMD_NUM_CHANNELS];
};

struct smd_context_type_impl;

// How to signal one host and how it signals back. A host whose irq_in is kNoIrq is not signalled
// either, because smd_send_interrupt tests both fields.
struct smd_intr_type {
  uint32_t host;  // SMEM_INVALID_HOST: none
  uint32_t out_proc, out_bit;
  uint32_t irq_in;  // 0x7FFFFFF: none
  bool disabled;
};
constexpr uint32_t kNoIrq = 0x7FFFFFF;

// Outgoing {processor, bit} and incoming interrupt of each host.
const smd_intr_type kIntrTable[SMEM_NUM_HOSTS] = {
    {0, 4, 2, 63, false},  {1, 2, 0, 62, false}, {2, 6, 1, 156, false},
    {SMEM_INVALID_HOST, 0, 0, kNoIrq, false}, {4, 0, 0, kNoIrq, false},
    {SMEM_INVALID_HOST, 0, 0, kNoIrq, false}, {6, 8, 2, 56, false}};

}  // namespace

// Ports are grouped by remote host, so an interrupt from one host walks just that host's ports.
// The lock covers the list and the state changes of the ports on it.
struct smd_context_type {
  smd_info_type* open_list;
  CoreMutex* lock;
  bool loopback_poll;
};

namespace {

// Shared state of the whole layer. It has static storage and so starts zeroed: before smd_init,
// initialized is false, the tables are null and the locks are null, which smd_lock accepts.
struct smd_state_type {
  bool initialized;
  smd_part_info_type part[SMEM_NUM_HOSTS];  // index 4: the legacy table
  smd_context_type ctx[SMEM_NUM_HOSTS];
  smd_intr_type intr[SMEM_NUM_HOSTS];
  // Bit h stands for host h. It comes from the smd_intr_enabled property, and a clear bit leaves
  // that host without interrupts in both directions.
  uint32_t intr_enabled_mask;
  CoreMutex* dtr_cs;
  CoreMutex* ioctl_cs;
  CoreMutex* dsm_cs;
  CoreMutex* pool_cs;
  CoreMutex* intr_cs;
  // Released port records, linked through next_free and guarded by ioctl_cs. They are reused and
  // not given back to the heap.
  smd_info_type* free_list;
  DalDeviceHandle* ipc;
  DalDeviceHandle* intc;
};
smd_state_type g_smd;

// Recycled lock objects: interrupt locks and task locks.
constexpr int kPoolSlots = 64;
// The pools work as stacks: the counters give the number of locks held and the next free slot.
// pool_cs guards arrays and counters together.
CoreMutex* g_pool_int[kPoolSlots];
CoreMutex* g_pool_task[kPoolSlots];
int g_pool_int_n, g_pool_task_n;

// Falls back to the table at SMEM_PYXA for a host that has no table of its own. Several hosts can
// then share one table, so code that walks it must also compare the edge.
smd_part_info_type* part_of(uint32_t host) {
  if (host < SMEM_NUM_HOSTS && g_smd.part[host].table) return &g_smd.part[host];
  return &g_smd.part[SMEM_PYXA];
}

// No range check here: idx must be below num_entries.
uint8_t* table_entry(smd_part_info_type* p, uint32_t idx) { return p->table + idx * SMD_TABLE_ENTRY_BYTES; }

void smd_isr(void* ctx);

}  // namespace

// Indexes the table directly, so the edge must already be known to be below SMD_CHANNEL_TYPE_LAST.
uint32_t smd_edge_host(uint32_t edge, uint32_t which) { return kEdgeHosts[edge][which]; }

// Gives the other end of an edge that touches this processor: edge 6 gives host 0 and edge 18
// gives host 6. Edge 0 joins hosts 0 and 1, so it gives SMEM_INVALID_HOST, as does a number past
// the table.
uint32_t smd_edge_remote(uint32_t edge) {
  if (edge >= SMD_CHANNEL_TYPE_LAST) return SMEM_INVALID_HOST;
  if (kEdgeHosts[edge][0] == SMEM_PYXA) return kEdgeHosts[edge][1];
  if (kEdgeHosts[edge][1] == SMEM_PYXA) return kEdgeHosts[edge][0];
  return SMEM_INVALID_HOST;
}

// A null lock is skipped, so code shared with start-up can run before its lock exists. smd_unlock
// makes the same test, which keeps the pair balanced as long as Core_LocklessMode does not change
// in between.
void smd_lock(CoreMutex* m) {
  if (m && !Core_LocklessMode) Core_MutexLock(m);
}
void smd_unlock(CoreMutex* m) {
  if (m && !Core_LocklessMode) Core_MutexUnlock(m);
}

// Takes a recycled lock of the wanted kind and creates one only when that pool is empty. Any type
// other than CORE_MUTEXTYPE_INTLOCK draws from the task pool. Creation happens after pool_cs is
// released.
CoreMutex* smd_cs_create(uint8_t type) {
  bool intlock = type == CORE_MUTEXTYPE_INTLOCK;
  CoreMutex* m = nullptr;
  smd_lock(g_smd.pool_cs);
  int& n = intlock ? g_pool_int_n : g_pool_task_n;
  if (n > 0) m = (intlock ? g_pool_int : g_pool_task)[--n];
  smd_unlock(g_smd.pool_cs);
  if (m) return m;
  m = Core_MutexCreate(type);
  if (!m) ERR_FATAL_FILE("smd_lite_api", "smd_cs_create: Critical section creation failed", 0, 0, 0);
  return m;
}

// Keeps up to kPoolSlots locks of each kind for smd_cs_create; a further one is destroyed. The
// caller must no longer hold or use the lock, since another port may be handed it at once. Null is
// ignored.
void smd_cs_release(CoreMutex* m) {
  if (!m) return;
  bool intlock = m->type == CORE_MUTEXTYPE_INTLOCK;
  smd_lock(g_smd.pool_cs);
  int& n = intlock ? g_pool_int_n : g_pool_task_n;
  if (n < kPoolSlots) {
    (intlock ? g_pool_int : g_pool_task)[n++] = m;
    // Marks the lock as kept, so that the destroy after the unlock is skipped.
    m = nullptr;
  }
  smd_unlock(g_smd.pool_cs);
  if (m) Core_MutexDestroy(m);
}

// --- Header halves ----------------------------------------------------------------------

uint32_t smd_half_get(const smd_stream_info_type* si, const uint8_t* half, smd_half_field f) {
  // The state is a 32-bit word at offset 0 in both layouts; only the other fields change place and
  // width. Field number 1 sits at offset 4 in both, but field number 2 sits at 8 in the word
  // layout and at 5 in the byte layout.
  if (f == SMD_HALF_STATE) return ld32(half, 0);
  return si->word_layout ? ld32(half, 4 * f) : ld8(half, 3 + f);
}
// In the byte layout the value is cut to its low 8 bits.
void smd_half_set(const smd_stream_info_type* si, uint8_t* half, smd_half_field f, uint32_t v) {
  if (f == SMD_HALF_STATE) return st32(half, 0, v);
  if (si->word_layout)
    st32(half, 4 * f, v);
  else
    st8(half, 3 + f, static_cast<uint8_t>(v));
}
// The index follows the flag fields: offset 36 in the word layout, 12 in the byte layout. The
// write index is the next word, at 40 or 16. Reader and setter must agree on these offsets, as the
// peer uses them too.
uint32_t smd_read_index(const smd_stream_info_type* si, const uint8_t* half) {
  return ld32(half, si->word_layout ? 36 : 12);
}
uint32_t smd_write_index(const smd_stream_info_type* si, const uint8_t* half) {
  return ld32(half, si->word_layout ? 40 : 16);
}
void smd_set_read_index(const smd_stream_info_type* si, uint8_t* half, uint32_t v) {
  st32(half, si->word_layout ? 36 : 12, v);
}
void smd_set_write_index(const smd_stream_info_type* si, uint8_t* half, uint32_t v) {
  st32(half, si->word_layout ? 40 : 16, v);
}

// Copies in up to two pieces and returns the position after the data; publishing it as an index is
// left to the caller. It needs at < size and n <= size. With size 1024, at 1000 and n 100, 24
// bytes go to the end, 76 to the start, and 76 is returned.
uint32_t smd_fifo_copy_in(uint8_t* fifo, uint32_t size, uint32_t at, const uint8_t* src, uint32_t n) {
  uint32_t first = n < size - at ? n : size - at;
  std::memcpy(fifo + at, src, first);
  std::memcpy(fifo, src + first, n - first);
  at += n;
  // Data that ends exactly at the end wraps to 0, so a returned position stays below size.
  return at >= size ? at - size : at;
}
// Mirror of smd_fifo_copy_in. A null dst copies nothing but still advances, which is how data is
// passed over.
uint32_t smd_fifo_copy_out(const uint8_t* fifo, uint32_t size, uint32_t at, uint8_t* dst, uint32_t n) {
  uint32_t first = n < size - at ? n : size - at;
  if (dst) {
    std::memcpy(dst, fifo + at, first);
    std::memcpy(dst + first, fifo, n - first);
  }
  at += n;
  return at >= size ? at - size : at;
}

// --- Interrupts ----------------------------------------------------------------------

bool smd_initialized(void) { return g_smd.initialized; }
bool smd_host_has_interrupt(uint32_t host) {
  return host < SMEM_NUM_HOSTS && (g_smd.intr_enabled_mask & (1u << host)) != 0;
}

void smd_send_interrupt(uint32_t host) {
  if (host >= SMEM_NUM_HOSTS) {
    MSG_SEND_2("smd_main", MSG_LEGACY_ERROR, "SMD:smd_send_interrupt:%d: Invalid host %d", __LINE__, host);
    return;
  }
  const smd_intr_type& in = g_smd.intr[host];
  // A host without an incoming line is skipped silently, so callers can notify any remote without
  // first testing whether it has interrupts.
  if (in.host == SMEM_INVALID_HOST || in.irq_in == kNoIrq) return;
  // Shared-memory writes made before the call must be visible before the remote host wakes up and
  // looks at them.
  smem_barrier();
  DalIPCInt_Raise(g_smd.ipc, in.out_proc, in.out_bit);
}

// Repeated calls do no harm, but they are not counted: one smd_host_intr_enable undoes any number
// of them. For a valid host, a call before smd_init gives -3 and not -2, because the zeroed irq_in
// differs from kNoIrq.
int32_t smd_host_intr_disable(uint32_t host) {
  if (host >= SMEM_NUM_HOSTS || g_smd.intr[host].irq_in == kNoIrq) return -2;
  if (!g_smd.initialized) return -3;
  smd_lock(g_smd.intr_cs);
  smd_intr_type& in = g_smd.intr[host];
  if (!in.disabled) {
    DalInterruptController_Unregister(g_smd.intc, in.irq_in);
    in.disabled = true;
  }
  smd_unlock(g_smd.intr_cs);
  return 0;
}

// Returns the same codes as smd_host_intr_disable. The trigger below is raised on each successful
// call, even if the handler was already registered, and costs no more than an extra walk over the
// host's ports.
int32_t smd_host_intr_enable(uint32_t host) {
  if (host >= SMEM_NUM_HOSTS || g_smd.intr[host].irq_in == kNoIrq) return -2;
  if (!g_smd.initialized) return -3;
  smd_lock(g_smd.intr_cs);
  smd_intr_type& in = g_smd.intr[host];
  if (in.disabled) {
    DalInterruptController_RegisterISR(g_smd.intc, in.irq_in, smd_isr,
                                       reinterpret_cast<void*>(static_cast<uintptr_t>(host)),
                                       DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER);
    in.disabled = false;
  }
  // Anything that arrived while the handler was off is served now.
  if (DalInterruptController_InterruptTrigger(g_smd.intc, in.irq_in) != 0)
    ERR_FATAL_FILE("smd_main",
                   "Assertion DalInterruptController_InterruptTrigger(smd_intr_in_handle, (uint32)intr->irq_in) == DAL_SUCCESS failed",
                   0, 0, 0);
  smd_unlock(g_smd.intr_cs);
  return 0;
}

// The flag goes into this side's own half, which the peer sees as its receive half. The peer
// clears it there once it handles the event, as smd_port_event does on this side.
void smd_writer_notice(smd_stream_info_type* si) {
  smd_half_set(si, si->tx_half, SMD_HALF_DATA_WRITTEN, 1);
  smd_send_interrupt(smd_edge_remote(si->edge));
}

void smd_reader_notice(smd_stream_info_type* si) {
  // The peer can ask not to be told about reads by setting this field in its own half; then
  // neither the flag nor the interrupt is sent.
  if (smd_half_get(si, si->rx_half, SMD_HALF_READ_NOTIFY_OFF) == 0) {
    smd_half_set(si, si->tx_half, SMD_HALF_DATA_READ, 1);
    smd_send_interrupt(smd_edge_remote(si->edge));
  }
}

void smd_event_signal_change(smd_stream_info_type* si) {
  // Orders the state and signal fields written earlier before the flag, so a peer that sees the
  // flag also sees what changed.
  smem_barrier();
  smd_half_set(si, si->tx_half, SMD_HALF_STATE_CHANGED, 1);
  smd_send_interrupt(smd_edge_remote(si->edge));
}

// --- Channel tables ------------------------------------------------------------------

namespace {

uint8_t* alloc_table(uint32_t host) {
  smem_alloc_params_type p = {static_cast<uint8_t>(host), SMEM_SMD_CHANNEL_TABLE, SMD_TABLE_BYTES,
                              nullptr, SMEM_ALLOC_FLAG_PARTITION_ONLY};
  int32_t st = smem_alloc_ex(&p);
  if (st != SMEM_STATUS_SUCCESS || !p.buffer)
    ERR_FATAL_FILE("smd_internal", "smdi_init: (remote_host=%d) partition's SMD tbl allocfailed. (%p)", host,
                   0, 0);
  // The entry count comes from the size the allocator reports. It may not exceed SMD_NUM_CHANNELS,
  // because port_to_info has that many slots and is indexed by entry number.
  uint32_t n = p.size / SMD_TABLE_ENTRY_BYTES;
  if (n > SMD_NUM_CHANNELS)
    ERR_FATAL_FILE("smd_internal", "Assertion part_info->num_entries <= SMD_NUM_CHANNELS failed", 0, 0, 0);
  g_smd.part[host].num_entries = n;
  return static_cast<uint8_t*>(p.buffer);
}

void smdi_init(void) {
  g_smd.part[SMEM_PYXA].table = alloc_table(SMEM_PYXA);
  for (uint32_t h = 0; h < SMEM_NUM_HOSTS; h++) {
    // Hosts without a partition keep a null table, which makes part_of send them to the shared one
    // allocated just above.
    if (h == SMEM_PYXA || smem_get_partition_sz(h) == 0) continue;
    g_smd.part[h].table = alloc_table(h);
  }
}

void smd_init_critical_sections(void) {
  g_smd.dtr_cs = Core_MutexCreate(0);
  if (!g_smd.dtr_cs) ERR_FATAL_FILE("smd_main", "smd_init_critical_sections: DTR cs creation failed", 0, 0, 0);
  g_smd.ioctl_cs = Core_MutexCreate(0);
  if (!g_smd.ioctl_cs) ERR_FATAL_FILE("smd_main", "smd_init_critical_sections: IOCTL cs creation failed", 0, 0, 0);
  g_smd.dsm_cs = Core_MutexCreate(0);
  if (!g_smd.dsm_cs) ERR_FATAL_FILE("smd_main", "smd_init_critical_sections: DSM cs creation failed", 0, 0, 0);
  // These are interrupt locks because smd_isr walks the open lists under them.
  for (smd_context_type& c : g_smd.ctx) {
    c.lock = Core_MutexCreate(CORE_MUTEXTYPE_INTLOCK);
    if (!c.lock)
      ERR_FATAL_FILE("smd_main", "smd_init_critical_sections: SMDL open list cs creation failed", 0, 0, 0);
  }
  g_smd.pool_cs = Core_MutexCreate(CORE_MUTEXTYPE_INTLOCK);
  g_smd.intr_cs = smd_cs_create(CORE_MUTEXTYPE_INTLOCK);
}

// Returns this processor's halves of stale channels to closed after a restart.
void smd_reset_stale_channels(void) {
  for (uint32_t h = 0; h < SMEM_NUM_HOSTS; h++) {
    if (h == SMEM_PYXA) continue;
    smd_part_info_type* pi = part_of(h);
    bool changed = false;
    for (uint32_t i = 0; i < pi->num_entries; i++) {
      uint8_t* e = table_entry(pi, i);
      if (ld8(e, 0) == 0) continue;
      uint32_t edge = ld32(e, 24) & 0xFF;
      // Where hosts share a table, this keeps each pass to the channels whose far end is h, so a
      // channel is reset and signalled for its own peer only.
      if (edge >= SMD_CHANNEL_TYPE_LAST || smd_edge_remote(edge) != h) continue;
      smem_alloc_params_type p = {static_cast<uint8_t>(h), static_cast<uint16_t>(SMEM_SMD_BASE_ID + i), 0,
                                  nullptr, SMEM_ALLOC_FLAG_PARTITION_ONLY};
      if (smem_get_addr_ex(&p) != SMEM_STATUS_SUCCESS) continue;
      // A temporary record, needed because the field accessors take the layout from it.
      smd_stream_info_type si{};
      si.word_layout = h == SMEM_RPM;
      uint32_t half = si.word_layout ? SMD_WORD_HALF_BYTES : SMD_BYTE_HALF_BYTES;
      // Both halves must fit in the item before the second one may be addressed.
      if (p.size < 2 * half) continue;
      uint8_t* own = static_cast<uint8_t*>(p.buffer) + (smd_edge_host(edge, 0) == SMEM_PYXA ? 0 : half);
      if (smd_half_get(&si, own, SMD_HALF_STATE) == SMD_SS_CLOSED) continue;
      // Clears the state and flags but stops at 36 or 12 bytes, where the read index begins, so
      // both indexes keep their values.
      std::memset(own, 0, si.word_layout ? 36 : 12);
      smem_barrier();
      smd_half_set(&si, own, SMD_HALF_STATE_CHANGED, 1);
      changed = true;
    }
    smem_barrier();
    // One interrupt per host is enough, since the receiver finds the affected channels by their
    // STATE_CHANGED flags.
    if (changed) smd_send_interrupt(h);
  }
}

void smd_target_init(void) {
  if (DAL_DeviceAttach(DALDEVICEID_IPCINT, &g_smd.ipc) != 0)
    ERR_FATAL_FILE("smd_target", "SMD Target Init: Interrupt Handler creation failed!", 0, 0, 0);
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &g_smd.intc) != 0)
    ERR_FATAL_FILE("smd_target", "SMD Target Init: Interrupt Controller Handle creation failed!", 0, 0, 0);
  DALSYSPropertyHandle props;
  if (DALSYS_GetDALPropertyHandleStr("/core/mproc/smd", &props) != 0)
    ERR_FATAL_FILE("smd_target", "smd_target_init_interrupts: Cannot get DALProp handle.", 0, 0, 0);
  DALSYSPropertyVar var;
  if (DALSYS_GetPropertyValue(&props, "smd_intr_enabled", 0, &var) != 0)
    ERR_FATAL_FILE("smd_target", "smd_target_init_interrupts: Cannot get smd_intr_enabled DAL prop.", 0, 0, 0);
  g_smd.intr_enabled_mask = var.Val.dwVal;
  for (uint32_t h = 0; h < SMEM_NUM_HOSTS; h++) {
    // A disabled host gets a row with kNoIrq, which turns off sending, handler registration and
    // the enable and disable calls together.
    g_smd.intr[h] = (g_smd.intr_enabled_mask & (1u << h)) ? kIntrTable[h]
                                                            : smd_intr_type{SMEM_INVALID_HOST, 0, 0, kNoIrq, false};
  }
  // Needs the ipc handle and the interrupt rows above, since it signals peers. It runs before the
  // handlers are registered, so replies do not reach smd_isr during the reset.
  smd_reset_stale_channels();
  for (uint32_t h = 0; h < SMEM_NUM_HOSTS; h++) {
    g_smd.ctx[h].loopback_poll = true;
    if (g_smd.intr[h].irq_in == kNoIrq) continue;
    DalInterruptController_RegisterISR(g_smd.intc, g_smd.intr[h].irq_in, smd_isr,
                                       reinterpret_cast<void*>(static_cast<uintptr_t>(h)),
                                       DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER);
  }
}

}  // namespace

// The order matters: shared memory comes first, then the locks, then the tables that
// smd_target_init scans. The initialized flag is set last, and until then smdi_find_channel and
// the interrupt switches refuse to work. A second call returns at once.
void smd_init(void) {
  if (g_smd.initialized) return;
  smem_init();
  smd_init_critical_sections();
  smdi_init();
  if (!smem_version_set(SMEM_VERSION_SMD, 0x20000, 0xFFFFFFFF))
    ERR_FATAL_FILE("smd_main", "smd_init: SMD protocol version (%d) does not match", 0x20000, 0, 0);
  smd_loopback_nway_init();
  smd_target_init();
  g_smd.initialized = true;
}

// Finds the entry for this name and edge, or claims a free one, and adds a reference. The result
// is the remote host in the upper bits and the index in the low byte: host 6 with index 5 gives
// 0x605.
int32_t smdi_alloc_channel_info(const char* name, uint32_t edge, uint32_t flow, bool legacy) {
  uint32_t remote = smd_edge_remote(edge);
  if (remote >= SMEM_NUM_HOSTS) ERR_FATAL_FILE("smd_internal", "Assertion remote_host < SMEM_NUM_HOSTS failed", 0, 0, 0);
  smd_part_info_type* pi;
  if (legacy) {
    // Only host 0 channels are entered in the legacy table; for another remote the caller gets
    // SMD_PORT_RELEASED.
    if (remote != SMEM_APPS) return SMD_PORT_RELEASED;
    pi = &g_smd.part[SMEM_PYXA];
  } else {
    pi = part_of(remote);
  }
  // Search and claim share one hold of the lock. Otherwise two openers of the same name could each
  // miss the other's entry and end up on different channels.
  spin_lock(SMEM_SPINLOCK_SMEM_ALLOC);
  int32_t match = -1, free_idx = -1;
  bool mismatch = false;
  for (uint32_t i = 0; i < pi->num_entries; i++) {
    uint8_t* e = table_entry(pi, i);
    if (ld8(e, 0) == 0) {
      // Entry 0 is not handed out as free, though it can still match if it is in use.
      if (i != 0 && free_idx < 0) free_idx = static_cast<int32_t>(i);
      continue;
    }
    uint32_t type = ld32(e, 24);
    if ((type & 0xFF) != edge || std::strncmp(reinterpret_cast<char*>(e), name, 20) != 0) continue;
    // The type word packs the edge in bits 0-7, the flow in bits 8-11 and the protocol in bits
    // 12-15. 0x206 is edge 6 with flow 2, a packet channel.
    uint32_t f = (type >> 8) & 0xF, proto = (type >> 12) & 0xF;
    if (proto == 0 && (f == 0 || f == flow)) {
      // Flow 0 means not yet chosen, so the first opener with a definite flow fixes it: for edge 6
      // and flow 2, the word 0x006 becomes 0x206.
      if (f == 0) st32(e, 24, (type & ~0xF00u) | flow << 8);
      st32(e, 28, ld32(e, 28) + 1);
      match = static_cast<int32_t>(i);
    } else {
      // Only noted here, so that the spinlock is released before the fatal error is raised.
      mismatch = true;
    }
    break;
  }
  if (match < 0 && !mismatch) {
    if (free_idx < 0) {
      spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
      ERR_FATAL_FILE("smd_internal", "smdi_alloc_channel_info: SMD channel table is full", 0, 0, 0);
    }
    uint8_t* e = table_entry(pi, static_cast<uint32_t>(free_idx));
    std::memset(e, 0, SMD_TABLE_ENTRY_BYTES);
    // The entry was just zeroed, so copying at most 19 characters leaves the 20-byte name field
    // terminated.
    std::strncpy(reinterpret_cast<char*>(e), name, 19);
    st32(e, 20, static_cast<uint32_t>(free_idx));
    st32(e, 24, flow << 8 | edge);
    st32(e, 28, 1);
    match = free_idx;
  }
  smem_barrier();
  spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
  if (mismatch) ERR_FATAL_FILE("smd_internal", "smdi_alloc_channel_info: channel %d protocol mismatch", edge, 0, 0);
  if (match > 63) ERR_FATAL_FILE("smd_internal", "Assertion cid < SMEM_NUM_SMD_CHANNELS failed", 0, 0, 0);
  return static_cast<int32_t>(remote << 8 | static_cast<uint32_t>(match));
}

// Gives the bare entry index, without the host bits of a port id, and takes no reference. The
// answer is -1 when nothing matches, the edge does not touch this processor or smd_init has not
// finished.
int32_t smdi_find_channel(const char* name, uint32_t edge) {
  uint32_t remote = smd_edge_remote(edge);
  if (remote >= SMEM_NUM_HOSTS || !g_smd.initialized) return -1;
  smd_part_info_type* pi = part_of(remote);
  int32_t idx = -1;
  spin_lock(SMEM_SPINLOCK_SMEM_ALLOC);
  for (uint32_t i = 0; i < pi->num_entries && idx < 0; i++) {
    uint8_t* e = table_entry(pi, i);
    if (ld8(e, 0) != 0 && (ld32(e, 24) & 0xFF) == edge && std::strncmp(reinterpret_cast<char*>(e), name, 20) == 0)
      idx = static_cast<int32_t>(i);
  }
  spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
  return idx;
}

smd_info_type* smdi_alloc_info(uint32_t port_id) {
  uint32_t idx = port_id & 0xFF, host = port_id >> 8;
  if (idx >= SMD_NUM_CHANNELS) ERR_FATAL_FILE("smd_internal", "Assertion PORT_GET_IDX(port_id) < SMD_NUM_CHANNELS failed", 0, 0, 0);
  smd_info_type** slot = &part_of(host)->port_to_info[idx];
  // A channel has at most one local record at a time; opening it again before the release is
  // fatal.
  if (*slot) ERR_FATAL_FILE("smd_internal", "Assertion *info_ptr == NULL failed", 0, 0, 0);
  smd_lock(g_smd.ioctl_cs);
  smd_info_type* info = g_smd.free_list;
  if (info) g_smd.free_list = info->next_free;
  smd_unlock(g_smd.ioctl_cs);
  if (!info) info = static_cast<smd_info_type*>(malloc(sizeof(smd_info_type)));
  if (!info) ERR_FATAL_FILE("smd_internal", "smdi_alloc_info: malloc of smd_info_type failed! (%p)", 0, 0, 0);
  // A recycled record still holds its last port's data, so everything is cleared before the ids
  // and links are set.
  std::memset(info, 0, sizeof *info);
  info->port_id = port_id;
  info->stream.port_id = port_id;
  info->stream.info = info;
  info->context = &g_smd.ctx[host];
  *slot = info;
  return info;
}

namespace {

// Drops the reference and recycles the record. The table entry keeps its name, so the channel
// keeps its index when it is opened again.
void smdi_release_info(smd_info_type* info) {
  uint32_t idx = info->port_id & 0xFF, host = info->port_id >> 8;
  smd_part_info_type* pi = part_of(host);
  if (pi->port_to_info[idx] != info) ERR_FATAL_FILE("smd_internal", "Assertion *info_ptr == info failed", 0, 0, 0);
  spin_lock(SMEM_SPINLOCK_SMEM_ALLOC);
  uint8_t* e = table_entry(pi, idx);
  uint32_t refs = ld32(e, 28);
  if (refs == 0) {
    spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
    ERR_FATAL_FILE("smd_internal", "Assertion part_info->chnl_alloc_tbl[port_idx].ref_count != 0 failed", 0, 0, 0);
  }
  st32(e, 28, refs - 1);
  spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
  pi->port_to_info[idx] = nullptr;
  // Tells anyone still holding the pointer that the port is gone. The memory stays allocated,
  // which is why port_alive can still read this field.
  info->port_id = SMD_PORT_RELEASED;
  smd_lock(g_smd.ioctl_cs);
  info->next_free = g_smd.free_list;
  g_smd.free_list = info;
  smd_unlock(g_smd.ioctl_cs);
}

}  // namespace

// Allocates or finds the two header halves and the two FIFOs, then points the stream at its own
// and the peer's parts. Returns 0, or -4 when the FIFOs already existed with another size, which
// is then written back through fifo_sz.
int32_t smd_alloc_channel_mem(smd_info_type* info, uint32_t* fifo_sz) {
  uint32_t edge = info->edge;
  if (edge >= SMD_CHANNEL_TYPE_LAST) ERR_FATAL_FILE("smd_internal", "Assertion info->channel_type < SMD_CHANNEL_TYPE_LAST failed", 0, 0, 0);
  uint32_t remote = smd_edge_remote(edge);
  if (remote == SMEM_INVALID_HOST)
    ERR_FATAL_FILE("smd_internal", "SMD port 0x%08x: channel type %d is not coincident with host %d", info->port_id, edge, SMEM_PYXA);
  uint32_t idx = info->port_id & 0xFF;
  smd_stream_info_type* si = &info->stream;
  si->word_layout = smd_edge_host(edge, 0) == SMEM_RPM || smd_edge_host(edge, 1) == SMEM_RPM;
  uint32_t half = si->word_layout ? SMD_WORD_HALF_BYTES : SMD_BYTE_HALF_BYTES;
  smem_alloc_params_type hp = {static_cast<uint8_t>(remote), static_cast<uint16_t>(SMEM_SMD_BASE_ID + idx), 2 * half,
                               nullptr, SMEM_ALLOC_FLAG_PARTITION_ONLY};
  if (smem_alloc_ex(&hp) != SMEM_STATUS_SUCCESS) ERR_FATAL_FILE("smd_internal", "Assertion status == SMEM_STATUS_SUCCESS failed", 0, 0, 0);
  if (!hp.buffer) ERR_FATAL_FILE("smd_internal", "Unable to allocate ctrl structs for port_id: 0x%08x", info->port_id, 0, 0);
  uint32_t sz = *fifo_sz;
  if ((sz & 31) || sz < SMD_MIN_FIFO || sz > SMD_MAX_FIFO) ERR_FATAL_FILE("smd_internal", "Invalid SMD FIFO SZ: %i", sz, 0, 0);
  smem_alloc_params_type fp = {static_cast<uint8_t>(remote), static_cast<uint16_t>(SMEM_SMD_FIFO_BASE_ID + idx), 2 * sz,
                               nullptr, SMEM_ALLOC_FLAG_PARTITION_ONLY};
  int32_t st = smem_alloc_ex(&fp);
  int32_t result = 0;
  if (st == SMEM_STATUS_SIZE_MISMATCH) {
    // The existing size wins, since the peer may already be using it. An item of 16384 bytes holds
    // two FIFOs, so each becomes 8192 bytes.
    sz = fp.size / 2;
    *fifo_sz = sz;
    result = -4;
  } else if (st != SMEM_STATUS_SUCCESS) {
    ERR_FATAL_FILE("smd_internal", "Assertion status == SMEM_STATUS_SUCCESS || status == SMEM_STATUS_SIZE_MISMATCH failed", 0, 0, 0);
  }
  if (!fp.buffer) ERR_FATAL_FILE("smd_internal", "Unable to allocate FIFOs for port_id: 0x%08x", info->port_id, 0, 0);
  uint8_t* hdr = static_cast<uint8_t*>(hp.buffer);
  uint8_t* fifos = static_cast<uint8_t*>(fp.buffer);
  // The peer makes the opposite choice, so what is sent through one side's tx parts arrives in the
  // other's rx parts.
  bool first = smd_edge_host(edge, 0) == SMEM_PYXA;
  si->tx_half = hdr + (first ? 0 : half);
  si->rx_half = hdr + (first ? half : 0);
  si->tx_fifo = fifos + (first ? 0 : sz);
  si->rx_fifo = fifos + (first ? sz : 0);
  si->fifo_sz = sz;
  si->max_queued = sz - 4;
  si->edge = edge;
  // Peers that know only the legacy layout find host 0 channels in the legacy table.
  if (remote == SMEM_APPS) {
    int32_t lid = smdi_alloc_channel_info(info->name, edge, si->streaming ? 1 : 2, true);
    uint32_t lidx = static_cast<uint32_t>(lid) & 0xFF;
    uint32_t s1 = 0, s2 = 0;
    // The addresses are published only if neither legacy item exists yet, so memory a peer already
    // uses is not replaced. The 40 bytes are two byte-layout halves of 20 bytes each.
    if (lid != static_cast<int32_t>(SMD_PORT_RELEASED) && !smem_get_item(SMEM_SMD_BASE_ID + lidx, &s1) &&
        !smem_get_item(SMEM_SMD_FIFO_BASE_ID + lidx, &s2)) {
      smem_set_item_address(SMEM_SMD_BASE_ID + lidx, hdr, 40);
      smem_set_item_address(SMEM_SMD_FIFO_BASE_ID + lidx, fifos, 2 * sz);
    }
  }
  return result;
}

// --- The stream state machine --------------------------------------------------------

namespace {

// EV_NONE ends the loop in state_machine. EV_REMOTE_REINIT stands for a peer that opens while this
// side is still closing or in a reset state.
enum smd_event { EV_NONE, EV_OPEN, EV_CLOSE, EV_REMOTE_OPEN, EV_REMOTE_CLOSE, EV_REMOTE_REINIT };

uint32_t own_state(smd_stream_info_type* si) { return smd_half_get(si, si->tx_half, SMD_HALF_STATE); }
uint32_t peer_state(smd_stream_info_type* si) { return smd_half_get(si, si->rx_half, SMD_HALF_STATE); }
void set_own_state(smd_stream_info_type* si, uint32_t s) { smd_half_set(si, si->tx_half, SMD_HALF_STATE, s); }

void open_list_remove(smd_info_type* info) {
  smd_info_type** pp = &info->context->open_list;
  while (*pp && *pp != info) pp = &(*pp)->next;
  if (*pp) *pp = info->next;
  info->on_open_list = false;
}

// Returns true when the port is gone.
bool finish_close(smd_info_type* info) {
  open_list_remove(info);
  // The callback and its argument are copied first, because after smdi_release_info another open
  // may take the record and clear it. The callback therefore gets a pointer to a record that is
  // already released, and it runs under the context lock.
  smd_close_done_fn done = info->close_done;
  void* data = info->close_data;
  smdi_release_info(info);
  if (done) done(info, data);
  return true;
}

// Brings the stream to a fresh start. OPENING is written last, after the port is reset and the old
// flags are cleared.
void stream_reset(smd_stream_info_type* si) {
  for (uint32_t& s : si->peer_sig) s = 0;
  si->max_queued = si->fifo_sz - 4;
  smdl_port_reset(si);
  smd_half_set(si, si->tx_half, SMD_HALF_DATA_WRITTEN, 0);
  smd_half_set(si, si->tx_half, SMD_HALF_DATA_READ, 0);
  smd_half_set(si, si->tx_half, SMD_HALF_STATE_CHANGED, 0);
  set_own_state(si, SMD_SS_OPENING);
}

// Closes this side and clears its flags, 32 bytes in the word layout or 8 in the byte layout,
// leaving the indexes alone. The port is released only once the peer is closed too; until then it
// stays on the open list, waiting for EV_REMOTE_CLOSE.
bool stream_close(smd_info_type* info) {
  smd_stream_info_type* si = &info->stream;
  set_own_state(si, SMD_SS_CLOSED);
  if (si->word_layout) {
    for (uint32_t w = 1; w <= 8; w++) st32(si->tx_half, 4 * w, 0);
  } else {
    st32(si->tx_half, 4, 0);
    st32(si->tx_half, 8, 0);
  }
  smd_event_signal_change(si);
  if (peer_state(si) == SMD_SS_CLOSED) return finish_close(info);
  return false;
}

// Runs an event to rest; true when the port is gone.
bool state_machine(smd_info_type* info, smd_event ev) {
  smd_stream_info_type* si = &info->stream;
  // One event may lead to another. Opening while the peer is OPENING goes from CLOSED to OPENING,
  // then handles EV_REMOTE_OPEN and rests in OPENED, all in one call.
  while (ev != EV_NONE) {
    smd_event next = EV_NONE;
    switch (own_state(si)) {
      case SMD_SS_CLOSED:
        if (ev == EV_OPEN) {
          if (!info->on_open_list) {
            info->next = info->context->open_list;
            info->context->open_list = info;
            info->on_open_list = true;
          }
          uint32_t ps = peer_state(si);
          if (ps == SMD_SS_OPENED) {
            // The peer is still OPENED from an earlier session, so the open waits. When the peer
            // closes, the EV_REMOTE_CLOSE branch below turns into a new EV_OPEN.
            si->open_pending = true;
          } else {
            si->open_pending = false;
            stream_reset(si);
            if (ps != SMD_SS_CLOSED && ps != SMD_SS_CLOSING && ps != SMD_SS_RESET) next = EV_REMOTE_OPEN;
          }
        } else if (ev == EV_REMOTE_CLOSE) {
          if (si->open_pending)
            next = EV_OPEN;
          else
            return finish_close(info);
        } else if (ev == EV_CLOSE) {
          if (stream_close(info)) return true;
        }
        break;
      case SMD_SS_OPENING:
        if (ev == EV_CLOSE) {
          if (stream_close(info)) return true;
        } else if (ev == EV_REMOTE_OPEN) {
          set_own_state(si, SMD_SS_OPENED);
        }
        break;
      case SMD_SS_OPENED:
        if (ev == EV_CLOSE) {
          if (stream_close(info)) return true;
        } else if (ev == EV_REMOTE_CLOSE) {
          set_own_state(si, SMD_SS_CLOSING);
        }
        break;
      case SMD_SS_CLOSING:
        if (ev == EV_CLOSE) {
          if (stream_close(info)) return true;
        } else if (ev == EV_REMOTE_OPEN || ev == EV_REMOTE_REINIT) {
          // The peer came back before the local user closed the port. The stream starts over and
          // goes through OPENING to OPENED without a new smd_cmd_open.
          stream_reset(si);
          next = EV_REMOTE_OPEN;
        }
        break;
      default:
        break;
    }
    ev = next;
  }
  // Reached only while the port still exists; paths that release it return earlier and must not
  // touch the stream again.
  smd_event_signal_change(si);
  return false;
}

bool is_open_like(uint32_t s) { return s == SMD_SS_OPENING || s == SMD_SS_OPENED || s == SMD_SS_FLUSHING; }

// Peer state tracking; true when the port is gone.
bool check_peer_state(smd_info_type* info) {
  smd_stream_info_type* si = &info->stream;
  uint32_t now = peer_state(si), last = si->last_peer_state;
  // An interrupt without a new peer state ends here, so a state change is handled once.
  if (now == last) return false;
  if (last > SMD_SS_RESET_OPENING) ERR_FATAL_FILE("smd_internal", "Invalid stream state for port 0x%08x : %d", info->port_id, last, 0);
  smd_event ev = EV_NONE;
  uint32_t mine = own_state(si);
  // Shared by the moves out of CLOSED and between OPENED and FLUSHING. In the latter case, a side
  // that is itself OPENED gets EV_REMOTE_OPEN and ignores it.
  auto from_closed = [&]() {
    if (is_open_like(now))
      ev = (mine == SMD_SS_CLOSING || mine == SMD_SS_RESET || mine == SMD_SS_RESET_OPENING) ? EV_REMOTE_REINIT : EV_REMOTE_OPEN;
    else if (now == SMD_SS_RESET_OPENING)
      ev = EV_REMOTE_CLOSE;
  };
  if (now == SMD_SS_CLOSED || now == SMD_SS_CLOSING) {
    ev = EV_REMOTE_CLOSE;
  } else {
    switch (last) {
      case SMD_SS_CLOSED: from_closed(); break;
      case SMD_SS_OPENING:
        if (now == SMD_SS_OPENED || now == SMD_SS_FLUSHING) ev = EV_REMOTE_OPEN;
        break;
      case SMD_SS_OPENED:
        if (now == SMD_SS_FLUSHING) from_closed();
        break;
      case SMD_SS_FLUSHING:
        if (now == SMD_SS_OPENED) from_closed();
        break;
      default:
        if (is_open_like(now)) ev = EV_REMOTE_OPEN;
        break;
    }
  }
  // Recorded before state_machine runs, because that call may release the record.
  si->last_peer_state = now;
  if (ev == EV_NONE) return false;
  // The port layer hears of the close first, while the stream is still valid; state_machine may
  // finish the close and release it.
  if (ev == EV_REMOTE_CLOSE) smdl_port_remote_closed(si);
  return state_machine(info, ev);
}

void check_signals(smd_stream_info_type* si) {
  static const smd_half_field kOrder[4] = {SMD_HALF_DSR, SMD_HALF_CD, SMD_HALF_RI, SMD_HALF_CTS};
  // Maps the order of checking to the smdl_signal_type numbers: DSR 0, CD 2, RI 3, CTS 1. Only
  // signals that differ from the last seen value are reported.
  static const uint32_t kSig[4] = {0, 2, 3, 1};
  for (int i = 0; i < 4; i++) {
    uint32_t v = smd_half_get(si, si->rx_half, kOrder[i]);
    if (v != si->peer_sig[kSig[i]]) {
      si->peer_sig[kSig[i]] = v;
      smdl_port_signal(si, kSig[i]);
    }
  }
}

bool port_alive(smd_info_type* info, uint32_t id) { return info->port_id == id; }

void smd_port_event(smd_info_type* info) {
  smd_stream_info_type* si = &info->stream;
  uint32_t id = info->port_id;
  if (smd_half_get(si, si->rx_half, SMD_HALF_STATE_CHANGED)) {
    // Cleared before the state and signals are read, so a change made afterwards sets the flag
    // again and is not lost.
    smd_half_set(si, si->rx_half, SMD_HALF_STATE_CHANGED, 0);
    uint32_t mine = own_state(si);
    // An open port reports signal changes before a possible remote close. A port still opening
    // takes the state first and looks at the signals only once it has become OPENED.
    if (mine == SMD_SS_OPENED || mine == SMD_SS_FLUSHING) {
      check_signals(si);
      if (check_peer_state(info)) return;
    } else {
      if (check_peer_state(info)) return;
      if (own_state(si) == SMD_SS_OPENED) check_signals(si);
    }
    // The calls above may have led to the port's release, after which its halves must not be used.
    if (!port_alive(info, id)) return;
  }
  // A notice that arrives before the port is OPENED keeps its flag and is handled by a later
  // event. As with the state flag, it is cleared before the handler runs, so a new notice
  // meanwhile is kept.
  if (smd_half_get(si, si->rx_half, SMD_HALF_DATA_READ) && own_state(si) == SMD_SS_OPENED) {
    smd_half_set(si, si->rx_half, SMD_HALF_DATA_READ, 0);
    smdl_port_writable(si);
  }
  if (smd_half_get(si, si->rx_half, SMD_HALF_DATA_WRITTEN) && own_state(si) == SMD_SS_OPENED) {
    smd_half_set(si, si->rx_half, SMD_HALF_DATA_WRITTEN, 0);
    smdl_port_readable(si);
  }
}

void smd_isr(void* ctx) {
  // The handler argument is the host number itself, cast to a pointer at registration.
  uint32_t host = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ctx));
  if (host >= SMEM_NUM_HOSTS) return;
  smd_context_type& c = g_smd.ctx[host];
  smd_lock(c.lock);
  for (smd_info_type* info = c.open_list; info;) {
    // Fetched first, because smd_port_event may take the record off the list and put it on the
    // free list.
    smd_info_type* next = info->next;
    smd_port_event(info);
    info = next;
  }
  if (c.loopback_poll) smd_loopback_poll();
  smd_unlock(c.lock);
}

}  // namespace

// The result of state_machine can be dropped, since EV_OPEN does not lead to a release.
void smd_cmd_open(smd_info_type* info) {
  smd_lock(info->context->lock);
  state_machine(info, EV_OPEN);
  smd_unlock(info->context->lock);
}

void smd_cmd_close(smd_info_type* info, smd_close_done_fn done, void* data) {
  // Kept in a local because info may already be released when the lock has to be given back.
  smd_context_type* c = info->context;
  smd_lock(c->lock);
  // Stored before the event runs: if the peer is already closed, done is called before
  // smd_cmd_close returns. Otherwise it is called later from smd_isr, when the peer's close
  // arrives.
  info->close_done = done;
  info->close_data = data;
  state_machine(info, EV_CLOSE);
  smd_unlock(c->lock);
}
