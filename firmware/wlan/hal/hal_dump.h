// The host's numbered debug commands inside the HAL: WLAN_HAL_DUMP_COMMAND_REQ (121)
// looks the command up in the dump table, runs it and answers with the 516-byte
// WLAN_HAL_DUMP_COMMAND_RSP (122).
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint16_t HAL_DUMP_COMMAND_REQ = 121;
constexpr uint16_t HAL_DUMP_COMMAND_RSP = 122;
constexpr uint32_t HAL_DUMP_REQ_LEN = 28;   // header, command, four arguments
constexpr uint32_t HAL_DUMP_RSP_LEN = 516;
constexpr uint32_t HAL_DUMP_REPLY_BYTES = 256;
constexpr uint32_t HAL_DUMP_REPLY_MAX = 500;

// handler(pMac, a1..a4, reply buffer of 256 bytes) -> just past the last reply byte.
typedef uint8_t* (*tHalDumpHandler)(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                    uint8_t* reply);
struct tHalDumpCmd {
  uint32_t id;       // 0 for a group title
  const char* help;  // the help text, or the group's title
  tHalDumpHandler handler;
};
// State the commands keep in the HAL context.
struct tHalDumpState {
  uint8_t maxPsPoll;         // 91
  uint8_t useOnlyVsta;       // 104
  uint8_t natKeepAliveFilter;  // 105
  uint8_t dpuErrInspection;  // 43
  uint32_t cachedMsg;        // 26 with a message number
  void* abortTimer;          // 26
  uint8_t maxMpduInAmpdu;    // 92
  uint8_t psUdataTimeoutMs;  // 93 type 0
  uint32_t psTimeoutWord;    // 93 type 3
  uint8_t bcnFilter, rssiMonitor;  // 95
  uint8_t lpwrTransition;    // 293: the low-power image transition
  uint8_t llStatsLogging;    // 257
  uint32_t listenEdet;       // 260/266: the AGC listen mode's EDET threshold
  uint32_t txTimeouts;       // 274: calls of the transmit-timeout handler
};
extern const tHalDumpCmd halDumpCmdTable[];
extern const uint32_t halDumpCmdCount;

uint32_t halMsg_DumpCommandReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_SendDumpCommandRsp(tHalMacContext* pMac, uint32_t status, const uint8_t* data, uint32_t length);
