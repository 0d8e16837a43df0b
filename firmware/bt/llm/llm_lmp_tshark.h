// Test builds only: tshark's LMP dissector on the pcap files of the LMP tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "bt_host_test_support.h"

namespace lmp_test {

// tshark's LMP dissector on the file: "opcode,tid,escaped opcode,accepted opcode,
// error code" per PDU (tid as 0x00/0x01, the others decimal, empty when absent),
// and the numbers of the frames it found malformed.
inline std::string tshark_lmp(const std::string& path, const std::string& args) {
  return bt_test::run_tool("tshark -o 'uat:user_dlts:\"User 0 (DLT=147)\",\"btlmp\",\"0\",\"\",\"0\",\"\"' -r " + path +
                  " " + args, false);
}
inline std::vector<std::string> decode_lmp(const std::string& path, std::string* malformed) {
  *malformed = tshark_lmp(path, "-Y _ws.malformed -T fields -e frame.number");
  std::istringstream out(tshark_lmp(path,
                                    "-T fields -E separator=, -e btlmp.opcode.opcode -e btlmp.opcode.tid "
                                    "-e btlmp.opcode.escaped -e btlmp.accept_opcode -e btlmp.errorcode"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace lmp_test
