/*
 * A command passes from interrupt_from_core through schedule to complete, with mailbox_,
 * in_flight_ and scheduled_ holding its state between the calls, so one command is tracked at a
 * time. Completion also starts or stops the frame clock, which re-arms itself through clock_audio,
 * and delivers a queued message.
 */
#include "peer_audio.h"

#include <memory>

#include "chip.h"
#include "chip_clock.h"

namespace sim {

namespace {
constexpr uint32_t kPending = 0x80000000u;
constexpr uint64_t kTicksPerMs = Clock::kTicksPerSecond / 1000;
}  // namespace

AudioPeer& AudioPeer::add_to(Chip& chip) {
  auto peer = std::make_unique<AudioPeer>();
  AudioPeer& ref = *peer;
  ref.fm_ = &chip.fm();
  ref.clock_ = &chip.clock();
  ref.chip_ = &chip;
  // The captured reference outlives the move below, because moving a unique_ptr leaves the object
  // it owns in place.
  chip.bt_baseband().set_voice_observer([&ref](unsigned which) { ref.voice_pulse(which); });
  chip.add_peer(std::move(peer));
  return ref;
}

void AudioPeer::interrupt_from_core(PeerBus& bus, uint32_t bits) {
  if (!(bits & kAudioMboxDoorbell)) return;
  ++doorbells_;
  uint32_t a = bus.read(kAudioMboxAddrReg);
  if (!a || !bus.ram(a, 64)) return;
  uint32_t word = bus.read(a);
  if (!(word & kPending)) return;  // an acknowledged message
  if (in_flight_ && a == mailbox_) {
    // The sender's time-out rang again for the command in flight: a processor that
    // has since been told to answer takes it up now.
    if (!scheduled_) schedule(bus, in_flight_kind_);
    return;
  }
  mailbox_ = a;
  in_flight_ = true;
  scheduled_ = false;
  Command c{word & ~kPending, {}, bus.now()};
  for (uint32_t i = 0; i < 28; ++i) c.payload[i] = static_cast<uint8_t>(bus.read(a + 4 + i, 1));
  commands_.push_back(c);
  voice_command(c);
  in_flight_kind_ = c.kind;
  schedule(bus, c.kind);
}

void AudioPeer::schedule(PeerBus& bus, uint32_t kind) {
  auto d = delays_.find(kind);
  uint32_t ms = d == delays_.end() ? default_delay_ : d->second;
  // scheduled_ stays false here, which is what lets a later ring for the same command schedule it
  // after its delay has changed.
  if (ms == kNever) return;
  scheduled_ = true;
  bus.schedule_in(ms * kTicksPerMs, [this] { complete(); });
}

void AudioPeer::complete() {
  if (!bus_ || !in_flight_) return;
  bus_->write(mailbox_, bus_->read(mailbox_) & ~kPending);
  in_flight_ = false;
  scheduled_ = false;
  completions_.push_back(bus_->now());
  if (in_flight_kind_ == 0x100 || in_flight_kind_ == 0x300) {
    if (!streaming_) {
      streaming_ = true;
      uint32_t generation = ++stream_generation_;
      schedule_frames(generation);
    }
  } else if (in_flight_kind_ == 0x200 || in_flight_kind_ == 0x400) {
    streaming_ = false;
    // A frame timer still waiting carries the old number and does nothing when it fires, so a
    // quick restart cannot leave two clocks running.
    ++stream_generation_;
  }
  if (message_queued_) {
    message_queued_ = false;
    write_message(queued_value_, queued_payload_);
  }
  // The pulse comes last so that the cleared bit and any queued message are already in the mailbox
  // when the interrupt is raised.
  bus_->pulse(kAudioMboxLine);
}

void AudioPeer::clock_audio() {
  if (!streaming_ || !fm_) return;
  fm_->audio_frames(120);
  schedule_frames(stream_generation_);
}

// The audio unit's frame clock is hardware that runs like a timer: a firmware
// that only serves it repeats itself, so the run stops as at its own timers.
void AudioPeer::schedule_frames(uint32_t generation) {
  if (!clock_) return;
  clock_->schedule_in(
      kTicksPerMs * 5 / 2, [this, generation] {
        if (generation == stream_generation_) clock_audio();
      },
      Clock::Kind::Timer);
}

void AudioPeer::write_message(uint32_t value, const std::vector<uint8_t>& payload) {
  // A short payload is padded with zeros and bytes past 28 are dropped; the word with its pending
  // bit follows only once the payload is complete.
  for (uint32_t i = 0; i < 28; ++i) bus_->write(mailbox_ + 36 + i, i < payload.size() ? payload[i] : 0, 1);
  bus_->write(mailbox_ + 32, value | kPending);
}

void AudioPeer::post_message(uint32_t value, const std::vector<uint8_t>& payload) {
  if (!bus_) return;
  // Before the first command no mailbox has been recorded, so the address comes from the register.
  if (!mailbox_) mailbox_ = bus_->read(kAudioMboxAddrReg);
  if (!mailbox_) return;
  write_message(value, payload);
  bus_->pulse(kAudioMboxLine);
}

void AudioPeer::message_with_next_completion(uint32_t value, const std::vector<uint8_t>& payload) {
  message_queued_ = true;
  queued_value_ = value;
  queued_payload_ = payload;
}

}  // namespace sim
