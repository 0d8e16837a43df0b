// The diag command dispatcher: registered tables of command ranges, request
// dispatch on the diag task, responses from the response heap and their queue,
// error responses and delayed version-2 responses.
#pragma once

#include <cstdint>

constexpr uint8_t DIAG_SUBSYS_CMD_F = 75;
constexpr uint8_t DIAG_SUBSYS_CMD_VER_2_F = 128;
constexpr uint8_t DIAG_BAD_CMD_F = 19;
constexpr uint8_t DIAG_BAD_PARM_F = 20;
constexpr uint8_t DIAG_BAD_LEN_F = 21;
constexpr uint32_t DIAGPKT_MAX_REQ = 4096;
constexpr uint32_t DIAGPKT_MASTER_TBL_SIZE = 128;
constexpr uint32_t DIAGPKT_RSP_HEADER = 28;

typedef void* (*diagpkt_cmd_handler)(void* request, uint16_t length);
typedef void (*diag_rsp_callback)(const void* rsp, uint32_t length, void* data);

struct diagpkt_user_table_entry {
  uint16_t cmd_code_lo;
  uint16_t cmd_code_hi;
  diagpkt_cmd_handler handler;
};

struct diagpkt_master_table {
  uint16_t delay_flag;
  uint16_t cmd_code;  // 0xff plain and 75 tables, 128 version-2 tables
  uint16_t subsysid;  // 0xff for plain commands
  uint16_t count;
  uint16_t proc_id;
  uint16_t is_fwded;
  int32_t port;
  const diagpkt_user_table_entry* user_table;
};

void diagpkt_tbl_register(diagpkt_master_table* table);
void diagpkt_tbl_add(const diagpkt_master_table* table);
void* diagpkt_alloc(uint8_t code, uint32_t length);
void* diagpkt_subsys_alloc(uint8_t ssid, uint16_t code, uint32_t length);
void* diagpkt_subsys_alloc_v2(uint8_t ssid, uint16_t code, uint32_t length);
void* diagpkt_subsys_alloc_v2_delay(uint8_t ssid, uint16_t code, uint16_t delay_id,
                                    uint32_t length);
void diagpkt_delay_commit(void* pkt);
uint32_t diagpkt_subsys_get_status(const void* pkt);
void diagpkt_subsys_set_status(void* pkt, uint32_t status);
uint16_t diagpkt_subsys_get_delayed_rsp_id(const void* pkt);
void diagpkt_subsys_reset_delayed_rsp_id(void* pkt);
void diagpkt_subsys_set_rsp_cnt(void* pkt, uint16_t count);
uint8_t diagpkt_get_cmd_code(const void* pkt);
void diagpkt_set_cmd_code(void* pkt, uint8_t code);
uint8_t diagpkt_get_subsys_id(const void* pkt);
uint16_t diagpkt_get_subsys_cmd_code(const void* pkt);
void diagpkt_shorten(void* rsp, uint32_t new_length);
void diagpkt_free(void* rsp);
void diagpkt_commit(void* rsp);
void* diagpkt_err_rsp(uint8_t code, const void* request, uint32_t length);
void diagpkt_process_request(void* request, uint16_t length, diag_rsp_callback cb, void* cb_data,
                             uint8_t trusted);
int diag_cmd_req(const void* request, uint32_t length, diag_rsp_callback cb, void* cb_data);
uint16_t diagpkt_next_delayed_rsp_id(void);
uint16_t diagpkt_tbl_delay_flag(uint8_t ssid, uint16_t code);
uint32_t diagpkt_tbl_listing_size(void);
// Registration listing request of the built-in command (answers at once).
void* diagpkt_listing_start(const uint8_t* request, uint16_t length);

// Master list access for the control channel's announcements.
const diagpkt_master_table* diagpkt_master_slot(uint32_t slot);
uint8_t* diagpkt_announce_state(uint32_t slot);

struct diagpkt_stats_type {
  uint32_t too_large;
  uint16_t delay_id;
  uint16_t wrap_enabled;
  uint32_t wrap_count;
  uint32_t oversize_requests;
};
diagpkt_stats_type* diagpkt_stats(void);
