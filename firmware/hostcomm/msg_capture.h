// Test support: reads the debug messages a component sent from the diag ring,
// without the diag task. msg_capture_start() brings up the buffer and the
// message service with every message mask on; msg_capture_recent(age) formats
// the newest (age 0) or an older message. Included by tests only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "diag.h"
#include "diagbuf.h"
#include "msg.h"
#include "txt.h"

struct msg_capture_entry {
  const msg_const_record* desc;  // null for a message formatted on the target
  uint16_t line;
  uint16_t ss_id;
  uint32_t ss_mask;
  uint32_t nargs;
  uint32_t args[9];
  char text[200];
};

inline void msg_capture_start() {
  diag_services_init_standalone();
  msg_set_all_rt_masks(0x1f, 0);
}

inline std::vector<msg_capture_entry> msg_capture_all() {
  std::vector<msg_capture_entry> out;
  diagbuf_walk(
      [](const uint8_t* p, uint32_t n, void* arg) {
        auto* v = static_cast<std::vector<msg_capture_entry>*>(arg);
        if (n < 16 || (p[0] != MSG_CMD_CODE && p[0] != MSG_EXT_CMD_CODE)) return;
        msg_capture_entry e{};
        if (p[0] == MSG_CMD_CODE) {
          e.desc = msg_packet_desc(p);
          e.line = e.desc->line;
          e.ss_id = e.desc->ss_id;
          e.ss_mask = e.desc->ss_mask;
          e.nargs = p[2];
          for (uint32_t i = 0; i < e.nargs && i < 9 && 16 + 4 * i + 4 <= n; ++i)
            std::memcpy(&e.args[i], p + 16 + 4 * i, 4);
          // Word arguments cannot stand for strings: such formats are kept as they are.
          if (std::strstr(e.desc->fmt, "%s")) {
            txt_strlcpy(e.text, e.desc->fmt, sizeof e.text);
          } else {
            txt_snprintf(e.text, sizeof e.text, e.desc->fmt, e.args[0], e.args[1], e.args[2],
                         e.args[3], e.args[4], e.args[5], e.args[6], e.args[7], e.args[8]);
          }
        } else {
          e.line = static_cast<uint16_t>(p[12] | p[13] << 8);
          e.ss_id = static_cast<uint16_t>(p[14] | p[15] << 8);
          std::memcpy(&e.ss_mask, p + 16, 4);
          txt_strlcpy(e.text, reinterpret_cast<const char*>(p + 20), sizeof e.text);
        }
        v->push_back(e);
      },
      &out);
  return out;
}

inline uint32_t msg_capture_count() { return static_cast<uint32_t>(msg_capture_all().size()); }

// The newest message (age 0) or an older one; empty text and null desc when none.
inline msg_capture_entry msg_capture_recent(uint32_t age) {
  std::vector<msg_capture_entry> all = msg_capture_all();
  if (age >= all.size()) return msg_capture_entry{};
  return all[all.size() - 1 - age];
}
