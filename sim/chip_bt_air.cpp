// The baseband's slot engine and the air: per slot it runs the programmed
// operations (0x41 transmit, 0x42, 0x43 and 0x44 receive, 0x09 measure), hands sent
// packets to the scripted peers and leaves their answers in the receive
// registers and the exchange memory as the hardware does.
#include <algorithm>
#include <cstring>

#include "chip_bt_air_edr.h"
#include "chip_bt_air_hop.h"
#include "chip_bt_baseband.h"

namespace sim {

namespace {
constexpr uint64_t kSlot = 12000;  // counter ticks in 625 us
constexpr uint32_t kSlotCount = 0x00c;
constexpr uint32_t kMode = 0x068;
constexpr uint32_t kFixedChannel = 0x070;
constexpr uint32_t kRxCtrl = 0x0b0;
constexpr uint32_t kRxWindow = 0x0b8;
constexpr uint32_t kRxGatherVoice = 0x0e0;    // pointer to the voice payload's receive gather table
constexpr uint32_t kRxGatherPayload = 0x0e4;  // pointer to the payload's receive gather table
constexpr uint32_t kTxGather = 0x150;
constexpr uint32_t kRxLeHeader = 0x134, kRxHeader = 0x138, kRxPayloadHeader = 0x13c;
constexpr uint32_t kLevel = 0x200, kLevel1 = 0x204;
constexpr uint32_t kAfhChannel0 = 0x088, kAfhChannel1 = 0x08c;
constexpr uint32_t kEnergyFloor = 0x10;
constexpr uint32_t kStatusWindowEnd = 1u << 2;
constexpr uint32_t kStatusTxEnd = 1u << 4;  // event 4: the end of a transmission
constexpr uint32_t kXmAccessCode = 0x004, kXmHeader = 0x00c, kXmPayloadHeader = 0x010;
constexpr uint32_t kAddrLo = 0x060;                       // LAP, UAP in bits 24-31
constexpr uint32_t kRxSyncLo = 0x0d0, kRxSyncHi = 0x0d4;  // the receiver's sync word
constexpr uint32_t kIdMark = 0x44;                        // header byte 0 of an ID packet
constexpr uint32_t kRxGatherPacket = 0xecc;               // exchange-memory gather table of a received FHS
constexpr uint8_t kTypeFhs = 2;
// E0: the key in BB_ENC_KEY (key bytes 0-3 in the first word), the context in
// BB_ENC_CTX: the master's BD_ADDR bytes 0-3, then bytes 4-5 with the directions
// enciphered in bits 16 (transmit) and 17 (receive).
constexpr uint32_t kEncKey = 0x04c, kEncCtx = 0x07c;
constexpr uint32_t kModeEncrypt = 0x80;
constexpr uint32_t kCtxTransmit = 1u << 16, kCtxReceive = 1u << 17;
// Key-stream bits a payload can need: a 2-byte payload header, 1023 bytes, the CRC.
constexpr size_t kMaxCipherBits = 16 + 8 * 1023 + 16;
// A receive window ends when the header is in (access code and header, 126 us)
// or, with no access code found, when the correlator's search ends.
constexpr uint64_t kHeaderUnits = 126 * 192 / 10;
constexpr uint64_t kSearchUnits = 90 * 192 / 10;

// The slot engine's events are deadlines the firmware programmed (its slot
// operations), as its ticks are: a chip whose only activity is the air is idle.
constexpr Clock::Kind kSlotEvent = Clock::Kind::Timer;

// The synchronous packet types (HV1-HV3, EV3-EV5 and their EDR forms): no other
// row uses TYPE 5, 6, 7, 12 or 13.
bool is_voice_type(uint8_t type) { return type == 5 || type == 6 || type == 7 || type == 12 || type == 13; }

uint32_t u32_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
}  // namespace

bool BtBaseband::e0_cipher(bool transmit, btair::E0Cipher* out) const {
  if (!(regs_[kMode >> 2] & kModeEncrypt) || ccm_mode()) return false;
  const uint32_t a = regs_[kEncCtx >> 2], b = regs_[(kEncCtx + 4) >> 2];
  if (!(b & (transmit ? kCtxTransmit : kCtxReceive))) return false;
  for (unsigned i = 0; i < 16; ++i) out->kc[i] = static_cast<uint8_t>(regs_[(kEncKey >> 2) + i / 4] >> (8 * (i % 4)));
  for (unsigned i = 0; i < 4; ++i) out->master[i] = static_cast<uint8_t>(a >> (8 * i));
  out->master[4] = static_cast<uint8_t>(b);
  out->master[5] = static_cast<uint8_t>(b >> 8);
  return true;
}

void BtBaseband::add_peer(uint64_t access_code, uint32_t channel, Script script) {
  peers_.push_back({access_code, channel, std::move(script)});
}

uint64_t BtBaseband::access_code_of(const SentPacket& p) const {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p.access_code[i];
  return v;
}

uint8_t* BtBaseband::exchange(uint32_t chip_address, uint32_t len) {
  // Pointers and gather entries come from the firmware: outside the exchange
  // memory the hardware reads and writes nothing.
  if (chip_address < kBtExchangeBase || uint64_t{chip_address} + len > uint64_t{kBtExchangeBase} + kBtExchangeSize)
    return nullptr;
  return static_cast<uint8_t*>(memory_.to_host(chip_address, len ? len : 1));
}

// The first slot boundary after now that no packet on the air (the chip's own
// or one it is receiving) still covers. A boundary lands on the first counter
// tick at or after it (a counter tick is 5 units of 1/96 us), so the boundary of
// counter tick c is the first one above activity_units(c) - 5: a packet that
// ends on a boundary leaves that boundary free, whatever the clock offset's
// fraction.
uint64_t BtBaseband::next_slot_start() const {
  const uint64_t from = std::max(clock_.now() + 1, busy_until_);
  uint64_t t = (activity_units(from) - 4 + kTickUnits - 1) / kTickUnits;
  if (t & 1) ++t;
  return (t * kTickUnits - activity_units(0) + 4) / 5;
}

void BtBaseband::arm_slot() {
  if (slot_event_) clock_.cancel(slot_event_);
  regs_[kAbort >> 2] = 0;
  slot_event_ = clock_.schedule_at(next_slot_start(), [this] { run_slot(); }, kSlotEvent);
}

void BtBaseband::run_slot() {
  slot_event_ = 0;
  uint64_t start = clock_.now();
  uint32_t op_a = regs_[kOpA >> 2], op_b = regs_[kOpB >> 2];
  regs_[kOpA >> 2] = regs_[kOpB >> 2] = 0;
  uint64_t after_a = start + kSlot;  // where op B starts
  auto sends = [](uint32_t op) {
    return op == kOpTransmit || op == kOpTrainTransmit || op == kOpTransmitRepeat || op == kOpTransmitTrainData;
  };
  auto receives = [](uint32_t op) {
    return op == kOpReceiveNext || op == kOpReceivePiconet || op == kOpReceiveFhs || op == kOpTrainReceive ||
           op == kOpScanListen || op == kOpReceiveHalf || op == kOpReceiveVoice;
  };
  const bool widened = regs_[kRxWindow >> 2] && (regs_[kRxCtrl >> 2] & 3) == 3;
  auto run = [this, sends, receives, widened](uint32_t op, uint64_t at) {
    if (sends(op)) {
      transmit(at);
    } else if (receives(op)) {
      receive_window(at, op == kOpScanListen, widened && op == kOpReceiveVoice);
    } else if (op == kOpMeasure) {
      measure(at, kAfhChannel0);
    } else if (op && op != kOpWait) {
      unknown_ops_.push_back(op);
    }
  };
  // A page or inquiry train (BB_MODE 0x21, the train in bit 3): op B repeats op A
  // at the half slot. Two IDs in the transmit slot, the second on the train's next
  // frequency; a receive slot listens in both halves for the answer to either.
  const bool train_slot = (regs_[kMode >> 2] & 0x27) == 0x21 && op_a == op_b &&
                          (op_a == kOpTransmit || op_a == kOpReceivePiconet || op_a == kOpReceiveFhs);
  if (train_slot && op_a == kOpTransmit) {
    const uint64_t half = start + kSlot / 2;
    const uint32_t first = slot_channel();
    half_channel_ = train_successor(first, static_cast<uint32_t>(activity_tick(half)) & 0x0fffffff);
    transmit(start, false, false);
    clock_.schedule_at(half, [this, half] {
      channel_override_ = static_cast<int>(half_channel_);
      transmit(half, true);
      channel_override_ = -1;
    }, kSlotEvent);
    return;
  }
  if (train_slot) {
    receive_window(start, false, false, true);
    return;
  }
  run(op_a, start);
  if (sends(op_a)) after_a = start + kSlot * sent_.back().slots;
  // A scan listen in op A leaves op B (its repeat) nothing to do: the window is one.
  if (op_a == kOpScanListen) op_b = 0;
  if (sends(op_b))
    clock_.schedule_at(after_a, [this, after_a] { transmit(after_a); }, kSlotEvent);
  else if (receives(op_b))
    clock_.schedule_at(after_a, [this, after_a] { receive_window(after_a); }, kSlotEvent);
  else if (op_b == kOpMeasure)
    clock_.schedule_at(after_a, [this, after_a] { measure(after_a, kAfhChannel1); }, kSlotEvent);
  else if (op_b && op_b != kOpWait)
    unknown_ops_.push_back(op_b);
}

void BtBaseband::gather_out(uint32_t table, std::vector<uint8_t>* out) {
  for (uint32_t i = 0; i < 8; ++i) {
    const uint8_t* e = exchange(table + 4 * i, 4);
    if (!e) return;
    uint32_t len = e[0] | e[1] << 8, off = e[2] | e[3] << 8;
    if (!len) return;
    if (i < 2) continue;  // entries 0 and 1: the access code and the header
    if (const uint8_t* p = exchange(kBtExchangeBase + off, len)) out->insert(out->end(), p, p + len);
  }
}

void BtBaseband::scatter_in(uint32_t table, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  for (uint32_t i = 0; i < 8 && at < bytes.size(); ++i) {
    const uint8_t* e = exchange(table + 4 * i, 4);
    if (!e) return;
    uint32_t len = e[0] | e[1] << 8, off = e[2] | e[3] << 8;
    if (!len) return;
    uint32_t n = static_cast<uint32_t>(bytes.size() - at < len ? bytes.size() - at : len);
    if (uint8_t* p = exchange(kBtExchangeBase + off, n)) std::memcpy(p, bytes.data() + at, n);
    at += n;
  }
}

uint32_t BtBaseband::train_successor(uint32_t channel, uint32_t half_tick) const {
  const uint32_t address = regs_[kAddrLo >> 2] & 0x0fffffff;  // LAP and UAP bits 0-3
  auto x_of = [](uint32_t clk, uint32_t k_offset) {
    const uint32_t c16_12 = clk >> 12 & 0x1f, c4_2_0 = (clk >> 2 & 7) << 1 | (clk & 1);
    return (c16_12 + k_offset + ((c4_2_0 - c16_12) & 0xf)) & 0x1f;
  };
  // The train of the slot's own clock (A, k offset 24, or B, 8; the mode's first):
  // the next half slot's X, wrapping inside the train.
  const uint32_t mode_offset = regs_[kMode >> 2] & 0x08 ? 8 : 24;
  for (uint32_t k_offset : {mode_offset, 32 - mode_offset})
    if (btair::train_channel(address, x_of(half_tick - 1, k_offset), 0) == channel)
      return btair::train_channel(address, x_of(half_tick, k_offset), 0);
  // A train on a clock estimate: the next position of the page hop.
  for (uint32_t x = 0; x < 32; ++x)
    if (btair::train_channel(address, x, 0) == channel) return btair::train_channel(address, (x + 1) & 0x1f, 0);
  return channel;
}

void BtBaseband::transmit(uint64_t start, bool half, bool end_event) {
  SentPacket p{};
  p.native_us = start * 10 / 192;
  p.activity_clock = static_cast<uint32_t>(activity_tick(start)) & 0x0fffffff;
  const uint8_t* x = exchange(kBtExchangeBase, 0x14);
  std::memcpy(p.access_code, x + kXmAccessCode, 8);
  p.header = u32_at(x + kXmHeader);
  p.lt_addr = static_cast<uint8_t>(p.header & 0xff);
  p.type = static_cast<uint8_t>(p.header >> 8 & 0xf);
  p.edr = p.header >> 12 & 1;
  p.flow = p.header >> 16 & 1;
  p.arqn = p.header >> 17 & 1;
  p.seqn = p.header >> 18 & 1;
  p.payload_header = u32_at(x + kXmPayloadHeader);
  gather_out(regs_[kTxGather >> 2], &p.payload);
  const uint32_t mode = regs_[kMode >> 2];
  p.start = start;
  p.channel = slot_channel();
  p.encrypted = mode & 0x80;
  // The packet's length follows its TYPE (ID, NULL, POLL and FHS one slot);
  // without a type the slot count register tells.
  p.slots = p.type > 1 ? btair::type_info(p.type).slots : (regs_[kSlotCount >> 2] & 0xf) + 1;
  if (!p.slots) p.slots = 1;
  // The second ID of a train slot ends with the slot it shares with the first.
  busy_until_ = std::max(busy_until_, half ? start + kSlot / 2 : start + kSlot * p.slots);
  if (p.slots > 1) {
    quiet_first_ = activity_tick(start) + 1;
    quiet_last_ = activity_tick(start) + 2 * p.slots - 2;
  }
  p.uap = static_cast<uint8_t>(regs_[kAddrLo >> 2] >> 24);
  p.id = (p.header & 0xff) == kIdMark;
  // The bits as they go out: whitened by the activity clock, HEC and CRC from
  // BB_ADDR's UAP, behind the programmed sync word; an EDR payload in the EDR coding.
  btair::Packet bits;
  bits.header = {static_cast<uint8_t>(p.lt_addr & 7), p.type, p.flow, p.arqn, p.seqn};
  bits.llid = static_cast<uint8_t>(p.payload_header & 3);
  bits.payload_flow = static_cast<uint8_t>(p.payload_header >> 2 & 1);
  BrSeal seal = std::move(br_seal_);
  br_seal_ = nullptr;
  if (seal && ccm_mode() && p.type > 1 && btair::type_info(p.type, p.edr).has_payload) {
    // The engine seals the data the payload header counts; the MIC takes the
    // place of the firmware's MIC entry behind it.
    const size_t n = std::min<size_t>(p.payload_header >> 16 & 0x3ff, p.payload.size());
    p.payload.resize(n);
    seal(p.payload, &p.mic);
    p.ccm = true;
  }
  bits.payload = p.payload;
  if (const size_t v = btair::type_info(p.type, p.edr).voice_bytes) {
    // A DV: the gathered bytes are its voice field, then its data part.
    const size_t n = std::min(v, bits.payload.size());
    bits.voice.assign(bits.payload.begin(), bits.payload.begin() + static_cast<long>(n));
    bits.payload.erase(bits.payload.begin(), bits.payload.begin() + static_cast<long>(n));
  }
  btair::E0Cipher e0;
  btair::Bits stream;
  if (!p.ccm && btair::type_info(p.type, p.edr).has_payload && e0_cipher(true, &e0)) {
    stream = btair::e0_packet_stream(e0, p.activity_clock, 16 + 8 * bits.payload.size() + 16);
    p.e0 = true;
  }
  p.air = p.ccm ? btair::encode_sealed(bits, 0, p.uap, p.activity_clock, p.edr, p.mic)
                : btair::encode(bits, 0, p.uap, p.activity_clock, p.edr, p.e0 ? &stream : nullptr);
  const btair::Bits ac = btair::access_code_of_sync(access_code_of(p));
  if (p.id) p.air = ac;  // an ID is its access code alone
  else std::copy(ac.begin(), ac.end(), p.air.begin());
  sent_.push_back(p);
  // The end of the transmission raises event 4: a multi-slot packet's at the end
  // of its slots, a one-slot packet's when its last bit is out (1 us a bit).
  const uint64_t air_end = start + std::min<uint64_t>(kSlot - 1, uint64_t{p.air.size()} * 192 / 10);
  if (end_event)
    clock_.schedule_at(
        p.slots > 1 ? start + kSlot * p.slots : air_end,
        [this] {
          status_ |= kStatusTxEnd;
          refresh();
        },
        kSlotEvent);
  uint64_t code = access_code_of(p);
  // An answer not taken by a receive window is gone.
  if (!half) answer_pending_ = answer_half_pending_ = false;
  for (Peer& peer : peers_) {
    if (peer.access_code != code || (peer.channel != kAnyChannel && peer.channel != p.channel)) continue;
    Answer a;
    if (peer.script(sent_.back(), &a)) {
      (half ? answer_half_ : answer_) = a;
      (half ? answer_half_pending_ : answer_pending_) = true;
      break;
    }
  }
}

uint32_t BtBaseband::slot_channel() const {
  if (channel_override_ >= 0) return static_cast<uint32_t>(channel_override_);
  if (regs_[kMode >> 2] & 0x40) return regs_[kFixedChannel >> 2] - 2;
  const int c = channel_source_ ? channel_source_() : -1;
  return c >= 0 ? static_cast<uint32_t>(c) : kHopChannel;
}

// A receive window in the slot that starts at `start`: the packet heard there is
// taken when its header is in (the whole packet lands then); with nothing heard
// the window closes when the correlator's search ends.
void BtBaseband::receive_window(uint64_t start, bool scan, bool widened, bool both_halves) {
  bool second_half = false;
  if (both_halves) {
    // Nothing for the first ID: the answer to the second comes a half slot later.
    if (!answer_pending_ && answer_half_pending_) {
      answer_ = answer_half_;
      answer_pending_ = second_half = true;
      start += kSlot / 2;
    } else if (!answer_pending_) {
      // Nothing in either half: the search ends in the second.
      start += kSlot / 2;
      second_half = true;
    }
    answer_half_pending_ = false;
    regs_[kRxTime >> 2] = second_half && answer_pending_ ? 312 : 0;  // us from the window's opening
  }
  rx_clock_ = static_cast<uint32_t>(activity_tick(start)) & 0x0fffffff;
  rx_channel_ = second_half ? half_channel_ : slot_channel();
  // A long window (0x0B8 us): 19.2 counter ticks a microsecond.
  const uint64_t length = scan ? uint64_t{regs_[kRxWindow >> 2]} * 96 / 5 : 0;
  if (!answer_pending_) {
    const RxSlot slot{start, rx_clock_, rx_channel_, length,
                      uint64_t{regs_[kRxSyncHi >> 2]} << 32 | regs_[kRxSyncLo >> 2],
                      widened ? uint64_t{regs_[kRxWindow >> 2]} * 96 / 5 : 0};
    for (Talker& t : talkers_) {
      Answer a;
      if (t(slot, &a)) {
        answer_ = a;
        answer_pending_ = true;
        break;
      }
    }
  }
  if (widened && answer_pending_) {
    // A widened reception hears the packet in the slot it starts in (its clock
    // whitens the header) and re-aligns to its offset from that slot's start.
    const int64_t opened = static_cast<int64_t>(activity_units(start));
    const int64_t at = opened + answer_.timing;
    const int64_t tick = (at + static_cast<int64_t>(kTickUnits) / 2) / static_cast<int64_t>(kTickUnits);
    const int64_t slot = tick * static_cast<int64_t>(kTickUnits);
    if (slot > opened) start += static_cast<uint64_t>(slot - opened) / 5;
    answer_.timing = at - slot;
    rx_clock_ = static_cast<uint32_t>(tick) & 0x0fffffff;
  }
  Answer heard;
  const bool got = answer_pending_ && hear(answer_, &heard) && (!length || heard.delay < length);
  answer_pending_ = false;
  if (length) {
    // The window's ticks are quiet until the packet is in or the window ends.
    const uint64_t at = got ? heard.delay : length;
    regs_[kRxTime >> 2] = static_cast<uint32_t>(at * 5 / 96);
    quiet_last_ = activity_tick(start + at);
    if (got) start += at;
    else if (at > kSearchUnits) start += at - kSearchUnits;
  }
  if (got) {
    // The access code is found as the slot starts: the receiver reports sync
    // while the header comes in. A slave (receive control bits 0-1) re-aligns its
    // clock to the master's packet.
    regs_[kRxStatus >> 2] = kRxSync;
    if ((regs_[kRxCtrl >> 2] & 3) == 3 && heard.timing) {
      const int64_t f = (heard.timing < 0 ? -heard.timing : heard.timing) / 6;  // 1/16 us
      const ClockValue d{static_cast<uint32_t>(f / 5000), static_cast<uint32_t>(f % 5000)};
      set_offset(heard.timing > 0 ? sub(offset_, d) : add(offset_, d));
    }
    // The packet covers its slots from where it really started (a drifting
    // master's comes early or late; 1/96 us is 1/5 counter tick), which the
    // re-aligned clock puts on a tick: the answer's slot follows its last slot.
    const int64_t packet_start = std::max<int64_t>(static_cast<int64_t>(start) + heard.timing / 5, 0);
    const uint64_t first_tick = (activity_units(static_cast<uint64_t>(packet_start)) + kTickUnits / 2) / kTickUnits;
    // An ID in the second half of a train's receive slot ends with that half.
    const uint64_t end_units =
        (first_tick + (second_half ? 1 : 2 * uint64_t{heard.slots ? heard.slots : 1})) * kTickUnits;
    busy_until_ = std::max(busy_until_, (end_units - activity_units(0)) / 5);
    // The frame chain counts a received packet's slots down one tick each, from
    // its header on: the first n - 1 ticks inside an n-slot packet raise nothing,
    // so the count ends at the packet's last tick.
    if (heard.slots > 1) {
      quiet_first_ = activity_tick(start) + 1;
      quiet_last_ = activity_tick(start) + heard.slots - 1;
    }
  }
  const uint64_t end = start + (got ? kHeaderUnits : kSearchUnits);
  clock_.schedule_at(
      end,
      [this, got, heard] {
        regs_[kRxStatus >> 2] = 0;
        if (got) land(heard);
        status_ |= kStatusWindowEnd;
        refresh();
      },
      kSlotEvent);
}

// The energy on a channel over one slot. The result block holds the newest result
// first: each measurement moves the previous word from 0x200 to 0x204, so with two
// channels in one window 0x200 holds the second channel's and 0x204 the first's.
// The result is there when the measurement starts; the window ends a slot later.
void BtBaseband::measure(uint64_t start, uint32_t channel_reg) {
  const uint32_t channel = regs_[channel_reg >> 2];
  measured_.push_back(channel);
  regs_[kLevel1 >> 2] = regs_[kLevel >> 2];
  regs_[kLevel >> 2] = channel < 79 ? (energy_[channel] ? energy_[channel] : kEnergyFloor) : 0;
  clock_.schedule_at(
      start + kSlot,
      [this] {
        status_ |= kStatusWindowEnd;
        refresh();
      },
      kSlotEvent);
}

// Bits from a device on the air, as the receiver takes them: on its channel and
// sync word, the header's HEC and the payload's CRC from BB_ADDR's UAP, the
// whitening from the activity clock of the window. An answer given as a record
// is heard as it is. False: nothing heard.
bool BtBaseband::hear(const Answer& a, Answer* heard) {
  if (a.air.empty()) {
    *heard = a;
    return true;
  }
  if (a.channel != kAnyChannel && a.channel != rx_channel_) return false;
  uint64_t sync = uint64_t{regs_[kRxSyncHi >> 2]} << 32 | regs_[kRxSyncLo >> 2];
  if (!sync) {
    if (const uint8_t* x = exchange(kBtExchangeBase + kXmAccessCode, 8)) {
      for (int i = 7; i >= 0; --i) sync = sync << 8 | x[i];
    }
  }
  const uint8_t uap = static_cast<uint8_t>(regs_[kAddrLo >> 2] >> 24);
  // A decryption armed: the payload carries its MIC.
  const bool sealed = br_open_ && ccm_mode();
  btair::AclMic mic{};
  btair::E0Cipher e0;
  btair::Bits stream;
  if (!sealed && e0_cipher(false, &e0)) stream = btair::e0_packet_stream(e0, rx_clock_, kMaxCipherBits);
  const btair::Decoded d = sealed ? btair::decode_sealed(a.air, sync, uap, rx_clock_, a.edr, &mic)
                                  : btair::decode_sync(a.air, sync, uap, rx_clock_, 0, a.edr,
                                                       stream.empty() ? nullptr : &stream);
  if (!d.sync) return false;
  *heard = a;
  heard->air.clear();
  heard->sealed = sealed && btair::type_info(d.header.type, a.edr).has_payload;
  heard->mic = mic;
  heard->lt_addr = d.header.lt_addr;
  heard->type = d.header.type;
  heard->flow = d.header.flow;
  heard->arqn = d.header.arqn;
  heard->seqn = d.header.seqn;
  if (!d.hec_ok) {
    heard->kind = Answer::Kind::HecError;
  } else if (a.voice_payload) {
    heard->kind = Answer::Kind::Good;
  } else {
    heard->llid = d.llid;
    heard->payload_flow = d.payload_flow;
    heard->payload = d.voice;  // a DV's voice field first
    heard->payload.insert(heard->payload.end(), d.payload.begin(), d.payload.end());
    heard->kind = d.crc_ok ? Answer::Kind::Good : Answer::Kind::CrcError;
  }
  return true;
}

void BtBaseband::land(const Answer& a) {
  if (a.kind == Answer::Kind::HecError) {
    regs_[kRxStatus >> 2] = kRxSync | kRxHeaderTaken | kRxHecError;
    return;
  }
  regs_[kRxHeader >> 2] = a.lt_addr | a.type << 8 | a.flow << 16 | a.arqn << 17 | a.seqn << 18;
  if (a.sealed && a.kind == Answer::Kind::Good && br_open_) {
    // The engine opens the payload as it lands (its verdict in its status).
    BrOpen opener = std::move(br_open_);
    br_open_ = nullptr;
    Answer opened = a;
    opened.sealed = false;
    opener(a.lt_addr, a.type, a.llid, opened.payload, a.mic);
    land(opened);
    return;
  }
  // A DV's voice field lands in the voice buffer, its data part as a payload.
  const size_t voice = a.edr ? 0 : std::min<size_t>(btair::type_info(a.type).voice_bytes, a.payload.size());
  uint32_t len = static_cast<uint32_t>((a.payload.size() - voice) & 0x3ff);
  regs_[kRxPayloadHeader >> 2] = a.llid | a.payload_flow << 2 | len << 16;
  regs_[kRxLeHeader >> 2] = a.le_header;
  regs_[kLevel >> 2] = a.level;
  uint32_t status = kRxSync | kRxHeaderTaken;
  if (a.kind == Answer::Kind::CrcError) status |= kRxCrcError;
  if (!a.payload.empty() && a.type == kTypeFhs && !a.edr) {
    scatter_in(kBtExchangeBase + kRxGatherPacket, a.payload);
    status |= kRxPayload;
  } else if (!a.payload.empty() && is_voice_type(a.type)) {
    scatter_in(regs_[kRxGatherVoice >> 2], a.payload);  // HV and EV payloads land in the voice buffer
    status |= kRxPayload;
  } else if (voice) {
    scatter_in(regs_[kRxGatherVoice >> 2], std::vector<uint8_t>(a.payload.begin(), a.payload.begin() + static_cast<long>(voice)));
    scatter_in(regs_[kRxGatherPayload >> 2], std::vector<uint8_t>(a.payload.begin() + static_cast<long>(voice), a.payload.end()));
    status |= kRxPayload;
  } else if (!a.payload.empty()) {
    scatter_in(regs_[kRxGatherPayload >> 2], a.payload);
    status |= kRxPayload;
  }
  regs_[kRxStatus >> 2] = status;
  regs_[kAbort >> 2] |= kAbortPayloadDone;
}

}  // namespace sim
