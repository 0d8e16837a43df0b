// Tests' reading of WLAN air captures with Debian's tshark, the independent 802.11
// decoder the road tests judge by: one row per frame that passes `filter`, the
// fields in the order asked (an absent field is empty; repeated ones joined by ',');
// `options` go to tshark as they stand (preferences: "-o name:value").
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sim {

inline std::vector<std::vector<std::string>> tshark_fields(const std::string& pcap, const std::string& filter,
                                                           const std::vector<std::string>& fields,
                                                           const std::string& options = "") {
  std::string cmd = "tshark -r '" + pcap + "' -o wlan.check_checksum:TRUE " + options + " -Y '" + filter +
                    "' -T fields -E separator=/t";
  for (const std::string& f : fields) cmd += " -e " + f;
  cmd += " 2>/dev/null";
  std::vector<std::vector<std::string>> rows;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return rows;
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  pclose(pipe);
  for (size_t at = 0; at < out.size();) {
    size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size();
    std::vector<std::string> row;
    for (size_t f = at; f <= nl;) {
      size_t tab = out.find('\t', f);
      if (tab == std::string::npos || tab > nl) tab = nl;
      row.push_back(out.substr(f, tab - f));
      f = tab + 1;
    }
    rows.push_back(row);
    at = nl + 1;
  }
  return rows;
}

}  // namespace sim
