// The low-power heartbeat of a station BSS whose host sleeps: configuration by SLM
// message 0x13E, the UDP and TCP heartbeats on work queue 6 (read by tshark), the
// server's answers through the receive dispatcher, the timeouts' indication 544 and
// the data-path indications.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_ps_lphb.h"
#include "hal_msg.h"
#include "wconn_util.h"
#include "pwrsave_bss.h"
#include "pwrsave_engine.h"
#include "pwrsave_lphb.h"
#include "pwrsave_offload_test_support.h"
#include "pwrsave_timer.h"
#include "slm_fw_rx_wq.h"
#include "slm_rx_route.h"
#include "slm_test_support.h"

namespace {

using namespace offload_test;

constexpr uint8_t kGw[6] = {0x02, 0x6a, 0, 0, 0, 0x77};
constexpr uint32_t kServer = 0xC0A80101;  // 192.168.1.1, the udp4() source
constexpr uint32_t kOwn = 0xC0A8010A;     // 192.168.1.10
constexpr uint16_t kServerPort = 7000, kOwnPort = 5000;

Bytes cfg_msg(uint16_t cmd, uint32_t len = LPHB_CFG_MSG_LEN) {
  Bytes m(len, 0);
  m[0] = 0x3e;
  m[1] = 0x01;
  m[8] = 0;     // BSS
  m[12] = 0x5a;  // configuration id
  std::memcpy(&m[14], &cmd, 2);
  return m;
}
template <typename T>
void put(Bytes& m, size_t at, T v) {
  std::memcpy(&m[at], &v, sizeof v);
}
Bytes udp_params(uint16_t interval, uint16_t timeout) {
  Bytes m = cfg_msg(4);
  put<uint16_t>(m, 16, interval);
  put<uint16_t>(m, 18, timeout);
  put<uint16_t>(m, 20, kOwnPort);
  put<uint16_t>(m, 22, kServerPort);
  put<uint32_t>(m, 24, kOwn);
  put<uint32_t>(m, 28, kServer);
  std::memcpy(&m[32], kGw, 6);
  return m;
}
Bytes tcp_params(uint16_t interval, uint16_t timeout, uint32_t seq) {
  Bytes m = cfg_msg(2);
  put<uint16_t>(m, 16, timeout);
  put<uint16_t>(m, 20, kOwnPort);
  put<uint16_t>(m, 22, kServerPort);
  put<uint32_t>(m, 24, kOwn);
  put<uint32_t>(m, 28, kServer);
  std::memcpy(&m[32], kGw, 6);
  put<uint16_t>(m, 38, interval);
  put<uint32_t>(m, 40, seq);
  return m;
}
Bytes filter(uint16_t cmd, uint32_t offset, const Bytes& bytes, uint32_t claim = 0) {
  Bytes m = cfg_msg(cmd);
  if (cmd == 5) put<uint32_t>(m, 16, offset);
  put<uint32_t>(m, 20, claim ? claim : static_cast<uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), m.begin() + 24);
  return m;
}
Bytes enable(uint8_t on, uint8_t protocols) {
  Bytes m = cfg_msg(1);
  m[16] = on;
  m[17] = protocols;
  return m;
}
// A TCP segment from the server (20-byte header) in IPv4.
Bytes tcp4(uint16_t sport, uint16_t dport, uint8_t flags) {
  Bytes b = snap(0x0800);
  Bytes ip = {0x45, 0, 0, 40, 0, 0, 0, 0, 64, 6, 0, 0, 192, 168, 1, 1, 192, 168, 1, 10};
  append(b, ip);
  put16(b, sport);
  put16(b, dport);
  b.insert(b.end(), {0, 0, 0, 1, 0, 0, 0, 2, 0x50, flags, 0xff, 0xff, 0, 0, 0, 0});
  return b;
}

struct Heartbeat : Offload {
  explicit Heartbeat(sim::Chip& c) : Offload(c) { cliLogSetLevel(CLI_LOG_MODULE_OFFLOAD, 4); }
  ~Heartbeat() {
    cfg(enable(0, 1));
    cfg(enable(0, 2));
  }
  void cfg(Bytes m, uint32_t len = 0) {
    on([&] {
      uint8_t freeMsg = 0;
      EXPECT_EQ(PwrSave_LowPowerHeartBeatMsgHandler(m.data(), len ? len : static_cast<uint32_t>(m.size()), &freeMsg),
                0u);
      EXPECT_EQ(freeMsg, 1);
    });
  }
  LphbConfig& hb() { return *PwrSave_GetLphbConfig(0); }
  PwrSaveBssTimers& timers() { return *PwrSave_GetBssTimers(0); }
  void bmps(bool on) {
    PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(0);
    if (on) p->uBssPsFlags |= BSS_PS_BMPS;
    else p->uBssPsFlags &= ~BSS_PS_BMPS;
  }
  void seconds(double s) { chip.run_for(static_cast<uint64_t>(sim::Clock::kTicksPerSecond * s)); }
  void job(void (*j)(tHalBssEntry*)) {
    on([&] { j(&bss(0)); });
  }
  // The 544 indications the HAL received since `mark`.
  size_t indications(uint32_t mark) {
    const std::vector<uint32_t> ids = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
    return static_cast<size_t>(std::count(ids.begin(), ids.end(), LPHB_IND_MSG));
  }
  void udp_setup(uint16_t interval = 30, uint16_t timeout = 10) {
    cfg(udp_params(interval, timeout));
    cfg(filter(5, 2, {0x4f, 0x4b}));
    cfg(enable(1, 1));
  }
  uint32_t server_udp(const Bytes& payload, uint16_t sport = kServerPort, uint32_t optWords = 0) {
    return receive(data_frame(kMe, kApMac, udp4(sport, kOwnPort, payload, 0, optWords)));
  }
};

// UDP every 30 s of virtual time (TSF period 30,720,000 us): a 30-byte IPv4 datagram
// from the own port to the server, TTL 64, payload FF 0F, both checksums good.
FW_TEST(LowPowerHeartBeat, UdpHeartbeatOnTheAir) {
  Heartbeat N(chip);
  N.bmps(true);
  N.udp_setup();
  EXPECT_TRUE(N.hb().udpEnabled);
  EXPECT_EQ(N.hb().lphbId, 0x5a);
  EXPECT_EQ(N.timers().hbUdpGenerate.uPeriodUs, 30720000u);
  EXPECT_TRUE(N.rec().dpuRxRouting & 0x10);
  EXPECT_EQ(PwrSave_GetOffloadFlags(0) & 4, 4u);
  N.sent();
  N.seconds(29.0);
  EXPECT_TRUE(N.sent().empty());
  N.seconds(2.0);
  std::vector<sim::TxFrame> out = N.sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(dissect(out[0].frame,
                    "-o udp.check_checksum:TRUE -e wlan.fc.tods -e wlan.ra -e wlan.ta -e wlan.da -e ip.src -e ip.dst "
                    "-e ip.ttl -e ip.len -e ip.checksum.status -e udp.srcport -e udp.dstport -e udp.length "
                    "-e udp.checksum.status -e data.data"),
            "1,02:00:00:00:5b:00,02:00:00:00:5b:01,02:6a:00:00:00:77,192.168.1.10,192.168.1.1,64,30,1,5000,7000,10,1,"
            "ff0f");
  EXPECT_EQ(N.hb().udpAck, LPHB_ACK_PENDING);
  EXPECT_EQ(N.timers().hbUdpTimeout.uPeriodUs, 10u * LPHB_TSF_US_PER_S);
  // No answer: the timeout wakes the host once.
  const uint32_t mark = slm_test::history_mark();
  N.seconds(10.5);
  EXPECT_EQ(N.indications(mark), 1u);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// The server's UDP answers: the filter bytes at the filter offset stop the timeout;
// a different payload is consumed and leaves the ack pending; other ports and
// filters reaching past the datagram go on to the host.
FW_TEST(LowPowerHeartBeat, UdpAnswers) {
  struct Case {
    const char* what;
    Bytes payload;
    uint16_t sport;
    uint32_t optWords;
    bool consumed;
    uint8_t ack;
  };
  const Case cases[] = {
      {"filter bytes at offset 2", {1, 2, 0x4f, 0x4b, 9}, kServerPort, 0, true, LPHB_ACK_DONE},
      {"behind IPv4 options", {1, 2, 0x4f, 0x4b}, kServerPort, 2, true, LPHB_ACK_DONE},
      {"different payload", {1, 2, 0x4f, 0x4c, 9}, kServerPort, 0, true, LPHB_ACK_PENDING},
      {"another source port", {1, 2, 0x4f, 0x4b}, 7001, 0, false, LPHB_ACK_PENDING},
      {"filter past the datagram", {1, 2, 0x4f}, kServerPort, 0, false, LPHB_ACK_PENDING},
  };
  Heartbeat N(chip);
  N.udp_setup();
  for (const Case& c : cases) {
    N.job(PwrSave_LphbUdpGenerateJob);
    ASSERT_EQ(N.sent().size(), 1u) << c.what;
    N.to_host();
    N.server_udp(c.payload, c.sport, c.optWords);
    EXPECT_EQ(N.to_host(), c.consumed ? 0u : 1u) << c.what;
    EXPECT_EQ(N.hb().udpAck, c.ack) << c.what;
    EXPECT_EQ(N.timers().hbUdpTimeout.bStarted != 0, c.ack == LPHB_ACK_PENDING) << c.what;
    const uint32_t mark = slm_test::history_mark();
    N.job(PwrSave_LphbUdpTimeoutJob);
    EXPECT_EQ(N.indications(mark), c.ack == LPHB_ACK_PENDING ? 1u : 0u) << c.what;
    EXPECT_EQ(N.bmu().check_ownership(), "") << c.what;
  }
}

// TCP: a 52-byte IPv4 + TCP segment (URG and PSH, window 65535, twelve NOPs), the
// same sequence number in every one; ACK|PSH answers, SYN|ACK goes to the host.
FW_TEST(LowPowerHeartBeat, TcpHeartbeatAndAnswers) {
  Heartbeat N(chip);
  N.cfg(tcp_params(20, 5, 0x11223344));
  N.cfg(enable(1, 2));
  EXPECT_TRUE(N.hb().tcpEnabled);
  EXPECT_FALSE(N.hb().udpEnabled);
  EXPECT_EQ(N.timers().hbTcpGenerate.uPeriodUs, 20u * LPHB_TSF_US_PER_S);
  N.sent();
  N.job(PwrSave_LphbTcpGenerateJob);
  N.job(PwrSave_LphbTcpGenerateJob);
  std::vector<sim::TxFrame> out = N.sent();
  ASSERT_EQ(out.size(), 2u);
  const char* fields =
      "-o tcp.check_checksum:TRUE -e wlan.fc.tods -e wlan.da -e ip.len -e ip.ttl -e ip.checksum.status -e tcp.srcport "
      "-e tcp.dstport -e tcp.seq_raw -e tcp.ack_raw -e tcp.hdr_len -e tcp.flags -e tcp.window_size_value "
      "-e tcp.checksum.status -e tcp.urgent_pointer -e tcp.len";
  const std::string want = "1,02:6a:00:00:00:77,52,64,1,5000,7000,287454020,0,32,0x0028,65535,1,0,0";
  EXPECT_EQ(dissect(out[0].frame, fields), want);
  EXPECT_EQ(dissect(out[1].frame, fields), want);
  ASSERT_GE(out[0].frame.size(), 24u + 8 + 52);
  EXPECT_EQ(Bytes(out[0].frame.end() - 12, out[0].frame.end()), Bytes(12, 0x01)) << "twelve NOP options";
  EXPECT_EQ(N.hb().tcpAck, LPHB_ACK_PENDING);
  // Unanswered: the TCP timeout wakes the host once.
  uint32_t mark = slm_test::history_mark();
  N.job(PwrSave_LphbTcpTimeoutJob);
  EXPECT_EQ(N.indications(mark), 1u);
  EXPECT_TRUE(wlan_test::logged("LPHB: TCP NOT ACKED(timedout)"));
  N.job(PwrSave_LphbTcpGenerateJob);
  ASSERT_EQ(N.sent().size(), 1u);
  N.to_host();
  N.receive(data_frame(kMe, kApMac, tcp4(kServerPort, kOwnPort, 0x12)));  // SYN|ACK
  EXPECT_EQ(N.to_host(), 1u);
  EXPECT_EQ(N.hb().tcpAck, LPHB_ACK_PENDING);
  N.receive(data_frame(kMe, kApMac, tcp4(kServerPort, kOwnPort, 0x18)));  // ACK|PSH
  EXPECT_EQ(N.to_host(), 0u);
  EXPECT_EQ(N.hb().tcpAck, LPHB_ACK_DONE);
  EXPECT_FALSE(N.timers().hbTcpTimeout.bStarted);
  mark = slm_test::history_mark();
  N.job(PwrSave_LphbTcpTimeoutJob);
  EXPECT_EQ(N.indications(mark), 0u);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// The configuration's edges: both protocol bits enable UDP only; filters of 0 or 32
// bytes, a message shorter than its command's fields and command 6 change nothing;
// disabling stops both timers and clears the routing reason.
FW_TEST(LowPowerHeartBeat, Configuration) {
  Heartbeat N(chip);
  N.cfg(udp_params(30, 10));
  N.cfg(enable(1, 3));
  EXPECT_TRUE(N.hb().udpEnabled);
  EXPECT_FALSE(N.hb().tcpEnabled);
  N.cfg(filter(5, 0, {1, 2, 3}));
  EXPECT_EQ(N.hb().udpFilterLen, 3u);
  N.cfg(filter(5, 0, Bytes(32, 7)));
  N.cfg(filter(5, 0, {}, 0xffffffff));
  N.cfg(filter(3, 0, Bytes(32, 7)));
  EXPECT_EQ(N.hb().udpFilterLen, 3u);
  EXPECT_EQ(N.hb().tcpFilterLen, 0u);
  Bytes shortParams = udp_params(99, 99);
  N.cfg(shortParams, 30);  // ends before the gateway address
  EXPECT_EQ(N.hb().udpInterval, 30u);
  Bytes shortFilter = filter(5, 0, Bytes(20, 9));
  N.cfg(shortFilter, 30);  // ends inside the filter bytes
  EXPECT_EQ(N.hb().udpFilterLen, 3u);
  // A 16-byte message holds a command but none of its fields: refused with a log; a
  // shorter one is not even read.
  N.cfg(enable(0, 1), 15);
  EXPECT_FALSE(wlan_test::logged("LPHB: refused command 1"));
  N.cfg(enable(0, 1), 16);
  EXPECT_TRUE(wlan_test::logged("LPHB: refused command 1 (bss 0, length 16)"));
  EXPECT_TRUE(N.hb().udpEnabled);
  N.cfg(cfg_msg(6));
  N.cfg(enable(0, 1));
  EXPECT_FALSE(N.hb().udpEnabled);
  EXPECT_FALSE(N.timers().hbUdpGenerate.bStarted);
  EXPECT_FALSE(N.timers().hbUdpTimeout.bStarted);
  EXPECT_FALSE(N.rec().dpuRxRouting & 0x10);
  EXPECT_EQ(N.hb().udpInterval, 30u) << "the parameters survive a disable";
}

// The heartbeats' descriptors: type 0x19, the peer's DPU signature and descriptor
// index, header offset 44, header length 24 (26 for a QoS peer), the BSS's peer
// station; MPDU length header + 2-byte payload + 36 for UDP, header + 60 for TCP; data
// offset 44 + header length, plus 2 for the UDP heartbeat of a QoS peer.
FW_TEST(LowPowerHeartBeat, HeartbeatDescriptors) {
  Heartbeat N(chip);
  N.udp_setup();
  N.cfg(tcp_params(20, 5, 1));
  N.cfg(enable(1, 2));
  N.sent();
  for (const bool qos : {false, true}) {
    SCOPED_TRACE(qos ? "QoS peer" : "non-QoS peer");
    if (qos) N.sta(kAp).flags |= 0x10;
    const uint32_t hdr = qos ? 26 : 24;
    struct Row {
      const char* what;
      void (*job)(tHalBssEntry*);
      uint32_t mpdu, dataOffset;
    } rows[] = {{"UDP", PwrSave_LphbUdpGenerateJob, hdr + 2 + 36, 44 + hdr + (qos ? 2 : 0)},
                {"TCP", PwrSave_LphbTcpGenerateJob, hdr + 60, 44 + hdr}};
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      N.job(r.job);
      std::vector<sim::TxFrame> out = N.sent();
      ASSERT_EQ(out.size(), 1u);
      auto w = [&](uint32_t n) {
        uint32_t v = 0;
        std::memcpy(&v, out[0].bd_bytes.data() + 4 * n, 4);
        return v;
      };
      EXPECT_EQ(out[0].bd_bytes[3], 0x19);
      EXPECT_EQ(w(0) >> 21 & 7, N.sta(kAp).signature & 7u) << "DPU signature";
      EXPECT_EQ(out[0].bd_bytes[0x17], N.sta(kAp).dpuIdx) << "DPU descriptor index";
      EXPECT_EQ(w(4) >> 12 & 3, qos ? 2u : 1u);
      EXPECT_EQ(w(5) >> 7 & 0x1f, qos ? 0u : 8u);
      EXPECT_EQ(w(5) >> 12 & 3, 1u);
      EXPECT_EQ(w(5) >> 16 & 0xff, N.bss(0).peerStaIdx);
      EXPECT_EQ(w(3) >> 16 & 0xff, 44u) << "header offset";
      EXPECT_EQ(w(3) >> 24, hdr) << "header length";
      EXPECT_EQ(w(4) >> 16, r.mpdu) << "MPDU length";
      EXPECT_EQ(w(3) >> 7 & 0x1ff, r.dataOffset) << "data offset";
    }
    EXPECT_EQ(N.bmu().check_ownership(), "");
  }
}

// Frames the answer check refuses before reading past the frame: an IHL below 5, a
// frame that ends inside the UDP header, a group-addressed frame, and a heartbeat
// that is disabled.
FW_TEST(LowPowerHeartBeat, ReceiveBounds) {
  Heartbeat N(chip);
  N.udp_setup();
  N.to_host();
  Bytes bad = udp4(kServerPort, kOwnPort, {1, 2, 0x4f, 0x4b}, 0);
  bad[8] = 0x44;  // IHL 4
  N.receive(data_frame(kMe, kApMac, bad));
  Bytes cut = udp4(kServerPort, kOwnPort, {}, 0);
  cut.resize(8 + 20 + 6);
  N.receive(data_frame(kMe, kApMac, cut));
  EXPECT_EQ(N.to_host(), 2u);
  N.cfg(enable(0, 1));
  N.server_udp({1, 2, 0x4f, 0x4b});
  EXPECT_EQ(N.to_host(), 1u);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// The data-path changes send 544 with events 2 and 3 while a heartbeat is enabled,
// nothing without one.
FW_TEST(LowPowerHeartBeat, DataPathIndications) {
  Heartbeat N(chip);
  uint32_t mark = slm_test::history_mark();
  N.on([] { PwrSave_LphbDataPathInd(1); });
  EXPECT_EQ(N.indications(mark), 0u);
  N.udp_setup();
  mark = slm_test::history_mark();
  N.on([] {
    slmRxWqRemoveFwFromDataPath(SLM_FWDP_COEX);
    slmRxWqPlaceFwInDataPath(SLM_FWDP_COEX);
  });
  N.chip.run_until_idle();
  EXPECT_EQ(N.indications(mark), 2u);
}

// The host port: message 211 reaches the firmware through the HAL (answer 212 per
// command), a 32-byte filter answers 5, command 7 answers 0; the UDP timeout wakes
// the host with 213 {BSS, session, UDP, no answer}, the data-path changes with 213
// events 2 and 3.
FW_TEST(LowPowerHeartBeat, HostPort) {
  Heartbeat N(chip);
  N.bmps(true);
  auto host = [&](const Bytes& m) {
    N.rig.send(m);
    N.chip.run_until_idle();
    return N.rig.apps.read_packets(N.rig.wlan);
  };
  auto req = [](uint16_t cmd, uint32_t bodyLen) {
    Bytes m = wlan_test::hal_msg(HAL_LPHB_CFG_REQ, 11 + bodyLen);
    m[8] = 0x21;  // session
    std::memcpy(&m[9], &cmd, 2);
    return m;
  };
  // The answer's status, or -1 when none came.
  auto status = [](const std::vector<Bytes>& answers) {
    for (const Bytes& p : answers)
      if (p.size() >= HAL_LPHB_CFG_RSP_LEN && (p[0] | p[1] << 8) == HAL_LPHB_CFG_RSP && p[8] == 0x21) {
        uint32_t st = 0;
        std::memcpy(&st, &p[9], 4);
        return static_cast<int>(st);
      }
    return -1;
  };
  // Every request is the handler's to free, whatever its answer.
  auto free_buffers = [] {
    uint32_t n = 0;
    for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) n += WCONN_Util_PoolFreeCount(p);
    return n;
  };
  const uint32_t free_at_start = free_buffers();
  Bytes udp = req(4, 22);
  put<uint32_t>(udp, 11, kOwn);
  put<uint32_t>(udp, 15, kServer);
  put<uint16_t>(udp, 19, kOwnPort);
  put<uint16_t>(udp, 21, kServerPort);
  put<uint16_t>(udp, 23, 30);
  put<uint16_t>(udp, 25, 10);
  std::memcpy(&udp[27], kGw, 6);
  EXPECT_EQ(status(host(udp)), 0);
  Bytes flt = req(5, 8 + 2);
  put<uint32_t>(flt, 11, 2);
  put<uint32_t>(flt, 15, 2);
  flt[19] = 0x4f;
  flt[20] = 0x4b;
  EXPECT_EQ(status(host(flt)), 0);
  Bytes big = req(5, 8 + 32);
  put<uint32_t>(big, 15, 32);
  EXPECT_EQ(status(host(big)), 5);
  EXPECT_EQ(status(host(req(7, 0))), 0);
  Bytes cut = wlan_test::hal_msg(HAL_LPHB_CFG_REQ, 9);  // shorter than its command
  cut[8] = 0x21;
  EXPECT_EQ(status(host(cut)), 5);
  EXPECT_EQ(free_buffers(), free_at_start);
  Bytes on = req(1, 2);
  on[11] = 1;
  on[12] = 1;
  EXPECT_EQ(status(host(on)), 0);
  EXPECT_EQ(N.hb().udpInterval, 30u);
  EXPECT_EQ(N.hb().udpDstIp, kServer);
  EXPECT_EQ(N.hb().udpFilterLen, 2u);
  EXPECT_EQ(N.hb().lphbId, 0x21);
  EXPECT_TRUE(N.hb().udpEnabled);
  auto indications = [&](std::vector<Bytes> packets) {
    std::vector<Bytes> out;
    for (const Bytes& p : packets)
      if (p.size() >= HAL_LPHB_IND_LEN && (p[0] | p[1] << 8) == HAL_LPHB_IND)
        out.push_back(Bytes(p.begin() + 8, p.begin() + 12));
    return out;
  };
  N.seconds(30.5 + 10.5);
  std::vector<Bytes> ind = indications(N.rig.apps.read_packets(N.rig.wlan));
  ASSERT_EQ(ind.size(), 1u);
  EXPECT_EQ(ind[0], (Bytes{0, 0x21, LPHB_PROTO_UDP, LPHB_EVT_TIMEOUT}));
  N.on([] {
    slmRxWqRemoveFwFromDataPath(SLM_FWDP_COEX);
    slmRxWqPlaceFwInDataPath(SLM_FWDP_COEX);
  });
  N.chip.run_until_idle();
  ind = indications(N.rig.apps.read_packets(N.rig.wlan));
  ASSERT_EQ(ind.size(), 2u);
  EXPECT_EQ(ind[0], (Bytes{0, 0x21, 0, LPHB_EVT_OUT_OF_DATA_PATH}));
  EXPECT_EQ(ind[1], (Bytes{0, 0x21, 0, LPHB_EVT_IN_DATA_PATH}));
}

}  // namespace
