// Test side: a remote LE device on the simulated air. It hears the chip's LE
// packets as bits on the advertising channels (the channel index from the
// radio channel the packet went on, the advertising access address and CRC
// initialisation), decodes them with their CRC checked, and can be an
// advertiser (ADV_IND, ADV_DIRECT_IND, ADV_SCAN_IND, ADV_NONCONN_IND with chosen
// data, a SCAN_RSP to a SCAN_REQ addressed to it) and a passive or active
// scanner (a SCAN_REQ to every scannable advertisement). On command it sends a
// malformed or invalid PDU (a CRC error, any raw PDU). Every packet either way
// goes into a pcap file of link type 256 for tshark's LE dissector.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chip_bt_air_le.h"
#include "chip_bt_baseband.h"

namespace sim {

class BtLeDevice {
 public:
  struct Config {
    std::array<uint8_t, 6> address{};  // air order (least significant byte first)
    bool random = false;               // TxAdd of what it sends
    std::string pcap_path;             // empty: no capture
  };
  BtLeDevice(BtBaseband& baseband, const Config& config);
  ~BtLeDevice() { *alive_ = false; }  // the baseband keeps its hooks: they go quiet
  BtLeDevice(const BtLeDevice&) = delete;
  BtLeDevice& operator=(const BtLeDevice&) = delete;

  // Advertising: into every receive window the chip opens on an advertising
  // channel, one PDU of the type (0 ADV_IND, 1 ADV_DIRECT_IND to `target`, 2
  // ADV_NONCONN_IND, 6 ADV_SCAN_IND) with the data after AdvA.
  void advertise(uint8_t pdu_type, const std::vector<uint8_t>& data, const std::array<uint8_t, 6>& target = {},
                 bool target_random = false);
  void set_scan_response(const std::vector<uint8_t>& data) { scan_rsp_ = data; }
  // Its SCAN_RSPs name this advertiser address instead of its own (an invalid answer).
  void set_scan_response_address(const std::array<uint8_t, 6>& a) { rsp_address_ = a; }
  void stop_advertising() { advertising_ = false; }
  // Scanning: passive records what it hears; active also sends a SCAN_REQ to
  // every ADV_IND and ADV_SCAN_IND.
  void scan(bool active) {
    scanning_ = true;
    active_ = active;
  }
  void stop_scanning() { scanning_ = false; }
  // Initiating: the next connectable advertisement (ADV_IND, or ADV_DIRECT_IND
  // to it) from `advertiser` gets a CONNECT_REQ with this link-layer data (22
  // bytes, sent as given: invalid data on purpose too). Once.
  void initiate(const std::array<uint8_t, 6>& advertiser, bool advertiser_random, const std::vector<uint8_t>& lldata) {
    initiate_target_ = advertiser;
    initiate_random_ = advertiser_random;
    lldata_ = lldata;
    initiating_ = true;
  }
  bool initiating() const { return initiating_; }
  uint32_t connect_requests_sent() const { return connect_requests_; }
  // The direct test mode: as tester it sends test packets (a PDU header and
  // payload, unwhitened, on the test access address) into every window the chip
  // opens on radio channel `rf`; as counter it decodes and counts every test
  // packet the chip sends.
  void send_test_packets(uint32_t rf, const std::vector<uint8_t>& pdu) {
    test_rf_ = rf;
    test_pdu_ = pdu;
  }
  void stop_test_packets() { test_rf_ = 0; }
  uint32_t test_packets_heard() const { return test_heard_; }
  const std::vector<uint8_t>& last_test_pdu() const { return last_test_pdu_; }
  uint32_t last_test_rf() const { return last_test_rf_; }
  // Commands for invalid air: the next PDU it sends with a CRC error, or the
  // next advertisement replaced by a raw PDU (header and payload as given).
  void corrupt_crc_next() { corrupt_next_ = true; }
  void corrupt_crc_always(bool on) { corrupt_always_ = on; }
  void send_raw_next(const std::vector<uint8_t>& pdu) { raw_next_ = pdu; }

  // Connections, one at a time. A CONNECT_REQ from the chip to its advertising
  // makes it the slave: it takes the first packet inside the transmit window as
  // the first anchor, hears the master's first packet of each later event only
  // inside the window around the anchor it expects (the last anchor plus whole
  // intervals of its own clock, `set_drift_ppm`), widened by the master's
  // accuracy from the CONNECT_REQ and its own (at least 20 ppm, at least its
  // drift) and 16 us, and takes that packet's start as the new anchor. It follows
  // the events by CSA#1 over the channel map (a packet on another channel is not
  // heard) and answers each packet 150 us after its end, acknowledging by
  // SN/NESN, with MD set while more of its data waits; nothing heard in the first 6 events, or for the supervision timeout
  // after the last good packet, drops the connection. Data to send goes into a
  // queue; the data PDUs it took (new ones, once each) are kept.
  struct LeData {
    uint8_t llid;
    std::vector<uint8_t> payload;
  };
  void send_data(uint8_t llid, const std::vector<uint8_t>& payload) { conn_tx_.push_back({llid, payload}); }
  const std::vector<LeData>& received() const { return conn_rx_; }
  // Connected until the supervision (either role) drops the connection.
  bool connected() {
    supervise(bb_.now());
    return conn_.active;
  }
  uint32_t events_heard() const { return conn_.events; }
  uint32_t repeats_heard() const { return conn_.repeats; }   // chip PDUs with an SN already taken
  uint32_t wrong_channel() const { return conn_.wrong_channel; }
  // As slave: the master's packets that started outside the widened window
  // around the anchor it expected (not heard).
  uint32_t off_anchor() const { return conn_.off_anchor; }
  size_t data_left() const { return conn_tx_.size(); }
  // Faults on command: the next chip PDU is not acknowledged (NESN kept, so the
  // chip must send it again); the next acknowledgement of its own PDU is
  // ignored (the same PDU goes again with the same SN).
  void nak_next() { nak_next_ = true; }
  // Off: a CONNECT_REQ to its advertising is heard but not followed.
  void accept_connections(bool on) { accept_connections_ = on; }
  void ignore_ack_next() { ignore_ack_next_ = true; }
  // As initiator it becomes the master of the connection its CONNECT_REQ asks
  // for: its first packet goes `first_delay_us` into the transmit window, then
  // one event per interval on the channel of CSA#1, each opened with its packet
  // and followed while either side has more data (MD). Its clock (in either
  // role) runs `ppm` parts per million fast (negative: slow) against the chip's.
  // With nothing heard from the chip for the supervision timeout it drops the
  // connection.
  void set_drift_ppm(int32_t ppm) { drift_ppm_ = ppm; }
  void set_first_packet_delay(uint32_t us) { first_delay_us_ = us; }
  bool master() {
    supervise(bb_.now());
    return conn_.active && conn_.master;
  }
  uint32_t events_sent() const { return conn_.events_sent; }
  // The master's procedures at an instant: it sends LL_CONNECTION_UPDATE_IND
  // (transmit window size and offset, interval and timeout in 1.25 ms and 10 ms
  // units) or LL_CHANNEL_MAP_IND and switches at the instant itself; its first
  // packet after an update goes at the start of the transmit window.
  void update_connection(uint8_t window_size, uint16_t window_offset, uint16_t interval, uint16_t latency,
                         uint16_t timeout, uint16_t instant);
  void update_channel_map(const std::array<uint8_t, 5>& map, uint16_t instant);
  // The counter of the master's latest event (16 bits, as instants count).
  uint16_t event_counter() const { return static_cast<uint16_t>(conn_.event < 0 ? 0 : conn_.event); }
  uint32_t supervision_timeouts() {
    supervise(bb_.now());
    return supervision_timeouts_;
  }
  // The largest distance seen between an event's anchor and the start of the
  // chip's receive window, in us (how far the chip opened early).
  uint32_t max_window_lead_us() const { return conn_.max_lead_us; }
  // LE encryption of the connection's data PDUs: AES-CCM with the session key
  // and IV (air order, least significant octet first) and the packet counters
  // from 0; its own direction bit by its role. Off: plain PDUs again.
  void encrypt(const std::array<uint8_t, 16>& session_key, const std::array<uint8_t, 8>& iv);
  // The encryption start's first half (a slave after its LL_START_ENC_REQ): it
  // opens sealed PDUs and still sends plain ones until `encrypt_transmit`.
  void encrypt_receive_only(const std::array<uint8_t, 16>& session_key, const std::array<uint8_t, 8>& iv) {
    encrypt(session_key, iv);
    conn_.tx_plain = true;
  }
  void encrypt_transmit() { conn_.tx_plain = false; }
  void stop_encryption() { conn_.encrypted = false; }
  // The LL control PDUs it took from the chip ({opcode, CtrData}, decrypted), once each.
  const std::vector<std::vector<uint8_t>>& controls_received() const { return conn_controls_; }
  // The next data PDU it seals carries a bad MIC, in every resend too.
  void corrupt_mic_next() { corrupt_mic_next_ = true; }
  uint32_t mic_failures() const { return conn_.mic_failures; }

  // A chip packet the device decoded: when, on which channel, and the PDU.
  struct Heard {
    uint64_t us;
    uint8_t channel;
    bool crc_ok;
    std::vector<uint8_t> pdu;
  };
  const std::vector<Heard>& heard() const { return heard_; }
  // Its own packets as sent.
  const std::vector<bleair::Packet>& sent() const { return sent_; }
  uint32_t scan_requests_sent() const { return scan_requests_; }
  uint32_t scan_responses_sent() const { return scan_responses_; }

 private:
  bool on_chip_packet(const BtBaseband::LeSent& s, BtBaseband::LeAnswer* answer);
  bool on_window(const BtBaseband::LeRxWindow& w, BtBaseband::LeAnswer* answer);
  bool send(bleair::Packet p, uint32_t rf, uint64_t start, BtBaseband::LeAnswer* answer);
  bool addressed_to_me(const std::vector<uint8_t>& pdu, size_t at) const;
  void accept_connect_req(const std::vector<uint8_t>& pdu, uint64_t end_us);
  bool on_conn_packet(const BtBaseband::LeSent& s, BtBaseband::LeAnswer* answer);
  void start_master(const std::vector<uint8_t>& lldata, uint64_t end_counter);
  bool on_master_window(const BtBaseband::LeRxWindow& w, BtBaseband::LeAnswer* answer);
  uint64_t master_anchor(int64_t k) const;  // counter ticks
  // The data channel of event k (the map in use then).
  uint8_t master_channel(int64_t k) const;
  // An instant as an absolute event number, seen from the latest event.
  int64_t event_of_instant(uint16_t instant) const;
  // Switches to a pending update or map once event k reaches its instant.
  void commit_instants(int64_t k);
  // The master's supervision at `now` (counter ticks): an event anchor more than
  // the timeout after the last packet heard ends the connection.
  void supervise(uint64_t now);
  // The next PDU it sends (data or empty), encrypted when the link is.
  std::vector<uint8_t> next_pdu(bool md_room);
  // A chip PDU taken: acknowledgement of ours, a new PDU or a repeat; false
  // when its MIC failed (nothing taken, nothing acknowledged).
  bool take(std::vector<uint8_t>& pdu);
  struct Conn {
    bool active = false, synced = false, master = false, encrypted = false, corrupt_head = false, tx_plain = false;
    uint32_t aa = 0, crc = 0;
    uint16_t interval = 0, timeout = 0;
    uint8_t hop = 0, remap[37] = {};
    // Slave: the transmit window (us), the latest anchor (counter ticks, the
    // start of the master's first packet of its event) and that event's number,
    // the master's sleep clock accuracy field, the master's packets outside the
    // widened window around an anchor (not heard).
    uint64_t win_start = 0, win_end = 0, anchor = 0;
    int64_t anchor_event = 0;
    uint8_t master_sca = 0;
    uint32_t off_anchor = 0;
    int64_t last_event = -1;
    uint8_t sn = 0, nesn = 0;
    bool data_in_flight = false;
    uint32_t events = 0, repeats = 0, wrong_channel = 0;
    // Master: the first anchor and the event of the running exchange (counter
    // ticks), the last packet heard from the chip, the packets in this event.
    uint64_t first_anchor = 0, last_heard = 0;
    // Events from `base_event` on lie `interval` apart from `first_anchor`
    // (moved at each update's instant); a pending update or channel map.
    int64_t base_event = 0;
    bool update_pending = false, map_pending = false;
    int64_t update_event = 0, map_event = 0;
    uint16_t new_interval = 0, new_timeout = 0, new_offset = 0;
    uint8_t new_remap[37] = {};
    int64_t event = -1;
    uint32_t in_event = 0, events_sent = 0, max_lead_us = 0;
    // Encryption: session key, IV, 39-bit packet counters.
    std::array<uint8_t, 16> sk{};
    std::array<uint8_t, 8> iv{};
    uint64_t tx_counter = 0, rx_counter = 0;
    uint32_t mic_failures = 0;
  };
  Conn conn_;
  std::vector<LeData> conn_tx_, conn_rx_;
  std::vector<std::vector<uint8_t>> conn_controls_;
  bool nak_next_ = false, ignore_ack_next_ = false, accept_connections_ = true, corrupt_mic_next_ = false;
  int32_t drift_ppm_ = 0;
  uint32_t first_delay_us_ = 0, supervision_timeouts_ = 0;

  BtBaseband& bb_;
  Config cfg_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<bleair::LePcap> pcap_;
  bool advertising_ = false, scanning_ = false, active_ = false;
  bool corrupt_next_ = false, corrupt_always_ = false;
  std::optional<std::vector<uint8_t>> raw_next_;
  std::optional<std::array<uint8_t, 6>> rsp_address_;
  uint8_t adv_type_ = 0;
  std::vector<uint8_t> adv_data_, scan_rsp_;
  std::array<uint8_t, 6> target_{};
  bool target_random_ = false;
  std::vector<Heard> heard_;
  std::vector<bleair::Packet> sent_;
  uint32_t scan_requests_ = 0, scan_responses_ = 0, connect_requests_ = 0;
  bool initiating_ = false, initiate_random_ = false;
  std::array<uint8_t, 6> initiate_target_{};
  std::vector<uint8_t> lldata_;
  uint32_t test_rf_ = 0, test_heard_ = 0, last_test_rf_ = 0;
  std::vector<uint8_t> test_pdu_, last_test_pdu_;
};

}  // namespace sim
