// The Bluetooth baseband block: its register file (plain and masked-write alias
// views), the interrupt status and enables behind line 111, the clock unit on the
// chip's virtual time, the frame-sync capture, the exchange memory and the
// memory-window latches. Hardware only: it never calls firmware code.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "chip_bt_air_code.h"
#include "chip_bt_air_crypto.h"
#include "chip_bt_air_le.h"
#include "chip_bt_e0.h"
#include "chip_clock.h"
#include "chip_interrupts.h"
#include "chip_memory.h"

namespace sim {

constexpr uint32_t kBtBasebandRegBase = 0xfb3ff000;  // offsets 0x000-0x3ff used
constexpr uint32_t kBtBasebandAliasBase = 0xfb300000;  // + (mask << 12) + offset
constexpr uint32_t kBtBasebandLine = 111;
constexpr uint32_t kBtExchangeBase = 0xfb290000;  // directly after CMEM
constexpr uint32_t kBtExchangeSize = 0x2800;
constexpr uint32_t kBtMemWindowBase = 0xfb440000;  // window latches at +0x130, +0x134
constexpr uint32_t kBtMemWindowSize = 0x1000;

class BtBaseband {
 public:
  // A Bluetooth clock value: ticks of 312.5 us (28 bits) and 1/16 us inside the tick.
  struct ClockValue {
    uint32_t word = 0;
    uint32_t fraction = 0;
    bool operator==(const ClockValue& o) const { return word == o.word && fraction == o.fraction; }
  };

  // Register offsets the model gives behaviour.
  static constexpr uint32_t kIntEnable = 0x004;
  static constexpr uint32_t kIntStatus = 0x008;
  static constexpr uint32_t kSlotTimer = 0x010;
  static constexpr uint32_t kClkCtrl = 0x028;
  static constexpr uint32_t kClkCmd = 0x02c;
  static constexpr uint32_t kClkOperand = 0x030;  // word, then fraction at +4
  static constexpr uint32_t kClkResult = 0x038;
  static constexpr uint32_t kSyncCapture = 0x040;
  // 0x168 is written as the coexistence RF-enable register and read as the link
  // controller's state; 0x164 takes the coexistence signalling word of each slot.
  static constexpr uint32_t kCoexSignal = 0x168;
  static constexpr uint32_t kCoexWord = 0x164;
  static constexpr uint32_t kOpA = 0x0a0;
  static constexpr uint32_t kOpB = 0x0a4;
  static constexpr uint32_t kAbort = 0x0a8;
  static constexpr uint32_t kRxStatus = 0x100;

  // Slot operation codes.
  static constexpr uint32_t kOpTransmit = 0x41;
  static constexpr uint32_t kOpReceiveNext = 0x42;     // receive in the armed slot
  static constexpr uint32_t kOpReceivePiconet = 0x44;  // the same, any of the piconet's LT_ADDRs
  static constexpr uint32_t kOpReceiveFhs = 0x43;      // an FHS on the programmed sync word (inquiry)
  // The scan listen: a receive window of 0x0B8 us (a scan window); a device's
  // packet may come anywhere in it (`Answer::delay`), and its start (us after
  // the window's) is left in 0x12C. The window's ticks are quiet until it ends.
  static constexpr uint32_t kOpScanListen = 0x48;
  static constexpr uint32_t kOpReceiveHalf = 0x03;   // a receive window in the second half-slot
  // A voice slot's reception. With 0x0B8 set and the receiver re-aligning to the
  // master (0x0B0 bits 0-1 = 3) it is a widened reception: the correlator
  // searches 0x0B8 us from the window's start (`RxSlot::search`).
  static constexpr uint32_t kOpReceiveVoice = 0x46;
  static constexpr uint32_t kOpTransmitRepeat = 0x4E;  // the train's repeated ID, as 0x41
  static constexpr uint32_t kOpTransmitTrainData = 0x6E;
  static constexpr uint32_t kOpWait = 0x40;  // the second operation waits: nothing on the air
  static constexpr uint32_t kRxTime = 0x12c;
  static constexpr uint32_t kOpMeasure = 0x09;  // energy on the channel in 0x088 (op A) or 0x08c (op B)
  static constexpr uint32_t kOpTrainTransmit = 0x61;  // a synchronization-train packet, as 0x41
  static constexpr uint32_t kOpTrainReceive = 0x62;   // a train or broadcast reception, as 0x42
  static constexpr uint32_t kOpTestTransmit = 0x2A;   // the transmitter test's start (chip_bt_air_test_ops.cpp)
  static constexpr uint32_t kOpChannelPower = 0x04;   // the channel power samples, at once
  // Receive status bits (register 0x100): a packet's access code was found (7)
  // and its header taken (4); the header failed its HEC (1); the payload failed
  // its CRC (2); a payload was stored (3). Bit 1 of 0x0A8 tells that the payload
  // is complete.
  static constexpr uint32_t kRxSync = 1u << 7;
  static constexpr uint32_t kRxHeaderTaken = 1u << 4;
  static constexpr uint32_t kRxHecError = 1u << 1;
  static constexpr uint32_t kRxCrcError = 1u << 2;
  static constexpr uint32_t kRxPayload = 1u << 3;
  static constexpr uint32_t kAbortPayloadDone = 1u << 1;

  // One packet the baseband put on the air.
  struct SentPacket {
    uint64_t native_us;       // start, microseconds of virtual time
    uint64_t start;           // start, in counter ticks of the chip's clock
    uint32_t activity_clock;  // at the start
    uint8_t access_code[8];
    uint32_t header;          // the header word as programmed
    uint8_t lt_addr, type, flow, arqn, seqn;
    bool edr;
    uint32_t payload_header;
    std::vector<uint8_t> payload;  // a DV's: its voice field, then its data part
    uint32_t channel;  // channel index with fixed-channel mode, else kHopChannel
    bool encrypted;
    uint32_t slots;
    uint8_t uap;     // of BB_ADDR, the HEC and CRC initialisation
    bool id;         // an ID packet (header byte 0x44): the access code alone
    btair::Bits air;  // the bits on air: access code, header and (basic rate) payload
    // Sealed by the CCM engine: `payload` is the ciphertext, the MIC followed it.
    bool ccm = false;
    btair::AclMic mic{};
    // Enciphered by E0 on the air (`payload` is what the firmware gave).
    bool e0 = false;
  };
  static constexpr uint32_t kHopChannel = 0xffffffff;  // hopping: the radio model picks it
  static constexpr uint32_t kAnyChannel = 0xfffffffe;
  uint64_t access_code_of(const SentPacket& p) const;
  // What a peer answers in the receive window that follows.
  struct Answer {
    enum class Kind { Good, HecError, CrcError } kind = Kind::Good;
    uint8_t lt_addr = 0, type = 0, flow = 0, arqn = 0, seqn = 0;
    uint8_t llid = 0, payload_flow = 0;
    std::vector<uint8_t> payload;  // a DV's: its 10 voice bytes, then its data part
    uint32_t le_header = 0;
    uint32_t level = 0;  // register 0x200
    uint32_t slots = 1;
    // A device on the air sends bits: the receiver correlates on its sync word,
    // on its channel, and decodes header and payload with its UAP and clock (the
    // fields above are then ignored).
    btair::Bits air;
    uint32_t channel = kAnyChannel;
    bool edr = false;
    // An SCO or eSCO payload: the air carries it beside the coded header (voice
    // coding is not modelled), and the receiver takes `payload` as it was sent.
    bool voice_payload = false;
    // Where the packet starts, in 1/96 us after the window's start (a drifting
    // master's is early or late). A slave's receiver re-aligns its clock offset
    // to it.
    int64_t timing = 0;
    // In a long receive window: counter ticks after the window's start.
    uint64_t delay = 0;
    // Heard with a MIC behind the payload (a decryption was armed).
    bool sealed = false;
    btair::AclMic mic{};
  };
  // A scripted device on the air: it sees the packets sent with its access code
  // (and on its channel, unless it listens on every channel) and may answer.
  using Script = std::function<bool(const SentPacket& packet, Answer* answer)>;
  void add_peer(uint64_t access_code, uint32_t channel, Script script);
  // A device that may send when a receive window opens without an answer pending
  // (a master polling the chip's slave): the window's start, activity clock and
  // channel.
  struct RxSlot {
    uint64_t start;  // counter ticks
    uint32_t activity_clock;
    uint32_t channel;
    uint64_t length = 0;  // counter ticks of a long (scan) window; 0: one slot's search
    uint64_t sync = 0;    // the receiver's sync word (0x0D0/0x0D4)
    // Counter ticks a widened reception searches for the access code; 0: the
    // slot's own uncertainty window.
    uint64_t search = 0;
  };
  using Talker = std::function<bool(const RxSlot& slot, Answer* answer)>;
  void add_talker(Talker talker) { talkers_.push_back(std::move(talker)); }
  const std::vector<SentPacket>& sent() const { return sent_; }
  const std::vector<uint32_t>& unknown_operations() const { return unknown_ops_; }
  // The energy measurement: the word (bits 0-15 level, 16-17 gain code) a channel
  // gives (default 0x10, the receiver's floor), and every channel measured.
  void set_channel_energy(uint32_t channel, uint32_t word) {
    if (channel < 79) energy_[channel] = word;
  }
  const std::vector<uint32_t>& measured_channels() const { return measured_; }
  // The test operations (chip_bt_air_test_ops.cpp). 0x2A starts the transmitter test:
  // the test header word and pattern word at exchange 0x414 on the fixed channel
  // (0x070 - 2) are recorded. 0x04 written to op A takes the channel power at once:
  // 0x200 and 0x204 both get the energy word of the fixed channel (0x070 - 2), and
  // op A and op B read 0 again.
  struct TestStart {
    uint32_t channel, header_word, pattern_word;
  };
  const std::vector<TestStart>& test_starts() const { return test_starts_; }
  const std::vector<uint32_t>& power_channels() const { return power_channels_; }
  // Where a hopping slot's channel comes from: the radio's programmed channel (the
  // chip wires its radio model in), -1 when none was programmed.
  void set_channel_source(std::function<int()> source) { channel_source_ = std::move(source); }

  // LE on the air (chip_bt_air_le_bb.cpp). 0xD1 sends the LE PDU of the exchange
  // memory (access address 0x004, header word 0x00C: header byte and length in
  // bits 16-23, payload from gather entries 2 on) on the radio channel in 0x380,
  // whitened by the channel index in 0x094, with the CRC initialisation in 0x060
  // bits 0-23; 0xD6 opens a receive window of 0x0B8 us (0: until cancelled, the
  // receiver test), 0xD2 a window at the turnaround (150 us) after the last
  // packet. A transmission follows a reception by the turnaround too. The end of a
  // sent or received packet raises status bit 4; a window without a packet ends
  // with bit 2. A received packet leaves its header in 0x134 (byte 0 and the
  // length in bits 16-23), its payload at exchange 0x874, its start (native
  // clock) in 0x018/0x01C and its status in 0x100 (sync, header, CRC error,
  // payload); with 0x370 = 0xFFFF (which clears it) every good packet counts in
  // 0x374; with 0x1A0 bits 3-4 (the direct test mode) packets go unwhitened. The LE
  // event timer: writing v to 0x348 raises status bit 1 v/2 us after the start
  // of the armed LE operation (or after now), never while an LE operation is
  // still busy (a packet on the air, an open receive window).
  static constexpr uint32_t kOpLeTransmit = 0xd1, kOpLeReceiveIfs = 0xd2, kOpLeReceiveWindow = 0xd6;
  // The LE engine reset: bit 1 of 0x3A0 pulsed (set, then cleared) resets the
  // crypto engine (its busy bits clear, a decryption waiting for an LE packet is
  // dropped); the resets so far.
  static constexpr uint32_t kEngineReset = 0x3a0, kEngineResetPulse = 1u << 1;
  uint32_t le_engine_resets() const { return le_engine_resets_; }
  struct LeSent {
    uint64_t start;  // counter ticks
    uint64_t native_us;
    uint32_t rf;     // MHz above 2400
    bleair::Packet packet;
    btair::Bits air;
  };
  // A device's LE packet: its bits, radio channel and start (counter ticks; 0:
  // the turnaround after the packet it answers, or 100 us into the window).
  struct LeAnswer {
    btair::Bits air;
    uint32_t rf = 0;
    uint64_t start = 0;
    uint32_t level = 0x4000;  // register 0x200
  };
  using LeScript = std::function<bool(const LeSent& packet, LeAnswer* answer)>;
  struct LeRxWindow {
    uint64_t open, close;  // counter ticks; close 0: open-ended
    uint32_t rf;
  };
  using LeTalker = std::function<bool(const LeRxWindow& window, LeAnswer* answer)>;
  void add_le_peer(LeScript script) { le_peers_.push_back(std::move(script)); }
  void add_le_talker(LeTalker talker) { le_talkers_.push_back(std::move(talker)); }
  const std::vector<LeSent>& le_sent() const { return le_sent_; }

  // ANT on the air (chip_bt_baseband_ant.cpp). 0xE1 sends the ANT packet of the
  // exchange memory: the sync word's two bytes at 0x004, then as many bytes from
  // 0x014 as bits 16-23 of the header word at 0x00C say, on the radio channel in
  // 0x380. 0xE6 opens a receive window of 0x0B8 us on that channel for the sync
  // word in 0x0D0 (first byte in bits 8-15, second in bits 0-7). Both start at the
  // next frame boundary of the activity clock, as the LE operations do, at 1 Mb/s.
  // The end of either raises status bit 4 (a window without a packet too, at its
  // close); a received packet leaves its header word in 0x134 (byte 0 zero, its
  // byte count after the sync word in bits 16-23), its bytes at exchange 0x874, the
  // native clock of its end in 0x018/0x01C, its RSSI (i8) in 0x200 and 0x90
  // (sync found, header taken) in 0x100; a window without one leaves 0x100 at 0.
  // 0xE0 (a refused window) puts nothing on the air and ends at its start.
  static constexpr uint32_t kOpAntIdle = 0xe0, kOpAntTransmit = 0xe1, kOpAntReceive = 0xe6;
  struct AntAir {
    double start_us = 0;  // native clock, microseconds
    uint8_t rf = 0;       // MHz above 2400
    uint8_t sync[2] = {};
    std::vector<uint8_t> bytes;  // after the sync word
    int8_t rssi = -60;
  };
  using AntListener = std::function<void(const AntAir& packet)>;
  // A device's packet that starts inside [open_us, close_us] on rf for the sync
  // word; false when it sends none there.
  using AntTalker = std::function<bool(double open_us, double close_us, uint8_t rf, const uint8_t sync[2], AntAir* out)>;
  void add_ant_listener(AntListener l) { ant_listeners_.push_back(std::move(l)); }
  void add_ant_talker(AntTalker t) { ant_talkers_.push_back(std::move(t)); }
  void clear_ant_devices() {
    ant_listeners_.clear();
    ant_talkers_.clear();
  }
  const std::vector<AntAir>& ant_sent() const { return ant_sent_; }
  uint32_t ant_windows() const { return ant_windows_; }

  BtBaseband(AddressSpace& memory, Clock& clock, InterruptController& interrupts);
  BtBaseband(const BtBaseband&) = delete;
  BtBaseband& operator=(const BtBaseband&) = delete;

  // Firmware-visible accesses through the plain view (mask 0 means all 32 bits)
  // and the alias view (mask enables data bits 0-7).
  uint32_t read(uint32_t offset);
  void write(uint32_t offset, uint32_t value, uint32_t bit_mask);

  // Test view.
  ClockValue native() const;
  ClockValue activity() const;
  ClockValue offset_in_force() const { return offset_; }
  uint32_t status() const;  // BB_INT_STATUS as the firmware would read it now
  uint32_t latch(uint32_t offset) const { return regs_[(offset & 0xffc) >> 2]; }
  // What was written to 0x168 (the RF-enable side), and what it reads (the link
  // controller's state, set by the test).
  uint32_t coex_written() const { return coex_written_; }
  void set_coex_status(uint32_t v) { coex_status_ = v; }
  // The signalling words written to 0x164, oldest first (the last 4096).
  const std::vector<uint32_t>& coex_words() const { return coex_words_; }
  void clear_coex_words() { coex_words_.clear(); }
  // Writes to the clock compensation block (offsets 0x2C..0x3C): {offset, value}.
  const std::vector<std::pair<uint32_t, uint32_t>>& compensation_writes() const { return compensation_writes_; }
  // What the clock unit keeps for the air: hop clock of the last train or scan
  // load (and which command loaded it), and the armed measurement window.
  uint32_t hop_clock() const { return hop_clock_; }
  uint64_t now() const { return clock_.now(); }  // counter ticks
  // An LE reception is programmed (0xD2 or 0xD6 in BB_OP_A or BB_OP_B).
  bool le_receive_programmed() const {
    const uint32_t a = regs_[kOpA >> 2], b = regs_[kOpB >> 2];
    return a == kOpLeReceiveIfs || a == kOpLeReceiveWindow || b == kOpLeReceiveIfs || b == kOpLeReceiveWindow;
  }
  // Called once, when the next LE packet has landed (header byte, payload length
  // and the payload's exchange offset): the CCM engine decrypts LE data as it
  // arrives.
  using LeLanded = std::function<void(uint8_t header, uint32_t length, uint32_t offset)>;
  void on_next_le_packet(LeLanded hook) { le_landed_ = std::move(hook); }
  // BR/EDR ACL payloads through the CCM engine, while the cipher register 0x048
  // holds the CCM mode: an encryption armed for the next transmission seals the
  // payload the gather list gives (its data in place; the 4 bytes of the
  // firmware's MIC entry carry the MIC instead), a decryption armed for the next
  // reception expects a MIC behind the payload and opens the data in place
  // before it lands. Each hook is taken by one packet with a payload.
  using BrSeal = std::function<void(std::vector<uint8_t>& data, btair::AclMic* mic)>;
  using BrOpen = std::function<void(uint8_t lt_addr, uint8_t type, uint8_t llid, std::vector<uint8_t>& data,
                                    const btair::AclMic& mic)>;
  void on_next_br_transmit(BrSeal hook) { br_seal_ = std::move(hook); }
  void on_next_br_reception(BrOpen hook) { br_open_ = std::move(hook); }
  bool br_transmit_programmed() const { return regs_[kOpA >> 2] == kOpTransmit || regs_[kOpB >> 2] == kOpTransmit; }
  bool br_receive_programmed() const {
    const uint32_t a = regs_[kOpA >> 2], b = regs_[kOpB >> 2];
    return a == kOpReceiveNext || a == kOpReceivePiconet || b == kOpReceiveNext || b == kOpReceivePiconet;
  }
  uint32_t hop_command() const { return hop_command_; }
  bool measurement_armed() const { return measurement_armed_; }
  // An external frame-sync pulse at the current instant.
  void frame_sync_pulse();
  // Command words the unit does not know, most recent.
  uint32_t unknown_command() const { return unknown_command_; }
  // Voice comparators (chip_bt_voice.cpp): microphone 0x1AC/0x1B0, speaker
  // 0x1B4/0x1B8, low-power audio 0x388/0x38C, each a native-clock {word, fraction};
  // enabled by bits 0, 2 and 4 of the voice control register 0x014, each pulses
  // its line (113, 114, 116) when the native clock reaches it (an instant already
  // passed fires at once). Counts of the pulses, by line index 0-2.
  static constexpr uint32_t kVoiceCtl = 0x014;
  uint32_t voice_pulses(unsigned which) const { return which < 3 ? voice_pulses_[which] : 0; }
  // Strobes written to 0x1FC (1 then 0): the speaker-side acknowledgement.
  uint32_t voice_strobes() const { return voice_strobes_; }
  // Hardware beside the comparators (the audio processor's frame clock) sees each
  // pulse as it fires, before the core takes the interrupt (index 0-2 as above).
  void set_voice_observer(std::function<void(unsigned which)> observer) { voice_observer_ = std::move(observer); }

 private:
  static constexpr uint64_t kTickUnits = 30000;  // one tick in 1/96 us
  static ClockValue add(ClockValue a, ClockValue b);
  static ClockValue sub(ClockValue a, ClockValue b);
  uint64_t activity_units(uint64_t counter) const;  // in 1/96 us, not wrapped
  uint64_t activity_tick(uint64_t counter) const { return activity_units(counter) / kTickUnits; }
  void command(uint32_t word);
  void set_result(ClockValue v);
  void set_offset(ClockValue v);
  void arm_alarm(ClockValue at);
  // The slave transmit states' timer: v written to 0x010 raises status bit 1 v/16 us
  // later (0 stops it).
  void arm_slot_timer(uint32_t v);
  Clock::EventId slot_timer_event_ = 0;
  void refresh();  // the line and the next tick event after any change
  void voice_write(uint32_t offset, uint32_t old_value);
  void voice_arm(unsigned which);
  Clock::EventId voice_events_[3] = {};
  uint32_t voice_pulses_[3] = {};
  uint32_t voice_strobes_ = 0;
  std::function<void(unsigned)> voice_observer_;
  // Slot engine (chip_bt_air.cpp).
  void arm_slot();
  void run_slot();
  uint64_t next_slot_start() const;  // counter tick of the next even activity tick
  // `half`: the second ID of a train slot, at its half slot; its answer is kept
  // apart for the second half of the receive slot. `end_event`: raise event 4.
  void transmit(uint64_t start, bool half = false, bool end_event = true);
  // `both_halves`: the train's receive slot, listening in both halves (op A and
  // op B alike), one window end for the two.
  void receive_window(uint64_t start, bool scan = false, bool widened = false, bool both_halves = false);
  // A train's next position after `channel` (op B's ID at `half_tick`).
  uint32_t train_successor(uint32_t channel, uint32_t half_tick) const;
  void land(const Answer& a);
  bool hear(const Answer& a, Answer* heard);  // false: nothing heard
  uint32_t slot_channel() const;
  void measure(uint64_t start, uint32_t channel_reg);
  void gather_out(uint32_t table, std::vector<uint8_t>* out);
  void scatter_in(uint32_t table, const std::vector<uint8_t>& bytes);
  uint8_t* exchange(uint32_t chip_address, uint32_t len);
  // LE slot engine (chip_bt_air_le_bb.cpp).
  static bool is_le_op(uint32_t op) { return op == kOpLeTransmit || op == kOpLeReceiveIfs || op == kOpLeReceiveWindow; }
  void arm_le();
  void run_le(uint32_t op, uint32_t next_op);
  uint64_t le_transmit();             // the end of the packet
  void le_receive(uint32_t op, uint32_t next_op);
  void le_land(const LeAnswer& a, const bleair::Decoded& d, uint64_t start);
  // ANT operations (chip_bt_baseband_ant.cpp), run where the LE ones run.
  static bool is_ant_op(uint32_t op) { return op == kOpAntIdle || op == kOpAntTransmit || op == kOpAntReceive; }
  void arm_ant();
  void ant_transmit();
  void ant_receive();
  std::vector<AntListener> ant_listeners_;
  std::vector<AntTalker> ant_talkers_;
  std::vector<AntAir> ant_sent_;
  uint32_t ant_windows_ = 0;
  LeLanded le_landed_;
  BrSeal br_seal_;
  BrOpen br_open_;
  bool ccm_mode() const { return (regs_[0x048 >> 2] & 0x0d) == 12; }
  // The E0 cipher of the slot's packets in one direction: BB_MODE bit 7 outside
  // the CCM mode, the key in BB_ENC_KEY and the master's address and direction
  // bits in BB_ENC_CTX. False: that direction goes on the air in the clear.
  bool e0_cipher(bool transmit, btair::E0Cipher* out) const;
  std::vector<LeScript> le_peers_;
  std::vector<LeTalker> le_talkers_;
  std::vector<LeSent> le_sent_;
  bool le_answer_pending_ = false;
  LeAnswer le_answer_;
  uint64_t le_last_end_ = 0;  // counter tick where the last LE packet (either way) ended
  Clock::EventId le_event_ = 0;
  void le_timer_arm(uint32_t v);
  void le_engine_reset();
  uint32_t le_engine_resets_ = 0;
  void le_timer_fire();
  Clock::EventId le_timer_event_ = 0;
  uint64_t le_op_start_ = 0;   // counter tick of the armed or running LE operation
  uint64_t le_busy_until_ = 0;  // the running LE operation's end (0: open-ended)
  bool le_busy_open_ = false;   // an open-ended window runs

  AddressSpace& memory_;
  Clock& clock_;
  InterruptController& irq_;
  uint32_t regs_[0x400] = {};  // the 4 KB plain block as latches
  uint32_t energy_[79] = {};
  std::vector<uint32_t> measured_;
  std::function<int()> channel_source_;
  uint32_t status_ = 0;        // latched status bits; bit 0 also follows the ticks
  uint64_t tick_base_ = 0;     // activity tick at the last acknowledge of bit 0
  ClockValue offset_;
  Clock::EventId tick_event_ = 0;
  Clock::EventId alarm_event_ = 0;
  uint32_t coex_written_ = 0;
  uint32_t coex_status_ = 0;
  std::vector<uint32_t> coex_words_;
  std::vector<std::pair<uint32_t, uint32_t>> compensation_writes_;
  uint32_t hop_clock_ = 0;
  uint32_t hop_command_ = 0;
  bool measurement_armed_ = false;
  uint32_t unknown_command_ = 0;
  struct Peer {
    uint64_t access_code;
    uint32_t channel;
    Script script;
  };
  std::vector<Peer> peers_;
  std::vector<Talker> talkers_;
  uint32_t rx_clock_ = 0;    // activity clock at the open receive window's start
  uint32_t rx_channel_ = 0;  // its channel
  std::vector<SentPacket> sent_;
  std::vector<uint32_t> unknown_ops_;
  std::vector<TestStart> test_starts_;
  std::vector<uint32_t> power_channels_;
  bool test_operation(uint32_t offset, uint32_t value);
  Clock::EventId slot_event_ = 0;
  bool answer_pending_ = false;
  Answer answer_;
  bool answer_half_pending_ = false;  // the answer to a train slot's second ID
  Answer answer_half_;
  int channel_override_ = -1;  // op B's own channel in a train slot
  uint32_t half_channel_ = 0;  // the second ID's channel of the last train slot
  uint32_t next_op_ = 0;  // op B, run in the slot after op A's packet
  uint64_t busy_until_ = 0;
  uint64_t quiet_first_ = 1, quiet_last_ = 0;  // activity ticks inside the chip's multi-slot packet  // counter tick where the packet on the air (sent or heard) ends
};

}  // namespace sim
