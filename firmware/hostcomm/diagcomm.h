// The diag transport over the ports "APPS_PYXA_DATA" (requests in; responses,
// messages, logs and events out) and "APPS_PYXA_CTRL" (control messages), with
// the transmit pools and their flow control.
#pragma once

#include <cstdint>

#include "dsm.h"

enum diagcomm_port_kind { DIAGCOMM_PORT_DATA = 0, DIAGCOMM_PORT_CTRL = 1 };

constexpr uint32_t DIAGCOMM_EDGE = 6;
constexpr uint32_t DIAGCOMM_FIFO_SIZE = 8192;
constexpr uint32_t DIAGCOMM_READ_MAX = 8192;
constexpr uint32_t DIAGCOMM_WRITE_BUF = 12352;
constexpr uint32_t DIAG_TX_MAX_CHAINED_ITEMS_SIZ = 3;
constexpr uint32_t DIAG_RX_RSP_MAX_CHAINED_ITEMS_SIZ = 6;

// Start: records, pools, queues; then the ports are opened.
void diagcomm_init(void);
void diagcomm_open_all(void);
bool diagcomm_port_open(diagcomm_port_kind kind);
bool diagcomm_port_connected(diagcomm_port_kind kind);
bool diagcomm_tx_allowed(void);
// A transmit item for the framing: responses from the receive/response pool,
// everything else from the transmit pool (control port: its own pool).
dsm_item_type* diagcomm_new_tx_item(diagcomm_port_kind kind, bool response);
dsm_item_type* diagcomm_new_ctrl_item(void);
// Queues a chain to the port and signals the diag task.
void diagcomm_queue_tx(diagcomm_port_kind kind, dsm_item_type* chain);
// Writes queued transmit buffers; true when buffers are left.
bool diagcomm_write_all(void);
void diagcomm_read_all(void);
// Inbound packets of the data port (requests) and the control port.
dsm_item_type* diagcomm_inbound_take(diagcomm_port_kind kind);
bool diagcomm_inbound_pending(diagcomm_port_kind kind);
void diagcomm_inbound_flush(diagcomm_port_kind kind);
uint8_t diagcomm_peer_feature(diagcomm_port_kind kind);
void diagcomm_set_peer_feature(diagcomm_port_kind kind, uint8_t feature);
void diagcomm_close_ctrl(void);
void diagcomm_close_data(void);
void diagcomm_reopen(void);
void diagcomm_flush_ports(uint32_t timeout_ms);
bool diagcomm_host_connected(void);

struct diagcomm_stats_type {
  uint32_t flow_off;       // transmit pool ran low
  uint32_t ctrl_flow_off;  // control-message pool ran low
  uint32_t rx_dropped;     // packets whose copy was incomplete
  uint32_t tx_item_fail[3];  // response, transmit, control items
};
const diagcomm_stats_type* diagcomm_stats(void);
