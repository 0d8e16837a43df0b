/*
 * Plays a remote LE device through two baseband hooks, one called for the chip's packets and one
 * for its receive windows. A heard packet goes to the test counter, the running connection or the
 * advertising logic, in that order, and may get a reply 150 us after its end. An open window is
 * filled with a test packet, a connection event or an advertisement. Replies and advertisements
 * pass through one send routine, which applies requested CRC errors and records the packet. A
 * CONNECT_REQ in either direction hands over to the connection code.
 */
#include "peer_bt_le.h"

#include <algorithm>

namespace sim {

namespace {
constexpr uint64_t kCountsPerUs5 = 96;  // counter ticks per 5 us
bool is_adv_rf(uint32_t rf) { return rf == 2 || rf == 26 || rf == 80; }
// Multiplying before dividing keeps the fraction until the end: 176 bits give 16896 / 5 = 3379
// ticks, where 96 / 5 first would give 3344.
uint64_t counts_of_air(size_t bits) { return bits * kCountsPerUs5 / 5; }  // 1 us per bit
}  // namespace

BtLeDevice::BtLeDevice(BtBaseband& baseband, const Config& config) : bb_(baseband), cfg_(config) {
  if (!cfg_.pcap_path.empty()) pcap_ = std::make_unique<bleair::LePcap>(cfg_.pcap_path);
  std::shared_ptr<bool> alive = alive_;
  // Both hooks check the shared flag first; the short circuit keeps them from using the device
  // once its destructor has cleared it.
  bb_.add_le_peer([this, alive](const BtBaseband::LeSent& s, BtBaseband::LeAnswer* a) {
    return *alive && on_chip_packet(s, a);
  });
  bb_.add_le_talker([this, alive](const BtBaseband::LeRxWindow& w, BtBaseband::LeAnswer* a) {
    return *alive && on_window(w, a);
  });
}

void BtLeDevice::advertise(uint8_t pdu_type, const std::vector<uint8_t>& data, const std::array<uint8_t, 6>& target,
                           bool target_random) {
  // Nothing is sent here. The stored values are built into a PDU at each window, so a later call
  // changes the next advertisement.
  advertising_ = true;
  adv_type_ = pdu_type;
  adv_data_ = data;
  target_ = target;
  target_random_ = target_random;
}

bool BtLeDevice::addressed_to_me(const std::vector<uint8_t>& pdu, size_t at) const {
  // The length check also protects the read of pdu[0]. Callers pass 8 to skip the two header bytes
  // and the sender's six address bytes.
  if (pdu.size() < at + 6) return false;
  const bool rx_add = pdu[0] & 0x80;
  return rx_add == cfg_.random && std::equal(cfg_.address.begin(), cfg_.address.end(), pdu.begin() + at);
}

bool BtLeDevice::send(bleair::Packet p, uint32_t rf, uint64_t start, BtBaseband::LeAnswer* answer) {
  const bool corrupt = corrupt_next_ || corrupt_always_;
  // The one-shot flag is cleared even while corrupt_always_ is set, so it does not outlive this
  // packet.
  corrupt_next_ = false;
  answer->air = bleair::encode(p, corrupt);
  answer->rf = rf;
  answer->start = start;
  sent_.push_back(p);
  if (pcap_) pcap_->write(p, start * 5 / kCountsPerUs5, corrupt, !corrupt);
  return true;
}

// A chip packet on an advertising channel: heard, recorded, and answered when
// it asks for an answer the device gives (a SCAN_REQ to its advertising, a
// scannable advertisement while it scans actively).
bool BtLeDevice::on_chip_packet(const BtBaseband::LeSent& s, BtBaseband::LeAnswer* answer) {
  // Test packets are taken before the advertising checks, on whatever radio channel they arrive,
  // and are counted only with a good CRC. They never get an answer.
  if (s.packet.access_address == bleair::kTestAccessAddress) {
    const bleair::Decoded d =
        bleair::decode(s.air, bleair::kTestAccessAddress, bleair::kAdvCrcInit, 0, 255, false);
    if (d.sync && d.crc_ok) {
      ++test_heard_;
      last_test_pdu_ = d.pdu;
      last_test_rf_ = s.rf;
      if (pcap_) pcap_->write(s.packet, s.native_us, true, true);
    }
    return false;
  }
  if (conn_.active && s.packet.access_address == conn_.aa) return on_conn_packet(s, answer);
  if (!is_adv_rf(s.rf)) return false;
  const uint8_t index = bleair::index_of_rf(s.rf);
  const bleair::Decoded d = bleair::decode(s.air, bleair::kAdvAccessAddress, bleair::kAdvCrcInit, index);
  if (!d.sync || d.pdu.size() < 2) return false;
  if (!advertising_ && !scanning_ && !initiating_) return false;
  // Recording comes before the CRC check, so damaged packets appear in heard() but get no reply.
  heard_.push_back({s.native_us, index, d.crc_ok, d.pdu});
  if (pcap_) {
    bleair::Packet p = s.packet;
    p.pdu = d.pdu;
    pcap_->write(p, s.native_us, !d.crc_ok, d.crc_ok);
  }
  if (!d.crc_ok) return false;
  // At one bit per microsecond the air size is also the duration: a 176-bit packet is answered 326
  // us after its start, or 6259 ticks.
  const uint64_t turnaround = s.start + (s.air.size() + 150) * kCountsPerUs5 / 5;
  const uint8_t type = d.pdu[0] & 0xF;
  bleair::Packet out;
  out.channel = index;
  if (advertising_ && type == bleair::kScanReq && addressed_to_me(d.pdu, 8) &&
      (adv_type_ == bleair::kAdvInd || adv_type_ == bleair::kAdvScanInd)) {
    const std::array<uint8_t, 6>& adva = rsp_address_ ? *rsp_address_ : cfg_.address;
    std::vector<uint8_t> payload(adva.size() + scan_rsp_.size());
    std::copy(adva.begin(), adva.end(), payload.begin());
    std::copy(scan_rsp_.begin(), scan_rsp_.end(), payload.begin() + adva.size());
    out.pdu = bleair::adv_pdu(bleair::kScanRsp, cfg_.random, false, payload);
    ++scan_responses_;
    return send(out, s.rf, turnaround, answer);
  }
  // The 34 bytes are two six-byte addresses and 22 bytes of link-layer data; accept_connect_req
  // reads at fixed offsets and relies on this exact size.
  if (advertising_ && accept_connections_ && type == bleair::kConnectReq && d.pdu.size() == 2 + 34 && addressed_to_me(d.pdu, 8) &&
      (adv_type_ == bleair::kAdvInd || adv_type_ == bleair::kAdvDirectInd)) {
    accept_connect_req(d.pdu, s.native_us + s.air.size());
    return false;
  }
  // At least 8 bytes are needed for the header and the advertiser's address compared below.
  if (initiating_ && (type == bleair::kAdvInd || type == bleair::kAdvDirectInd) && d.pdu.size() >= 8 &&
      bool(d.pdu[0] & 0x40) == initiate_random_ &&
      std::equal(initiate_target_.begin(), initiate_target_.end(), d.pdu.begin() + 2)) {
    std::vector<uint8_t> payload(cfg_.address.begin(), cfg_.address.end());
    payload.insert(payload.end(), d.pdu.begin() + 2, d.pdu.begin() + 8);
    payload.insert(payload.end(), lldata_.begin(), lldata_.end());
    out.pdu = bleair::adv_pdu(bleair::kConnectReq, cfg_.random, d.pdu[0] & 0x40, payload);
    // Cleared before sending, so one initiate() call yields one CONNECT_REQ.
    initiating_ = false;
    ++connect_requests_;
    // send must run first: it fills answer->air, whose size start_master needs to place the end of
    // the request.
    const bool sent = send(out, s.rf, turnaround, answer);
    // Its CONNECT_REQ makes it the master: the transmit window follows the request's end.
    start_master(lldata_, turnaround + counts_of_air(answer->air.size()));
    return sent;
  }
  if (scanning_ && active_ && (type == bleair::kAdvInd || type == bleair::kAdvScanInd) && d.pdu.size() >= 8) {
    std::vector<uint8_t> payload(cfg_.address.begin(), cfg_.address.end());
    payload.insert(payload.end(), d.pdu.begin() + 2, d.pdu.begin() + 8);
    // The advertiser's TxAdd bit (0x40) is passed on as the address type of the request's target.
    out.pdu = bleair::adv_pdu(bleair::kScanReq, cfg_.random, d.pdu[0] & 0x40, payload);
    ++scan_requests_;
    return send(out, s.rf, turnaround, answer);
  }
  return false;
}

// A receive window on an advertising channel while the device advertises: its
// advertisement goes into it.
bool BtLeDevice::on_window(const BtBaseband::LeRxWindow& w, BtBaseband::LeAnswer* answer) {
  if (test_rf_ && w.rf == test_rf_) {
    bleair::Packet p;
    p.access_address = bleair::kTestAccessAddress;
    p.whitened = false;
    p.pdu = test_pdu_;
    p.channel = bleair::index_of_rf(w.rf) < 40 ? bleair::index_of_rf(w.rf) : 0;
    // Encoded here rather than through send, so a pending CRC error is kept for a later PDU.
    answer->air = bleair::encode(p);
    answer->rf = w.rf;
    answer->start = w.open + 100 * kCountsPerUs5 / 5;
    sent_.push_back(p);
    return true;
  }
  // Advertising channels are left out, so a master can still advertise in those windows.
  if (conn_.active && conn_.master && !is_adv_rf(w.rf)) return on_master_window(w, answer);
  if (!advertising_ || !is_adv_rf(w.rf)) return false;
  bleair::Packet p;
  p.channel = bleair::index_of_rf(w.rf);
  if (raw_next_) {
    p.pdu = *raw_next_;
    // Used up by one window; the next carries the normal advertisement again.
    raw_next_.reset();
  } else {
    std::vector<uint8_t> payload(cfg_.address.begin(), cfg_.address.end());
    // A directed advertisement carries the target's address in place of the data.
    if (adv_type_ == bleair::kAdvDirectInd)
      payload.insert(payload.end(), target_.begin(), target_.end());
    else
      payload.insert(payload.end(), adv_data_.begin(), adv_data_.end());
    p.pdu = bleair::adv_pdu(adv_type_, cfg_.random, adv_type_ == bleair::kAdvDirectInd && target_random_, payload);
  }
  // The PDU starts 100 us (1920 ticks) after the window opens.
  return send(p, w.rf, w.open + 100 * kCountsPerUs5 / 5, answer);
}

}  // namespace sim
