/*
 * Speaks the host's end of a framed diagnostic byte stream: it builds control messages for sending
 * and sorts received packets into messages, logs, events and responses. The mask and mode builders
 * all finish in CtrlMessage, and Frame adds the CRC, the escapes and the terminator. Feed goes the
 * other way, keeping the partial frame and escape state between calls so that input can arrive in
 * pieces of any size; a frame with a matching CRC is stored and then handed to Decode. DecodeTrace
 * stands apart: it walks a ring buffer of binary trace records and uses none of that state.
 */
#include "diag_host.h"

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Get64(const uint8_t* p) { return Get32(p) | uint64_t{Get32(p + 4)} << 32; }
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// The format with word arguments; a %s whose argument is a word is left as it is.
std::string Fill(const std::string& fmt, const std::vector<uint32_t>& args) {
  std::string out;
  size_t a = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    // A percent sign at the very end has no conversion and is copied as text.
    if (fmt[i] != '%' || i + 1 >= fmt.size()) {
      out += fmt[i];
      continue;
    }
    size_t j = i + 1;
    while (j < fmt.size() && std::strchr("-+ #0123456789.lhz", fmt[j])) ++j;
    if (j >= fmt.size()) break;
    char conv = fmt[j];
    std::string spec = fmt.substr(i, j - i);
    // Every argument is a 32-bit word, so length modifiers are removed: "%lu" becomes "%u", and
    // snprintf reads the size it is really given.
    std::string clean;
    for (char c : spec)
      if (c != 'l' && c != 'h' && c != 'z') clean += c;
    char buf[64];
    // Missing arguments print as 0.
    uint32_t v = a < args.size() ? args[a] : 0;
    switch (conv) {
      case '%': out += '%'; break;
      case 'd': case 'i':
        std::snprintf(buf, sizeof buf, (clean + "d").c_str(), static_cast<int32_t>(v));
        out += buf, ++a;
        break;
      case 'u': case 'x': case 'X': case 'o': case 'c':
        std::snprintf(buf, sizeof buf, (clean + conv).c_str(), v);
        out += buf, ++a;
        break;
      case 'p':
        std::snprintf(buf, sizeof buf, "0x%x", v);
        out += buf, ++a;
        break;
      default:
        // The conversion stays as text but uses up its argument, so later ones still line up:
        // "%s=%d" with 7 and 5 gives "%s=5".
        out += fmt.substr(i, j - i + 1), ++a;
        break;
    }
    i = j;
  }
  return out;
}

}  // namespace

// The reflected CRC-16 with polynomial 0x8408, start value 0xffff and inverted result. Empty data
// gives 0.
uint16_t DiagHost::Crc16(const uint8_t* data, size_t length) {
  uint32_t crc = 0xffff;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return static_cast<uint16_t>(~crc);
}

std::vector<uint8_t> DiagHost::Frame(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> body = payload;
  // The CRC covers the payload before escaping. It joins the body first because its own bytes may
  // need escapes too: 0x7E goes out as 7D 5E and 0x7D as 7D 5D.
  uint16_t crc = Crc16(payload.data(), payload.size());
  body.push_back(static_cast<uint8_t>(crc));
  body.push_back(static_cast<uint8_t>(crc >> 8));
  std::vector<uint8_t> out;
  for (uint8_t b : body) {
    if (b == 0x7E || b == 0x7D) {
      out.push_back(0x7D);
      out.push_back(static_cast<uint8_t>(b ^ 0x20));
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0x7E);
  return out;
}

std::vector<uint8_t> DiagHost::CtrlMessage(uint32_t type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> m;
  Put32(m, type);
  // The length counts the data only, without the eight bytes of type and length.
  Put32(m, static_cast<uint32_t>(data.size()));
  m.insert(m.end(), data.begin(), data.end());
  return m;
}

std::vector<uint8_t> DiagHost::MsgMaskAll(uint8_t stream, uint16_t first, uint16_t last,
                                          uint32_t mask, uint8_t status) {
  std::vector<uint8_t> d = {stream, status, 0};
  Put16(d, first);
  Put16(d, last);
  Put32(d, 1);
  Put32(d, mask);
  return CtrlMessage(11, d);
}

std::vector<uint8_t> DiagHost::LogMask(uint8_t stream, uint8_t status, uint8_t equip,
                                       const std::vector<uint8_t>& mask) {
  std::vector<uint8_t> d = {stream, status, equip};
  Put32(d, 0);
  Put32(d, static_cast<uint32_t>(mask.size()));
  d.insert(d.end(), mask.begin(), mask.end());
  return CtrlMessage(9, d);
}

std::vector<uint8_t> DiagHost::EventMask(uint8_t stream, uint8_t status, uint8_t reporting,
                                         const std::vector<uint8_t>& mask) {
  std::vector<uint8_t> d = {stream, status, reporting};
  Put32(d, static_cast<uint32_t>(mask.size()));
  d.insert(d.end(), mask.begin(), mask.end());
  return CtrlMessage(10, d);
}

std::vector<uint8_t> DiagHost::Mode(uint32_t commit_threshold, uint64_t pace_bytes,
                                    uint32_t pause_ms, uint32_t drain_ms, uint32_t report_ms) {
  std::vector<uint8_t> d;
  Put32(d, 1);  // version
  Put32(d, 1);  // sleep voting
  Put32(d, 1);  // mode
  Put32(d, 1);  // explicit values
  Put32(d, commit_threshold);
  // Saturates, because plain truncation would turn 0x100000000 into 0.
  Put32(d, static_cast<uint32_t>(pace_bytes > 0xffffffffu ? 0xffffffffu : pace_bytes));
  Put32(d, pause_ms);
  Put32(d, drain_ms);
  Put32(d, report_ms);
  return CtrlMessage(3, d);
}

void DiagHost::Feed(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = data[i];
    // Tested before the escape, so a raw 0x7E ends the frame even straight after 0x7D.
    if (b == 0x7E) {
      // The last two bytes are the CRC. A single byte is a bad frame, but a terminator with
      // nothing before it is ignored, so repeated terminators cause no errors.
      if (pending_.size() >= 2) {
        size_t n = pending_.size() - 2;
        uint16_t crc = Get16(&pending_[n]);
        if (crc == Crc16(pending_.data(), n)) {
          std::vector<uint8_t> payload(pending_.begin(), pending_.begin() + static_cast<long>(n));
          frames.push_back(payload);
          Decode(payload);
        } else {
          ++bad_frames;
        }
      } else if (!pending_.empty()) {
        ++bad_frames;
      }
      // Cleared after good and bad frames alike, so reception starts afresh after damage.
      pending_.clear();
      escape_ = false;
      continue;
    }
    if (b == 0x7D) {
      // The flag is a member because the escaped byte may come only with the next call.
      escape_ = true;
      continue;
    }
    pending_.push_back(escape_ ? static_cast<uint8_t>(b ^ 0x20) : b);
    escape_ = false;
  }
}

void DiagHost::Decode(const std::vector<uint8_t>& p) {
  if (p.empty()) return;
  if (p[0] == 121 && p.size() >= 20) {
    DiagMessage m;
    uint32_t n = p[2];
    m.drops = p[3];
    m.ts = Get64(&p[4]);
    m.line = Get16(&p[12]);
    m.ss_id = Get16(&p[14]);
    m.level = Get32(&p[16]);
    size_t at = 20;
    // Stops at the end of a short packet, so args can hold fewer words than the header announces.
    for (uint32_t i = 0; i < n && at + 4 <= p.size(); ++i, at += 4) m.args.push_back(Get32(&p[at]));
    auto str = [&](std::string& out) {
      while (at < p.size() && p[at]) out += static_cast<char>(p[at++]);
      // Steps over the terminating zero. Without one, at ends beyond the packet and the next
      // string comes out empty.
      ++at;
    };
    str(m.format);
    str(m.file);
    // With no arguments the format is taken literally, so "%%" stays doubled.
    m.text = n ? Fill(m.format, m.args) : m.format;
    messages.push_back(m);
  } else if (p[0] == 16 && p.size() >= 16) {
    DiagLog l;
    l.code = Get16(&p[6]);
    l.ts = Get64(&p[8]);
    l.payload.assign(p.begin() + 16, p.end());
    logs.push_back(l);
  } else if (p[0] == 96 && p.size() >= 3) {
    size_t end = 3 + Get16(&p[1]);
    // A length beyond the packet is cut back to the bytes that arrived.
    if (end > p.size()) end = p.size();
    size_t at = 3;
    uint64_t full = 0;
    while (at + 2 <= end) {
      uint16_t word = Get16(&p[at]);
      at += 2;
      DiagEvent e;
      e.id = word & 0xfff;
      if (word & 0x8000) {
        // A truncated event ends the walk; those already stored are kept.
        if (at + 2 > end) break;
        uint32_t mid = Get16(&p[at]);
        at += 2;
        uint32_t lo = static_cast<uint32_t>(full);
        // A short time replaces bits 8-23 of the last full time in this packet and zeroes the low
        // byte: 0x12345678 with 0xabcd gives 0x12abcd00. The full time itself stays the base for
        // later events.
        lo = (lo & 0xff000000u) | (mid << 8);
        e.ts = (full & 0xffffffff00000000ull) | lo;
      } else {
        if (at + 8 > end) break;
        full = e.ts = Get64(&p[at]);
        at += 8;
      }
      uint32_t len = word >> 13 & 3;
      // Codes 0 to 2 are the length itself; 3 means that the next byte holds it.
      if (len == 3) {
        if (at >= end) break;
        len = p[at++];
      }
      if (at + len > end) break;
      e.payload.assign(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + len));
      at += len;
      events.push_back(e);
    }
  } else {
    // Also takes packets of the three known kinds that are too short for their header.
    responses.push_back(p);
  }
}

std::vector<TraceRecord> DiagHost::DecodeTrace(const uint8_t* ring, uint32_t size, uint32_t start,
                                               uint32_t end) {
  std::vector<TraceRecord> out;
  // Positions count on past the ring's end and are reduced only here, so a record that straddles
  // the end reads in one piece.
  auto byte = [&](uint32_t at) { return ring[at % size]; };
  auto le = [&](uint32_t at, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v |= uint32_t{byte(at + i)} << (8 * i);
    return v;
  };
  uint32_t at = start;
  // An end before the start means the data wraps: size 4096, start 4000 and end 100 give stop
  // 4196. Equal values mean an empty ring.
  const uint32_t stop = end >= start ? end : end + size;
  while (at + 10 <= stop) {
    // The walk stops at the first position without the marker and does not search for a later
    // record.
    if (le(at, 4) != 0xa55a6bb6u) break;
    const uint32_t word = le(at + 4, 2);
    TraceRecord r{};
    r.offset = at % size;
    r.descriptor = le(at + 6, 4);
    r.nargs = static_cast<uint8_t>((word >> 8) & 0x1f);
    r.kind = static_cast<uint8_t>((word >> 4) & 3);
    r.size_code = static_cast<uint8_t>((word >> 2) & 3);
    r.has_time = (word & 2) != 0;
    r.has_args = (word & 1) != 0;
    uint32_t pos = at + 10;
    if (r.has_time) {
      r.time_mid = static_cast<uint16_t>(le(pos, 2));
      r.time_high = le(pos + 2, 4);
      pos += 6;
    }
    if (r.has_args) {
      // Codes 0, 1, 2 and 3 give 4, 3, 2 and 1 bytes per argument.
      const uint32_t width = r.size_code == 0 ? 4 : 4 - r.size_code;
      for (uint32_t i = 0; i < r.nargs; ++i, pos += width) r.args.push_back(le(pos, width));
    }
    out.push_back(r);
    at = pos;
  }
  return out;
}

}  // namespace sim
