// Point-to-point shared state: the link records, the opening handshake with the
// peer (version, features, restart), entry creation and registration, and the
// incoming-interrupt handler that signals changed entries.
#include "smp2p.h"

#include <cstring>
#include <initializer_list>

#include "chip_io.h"
#include "dal_device.h"
#include "dal_interrupt.h"
#include "dal_ipcint.h"
#include "dal_props.h"
#include "err.h"
#include "fw_malloc.h"
#include "msg_const.h"
#include "smem.h"
#include "smem_internal.h"
#include "smp2p_internal.h"
#include "timetick.h"
#include "ubsp.h"
#include "ubsp_layout.h"

using namespace smem_le;

// Drives one link per host from closed, through an init or local-reset state, to open, and carries
// named 32-bit values across it. This processor publishes entries through header_tx and reads the
// peer's through header_rx; the loop-back link uses one block for both. Contexts from smp2p_create
// and smp2p_register wait on pending lists until open_link or scan_new_entries gives them an
// index, moves them to an open list and signals their event. The handshake and the lists change
// under the link's cs, which smp2p_init has to create before anything else is called.
smp2p_info_type smp2p_info[SMP2P_NUM_HOSTS];

namespace {

constexpr uint32_t kIdentifier = 0x504D5324;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kFeatureRestart = 0x100;
// Stands in the version byte of the outgoing header to tell the peer that its header was refused.
constexpr uint32_t kVersionError = 0xFF;
// The request and ack bits are levels, not pulses. The restarting side sets its request to differ
// from the peer's ack, and the peer flips its ack until the two are equal again.
constexpr uint32_t kRestartRequest = 0x1;
constexpr uint32_t kRestartAck = 0x2;
constexpr uint32_t kMaxPendingOut = 16;
constexpr uint32_t kMaxPendingIn = 1024;
constexpr uint32_t kNoIrq = 0xFFFFFFFF;
// 0 means that no inbound item is known for the host, so no lookup is made for it.
const uint32_t kInboundItem[SMP2P_NUM_HOSTS] = {431, 439, 447, 0, 0, 0, 463};

struct smp2p_intr_type {
  bool present;
  uint32_t out_proc, out_bit;  // out_proc 0: no outgoing interrupt
  uint32_t irq_in;
};
smp2p_intr_type g_intr[SMP2P_NUM_HOSTS];
DalDeviceHandle* g_ipc;
DalDeviceHandle* g_intc;
DalDeviceHandle* g_timetick;
// The loop-back link has no real interrupt; send_interrupt counts here instead.
uint32_t g_loopback_interrupts;
smp2p_log_record g_log[SMP2P_LOG_RECORDS];
// Slot of the next record. Once the ring has wrapped, this slot also holds the oldest one.
uint32_t g_log_next;
DALSYSSyncHandle g_log_cs;

// --- Header fields ----------------------------------------------------------------------
uint32_t version_word(const uint8_t* h) { return ld32(h + 4); }
// Header layout as fill_header writes it: identifier at 0, version word at 4, sending host at 8,
// receiving host at 10, total entries at 12, valid entries at 14, restart flags at 16. The version
// word has the version in its low byte and feature bits above, so version 1 with restart is 0x101.
uint16_t total_entries(const uint8_t* h) { return ld16(h + 12); }
uint16_t valid_entries(const uint8_t* h) { return ld16(h + 14); }
uint32_t restart_flags(const uint8_t* h) { return ld32(h + 16); }
// No range check here: callers have to keep i below the item's entry limit. An entry is a name
// followed directly by its 32-bit value.
uint8_t* entry_at(uint8_t* h, uint32_t i) { return h + SMP2P_HEADER_BYTES + SMP2P_ENTRY_BYTES * i; }
uint8_t* value_at(uint8_t* h, uint32_t i) { return entry_at(h, i) + SMP2P_NAME_SIZE; }
bool name_is(uint8_t* h, uint32_t i, const char* name) {
  return std::strncmp(reinterpret_cast<const char*>(entry_at(h, i)), name, SMP2P_NAME_SIZE) == 0;
}
// The peer's usable entry count: never beyond what its header says fits.
uint32_t peer_valid(const smp2p_info_type& l) {
  // Read once, because the peer can change it at any time. With a total of 16, a claimed 20 valid
  // entries counts as 16.
  uint32_t v = valid_entries(l.header_rx);
  return v < l.peer_total ? v : l.peer_total;
}

// May run with a link lock held, so the log lock nests inside link locks; code holding g_log_cs
// must not take a link lock. A missing timer is fatal, but a failed reading only gives the record
// time 0.
void log_event(uint32_t host, uint16_t event, uint32_t a, uint32_t b, bool locked = false) {
  if (!g_timetick) {
    if (DAL_StringDeviceAttach("SystemTimer", &g_timetick) != 0) {
      MSG_SEND_0("smp2p", MSG_LEGACY_ERROR, "smem_timetick: DAL timetick handle failed to attach.");
      ERR_FATAL_FILE("smp2p", "Assertion SMP2P_STATUS_SUCCESS == ts_init_val failed", 0, 0, 0);
    }
  }
  uint32_t now = 0;
  if (DalTimetick_GetTimetickSafe(g_timetick, &now) != 0) {
    MSG_SEND_0("smp2p", MSG_LEGACY_ERROR, "smem_timetick: Cannot get DAL timetick value.");
    now = 0;
  }
  if (!locked && g_log_cs) DALSYS_SyncEnter(g_log_cs);
  smp2p_log_record& r = g_log[g_log_next];
  g_log_next = (g_log_next + 1) % SMP2P_LOG_RECORDS;
  r = {now, static_cast<uint8_t>(host), static_cast<uint8_t>(host < SMP2P_NUM_HOSTS ? smp2p_info[host].state : 0),
       event, a, b};
  if (!locked && g_log_cs) DALSYS_SyncLeave(g_log_cs);
}

// Callers issue smem_barrier after their writes, so that the data is visible before the interrupt
// arrives. Hosts with out_proc 0 are skipped silently.
void send_interrupt(uint32_t host) {
  if (host == SMEM_PYXA) {
    ++g_loopback_interrupts;
    return;
  }
  if (g_intr[host].present && g_intr[host].out_proc) DalIPCInt_Raise(g_ipc, g_intr[host].out_proc, g_intr[host].out_bit);
}

// Names are 16 bytes, NUL-padded, not necessarily terminated.
void copy_name(void* dst, const char* name) {
  std::memset(dst, 0, SMP2P_NAME_SIZE);
  // Longer names are cut to 16 bytes, so two names that differ only after byte 16 count as the
  // same name.
  std::memcpy(dst, name, strnlen(name, SMP2P_NAME_SIZE));
}

// --- Context lists ------------------------------------------------------------------------
void list_add(smp2p_context_type** head, smp2p_context_type* c) {
  // A context can come from another list, so its old link has to go before it becomes the tail.
  // Adding at the tail keeps creation order, which open_link turns into entry order.
  c->next = nullptr;
  while (*head) head = &(*head)->next;
  *head = c;
}
void list_remove(smp2p_context_type** head, smp2p_context_type* c) {
  for (; *head; head = &(*head)->next)
    if (*head == c) {
      *head = c->next;
      c->next = nullptr;
      return;
    }
}
smp2p_context_type* list_find(smp2p_context_type* head, const char* name) {
  for (; head; head = head->next)
    if (std::strncmp(head->name, name, SMP2P_NAME_SIZE) == 0) return head;
  return nullptr;
}
uint32_t list_count(smp2p_context_type* head) {
  uint32_t n = 0;
  for (; head; head = head->next) n++;
  return n;
}

// Wakes a thread in smp2p_wait or smp2p_wait_multiple on this context.
void signal(smp2p_context_type* c) { DALSYS_EventCtrl(c->os_event, DALSYS_EVENT_CTRL_TRIGGER); }

// Adds `name` to this processor's outbound item; the caller holds the link lock.
int32_t create_entry(uint32_t host, const char* name, int32_t* index) {
  smp2p_info_type& l = smp2p_info[host];
  uint8_t* h = l.header_tx;
  // The item lies in memory the peer can write: its counts are held to the item.
  uint32_t total = total_entries(h) < SMP2P_MAX_ENTRIES ? total_entries(h) : SMP2P_MAX_ENTRIES;
  uint32_t valid = valid_entries(h);
  for (uint32_t i = 0; i < valid && i < total; i++)
    if (name_is(h, i, name)) return SMP2P_STATUS_DUPLICATE;
  // Also covers a corrupted valid count above the total, which would otherwise place the new entry
  // outside the item.
  if (valid >= total) return SMP2P_STATUS_FAILURE;
  uint8_t* e = entry_at(h, valid);
  copy_name(e, name);
  // The name has to be visible before the count that publishes it. With 3 valid entries, the name
  // goes into entry 3 and only then does the count become 4.
  smem_barrier();
  st16(h + 14, static_cast<uint16_t>(valid + 1));
  smem_barrier();
  *index = static_cast<int32_t>(valid);
  return SMP2P_STATUS_SUCCESS;
}

// Takes the peer's new entries; pending registrations for them move to the open list.
uint32_t scan_new_entries(uint32_t host) {
  smp2p_info_type& l = smp2p_info[host];
  uint32_t found = 0;
  while (l.seen < peer_valid(l)) {
    // seen advances even when nobody registered for the entry. A later smp2p_register finds it by
    // searching the entries below seen.
    uint32_t i = l.seen++;
    found++;
    // The extra byte guarantees a terminator when the peer's name fills all 16 bytes.
    char name[SMP2P_NAME_SIZE + 1] = {};
    std::memcpy(name, entry_at(l.header_rx, i), SMP2P_NAME_SIZE);
    smp2p_context_type* c = list_find(l.in_pending, name);
    if (!c) continue;
    list_remove(&l.in_pending, c);
    c->index = static_cast<int32_t>(i);
    // Starts from the current value, so the interrupt handler signals later changes only; the
    // signal below announces the opening itself.
    c->last_value = ld32(value_at(l.header_rx, i));
    list_add(&l.in_open, c);
    signal(c);
  }
  return found;
}

void open_link(uint32_t host) {
  smp2p_info_type& l = smp2p_info[host];
  l.state = SMP2P_STATE_OPEN;
  while (smp2p_context_type* c = l.out_pending) {
    list_remove(&l.out_pending, c);
    // smp2p_create may have found the name in an item kept over a restart. Such a context keeps
    // its index, as a second create_entry would report a duplicate.
    if (c->index < 0) {
      int32_t st = create_entry(host, c->name, &c->index);
      // The creator already holds its context, so a failure can no longer be returned to it.
      if (st != SMP2P_STATUS_SUCCESS)
        ERR_FATAL_FILE("smp2p", "Assertion SMP2P_STATUS_SUCCESS == create_status failed", 0, 0, 0);
    }
    list_add(&l.out_open, c);
    signal(c);
  }
  // Picks up entries the peer published before the link opened, for registrations that are already
  // waiting.
  scan_new_entries(host);
}

// The peer's total entries is refused when the item cannot hold them: the
// version error tells the peer, and the link stays closed.
bool peer_total_fits(uint32_t host) {
  smp2p_info_type& l = smp2p_info[host];
  // Read once, so that the value checked is the value stored in peer_total, the limit peer_valid
  // relies on.
  uint32_t total = total_entries(l.header_rx);
  if (total <= SMP2P_MAX_ENTRIES) {
    l.peer_total = static_cast<uint16_t>(total);
    return true;
  }
  MSG_SEND_2("smp2p", MSG_LEGACY_ERROR, "smp2p: host %d offers %d entries, refused", host, total);
  // Replaces only the version byte: 0x101 becomes 0x1FF. The state is left alone, so a later
  // try_open in the init state checks the peer's total again.
  st32(l.header_tx + 4, (version_word(l.header_tx) & ~0xFFu) | kVersionError);
  smem_barrier();
  send_interrupt(host);
  return false;
}

// Compares version and features with the peer's; opens the link when they agree.
int32_t negotiate(uint32_t host, uint16_t log_step) {
  smp2p_info_type& l = smp2p_info[host];
  uint32_t peer = version_word(l.header_rx);
  // Any peer version of 1 or more settles on 1. A peer showing kVersionError passes too, but its
  // word cannot equal the one written below, so the link does not open.
  uint32_t negotiated = (peer & 0xFF) >= kVersion ? kVersion : 0;
  if (negotiated == 0) {
    st32(l.header_tx + 4, kVersionError);
    smem_barrier();
    send_interrupt(host);
    ERR_FATAL_FILE("smp2p", "Assertion 0 failed", 0, 0, 0);
  }
  st32(l.header_tx + 4, negotiated | kFeatureRestart);
  // Compares the whole word, features included. A peer at 0x101 opens the link; any other word
  // leaves it in init until a later try_open finds the two equal.
  if (version_word(l.header_tx) == peer) {
    open_link(host);
    return SMP2P_STATUS_SUCCESS;
  }
  l.state = SMP2P_STATE_INIT;
  log_event(host, SMP2P_LOG_LINK, log_step, peer);
  return SMP2P_STATUS_NOT_INIT;
}

uint8_t* lookup_item(uint32_t host, uint32_t item) {
  smem_alloc_params_type p{};
  p.remote_host = static_cast<uint8_t>(host);
  p.smem_type = static_cast<uint16_t>(item);
  int32_t st = smem_get_addr_ex(&p);
  if (st != SMEM_STATUS_SUCCESS && st != SMEM_STATUS_NOT_FOUND)
    ERR_FATAL_FILE("smp2p", "Assertion smem_status == SMEM_STATUS_SUCCESS || smem_status == SMEM_STATUS_NOT_FOUND failed", 0, 0, 0);
  // Not found is a normal answer while the item has not been allocated yet; other failures have
  // already been fatal above.
  if (st != SMEM_STATUS_SUCCESS) return nullptr;
  // Header and entries are read at fixed offsets: an item too small for them is
  // not a point-to-point item.
  if (p.size < SMP2P_ITEM_BYTES) {
    MSG_SEND_3("smp2p", MSG_LEGACY_ERROR, "smp2p: item %d of host %d has %d bytes, refused", item, host, p.size);
    return nullptr;
  }
  return static_cast<uint8_t*>(p.buffer);
}

// Leaves the version byte 0, which readers take as not ready. Callers write the version after the
// barrier here, so the peer does not accept a half-filled header. Entries and restart flags are
// wiped as well.
void fill_header(uint8_t* h, uint32_t host) {
  std::memset(h, 0, SMP2P_ITEM_BYTES);
  st32(h, kIdentifier);
  st16(h + 8, static_cast<uint16_t>(SMEM_PYXA));
  st16(h + 10, static_cast<uint16_t>(host));
  st16(h + 12, static_cast<uint16_t>(SMP2P_MAX_ENTRIES));
  smem_barrier();
}

// One step of the opening handshake; the caller holds the link lock.
int32_t try_open(uint32_t host) {
  smp2p_info_type& l = smp2p_info[host];
  switch (l.state) {
    case SMP2P_STATE_OPEN:
      return SMP2P_STATUS_SUCCESS;
    case SMP2P_STATE_RESET_LOCAL:
      // Opens once the peer's ack equals the request. If the request was set to 1, it waits for
      // ack 1; if a stale ack made the request 0, it waits for ack 0.
      if (((restart_flags(l.header_rx) & kRestartAck) != 0) == ((restart_flags(l.header_tx) & kRestartRequest) != 0)) {
        open_link(host);
        log_event(host, SMP2P_LOG_LINK, 1, 0);
      }
      // Returned even when the link has just opened, so callers test l.state rather than rely on
      // this result.
      return SMP2P_STATUS_NOT_INIT;
    case SMP2P_STATE_CLOSED: {
      uint8_t* tx = host == SMEM_PYXA ? l.header_tx : lookup_item(host, SMEM_SMP2P_PYXA_BASE + host);
      uint8_t* rx = host == SMEM_PYXA ? l.header_tx : (kInboundItem[host] ? lookup_item(host, kInboundItem[host]) : nullptr);
      // A version byte of 0 means the peer has not finished its header, so the item is treated as
      // absent.
      if (rx && (version_word(rx) & 0xFF) == 0) rx = nullptr;
      if (tx && rx && host != SMEM_PYXA) {
        // This processor restarted while the peer kept running.
        uint32_t mine = version_word(tx), peer = version_word(rx);
        // Equal version words show that the handshake was already completed in an earlier run, so
        // the existing items are kept instead of refilled.
        if (mine == peer && total_entries(rx) <= SMP2P_MAX_ENTRIES) {
          l.header_tx = tx;
          l.header_rx = rx;
          l.peer_total = total_entries(rx);
          // Values start again from 0, but names and count stay, so the indices the peer already
          // uses remain right.
          for (uint32_t i = 0; i < valid_entries(tx) && i < SMP2P_MAX_ENTRIES; i++) st32(value_at(tx, i), 0);
          if (!(mine & kFeatureRestart)) {
            open_link(host);
            smem_barrier();
            send_interrupt(host);
            log_event(host, SMP2P_LOG_LINK, 3, 0);
            return SMP2P_STATUS_SUCCESS;
          }
          // Picks the opposite of the peer's current ack, so its handler is bound to see a
          // difference, whatever an earlier restart left behind.
          uint32_t want = (restart_flags(rx) & kRestartAck) ? 0 : kRestartRequest;
          st32(tx + 16, (restart_flags(tx) & ~kRestartRequest) | want);
          smem_barrier();
          l.state = SMP2P_STATE_RESET_LOCAL;
          send_interrupt(host);
          log_event(host, SMP2P_LOG_LINK, 2, 0);
          return SMP2P_STATUS_NOT_INIT;
        }
      }
      // Both directions are the same private block, so there is no peer to negotiate with and the
      // link opens at once.
      if (host == SMEM_PYXA) {
        // Allocated once; a later pass through the closed state reuses the block and its entries.
        if (!l.header_tx) {
          l.header_tx = static_cast<uint8_t*>(malloc(SMP2P_ITEM_BYTES));
          if (!l.header_tx) ERR_FATAL_FILE("smp2p", "Assertion smem_status == SMEM_STATUS_SUCCESS failed", 0, 0, 0);
          fill_header(l.header_tx, host);
          // The loop-back link reads what it writes.
          l.header_rx = l.header_tx;
          st32(l.header_tx + 4, kVersion | kFeatureRestart);
          l.peer_total = SMP2P_MAX_ENTRIES;
          l.bytes = SMP2P_ITEM_BYTES;
        }
        open_link(host);
        log_event(host, SMP2P_LOG_LINK, 4, 0);
        return SMP2P_STATUS_SUCCESS;
      }
      if (!tx) {
        smem_alloc_params_type p{};
        p.remote_host = static_cast<uint8_t>(host);
        p.smem_type = static_cast<uint16_t>(SMEM_SMP2P_PYXA_BASE + host);
        p.size = SMP2P_ITEM_BYTES;
        if (smem_alloc_ex(&p) != SMEM_STATUS_SUCCESS || !p.buffer)
          ERR_FATAL_FILE("smp2p", "Assertion smem_status == SMEM_STATUS_SUCCESS failed", 0, 0, 0);
        tx = static_cast<uint8_t*>(p.buffer);
        // Also records the address under the same item number, so that smem_get_item can find it
        // too.
        if (host == SMEM_APPS) smem_set_item_address(SMEM_SMP2P_PYXA_BASE + host, tx, SMP2P_ITEM_BYTES);
        l.bytes = SMP2P_ITEM_BYTES;
      }
      l.header_tx = tx;
      // Reached with a new item, or with an old one whose version word does not match the peer's;
      // old entries are dropped in both cases.
      fill_header(tx, host);
      int32_t result;
      if (!rx) {
        // Written last: a nonzero version byte tells the peer that the header is ready.
        st32(tx + 4, kVersion | kFeatureRestart);
        l.state = SMP2P_STATE_INIT;
        log_event(host, SMP2P_LOG_LINK, 5, 0);
        result = SMP2P_STATUS_NOT_INIT;
      } else {
        l.header_rx = rx;
        // Set before the check, so a refused total leaves the link in init, where a later
        // interrupt tries again. negotiate moves it to open on success.
        l.state = SMP2P_STATE_INIT;
        result = peer_total_fits(host) ? negotiate(host, 4) : SMP2P_STATUS_NOT_INIT;
      }
      smem_barrier();
      send_interrupt(host);
      return result;
    }
    case SMP2P_STATE_INIT:
    default: {
      if (host == SMEM_PYXA) {
        if (!l.header_rx) ERR_FATAL_FILE("smp2p", "Assertion smp2p_info[dest].header_rx failed", 0, 0, 0);
      } else if (!l.header_rx) {
        uint8_t* rx = kInboundItem[host] ? lookup_item(host, kInboundItem[host]) : nullptr;
        if (!rx || (version_word(rx) & 0xFF) == 0) return SMP2P_STATUS_NOT_INIT;
        l.header_rx = rx;
      }
      // Tested again for a header_rx kept from an earlier step, since the peer may be refilling
      // its header at this moment.
      if ((version_word(l.header_rx) & 0xFF) == 0) return SMP2P_STATUS_NOT_INIT;
      if (!peer_total_fits(host)) return SMP2P_STATUS_NOT_INIT;
      // Has to be read before negotiate overwrites the version word. It only selects the logged
      // step: 7 after an error, 6 otherwise.
      bool had_error = (version_word(l.header_tx) & 0xFF) == kVersionError;
      int32_t r = negotiate(host, had_error ? 7 : 6);
      if (r == SMP2P_STATUS_SUCCESS) {
        smem_barrier();
        send_interrupt(host);
      }
      return r;
    }
  }
}

// Checks the index against the current count on each use, because that count lies in shared
// memory. A context on a link that is not open gives NOT_INIT; one still pending on an open link
// has index -1 and gives INVALID_PARAM.
int32_t validate(smp2p_context_type* c) {
  if (!c || c->remote_host >= SMP2P_NUM_HOSTS) return SMP2P_STATUS_INVALID_PARAM;
  if (c->dir != SMP2P_DIR_OUTBOUND && c->dir != SMP2P_DIR_INBOUND) return SMP2P_STATUS_INVALID_PARAM;
  smp2p_info_type& l = smp2p_info[c->remote_host];
  if (l.state != SMP2P_STATE_OPEN) return SMP2P_STATUS_NOT_INIT;
  uint8_t* h = c->dir == SMP2P_DIR_OUTBOUND ? l.header_tx : l.header_rx;
  uint32_t valid = c->dir == SMP2P_DIR_OUTBOUND ? valid_entries(h) : peer_valid(l);
  if (valid > SMP2P_MAX_ENTRIES) valid = SMP2P_MAX_ENTRIES;
  if (c->index < 0 || static_cast<uint32_t>(c->index) >= valid) return SMP2P_STATUS_INVALID_PARAM;
  return SMP2P_STATUS_SUCCESS;
}

// The new context is on no list and has no entry, which index -1 marks. The caller has to either
// list it or discard it.
smp2p_context_type* new_context(uint32_t host, uint32_t dir, const char* name) {
  auto* c = static_cast<smp2p_context_type*>(malloc(sizeof(smp2p_context_type)));
  if (!c) return nullptr;
  std::memset(c, 0, sizeof *c);
  c->remote_host = host;
  c->dir = dir;
  copy_name(c->name, name);
  c->index = -1;
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_NORMAL, &c->os_event, &c->event_obj) != 0) {
    free(c);
    return nullptr;
  }
  return c;
}

// Only for contexts that are on no list; a listed one would leave a dangling pointer for the
// interrupt handler.
void discard(smp2p_context_type* c) {
  DALSYS_DestroyObject(c->os_event);
  free(c);
}

bool bad_name(const char* name) { return !name || !name[0]; }

// The context pointer is the host number itself, as smp2p_init registers it, so null means host 0.
void smp2p_isr(void* ctx) { smp2p_process_interrupt(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ctx))); }

}  // namespace

void smp2p_process_interrupt(uint32_t host) {
  if (host >= SMP2P_NUM_HOSTS) ERR_FATAL_FILE("smp2p", "Assertion 0 failed", 0, 0, 0);
  smp2p_info_type& l = smp2p_info[host];
  log_event(host, SMP2P_LOG_INTERRUPT, 0, 0);
  DALSYS_SyncEnter(l.cs);
  // Each interrupt first advances the handshake, as the peer may have raised it for a header
  // change rather than a value. On an open link this returns at once.
  try_open(host);
  if (l.state == SMP2P_STATE_OPEN) {
    uint32_t fresh = scan_new_entries(host);
    bool changed = false;
    for (smp2p_context_type* c = l.in_open; c; c = c->next) {
      uint32_t v = ld32(value_at(l.header_rx, static_cast<uint32_t>(c->index)));
      // Only the latest value is compared: a change from 5 to 7 and back to 5 between two
      // interrupts goes unsignalled.
      if (v == c->last_value) continue;
      c->last_value = v;
      l.changes++;
      changed = true;
      signal(c);
    }
    // Counts interrupts on an open link that brought neither a new entry nor a changed value.
    if (!changed && fresh == 0) l.spurious++;
  }
  // Answers a restarted peer whatever the link state, provided both headers are known. The
  // loop-back link is left out because its request and ack would share one word.
  if (l.header_rx && l.header_tx && host != SMEM_PYXA && (version_word(l.header_rx) & kFeatureRestart)) {
    bool request = restart_flags(l.header_rx) & kRestartRequest;
    bool ack = restart_flags(l.header_tx) & kRestartAck;
    // With request 1 and ack 0 the flip gives ack 1. Once they are equal, further interrupts
    // change nothing, so the exchange ends.
    if (request != ack) {
      st32(l.header_tx + 16, restart_flags(l.header_tx) ^ kRestartAck);
      smem_barrier();
      send_interrupt(host);
    }
  }
  DALSYS_SyncLeave(l.cs);
}

void smp2p_init(void) {
  for (uint32_t h = 0; h < SMP2P_NUM_HOSTS; h++) {
    smp2p_info[h] = smp2p_info_type{};
    // The locks have to exist before the interrupts are registered below, since the handler enters
    // them.
    if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_NO_PREEMPTION, &smp2p_info[h].cs, nullptr) != 0)
      MSG_SEND_0("smp2p", MSG_LEGACY_ERROR, "smp2p_lock_cs_init: Critical section creation failed");
    if (!smp2p_info[h].cs) ERR_FATAL_FILE("smp2p", "Assertion smp2p_info[i].cs failed", 0, 0, 0);
  }
  g_log_next = 0;
  std::memset(g_log, 0, sizeof g_log);
  g_log_cs = nullptr;
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_NO_PREEMPTION, &g_log_cs, nullptr) != 0 || !g_log_cs)
    ERR_FATAL_FILE("smp2p", "Assertion smp2p_log_cs failed", 0, 0, 0);
  DALSYSPropertyHandle props;
  if (DALSYS_GetDALPropertyHandleStr("/core/mproc/smp2p", &props) != 0)
    ERR_FATAL_FILE("smp2p", "smp2p_target_init_interrupts: Cannot get DALProp handle.", 0, 0, 0);
  DALSYSPropertyVar var;
  if (DALSYS_GetPropertyValue(&props, "smp2p_intr_enabled", 0, &var) != 0)
    ERR_FATAL_FILE("smp2p", "smp2p_target_init_interrupts: Cannot get smp2p_intr_enabled DAL prop.", 0, 0, 0);
  // Fields are present, target processor, bit and incoming interrupt. Host 0 is reached by bit 1
  // of processor 4 and answers on interrupt 64; hosts 4 and 6 have neither direction.
  static const smp2p_intr_type kIntr[SMP2P_NUM_HOSTS] = {
      {true, 4, 1, 64}, {true, 2, 2, 60}, {true, 6, 2, 157}, {}, {true, 0, 0, kNoIrq}, {}, {true, 0, 0, kNoIrq}};
  for (uint32_t h : {0u, 1u, 2u, 4u, 6u}) {
    g_intr[h] = {};
    // The property holds one byte per host. A host past its end, or with byte 0, gets no
    // interrupts.
    if (h < var.dwLen && var.Val.pbVal[h]) g_intr[h] = kIntr[h];
  }
  if (DAL_DeviceAttach(DALDEVICEID_IPCINT, &g_ipc) != 0)
    ERR_FATAL_FILE("smp2p", "smp2p_register_interrupt: Interrupt Handler creation failed!", 0, 0, 0);
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &g_intc) != 0)
    ERR_FATAL_FILE("smp2p", "smp2p_register_interrupt: Intr Cntrler Handle creation failed!", 0, 0, 0);
  for (uint32_t h = 0; h < SMP2P_NUM_HOSTS; h++) {
    if (!g_intr[h].present || g_intr[h].irq_in == kNoIrq) continue;
    if (DalInterruptController_RegisterISR(g_intc, g_intr[h].irq_in, smp2p_isr,
                                           reinterpret_cast<void*>(static_cast<uintptr_t>(h)),
                                           DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) != 0)
      ERR_FATAL_FILE("smp2p", "smp2p_register_interrupt: SMP2P ISR for host %d failed to register.", h, 0, 0);
  }
  // Comes last, when the locks, the log and the interrupts are ready.
  smp2p_loopback_start();
}

int32_t smp2p_create(smp2p_context_type** out, uint32_t dest, const char* name) {
  if (!out || dest >= SMP2P_NUM_HOSTS || bad_name(name)) return SMP2P_STATUS_INVALID_PARAM;
  log_event(dest, SMP2P_LOG_CREATE, 0, 0);
  // Created before the lock is taken, so each refusal below has to leave the lock and then discard
  // the context.
  smp2p_context_type* c = new_context(dest, SMP2P_DIR_OUTBOUND, name);
  if (!c) return SMP2P_STATUS_OUT_OF_RESOURCES;
  smp2p_info_type& l = smp2p_info[dest];
  DALSYS_SyncEnter(l.cs);
  if (list_find(l.out_open, c->name) || list_find(l.out_pending, c->name)) {
    DALSYS_SyncLeave(l.cs);
    discard(c);
    return SMP2P_STATUS_DUPLICATE;
  }
  int32_t result = SMP2P_STATUS_SUCCESS;
  if (l.state != SMP2P_STATE_OPEN) result = try_open(dest);
  if (l.header_tx) {
    uint32_t valid = valid_entries(l.header_tx);
    // An entry without a context is not a duplicate: it remains from before a restart, and the new
    // context takes over its index.
    for (uint32_t i = 0; i < valid && i < SMP2P_MAX_ENTRIES; i++)
      if (name_is(l.header_tx, i, c->name)) c->index = static_cast<int32_t>(i);
  }
  if (l.state == SMP2P_STATE_OPEN) {
    if (c->index < 0) {
      int32_t st = create_entry(dest, c->name, &c->index);
      if (st != SMP2P_STATUS_SUCCESS) {
        DALSYS_SyncLeave(l.cs);
        discard(c);
        return st;
      }
    }
    list_add(&l.out_open, c);
    send_interrupt(dest);
    DALSYS_SyncLeave(l.cs);
    *out = c;
    return SMP2P_STATUS_SUCCESS;
  }
  if (l.state != SMP2P_STATE_INIT && l.state != SMP2P_STATE_RESET_LOCAL)
    ERR_FATAL_FILE("smp2p", "Assertion SMP2P_STATE_INIT == smp2p_info[dest].state || SMP2P_STATE_RESET_LOCAL == smp2p_info[dest].state failed", 0, 0, 0);
  if (list_count(l.out_pending) >= kMaxPendingOut) {
    DALSYS_SyncLeave(l.cs);
    discard(c);
    return SMP2P_STATUS_FAILURE;
  }
  // Queued for open_link, which creates the entry once the handshake completes.
  list_add(&l.out_pending, c);
  DALSYS_SyncLeave(l.cs);
  *out = c;
  // NOT_INIT is not a refusal here: the context is queued, *out is set, and its event is signalled
  // when the link opens.
  return result == SMP2P_STATUS_SUCCESS ? SMP2P_STATUS_NOT_INIT : result;
}

int32_t smp2p_register(smp2p_context_type** out, uint32_t source, const char* name) {
  if (!out || source >= SMP2P_NUM_HOSTS || bad_name(name)) return SMP2P_STATUS_INVALID_PARAM;
  log_event(source, SMP2P_LOG_REGISTER, 0, 0);
  smp2p_context_type* c = new_context(source, SMP2P_DIR_INBOUND, name);
  if (!c) return SMP2P_STATUS_OUT_OF_RESOURCES;
  smp2p_info_type& l = smp2p_info[source];
  DALSYS_SyncEnter(l.cs);
  if (l.state == SMP2P_STATE_OPEN) {
    // Searches only entries the scan has already taken. A newer one stays for scan_new_entries,
    // which will find this context on the pending list.
    uint32_t seen = l.seen < peer_valid(l) ? l.seen : peer_valid(l);
    for (uint32_t i = 0; i < seen; i++)
      if (name_is(l.header_rx, i, c->name)) c->index = static_cast<int32_t>(i);
  }
  int32_t result;
  if (list_find(l.in_open, c->name) || list_find(l.in_pending, c->name)) {
    result = SMP2P_STATUS_DUPLICATE;
  } else if (c->index < 0 && list_count(l.in_pending) >= kMaxPendingIn) {
    result = SMP2P_STATUS_FAILURE;
  } else if (c->index >= 0) {
    c->last_value = ld32(value_at(l.header_rx, static_cast<uint32_t>(c->index)));
    list_add(&l.in_open, c);
    // Signals at once, so that a first wait returns and the owner can read the initial value.
    signal(c);
    result = SMP2P_STATUS_SUCCESS;
  } else {
    list_add(&l.in_pending, c);
    // The context is still handed out and opens when the peer publishes the name.
    result = SMP2P_STATUS_NOT_FOUND;
  }
  DALSYS_SyncLeave(l.cs);
  if (result != SMP2P_STATUS_SUCCESS && result != SMP2P_STATUS_NOT_FOUND) {
    discard(c);
    return result;
  }
  *out = c;
  return result;
}

// Clearing all bits first makes the result exactly value.
int32_t smp2p_write(smp2p_context_type* ctx, uint32_t value) { return smp2p_modify(ctx, 0xFFFFFFFF, value, 0); }

// The new value is (old & ~clear_mask) | set_mask: old 0x0F with clear 0x03 and set 0x10 gives
// 0x1C. A bit in both masks ends up set.
int32_t smp2p_modify(smp2p_context_type* ctx, uint32_t clear_mask, uint32_t set_mask, uint32_t flags) {
  if (!ctx || ctx->remote_host >= SMP2P_NUM_HOSTS) return SMP2P_STATUS_INVALID_PARAM;
  smp2p_info_type& l = smp2p_info[ctx->remote_host];
  // With SMP2P_FLAGS_LOCKED the caller has to hold the link's lock already; otherwise two
  // read-modify-write sequences could lose an update.
  bool take = !(flags & SMP2P_FLAGS_LOCKED);
  if (take) DALSYS_SyncEnter(l.cs);
  int32_t st = validate(ctx);
  if (st == SMP2P_STATUS_SUCCESS && ctx->dir != SMP2P_DIR_OUTBOUND) st = SMP2P_STATUS_INVALID_PARAM;
  if (st == SMP2P_STATUS_SUCCESS) {
    uint8_t* v = value_at(l.header_tx, static_cast<uint32_t>(ctx->index));
    uint32_t now = (ld32(v) & ~clear_mask) | set_mask;
    st32(v, now);
    ctx->last_value = now;
    l.writes++;
    smem_barrier();
    log_event(ctx->remote_host, SMP2P_LOG_MODIFY, static_cast<uint32_t>(ctx->index), now);
    // Without the interrupt the value is stored all the same, but the peer is not told until
    // something else makes it look.
    if (!(flags & SMP2P_FLAGS_NO_INTR)) send_interrupt(ctx->remote_host);
  }
  if (take) DALSYS_SyncLeave(l.cs);
  return st;
}

// Leaves last_value alone, so reading a fresh value early does not suppress the handler's signal
// for it. On failure *value is not written.
int32_t smp2p_read(smp2p_context_type* ctx, uint32_t* value) {
  if (!value) return SMP2P_STATUS_INVALID_PARAM;
  if (!ctx || ctx->remote_host >= SMP2P_NUM_HOSTS) return SMP2P_STATUS_INVALID_PARAM;
  smp2p_info_type& l = smp2p_info[ctx->remote_host];
  DALSYS_SyncEnter(l.cs);
  int32_t st = validate(ctx);
  if (st == SMP2P_STATUS_SUCCESS && ctx->dir != SMP2P_DIR_INBOUND) st = SMP2P_STATUS_INVALID_PARAM;
  if (st == SMP2P_STATUS_SUCCESS) {
    *value = ld32(value_at(l.header_rx, static_cast<uint32_t>(ctx->index)));
    log_event(ctx->remote_host, SMP2P_LOG_READ, static_cast<uint32_t>(ctx->index), *value);
  }
  DALSYS_SyncLeave(l.cs);
  return st;
}

// Sleeps without the link lock, which the handler needs in order to signal.
int32_t smp2p_wait(smp2p_context_type* ctx) {
  if (!ctx) return SMP2P_STATUS_INVALID_PARAM;
  DALSYS_EventCtrl(ctx->os_event, DALSYS_EVENT_CTRL_ACCQUIRE_OWNERSHIP);
  return DALSYS_EventWait(ctx->os_event) == 0 ? SMP2P_STATUS_SUCCESS : SMP2P_STATUS_FAILURE;
}

int32_t smp2p_wait_multiple(smp2p_context_type** ctxs, uint32_t count, uint32_t* index) {
  constexpr uint32_t kMaxWait = 8;
  // The limit of 8 is the size of the events array on the stack.
  if (!ctxs || !index || count == 0 || count > kMaxWait) return SMP2P_STATUS_INVALID_PARAM;
  DALSYSEventHandle events[kMaxWait];
  for (uint32_t i = 0; i < count; i++) {
    if (!ctxs[i]) return SMP2P_STATUS_INVALID_PARAM;
    events[i] = ctxs[i]->os_event;
    DALSYS_EventCtrl(events[i], DALSYS_EVENT_CTRL_ACCQUIRE_OWNERSHIP);
  }
  DALResult r = DALSYS_EventMultipleWait(events, static_cast<int>(count), DALSYS_EVENT_TIMEOUT_INFINITE, index);
  return r == 0 ? SMP2P_STATUS_SUCCESS : SMP2P_STATUS_FAILURE;
}

int32_t smp2p_set_ubsp_addrs(smp2p_context_type* tx, smp2p_context_type* rx) {
  if (!tx || !rx || tx->dir != SMP2P_DIR_OUTBOUND || rx->dir != SMP2P_DIR_INBOUND) return SMP2P_STATUS_INVALID_PARAM;
  // Both indices have to be valid before value_at turns them into addresses. Any failure is
  // reported as NOT_INIT, whatever the cause.
  if (validate(tx) != SMP2P_STATUS_SUCCESS || validate(rx) != SMP2P_STATUS_SUCCESS) return SMP2P_STATUS_NOT_INIT;
  uint32_t rec = ubsp_cmem_alloc(8, UBSP_CMEM_ID_SMP2P);
  if (!rec) return SMP2P_STATUS_OUT_OF_RESOURCES;
  uint8_t* rx_value = value_at(smp2p_info[rx->remote_host].header_rx, static_cast<uint32_t>(rx->index));
  uint8_t* tx_value = value_at(smp2p_info[tx->remote_host].header_tx, static_cast<uint32_t>(tx->index));
  // The record is two words, the inbound value's address and then the outbound one's, both as chip
  // addresses rather than pointers.
  out_dword(rec, smem_chip_address(rx_value));
  out_dword(rec + 4, smem_chip_address(tx_value));
  return SMP2P_STATUS_SUCCESS;
}

uint32_t smp2p_link_state(uint32_t host) { return host < SMP2P_NUM_HOSTS ? smp2p_info[host].state : 0; }
uint32_t smp2p_loopback_interrupts(void) { return g_loopback_interrupts; }
// Returns the live ring, not a copy, so records can change while they are being read. next may be
// null.
const smp2p_log_record* smp2p_log_records(uint32_t* next) {
  if (next) *next = g_log_next;
  return g_log;
}
