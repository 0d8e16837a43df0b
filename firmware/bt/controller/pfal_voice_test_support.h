// A booted firmware with the Bluetooth controller's scheduler reset (the voice
// path initialised), the audio mailbox started and the audio processor as a peer,
// and a test link: a voice slot record on a connection of the piconet the
// controller masters (record 3), as the link manager's synchronous links make it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "audio_mailbox.h"
#include "bt_config.h"
#include "bt_llm.h"
#include "chip.h"
#include "diag_test_support.h"
#include "peer_audio.h"
#include "pfal_lc.h"
#include "pfal_voice.h"
#include "sys_db.h"

namespace voice_test {

using Bytes = std::vector<uint8_t>;

inline LLM_LinkRecord& connection() {
  static LLM_LinkRecord c;
  return c;
}
inline SLC_VoiceSlot& slot(unsigned i = 0) {
  static SLC_VoiceSlot s[2];
  return s[i];
}

// A link whose reserved instances start 40 ticks from now, every `interval` ticks.
inline SLC_VoiceSlot& make_slot(unsigned i, uint8_t air, uint16_t interval, uint8_t tx_type, uint16_t length) {
  LLM_LinkRecord& c = connection();
  c.piconet = SYS_DB_piconets[3];
  c.state = 0x81;
  SLC_VoiceSlot& s = slot(i);
  s = {};
  s.connection = &c;
  s.channel = {&s, air};
  const uint32_t anchor = (SYS_DB_GetPiconetClock(c.piconet) + 40) & BT_CLOCK_MASK & ~3u;
  s.timing = {anchor, anchor, 0, interval};
  s.tx_type = s.rx_type = tx_type;
  s.packet_row = air == 3 ? 2 : 0;
  s.length = length;
  return s;
}

inline uint32_t reg(uint32_t offset) { return in_dword(0xFB3FF000 + offset); }

struct Rig {
  explicit Rig(sim::Chip& c) : chip(c), apps(diag_test::boot(c)), diag(c), audio(sim::AudioPeer::add_to(c)) {
    diag.connect();
    diag.enable_messages();
    diag.ctrl(sim::DiagHost::LogMask(1, 3, 1, Bytes(258, 0xFF)));
    audio.set_default_delay_ms(0);
    on_core([] {
      LLM_serverInit();
      (void)AudioMailbox_Start();
    });
  }
  // Runs `work` on the core in the test component task, then lets the firmware
  // run on for `after_ticks` (the voice comparators keep it busy).
  void on_core(std::function<void()> work, uint64_t after_ticks = 6000) {
    static bool done;
    done = false;
    diag_test::component_work() = [w = std::move(work)] {
      w();
      done = true;
    };
    chip.interrupts().pulse(diag_test::kComponentLine);
    chip.run_until([] { return done; }, 10 * sim::Clock::kTicksPerSecond);
    diag_test::component_work() = nullptr;
    run(after_ticks);
  }
  void run(uint64_t ticks) {
    constexpr uint64_t kSlice = 192000;  // 10 ms
    for (uint64_t done = 0; done < ticks; done += kSlice) {
      chip.run_for(std::min(kSlice, ticks - done));
      diag.collect();
    }
    diag.collect();
  }
  size_t messages(const std::string& text) const {
    size_t n = 0;
    for (const sim::DiagMessage& m : diag.decoder.messages) n += m.text.find(text) != std::string::npos;
    return n;
  }
  // Audio log records {u32 1, five header words, u32 length, data} whose first
  // two header words are `direction` and `content`.
  std::vector<Bytes> audio_logs(uint32_t direction, uint32_t content) const {
    std::vector<Bytes> out;
    for (const sim::DiagLog& l : diag.decoder.logs) {
      if (l.code != AUDIO_LOG_CODE || l.payload.size() < 28) continue;
      auto word = [&](size_t at) {
        return uint32_t{l.payload[at]} | uint32_t{l.payload[at + 1]} << 8 | uint32_t{l.payload[at + 2]} << 16 |
               uint32_t{l.payload[at + 3]} << 24;
      };
      if (word(4) == direction && word(8) == content) out.emplace_back(l.payload.begin() + 28, l.payload.end());
    }
    return out;
  }
  std::vector<uint32_t> command_kinds() const {
    std::vector<uint32_t> k;
    for (const auto& c : audio.commands()) k.push_back(c.kind);
    return k;
  }

  sim::Chip& chip;
  sim::SmemPeer& apps;
  diag_test::Host diag;
  sim::AudioPeer& audio;
};

}  // namespace voice_test
