// The audio processor as a harness peer on the audio command mailbox. The doorbell
// (0x100 in the core's outgoing interrupt register) makes it read the mailbox named
// in the address register 0xFB206008; it records the command, and after the
// command kind's delay (default 1 ms, or never) clears the pending bit and raises
// interrupt 0x3A. It can also post a message of its own, alone or together with
// the next completion.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "chip_peer.h"

namespace sim {

// A latch of the register block at 0xfb204000 (chip_wlan.cpp maps it).
constexpr uint32_t kAudioMboxAddrReg = 0xfb206008;
constexpr uint32_t kAudioMboxDoorbell = 0x100;
constexpr uint32_t kAudioMboxLine = 0x3a;

class AudioPeer : public Peer {
 public:
  struct Command {
    uint32_t kind;
    std::array<uint8_t, 28> payload;
    uint64_t at;  // tick it was seen
    uint32_t word(size_t i) const {
      return payload[4 * i] | payload[4 * i + 1] << 8 | payload[4 * i + 2] << 16 |
             static_cast<uint32_t>(payload[4 * i + 3]) << 24;
    }
  };

  // Adds a peer to the chip and returns it. While a receive or transmit stream it
  // started (0x100, 0x300) runs, until the matching stop (0x200, 0x400), it clocks
  // the FM block's audio unit 120 frames every 2.5 ms.
  static AudioPeer& add_to(class Chip& chip);

  const char* name() const override { return "audio"; }
  void attach(PeerBus& bus) override { bus_ = &bus; }
  void interrupt_from_core(PeerBus& bus, uint32_t bits) override;

  // The delay before a command of this kind completes; `never` leaves it pending.
  void set_delay_ms(uint32_t kind, uint32_t ms) { delays_[kind] = ms; }
  void set_never(uint32_t kind) { delays_[kind] = kNever; }
  void set_default_delay_ms(uint32_t ms) { default_delay_ = ms; }
  void set_silent() { default_delay_ = kNever; }
  // A message at once (its own interrupt), or with the next completion.
  void post_message(uint32_t value, const std::vector<uint8_t>& payload = {});
  void message_with_next_completion(uint32_t value, const std::vector<uint8_t>& payload = {});

  const std::vector<Command>& commands() const { return commands_; }
  uint32_t doorbells() const { return doorbells_; }
  // Ticks of the completions, in order.
  const std::vector<uint64_t>& completions() const { return completions_; }
  uint32_t mailbox() const { return mailbox_; }
  bool streaming() const { return streaming_; }

  // The voice path's stream. Commands 1 and 4 carry {speaker samples address,
  // microphone samples address, bytes, sample rate, period in us} and (re)start it;
  // 2 stops it. While it runs, at every microphone comparator pulse the processor
  // writes the next period's samples of its source to the microphone area, and at
  // every speaker pulse it reads the period's samples from the speaker area.
  struct VoiceStream {
    uint32_t speaker = 0, mic = 0, bytes = 0, rate = 0, period_us = 0;
    uint32_t samples_per_period() const { return static_cast<uint32_t>(uint64_t{rate} * period_us / 1000000); }
  };
  void set_voice_tone(double hz, int16_t amplitude);
  void set_voice_silence() { set_voice_samples({}); }
  void set_voice_samples(std::vector<int16_t> samples);  // played in a loop
  bool voice_running() const { return voice_running_; }
  const VoiceStream& voice_stream() const { return voice_; }
  // Speaker samples read so far, and the microphone samples written.
  const std::vector<int16_t>& speaker_samples() const { return speaker_; }
  const std::vector<int16_t>& mic_samples() const { return mic_; }
  // The processor is held: it reads and writes nothing until released.
  void hold_voice(bool on) { voice_held_ = on; }

 private:
  static constexpr uint32_t kNever = 0xffffffffu;
  void write_message(uint32_t value, const std::vector<uint8_t>& payload);
  void complete();
  void schedule(PeerBus& bus, uint32_t kind);

  void clock_audio();
  void voice_command(const Command& c);
  void voice_pulse(unsigned which);
  int16_t next_mic_sample();
  void schedule_frames(uint32_t generation);

  PeerBus* bus_ = nullptr;
  class FmChip* fm_ = nullptr;
  class Clock* clock_ = nullptr;
  bool streaming_ = false;
  uint32_t stream_generation_ = 0;
  std::map<uint32_t, uint32_t> delays_;
  uint32_t default_delay_ = 1;
  uint32_t mailbox_ = 0;
  bool in_flight_ = false;
  bool scheduled_ = false;
  uint32_t in_flight_kind_ = 0;
  bool message_queued_ = false;
  uint32_t queued_value_ = 0;
  std::vector<uint8_t> queued_payload_;
  std::vector<Command> commands_;
  std::vector<uint64_t> completions_;
  uint32_t doorbells_ = 0;
  class Chip* chip_ = nullptr;
  VoiceStream voice_;
  bool voice_running_ = false;
  bool voice_held_ = false;
  std::vector<int16_t> source_;
  size_t source_at_ = 0;
  double tone_hz_ = 0, tone_phase_ = 0;
  int16_t tone_amplitude_ = 0;
  std::vector<int16_t> speaker_, mic_;
};

}  // namespace sim
