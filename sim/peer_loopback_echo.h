// The far side of a loopback test port: another processor that opens "LOOPBACK"
// on an edge of a shared-memory peer and writes back every byte it reads, packet
// headers included, through a copy buffer of 512 bytes. While the return FIFO has
// no room the buffer holds what was taken, so the sender sees exactly the
// buffer's worth of room come back.
#pragma once

#include <cstdint>
#include <vector>

#include "chip_peer.h"

namespace sim {

class SmemPeer;

class LoopbackEchoPeer : public Peer {
 public:
  static constexpr uint32_t kFifo = 8192;
  static constexpr uint32_t kCopyBuffer = 512;

  LoopbackEchoPeer(SmemPeer& smem, uint32_t edge) : smem_(smem), edge_(edge) {}
  const char* name() const override { return "loopback-echo"; }
  void attach(PeerBus& bus) override { bus_ = &bus; }
  bool quiescent(PeerBus&) override { return copy(); }
  void interrupt_from_core(PeerBus& bus, uint32_t bits) override;

  // Opens "LOOPBACK" on the edge (the firmware's side opens it whenever it likes).
  void serve();
  bool serving() const { return port_ >= 0; }
  // Bytes written back so far.
  uint64_t echoed() const { return echoed_; }

 private:
  bool copy();

  SmemPeer& smem_;
  uint32_t edge_;
  PeerBus* bus_ = nullptr;
  int port_ = -1;
  std::vector<uint8_t> held_;
  bool scheduled_ = false;
  uint64_t echoed_ = 0;
};

}  // namespace sim
