// Test builds only: what the link manager's scan, inquiry, page and link-job tests
// need of the baseband on the simulated air: a tap on the job-kind table that
// records each job the frame engine starts {kind, start, duration, priority,
// queue} and then runs the baseband's own handler; remote devices in page scan
// or inquiry scan placed on the chip's trains; a pager of the chip's page scan;
// and the LMP a remote heard, written as a capture for tshark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bt_config.h"
#include "chip.h"
#include "llm_lmp_test_support.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "peer_bt_lmp.h"
#include "slc_dispatcher.h"
#include "sys_db.h"

namespace llm_air {

constexpr uint64_t kMs = 19200;  // chip clock ticks

struct StartedJob {
  uint8_t kind;
  uint32_t start;
  uint16_t duration, priority;
  int queue;  // -1 the main queue, else the piconet record's slot
};

inline int queue_of(const SLC_DispatchJob* job) {
  for (uint32_t i = 0; i < SYS_DB_PICONETS; ++i)
    if (SYS_DB_piconets[i] && job->queued_in == &SYS_DB_piconets[i]->jobs) return static_cast<int>(i);
  return -1;
}

// Records the jobs of the tapped kinds as the frame engine starts them (on time
// or late) and hands each to the handler the table had. The table is put back
// when the tap goes.
class JobTap {
 public:
  explicit JobTap(std::initializer_list<uint8_t> kinds) {
    for (uint8_t k : kinds) {
      if (k >= SLC_JOB_KINDS) continue;
      start_[k] = SLC_JobStartTable[k];
      late_[k] = SLC_JobLateTable[k];
      SLC_JobStartTable[k] = on_start;
      if (late_[k]) SLC_JobLateTable[k] = on_late;
      tapped_.push_back(k);
    }
    started().clear();
  }
  ~JobTap() {
    for (uint8_t k : tapped_) {
      SLC_JobStartTable[k] = start_[k];
      SLC_JobLateTable[k] = late_[k];
    }
  }
  JobTap(const JobTap&) = delete;
  JobTap& operator=(const JobTap&) = delete;

  static std::vector<StartedJob>& started() {
    static std::vector<StartedJob> jobs;
    return jobs;
  }
  static std::vector<StartedJob> of(uint8_t kind) {
    std::vector<StartedJob> out;
    for (const StartedJob& j : started())
      if (j.kind == kind) out.push_back(j);
    return out;
  }
  // A stand-in for one kind's handler in this test (a fault the air cannot make);
  // none: the baseband's own.
  static SLC_JobHandler& replaced(uint8_t kind) {
    static SLC_JobHandler r[SLC_JOB_KINDS];
    return r[kind];
  }

 private:
  static void record(const SLC_DispatchJob* job) {
    started().push_back({job->kind, job->instant, job->duration, job->priority, queue_of(job)});
  }
  static uint32_t on_start(SLC_DispatchJob* job) {
    record(job);
    if (SLC_JobHandler r = replaced(job->kind)) return r(job);
    return start_[job->kind] ? start_[job->kind](job) : 0;
  }
  static uint32_t on_late(SLC_DispatchJob* job) {
    record(job);
    if (SLC_JobHandler r = replaced(job->kind)) return r(job);
    return late_[job->kind] ? late_[job->kind](job) : 0;
  }
  static inline SLC_JobHandler start_[SLC_JOB_KINDS] = {};
  static inline SLC_JobHandler late_[SLC_JOB_KINDS] = {};
  std::vector<uint8_t> tapped_;
};

inline uint64_t addr64(const uint8_t* a) {
  uint64_t v = 0;
  for (int i = 5; i >= 0; --i) v = v << 8 | a[i];
  return v;
}
inline uint64_t own_address(sim::Chip& chip) {
  static const uint8_t* own;
  own = nullptr;
  if (!llm_test::run_on_test_task(chip, [] { own = BT_CFG_Item(BT_CFG_ITEM_BDADDR); }, 20 * kMs) || !own) return 0;
  return addr64(own);
}

// Waits until the chip's native clock is early in a phase of 4096 ticks, so that a
// train started now stays in one phase for its first IDs.
inline void early_in_phase(sim::Chip& chip) {
  while ((chip.bt_baseband().native().word & 0xFFF) > 0x400) chip.run_for(20 * kMs);
}
// The scan phase that is the X of the k-th ID of train A of a page or inquiry the
// chip starts now.
inline uint32_t train_phase(sim::Chip& chip, uint32_t k) {
  const uint32_t c = chip.bt_baseband().native().word >> 12 & 0x1F;
  return (c + 24 + ((2 * k - c) & 0xF)) & 0x1F;
}

// A device in page scan at `addr` (slave once paged, on the chip's access code)
// whose scan phase is the X of the k-th ID of train A as a page starts now.
inline sim::BtPeerDevice::Config page_scanner(sim::Chip& chip, const uint8_t* addr, uint32_t k = 2) {
  early_in_phase(chip);
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = addr64(addr);
  cfg.master_addr = own_address(chip);
  cfg.role = sim::BtPeerDevice::Role::Slave;
  cfg.lt_addr = 0;
  cfg.clock_at_zero = static_cast<double>(0x31u << 17 | train_phase(chip, k) << 12 | 0x40) -
                      static_cast<double>(chip.clock().now()) / 6000.0;
  return cfg;
}

// The remote link manager of a paged device: it accepts the host connection
// request and answers the set-up's completion.
inline sim::BtLmpScript accepting_remote() {
  sim::BtLmpScript script;
  script.on(51, {3 << 1, 51});
  script.on(49, {49 << 1});
  return script;
}

// A device that pages the chip's page scan and becomes the chip's master with
// this LT_ADDR; its clock a whole number of frames ahead of the chip's.
constexpr uint32_t kPagerAhead = 0x02345670;
inline sim::BtPeerDevice::Config pager(const uint8_t* addr, uint8_t lt_addr = 3) {
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = addr64(addr);
  cfg.master_addr = cfg.bd_addr;
  cfg.role = sim::BtPeerDevice::Role::Slave;  // master once the page succeeds
  cfg.lt_addr = lt_addr;
  cfg.clock_at_zero = kPagerAhead;
  cfg.poll_interval = 2;
  return cfg;
}
inline void page_chip(sim::BtPeerDevice& pager, sim::Chip& chip) {
  pager.start_page(own_address(chip), -static_cast<double>(kPagerAhead));
}

// A device in inquiry scan at `addr` whose scan phase is the X of the k-th ID of
// train A as an inquiry starts now.
inline sim::BtPeerDevice::Config inquiry_scanner(sim::Chip& chip, const uint8_t* addr, uint32_t k,
                                                 uint32_t clock_high = 0x35) {
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = addr64(addr);
  cfg.clock_at_zero = static_cast<double>(clock_high << 17 | train_phase(chip, k) << 12 | 0x20) -
                      static_cast<double>(chip.clock().now()) / 6000.0;
  return cfg;
}

// Devices in inquiry scan that answer an inquiry running now in turn: each
// starts its scan once the one before it has answered (at most `bound` each).
inline bool answer_in_turn(sim::Chip& chip, const std::vector<sim::BtPeerDevice*>& devices,
                           uint64_t bound = 500 * kMs) {
  for (sim::BtPeerDevice* d : devices) {
    d->start_inquiry_scan();
    chip.run_until([d] { return !d->inquiry_responses().empty(); }, bound);
    if (d->inquiry_responses().empty()) return false;
  }
  return true;
}

// The LMP PDUs the remote heard from the chip, as a capture of link type 147 that
// tshark decodes (lmp_test::decode_lmp).
inline void save_heard_lmp(const sim::BtPeerDevice& peer, const std::string& path) {
  lmp_test::write_pcap(path, peer.lmp_received());
}

}  // namespace llm_air
