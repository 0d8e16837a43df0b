// The low-power heartbeat: configuration, the send and timeout jobs, the UDP and TCP
// heartbeat frames, the server's answer on the receive path and indication 544.
#include "pwrsave_lphb.h"

#include <cstring>

#include "cli_log.h"
#include "corex_timer.h"
#include "dalsys.h"
#include "hal_bmu.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_power_msgs.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_dma.h"
#include "pwrsave_engine.h"
#include "pwrsave_offload.h"
#include "pwrsave_timer.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "slm_tx.h"
#include "wconn_util.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {

constexpr uint32_t kLog = CLI_LOG_MODULE_OFFLOAD;
constexpr uint32_t kRegNextFreeBd = 0xFB81082C;
constexpr uint32_t kTxWq = 6;
// The UDP heartbeat has 128 - 44 = 84 bytes left behind this offset in g_bd. Its longest frame
// needs 66: a 26-byte header, 2 pad bytes, 8 of LLC/SNAP and 30 of IPv4.
constexpr uint32_t kTxHdrOff = 44;
constexpr uint32_t kMaxSta = 41;
constexpr uint32_t kRetryMs = 5;
constexpr uint8_t kJobForward = 12;
// Job types travel in the low four bits of job byte 5, so a new one must stay below 16.
constexpr uint8_t kTypeUdpGen = 9, kTypeUdpTimeout = 10, kTypeTcpTimeout = 11, kTypeTcpGen = 13;
constexpr uint8_t kSnapIpv4[8] = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x08, 0x00};
constexpr uint8_t kUdpPayload[2] = {0xff, 0x0f};
constexpr uint32_t kUdpHdrBytes = 28;  // IPv4 + UDP headers
constexpr uint32_t kTcpHdrBytes = 52;  // IPv4 + TCP headers with twelve option bytes
// TCP flags of the server's answer.
constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10, kEce = 0x40, kCwr = 0x80;

// Indexed by BSS. The host's commands fill the parameters; the send, timeout and receive paths
// share the ack states.
LphbConfig g_cfg[SLM_NUM_BSS];
// Scratch image of the UDP send, cleared and rebuilt for each frame.
uint8_t g_bd[128];
// The TCP frame's BD image in chip RAM (the DMA copy reads it): the 128-byte
// descriptor area and the frame behind it; taken from the heap by the first TCP send
// (job context).
constexpr uint32_t kTcpImageLen = 256;
uint8_t* g_tcpImage;
// The DMA copy that takes an answer off its queue writes here: 2048 bytes of chip RAM
// from the heap, taken when UDP is first enabled (the answers arrive in interrupt
// context, which may not allocate).
uint8_t* g_rxCopy;
// One view for the receive path, overwritten by each frame examined, so the handler must not be
// entered again while it runs.
PwrSaveRxView g_view;

// The st and ld helpers use the processor's byte order and tolerate unaligned addresses; the be
// helpers work in network order.
void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint16_t ld16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put_be16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put_be32(uint8_t* p, uint32_t v) {
  put_be16(p, v >> 16);
  put_be16(p + 2, v);
}
uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
// Writes `n` air-order bytes at offset `at` of a BD image in the stored order (every
// 32-bit word byte-reversed).
void put_stored(uint8_t* base, uint32_t at, const uint8_t* air, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) PwrSave_StoredByte(base, at + i) = air[i];
}

bool bss_ok(const tHalBssEntry* bss) {
  // The range check comes first because the index is then used to look up the BSS.
  return bss->bssIdx < SLM_NUM_BSS && hal_table::bss_valid(halGetMacContext(), bss->bssIdx);
}
bool sta_ok(uint32_t staIdx) { return staIdx < kMaxSta && hal_table::sta_valid(halGetMacContext(), staIdx); }
// Both bits are needed: bit 0, tested elsewhere as the entry's validity, and bit 4. A station with
// only one of them gets the 24-byte header.
bool sta_qos(const tHalStaEntry* sta) { return (sta->flags & 0x11) == 0x11; }
bool keys_installed(const tHalBssEntry* bss) { return gHalPowerParams.bss[bss->bssIdx].keyState[1] != 0; }

PwrSaveBssTimers* timers(const tHalBssEntry* bss) { return PwrSave_GetBssTimers(bss->bssIdx); }

// Starts a protocol's periodic TSF timer `seconds` from now.
void start_timer(tHalBssEntry* bss, PwrSaveDalTimer* t, uint32_t seconds, PwrSaveTimerHandler cb, const char* fmt) {
  const uint32_t periodUs = seconds * LPHB_TSF_US_PER_S;
  cliLogPrintf(kLog, 3, fmt, static_cast<int>(seconds), static_cast<int>(periodUs));
  // A zero period starts nothing. Intervals are zero until command 2 or 4 sets them, so the host
  // has to send the parameters before the enable command.
  if (!t || !periodUs) return;
  // The first expiry is one period after the current TSF, and the timer then repeats with that
  // period.
  CorexDalTsfBasedPeriodicTimer_Start(t, PwrSave_GetBssTsf(bss) + periodUs, periodUs, cb, bss);
}
void stop_timer(PwrSaveDalTimer* t) {
  if (t) PwrSave_NtbttTimerUnregister(t);
}

void update_routing(uint32_t bssIdx) {
  PwrSave_OffloadUpdateRouting(bssIdx);
}

// Posts a TSF timer's job 27 (interrupt context).
void post_timer_job(void* arg, uint8_t type, const char* unknown, const char* invalid) {
  const tHalBssEntry* bss = static_cast<const tHalBssEntry*>(arg);
  if (!bss) {
    cliLogPrintf(kLog, 1, "%s", unknown);
    return;
  }
  // Checked at expiry because the BSS may have gone since the timer was started.
  if (!bss_ok(bss)) {
    cliLogPrintf(kLog, 1, "%s", invalid);
    return;
  }
  uint8_t job[SLM_JOB_LEN] = {PWRSAVE_TIMER_JOB};
  job[4] = bss->bssIdx;
  job[5] = type & 0x0f;
  // The result is not used: the timer is periodic, so a lost job is followed by another at the
  // next expiry.
  slmJobPost(job, 1);
}

// Indication 544 through the forward-to-HAL job; 2 when no command buffer is free.
uint32_t send_ind(const LphbConfig& c, uint8_t bssIdx, uint8_t protocol, uint8_t event) {
  if (!WCONN_Util_IsBufferAvailable(SLM_JOB_LEN)) return 2;
  void* mem = nullptr;
  WCONN_Util_CommandBufferMalloc(SLM_JOB_LEN, &mem);
  uint8_t* job = static_cast<uint8_t*>(mem);
  std::memset(job, 0, SLM_JOB_LEN);
  job[0] = kJobForward;
  uint8_t* m = job + 4;
  // The message begins at job byte 4 with an 8-byte header; the four indication bytes follow it.
  st16(m, LPHB_IND_MSG);
  st16(m + 2, LPHB_IND_LEN);
  st16(m + 4, 1);
  m[8] = c.lphbId;
  m[9] = bssIdx;
  m[10] = protocol;
  m[11] = event;
  // The result is kept because the buffer is freed whether or not the post succeeded.
  const uint32_t r = slmJobPost(job, 1);
  WCONN_Util_CommandBufferFree(mem);
  return r;
}

// The descriptor fields the heartbeats share with the ARP reply (`peer` null: no
// encryption fields): header offset 44, header length 24 or 26 (QoS), queue and
// destination station; the MPDU length and the data offset are the caller's.
void fill_descriptor(uint8_t* b, const tHalStaEntry* peer, bool qos, uint8_t destSta) {
  b[3] = 0x19;
  if (peer) {
    // Only the low three bits of the signature fit the field.
    PwrSave_SetBdBits(b, 0, 21, 3, peer->signature & 7);
    b[0x17] = peer->dpuIdx;
  }
  PwrSave_SetBdBits(b, 4, 12, 2, qos ? 2 : 1);
  PwrSave_SetBdBits(b, 5, 7, 5, qos ? 0 : 8);
  PwrSave_SetBdBits(b, 5, 12, 2, 1);
  // The destination is a station table index, not an address; the MAC addresses are in the frame
  // itself.
  PwrSave_SetBdBits(b, 5, 16, 8, destSta);
  PwrSave_SetBdBits(b, 3, 16, 8, kTxHdrOff);
  PwrSave_SetBdBits(b, 3, 24, 8, qos ? 26 : 24);
}

// The checks of a send: the BSS and its peer; null peer when the send stops.
tHalStaEntry* send_peer(tHalBssEntry* bss) {
  if (!bss) {
    cliLogPrintf(kLog, 1, "LowPowerHeartBeatReplyTimer :Unknown Bss Ctxt");
    return nullptr;
  }
  if (!bss_ok(bss)) {
    cliLogPrintf(kLog, 1, "LowPowerHeartBeatReplyTimer :Invalid Bss Indx");
    return nullptr;
  }
  if (!sta_ok(bss->peerStaIdx)) {
    cliLogPrintf(kLog, 1, "LowPowerHeartBeatReplyTimer :Invalid Sta Indx");
    return nullptr;
  }
  // Points into the live station table, so the result is not the caller's to free.
  return &hal_table::g_sta[bss->peerStaIdx];
}

// The 802.11 data header to the access point, then LLC/SNAP, in air order; returns
// the header length.
uint32_t frame_header(uint8_t* h, const tHalBssEntry* bss, const tHalStaEntry& peer, const uint8_t gw[6]) {
  const bool qos = sta_qos(&peer);
  const uint32_t len = qos ? 26 : 24;
  // Duration, sequence control and the QoS control bytes stay zero.
  std::memset(h, 0, len);
  // Frame control for a QoS data frame or a plain data frame.
  h[0] = qos ? 0x88 : 0x08;
  // 0x01 is To-DS. 0x40, the protected-frame bit, is set only when the BSS has keys, giving 0x41
  // instead of 0x01.
  h[1] = static_cast<uint8_t>(0x01 | (keys_installed(bss) ? 0x40 : 0));
  // With To-DS set, the three addresses are the access point, this station and the final
  // destination, here the configured gateway.
  std::memcpy(h + 4, peer.bssid, 6);
  std::memcpy(h + 10, hal_table::g_sta[bss->selfStaIdx].mac, 6);
  std::memcpy(h + 16, gw, 6);
  // The callers place LLC/SNAP themselves, because the UDP frame pads a QoS header by two bytes
  // and the TCP frame does not.
  return len;
}

// The IPv4 header: total length `total`, protocol `proto`.
void ipv4_header(uint8_t* ip, uint32_t total, uint8_t proto, uint32_t src, uint32_t dst) {
  std::memset(ip, 0, 20);
  // Version 4 with a header of five words, so there are no IP options.
  ip[0] = 0x45;
  put_be16(ip + 2, total);
  ip[8] = 64;
  ip[9] = proto;
  put_be32(ip + 12, src);
  put_be32(ip + 16, dst);
  // Last, since the sum covers all the fields above.
  put_be16(ip + 10, PwrSave_LphbChecksum(ip, 20, LPHB_SUM_IPV4));
}

// The 5 ms power-down retry after a heartbeat left.
void start_retry() {
  CorexTimer_Start(&gPwrSaveGlobalCtx.retryTimer, kRetryMs, 0, 0, 1, PwrSave_RetryTimerHandler, nullptr);
}

uint32_t sum16(uint32_t s, const uint8_t* p, uint32_t n) {
  // Adds big-endian 16-bit words without folding the carries. An odd last byte counts as the high
  // half of a word: 12 34 56 gives 0x1234 + 0x5600 = 0x6834.
  for (uint32_t i = 0; i + 1 < n; i += 2) s += be16(p + i);
  if (n & 1) s += static_cast<uint32_t>(p[n - 1]) << 8;
  return s;
}

// The generate and timeout jobs' BSS checks.
bool job_bss_ok(const tHalBssEntry* bss) {
  if (!bss) {
    cliLogPrintf(kLog, 1, "LPHB : NULL BSS context");
    return false;
  }
  if (!bss_ok(bss)) {
    cliLogPrintf(kLog, 1, "LPHB : Invalid BSS context");
    return false;
  }
  return true;
}

void timeout_job(tHalBssEntry* bss, bool udp) {
  if (!job_bss_ok(bss)) return;
  LphbConfig& c = g_cfg[bss->bssIdx];
  const uint8_t ack = udp ? c.udpAck : c.tcpAck;
  cliLogPrintf(kLog, 3, "LPHB: ackStatus=%d ", ack);
  // Still pending means no accepted answer came since the send, so the host is told.
  if (ack == LPHB_ACK_PENDING) {
    cliLogPrintf(kLog, 2, udp ? "LPHB: UDP NOT ACKED(timedout)" : "LPHB: TCP NOT ACKED(timedout)");
    const uint8_t enabled = udp ? c.udpEnabled : c.tcpEnabled;
    // The protocol is reported as 0 if the heartbeat was disabled between the send and this job.
    const uint8_t proto = enabled ? (udp ? LPHB_PROTO_UDP : LPHB_PROTO_TCP) : 0;
    if (send_ind(c, c.bssIdx, proto, LPHB_EVT_TIMEOUT) != 0) cliLogPrintf(kLog, 1, "LPHB: slmJobPost Failed");
  } else if (ack == LPHB_ACK_DONE) {
    cliLogPrintf(kLog, 3, udp ? "LPHB: UDP ACKED" : "LPHB: TCP ACKED");
  }
  // The timer is periodic, so it is stopped after its first expiry to act once per heartbeat. The
  // next send starts it again.
  if (PwrSaveBssTimers* t = timers(bss)) stop_timer(udp ? &t->hbUdpTimeout : &t->hbTcpTimeout);
}

}  // namespace

LphbConfig* PwrSave_GetLphbConfig(uint32_t bssIdx) { return bssIdx < SLM_NUM_BSS ? &g_cfg[bssIdx] : nullptr; }
bool PwrSave_LphbEnabled(uint32_t bssIdx) {
  return bssIdx < SLM_NUM_BSS && (g_cfg[bssIdx].udpEnabled || g_cfg[bssIdx].tcpEnabled);
}

// Returns the one's-complement checksum in processor order, for put_be16 to store. `ip` must point
// at a 20-byte IPv4 header without options, as the transport header is expected right behind it.
uint16_t PwrSave_LphbChecksum(const uint8_t* ip, uint32_t len, uint32_t kind) {
  uint32_t s = 0;
  if (kind == LPHB_SUM_IPV4) {
    // The sum runs over a copy with the checksum field zeroed, so the caller's header is not
    // changed.
    uint8_t h[20];
    std::memcpy(h, ip, 20);
    h[10] = h[11] = 0;
    s = sum16(0, h, 20);
  } else {
    if (len < 20) return 0;
    const uint32_t l4 = len - 20;
    // Offset of the checksum field within the transport header. The loop below skips it, so its
    // present content does not matter.
    const uint32_t sumAt = kind == LPHB_SUM_TCP ? 16 : 6;
    // The pseudo-header: both addresses from the IPv4 header, then the protocol number and the
    // transport length. For the UDP heartbeat, len is 30 and l4 is 10.
    s = sum16(s, ip + 12, 8);  // source and destination
    s += kind == LPHB_SUM_TCP ? 6u : 17u;
    s += l4;
    for (uint32_t i = 0; i + 1 < l4; i += 2)
      if (i != sumAt) s += be16(ip + 20 + i);
    if (l4 & 1) s += static_cast<uint32_t>(ip[20 + l4 - 1]) << 8;
  }
  while (s >> 16) s = (s & 0xffff) + (s >> 16);
  // The folding repeats because adding the carry can produce another one: 0x1FFFF becomes 0x10000,
  // then 0x0001, and the result is 0xFFFE.
  return static_cast<uint16_t>(~s);
}

// --- Configuration ------------------------------------------------------------------------
uint32_t PwrSave_LowPowerHeartBeatMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg) {
  *freeMsg = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  // The command word at bytes 14 and 15 is the last thing read before the command's own length is
  // checked.
  if (len < 16) return 0;
  const uint8_t bssIdx = m[8];
  const uint16_t cmd = ld16(m + 14);
  LphbConfig* c = PwrSave_GetLphbConfig(bssIdx);
  tHalBssEntry* bss = bssIdx < SLM_NUM_BSS ? halBssTableGetBssInfo(bssIdx) : nullptr;
  // The bytes each command reads.
  static const uint32_t kNeeds[6] = {0, 18, 44, 24, 38, 24};
  // The command range is tested before it indexes kNeeds. Command 2 reads up to byte 43 and so
  // needs 44 bytes; the filter commands need 24 before their filter bytes.
  if (!c || !bss || cmd == 0 || cmd > 5 || len < kNeeds[cmd]) {
    if (cmd >= 1 && cmd <= 5) cliLogPrintf(kLog, 1, "LPHB: refused command %d (bss %d, length %d)", cmd, bssIdx, len);
    return 0;
  }
  PwrSaveBssTimers* t = timers(bss);
  switch (cmd) {
    case 1: {
      // Bit 0 selects UDP and bit 1 TCP. With both set, only the UDP branch is taken, so enabling
      // both protocols takes two commands.
      const bool udp = m[17] & 1, tcp = m[17] & 2;
      if (m[16] == 1) {
        cliLogPrintf(kLog, 2, "LPHB: Enable Low Power HeartBeat with Configuration ");
        if (udp || tcp) {
          // Saved because later indications carry this identifier and BSS index back to the host.
          c->lphbId = m[12];
          c->bssIdx = bssIdx;
        }
        if (udp) {
          // Allocated once and kept across disabling. If it fails, UDP is still enabled, but the
          // receive path leaves the answers to the host.
          if (!g_rxCopy && DALSYS_Malloc(PWRSAVE_DMA_FRAME_MAX, reinterpret_cast<void**>(&g_rxCopy)) != DAL_SUCCESS)
            g_rxCopy = nullptr;
          c->udpEnabled = 1;
          if (t) {
            // Both timers are stopped first, so that enabling again restarts the cycle with the
            // current interval and no old timeout left running.
            stop_timer(&t->hbUdpTimeout);
            stop_timer(&t->hbUdpGenerate);
            start_timer(bss, &t->hbUdpGenerate, c->udpInterval, PwrSave_LphbUdpGenerateTimerCb,
                        "LPHB: Start UDP Generate timer %d %d\n");
          }
        } else if (tcp) {
          c->tcpEnabled = 1;
          if (t) {
            stop_timer(&t->hbTcpTimeout);
            stop_timer(&t->hbTcpGenerate);
            start_timer(bss, &t->hbTcpGenerate, c->tcpInterval, PwrSave_LphbTcpGenerateTimerCb,
                        "LPHB: Start TCP Generate timer %d %d\n");
          }
        }
      } else if (m[16] == 0) {
        if (udp) {
          if (t) {
            stop_timer(&t->hbUdpTimeout);
            stop_timer(&t->hbUdpGenerate);
          }
          // A generate job already queued finds this flag cleared and sends nothing.
          c->udpEnabled = 0;
        } else if (tcp) {
          c->tcpEnabled = 0;
          if (t) {
            stop_timer(&t->hbTcpTimeout);
            stop_timer(&t->hbTcpGenerate);
          }
        }
      }
      // Comes after the enable flags have changed, and also runs when byte 16 is neither 0 nor 1.
      update_routing(bssIdx);
      break;
    }
    case 2:
      cliLogPrintf(kLog, 2, "LPHB: Adding  Tcp Params to Firmware Configuration");
      c->tcpTimeout = ld16(m + 16);
      // Ports and addresses are kept in processor order. The frame builders convert them to
      // network order, and the receive path compares them with values already converted back.
      c->tcpSrcPort = ld16(m + 20);
      c->tcpDstPort = ld16(m + 22);
      c->tcpSrcIp = ld32(m + 24);
      c->tcpDstIp = ld32(m + 28);
      std::memcpy(c->tcpGwMac, m + 32, 6);
      c->tcpInterval = ld16(m + 38);
      // The TCP send uses this number as it is and does not advance it, so heartbeats repeat it
      // until it is set again.
      c->tcpSeq = ld32(m + 40);
      break;
    case 3: {
      cliLogPrintf(kLog, 2, "LPHB: Adding Tcp Filter to Firmware Configuration");
      const uint32_t n = ld32(m + 20);
      // Bounding n first also keeps 24 + n from wrapping. A filter of 10 bytes needs a message of
      // at least 34; a refused filter leaves the earlier one in place.
      if (n == 0 || n >= LPHB_FILTER_MAX || len < 24 + n) break;
      c->tcpFilterLen = n;
      std::memcpy(c->tcpFilter, m + 24, n);
      break;
    }
    case 4:
      cliLogPrintf(kLog, 2, "LPHB: Adding Udp Params to Firmware Configuration");
      // A new interval takes effect at the next enable, as a running generate timer keeps its
      // period. The timeout is read at each send.
      c->udpInterval = ld16(m + 16);
      c->udpTimeout = ld16(m + 18);
      c->udpSrcPort = ld16(m + 20);
      c->udpDstPort = ld16(m + 22);
      c->udpSrcIp = ld32(m + 24);
      c->udpDstIp = ld32(m + 28);
      std::memcpy(c->udpGwMac, m + 32, 6);
      break;
    case 5: {
      cliLogPrintf(kLog, 2, "LPHB: Adding Udp Filter to Firmware Configuration");
      const uint32_t n = ld32(m + 20);
      if (n == 0 || n >= LPHB_FILTER_MAX || len < 24 + n) break;
      // Not checked here; the receive path tests offset and length against each datagram.
      c->udpFilterOffset = ld32(m + 16);
      c->udpFilterLen = n;
      std::memcpy(c->udpFilter, m + 24, n);
      break;
    }
    default: break;
  }
  return 0;
}

// --- Timers and jobs ----------------------------------------------------------------------
void PwrSave_LphbUdpGenerateTimerCb(void* bss) {
  post_timer_job(bss, kTypeUdpGen, "LowPowerHeartBeatTimer :Unknown Bss Ctxt",
                 "LowPowerHeartBeatTimer :Invalid Bss Indx");
}
void PwrSave_LphbTcpGenerateTimerCb(void* bss) {
  post_timer_job(bss, kTypeTcpGen, "LowPowerHeartBeatTimer :Unknown Bss Ctxt",
                 "LowPowerHeartBeatTimer :Invalid Bss Indx");
}
void PwrSave_LphbUdpTimeoutTimerCb(void* bss) {
  post_timer_job(bss, kTypeUdpTimeout, "LowPowerHeartBeatTimer UDP TimeOut: Unknown Bss Ctxt",
                 "LowPowerHeartBeatTimer UDP TimeOut: Invalid Bss Indx");
}
void PwrSave_LphbTcpTimeoutTimerCb(void* bss) {
  post_timer_job(bss, kTypeTcpTimeout, "LowPowerHeartBeatTimer :Unknown Bss Ctxt",
                 "LowPowerHeartBeatTimer :Invalid Bss Indx");
}

void PwrSave_LphbUdpGenerateJob(tHalBssEntry* bss) {
  // Tested again because the heartbeat may have been disabled while the job was queued.
  if (job_bss_ok(bss) && g_cfg[bss->bssIdx].udpEnabled) PwrSave_PrepareLowPowerHeartBeatUdpReplyPacket(bss);
}
void PwrSave_LphbTcpGenerateJob(tHalBssEntry* bss) {
  if (job_bss_ok(bss) && g_cfg[bss->bssIdx].tcpEnabled) PwrSave_PrepareLowPowerHeartBeatTcpReplyPacket(bss);
}
void PwrSave_LphbUdpTimeoutJob(tHalBssEntry* bss) { timeout_job(bss, true); }
void PwrSave_LphbTcpTimeoutJob(tHalBssEntry* bss) { timeout_job(bss, false); }

// --- Frames -------------------------------------------------------------------------------
uint32_t PwrSave_PrepareLowPowerHeartBeatReplyTxBd(tHalStaEntry* peer, const LphbConfig* cfg, uint32_t payloadLen,
                                                   uint32_t protocol) {
  // The low 11 bits are the buffer descriptor index, and 0 means that none is free. The image is
  // built in g_bd; writing and pushing it is left to the caller.
  const uint32_t bd = WLAN_Util_RegRead(kRegNextFreeBd) & 0x7ff;
  halBmu_TraceCommand("PwrSave_PrepareLowPowerHeartBeatReplyTxBd", __LINE__, 0xDEAD, bd, 0xDEAD);
  if (!bd) {
    cliLogPrintf(kLog, 1, "Zero BdIdx in PwrSave_PrepareLowPowerHeartBeatReplyTxBd ");
    return 0;
  }
  uint8_t* b = g_bd;
  std::memset(b, 0, sizeof g_bd);
  // An invalid station is logged but does not stop the build: the descriptor then has a 24-byte
  // header and no encryption fields.
  const bool valid = peer && (peer->flags & 1);
  if (!valid) cliLogPrintf(kLog, 1, "\n(LOW POWER HEART BEAT) Invalid STA!!!\n");
  const bool qos = valid && sta_qos(peer);
  const uint32_t hdrLen = qos ? 26 : 24;
  const uint8_t bssIdx = peer ? peer->bssIdx : 0;
  fill_descriptor(b, valid ? peer : nullptr, qos, bssIdx < SLM_NUM_BSS ? hal_table::g_bss[bssIdx].peerStaIdx : 0);
  // The MPDU length adds 36 for LLC/SNAP (8) and the IPv4 and UDP headers (28), or 60 for TCP (8 +
  // 52). A two-byte UDP payload gives 62, or 64 with QoS. If the protocol is not enabled, the
  // length stays zero.
  if (protocol == LPHB_PROTO_UDP && cfg && cfg->udpEnabled)
    PwrSave_SetBdBits(b, 4, 16, 16, hdrLen + payloadLen + 36);
  else if (protocol == LPHB_PROTO_TCP && cfg && cfg->tcpEnabled)
    PwrSave_SetBdBits(b, 4, 16, 16, hdrLen + payloadLen + 60);
  // Where the body starts: 44 + 24 = 68, or 44 + 26 + 2 = 72 with QoS. The two pad bytes keep the
  // body on a word boundary and are not counted in the MPDU length.
  PwrSave_SetBdBits(b, 3, 7, 9, kTxHdrOff + hdrLen + (qos ? 2 : 0));
  return bd;
}

void PwrSave_PrepareLowPowerHeartBeatUdpReplyPacket(tHalBssEntry* bss) {
  tHalStaEntry* peer = send_peer(bss);
  if (!peer) return;
  const LphbConfig& c = g_cfg[bss->bssIdx];
  const uint32_t payload = sizeof kUdpPayload;
  // The header buffer is obtained before the descriptor, so a shortage of memory ends the send
  // before a descriptor index is read.
  if (!WCONN_Util_IsBufferAvailable(kUdpHdrBytes + payload)) {
    cliLogPrintf(kLog, 1, "Memory Allocation Failed for LPHB UDP header!");
    return;
  }
  void* mem = nullptr;
  WCONN_Util_CommandBufferMalloc(kUdpHdrBytes + payload, &mem);
  uint8_t* ip = static_cast<uint8_t*>(mem);
  const uint32_t bd = PwrSave_PrepareLowPowerHeartBeatReplyTxBd(peer, &c, payload, LPHB_PROTO_UDP);
  if (!bd) {
    cliLogPrintf(kLog, 1, "Zero BdIdx in PwrSave_PrepareLowPowerHeartBeatUdpReplyPacket ");
    WCONN_Util_CommandBufferFree(mem);
    return;
  }
  ipv4_header(ip, kUdpHdrBytes + payload, 17, c.udpSrcIp, c.udpDstIp);
  uint8_t* udp = ip + 20;
  put_be16(udp, c.udpSrcPort);
  put_be16(udp + 2, c.udpDstPort);
  // The UDP length covers its own 8-byte header, so it is 10 here.
  put_be16(udp + 4, 8 + payload);
  put_be16(udp + 6, 0);
  std::memcpy(udp + 8, kUdpPayload, payload);
  // Only after the ports, the length and the payload are in place, as the sum covers them.
  put_be16(udp + 6, PwrSave_LphbChecksum(ip, kUdpHdrBytes + payload, LPHB_SUM_UDP));
  uint8_t air[128 - kTxHdrOff] = {};
  const uint32_t hdrLen = frame_header(air, bss, *peer, c.udpGwMac);
  // Must agree with the data offset in the descriptor: byte 24 without QoS, byte 28 with it.
  uint8_t* body = air + hdrLen + (hdrLen == 26 ? 2 : 0);
  std::memcpy(body, kSnapIpv4, 8);
  std::memcpy(body + 8, ip, kUdpHdrBytes + payload);
  put_stored(g_bd, kTxHdrOff, air, sizeof air);
  // The image must be complete in the descriptor before the push, which hands it to the transmit
  // queue.
  slmCommonWriteBd(bd, g_bd);
  slmCommonPushBd(bd, kTxWq, "PwrSave_PrepareLowPowerHeartBeatUdpReplyPacket", __LINE__);
  // The timeout job reports only this state; an accepted answer changes it to done.
  g_cfg[bss->bssIdx].udpAck = LPHB_ACK_PENDING;
  WCONN_Util_CommandBufferFree(mem);
  cliLogPrintf(kLog, 3, "LPHB: created and pushed a UDP frame on hardware s=%d d=%d", c.udpSrcPort, c.udpDstPort);
  start_retry();
  // One timeout is started per heartbeat. With a configured timeout of zero none starts, and a
  // missing answer is not indicated.
  if (PwrSaveBssTimers* t = timers(bss))
    start_timer(bss, &t->hbUdpTimeout, c.udpTimeout, PwrSave_LphbUdpTimeoutTimerCb,
                "LPHB: Start UDP Timeout timer %d %d\n");
}

void PwrSave_PrepareLowPowerHeartBeatTcpReplyPacket(tHalBssEntry* bss) {
  tHalStaEntry* peer = send_peer(bss);
  if (!peer) return;
  LphbConfig& c = g_cfg[bss->bssIdx];
  void* mem = nullptr;
  if (palAllocateMemory(&mem, 64) != 0 || !mem) {
    cliLogPrintf(kLog, 1, "Memory Allocation Failed for LPHB TCP header!");
    return;
  }
  // Taken once and reused by later sends. A failed allocation is tried again at the next
  // heartbeat.
  if (!g_tcpImage && DALSYS_Malloc(kTcpImageLen, reinterpret_cast<void**>(&g_tcpImage)) != DAL_SUCCESS)
    g_tcpImage = nullptr;
  if (!g_tcpImage) {
    palFreeMemory(mem);
    cliLogPrintf(kLog, 1, "Memory Allocation Failed for LPHB TCP frame!");
    return;
  }
  const bool qos = sta_qos(peer);
  const uint32_t hdrLen = qos ? 26 : 24;
  // 60 is LLC/SNAP plus the 52 header bytes. Behind offset 44 the image ends at 128, or at 130
  // with QoS, which is more than g_bd could hold.
  const uint32_t mpdu = hdrLen + 60;
  // The descriptor: as for the UDP heartbeat, with the frame body right behind the header.
  uint8_t* b = g_tcpImage;
  std::memset(b, 0, kTcpImageLen);
  fill_descriptor(b, (peer->flags & 1) ? peer : nullptr, qos, bss->peerStaIdx);
  PwrSave_SetBdBits(b, 4, 16, 16, mpdu);
  // No pad here, unlike the UDP frame: with QoS the body starts at 70.
  PwrSave_SetBdBits(b, 3, 7, 9, kTxHdrOff + hdrLen);
  uint8_t* ip = static_cast<uint8_t*>(mem);
  std::memset(ip, 0, 64);
  ipv4_header(ip, kTcpHdrBytes, 6, c.tcpSrcIp, c.tcpDstIp);
  uint8_t* tcp = ip + 20;
  put_be16(tcp, c.tcpSrcPort);
  put_be16(tcp + 2, c.tcpDstPort);
  put_be32(tcp + 4, c.tcpSeq);
  // Header length in 32-bit words: 8 words are 32 bytes, the 20 fixed ones and 12 of options.
  tcp[12] = 8 << 4;
  tcp[13] = 0x28;  // URG, PSH
  put_be16(tcp + 14, 0xffff);
  // Option kind 1 is no-operation, so the twelve option bytes are only filler.
  std::memset(tcp + 20, 0x01, 12);
  put_be16(tcp + 16, PwrSave_LphbChecksum(ip, kTcpHdrBytes, LPHB_SUM_TCP));
  uint8_t air[26 + 8 + kTcpHdrBytes] = {};
  frame_header(air, bss, *peer, c.tcpGwMac);
  std::memcpy(air + hdrLen, kSnapIpv4, 8);
  std::memcpy(air + hdrLen + 8, ip, kTcpHdrBytes);
  put_stored(g_tcpImage, kTxHdrOff, air, hdrLen + 8 + kTcpHdrBytes);
  // The headers are in the image by now, so the work buffer can go before the DMA copy.
  palFreeMemory(mem);
  (void)PwrSaveUtility_ConvertMem2BDPDU(g_tcpImage, kTxHdrOff + mpdu, kTxWq);
  c.tcpAck = LPHB_ACK_PENDING;
  cliLogPrintf(kLog, 3, "LPHB: created and pushed a TCP frame on n/w s=%d d=%d", c.tcpSrcPort, c.tcpDstPort);
  start_retry();
  if (PwrSaveBssTimers* t = timers(bss))
    start_timer(bss, &t->hbTcpTimeout, c.tcpTimeout, PwrSave_LphbTcpTimeoutTimerCb,
                "LPHB: Start TCP Timeout timer %d %d\n");
}

// --- The server's answer ------------------------------------------------------------------
uint32_t PwrSave_HandledAsLowPowerHeartBeat(const uint8_t*, uint32_t bdIdx, uint32_t wq) {
  // A result of 1 means the frame was taken off its queue here; with 0 it stays there for the
  // normal receive path. The checks that can return 0 therefore come before the frame is removed.
  PwrSaveRxView* v = &g_view;
  if (!PwrSave_RxViewLoad(bdIdx, v)) return 0;
  tHalBssEntry* bss = PwrSave_RxViewBss(v);
  if (!bss) return 0;
  LphbConfig& c = g_cfg[bss->bssIdx];
  // The least that can match is LLC/SNAP, a 20-byte IPv4 header and 8 transport bytes, 36 in all
  // behind the 802.11 header.
  if (v->mpduLen < v->hdrLen + 36 || (v->hdrLen != 24 && v->hdrLen != 26)) return 0;
  uint8_t ip[20];
  if (!PwrSave_RxPayload(v, 8, ip, 20)) return 0;
  const uint32_t ihl = ip[0] & 0xfu;
  if ((ip[0] >> 4) != 4 || ihl < 5) return 0;
  // Follows the header length the frame states: 28 for five words, 32 if there is one word of
  // options.
  const uint32_t l4 = 8 + ihl * 4;  // from the LLC/SNAP header
  const uint32_t src = be32(ip + 12);
  PwrSaveBssTimers* t = timers(bss);
  if (ip[9] == 17) {
    if (!g_rxCopy) return 0;  // the frame stays queued and goes on to the host
    uint8_t udp[8];
    if (!c.udpEnabled || !PwrSave_RxPayload(v, l4, udp, 8)) return 0;
    const uint32_t sport = be16(udp), dport = be16(udp + 2), ulen = be16(udp + 4);
    // The answer mirrors the heartbeat: its source must be the configured destination, and its
    // destination port the configured source port.
    if (src != c.udpDstIp || sport != c.udpDstPort || dport != c.udpSrcPort) return 0;
    cliLogPrintf(kLog, 3, "LPHB: UDP Ports: s=%d d=%d len=%d", sport, dport, ulen);
    // The datagram length includes the 8-byte UDP header: offset 4 with a 10-byte filter needs at
    // least 22. The 64-bit sum keeps a large configured offset from wrapping past the check.
    if (static_cast<uint64_t>(c.udpFilterOffset) + c.udpFilterLen + 8 > ulen) return 0;
    // The filter bytes are compared where the frame holds them; past its end they
    // cannot match.
    uint8_t got[LPHB_FILTER_MAX];
    // Read before the DMA copy below takes the frame off its queue. With no filter configured this
    // is false, so no datagram counts as an answer.
    const bool have = c.udpFilterLen && PwrSave_RxPayload(v, l4 + 8 + c.udpFilterOffset, got, c.udpFilterLen);
    (void)PwrSaveUtility_ConvertBDPDU2Mem(g_rxCopy, wq);
    // A datagram that fails the filter has still been consumed, but the heartbeat stays pending
    // and its timeout keeps running.
    if (have && std::memcmp(got, c.udpFilter, c.udpFilterLen) == 0) {
      if (t) stop_timer(&t->hbUdpTimeout);
      c.udpAck = LPHB_ACK_DONE;
      cliLogPrintf(kLog, 3, "LPHB: received UDP ACK \n");
    }
    return 1;
  }
  if (ip[9] == 6) {
    // Fourteen bytes reach just far enough to include the flags at byte 13.
    uint8_t tcp[14];
    if (!c.tcpEnabled || !PwrSave_RxPayload(v, l4, tcp, 14)) return 0;
    const uint32_t sport = be16(tcp), dport = be16(tcp + 2);
    if (src != c.tcpDstIp || sport != c.tcpDstPort || dport != c.tcpSrcPort) return 0;
    cliLogPrintf(kLog, 3, v->hdrLen == 26 ? "LPHB 2:TCP Ports: s=%d d=%d" : "LPHB:TCP Ports: s=%d d=%d", sport, dport);
    const uint8_t flags = tcp[13];
    cliLogPrintf(kLog, 3, "LPHB:TCP flags: =%x", flags);
    // ACK must be set and the other listed flags clear, while PSH and URG are ignored: 0x18 is
    // accepted and 0x12, SYN with ACK, is not. A refused segment stays queued for the host.
    if (!(flags & kAck) || (flags & (kFin | kSyn | kRst | kEce | kCwr))) return 0;
    if (t) stop_timer(&t->hbTcpTimeout);
    c.tcpAck = LPHB_ACK_DONE;
    cliLogPrintf(kLog, 3, "LPHB: received TCP ACK \n");
    // The answer's content is not needed, so its descriptor is popped and released without a copy
    // to memory. An index of 0 means nothing was popped.
    const uint32_t popped = halBmu_CmdReadWqPop(wq, __func__, __LINE__) & 0x7ff;
    // Back to the free pool through the one release routine (its bounded FIFO wait).
    if (popped) halBmu_ReleaseBd(popped);
    return 1;
  }
  return 0;
}

// --- The data-path indication -------------------------------------------------------------
uint32_t PwrSave_LphbDataPathInd(uint32_t inDataPath) {
  uint32_t r = 0;
  for (uint8_t i = 0; i < SLM_NUM_BSS; ++i) {
    // Only valid BSSs with persona 0 are considered.
    if (!hal_table::bss_valid(halGetMacContext(), i) || hal_table::g_bss[i].halBssPersona != 0) continue;
    const LphbConfig& c = g_cfg[i];
    // The walk ends at the first such BSS that has neither heartbeat enabled.
    if (!c.udpEnabled && !c.tcpEnabled) return r;
    cliLogPrintf(kLog, 2, inDataPath == 1 ? "LPHB: FW is in data path. Send ind to host"
                                          : "LPHB: FW not is data path. Send ind to host");
    // Protocol 0, since the event concerns the data path and not one heartbeat. Any inDataPath
    // value other than 1 is reported as out of the data path.
    r = send_ind(c, c.bssIdx, 0, inDataPath == 1 ? LPHB_EVT_IN_DATA_PATH : LPHB_EVT_OUT_OF_DATA_PATH);
    // With no command buffer free there is no point in trying the next BSS. Other results do not
    // stop the walk, and the last one is returned.
    if (r == 2) return r;
  }
  return r;
}
