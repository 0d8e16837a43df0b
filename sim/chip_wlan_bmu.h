// The WLAN core's buffer manager (sim/chip_wlan_bmu.cpp): 28 work queues kept as
// linked lists of BD indices through the command space 0xfb800000, the fast-link
// engine, the allocation read, the release FIFO that drains to the idle lists,
// the transmit queue manager's 12 x 11 station queues, the station command and
// station-configuration engines, BD information and delay bins, and the error
// status with its interrupt; a non-empty work queue 7, 14 or 18 raises source
// 110, 117 or 121, and a push to work queue 5 (the firmware's transmit path) raises
// source 108 and shows in bit 5 of the work-queue interrupt status 0xfb080e7c. A test reaches it through `chip.wlan().bmu()`.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Chip;

constexpr uint32_t kBmuCmdBase = 0xfb800000;
constexpr uint32_t kBmuCmdSize = 0x00100000;  // release commands carry the module in bits 16-19
constexpr uint32_t kBmuReleaseFifo = 0xfb80ff00;
constexpr uint32_t kBmuAllocRead = 0xfb81082c;
constexpr uint32_t kBmuMasterBase = 0xfb201000;  // 0xfb201004: bus-master enables
constexpr uint32_t kBmuWqs = 28;
constexpr uint32_t kBmuBds = 2048;      // indices 0..2047; 0 means none
constexpr uint32_t kBmuCmemBds = 128;
constexpr uint32_t kBmuHostWqs[] = {3, 4, 24};  // the queues the host DMA serves   // BDs below this lie in local packet memory
constexpr uint32_t kBtqmStations = 16;  // 12-15 the SoftAP's general-purpose slots
constexpr uint32_t kBtqmQueues = 11;
constexpr uint32_t kBmuErrorSource = 90;
constexpr uint32_t kBmuUnknownAddr2Source = 118;
constexpr uint32_t kBmuUnknownAddr2Wq = 15;
constexpr uint32_t kBmuFwRxWq = 7, kBmuFwRxSource = 110;
constexpr uint32_t kBmuExcWq = 14, kBmuExcSource = 117;
constexpr uint32_t kBmuScanResultWq = 18, kBmuScanResultSource = 121;
constexpr uint32_t kBmuRpeWq = 16, kBmuRpeSource = 119;          // the firmware's RPE queue
constexpr uint32_t kBmuDefPushWq = 17, kBmuDefPushSource = 120;  // the RXP default push
constexpr uint32_t kBmuTxDataWq = 5, kBmuTxDataSource = 108;     // the firmware's transmit path
constexpr uint32_t kBmuWqIntrStatus = 0xfb080e7c;                // bit 5: work queue 5 holds frames

// Registers with behaviour.
constexpr uint32_t kBmuControl = 0xfb080000;
constexpr uint32_t kBmuErrorStatus = 0xfb080004;   // 0x1ffffffe written clears it
constexpr uint32_t kBmuErrorAddr = 0xfb08000c;
constexpr uint32_t kBmuErrorData = 0xfb080010;
constexpr uint32_t kBmuWqEnable = 0xfb08006c;
constexpr uint32_t kBmuDequeueDisable = 0xfb08008c;
constexpr uint32_t kBmuReleaseFifoStatus = 0xfb0800bc;  // low 6 bits: entries waiting
// The free BD (bits 0-15) and PDU (bits 16-31) counts a test sets, and the reserve
// thresholds (BDs bits 0-10, PDUs bits 16-31); source 60 when the free BD count
// falls under the BD reserve.
constexpr uint32_t kBmuFreeCounts = 0xfb080084, kBmuReserve = 0xfb080014;
constexpr uint32_t kBmuLowBuffersSource = 60;
constexpr uint32_t kBtqmControl1 = 0xfb0800f0;      // bit 28 station-memory init, bit 31 busy
constexpr uint32_t kBtqmStaCommand = 0xfb0800fc;    // command << 8 | station; bit 31 busy
constexpr uint32_t kBtqmQAddr = 0xfb080100;         // queue << 8 | station
constexpr uint32_t kBtqmQWrite0 = 0xfb080104;       // bits 0-10 count
constexpr uint32_t kBtqmQWrite1 = 0xfb080108;       // bits 16-26 head, 0-10 tail
constexpr uint32_t kBtqmQCtrl = 0xfb08010c;         // 1 read, 0 write; bit 31 done
constexpr uint32_t kBtqmQRead0 = 0xfb080110;
constexpr uint32_t kBtqmQRead1 = 0xfb080114;
constexpr uint32_t kBmuBdInfo = 0xfb080118;         // BD index; bit 31 busy
constexpr uint32_t kBmuBdInfoB = 0xfb080128, kBmuBdInfoA = 0xfb08012c, kBmuBdInfoC = 0xfb080130;
constexpr uint32_t kBmuFastLink = 0xfb080170;       // bit 31 start, 16-26 count, 0-10 first; bit 30 busy
constexpr uint32_t kBmuStaConfig = 0xfb080174;      // station | 0x100 write; bit 31 busy
constexpr uint32_t kBmuStaConfigData = 0xfb080178;  // three words 0x178, 0x17c, 0x180
// A read of a station (written without 0x100) is also the power-save engine's query:
// bits 12-14 of 0x178 its state (in power save, PS-Poll pending, service period),
// bits 0-10 of 0x180 the queues holding frames.
// The power-save bitmap: bits 16-31 one per hardware station, the low byte the count
// of stations in power save; a received frame whose PM bit changes a station's state
// updates it, sets 0xfb0801d8 and raises source 92.
constexpr uint32_t kBtqmPsBitmap = 0xfb0801cc, kBtqmPsChange = 0xfb0801d8;
constexpr uint32_t kBtqmPsChangeSource = 92;
constexpr uint32_t kBtqmCmdStatus = 0xfb080184;     // bit 24: station command done
constexpr uint32_t kBmuDelaySelect = 0xfb0801f0;    // bits 0-2 bin, 3-6 TID, 7 second set
constexpr uint32_t kBmuDelayCount = 0xfb0801f4;
constexpr uint32_t kBmuDdrBase = 0xfb080c00;
constexpr uint32_t kBmuCmemBase = 0xfb080f30;
constexpr uint32_t kMcuWmacStatus = 0xfb080eb4;
constexpr uint32_t kBtqmStatus = 0xfb0800f8, kTpeBtqmBusy = 0xfb082104;
constexpr uint32_t kBmuResetPulse = 0xfb080cb8;  // 64 then 0: queues, links and BTQM emptied
// What the DXE holds, for the ownership check: the two prefetch registers (bit 16
// valid, BD in bits 0-10) and, for each channel 1-4 enabled in bit n of
// 0xfb202068, its descriptor registers 0xfb20242c/30/38 + 64 x channel (bit 23
// valid, BD in bits 0-10). Latches a test sets.
constexpr uint32_t kDxePrefetchBd = 0xfb202050, kDxePrefetchPdu = 0xfb202054;
constexpr uint32_t kDxeChannelEnable = 0xfb202068;
constexpr uint32_t kDxeDescRegs[3] = {0xfb20242c, 0xfb202430, 0xfb202438};

// What the host DMA handed to the application processor: each BD the firmware
// pushes to work queue 3, 4 or 24, with the frame it describes (its u16 length at
// byte 18, the bytes from byte 76, within the one BD).
struct WlanHostFrame {
  uint32_t queue;
  std::vector<uint8_t> bd;     // the 128 bytes
  std::vector<uint8_t> frame;  // the frame bytes the BD describes
};

class BmuModel {
 public:
  // Conditions a test can hold: the engine or register stays busy (or the FIFO
  // full) until released.
  enum Hold : uint32_t {
    kHoldFastLink,
    kHoldReleaseFifoFull,
    kHoldStationCommand,
    kHoldQueueAccess,
    kHoldStaConfig,
    kHoldBdInfo,
    kHoldStaMemInit,
    kHoldCount
  };
  struct Wq {
    uint32_t head = 0, tail = 0, nr = 0;
  };
  struct Station {
    Wq queue[kBtqmQueues];
    uint32_t last_command = 0xffffffff;
    std::vector<uint32_t> commands;  // every station command, in order
    uint32_t config[3] = {};
    uint32_t reads[kBtqmQueues] = {};  // queue reads through TX_Q_ACCESS_CTRL
    uint32_t ps_flags = 0;             // PS-Poll pending (bit 13), service period (bit 14)
  };
  // A command-space access the model records without acting on it.
  struct Recorded {
    uint32_t address, value;
    bool write;
  };

  explicit BmuModel(Chip& chip) : chip_(chip) {}
  void build();
  // Power-down: every queue, link and station empty.
  void reset();

  // --- Test view ---
  const Wq& wq(uint32_t q) const { return wqs_[q]; }
  // The BDs of a work queue, walked from its head through the links, in order.
  std::vector<uint32_t> queue(uint32_t q) const;
  uint32_t link(uint32_t bd) const { return links_[bd & 0x7ff]; }
  const Station& station(uint32_t sta) const { return stations_[sta]; }
  std::vector<uint32_t> btqm_chain(uint32_t sta, uint32_t q) const;
  // Puts `bds` on a station queue (taken from wherever they are), with a count
  // that may differ from the chain's length.
  void set_btqm_chain(uint32_t sta, uint32_t q, const std::vector<uint32_t>& bds, uint32_t count);
  void set_btqm_chain(uint32_t sta, uint32_t q, const std::vector<uint32_t>& bds) {
    set_btqm_chain(sta, q, bds, static_cast<uint32_t>(bds.size()));
  }
  // A BD's chip address (from the base registers) and its 128 bytes. A BD whose
  // address maps to no memory (base registers not set up) is a recorded bus fault,
  // and its bytes read as zeros from a scratch BD whose writes go nowhere.
  uint32_t bd_address(uint32_t bd) const;
  uint8_t* bd_bytes(uint32_t bd);
  // Hardware-side push and pop; a BD popped here is held by the test.
  void hw_push(uint32_t q, uint32_t bd);
  uint32_t hw_pop(uint32_t q);
  // A hardware unit handing a BD back through the release FIFO.
  void hw_release(uint32_t bd) { release(bd); }
  // A hardware unit consuming a queue: called with each BD the firmware pushes
  // (while the queue's dequeue is enabled); it may pop it.
  void set_consumer(uint32_t q, std::function<void(uint32_t bd)> consumer);
  // A unit in front of a queue's consumer (the encryption unit on queue 6): called
  // first with each BD pushed; true when it took the BD.
  void set_filter(uint32_t q, std::function<bool(uint32_t bd)> filter);
  // A frame's whole chain as one buffer (the BD's 128 bytes, then 124 data bytes of
  // each PDU), with the BD and PDUs returned to the idle lists; and a buffer made into
  // a new chain (its first 128 bytes the BD): the BD index, 0 when the idle lists ran
  // out (what was taken goes back).
  std::vector<uint8_t> take_chain(uint32_t bd);
  uint32_t make_chain(const std::vector<uint8_t>& flat);
  void hold(Hold what, bool held);
  // The host DMA: frames taken from the host queues so far (the BDs go back to the
  // idle lists), BDs the allocation read can hand out, and emptying those lists
  // (the BDs are then held by the test).
  std::vector<WlanHostFrame> take_host_frames();
  // The host DMA above on the host queues again (after a host driver's channels let
  // them go, sim/chip_wlan_dxe_host.h).
  void serve_host_queues();
  uint32_t free_count() const { return wqs_[0].nr + wqs_[27].nr; }
  // The counts 0xfb080084 reads (the model does not derive them from its lists).
  // Setting a BD count under the reserve in 0xfb080014 raises source 60 once per fall.
  void set_free_counts(uint32_t bds, uint32_t pdus);
  void set_reserve(uint32_t bds, uint32_t pdus);
  void drain_free_list();
  // The WMAC status 0xfb080eb4 (a latch) reads `bits`: the busy modules, 0 idle.
  void hold_wmac_busy(uint32_t bits);
  // The BTQM's status 0xfb0800f8 (bits 0, 1 and 3: engines busy) and the TPE's busy
  // word 0xfb082104 (non-zero while it reads the station queues) read `bits` until a
  // test sets them back to 0 (latches).
  void hold_btqm_busy(uint32_t bits);
  void hold_tpe_busy(uint32_t bits);
  // The power-save engine: the PM bit of a frame received from station `sta` (0-15);
  // PS-Poll and service-period bits a test sets beside it.
  void rx_pm(uint32_t sta, bool pm);
  void set_ps_flags(uint32_t sta, uint32_t bits_12_14) {
    if (sta < kBtqmStations) stations_[sta].ps_flags = bits_12_14 & 0x6000;
  }
  // BDs the DXE's registers hold (see kDxePrefetchBd).
  std::set<uint32_t> dxe_held() const;
  uint32_t reset_pulses() const { return reset_pulses_; }
  // Latches an error (status bits, address, data) and raises source 90.
  void inject_error(uint32_t status, uint32_t address = 0, uint32_t data = 0);
  void set_bd_info(uint32_t a, uint32_t b, uint32_t c);
  void set_delay_bins(uint32_t tid, uint32_t second, const uint32_t counts[4]);
  uint32_t release_fifo_level() const;
  const std::vector<Recorded>& recorded() const { return recorded_; }
  // Every BD 1..2047 is on exactly one work queue, station queue, the release FIFO
  // or held (popped, allocated or taken off a station queue and not yet returned,
  // or named by a DXE register).
  // Empty when that holds, else what is wrong.
  std::string check_ownership() const;
  // BDs out of every list: what the firmware or a test took and holds.
  const std::set<uint32_t>& held() const { return held_; }
  uint32_t fifo_writes_while_full() const { return fifo_full_writes_; }

 private:
  uint8_t unmapped_bd_[128] = {};
  uint32_t read_cmd(uint32_t offset);
  void write_cmd(uint32_t offset, uint32_t value);
  void push(uint32_t q, uint32_t bd);
  uint32_t pop(uint32_t q);
  void after_queue_change(uint32_t q);
  void release(uint32_t bd);
  void drain_fifo();
  void finish_fast_link();
  void queue_access();
  void take_chain(Wq& w);
  void later(uint32_t us, std::function<void()> fn);
  void wire_registers();
  Chip& chip_;
  Wq wqs_[kBmuWqs];
  uint32_t links_[kBmuBds] = {};
  Station stations_[kBtqmStations];
  std::set<uint32_t> held_;
  std::deque<uint32_t> fifo_;
  bool fifo_draining_ = false;
  bool holds_[kHoldCount] = {};
  std::function<void(uint32_t)> consumers_[kBmuWqs];
  std::function<bool(uint32_t)> filters_[kBmuWqs];
  std::vector<WlanHostFrame> host_;
  uint32_t bd_info_[3] = {};
  uint32_t bins_[16][2][4] = {};
  std::vector<Recorded> recorded_;
  uint32_t fifo_full_writes_ = 0;
  uint32_t free_bds_ = 0xffff, free_pdus_ = 0xffff;
  bool below_reserve_ = false;
  void check_reserve();
  uint32_t generation_ = 0;  // reset cancels pending completions
  uint32_t reset_pulses_ = 0;
  bool reset_armed_ = false;
};

}  // namespace sim
