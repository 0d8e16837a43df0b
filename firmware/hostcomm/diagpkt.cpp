// The diag command dispatcher: finds the first registered table entry covering a
// request, calls its handler and queues the response it built; malformed and
// unknown requests get an error response that echoes the start of the request.
#include <cstring>

#include "diag.h"
#include "diag_internal.h"
#include "diagbuf.h"
#include "diagcomm.h"
#include "diagpkt.h"
#include "err.h"
#include "msg_const.h"
#include "oru.h"
#include "osal.h"
#include "queue.h"

namespace {

constexpr uint32_t kMagic = 0xdeadd00d;
constexpr uint32_t kCommitted = 0x21522ff2;
constexpr uint32_t kChipHeader = 28;
constexpr uint32_t kMaxRsp = 2048;
constexpr uint32_t kListingPiece = 6176;

struct RspHeader {
  q_link_type link;
  diag_rsp_callback cb;
  void* cb_data;
  uint32_t magic;
  uint32_t alloc_len;
  uint32_t cur_len;
};

struct LocalReq {
  q_link_type link;
  diag_rsp_callback cb;
  void* cb_data;
  uint8_t trusted;
  uint32_t length;
  uint8_t bytes[1];
};

const diagpkt_master_table* g_master[DIAGPKT_MASTER_TBL_SIZE];
uint8_t g_announced[DIAGPKT_MASTER_TBL_SIZE];
uint8_t g_next_slot = 0;
bool g_list_init = false;
diagpkt_stats_type g_stats = {0, 1, 0, 0, 0};

struct Pending {
  bool valid;
  diag_rsp_callback cb;
  void* data;
} g_pending;

q_type g_rsp_q;
q_type g_req_q;
bool g_queues_init = false;
RspHeader* g_in_tx = nullptr;
diag_send_desc_type g_tx_desc;
uint8_t g_req_buf[DIAGPKT_MAX_REQ];

// Registration listing in progress.
struct Listing {
  uint8_t ssid;
  uint16_t code;
  uint16_t id;
} g_listing;

RspHeader* HeaderOf(void* rsp) {
  return reinterpret_cast<RspHeader*>(static_cast<uint8_t*>(rsp) - sizeof(RspHeader));
}
uint8_t* BytesOf(RspHeader* h) { return reinterpret_cast<uint8_t*>(h + 1); }

void InitQueues() {
  if (g_queues_init) return;
  q_init(&g_rsp_q);
  q_init(&g_req_q);
  g_queues_init = true;
}

void InitList() {
  if (g_list_init) return;
  std::memset(g_master, 0, sizeof g_master);
  std::memset(g_announced, 0, sizeof g_announced);
  g_next_slot = 0;
  g_list_init = true;
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void CommitError(uint8_t code, const void* request, uint32_t length) {
  diagpkt_commit(diagpkt_err_rsp(code, request, length));
}

bool OnDiagTask() { return oru_self() != nullptr && oru_self() == diag_task_tcb(); }

void CheckV2(const void* pkt) {
  if (!pkt) ERR_FATAL_FILE("diagpkt", "Assertion pkt_ptr != NULL failed", 0, 0, 0);
  if (static_cast<const uint8_t*>(pkt)[0] != DIAG_SUBSYS_CMD_VER_2_F)
    ERR_FATAL_FILE("diagpkt", "Assertion pkt_ptr->command_code == DIAG_SUBSYS_CMD_VER_2_F failed",
                   0, 0, 0);
}

}  // namespace

void diagpkt_init(void) {
  InitQueues();
  InitList();
  diag_kernel_route_init();
}

void diagpkt_tbl_register(diagpkt_master_table* table) {
  if (!table) return;
  if (table->proc_id == 0xff) table->proc_id = 0;
  diagpkt_tbl_add(table);
}

void diagpkt_tbl_add(const diagpkt_master_table* table) {
  if (!table) return;
  InitList();
  uint32_t slot = g_next_slot;
  while (slot < DIAGPKT_MASTER_TBL_SIZE && g_master[slot]) ++slot;
  if (slot >= DIAGPKT_MASTER_TBL_SIZE) return;  // no slot left: not registered
  g_master[slot] = table;
  g_next_slot = static_cast<uint8_t>(slot);
  if (diagcomm_port_open(DIAGCOMM_PORT_CTRL) && diagcomm_port_connected(DIAGCOMM_PORT_CTRL))
    diag_set_internal_sigs(DIAG_INT_REG_TBL);
}

const diagpkt_master_table* diagpkt_master_slot(uint32_t slot) {
  return slot < DIAGPKT_MASTER_TBL_SIZE ? g_master[slot] : nullptr;
}
uint8_t* diagpkt_announce_state(uint32_t slot) {
  return slot < DIAGPKT_MASTER_TBL_SIZE ? &g_announced[slot] : nullptr;
}
diagpkt_stats_type* diagpkt_stats(void) { return &g_stats; }

void* diagpkt_alloc(uint8_t code, uint32_t length) {
  if (length + kChipHeader + 2 > kMaxRsp) {
    ++g_stats.too_large;
    return nullptr;
  }
  if (!OnDiagTask()) return nullptr;
  InitQueues();
  uint32_t size = sizeof(RspHeader) + length + 2;
  void* mem;
  while ((mem = diag_heap_alloc(DIAG_HEAP_RSP, size)) == nullptr) {
    // Wait until responses have gone out and made room.
    oru_wait(DIAG_RSP_SIG | DIAG_RPT_TIMER_SIG);
    diag_dog_report();
    if (oru_get_sigs(diag_task_tcb()) & DIAG_RSP_SIG) {
      osal_sigs_t prev;
      if (osal_reset_sigs(diag_task_tcb(), DIAG_RSP_SIG, &prev) != OSAL_SUCCESS)
        ERR_FATAL_FILE("diagpkt", "Assertion OSAL_SUCCESS == return_val failed", 0, 0, 0);
      if (diagcomm_port_open(DIAGCOMM_PORT_DATA)) diagpkt_rsp_send();
    }
  }
  RspHeader* h = static_cast<RspHeader*>(mem);
  std::memset(h, 0, sizeof *h);
  h->magic = kMagic;
  if (g_pending.valid) {
    diag_flags &= ~DIAG_FLAG_RSP_CB;
    h->cb = g_pending.cb;
    h->cb_data = g_pending.data;
  }
  g_pending = Pending{};
  h->alloc_len = h->cur_len = length;
  uint8_t* b = BytesOf(h);
  b[length] = 0xDE;
  b[length + 1] = 0xAD;
  if (length) b[0] = code;
  return b;
}

void* diagpkt_subsys_alloc(uint8_t ssid, uint16_t code, uint32_t length) {
  if (!OnDiagTask())
    ERR_FATAL_FILE("diagpkt", "Assertion osal_thread_self () == &diag_tcb failed", 0, 0, 0);
  uint8_t* p = static_cast<uint8_t*>(diagpkt_alloc(DIAG_SUBSYS_CMD_F, length));
  if (p && length >= 4) {
    p[1] = ssid;
    Put16(p + 2, code);
  }
  return p;
}

void* diagpkt_subsys_alloc_v2(uint8_t ssid, uint16_t code, uint32_t length) {
  if (!OnDiagTask())
    ERR_FATAL_FILE("diagpkt", "Assertion osal_thread_self () == &diag_tcb failed", 0, 0, 0);
  uint8_t* p = static_cast<uint8_t*>(diagpkt_alloc(DIAG_SUBSYS_CMD_VER_2_F, length));
  if (p && length >= 12) {
    p[1] = ssid;
    Put16(p + 2, code);
    std::memset(p + 4, 0, 8);
    if (diagpkt_tbl_delay_flag(ssid, code)) Put16(p + 8, diagpkt_next_delayed_rsp_id());
  }
  return p;
}

void* diagpkt_subsys_alloc_v2_delay(uint8_t ssid, uint16_t code, uint16_t delay_id,
                                    uint32_t length) {
  if (length < 12) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(
      diagbuf_alloc(DIAG_SUBSYS_CMD_VER_2_F, length, 0, DIAGBUF_CLASS_DELAYED_RSP));
  if (!p) return nullptr;
  p[1] = ssid;
  Put16(p + 2, code);
  std::memset(p + 4, 0, 8);
  Put16(p + 8, delay_id);
  Put16(p + 10, 1);
  return p;
}

void diagpkt_delay_commit(void* pkt) { diagbuf_commit(pkt); }

uint32_t diagpkt_subsys_get_status(const void* pkt) {
  CheckV2(pkt);
  const uint8_t* p = static_cast<const uint8_t*>(pkt);
  return uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
}
void diagpkt_subsys_set_status(void* pkt, uint32_t status) {
  CheckV2(pkt);
  uint8_t* p = static_cast<uint8_t*>(pkt);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(status >> (8 * i));
}
uint16_t diagpkt_subsys_get_delayed_rsp_id(const void* pkt) {
  CheckV2(pkt);
  return Get16(static_cast<const uint8_t*>(pkt) + 8);
}
void diagpkt_subsys_reset_delayed_rsp_id(void* pkt) {
  CheckV2(pkt);
  Put16(static_cast<uint8_t*>(pkt) + 8, 0);
}
void diagpkt_subsys_set_rsp_cnt(void* pkt, uint16_t count) {
  CheckV2(pkt);
  Put16(static_cast<uint8_t*>(pkt) + 10, count);
}
uint8_t diagpkt_get_cmd_code(const void* pkt) {
  return pkt ? static_cast<const uint8_t*>(pkt)[0] : 0;
}
void diagpkt_set_cmd_code(void* pkt, uint8_t code) {
  if (pkt) static_cast<uint8_t*>(pkt)[0] = code;
}
uint8_t diagpkt_get_subsys_id(const void* pkt) {
  const uint8_t* p = static_cast<const uint8_t*>(pkt);
  if (!p || (p[0] != DIAG_SUBSYS_CMD_F && p[0] != DIAG_SUBSYS_CMD_VER_2_F)) return 0xff;
  return p[1];
}
uint16_t diagpkt_get_subsys_cmd_code(const void* pkt) {
  const uint8_t* p = static_cast<const uint8_t*>(pkt);
  if (!p || (p[0] != DIAG_SUBSYS_CMD_F && p[0] != DIAG_SUBSYS_CMD_VER_2_F)) return 0xffff;
  return Get16(p + 2);
}

void diagpkt_shorten(void* rsp, uint32_t new_length) {
  if (!rsp) return;
  RspHeader* h = HeaderOf(rsp);
  if (new_length >= h->alloc_len) return;
  h->cur_len = new_length;
  BytesOf(h)[new_length] = 0xDE;
  BytesOf(h)[new_length + 1] = 0xAD;
}

void diagpkt_free(void* rsp) {
  if (rsp) diag_heap_free(DIAG_HEAP_RSP, HeaderOf(rsp));
}

void diagpkt_commit(void* rsp) {
  if (!rsp) return;
  RspHeader* h = HeaderOf(rsp);
  if (h->magic == kCommitted) return;
  if (h->magic != kMagic) ERR_FATAL_FILE("diagpkt", "Invalid pointer used for diag buffering", 0, 0, 0);
  h->magic = kCommitted;
  const uint8_t* b = BytesOf(h);
  if (b[h->cur_len] != 0xDE || b[h->cur_len + 1] != 0xAD)
    ERR_FATAL_FILE("diagpkt", "Buffer overrun on packet at 0x%x",
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rsp)), 0, 0);
  if (h->cur_len == 0) {
    diag_heap_free(DIAG_HEAP_RSP, h);
    return;
  }
  InitQueues();
  q_link(h, &h->link);
  q_put(&g_rsp_q, &h->link);
  diag_set_sigs(DIAG_RSP_SIG);
}

void* diagpkt_err_rsp(uint8_t code, const void* request, uint32_t length) {
  uint32_t echo = length < 16 ? length : 16;
  if (!request && length) {
    MSG_SEND_1("diagpkt", MSG_LEGACY_ERROR, "Non-0 request length (%d) and NULL request pointer!",
               length);
    echo = 0;
  }
  uint8_t* r = static_cast<uint8_t*>(diagpkt_alloc(code, echo + 1));
  if (r && echo) std::memcpy(r + 1, request, echo);
  return r;
}

void diagpkt_process_request(void* request, uint16_t length, diag_rsp_callback cb, void* cb_data,
                             uint8_t) {
  const uint8_t* req = static_cast<const uint8_t*>(request);
  if (!req || length == 0) {
    CommitError(DIAG_BAD_LEN_F, request, length);
    return;
  }
  uint16_t code = req[0];
  uint16_t ssid = 0xff;
  uint16_t tbl_code = 0xff;
  if (code == DIAG_SUBSYS_CMD_F || code == DIAG_SUBSYS_CMD_VER_2_F) {
    if (length < 4) {
      CommitError(DIAG_BAD_LEN_F, request, length);
      return;
    }
    tbl_code = code == DIAG_SUBSYS_CMD_VER_2_F ? DIAG_SUBSYS_CMD_VER_2_F : 0xff;
    ssid = req[1];
    code = Get16(req + 2);
  }
  InitList();
  for (uint32_t slot = 0; slot < DIAGPKT_MASTER_TBL_SIZE; ++slot) {
    const diagpkt_master_table* t = g_master[slot];
    if (!t || t->subsysid != ssid || t->cmd_code != tbl_code) continue;
    for (uint16_t i = 0; i < t->count; ++i) {
      const diagpkt_user_table_entry& e = t->user_table[i];
      if (code < e.cmd_code_lo || code > e.cmd_code_hi) continue;
      if (!e.handler) {
        CommitError(DIAG_BAD_CMD_F, request, length);
        return;
      }
      if (cb) diag_flags |= DIAG_FLAG_RSP_CB;
      g_pending = {true, cb, cb_data};
      void* rsp = e.handler(request, length);
      if (g_pending.valid) {
        Pending p = g_pending;
        g_pending = Pending{};
        if (p.cb) {
          diag_flags &= ~DIAG_FLAG_RSP_CB;
          p.cb(nullptr, 0, p.data);
        }
      }
      diagpkt_commit(rsp);
      return;
    }
  }
  CommitError(DIAG_BAD_CMD_F, request, length);
}

int diag_cmd_req(const void* request, uint32_t length, diag_rsp_callback cb, void* cb_data) {
  if (!request || length == 0 || length > DIAGPKT_MAX_REQ) return 0;
  InitQueues();
  LocalReq* r = static_cast<LocalReq*>(
      diag_heap_alloc(DIAG_HEAP_CMD, static_cast<uint32_t>(sizeof(LocalReq)) + length));
  if (!r) return 0;
  r->cb = cb;
  r->cb_data = cb_data;
  r->trusted = 1;
  r->length = length;
  std::memcpy(r->bytes, request, length);
  q_link(r, &r->link);
  q_put(&g_req_q, &r->link);
  diag_set_sigs(DIAG_RX_SIG);
  return 1;
}

void diagpkt_take_requests(void) {
  InitQueues();
  diag_sleep_vote(0, false);
  dsm_item_type* chain = diagcomm_inbound_take(DIAGCOMM_PORT_DATA);
  if (chain) {
    uint32_t length = dsm_length_packet(chain);
    if (length > DIAGPKT_MAX_REQ) {
      // A request the buffer cannot hold is answered, never dispatched cut short.
      MSG_SEND_2("diagpkt", MSG_LEGACY_ERROR,
                 "Received Diag Req Pkt Size is %d Max Size For Req Pkt is %d \n", length,
                 DIAGPKT_MAX_REQ);
      ++g_stats.oversize_requests;
      uint8_t head[16];
      uint32_t n = dsm_extract(chain, 0, head, sizeof head);
      dsm_free_packet(&chain);
      diagpkt_commit(diagpkt_err_rsp(DIAG_BAD_LEN_F, head, n));
    } else {
      dsm_extract(chain, 0, g_req_buf, length);
      dsm_free_packet(&chain);
      diag_note_request_received();
      diagpkt_process_request(g_req_buf, static_cast<uint16_t>(length), nullptr, nullptr, 0);
    }
    if (diagcomm_inbound_pending(DIAGCOMM_PORT_DATA)) diag_set_sigs(DIAG_RX_SIG);
  }
  LocalReq* r;
  while ((r = static_cast<LocalReq*>(q_get(&g_req_q))) != nullptr) {
    diagpkt_process_request(r->bytes, static_cast<uint16_t>(r->length), r->cb, r->cb_data,
                            r->trusted);
    diag_heap_free(DIAG_HEAP_CMD, r);
  }
  diag_sleep_vote(0, true);
}

int diagpkt_rsp_send(void) {
  InitQueues();
  for (;;) {
    if (g_in_tx) {
      diagbuf_send_pkt(nullptr, DIAG_STREAM_1 | DIAG_STREAM_2);
      if (diagbuf_send_rsp_pkt(&g_tx_desc) == DIAG_SEND_NO_BUFFER &&
          g_tx_desc.state != DIAG_SEND_STATE_COMPLETE)
        return 0;
      diag_heap_free(DIAG_HEAP_RSP, g_in_tx);
      g_in_tx = nullptr;
      continue;
    }
    RspHeader* h = static_cast<RspHeader*>(q_get(&g_rsp_q));
    if (!h) return 1;
    if (h->cb) {
      diag_flags &= ~DIAG_FLAG_RSP_CB;
      h->cb(BytesOf(h), h->cur_len, h->cb_data);
      diag_heap_free(DIAG_HEAP_RSP, h);
      continue;
    }
    g_in_tx = h;
    g_tx_desc = {BytesOf(h), BytesOf(h) + h->cur_len - 1, DIAG_SEND_STATE_START, 1};
  }
}

uint16_t diagpkt_next_delayed_rsp_id(void) {
  if (g_stats.wrap_enabled) {
    if (g_stats.delay_id == 0xffff) {
      g_stats.delay_id = 1;
      ++g_stats.wrap_count;
    } else {
      ++g_stats.delay_id;
    }
  } else if (g_stats.delay_id != 0xffff) {
    ++g_stats.delay_id;
  }
  return g_stats.delay_id;
}

uint16_t diagpkt_tbl_delay_flag(uint8_t ssid, uint16_t code) {
  uint16_t flag = 0;
  for (uint32_t slot = 0; slot < DIAGPKT_MASTER_TBL_SIZE; ++slot) {
    const diagpkt_master_table* t = g_master[slot];
    if (!t || t->subsysid != ssid) continue;
    flag = t->delay_flag;
    for (uint16_t i = 0; i < t->count; ++i)
      if (code >= t->user_table[i].cmd_code_lo && code <= t->user_table[i].cmd_code_hi)
        return flag;
  }
  return flag;
}

uint32_t diagpkt_tbl_listing_size(void) {
  uint32_t size = 12;
  for (const diagpkt_master_table* t : g_master)
    if (t) size += 8 + 4u * t->count;
  return size;
}

void* diagpkt_listing_start(const uint8_t* request, uint16_t length) {
  // The request is the subsystem header and one byte (5 bytes): its byte 4 is echoed.
  if (length < 4) return diagpkt_err_rsp(DIAG_BAD_LEN_F, request, length);
  uint8_t* r = static_cast<uint8_t*>(diagpkt_subsys_alloc_v2(request[1], Get16(request + 2), 14));
  if (!r) return nullptr;
  uint32_t tables = 0;
  for (const diagpkt_master_table* t : g_master) tables += t ? 1 : 0;
  r[12] = length > 4 ? request[4] : 0;
  r[13] = static_cast<uint8_t>(tables);
  g_listing = {request[1], Get16(request + 2), Get16(r + 8)};
  diag_set_internal_sigs(DIAG_INT_REG_LISTING);
  return r;
}

void diagpkt_send_listing(void) {
  uint32_t slot = 0;
  uint16_t count = 1;
  while (slot < DIAGPKT_MASTER_TBL_SIZE) {
    uint32_t want = diagpkt_tbl_listing_size();
    if (want > kListingPiece) want = kListingPiece;
    uint8_t* p = static_cast<uint8_t*>(
        diagpkt_subsys_alloc_v2_delay(g_listing.ssid, g_listing.code, g_listing.id, want));
    if (!p) return;
    diagpkt_subsys_set_rsp_cnt(p, count++);
    uint32_t at = 12;
    for (; slot < DIAGPKT_MASTER_TBL_SIZE; ++slot) {
      const diagpkt_master_table* t = g_master[slot];
      if (!t) continue;
      uint32_t need = 8 + 4u * t->count;
      if (at + need > want) break;
      Put16(p + at, t->cmd_code);
      Put16(p + at + 2, t->subsysid);
      Put16(p + at + 4, t->proc_id);
      Put16(p + at + 6, t->count);
      for (uint16_t i = 0; i < t->count; ++i) {
        Put16(p + at + 8 + 4 * i, t->user_table[i].cmd_code_lo);
        Put16(p + at + 10 + 4 * i, t->user_table[i].cmd_code_hi);
      }
      at += need;
    }
    diagbuf_shorten(p, at);
    diagbuf_commit(p);
    if (at == 12) return;  // a table larger than a piece cannot be listed
  }
}
