// The WWAN state client's tests and fuzz target: a boot with the other
// processors' router peers, the manager's doubles, and the modem's coexistence
// service on the modem's router.
#pragma once

#include <optional>

#include "cxm_lte.h"
#include "cxm_test_support.h"
#include "cxm_wwan_client.h"
#include "ipc_router_test_support.h"
#include "peer_coex_service.h"

namespace cxm_wwan_test {

using sim::CoexServicePeer;
using Band = CoexServicePeer::Band;
using State = CoexServicePeer::WwanState;
constexpr uint32_t kServicePort = 0x61;

struct WwanRig {
  ipc_router_test::Rig boot;
  cxm_test::Rig cxm;
  CoexServicePeer coex;
  explicit WwanRig(sim::Chip& chip, bool advertise = true)
      : boot(ipc_router_test::boot(chip)), cxm(chip, *boot.apps), coex(*boot.rm, kServicePort) {
    cxm.register_bt();
    if (advertise) up();
  }
  // The service appears; the client connects and registers.
  void up() {
    coex.advertise();
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; i++) {
      boot.pump();
      coex.serve();
    }
    boot.pump();
  }
  // True when the one registered client was sent the indication.
  bool indicate(const State& s) {
    const bool sent = coex.indicate(s) == 1;
    settle();
    return sent;
  }
  // Clears what the previous case left in the LTE view.
  void reset_view() {
    cxm.run([] {
      CxM_State.lteFlags = 0;
      CxM_State.wwanConnected = 0;
      CxM_State.lteUpdate = 0;
      CxM_LteAfh[0] = CxM_LteAfh[1] = 0;
      CxM_Lte.victim.bits = 0;
    });
    cxm_test::bt_calls().clear();
  }
};

}  // namespace cxm_wwan_test
