// A processor of the chip that shares memory with the connectivity processor:
// the application processor, the modem or the resource-power processor. It
// lays out or joins the shared-memory block, and speaks the other side of the
// packet channels, the loopback requests, the shared state bits and the
// point-to-point state, from the shared bytes and interrupt lines only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chip_peer.h"
#include "peer_smem_layout.h"

namespace sim {

class Chip;

class SmemPeer : public Peer {
 public:
  // Shared-memory hosts: 0 application processor, 1 modem, 2 DSP, 6 resource-power
  // processor. The modem and the DSP join the block the application processor laid
  // out; they share no partition with this processor, so their channels are in the
  // legacy table (the DSP's on edge 8, its channel interrupt is line 156).
  explicit SmemPeer(uint32_t host);
  const char* name() const override { return name_.c_str(); }
  void attach(PeerBus& bus) override;
  bool quiescent(PeerBus& bus) override;
  void interrupt_from_core(PeerBus& bus, uint32_t bits) override;

  // --- Bring-up (the application processor's boot does it before the firmware runs) ---
  // Lays out the block: target information, fixed items, heap information,
  // allocation table, version arrays and, when asked, the partitions shared
  // with the connectivity processor (hosts {0,4}; the resource-power processor
  // keeps its channel in its own message RAM).
  void lay_out(bool with_partitions = true);
  // Writes this host's slot of version array `item`.
  void set_version(uint32_t item, uint32_t version);
  uint32_t version_slot(uint32_t item, uint32_t slot);

  // --- Items ----------------------------------------------------------------------
  // Host pointer of an item visible to this host (partition with host 4 first,
  // then the legacy table); null when absent. `size` gets its size.
  uint8_t* find_item(uint32_t item, uint32_t* size = nullptr);
  // Allocates (or finds) an item in the partition with host 4, or the legacy heap.
  uint8_t* alloc_item(uint32_t item, uint32_t size, bool legacy = false);
  bool heap_entry(uint32_t item, uint32_t* offset, uint32_t* size);
  // Makes the allocation-table entry of `item` name bytes [offset, offset + size)
  // of the secondary region (the caller holds spinlock 3).
  void place_in_secondary(uint32_t item, uint32_t offset, uint32_t size);
  uint32_t heap_free_offset();
  uint32_t heap_remaining();
  bool take_spinlock(uint32_t id);  // false when another owner holds it
  void release_spinlock(uint32_t id);

  // --- Ports (packet channels) ------------------------------------------------------------
  // Opens "name" on edge: finds or creates the channel, its header and FIFOs, and
  // moves this side to opening. Returns a port number for the calls below.
  int open_port(const std::string& name, uint32_t edge, uint32_t fifo_size = 8192,
                bool streaming = false);
  void close_port(int port);
  // Finds or creates the table entry of "name" on edge (counting one more opener
  // when `reference`); its channel index, or -1 when the table has no room.
  int channel_entry(const std::string& name, uint32_t edge, bool streaming, bool reference);
  // Both halves opened.
  bool port_open(int port);
  uint32_t own_state(int port);
  uint32_t remote_state(int port);
  bool channel_exists(const std::string& name, uint32_t edge);
  struct Channel {
    std::string name;
    uint32_t edge;
  };
  // Every channel of the table, in table order.
  std::vector<Channel> channels();
  uint32_t channel_index(int port) const { return ports_[port].index; }
  uint32_t fifo_size(int port) const { return ports_[port].fifo; }
  // Largest packet payload (streaming: bytes) that fits now.
  uint32_t room(int port);
  // Writes one packet (streaming: bytes); false when it does not fit now.
  bool write_packet(int port, const void* data, uint32_t len, bool interrupt = true);
  bool write_packet(int port, const std::string& text) {
    return write_packet(port, text.data(), static_cast<uint32_t>(text.size()));
  }
  // Writes bytes as they are, without a packet header of its own (so a test
  // can send a header claiming any length); returns the count that fitted.
  uint32_t write_raw(int port, const void* data, uint32_t len, bool interrupt = true);
  // Reads every complete packet (streaming: all bytes as one piece).
  std::vector<std::vector<uint8_t>> read_packets(int port);
  // The WLAN core's host DMA: every BD pushed to host queue 3, 4 or 24 since the
  // last call, {queue, BD bytes, frame bytes}, in order.
  std::vector<WlanHostFrame> read_wlan_dma();
  // Every byte waiting in the FIFO as it stands, packet headers included (for a
  // reader that gathers packets longer than the FIFO across reads).
  // At most `max` bytes.
  std::vector<uint8_t> read_raw(int port, uint32_t max = UINT32_MAX);
  uint32_t bytes_available(int port);
  // Signals of this side (0 DSR, 1 CTS, 2 CD, 3 RI) and the other side's.
  void set_signal(int port, uint32_t signal, uint32_t value);
  uint32_t remote_signal(int port, uint32_t signal);
  // Writes raw values into this side's half (for corrupting it on purpose).
  void poke_write_index(int port, uint32_t value);
  // Puts any value into this side's state word and tells the other side.
  void poke_state(int port, uint32_t state);
  // Leaves the other side's half as a processor that stopped while opened would:
  // the state given, DSR, CTS and CD set, before that processor restarts.
  void poke_remote_state(int port, uint32_t state);

  // --- Loopback requests (item 420) -------------------------------------------------------
  void create_loopback_table(uint32_t entries);
  // request: 0 close, 1 open, 3 apply signals; kind 1 port interface; transfer 1/2.
  void loopback_request(uint32_t entry, uint32_t request, const std::string& port_name = "",
                        uint32_t edge = 6, uint32_t fifo = 1024, uint8_t transfer = 2,
                        uint8_t kind = 1);
  void loopback_poke(uint32_t entry, uint32_t offset, uint8_t value);
  uint32_t loopback_response(uint32_t entry);

  // --- Shared state bits (state-bit host numbering: this host's own entry) -----------------
  uint32_t smsm_state(uint32_t entry);
  void smsm_set(uint32_t entry, uint32_t set_bits, uint32_t clear_bits = 0);
  uint32_t smsm_mask(uint32_t entry, uint32_t host);
  // The connectivity processor's entry shows the reset bit of a fatal error.
  bool firmware_error_state();

  // --- After a crash -----------------------------------------------------------------------
  // The failure reason the connectivity processor left in its item (up to the
  // first NUL, at most the item's 80 bytes); empty when the item is absent.
  std::string failure_reason();

  // --- Point-to-point state -----------------------------------------------------------------
  // Creates this host's item towards the connectivity processor (version 1, restart feature).
  void smp2p_open(bool restart_feature = true, uint16_t total_entries = 16);
  void smp2p_create_entry(const std::string& name, uint32_t value = 0);
  void smp2p_write(const std::string& name, uint32_t value);
  // The connectivity processor's entry value; false when it has no such entry.
  bool smp2p_read(const std::string& name, uint32_t* value);
  uint8_t* smp2p_outbound() { return find_item(smem::kSmp2pToPyxa[host_]); }
  uint8_t* smp2p_inbound() { return find_item(smem::kSmp2pFromPyxa + host_); }

  // Interrupt lines into the connectivity processor.
  void interrupt_smd();
  void interrupt_smsm();
  void interrupt_smp2p();
  // Outgoing-interrupt bits of the connectivity processor seen so far.
  uint32_t interrupts_taken() const { return interrupts_taken_; }

 private:
  struct Port {
    std::string name;
    uint32_t edge = 0, index = 0, fifo = 0;
    bool streaming = false, word = false, first = false;
    uint8_t* header = nullptr;
    uint8_t* fifos = nullptr;
    bool open_requested = false;
  };
  uint8_t* ram(uint32_t chip_addr, uint32_t len);
  uint8_t* base() { return ram(smem::kBase, smem::kSize); }
  uint8_t* partition();  // the partition header shared with host 4, or null
  uint8_t* part_find(uint8_t* hdr, uint32_t item, uint32_t* size);
  uint8_t* legacy_find(uint32_t item, uint32_t* size);
  uint8_t* channel_table();
  uint8_t* own_half(const Port& p);
  uint8_t* remote_half(const Port& p);
  uint32_t field(const Port& p, uint8_t* half, int f);
  void set_field(const Port& p, uint8_t* half, int f, uint32_t v);
  uint32_t read_index_off(const Port& p) const { return p.word ? 36 : 12; }
  uint32_t write_index_off(const Port& p) const { return p.word ? 40 : 16; }
  uint8_t* tx_fifo(const Port& p) { return p.fifos + (p.first ? 0 : p.fifo); }
  uint8_t* rx_fifo(const Port& p) { return p.fifos + (p.first ? p.fifo : 0); }
  bool service_port(Port& p);
  uint32_t free_bytes(Port& p);
  void put_bytes(Port& p, const uint8_t* src, uint32_t n);
  void notify_written(Port& p, bool interrupt);
  uint32_t smd_line() const;

  uint32_t host_;
  std::string name_;
  PeerBus* bus_ = nullptr;
  std::vector<Port> ports_;
  uint32_t interrupts_taken_ = 0;
  uint32_t raw_limit_ = UINT32_MAX;  // bytes a streaming read takes at most
};

}  // namespace sim
