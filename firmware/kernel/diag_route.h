// Where the kernel's diag commands and log packets go: the diag service
// registers its dispatcher and log buffer when it starts. Command tables the
// kernel adds before then are kept and handed over at that moment; log packets
// before then are not sent, as the diag service drops them before its start.
#pragma once

#include <cstdint>

typedef void* (*diag_route_handler)(void* request, uint16_t length);

struct diag_route_type {
  // Commands lo..hi of a subsystem, answered by handler.
  void (*add_commands)(uint8_t ssid, uint16_t lo, uint16_t hi, diag_route_handler handler);
  void* (*subsys_alloc)(uint8_t ssid, uint16_t code, uint32_t length);
  void* (*err_rsp)(uint8_t code, const void* request, uint32_t length);
  void* (*log_alloc)(uint16_t code, uint32_t length);  // the record after its 12-byte header
  void (*log_commit)(void* record);
  void (*commit)(void* response);  // sends a response now, before the handler returns
};

void diag_route_register(const diag_route_type* route);
// Adds a command range now or, before the diag service starts, when it does (up to 8).
void diag_route_add_commands(uint8_t ssid, uint16_t lo, uint16_t hi, diag_route_handler handler);
// Null before the diag service starts.
void* diag_route_subsys_alloc(uint8_t ssid, uint16_t code, uint32_t length);
// Sends a response of diag_route_subsys_alloc at once; the handler then returns null.
void diag_route_commit(void* response);
void* diag_route_err_rsp(uint8_t code, const void* request, uint32_t length);
void* diag_route_log_alloc(uint16_t code, uint32_t length);
void diag_route_log_commit(void* record);
