// Test side: a master link on the simulated air, as the connection manager
// leaves one, with its piconet's frames started, and the configuration of the
// remote device that is its slave on the own access code and clock. Link
// manager and controller tests put their remote on the air with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "chip.h"
#include "llm_lmp_test_support.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "pfal_lc_states.h"
#include "slc_dispatcher.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_util.h"
#include "sys_wake.h"

namespace bt_air_link {

constexpr uint64_t kPeerAddr = 0x0011223344556677ull;

struct AirLink {
  LLM_LmRecord* conn = nullptr;
  uint16_t handle = 1;
  uint8_t lt_addr = 0;
  uint64_t own_addr = 0;
  double offset = 0;  // the master piconet's clock minus the native clock, in ticks
};

// The link with the default T_poll of 40 slots, `shape` applied to its procedure
// state; the master piconets' device lists are collected and the radio woken.
inline AirLink master_link(sim::Chip& chip, uint16_t handle, std::function<void(LLM_LmProcState&)> shape = {}) {
  static AirLink l;
  static std::function<void(LLM_LmProcState&)> s;
  l = AirLink{};
  l.handle = handle;
  s = std::move(shape);
  const bool ran = llm_test::run_on_test_task(
      chip,
      [] {
        l.conn = lmp_test::make_link(true, l.handle);
        if (!l.conn) return;
        l.conn->sched.poll_interval = l.conn->proc.poll_interval = 40;
        if (s) s(l.conn->proc);
        l.lt_addr = l.conn->link->lt_addr;
        const uint8_t* own = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
        for (int i = 5; i >= 0 && own; --i) l.own_addr = l.own_addr << 8 | own[i];
        const SYS_DB_PiconetRecord* p = l.conn->link->piconet;
        l.offset = p->offset.clock + p->offset.fraction / 5000.0;
        for (SYS_DB_PiconetRecord* q : SYS_DB_piconets)
          if (q && q->role != 1) SYS_DB_CollectDeviceLinks(q);
        SYS_DB_KickWakeWorkloop();
      },
      100 * bt_test::kMs);
  if (!ran) l.conn = nullptr;
  return l;
}

// The remote as the link's slave, capturing to `pcap` when one is named.
inline sim::BtPeerDevice::Config slave_of(const AirLink& l, const std::string& pcap = {}) {
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = kPeerAddr;
  cfg.master_addr = l.own_addr;
  cfg.role = sim::BtPeerDevice::Role::Slave;
  cfg.lt_addr = l.lt_addr;
  cfg.piconet_offset = l.offset;
  cfg.pcap_path = pcap;
  return cfg;
}

// A slave link: the remote device is the master, with its own clock; the slave
// piconet's offset is set as the master's FHS would set it, and its access code
// is the master's.
struct SlaveLink {
  LLM_LmRecord* conn = nullptr;
  uint8_t lt_addr = 0;
  uint64_t master_addr = kPeerAddr;
};

// The remote's clock at virtual time 0: its frames start two and a half ticks
// after the native clock's.
constexpr uint32_t kMasterClock = 0x01234566;
constexpr uint16_t kMasterFraction = 2500;     // half a tick

inline SlaveLink slave_link(sim::Chip& chip, uint16_t handle = 1, uint64_t master = kPeerAddr) {
  static SlaveLink l;
  static uint16_t h;
  l = SlaveLink{};
  l.master_addr = master;
  h = handle;
  (void)llm_test::run_on_test_task(chip, [] {
    l.conn = lmp_test::make_link(false, h);
    if (!l.conn) return;
    LLM_LinkRecord* link = l.conn->link;
    for (uint32_t i = 0; i < 6; ++i) link->peer_addr[i] = static_cast<uint8_t>(l.master_addr >> (8 * i));
    SYS_DB_PiconetRecord* p = link->piconet;
    SYS_BuildAccessCode(link->peer_addr, &p->access_code);
    // The native clock is 0 at virtual time 0: the offset is the master's clock.
    p->offset = {kMasterClock, kMasterFraction};
    l.conn->sched.poll_interval = l.conn->proc.poll_interval = 40;
    l.lt_addr = link->lt_addr;
    SYS_DB_CollectDeviceLinks(p);
    SYS_DB_KickWakeWorkloop();
    // The slot state machine takes the slave piconet's frames from the next one on.
    BT_BufLock();
    SLC_dispatcher.current_piconet = p;
    SLC_ScheduleSlaveFrame((SYS_DB_GetPiconetClock(p) + 3) & ~3u & BT_CLOCK_MASK);
    PFAL_LC_StartNextActivity();
    BT_BufUnlock();
  }, 100 * bt_test::kMs);
  return l;
}

inline sim::BtPeerDevice::Config master_of(const SlaveLink& l) {
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = l.master_addr;
  cfg.role = sim::BtPeerDevice::Role::Master;
  cfg.lt_addr = l.lt_addr;
  cfg.clock_at_zero = kMasterClock + kMasterFraction / 5000.0;
  cfg.poll_interval = 4;
  return cfg;
}


}  // namespace bt_air_link
