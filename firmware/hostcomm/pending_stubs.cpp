#include "pending_stubs.h"

#include <cstring>
#include <deque>
#include <vector>

pending_smdl_counts pending_smdl_calls;
pending_diag_counts pending_diag_calls;

// --- Port API stand-in ---------------------------------------------------------------------

struct smdl_handle {
  char name[20];
  uint32_t fifo_size;
  smdl_callback_t notify;
  void* data;
  bool fw_open;
  bool host_open;
  bool host_full;
  bool write_pending;
  // Events the host side marked for delivery.
  bool ev_open, ev_read, ev_write, ev_remote_close, ev_close;
  std::deque<std::vector<uint8_t>> to_host;
  std::deque<std::vector<uint8_t>> from_host;
};

namespace {

constexpr int kPorts = 4;
smdl_handle g_ports[kPorts];

smdl_handle* Find(const char* name) {
  for (smdl_handle& p : g_ports)
    if (p.name[0] && std::strncmp(p.name, name, sizeof p.name) == 0) return &p;
  return nullptr;
}

smdl_handle* FindOrMake(const char* name) {
  if (smdl_handle* p = Find(name)) return p;
  for (smdl_handle& p : g_ports)
    if (!p.name[0]) {
      std::strncpy(p.name, name, sizeof p.name - 1);
      return &p;
    }
  return nullptr;
}

}  // namespace

smdl_handle_type smdl_open(const char* name, uint32_t, uint32_t, uint32_t fifo_size,
                           smdl_callback_t notify, void* cb_data) {
  ++pending_smdl_calls.opens;
  if (!name || !name[0]) return nullptr;
  smdl_handle* p = FindOrMake(name);
  if (!p) return nullptr;
  p->fifo_size = fifo_size ? fifo_size : 8192;
  p->notify = notify;
  p->data = cb_data;
  p->fw_open = true;
  p->to_host.clear();
  if (p->host_open) p->ev_open = true;  // the peer was there first
  return p;
}

int32_t smdl_close(smdl_handle_type port) {
  ++pending_smdl_calls.closes;
  if (!port) return -1;
  port->fw_open = false;
  // The stand-in's close completes at once, in the caller's task.
  if (port->notify) port->notify(port, SMDL_EVENT_CLOSE, port->data);
  return 0;
}

int32_t smdl_rx_peek(smdl_handle_type port) {
  if (!port) return -2;
  if (!port->fw_open || !port->host_open || port->from_host.empty()) return 0;
  return static_cast<int32_t>(port->from_host.front().size());
}

int32_t smdl_tx_peek(smdl_handle_type port) {
  if (!port) return -1;
  if (!port->fw_open || !port->host_open || port->host_full) return 0;
  return static_cast<int32_t>(port->fifo_size - 24);
}

int32_t smdl_read(smdl_handle_type port, uint32_t len, void* buffer, uint32_t) {
  ++pending_smdl_calls.reads;
  if (!port || !len || !buffer) return -1;
  if (!port->fw_open || port->from_host.empty()) return 0;
  std::vector<uint8_t> pkt = std::move(port->from_host.front());
  port->from_host.pop_front();
  // A packet longer than the FIFO is cut there; what the buffer cannot hold is lost.
  uint32_t n = static_cast<uint32_t>(pkt.size());
  if (n > port->fifo_size - 4) n = port->fifo_size - 4;
  if (n > len) n = len;
  if (n) std::memcpy(buffer, pkt.data(), n);
  return static_cast<int32_t>(n);
}

int32_t smdl_write(smdl_handle_type port, uint32_t len, const void* buffer, uint32_t) {
  ++pending_smdl_calls.writes;
  if (!port || !buffer) return -1;
  if (len == 0) return 0;
  if (len + 20 > port->fifo_size - 4) return -1;
  if (!port->fw_open || !port->host_open || port->host_full) {
    ++pending_smdl_calls.refused_writes;
    port->write_pending = true;
    return 0;
  }
  const uint8_t* b = static_cast<const uint8_t*>(buffer);
  port->to_host.emplace_back(b, b + len);
  return static_cast<int32_t>(len);
}

void pending_smdl_host_open(const char* name) {
  smdl_handle* p = FindOrMake(name);
  if (!p) return;
  p->host_open = true;
  if (p->fw_open) p->ev_open = true;
}

void pending_smdl_host_close(const char* name) {
  smdl_handle* p = Find(name);
  if (!p) return;
  p->host_open = false;
  p->from_host.clear();
  if (p->fw_open) p->ev_remote_close = true;
}

void pending_smdl_host_write(const char* name, const void* data, uint32_t length) {
  smdl_handle* p = FindOrMake(name);
  if (!p) return;
  const uint8_t* b = static_cast<const uint8_t*>(data);
  p->from_host.emplace_back(b, b + length);
  p->ev_read = true;
}

bool pending_smdl_host_read(const char* name, uint8_t* buffer, uint32_t size, uint32_t* length) {
  smdl_handle* p = Find(name);
  if (!p || p->to_host.empty()) return false;
  const std::vector<uint8_t>& pkt = p->to_host.front();
  uint32_t n = static_cast<uint32_t>(pkt.size()) < size ? static_cast<uint32_t>(pkt.size()) : size;
  if (n) std::memcpy(buffer, pkt.data(), n);
  *length = n;
  p->to_host.pop_front();
  if (p->write_pending) p->ev_write = true;
  return true;
}

void pending_smdl_host_set_full(const char* name, bool full) {
  smdl_handle* p = FindOrMake(name);
  if (!p) return;
  p->host_full = full;
  if (!full && p->write_pending) p->ev_write = true;
}

bool pending_smdl_notices_pending(void) {
  for (const smdl_handle& p : g_ports)
    if (p.ev_open || p.ev_read || p.ev_write || p.ev_remote_close || p.ev_close) return true;
  return false;
}

void pending_smdl_deliver(void) {
  for (smdl_handle& p : g_ports) {
    if (!p.notify) continue;
    if (p.ev_open && p.fw_open) {
      p.ev_open = false;
      p.notify(&p, SMDL_EVENT_OPEN, p.data);
    }
    if (p.ev_read && p.fw_open) {
      p.ev_read = false;
      p.notify(&p, SMDL_EVENT_READ, p.data);
    }
    if (p.ev_write && p.fw_open) {
      p.ev_write = false;
      p.write_pending = false;
      p.notify(&p, SMDL_EVENT_WRITE, p.data);
    }
    if (p.ev_remote_close) {
      p.ev_remote_close = false;
      p.notify(&p, SMDL_EVENT_REMOTE_CLOSE, p.data);
    }
    if (p.ev_close) {
      p.ev_close = false;
      p.notify(&p, SMDL_EVENT_CLOSE, p.data);
    }
  }
}

// --- Message RAM trace, built-in commands, watchdog --------------------------------------

void f3_trace_save(const void*, const uint32_t*, uint32_t, const void*, uint32_t) {
  ++pending_diag_calls.trace_saves;
}
void err_f3_trace_save_msg(uint16_t, const char*) { ++pending_diag_calls.err_trace_saves; }
void diagdiag_tbl_init(void) { ++pending_diag_calls.builtin_tables; }
void diagdiag_ssid50_tbl_init(void) { ++pending_diag_calls.ssid50_tables; }
int32_t dog_register(void*, uint32_t, uint32_t) { return ++pending_diag_calls.dog_registers, 1; }
uint32_t dog_get_report_period(int32_t) { return 0; }
void dog_report(int32_t) { ++pending_diag_calls.dog_reports; }
