// The diag host of the application processor: builds control messages and
// requests, and decodes what the firmware sends on the diag ports (HDLC frames
// checked against their CRC, message packets, log packets, event reports,
// responses) into readable records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct DiagMessage {
  uint64_t ts;
  uint16_t line;
  uint16_t ss_id;
  uint32_t level;
  uint8_t drops;
  std::vector<uint32_t> args;
  std::string format;
  std::string file;
  std::string text;  // the format with its word arguments filled in
};

struct DiagLog {
  uint16_t code;
  uint64_t ts;
  std::vector<uint8_t> payload;
};

struct DiagEvent {
  uint16_t id;
  uint64_t ts;  // the repeatable stamps are rebuilt from the last full one
  std::vector<uint8_t> payload;
};

// One record of the firmware's message RAM trace, as a crash-dump reader sees it.
struct TraceRecord {
  uint32_t offset;      // where its magic word starts in the ring
  uint32_t descriptor;  // the message descriptor's address
  uint8_t nargs;
  uint8_t kind;       // 0 ordinary, 1 compressed
  uint8_t size_code;  // 3: 1 byte per argument, 2: 2, 1: 3, 0: 4
  bool has_time;
  bool has_args;
  uint16_t time_mid;   // bits 16-31 of the time's low word
  uint32_t time_high;  // the time's high word
  std::vector<uint32_t> args;
};

class DiagHost {
 public:
  // The records of a message RAM trace ring (size bytes, wrapping) from offset start
  // up to offset end; decoding stops at the first word that is not the magic.
  static std::vector<TraceRecord> DecodeTrace(const uint8_t* ring, uint32_t size, uint32_t start,
                                              uint32_t end);

  // RFC 1662 CRC-16 over the bytes (reflected 0x8408, initial 0xffff, complemented).
  static uint16_t Crc16(const uint8_t* data, size_t length);
  // One HDLC frame of a payload, as the firmware frames it.
  static std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload);

  // Control messages (type, data).
  static std::vector<uint8_t> CtrlMessage(uint32_t type, const std::vector<uint8_t>& data);
  static std::vector<uint8_t> MsgMaskAll(uint8_t stream, uint16_t first, uint16_t last,
                                         uint32_t mask, uint8_t status = 2);
  static std::vector<uint8_t> LogMask(uint8_t stream, uint8_t status, uint8_t equip,
                                      const std::vector<uint8_t>& mask);
  static std::vector<uint8_t> EventMask(uint8_t stream, uint8_t status, uint8_t reporting,
                                        const std::vector<uint8_t>& mask);
  static std::vector<uint8_t> Mode(uint32_t commit_threshold, uint64_t pace_bytes,
                                   uint32_t pause_ms, uint32_t drain_ms, uint32_t report_ms);

  // Feeds bytes the firmware wrote on the data port; complete frames are decoded.
  void Feed(const uint8_t* data, size_t length);

  std::vector<DiagMessage> messages;
  std::vector<DiagLog> logs;
  std::vector<DiagEvent> events;
  std::vector<std::vector<uint8_t>> responses;  // every other packet
  std::vector<std::vector<uint8_t>> frames;     // every good frame's payload
  uint32_t bad_frames = 0;

 private:
  void Decode(const std::vector<uint8_t>& payload);
  std::vector<uint8_t> pending_;
  bool escape_ = false;
};

}  // namespace sim
