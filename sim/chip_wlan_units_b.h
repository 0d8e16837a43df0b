// The WLAN core's encryption unit, receive processor with its address search
// table, medium-access timing unit and address translation unit, held together
// by the WLAN model.
#pragma once

#include "chip_wlan_adu.h"
#include "chip_wlan_dpu.h"
#include "chip_wlan_mtu.h"
#include "chip_wlan_mtu_beacon.h"
#include "chip_wlan_mtu_p2p.h"
#include "chip_wlan_mtu_tick.h"
#include "chip_wlan_rxp.h"

namespace sim {

struct WlanUnitsB {
  explicit WlanUnitsB(Chip& chip) : dpu(chip), rxp(chip), mtu(chip), adu(chip), tick(chip), p2p(chip), beacon(chip) {}
  void build() {
    dpu.build();
    rxp.build();
    mtu.build();
    adu.build();
    tick.build();
    p2p.build();
    beacon.build();
  }
  DpuModel dpu;
  RxpModel rxp;
  MtuModel mtu;
  AduModel adu;
  MtuTick tick;
  MtuP2pTimers p2p;
  MtuBeacon beacon;
};

}  // namespace sim
