// Test support for the RPM client and remote resources: the whole firmware booted
// with the application processor and the resource-power processor peer, code run
// in a component task, and the RAM logs read back.
#pragma once

#include <functional>
#include <memory>

#include "diag_test_support.h"
#include "npa_remote.h"
#include "npa_test_support.h"
#include "peer_rpm.h"
#include "rpmclient.h"

namespace rpm_test {

constexpr uint32_t kTst0 = 0x30747374;  // "tst0"
constexpr uint32_t kKHz = 0x007A484B;   // "KHz"
constexpr uint32_t kMax = 0x0078616D;   // "max"

// The messages the peer had when the boot finished (the drivers' initial votes).
inline size_t& boot_messages() {
  static size_t n = 0;
  return n;
}

// Boots the image; the peer opens "rpm_requests" first unless told not to.
// `before_boot` runs once the application processor has laid out the shared memory.
inline sim::RpmPeer& boot(sim::Chip& chip, bool open_port = true,
                          const std::function<void(sim::SmemPeer& apps)>& before_boot = {}) {
  diag_test::component_pri() = 50;
  rcinit_observer_hook = &diag_test::kObserver;
  sim::SmemPeer& apps = boot_harness::power_on(chip);
  hostcomm_test::apps_peer() = &apps;
  if (before_boot) before_boot(apps);
  auto peer = std::make_unique<sim::RpmPeer>();
  sim::RpmPeer* rpm = peer.get();
  chip.add_peer(std::move(peer));
  if (open_port) rpm->open();
  boot_harness::run_boot(chip);
  boot_messages() = rpm->messages().size();
  return *rpm;
}

inline std::vector<std::string>& rpm_lines() {
  static std::vector<std::string> all;
  return all;
}
// Reads both logs from the component task.
inline void collect(diag_test::Host& host) {
  host.component([] {
    for (auto& l : npa_test::read_log("NPA Log")) npa_test::npa_log_lines().push_back(std::move(l));
    for (auto& l : npa_test::read_log("RPMMasterLog")) rpm_lines().push_back(std::move(l));
  });
}
inline size_t count_rpm(const std::string& part) {
  size_t n = 0;
  for (const auto& l : rpm_lines()) n += l.find(part) != std::string::npos;
  return n;
}

// The remote resource {"tst0", 3} with units "KHz" on a max plug-in.
inline const uint32_t kRemoteName[2] = {kTst0, 3};
inline npa_remote_resource_definition& tst0() {
  static npa_remote_resource_definition d = {"/t/remote", kRemoteName, "/protocol/rpm/rpm", &npa_max_plugin,
                                             nullptr, "KHz", 1000, 0, nullptr};
  return d;
}

}  // namespace rpm_test
