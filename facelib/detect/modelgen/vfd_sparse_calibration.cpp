/*
 * Turns calibrations into line-based text and back. FormatCalibration writes the body and appends
 * a checksum of exactly those bytes; ParseCalibration verifies that checksum before it interprets
 * any body line. A cascade line selects the entry that the stage and first lines after it fill, so
 * line order matters. ReadCalibration only loads a file's bytes and hands them to the parser.
 */
#include "vfd_sparse_calibration.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vfdmodel {

uint32_t CalibrationChecksum(const std::string& text) {
  uint32_t h = 2166136261u;
  // Unsigned char keeps bytes above 127 from being sign-extended, and the product wraps modulo
  // 2^32.
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// Body lines:
//   cascade NAME STAGES
//   stage THRESHOLD N B1 ... BN
//   first KIND X1 Y1 L1 ... X2K Y2K L2K BIAS GAIN T0 ... T47   (stage 0, trained)
std::string FormatCalibration(const CalibrationFile& f) {
  std::ostringstream o;
  for (const std::string& c : f.comments) o << "# " << c << "\n";
  for (const auto& [name, cal] : f.cascades) {
    o << "cascade " << name << " " << cal.thresholds.size() << "\n";
    for (size_t i = 0; i < cal.thresholds.size(); i++) {
      // Indexes boundaries by the threshold's position, so both vectors need one entry per stage.
      o << "stage " << cal.thresholds[i] << " " << cal.boundaries[i].size();
      for (int64_t b : cal.boundaries[i]) o << " " << b;
      o << "\n";
    }
    for (const SparseClassifier& c : cal.first) {
      o << "first " << c.kind;
      // The unary plus promotes the uint8_t coordinates to int; without it they would be streamed
      // as characters.
      for (const SparsePoint& p : c.points) o << " " << +p.x << " " << +p.y << " " << +p.level;
      o << " " << c.bias << " " << c.gain;
      for (int16_t t : c.table) o << " " << t;
      o << "\n";
    }
  }
  std::string body = o.str();
  char line[32];
  std::snprintf(line, sizeof line, "checksum %08" PRIx32 "\n", CalibrationChecksum(body));
  return body + line;
}

namespace {

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool ParseCalibration(const std::string& text, CalibrationFile* out, std::string* error) {
  const size_t at = text.rfind("checksum ");
  // The last match must start a line, so the word inside a comment line does not count as the
  // checksum.
  if (at == std::string::npos || (at > 0 && text[at - 1] != '\n'))
    return Fail(error, "no checksum line");
  const std::string body = text.substr(0, at);
  unsigned long recorded = 0;
  if (std::sscanf(text.c_str() + at, "checksum %lx", &recorded) != 1 ||
      recorded != CalibrationChecksum(body))
    return Fail(error, "checksum does not match the calibration");
  // Filled locally and moved to the caller only at the end, so a failed parse leaves *out
  // unchanged.
  CalibrationFile f;
  std::istringstream in(body);
  std::string line;
  SparseCalibration* cur = nullptr;
  size_t expect = 0;
  std::string name;
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0) {
      f.comments.push_back(line.substr(2));
      continue;
    }
    std::istringstream w(line);
    std::string key;
    w >> key;
    if (key == "cascade") {
      // Checks the previous cascade before name and expect are overwritten; the last cascade is
      // checked after the loop.
      if (cur && cur->thresholds.size() != expect) return Fail(error, name + ": stages missing");
      if (!(w >> name >> expect) || expect > 4096) return Fail(error, "bad line: " + line);
      cur = &f.cascades[name];
    } else if (key == "stage" && cur) {
      int32_t t = 0;
      size_t n = 0;
      if (!(w >> t >> n) || n > 4096) return Fail(error, "bad line: " + line);
      std::vector<int64_t> b(n);
      for (int64_t& v : b)
        if (!(w >> v)) return Fail(error, "bad line: " + line);
      cur->thresholds.push_back(t);
      cur->boundaries.push_back(std::move(b));
    } else if (key == "first" && cur) {
      SparseClassifier c;
      if (!(w >> c.kind) || c.kind < 1 || c.kind > 4) return Fail(error, "bad line: " + line);
      for (int i = 0; i < 2 * c.kind; i++) {
        int x = 0, y = 0, l = 0;
        // A point covers 1 << l pixels a side and must fit the 20 x 20 window: at level 2, x = 16
        // passes (16 + 4 = 20) and x = 18 is refused.
        if (!(w >> x >> y >> l) || l < 0 || l > 3 || x < 0 || y < 0 || x + (1 << l) > 20 ||
            y + (1 << l) > 20)
          return Fail(error, "bad line: " + line);
        c.points.push_back({(uint8_t)x, (uint8_t)y, (uint8_t)l});
      }
      if (!(w >> c.bias >> c.gain)) return Fail(error, "bad line: " + line);
      for (int16_t& t : c.table)
        if (!(w >> t)) return Fail(error, "bad line: " + line);
      cur->first.push_back(std::move(c));
    } else if (!line.empty()) {
      // Also reached by a stage or first line that comes before any cascade line, since cur is
      // still null.
      return Fail(error, "bad line: " + line);
    }
  }
  if (cur && cur->thresholds.size() != expect) return Fail(error, name + ": stages missing");
  *out = std::move(f);
  return true;
}

bool ReadCalibration(const std::string& path, CalibrationFile* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return ParseCalibration(s.str(), out, error);
}

}  // namespace vfdmodel
