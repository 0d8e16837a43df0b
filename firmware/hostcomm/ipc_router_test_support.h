// Test support for the IPC router: a full firmware boot with the application
// processor, the modem and the DSP, each running a router peer on its "IPCRTR"
// port (nodes 1, 2 and 3), and the diag host for the firmware's debug messages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "boot_harness.h"
#include "hxp_fw.h"
#include "ipc_router.h"
#include "rcinit.h"
#include "diag_test_support.h"
#include "peer_router.h"
#include "peer_smem.h"

namespace ipc_router_test {

struct Rig {
  sim::SmemPeer* apps = nullptr;
  sim::SmemPeer* modem = nullptr;
  sim::SmemPeer* dsp = nullptr;
  sim::RouterPeer* ra = nullptr;  // apps, node 1, edge 6
  sim::RouterPeer* rm = nullptr;  // modem, node 2, edge 7
  sim::RouterPeer* rd = nullptr;  // DSP, node 3, edge 8
  std::unique_ptr<diag_test::Host> host;

  // Runs until the peers and the firmware have nothing left to do.
  void pump() { host->pump(); }
  // Debug message texts the firmware sent that contain `part`.
  std::vector<std::string> messages(const std::string& part) {
    pump();
    std::vector<std::string> out;
    for (const auto& m : host->decoder.messages)
      if (m.text.find(part) != std::string::npos) out.push_back(m.text);
    return out;
  }
  void clear_messages() { host->decoder.messages.clear(); }
};

inline sim::RouterPeer* add_router(sim::Chip& chip, sim::SmemPeer& smem, uint32_t node, uint32_t edge,
                                   const char* name) {
  auto r = std::make_unique<sim::RouterPeer>(smem, node, edge, name);
  sim::RouterPeer* p = r.get();
  chip.add_peer(std::move(r));
  return p;
}

// Boots the image; the peers open their router ports once it runs.
inline Rig boot(sim::Chip& chip, bool open_ports = true) {
  Rig rig;
  diag_test::component_pri() = 50;
  rcinit_observer_hook = &diag_test::kObserver;
  rig.apps = &boot_harness::power_on(chip);
  hostcomm_test::apps_peer() = rig.apps;
  auto modem = std::make_unique<sim::SmemPeer>(1);
  auto dsp = std::make_unique<sim::SmemPeer>(2);
  rig.modem = modem.get();
  rig.dsp = dsp.get();
  chip.add_peer(std::move(modem));
  chip.add_peer(std::move(dsp));
  rig.ra = add_router(chip, *rig.apps, 1, 6, "apps-router");
  rig.rm = add_router(chip, *rig.modem, 2, 7, "modem-router");
  rig.rd = add_router(chip, *rig.dsp, 3, 8, "dsp-router");
  boot_harness::run_boot(chip);
  rig.host = std::make_unique<diag_test::Host>(chip);
  rig.host->connect();
  rig.host->enable_messages();
  if (open_ports) {
    for (sim::RouterPeer* r : {rig.ra, rig.rm, rig.rd}) r->open();
    rig.pump();
  }
  return rig;
}

}  // namespace ipc_router_test
