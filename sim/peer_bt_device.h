// Test side: a remote BR/EDR device on the simulated air. It runs its own
// baseband: its own address and native clock (which may drift), its own hop
// kernel, and it hears the chip's packets only on the channel, at the instant
// and with the whitening its clock gives, so a wrong clock offset, address or
// hop shows as a missed packet or a failed HEC. It decodes what it hears (HEC
// and CRC checked), runs ARQ, SEQN and FLOW, answers as slave in the slot after
// the master's packet or polls as master, and puts every packet it sends or
// hears into a pcap file of link type 255. Its L2CAP side is scripted (send,
// STOP/GO, NAK, a repeated SEQN, corrupted CRC or HEC, a wrong LT_ADDR, silence,
// clock drift); its LMP side hands every received PDU to a handler whose
// replies go out first.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chip_bt_air_crypto.h"
#include "chip_bt_air_pcap.h"
#include "chip_bt_baseband.h"
#include "chip_bt_e0.h"
#include "peer_bt_lmp.h"

namespace sim {

// The device's own E0 key stream (written apart from the chip model's): `n` bits,
// first produced first, from Kc', the master's BD_ADDR (byte 0 first) and CLK26-1.
btair::Bits peer_e0_keystream(const uint8_t kc[16], const uint8_t addr[6], uint32_t clock, size_t n);

class BtPeerDevice {
 public:
  enum class Role { Slave, Master };
  struct Config {
    uint64_t bd_addr = 0;      // own address: LAP bits 0-23, UAP 24-31, NAP 32-47
    uint64_t master_addr = 0;  // the piconet's master (a master: its own address)
    Role role = Role::Slave;
    uint8_t lt_addr = 1;  // the link's
    // Own native clock at virtual time 0, in ticks of 312.5 us, and its drift.
    double clock_at_zero = 0;
    double drift_ppm = 0;
    // A slave's piconet clock minus its native clock, as the master's FHS set it.
    double piconet_offset = 0;
    // Adapted hopping over these 10 bytes (bit c of byte c/8 used); empty: basic.
    std::vector<uint8_t> afh_map;
    uint8_t tx_type = 4;  // the basic-rate type its data goes in (DM1 3, DH1 4, DH3 11, DH5 15, ...)
    bool edr = false;     // its data in the EDR type of `tx_type` (2-DH1 4, ..., 3-DH5 15); LMP stays in DM1
    // As master: poll every this many slots when it has nothing to send.
    uint32_t poll_interval = 2;
    std::string pcap_path;  // empty: no capture
    // What its inquiry scan answers with: class of device, page-scan repetition
    // mode, EIR data (sent after the FHS when not empty), whether the FHS
    // announces an EIR that is then never sent, the level word (register 0x200:
    // bits 0-15 level, 16-17 gain code) the chip's receiver measures for it, and
    // the seed of its backoff.
    uint32_t class_of_device = 0x5A020C;
    uint8_t scan_repetition = 1;
    std::vector<uint8_t> eir;
    bool eir_never_sent = false;
    uint32_t rx_level = 0x0800;
    uint32_t backoff_seed = 1;
    // Its page-scan window, in ticks of its native clock: open while the clock
    // modulo the interval is below the window. The Core's default for R1: 11.25 ms
    // every 1.28 s. A window of at least the interval scans continuously.
    uint32_t page_scan_window = 36;
    uint32_t page_scan_interval = 4096;
    // Its page scan answers the train's ID but never takes the master's FHS.
    bool page_ignores_fhs = false;
    // Its page stops after the target's answer: no FHS follows.
    bool page_without_fhs = false;
  };

  BtPeerDevice(BtBaseband& baseband, Clock& clock, const Config& config);
  ~BtPeerDevice() { *alive_ = false; }  // the baseband keeps its hooks: they go quiet
  BtPeerDevice(const BtPeerDevice&) = delete;
  BtPeerDevice& operator=(const BtPeerDevice&) = delete;

  // The L2CAP side: an L2CAP packet, sent in fragments of the data type's
  // maximum (the first with LLID 2, the rest LLID 1).
  void send_l2cap(const std::vector<uint8_t>& packet);
  void send_l2cap(size_t n_bytes);  // n bytes counting up from 0
  // The LMP side: a PDU in a DM1 (LLID 3), sent before any waiting L2CAP data.
  void send_lmp(const std::vector<uint8_t>& pdu);
  // Every received LMP PDU goes to the handler; its replies are sent.
  using LmpHandler = std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t>& pdu)>;
  void set_lmp_handler(LmpHandler h) { lmp_handler_ = std::move(h); }
  // The scripted remote link manager as the handler: each reply carries the
  // request's transaction id.
  void answer_lmp_with(const BtLmpScript& script);

  // Script: STOP (FLOW 0 in every header, data NAKed and not taken) and GO.
  void stop() { stopped_ = true; }
  void go() { stopped_ = false; }
  void nak_next(uint32_t n) { nak_ += n; }              // NAK the next n good data packets
  void repeat_seqn() { repeat_ = true; }                // send the last ACKed fragment again, same SEQN
  void corrupt_crc_next(uint32_t n) { bad_crc_ += n; }  // a payload bit flipped
  // Every data payload it sends on channels first..last with a payload bit flipped
  // (an interferer on those channels); first > last: none.
  void corrupt_crc_on_channels(uint32_t first, uint32_t last) {
    bad_crc_from_ = first;
    bad_crc_to_ = last;
  }
  void corrupt_hec_next(uint32_t n) { bad_hec_ += n; }  // two bits of a header triple flipped
  void wrong_lt_addr_next(uint32_t n) { wrong_lt_ += n; }
  void silent_next(uint32_t n) { silent_ += n; }  // send nothing in the next n own slots
  void answer_again() { silent_ = nak_ = 0; }      // ends the silence and the NAKs still to come
  void set_drift_ppm(double ppm);
  // AES-CCM on the link from now on, both ways: every payload sealed with the
  // key, the IV and its direction's packet counter (from 0; the sent one
  // advances with each acknowledged packet, the received one with each payload
  // taken), a MIC behind it. A payload whose MIC does not hold is NAKed and
  // counted, never taken.
  void start_aes_ccm(const std::array<uint8_t, 16>& key, const std::array<uint8_t, 8>& iv);
  void corrupt_mic_next(uint32_t n) { bad_mic_ += n; }  // a MIC bit flipped (the CRC still good)
  // E0 on the link from now on, per direction: the payloads this device sends
  // (`transmit`) and those it takes (`receive`) carry the key stream of the
  // encryption key Kc' and the master's address at the packet's master clock.
  // Both false: the link is in the clear again.
  void set_e0(const btair::E0Cipher& cipher, bool transmit, bool receive) {
    e0_ = cipher;
    e0_tx_ = transmit;
    e0_rx_ = receive;
  }
  size_t mic_failures() const { return mic_failures_; }

  // Inquiry scan: it listens on the inquiry scan channel of its native clock
  // (phase CLKN16-12) for the general inquiry access code's ID; an ID heard there
  // is answered with its FHS (LT_ADDR 0, CLK27-2 of its native clock) in the next
  // slot and, when it has EIR data, the EIR in the next slave slot; then it backs off a
  // random 0 to 1023 slots before it answers again.
  void start_inquiry_scan();
  void stop_inquiry_scan() { inquiry_scan_ = false; }
  struct InquiryResponse {
    uint64_t start;       // counter ticks of the ID answered
    uint32_t channel;     // the ID's channel
    uint32_t native;      // CLK27-0 of its native clock in the FHS
    uint32_t backoff;     // slots before it answers again
  };
  const std::vector<InquiryResponse>& inquiry_responses() const { return inquiry_responses_; }

  // Page scan: until it is connected it listens on the page scan channel of its
  // native clock (phase CLKN16-12, its own address) for its own access code's ID,
  // answers it with its ID in the next slot (the slave response), takes the
  // master's FHS (LT_ADDR, and the piconet offset from CLK27-2), answers it with its
  // ID and is then the master's slave: the first POLL on its LT_ADDR gets a NULL.
  // Its `master_addr` must be the pager's (its access code is registered with it).
  void start_page_scan();
  bool connected() const { return connected_; }
  struct PageResponse {
    uint64_t start;  // counter ticks of the packet answered
    uint32_t channel;
    bool fhs;        // the FHS (else an ID of the train)
  };
  const std::vector<PageResponse>& page_responses() const { return page_responses_; }
  // The FHS fields it took: the master's LAP, UAP and NAP, class, LT_ADDR, CLK27-2.
  struct FhsHeard {
    uint64_t bd_addr;
    uint32_t class_of_device;
    uint8_t lt_addr;
    uint32_t clk27_2;
  };
  const std::vector<FhsHeard>& fhs_heard() const { return fhs_heard_; }
  size_t inquiry_ids_missed() const { return ids_missed_; }

  // Page (a device made as slave with its own address as `master_addr`, which
  // becomes master when the page succeeds): it pages `target` (LAP 0-23, UAP 24-31, NAP
  // 32-47) with the ID trains of the target's access code on the target's page hop
  // (train A around the phase of its clock estimate, its own clock plus
  // `estimate` ticks, for `train_ticks`, then B, and so on); a page-scan window of the
  // target on the channel of one of its IDs hears that ID. The target's ID answer is
  // followed by its FHS (own address, class, `lt_addr`, CLK27-2 of its clock in the
  // slot of the target's window) and the target's ID answering the FHS makes it the
  // target's master: it polls on `lt_addr` from then on. A target that does not
  // answer within four slots finds it back on the trains.
  void start_page(uint64_t target, double estimate, uint32_t train_ticks = 4096);
  void stop_page() { paging_ = false; }
  struct PageStep {
    uint64_t start;    // counter ticks of the packet
    uint32_t channel;  // its channel (records: the target's window's)
    enum class What { IdSent, IdAnswered, FhsSent, FhsAnswered } what;
  };
  const std::vector<PageStep>& page_steps() const { return page_steps_; }
  bool paging() const { return paging_; }

  // Inquiry: it sends the general inquiry access code's ID trains (two IDs in
  // each of its even slots, train A for its first 2.56 s, then B, and so on);
  // a scan window of the chip on the channel of one of its IDs hears that ID.
  // It takes the FHS the scanner answers with on that channel within four slots,
  // and the extended inquiry response when the FHS announces one.
  void start_inquiry();
  void stop_inquiry() { inquiring_ = false; }
  struct InquiryHeard {
    uint64_t id_start;   // counter ticks of the ID the scanner heard
    uint32_t channel;
    uint64_t fhs_start;  // of the FHS
    uint32_t fhs_activity_clock;  // the chip's clock at the FHS
    btair::Header header;
    uint64_t bd_addr;
    uint32_t class_of_device;
    uint8_t eir_bit, scan_repetition, lt_addr;
    uint32_t clk27_2;
    std::vector<uint8_t> eir;  // the extended inquiry response, when one came
    uint8_t eir_type = 0;
  };
  const std::vector<InquiryHeard>& inquiry_heard() const { return inquiry_heard_; }
  size_t inquiry_ids_heard() const { return inquiry_ids_heard_; }

  // Role switch (peer_bt_device_switch.cpp). It accepts the chip's LMP_switch_req
  // (a slave first sends its LMP_slot_offset) or asks for the switch itself with
  // an instant `slots` ahead of its piconet clock. At the instant the roles
  // change hands: the new master sends the FHS of its piconet (its own address,
  // LT_ADDR, CLK27-2) in its first master slot on its own hop, takes the new
  // slave's ID in the next slot and polls from then on; the new slave takes the
  // FHS on the new master's hop, answers with its ID and answers the first POLL.
  // A new master that never hears the ID, or a new slave told to stay silent,
  // leaves the switch undone. `other` is the chip's address. The new master keeps the old
  // piconet's timing: its native clock becomes the old piconet clock (slot offset 0).
  void accept_switch(uint64_t other) {
    switch_accept_ = true;
    switch_other_ = other;
  }
  void request_switch(uint64_t other, uint32_t slots = 64);
  void ignore_switch_answers() { switch_silent_ = true; }
  struct SwitchStep {
    uint64_t start;
    uint32_t channel;
    enum class What { FhsSent, IdHeard, FhsHeard, IdSent } what;
  };
  const std::vector<SwitchStep>& switch_steps() const { return switch_steps_; }
  bool is_master() const { return cfg_.role == Role::Master; }
  uint8_t lt_addr() const { return cfg_.lt_addr; }
  uint32_t switch_instant() const { return switch_instant_; }

  // A receiver of the chip's synchronization train and connectionless slave
  // broadcast (peer_bt_device_tester.cpp): every packet with its master's access
  // code on any channel, decoded with the master's UAP at the packet's clock; a
  // DM3 on LT_ADDR 0 is a train packet, one on `lt_addr` a broadcast.
  void start_broadcast_receiver(uint8_t lt_addr);
  struct TrainHeard {
    uint64_t start;  // counter ticks
    uint32_t channel;
    bool crc_ok;
    size_t length;          // payload bytes
    uint32_t clock;         // the next frame's clock word
    uint32_t instant;       // the future broadcast instant (slots)
    uint8_t channel_map[10];
    uint64_t master_addr;   // LAP 0-23, UAP 24-31, NAP 32-47
    uint16_t interval;      // slots
    uint8_t lt_addr;
  };
  const std::vector<TrainHeard>& trains_heard() const { return trains_; }
  struct BroadcastHeard {
    uint64_t start;
    uint32_t channel;
    btair::Header header;
    bool crc_ok, encrypted;
    std::vector<uint8_t> payload;
  };
  const std::vector<BroadcastHeard>& broadcasts_heard() const { return broadcasts_; }

  // The tester of the Bluetooth test mode (peer_bt_device_tester.cpp), as master
  // of the device under test. Its LMP PDUs: LMP_test_activate, and LMP_test_control
  // with any scenario (its parameters XORed with 0x55 as on the air).
  static std::vector<uint8_t> test_activate_pdu();
  static std::vector<uint8_t> test_control_pdu(uint8_t scenario, uint8_t hopping, uint8_t tx_freq, uint8_t rx_freq,
                                               uint8_t power, uint8_t poll_period, uint8_t packet_type,
                                               uint16_t length);
  // Single-frequency mode: every packet either way on this channel (-1: hopping).
  void set_single_frequency(int channel) { single_channel_ = channel; }
  // Its own test packet: a data fragment (LLID 2) in its data type, the payload as
  // given (bit errors chosen by the caller; its CRC covers them). In a DV (data
  // type 8, basic rate) the first 10 bytes are the voice field, the rest the data;
  // an HV or EV type carries the payload as its voice bytes.
  void send_test_packet(const std::vector<uint8_t>& payload);
  // What it received of the chip's test packets of a TYPE against the expected
  // payload of a scenario (1 0x00, 2 0xFF, 3 0xAA, 4 PRBS9, 9 0xF0): packets, those
  // of the expected length, payload bit errors, and the channels they came on;
  // from the `from`th packet heard on. A DV's payload is its voice field and its
  // data part in turn; an HV or EV packet's, its voice bytes.
  struct TestCount {
    size_t packets = 0, right_length = 0, bit_errors = 0;
    std::vector<uint32_t> channels;
    std::vector<uint64_t> starts;
  };
  TestCount count_test_packets(uint8_t scenario, uint8_t type, size_t length, size_t from = 0) const;
  // The tester's own PRBS9 (x^9 + x^5 + 1 from all ones), one bit at a time.
  static std::vector<uint8_t> prbs9(size_t n);

  // Adapted hopping as the master sets it (peer_bt_device_afh.cpp): a slave takes
  // LMP_set_AFH and from its instant hops on the map (mode 1) or basic (mode 0).
  // The channel map in force at a piconet clock.
  const std::vector<uint8_t>& afh_map_at(uint32_t clock) const;

  // A synchronous link beside the ACL (peer_bt_device_sco.cpp), as the chip's
  // slave: SCO packets (HV) on the ACL's LT_ADDR, or eSCO packets (EV, POLL) on
  // their own LT_ADDR. Each packet of the link is recorded and answered in the
  // next slot with its own voice packet of the instance (a new payload from the
  // source at each reserved instance, the same one again in a retransmission
  // window, its ARQN set once the chip's payload of the instance was heard).
  // Voice payloads travel uncoded on this air, as EDR payloads do.
  struct VoiceLink {
    bool esco = false;
    uint8_t lt_addr = 0;   // eSCO
    uint8_t tx_type = 7;   // HV1 5, HV2 6, HV3 7; EV3 7, EV5 13, 2-EV3 6 (edr)
    bool edr = false;
    uint32_t interval = 6;  // Tsco or Tesco, slots
  };
  // The payload of instance n.
  using VoiceSource = std::function<std::vector<uint8_t>(size_t instance)>;
  void start_voice(const VoiceLink& link, VoiceSource source);
  struct VoiceHeard {
    uint64_t start;
    uint32_t clock;  // its piconet clock at the packet
    btair::Header header;
    bool edr;
    std::vector<uint8_t> payload;
  };
  const std::vector<VoiceHeard>& voice_heard() const { return voice_heard_; }
  const std::vector<std::vector<uint8_t>>& voice_sent() const { return voice_sent_; }

  // Sniff and hold (peer_bt_device_sniff.cpp). In sniff it is awake only in the
  // attempts: from each anchor (`anchor` + k x 2 Tsniff ticks of its piconet
  // clock) for `attempt` + `timeout` slots, and `timeout` slots beyond each packet
  // of the link it hears there; as master it polls in the attempts only, as slave the chip's
  // packets outside them go unheard. In hold (from the piconet clock `from` to
  // `until`) it neither hears nor sends.
  struct Sniff {
    uint32_t anchor = 0;
    uint32_t tsniff = 0, attempt = 1, timeout = 0;  // slots
  };
  void start_sniff(const Sniff& s);
  void stop_sniff() { sniffing_ = false; }
  void hold(uint32_t from, uint32_t until);
  bool sniffing() const { return sniffing_; }
  // The piconet clocks of the chip's packets that came while it slept.
  const std::vector<uint32_t>& asleep_missed() const { return asleep_missed_; }

  // What it heard and did.
  struct Heard {
    uint64_t start;  // counter ticks
    uint32_t channel;
    bool hec_ok, crc_ok;
    btair::Header header;
    uint8_t llid;
    std::vector<uint8_t> payload;
    bool edr = false;  // its payload came in the EDR coding
    std::vector<uint8_t> voice = {};  // a DV's voice field (its data part is `payload`)
  };
  const std::vector<Heard>& heard() const { return heard_; }
  const std::vector<btair::Packet>& sent() const { return sent_; }
  // Payloads taken (once per SEQN), L2CAP packets put back together, LMP PDUs.
  const std::vector<std::vector<uint8_t>>& l2cap_received() const { return l2cap_; }
  const std::vector<std::vector<uint8_t>>& lmp_received() const { return lmp_rx_; }
  size_t missed() const { return missed_; }       // packets of its piconet it did not hear
  size_t hec_errors() const { return hec_err_; }  // heard with a bad header
  size_t crc_errors() const { return crc_err_; }
  size_t duplicates() const { return dups_; }
  size_t pending_fragments() const { return tx_.size() + (in_flight_ ? 1 : 0); }
  bool peer_flow() const { return peer_flow_; }
  // Its clocks at a counter instant (fractional ticks).
  double native_clock(uint64_t counter) const;
  double piconet_clock(uint64_t counter) const;

 private:
  struct Fragment {
    uint8_t llid;
    std::vector<uint8_t> bytes;
    bool lmp;
    std::vector<uint8_t> voice = {};  // in a DV: the voice field
  };
  bool on_chip_packet(const BtBaseband::SentPacket& p, BtBaseband::Answer* answer);
  bool on_window(const BtBaseband::RxSlot& slot, BtBaseband::Answer* answer);
  // Takes a packet addressed to this device: ARQ, FLOW, and its payload by SEQN.
  void take(const btair::Decoded& d, const BtBaseband::SentPacket& p, const btair::AclMic& mic);
  // Opens a payload taken from the chip (false: its MIC does not hold), seals one to send.
  bool ccm_open(const btair::Header& h, uint8_t llid, std::vector<uint8_t>& bytes, const btair::AclMic& mic) const;
  void ccm_seal(const btair::Header& h, uint8_t llid, std::vector<uint8_t>& bytes, uint64_t count,
                btair::AclMic* mic) const;
  void take_payload(uint8_t llid, const std::vector<uint8_t>& bytes);
  // The next packet it sends (in its slot at piconet clock `clock`): NULL/POLL,
  // a resent or new fragment. False: silent.
  bool next_packet(uint32_t clock, BtBaseband::Answer* answer);
  void record_sent(const btair::Packet& p, uint32_t channel, uint64_t start, bool hec_ok, bool crc_ok,
                   bool edr = false);
  uint8_t channel_at(uint32_t clock) const;
  bool on_inquiry_id(const BtBaseband::SentPacket& p, BtBaseband::Answer* answer);
  bool on_eir_window(const BtBaseband::RxSlot& slot, BtBaseband::Answer* answer);
  bool on_page(const BtBaseband::SentPacket& p, BtBaseband::Answer* answer);
  std::vector<uint8_t> fhs_payload(uint32_t native) const;
  bool on_inquiry_window(const BtBaseband::RxSlot& slot, BtBaseband::Answer* answer);
  bool on_inquiry_reply(const BtBaseband::SentPacket& p);
  // A packet of its synchronous link: recorded and, as slave, answered (true in
  // `answered`). False: not the voice link's.
  bool on_voice_packet(const btair::Decoded& d, const BtBaseband::SentPacket& p, uint32_t clock,
                       BtBaseband::Answer* answer, bool* answered);

  BtBaseband& bb_;
  Clock& clock_;
  Config cfg_;
  uint32_t master_lap_, hop_address_;
  uint8_t master_uap_;
  // Clock: native = base_clock_ + (counter - base_counter_) / 6000 * (1 + ppm).
  uint64_t base_counter_ = 0;
  double base_clock_ = 0;
  std::unique_ptr<btair::AirPcap> pcap_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  LmpHandler lmp_handler_;
  std::deque<Fragment> lmp_tx_, tx_;
  bool in_flight_ = false;  // `flight_` sent and not yet acknowledged
  Fragment flight_, last_acked_;
  bool have_acked_ = false;
  uint8_t tx_seqn_ = 1, arqn_ = 0;
  int rx_seqn_ = -1;  // SEQN of the last data packet taken
  bool peer_flow_ = true, stopped_ = false, repeat_ = false;
  uint32_t nak_ = 0, bad_crc_ = 0, bad_hec_ = 0, wrong_lt_ = 0, silent_ = 0;
  uint32_t bad_crc_from_ = 1, bad_crc_to_ = 0;
  // AES-CCM: on, key, IV, the packet counters of both directions, MICs to corrupt.
  bool ccm_ = false;
  std::array<uint8_t, 16> ccm_key_{};
  std::array<uint8_t, 8> ccm_iv_{};
  uint64_t ccm_tx_count_ = 0, ccm_rx_count_ = 0;
  uint32_t bad_mic_ = 0;
  size_t mic_failures_ = 0;
  btair::E0Cipher e0_{};
  bool e0_tx_ = false, e0_rx_ = false;
  std::vector<uint8_t> l2cap_partial_;
  std::vector<Heard> heard_;
  std::vector<btair::Packet> sent_;
  std::vector<std::vector<uint8_t>> l2cap_, lmp_rx_;
  size_t missed_ = 0, hec_err_ = 0, crc_err_ = 0, dups_ = 0;
  uint32_t last_poll_clock_ = 0;
  bool reply_heard_ = true;  // as master: the slave was heard since its own last packet
  // Inquiry scan.
  bool inquiry_scan_ = false, inquiry_hooked_ = false, eir_due_ = false;
  uint64_t backoff_until_ = 0, eir_at_ = 0;  // counter ticks
  uint32_t lfsr_ = 1;
  std::vector<InquiryResponse> inquiry_responses_;
  // Page scan: connected (the connection's packets are its), an ID answered and
  // the FHS awaited.
  bool connected_ = true, page_hooked_ = false, awaiting_fhs_ = false;
  std::vector<PageResponse> page_responses_;
  std::vector<FhsHeard> fhs_heard_;
  size_t ids_missed_ = 0;
  int single_channel_ = -1;
  // The voice types (HV, EV), whose payload the air code does not carry: it goes
  // beside the coded header as the bytes sent (peer_bt_device_tester.cpp).
  static bool voice_test_type(uint8_t type);
  void voice_test_answer(const Fragment& f, uint8_t type, BtBaseband::Answer* answer) const;
  // Inquiry: the train's start (native clock), the ID heard and the reply awaited.
  bool inquiring_ = false, inquiry_hooked_as_initiator_ = false;
  double inquiry_start_ = 0;
  bool awaiting_reply_ = false, awaiting_eir_ = false;
  uint64_t reply_until_ = 0, pending_id_start_ = 0;
  uint32_t pending_id_channel_ = 0;
  size_t inquiry_ids_heard_ = 0;
  std::vector<InquiryHeard> inquiry_heard_;
  // Page: the target, the estimate of its clock and the step of the procedure.
  bool on_page_window(const BtBaseband::RxSlot& slot, BtBaseband::Answer* answer);
  bool on_page_answer(const BtBaseband::SentPacket& p);
  enum class PageStage { Trains, AwaitAnswer, FhsDue, AwaitFhsAnswer };
  bool paging_ = false, page_hooked_as_pager_ = false;
  uint64_t page_target_ = 0;
  double page_estimate_ = 0, page_start_ = 0;
  uint32_t page_train_ticks_ = 4096;
  PageStage page_stage_ = PageStage::Trains;
  uint64_t page_deadline_ = 0;
  std::vector<PageStep> page_steps_;
  // The synchronous link.
  bool voice_on_ = false;
  VoiceLink voice_;
  VoiceSource voice_source_;
  size_t voice_instances_ = 0;
  uint32_t voice_instance_clock_ = 0;
  bool voice_heard_in_instance_ = false;
  uint8_t voice_seqn_ = 0;
  std::vector<uint8_t> voice_payload_;
  std::vector<VoiceHeard> voice_heard_;
  std::vector<std::vector<uint8_t>> voice_sent_;
  // Role switch: the chip's address, the instant (piconet clock, ticks), the stage.
  void arm_switch(uint32_t instant_ticks);
  bool switching_at(uint32_t clock);
  void become_master();
  bool on_switch_window(const BtBaseband::RxSlot& slot, BtBaseband::Answer* answer);
  bool on_switch_packet(const BtBaseband::SentPacket& p, BtBaseband::Answer* answer);
  void reset_arq_for_switch();
  enum class SwitchStage { None, Armed, AwaitId, AwaitFhs };
  bool switch_accept_ = false, switch_silent_ = false, switch_hooked_ = false, master_talker_ = false;
  uint64_t switch_other_ = 0;
  uint32_t switch_instant_ = 0;
  uint64_t switch_deadline_ = 0;
  SwitchStage switch_stage_ = SwitchStage::None;
  std::vector<SwitchStep> switch_steps_;
  // Adapted hopping: LMP_set_AFH taken (false: not one), the map due at the instant.
  bool take_set_afh(const std::vector<uint8_t>& pdu);
  bool afh_due_ = false;
  uint32_t afh_instant_ = 0;  // piconet clock, ticks
  std::vector<uint8_t> afh_next_;
  // Sniff and hold: whether the packet of its slot at `clock` finds it asleep,
  // and a packet heard in an attempt (the attempt lasts the timeout beyond it).
  bool asleep(uint32_t clock);
  void heard_in_attempt(uint32_t clock, uint32_t slots);
  bool sniffing_ = false, holding_ = false;
  Sniff sniff_;
  uint32_t awake_until_ = 0, hold_start_ = 0, hold_end_ = 0;
  std::vector<uint32_t> asleep_missed_;
  // The broadcast receiver.
  std::vector<TrainHeard> trains_;
  std::vector<BroadcastHeard> broadcasts_;
};

}  // namespace sim
