// Test support of the roam-scan and scan-offload tests (test builds only): a tap on
// what a requestor handed WLANSCAN_Start, read at each of its scans' first event from
// the scan module's running request, and the host-queue frames in air order.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include "chip.h"
#include "chip_wlan_bmu.h"
#include "wlan_scan.h"

namespace scan_tap {

struct Started {
  ScanRequestParams params;
  std::vector<uint8_t> ie;
  uint32_t requestor, sub_requestor, scan_id;
  uint8_t priority;
};

struct Tap {
  uint32_t requestor = 0;
  ScanModule* scan = nullptr;
  std::vector<Started> started;
  std::vector<ScanEventRecord> events;
  std::function<void(const ScanEventRecord&)> hook;  // runs inside each event's delivery
  static void on_event(tHalMacContext*, const ScanEventRecord* e, void* arg) {
    auto* t = static_cast<Tap*>(arg);
    t->events.push_back(*e);
    if (t->hook) t->hook(*e);
    if (e->event != WMI_SCAN_EVENT_STARTED || !t->scan->params) return;
    Started s{*t->scan->params, {}, t->scan->requestor, t->scan->sub_requestor, t->scan->scan_id,
              t->scan->priority};
    if (s.params.ie_data && s.params.ie_len) s.ie.assign(s.params.ie_data, s.params.ie_data + s.params.ie_len);
    s.params.ie_data = nullptr;
    t->started.push_back(s);
  }
  // Registers for every event of `req` (call from the component task).
  void attach(ScanModule* s, uint32_t req) {
    scan = s;
    requestor = req;
    WLANSCAN_RegisterEventHandler(s, req, on_event, 0xFF, this);
  }
  std::vector<uint32_t> kinds() const {
    std::vector<uint32_t> k;
    for (const ScanEventRecord& e : events) k.push_back(e.event);
    return k;
  }
};

// A host-queue frame in air order (the BD holds it word-wise big-endian), `n` bytes.
inline std::vector<uint8_t> air(const sim::WlanHostFrame& h, size_t n) {
  std::vector<uint8_t> out(n, 0);
  for (size_t i = 0; i < n && ((i & ~size_t{3}) + 3 - (i & 3)) < h.frame.size(); ++i)
    out[i] = h.frame[(i & ~size_t{3}) + 3 - (i & 3)];
  return out;
}

inline std::vector<uint32_t> channels(const ScanRequestParams& p) {
  return std::vector<uint32_t>(p.chan_list, p.chan_list + p.num_chan);
}

}  // namespace scan_tap
