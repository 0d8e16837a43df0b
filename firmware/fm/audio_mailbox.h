// The audio command mailbox: short commands to the audio processor through 64
// bytes of exchange memory and a doorbell interrupt, one in flight and up to ten
// queued; completions and the processor's own messages come back on interrupt
// 0x3A and reach up to two clients by kind mask.
#pragma once

#include <cstdint>

constexpr uint32_t AUDIO_MBOX_OK = 0;
constexpr uint32_t AUDIO_MBOX_NO_MEMORY = 0xFFFF8000;
constexpr uint32_t AUDIO_MBOX_DEVICE_FAILED = 0xFFFF8001;
constexpr uint32_t AUDIO_MBOX_TOO_LONG = 0xFFFF8002;
constexpr uint32_t AUDIO_MBOX_REFUSED = 0xFFFF8003;

constexpr uint32_t AUDIO_MBOX_PAYLOAD = 28;
constexpr uint32_t AUDIO_MBOX_QUEUE = 10;
constexpr uint32_t AUDIO_MBOX_ADDR_REG = 0xFB206000 + 8;
constexpr uint32_t AUDIO_MBOX_DOORBELL_REG = 0xFB21C040 + 0x24;
constexpr uint32_t AUDIO_MBOX_DOORBELL = 0x100;
constexpr uint32_t AUDIO_MBOX_LINE = 0x3A;
constexpr uint32_t AUDIO_MBOX_TIMEOUT_US = 10000;
constexpr uint32_t AUDIO_MBOX_PENDING = 0x80000000u;

// The mailbox in exchange memory.
struct AudioMbox {
  uint32_t command;  // kind, bit 31 pending
  uint8_t payload[AUDIO_MBOX_PAYLOAD];
  uint32_t message;  // bit 31 while a message of the processor waits
  uint8_t message_payload[AUDIO_MBOX_PAYLOAD];
};
static_assert(sizeof(AudioMbox) == 64, "mailbox layout");

// kind 0: completion of the command word `value`; kind 1: a message of the processor.
using AudioMboxCallback = void (*)(uint32_t kind, uint32_t value, const uint8_t* payload, uint32_t length);
using AudioMboxClient = void (*)(uint32_t code);

uint32_t BT_AudioMbox_Register(AudioMboxCallback callback);
uint32_t BT_AudioMbox_Send(uint32_t kind, const void* payload, uint32_t length);
uint32_t BT_AudioMbox_RemoveClient(AudioMboxClient handler);
// The mailbox (null before the first registration).
AudioMbox* BT_AudioMbox_Get(void);
// Whether the built-in callback saw the FM or voice path started last.
uint8_t BT_AudioMbox_FmActive(void);
uint8_t BT_AudioMbox_VoiceActive(void);

// The service as the FM radio uses it.
uint32_t AudioMailbox_Start(void);
void* AudioMailbox_AllocShared(uint32_t size);
uint32_t AudioMailbox_RegisterClient(AudioMboxClient handler, uint32_t mask);
uint32_t AudioMailbox_FmRxStart(const void* buffer, uint32_t size, uint32_t half_length);
uint32_t AudioMailbox_FmTxStart(const void* buffer, uint32_t size, uint32_t half_length);
uint32_t AudioMailbox_FmRxStop(void);
uint32_t AudioMailbox_FmTxStop(void);

// Audio log records (log code 0x1558): u32 1, the 20-byte stream header, u32 length,
// the samples.
constexpr uint16_t AUDIO_LOG_CODE = 0x1558;
uint8_t AudioLog_IsEnabled(void);
void AudioLog_Submit(const uint8_t header[20], const void* samples, uint32_t length);
