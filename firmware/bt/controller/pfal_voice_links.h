// What the voice path reaches of the audio command mailbox, which sits in a layer
// above the Bluetooth controller: weak references, null in an image without it.
#pragma once

#include <cstdint>

__attribute__((weak)) uint32_t BT_AudioMbox_Send(uint32_t kind, const void* payload, uint32_t length);
// The diagnostic log packet of the audio streams: a 20-byte header and the data.
__attribute__((weak)) void AudioLog_Submit(const uint8_t header[20], const void* samples, uint32_t length);
