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

class DiagHost {
 public:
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
