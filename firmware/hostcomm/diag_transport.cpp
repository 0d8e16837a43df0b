// The diag transport: opens "APPS_PYXA_DATA" and "APPS_PYXA_CTRL" on edge 6,
// reacts to their events, reads incoming packets into data buffer chains,
// writes the queued transmit buffers and throttles the framing when transmit
// buffers run short. Port callbacks only set flags, signals and internal work;
// everything else runs on the diag task.
#include <cstring>

#include "diag.h"
#include "diag_internal.h"
#include "diagcomm.h"
#include "dsm.h"
#include "err.h"
#include "msg_const.h"
#include "smd.h"

namespace {

struct PortRecord {
  uint8_t in_use;
  uint8_t type;  // 0 data, 1 control
  uint8_t open;
  uint8_t connected;
  smdl_handle_type handle;
  char name[20];
  uint8_t edge;
  uint32_t flags;
  uint32_t fifo_size;
  q_type inbound_q;
  dsm_watermark_type inbound;
  q_type tx_q;
  dsm_watermark_type tx;
  dsm_mempool_id_type read_pool;
  volatile uint8_t read_pending;
  uint8_t feature;
};

PortRecord g_rec[2];

dsm_pool_mgmt_table_type g_rsp_pool, g_tx_pool, g_ctrl_pool, g_ctrl_msg_pool;
alignas(32) uint8_t g_rsp_mem[21160];
alignas(32) uint8_t g_tx_mem[58296];
alignas(32) uint8_t g_ctrl_mem[29000];
alignas(32) uint8_t g_ctrl_msg_mem[29000];
uint8_t g_read_buf[DIAGCOMM_READ_MAX];
uint8_t g_write_buf[2][DIAGCOMM_WRITE_BUF];

volatile uint8_t g_tx_allowed = 1;
volatile uint8_t g_ctrl_tx_allowed = 1;
uint8_t g_host_connected = 0;
diagcomm_stats_type g_stats;

const char* const kNames[2] = {"APPS_PYXA_DATA", "APPS_PYXA_CTRL"};

void Notify(smdl_handle_type, smdl_event_type event, void* data) {
  PortRecord* r = static_cast<PortRecord*>(data);
  switch (event) {
    case SMDL_EVENT_OPEN:
      r->connected = 1;
      if (r->type == DIAGCOMM_PORT_DATA && g_rec[DIAGCOMM_PORT_CTRL].open)
        diag_set_internal_sigs(DIAG_INT_FEATURE_MASK | DIAG_INT_REG_TBL);
      break;
    case SMDL_EVENT_READ:
      if (!r->read_pending) {
        r->read_pending = 1;
        diag_set_internal_sigs(DIAG_INT_READ);
      }
      break;
    case SMDL_EVENT_WRITE:
      diag_set_sigs(DIAG_TX_SIG);
      break;
    case SMDL_EVENT_REMOTE_CLOSE:
      r->connected = 0;
      if (r->type == DIAGCOMM_PORT_DATA) diag_set_sigs(DIAG_DISCONNECT_SIG);
      break;
    case SMDL_EVENT_CLOSE:
      r->handle = nullptr;
      diag_set_sigs(DIAG_PORT_CLOSE_TIMER_SIG);
      break;
    default:
      break;
  }
}

void TxLow(dsm_mempool_id_type, int, int) {
  g_tx_allowed = 0;
  ++g_stats.flow_off;
}
void TxHigh(dsm_mempool_id_type, int, int) {
  g_tx_allowed = 1;
  diag_request_drain_now();
  diag_set_sigs(DIAG_EVENT_REPORT_SIG);
}
void CtrlLow(dsm_mempool_id_type, int, int) {
  g_ctrl_tx_allowed = 0;
  ++g_stats.ctrl_flow_off;
}
void CtrlHigh(dsm_mempool_id_type, int, int) { g_ctrl_tx_allowed = 1; }

void Levels(dsm_mempool_id_type pool, uint16_t low, uint16_t high, dsm_mem_event_cb on_low,
            dsm_mem_event_cb on_high) {
  dsm_reg_mem_event_level(pool, 0, low);
  dsm_reg_mem_event_level(pool, 1, high);
  dsm_reg_mem_event_cb(pool, 0, DSM_MEM_OP_FREE, on_low);
  dsm_reg_mem_event_cb(pool, 1, DSM_MEM_OP_NEW, on_high);
}

void Setup(PortRecord& r, uint8_t type) {
  std::memset(&r, 0, sizeof r);
  r.in_use = 1;
  r.type = type;
  std::strncpy(r.name, kNames[type], sizeof r.name - 1);
  r.edge = DIAGCOMM_EDGE;
  r.flags = 0;
  r.fifo_size = DIAGCOMM_FIFO_SIZE;
  dsm_queue_init(&r.inbound, 0x7fffffff, &r.inbound_q);
  dsm_queue_init(&r.tx, 0x7fffffff, &r.tx_q);
  r.read_pool = type == DIAGCOMM_PORT_DATA ? &g_rsp_pool : &g_ctrl_pool;
}

bool Open(PortRecord& r) {
  r.handle = smdl_open(r.name, r.edge, r.flags, r.fifo_size, Notify, &r);
  r.open = r.handle != nullptr;
  return r.open;
}

void InitPool(dsm_pool_mgmt_table_type* pool, uint8_t* mem, uint32_t size, uint16_t item) {
  if (pool->cookie == DSM_POOL_MGMT_TABLE_COOKIE) return;
  dsm_init_pool(pool, mem, size, item, 0, "diagdsm", __LINE__);
}

}  // namespace

void diagcomm_init(void) {
  InitPool(&g_rsp_pool, g_rsp_mem, sizeof g_rsp_mem, 2048);
  InitPool(&g_tx_pool, g_tx_mem, sizeof g_tx_mem, 4096);
  InitPool(&g_ctrl_pool, g_ctrl_mem, sizeof g_ctrl_mem, 512);
  InitPool(&g_ctrl_msg_pool, g_ctrl_msg_mem, sizeof g_ctrl_msg_mem, 512);
  Levels(&g_tx_pool, 4, 12, TxLow, TxHigh);
  Levels(&g_ctrl_msg_pool, 5, 10, CtrlLow, CtrlHigh);
  g_tx_allowed = g_ctrl_tx_allowed = 1;
  g_host_connected = 0;
  g_stats = diagcomm_stats_type{};
  Setup(g_rec[DIAGCOMM_PORT_DATA], DIAGCOMM_PORT_DATA);
  Setup(g_rec[DIAGCOMM_PORT_CTRL], DIAGCOMM_PORT_CTRL);
}

void diagcomm_open_all(void) {
  Open(g_rec[DIAGCOMM_PORT_CTRL]);
  Open(g_rec[DIAGCOMM_PORT_DATA]);
}

bool diagcomm_port_open(diagcomm_port_kind kind) { return g_rec[kind].open != 0; }
bool diagcomm_port_connected(diagcomm_port_kind kind) { return g_rec[kind].connected != 0; }
bool diagcomm_tx_allowed(void) { return g_tx_allowed != 0; }
bool diagcomm_host_connected(void) { return g_host_connected != 0; }
uint8_t diagcomm_peer_feature(diagcomm_port_kind kind) { return g_rec[kind].feature; }
void diagcomm_set_peer_feature(diagcomm_port_kind kind, uint8_t feature) {
  g_rec[kind].feature = feature;
}
const diagcomm_stats_type* diagcomm_stats(void) { return &g_stats; }

dsm_item_type* diagcomm_new_tx_item(diagcomm_port_kind kind, bool response) {
  dsm_item_type* item;
  if (response) {
    item = dsm_new_buffer(&g_rsp_pool);
    if (!item) {
      MSG_SEND_0("diagcomm_sio", MSG_LEGACY_ERROR, "Ran out of SIO Rx Item Pool DSM items");
      ++g_stats.tx_item_fail[0];
    }
    return item;
  }
  item = dsm_new_buffer(&g_tx_pool);
  if (!item) {
    if (kind == DIAGCOMM_PORT_DATA) {
      MSG_SEND_0("diagcomm_sio", MSG_LEGACY_ERROR, "Ran out of SIO Tx Item Pool DSM items");
    } else {
      MSG_SEND_0("diagcomm_sio", MSG_LEGACY_ERROR, "Ran out of (CTRL) SIO Tx Item Pool DSM items");
    }
    ++g_stats.tx_item_fail[1];
  }
  return item;
}

dsm_item_type* diagcomm_new_ctrl_item(void) {
  dsm_item_type* item = dsm_new_buffer(&g_ctrl_msg_pool);
  if (!item) {
    MSG_SEND_0("diagcomm_sio", MSG_LEGACY_ERROR, "Ran out of (CTRL) SIO Tx Item Pool DSM items");
    ++g_stats.tx_item_fail[2];
  }
  return item;
}

void diagcomm_queue_tx(diagcomm_port_kind kind, dsm_item_type* chain) {
  if (!chain) return;
  dsm_enqueue(&g_rec[kind].tx, &chain);
  diag_set_sigs(DIAG_TX_SIG);
}

bool diagcomm_write_all(void) {
  bool left = false;
  for (PortRecord& r : g_rec) {
    if (!r.in_use) continue;
    while (!dsm_is_wm_empty(&r.tx)) {
      if (!r.open || !r.handle) {
        dsm_empty_queue(&r.tx);
        break;
      }
      dsm_item_type* chain = static_cast<dsm_item_type*>(q_check(r.tx.q_ptr));
      uint32_t total = dsm_length_packet(chain);
      if (total > DIAGCOMM_WRITE_BUF) {
        if (r.type == DIAGCOMM_PORT_DATA)
          ERR_FATAL_FILE("diagcomm_io_smdl",
                         "Assertion total_pkt_length <= sizeof(diag_tx_pkt_conn_data) failed", 0, 0, 0);
        ERR_FATAL_FILE("diagcomm_io_smdl",
                       "Assertion total_pkt_length <= sizeof(diag_tx_pkt_conn_ctrl) failed", 0, 0, 0);
      }
      dsm_extract(chain, 0, g_write_buf[r.type], total);
      if (smdl_write(r.handle, total, g_write_buf[r.type], 0) <= 0) {
        left = true;  // the next transmit-space event resumes
        break;
      }
      chain = dsm_dequeue(&r.tx);
      dsm_free_packet(&chain);
    }
  }
  return left;
}

void diagcomm_read_all(void) {
  for (PortRecord& r : g_rec) {
    if (!r.open || !r.read_pending || !r.handle) continue;
    smdl_read_info info{};
    // A packet longer than the read buffer is taken and dropped whole.
    int32_t taken = smdl_rx_take(r.handle, g_read_buf, sizeof g_read_buf, &info);
    int32_t n = taken > 0 && info.copied == info.length ? static_cast<int32_t>(info.copied) : 0;
    if (n > 0) {
      dsm_item_type* chain = nullptr;
      uint32_t copied = dsm_pushdown_tail(&chain, g_read_buf, static_cast<uint32_t>(n), r.read_pool);
      if (copied == static_cast<uint32_t>(n)) {
        if (r.type == DIAGCOMM_PORT_DATA) g_host_connected = 1;
        dsm_enqueue(&r.inbound, &chain);
      } else {
        ++g_stats.rx_dropped;
        dsm_free_packet(&chain);
      }
      diag_set_sigs(r.type == DIAGCOMM_PORT_CTRL ? DIAG_CTRL_RX_SIG : DIAG_RX_SIG);
    }
    // Read again while a read takes something (an empty packet too), so a
    // request behind empty packets is not held up.
    if (taken > 0 || smdl_rx_next(r.handle, 0, nullptr) > 0) {
      diag_set_internal_sigs(DIAG_INT_READ);
    } else {
      r.read_pending = 0;
    }
  }
}

dsm_item_type* diagcomm_inbound_take(diagcomm_port_kind kind) {
  return dsm_dequeue(&g_rec[kind].inbound);
}
bool diagcomm_inbound_pending(diagcomm_port_kind kind) {
  return !dsm_is_wm_empty(&g_rec[kind].inbound);
}
void diagcomm_inbound_flush(diagcomm_port_kind kind) { dsm_empty_queue(&g_rec[kind].inbound); }

void diagcomm_close_ctrl(void) {
  PortRecord& r = g_rec[DIAGCOMM_PORT_CTRL];
  if (r.handle) smdl_close(r.handle);
  r.open = 0;
}

void diagcomm_close_data(void) { g_rec[DIAGCOMM_PORT_DATA].open = 0; }

void diagcomm_reopen(void) {
  if (!g_rec[DIAGCOMM_PORT_CTRL].open) Open(g_rec[DIAGCOMM_PORT_CTRL]);
  // The close only marks the data port closed: its channel is still held and is
  // taken again as it is (opening it a second time would claim the channel twice).
  PortRecord& data = g_rec[DIAGCOMM_PORT_DATA];
  if (!data.open && data.handle) data.open = 1;
  else if (!data.open) Open(data);
}

void diagcomm_flush_ports(uint32_t) {
  // The writes of the queued buffers go out now; what the port refuses stays queued.
  diagcomm_write_all();
}
