// The HIF server: answers Reset, controller-to-host flow control, Host Buffer Size
// and the loopback commands itself, passes vendor commands to the vendor handler
// and queues every other command to the link manager; and the ACL data path
// between the host transport and the links.
#pragma once

#include <cstdint>

#include "bt_buf.h"

struct LLM_LinkRecord;

struct hif_server_State {
  uint8_t reset_pending;
  uint8_t next_link;
  uint8_t host_sco_len;
  uint8_t ctrl_sco_len;
  uint8_t host_buffer_known;
  uint8_t flow_control;  // 0 off, 1 ACL, 2 SCO, 3 both
  uint8_t small_credit_adjust;
  uint8_t large_credit_adjust;
  uint16_t host_acl_credits;
  uint16_t host_sco_packets;
  uint8_t large_pool_gate;
};
extern hif_server_State hif_state;
extern uint8_t hif_loopback_mode;  // 0 none, 1 local, 2 remote
extern uint16_t hif_host_acl_limit;
extern uint16_t hif_host_buffer_size;  // the controller configuration's host buffer size
// Set once the first HCI Reset has waited for the channel assessment's first pass,
// or once that pass ended (HIF event 11).
extern uint8_t hif_first_reset_done;
extern uint8_t hif_trace_active;
extern BT_BufQueue hif_host_acl_queue;  // host-bound ACL while ACL flow control is off

void hif_server_Init(void);
void hif_server_Start(void);
void hif_server_Reset(void);
void hif_server_HandleCommand(uint8_t* cmd);
void hif_server_HciReset(void);
void hif_server_HostNumCompleted(const uint8_t* cmd);
void hif_server_SetSco(uint8_t length);

void hif_server_AclFromHost(uint8_t* buf);
void hif_server_LeAclFromHost(uint8_t* buf);
void hif_server_AclLoopback(uint8_t* buf, LLM_LinkRecord* link);
void hif_server_KickLink(LLM_LinkRecord* link);
uint8_t* hif_server_NextAclForHost(void);
uint8_t* hif_server_PurgeStale(BT_BufQueue* q);
// The native Bluetooth clock (28 bits), the time base of the flush deadlines.
uint32_t hif_server_Clock(void);
