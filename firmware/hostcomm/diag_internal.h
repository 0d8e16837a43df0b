// What the diag service's modules call of each other.
#pragma once

#include <cstdint>

#include "diagbuf.h"

void diag_dog_report(void);
bool diagbuf_empty(void);

// Messages, logs, events and the dispatcher, as the diag task and the buffer use them.
void msg_init(void);
void diaglog_init(void);
void diaglog_flush_last(void);
void event_init(void);
void event_flush_mark(void);
void event_report_send(uint32_t stream);      // 1 or 2
void event_report_request(uint32_t stream);   // the report timer expired
void event_timer_stopped(uint32_t stream);
int diagpkt_rsp_send(void);
void diagpkt_init(void);
// Hands the kernel its diag route (commands and log packets).
void diag_kernel_route_init(void);
void diagpkt_take_requests(void);
void diagpkt_send_listing(void);
void diag_ctrl_init(void);
void diag_ctrl_rx(void);
void diag_ctrl_mask_change_fire(void);
void diag_ctrl_disconnect(void);

// The framing of one port's transmit buffers.
uint32_t diag_crc16_update(uint32_t crc, const uint8_t* data, uint32_t length);
int diagbuf_send_rsp_pkt(diag_send_desc_type* desc);
void diagbuf_set_hdlc(uint8_t on);
void diag_ctrl_process(const uint8_t* buf, uint32_t length);
uint32_t diag_ctrl_send(const void* bytes, uint32_t length, const void* more, uint32_t more_len,
                        bool send_now, int* flushed);
void diag_ctrl_send_feature_mask(void);
void diag_ctrl_send_registrations(void);
uint8_t diag_ctrl_pending_kinds(void);
