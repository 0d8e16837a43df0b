// Test side: the LE link-layer test component. Until the link manager's LE link
// layer lands it makes what that layer owns and the frame engine reads: the
// advertising sets (their addresses, data, scan response, interval, channels,
// type), the advertising state's selectors and the LE configuration record, and
// it posts the first advertising job (kind 44) and the stop (kind 48) into
// piconet record 3's queue under the Bluetooth lock. Run its calls on the test
// task. The LE link-layer issue replaces it; its tests move to HCI with the same
// expectations.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bt_buf.h"
#include "bt_llm.h"
#include "llm_sniff.h"
#include "pfal_lc_le.h"
#include "slc_dispatcher.h"
#include "slc_le.h"
#include "slc_le_conn.h"
#include "slc_acl.h"
#include "slc_afh.h"
#include "sys_db.h"
#include "sys_util.h"
#include "sys_wake.h"

namespace le_ll_test {

struct AdvParams {
  uint8_t adv_type = 0;  // the host's advertising type 0-4
  std::array<uint8_t, 6> address{};
  uint8_t own_type = 0;
  std::vector<uint8_t> data, scan_rsp;
  uint16_t interval_slots = 160;  // 100 ms
  uint8_t channel_map = 7;        // bit 0: 37, bit 1: 38, bit 2: 39
  uint8_t type = 2;               // the set's kind: 2 undirected without link, 3 no listening window
  uint8_t power_slot = 0;
};

class Component {
 public:
  // Points the frame engine at this component's records and seeds the LE
  // random generator (advertising delays, access addresses) from the link
  // manager's random source, as the LE link layer does at its start.
  void install() {
    for (SYS_DB_AdvSet& s : sets_) s = {};
    SYS_DB_advSets = sets_;
    uint8_t seed[2] = {};
    LLM_SP_generateRandom(seed, 2);
    SYS_leLfsrState = (uint32_t{seed[0]} | uint32_t{seed[1]} << 8) | 1;
  }
  // A set starts advertising: its first event at the next frame after `delay` ticks.
  bool start_advertising(uint8_t index, const AdvParams& p, uint32_t delay = 8) {
    if (index >= SYS_DB_ADV_SETS || !SYS_DB_piconets[3]) return false;
    SYS_DB_AdvSet& s = sets_[index];
    data_[index] = p.data;
    rsp_[index] = p.scan_rsp;
    s = {};
    s.adv_type = p.adv_type;
    std::memcpy(s.adv_addr, p.address.data(), 6);
    s.own_addr_type = p.own_type;
    s.adv_data = data_[index].empty() ? nullptr : data_[index].data();
    s.adv_len = static_cast<uint8_t>(data_[index].size());
    s.scan_rsp = rsp_[index].empty() ? nullptr : rsp_[index].data();
    s.scan_rsp_len = static_cast<uint8_t>(rsp_[index].size());
    s.interval = p.interval_slots;
    s.type = p.type;
    s.tx_power_slot = p.power_slot;
    SYS_LeChannelListFromMap(p.channel_map, s.channels);
    s.first_channel = 37;
    uint8_t first = 37;
    (void)SYS_LeNextAdvChannel(36, &first, s.channels);
    s.first_channel = first;
    SLC_DispatchJob* job = nullptr;
    SLC_GetDispatchBuffer(&job);
    if (!job) return false;
    std::memset(job, 0, sizeof *job);
    job->kind = 44;
    job->kind_byte = index;
    job->duration = 4;
    job->priority = 20;
    BT_BufLock();
    s.anchor = (SYS_DB_GetPiconetClock(SYS_DB_piconets[3]) + delay) & BT_CLOCK_MASK & ~3u;
    job->instant = s.anchor;
    s.job = job;
    s.active = 1;
    SLC_DispatcherPost(job, &SYS_DB_piconets[3]->jobs);
    SLC_postedFlag = 1;
    BT_BufUnlock();
    SYS_DB_KickWakeWorkloop();
    return true;
  }
  // The stop job (kind 48) in place of the set's advertising job.
  bool stop_advertising(uint8_t index) {
    if (index >= SYS_DB_ADV_SETS || !SYS_DB_piconets[3]) return false;
    SYS_DB_AdvSet& s = sets_[index];
    BT_BufLock();
    if (s.job) SLC_CancelJob(s.job);
    SLC_DispatchJob* job = nullptr;
    SLC_GetDispatchBuffer(&job);
    if (job) {
      std::memset(job, 0, sizeof *job);
      job->kind = 48;
      job->kind_byte = index;
      job->duration = 4;
      job->instant = (SYS_DB_GetPiconetClock(SYS_DB_piconets[3]) + 4) & BT_CLOCK_MASK & ~3u;
      s.job = job;
      SLC_DispatcherPost(job, &SYS_DB_piconets[3]->jobs);
    }
    BT_BufUnlock();
    return job != nullptr;
  }
  SYS_DB_AdvSet& set(uint8_t index) { return sets_[index]; }

  // Scanning: mode 0 passive, 1 active; window and interval in slots; the first
  // window at the next frame after `delay` ticks (piconet record 3's queue).
  bool start_scanning(uint8_t mode, uint16_t window, uint16_t interval, uint8_t channel_map = 7,
                      uint32_t delay = 8) {
    return first_window(SLC_leScan[0], mode, window, interval, channel_map, 54,
                        static_cast<uint16_t>(2 * (window + 1)), delay);
  }
  // The stop job (kind 47) in piconet record 3's queue.
  bool stop_scanning() {
    SLC_DispatchJob* job = nullptr;
    SLC_GetDispatchBuffer(&job);
    if (!job) return false;
    std::memset(job, 0, sizeof *job);
    BT_BufLock();
    job->kind = 47;
    job->instant = SYS_DB_GetPiconetClock(SYS_DB_piconets[3]) & BT_CLOCK_MASK & ~3u;
    job->duration = 4;
    SLC_DispatcherPost(job, &SYS_DB_piconets[3]->jobs);
    BT_BufUnlock();
    return true;
  }
  // An LE test (kind 6 transmitter, 7 receiver) on a test channel: the test
  // record filled (the transmitter's packet: payload type `code` and `payload`)
  // and the test job (kind 49) posted into piconet record 3's queue.
  bool start_test(uint8_t test_kind, uint8_t channel, uint8_t code, const std::vector<uint8_t>& payload) {
    test_payload_ = payload;
    SLC_LeTestRecord& t = SLC_leTest;
    t.kind = test_kind;
    t.tx_channel = t.rx_channel = channel;
    t.packet_code = code;
    t.length = static_cast<uint16_t>(payload.size());
    t.access_address = SYS_LE_TEST_ACCESS_ADDRESS;
    t.segment[0] = test_payload_.empty() ? nullptr : test_payload_.data();
    t.segment_len[0] = static_cast<uint16_t>(test_payload_.size());
    for (int i = 1; i < 4; ++i) t.segment[i] = nullptr, t.segment_len[i] = 0;
    t.pattern = SLC_LE_TEST_OWN_PAYLOAD;
    SLC_DispatchJob* job = nullptr;
    SLC_GetDispatchBuffer(&job);
    if (!job) return false;
    std::memset(job, 0, sizeof *job);
    BT_BufLock();
    job->kind = 49;
    job->duration = 4;
    job->instant = (SYS_DB_GetPiconetClock(SYS_DB_piconets[3]) + 8) & BT_CLOCK_MASK & ~3u;
    SLC_DispatcherPost(job, &SYS_DB_piconets[3]->jobs);
    SLC_postedFlag = 1;
    BT_BufUnlock();
    SYS_DB_KickWakeWorkloop();
    return true;
  }
  void stop_test() { SLC_leTest.kind = 8; }
  // PRBS9 (x^9 + x^5 + 1 from all ones), least significant bit first.
  static std::vector<uint8_t> prbs9(size_t n) {
    std::vector<uint8_t> out(n, 0);
    uint32_t r = 0x1FF;
    for (size_t i = 0; i < 8 * n; ++i) {
      const uint32_t bit = r & 1;
      out[i / 8] = static_cast<uint8_t>(out[i / 8] | bit << (i % 8));
      const uint32_t fb = (r ^ (r >> 4)) & 1;  // taps 9 and 5
      r = (r >> 1) | fb << 8;
    }
    return out;
  }

  // LE connections: the link and connection record the link manager keeps for
  // an LE link (registered with the frame engine), the connection parameters
  // and the CONNECT_REQ's link-layer data built from them.
  struct ConnParams {
    uint32_t access_address = 0x5A3C96E1;
    uint32_t crc_init = 0x123456;
    uint16_t interval = 24;  // 1.25 ms units
    uint16_t latency = 0, timeout = 100;
    std::array<uint8_t, 5> map{0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
    uint8_t hop = 7, sca = 5;
  };
  SLC_LeConn& prepare_connection(const ConnParams& p) {
    link_ = LLM_LinkRecord{};
    link_.link_index = 20;
    link_.piconet = SYS_DB_piconets[3];
    conn_ = SLC_LeConn{};
    conn_.link = &link_;
    conn_.channel.access_address = p.access_address;
    for (int i = 0; i < 3; ++i) conn_.channel.crc_init[i] = static_cast<uint8_t>(p.crc_init >> (8 * i));
    conn_.cur.interval = p.interval;
    conn_.cur.latency = p.latency;
    conn_.cur.timeout = p.timeout;
    conn_.cur.hop = p.hop;
    std::memcpy(conn_.map, p.map.data(), 5);
    SLC_AFH_BuildRemapTable(conn_.remap, conn_.map);
    SLC_leConns[0] = &conn_;
    // The link in the link table (its handle is its index), L2CAP data allowed
    // and data to the host permitted; the host's LE data takes the LE data pool.
    link_.handle = link_.link_index;
    link_.state = 14;
    link_.sub_flags = 0x08;
    LLM_linkTable[link_.link_index] = {&link_, LLM_LINK_LE};
    if (SLC_AclLink* s = SLC_AclLinkOf(&link_)) s->service_flags |= 0x04;
    uint8_t* d = SLC_leConnReqData;
    std::memcpy(d, &p.access_address, 4);
    std::memcpy(d + 4, conn_.channel.crc_init, 3);
    d[7] = 1, d[8] = d[9] = 0;
    auto put = [](uint8_t* q, uint16_t v) { q[0] = static_cast<uint8_t>(v), q[1] = static_cast<uint8_t>(v >> 8); };
    put(d + 10, p.interval), put(d + 12, p.latency), put(d + 14, p.timeout);
    std::memcpy(d + 16, p.map.data(), 5);
    d[21] = static_cast<uint8_t>((p.hop & 0x1F) | p.sca << 5);
    return conn_;
  }
  // Connectable undirected advertising (random address, every 64 slots) whose
  // set takes a peer's CONNECT_REQ into `conn`. The set's link is a slave-side
  // link: it gets its link-manager record with the subrate sub-record.
  bool advertise_connectable(uint8_t index, const std::array<uint8_t, 6>& address, SLC_LeConn& conn) {
    if (&conn == &conn_) with_subrate_record();
    AdvParams a;
    a.adv_type = 0;
    std::copy(address.begin(), address.end(), a.address.begin());
    a.own_type = 1;
    a.interval_slots = 64;
    if (!start_advertising(index, a)) return false;
    set(index).conn = &conn;
    return true;
  }
  // LE encryption of the connection, as the link manager turns it on: the
  // session key and IV as the engine takes them, both packet counters from 0,
  // the master's direction bit on its transmit side (the keys load at the next event).
  void encrypt_connection(const std::array<uint8_t, 16>& sk, const std::array<uint8_t, 8>& iv, bool master) {
    cipher_ = PFAL_CRYPTO_LeRecord{};
    std::memcpy(cipher_.key, sk.data(), 16);
    std::memcpy(cipher_.iv, iv.data(), 8);
    (master ? cipher_.tx_counter : cipher_.rx_counter)[4] = 0x80;
    conn_.cipher = &cipher_;
    conn_.enc = 0x43;
  }
  // The link's link-manager record (its LMP queues carry the LL control PDUs).
  LLM_LmRecord& with_lm() {
    lm_ = LLM_LmRecord{};
    link_.lm = &lm_;
    return lm_;
  }
  // A slave-side link's subrate sub-record, set up as the link manager does at
  // the link's creation (not subrated), in the link's link-manager record.
  LLM_SubrateRecord& with_subrate_record() {
    if (link_.lm != &lm_) with_lm();
    subrate_ = LLM_SubrateRecord{};
    LLM_initSubrateRecord(&subrate_);
    lm_.subrate = &subrate_;
    return subrate_;
  }
  LLM_LinkRecord& link() { return link_; }
  SLC_LeConn& conn() { return conn_; }
  // Initiating towards one advertiser: the initiator's record and its first
  // window (kind 55) in piconet record 3's queue.
  bool start_initiating(const std::array<uint8_t, 6>& peer, uint8_t peer_type, uint16_t window = 16,
                        uint16_t interval = 32) {
    SLC_leInit = {};
    SLC_leInit.link = &link_;
    std::memcpy(SLC_leInit.peer, peer.data(), 6);
    SLC_leInit.peer_type = peer_type;
    return first_window(SLC_leScan[1], 2, window, interval, 7, 55, 4, 8);
  }
  // Drops the connection from the frame engine (its event job cancelled).
  void end_connection() {
    BT_BufLock();
    if (conn_.event_job) SLC_CancelJob(conn_.event_job);
    conn_.event_job = nullptr;
    SLC_leConns[0] = nullptr;
    LLM_linkTable[link_.link_index] = {};
    BT_BufUnlock();
  }

  // The advertising reports the frame interrupt queued, taken off the queue.
  struct Report {
    uint8_t kind, event_type, address_type;
    std::array<uint8_t, 6> address;
    std::vector<uint8_t> data;
    int8_t rssi;
  };
  std::vector<Report> take_reports() {
    std::vector<Report> out;
    BT_BufLock();
    while (uint8_t* b = BT_BufQueueGet(&BT_Queues[BT_Q_LE_REPORTS])) {
      Report r{};
      r.kind = b[0];
      r.event_type = b[2];
      r.address_type = b[3];
      std::memcpy(r.address.data(), b + 4, 6);
      r.data.assign(b + 11, b + 11 + b[10]);
      r.rssi = static_cast<int8_t>(b[11 + b[10]]);
      out.push_back(r);
      BT_BufFree(b);
    }
    BT_BufUnlock();
    return out;
  }

 private:
  // A scan or initiating record set up and its first window job posted into
  // piconet record 3's queue at the next frame after `delay` ticks.
  static bool first_window(SLC_LeScanRecord& r, uint8_t mode, uint16_t window, uint16_t interval, uint8_t map,
                           uint8_t kind, uint16_t duration, uint32_t delay) {
    r = {};
    r.mode = mode;
    r.window = r.maximum = r.length = window;
    r.interval = interval;
    r.channel_setting = map;
    SYS_LeChannelListFromMap(map, r.channels);
    r.current_channel = 39;  // the first window steps to the first enabled channel
    r.backoff.limit = 1;
    SLC_DispatchJob* job = nullptr;
    SLC_GetDispatchBuffer(&job);
    if (!job) return false;
    std::memset(job, 0, sizeof *job);
    BT_BufLock();
    const uint32_t start = (SYS_DB_GetPiconetClock(SYS_DB_piconets[3]) + delay) & BT_CLOCK_MASK & ~3u;
    job->kind = kind;
    job->instant = start;
    job->duration = duration;
    job->priority = 4;
    r.next_anchor = r.window_start = start;
    r.window_job = job;
    r.running = 1;
    SLC_DispatcherPost(job, &SYS_DB_piconets[3]->jobs);
    SLC_postedFlag = 1;
    BT_BufUnlock();
    SYS_DB_KickWakeWorkloop();
    return true;
  }

  SYS_DB_AdvSet sets_[SYS_DB_ADV_SETS]{};
  std::vector<uint8_t> data_[SYS_DB_ADV_SETS], rsp_[SYS_DB_ADV_SETS];
  std::vector<uint8_t> test_payload_;
  LLM_LinkRecord link_{};
  SLC_LeConn conn_{};
  LLM_LmRecord lm_{};
  LLM_SubrateRecord subrate_{};
  PFAL_CRYPTO_LeRecord cipher_{};
};

}  // namespace le_ll_test
