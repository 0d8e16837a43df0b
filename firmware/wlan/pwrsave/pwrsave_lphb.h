// The low-power heartbeat: while the host sleeps the firmware keeps a host
// application's server connection alive with a small UDP datagram or an empty TCP
// segment every interval, watches for the server's answer and, when none comes
// within the timeout, wakes the host with indication 544. It also tells the host
// when the firmware enters or leaves the receive data path.
#pragma once

#include <cstdint>

struct tHalBssEntry;
struct tHalStaEntry;

constexpr uint16_t LPHB_CFG_MSG = 0x13E;
constexpr uint16_t LPHB_IND_MSG = 544;
constexpr uint32_t LPHB_IND_LEN = 12;
constexpr uint32_t LPHB_CFG_MSG_LEN = 88;
constexpr uint32_t LPHB_FILTER_MAX = 32;  // lengths 1-31 are stored
constexpr uint32_t LPHB_TSF_US_PER_S = 1024000;
// Ack states of a protocol.
constexpr uint8_t LPHB_ACK_NONE = 0, LPHB_ACK_PENDING = 1, LPHB_ACK_DONE = 2;
// Protocol and event bytes of the indication.
constexpr uint8_t LPHB_PROTO_UDP = 1, LPHB_PROTO_TCP = 2;
constexpr uint8_t LPHB_EVT_TIMEOUT = 1, LPHB_EVT_IN_DATA_PATH = 2, LPHB_EVT_OUT_OF_DATA_PATH = 3;
// Checksum kinds of PwrSave_LphbChecksum.
constexpr uint32_t LPHB_SUM_IPV4 = 0, LPHB_SUM_TCP = 1, LPHB_SUM_UDP = 2;

// Addresses hold the IPv4 address with its first octet in the most significant byte,
// intervals and timeouts are seconds.
struct LphbConfig {
  uint8_t lphbId;
  uint8_t bssIdx;
  uint8_t udpEnabled, tcpEnabled;
  uint8_t tcpFilter[LPHB_FILTER_MAX];
  uint32_t tcpFilterLen;
  uint16_t tcpSrcPort, tcpDstPort;
  uint16_t tcpTimeout, tcpInterval;
  uint8_t tcpAck;
  uint32_t tcpSrcIp, tcpDstIp;
  uint8_t tcpGwMac[6];
  uint32_t tcpSeq;
  uint8_t udpFilter[LPHB_FILTER_MAX];
  uint32_t udpFilterLen, udpFilterOffset;
  uint16_t udpSrcPort, udpDstPort;
  uint16_t udpInterval, udpTimeout;
  uint8_t udpAck;
  uint32_t udpSrcIp, udpDstIp;
  uint8_t udpGwMac[6];
};

// The configuration of BSS 0 or 1, else null.
LphbConfig* PwrSave_GetLphbConfig(uint32_t bssIdx);
// Either protocol enabled on the BSS (the receive routing and the dispatcher read it).
bool PwrSave_LphbEnabled(uint32_t bssIdx);

// SLM message 0x13E: commands 1 (enable/disable), 2 (TCP parameters), 3 (TCP filter),
// 4 (UDP parameters), 5 (UDP filter); a message shorter than its command's fields is
// ignored. Returns 0 and sets *freeMsg.
uint32_t PwrSave_LowPowerHeartBeatMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg);

// Job 27 timer types 9 (UDP send), 13 (TCP send), 10 (UDP timeout), 11 (TCP timeout).
void PwrSave_LphbUdpGenerateJob(tHalBssEntry* bss);
void PwrSave_LphbTcpGenerateJob(tHalBssEntry* bss);
void PwrSave_LphbUdpTimeoutJob(tHalBssEntry* bss);
void PwrSave_LphbTcpTimeoutJob(tHalBssEntry* bss);

// The TSF timers' expiries (interrupt context): they post job 27.
void PwrSave_LphbUdpGenerateTimerCb(void* bss);
void PwrSave_LphbTcpGenerateTimerCb(void* bss);
void PwrSave_LphbUdpTimeoutTimerCb(void* bss);
void PwrSave_LphbTcpTimeoutTimerCb(void* bss);

// The heartbeat frames.
uint32_t PwrSave_PrepareLowPowerHeartBeatReplyTxBd(tHalStaEntry* peer, const LphbConfig* cfg, uint32_t payloadLen,
                                                   uint32_t protocol);
void PwrSave_PrepareLowPowerHeartBeatUdpReplyPacket(tHalBssEntry* bss);
void PwrSave_PrepareLowPowerHeartBeatTcpReplyPacket(tHalBssEntry* bss);
// The Internet checksum of an IPv4 header (kind 0, len 20), or of the TCP (kind 1,
// len = 20 + TCP length) or UDP (kind 2, len = 28 + payload) segment behind the IPv4
// header at `ipHeader`, with the pseudo-header; the value to store big-endian.
uint16_t PwrSave_LphbChecksum(const uint8_t* ipHeader, uint32_t len, uint32_t kind);

// A received IPv4 frame on `wq`: 1 when it was the server's answer (or a UDP frame from
// the server, which is consumed either way), else 0. Every offset is bounded by the frame.
uint32_t PwrSave_HandledAsLowPowerHeartBeat(const uint8_t* rxBd, uint32_t bdIdx, uint32_t wq);

// The firmware entered (1) or left (0) the receive data path: indication 544 with
// event 2 or 3 for each station BSS with a heartbeat enabled. Returns the last post's
// result (2: no command buffer).
uint32_t PwrSave_LphbDataPathInd(uint32_t inDataPath);
