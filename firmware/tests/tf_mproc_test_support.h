// Test support for the inter-processor suites: a full boot with the application
// processor's and the modem's routers (the message-protocol tests' far sides),
// the host tool on the diag link, and a run that follows a test on virtual time
// until its status shows it ended. Included by tests and benchmarks only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "daltf_test_support.h"
#include "ipc_router_test_support.h"

namespace mproc_test {

using daltf_test::Bytes;

struct Rig {
  sim::Chip& chip;
  sim::SmemPeer* apps = nullptr;
  sim::SmemPeer* modem = nullptr;
  sim::RouterPeer* ra = nullptr;  // apps, node 1, edge 6
  sim::RouterPeer* rm = nullptr;  // modem, node 2, edge 7
  std::unique_ptr<daltf_test::Tool> tool;
  uint32_t instance = 0;
  std::vector<std::string> out;  // output lines of the runs so far
  std::function<void()> each_step;  // a peer's turn while a run goes on

  // Boots the image with both peers; `before_boot` adds peers of the test's own.
  template <typename F>
  Rig(sim::Chip& c, F before_boot) : chip(c) {
    diag_test::component_pri() = 50;
    rcinit_observer_hook = &diag_test::kObserver;
    apps = &boot_harness::power_on(chip);
    hostcomm_test::apps_peer() = apps;
    auto m = std::make_unique<sim::SmemPeer>(1);
    modem = m.get();
    chip.add_peer(std::move(m));
    ra = ipc_router_test::add_router(chip, *apps, 1, 6, "apps-router");
    rm = ipc_router_test::add_router(chip, *modem, 2, 7, "modem-router");
    before_boot(*this);
    boot_harness::run_boot(chip);
    tool = std::make_unique<daltf_test::Tool>(chip);
    ra->open();
    rm->open();
    tool->host.pump();
  }
  explicit Rig(sim::Chip& c) : Rig(c, [](Rig&) {}) {}
  // The last output lines of the runs, for a failure's message.
  std::string dump(size_t n = 80) const {
    std::string tail = "\n";
    for (size_t i = out.size() > n ? out.size() - n : 0; i < out.size(); ++i) tail += "  | " + out[i] + "\n";
    return tail;
  }

  bool listed(const std::string& name) { return tool->list().count(name) != 0; }

  // Starts a listed test and follows it until it ended or `max_s` virtual seconds
  // passed: its result (2 for a refusal of its parameters); 0xff when the test is
  // not listed, 0xfe when the start was refused, 0xfc when it did not end.
  // `at_start` runs just before the run request goes out (a peer that must be
  // ready when the test begins, and not before).
  uint32_t run(const std::string& name, const std::vector<std::string>& args, uint32_t max_s = 300,
               const std::function<void()>& at_start = nullptr) {
    const auto list = tool->list();
    const auto it = list.find(name);
    if (it == list.end()) return 0xff;
    const uint32_t inst = instance++ % 4;
    if (at_start) at_start();
    if (tool->ask(daltf_test::RunReq(inst, it->second, 1, 50, 0, args)).at(8) != 1) return 0xfe;
    uint64_t waited = 0;
    const uint64_t limit = uint64_t{max_s} * sim::Clock::kTicksPerSecond;
    for (;;) {
      // Short steps first: most runs end at once; long waits in second steps.
      const uint64_t step = waited < 2 * sim::Clock::kTicksPerSecond ? sim::Clock::kTicksPerSecond / 20
                                                                      : sim::Clock::kTicksPerSecond;
      chip.run_for(step);
      waited += step;
      if (each_step) each_step();
      drain();
      tool->list();  // a run that changed the list needs the host to list again
      const Bytes st = tool->ask(daltf_test::Req(4, {inst, it->second}));
      // The host's requests run the firmware too: what the run printed last comes now.
      if (daltf_test::Error(st).first == 6) return drain(), 2;
      if (st.size() == 40 && st[16] == 0) return drain(), daltf_test::get32(st, 36);
      if (waited >= limit) return 0xfc;
    }
  }
  void drain() {
    for (const auto& o : tool->drain()) out.push_back(o.text);
  }
  // Output lines that contain `part`.
  std::vector<std::string> lines(const std::string& part) const {
    std::vector<std::string> found;
    for (const auto& l : out)
      if (l.find(part) != std::string::npos) found.push_back(l);
    return found;
  }
};

}  // namespace mproc_test
