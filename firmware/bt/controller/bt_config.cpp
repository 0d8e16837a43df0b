// The items' defaults are described below, item by item, with the reason for
// every byte a component reads; the four default blocks are built from that
// description at compile time and checked against the catalogue.
#include "bt_config.h"

#include <cstring>

namespace {

struct CatalogueEntry {
  uint8_t id;
  uint8_t block;  // 0..3: A..D
  uint16_t length;
};

// id:length, by block, in increasing id order.
constexpr CatalogueEntry kCatalogue[] = {
    {2, 0, 6},    {6, 0, 8},    {7, 0, 2},    {22, 0, 17},  {24, 0, 16},  {25, 0, 1},
    {33, 0, 19},  {57, 0, 35},  {66, 0, 1},   {71, 0, 9},   {78, 0, 2},   {81, 0, 1},
    {90, 0, 8},   {95, 0, 68},  {98, 0, 2},   {149, 0, 8},
    {42, 1, 24},  {60, 1, 69},  {84, 1, 174}, {85, 1, 90},  {86, 1, 194}, {87, 1, 24},
    {92, 1, 174}, {93, 1, 194}, {151, 1, 90},
    {17, 2, 8},   {21, 2, 4},   {27, 2, 1},   {28, 2, 20},  {34, 2, 3},   {35, 2, 35},
    {36, 2, 12},  {37, 2, 21},  {38, 2, 8},   {39, 2, 4},   {40, 2, 18},  {47, 2, 3},
    {49, 2, 1},   {53, 2, 14},  {54, 2, 1},   {56, 2, 3},   {63, 2, 46},  {73, 2, 1},
    {74, 2, 4},   {79, 2, 10},  {83, 2, 8},   {91, 2, 35},  {97, 2, 2},   {148, 2, 48},
    {150, 2, 18},
    {44, 3, 41},  {46, 3, 2},   {62, 3, 15},
};
constexpr uint32_t kItems = sizeof kCatalogue / sizeof kCatalogue[0];
static_assert(kItems == 53, "53 catalogued items");
constexpr uint16_t kBlockSize[4] = {216, 1044, 344, 60};

// Default bytes: {item, first byte, bytes...}. Every byte not listed is 0 until the
// component that reads it sets its default (link manager, link controller, RF
// manager, voice, coexistence).
struct DefaultBytes {
  uint8_t id;
  uint8_t at;
  uint8_t count;
  uint8_t bytes[9];
};
// The radio manager's items and their chip-specific copies share their defaults.
#define RM_ITEM35(id)                                                  \
  {id, 0, 9, {4, 10, 16, 22, 28, 34, 40, 46, 52}},                     \
  {id, 9, 1, {58}},                                                    \
  {id, 20, 2, {0xFF, 0x03}},                                           \
  {id, 22, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
#define RM_ITEM86(id)                                                  \
  {id, 0, 5, {0x01, 0x00, 10, 6, 8}},                                  \
  {id, 5, 9, {10, 20, 30, 40, 50, 60, 70, 80, 90}},                    \
  {id, 14, 9, {0x32, 0x19, 9, 0x30, 0x18, 8, 0x2E, 0x17, 7}},          \
  {id, 23, 9, {0x2C, 0x16, 6, 0x2A, 0x15, 5, 0x28, 0x14, 4}},          \
  {id, 32, 9, {0x26, 0x13, 3, 0x24, 0x12, 2, 0x22, 0x11, 1}},          \
  {id, 41, 3, {0x20, 0x10, 0}},

constexpr DefaultBytes kDefaults[] = {
    // Device address 00:5A:00:12:34:56 (least significant byte first). Its LAP
    // 0x123456 lies outside the reserved inquiry access codes 0x9E8B00-0x9E8B3F.
    {BT_CFG_ITEM_BDADDR, 0, 6, {0x56, 0x34, 0x12, 0x00, 0x5A, 0x00}},
    // Manufacturer 0xFFFF: reserved for internal use, it names no company.
    {7, 0, 2, {0xFF, 0xFF}},
    // HCI and LMP version 7: Secure Connections, the authenticated payload timeout
    // and connectionless broadcast are the newest features this controller has.
    {78, 0, 2, {7, 7}},
    // Byte 2: 0xFF, no defaults pending restore (0xFE would mark them).
    {BT_CFG_ITEM_DEFAULTS_MARK, 2, 1, {0xFF}},
    // Bytes 2..3: period of the periodic timer 48, 1000 ms.
    {BT_CFG_ITEM_TIMERS, 2, 2, {0xE8, 0x03}},
    // Debug configuration: log mask 0x0002 (packet logs), log pool memory 0x012C,
    // log buffer 0x2C bytes, option 0x05, trace-ring option 0, command-log options 0x1F.
    {BT_CFG_ITEM_DEBUG, 0, 8, {0x02, 0x00, 0x2C, 0x01, 0x2C, 0x05, 0x00, 0x1F}},
    // Data pools: host-bound ACL buffers of 339 bytes (335 payload + the 4-byte flush
    // trailer; 8 of them, four per 1021-byte payload, two payloads in flight), pool 2
    // of 128 bytes and pool 1 of 64 bytes; counts 8, 3 (+1) and 4.
    {BT_CFG_ITEM_BUFFERS, 0, 9, {0x53, 0x01, 0x80, 0x00, 0x40, 0x00, 8, 3, 4}},
    // Frame scheduling. Byte 1: a broadcast with data due counts a need of at least
    // 2 frames, so it competes with one busy link. Byte 2: a sniff anchor is owed 2
    // frames (its poll and one retry). Byte 4: a link with data keeps the radio 4
    // frames in a turn (a DH5 exchange and its acknowledgement fit). Byte 5: a link
    // with a voice channel adds 2 to its piconet's need. Bytes 6-7: 40 ticks
    // (12.5 ms) away from a slave piconet, within its supervision margin. Byte 15
    // bit 0: a poll that falls due with no voice link is marked for the link
    // statistics.
    {22, 1, 7, {2, 2, 0, 4, 2, 0x28, 0x00}},
    {22, 15, 1, {0x01}},
    // Coexistence signalling levels: bytes 3-6 are bits the flag parts of the words
    // (0x40, 0x4000, 0x01-0x03, 0x20 and the priority in bits 10-13) leave free, so
    // that every composed word shows its parts: 0x04 transmit level, 0x08 receive
    // level, 0x10 the base with a priority, 0x80 the base without. Bytes 12-13: the
    // RF enable lines 4-7, the value the radio calibration writes to the same register.
    {53, 3, 4, {0x04, 0x08, 0x10, 0x80}},
    {53, 12, 2, {0xF0, 0x00}},
    // Coexistence transport. Byte 0: mode 0, no external coexistence peer is fitted
    // (2 selects the peer on the coexistence UART). Byte 2: the control byte 0x40,
    // the transport may run once a peer is selected. Bytes 4 and 6 (above) also give
    // the priority register at rest, 0x80 | 0x40 | 0x08. Byte 7: 0, register
    // 0xFB3FF15C at its reset value. Bytes 8-11: the UART word 0x0000001B, 8 data
    // bits, no parity, one stop bit. Byte 10 is also the WLAN half-width in
    // Bluetooth channels: 11, half of a 22 MHz WLAN channel.
    {53, 0, 1, {0x00}},
    {53, 2, 1, {0x40}},
    {53, 7, 5, {0x00, 0x1B, 0x00, 0x0B, 0x00}},
    // Byte 34: AFH assessment measures one channel per window (2 would measure two
    // and mark the master receive word as pending).
    {57, 34, 1, {1}},
    // AFH assessment, item 57: bytes 8-17 (channels never measured) stay 0, every
    // channel is assessed; byte 18: 32 energy samples per channel are enough for a
    // class (the level sum then averages 32 readings and still fits its byte at the
    // quiet levels); bytes 20-21: step 7 over 79 channels, so a run of 66 windows
    // spreads over the whole band (79 is prime: every step visits all channels);
    // byte 29: traffic is counted per channel, the classifier's second source.
    {57, 18, 1, {32}},
    {57, 20, 2, {7, 79}},
    {57, 29, 1, {1}},
    // Coexistence priorities. Byte 5: a slave frame in sniff, 4 (above plain data);
    // the test-mode frames take the same byte: a test runs on one link alone and a
    // tester's timing must not be starved by WLAN traffic, and above 4 it would pass
    // the ACL of a voice link (8) that cannot run during a test anyway.
    // Byte 29: the ACL traffic of a link that carries a voice channel, 8, so that
    // its exchanges around the voice slots win over other data.
    {63, 5, 1, {4}},
    {63, 29, 1, {8}},
    // The coexistence transport. Byte 0: a message waits 20 ms for its
    // acknowledgement (a 14-byte frame takes under 2 ms at 115200 baud; the rest is
    // the peer's answer time). Byte 1: 0, no lead: the link manager's jobs also
    // start at their instants by this byte, and a scan window's report then leaves
    // as its window opens. Byte 3: 1, the scan-window notification jobs hand their
    // start to the transport.
    {63, 0, 2, {20, 0}},
    {63, 3, 1, {1}},
    // Item 74: the coexistence registers 0xFB3FF1BC and 0xFB3FF1C0 that the
    // transport's restore writes stay at their reset value 0 (no extra gating).
    {74, 0, 4, {0x00, 0x00, 0x00, 0x00}},
    // Byte 17: the inquiry's ID trains and FHS windows, 5: above plain data and a
    // sniff slave (so a device search is not starved by WLAN traffic) and below the
    // ACL of a voice link (8). Byte 19: the ACL link served between inquiry trains
    // keeps the sniff level, 4, so its data goes on flowing during the inquiry.
    {63, 17, 1, {5}},
    {63, 19, 1, {4}},
    // The scans and the responses. Byte 7: a page-scan window (and a slave's
    // widened reception at its anchor), 3, and byte 11: an inquiry-scan window, 3,
    // the level the coexistence alignment falls back to: a window that gives way to
    // WLAN traffic comes again at the next interval. Bytes 8-10: the page-scan
    // response window, the slave response and its repetitions, 7, and byte 15: the
    // pager's FHS to the answering device, 7, the alignment's level for responses:
    // a response lost breaks the connection being set up, the peer does not wait.
    // Byte 13: the extended inquiry response after the FHS, 5, as the inquiry
    // frames (byte 17): the FHS it follows has already been sent. Byte 14: the
    // page's ID trains, 5, as the inquiry's trains.
    {63, 7, 5, {3, 7, 7, 7, 3}},
    {63, 13, 3, {5, 5, 7}},
    // The LE priorities. Byte 39: a scan window beside a voice link, 1 (the
    // window comes again, the voice slot does not). Byte 42: a connection event,
    // 6 (a missed event costs supervision time); byte 43: an advertising event, 2;
    // byte 44: a scan window, 1; byte 45: a replaced connection event, 8 (it
    // carries a procedure's instant).
    {63, 39, 1, {1}},
    {63, 42, 4, {6, 2, 1, 8}},
    // Item 44, the voice path and its codecs. Byte 0, 0x2F: combine bad copies
    // (bit 0), narrow-band concealment (1), a single bad copy still decoded (bit 2
    // clear), wide-band concealment (3), a second link may wait as the pending
    // channel (5). Byte 1: combining accepts 10 % differing bits. Bytes 17-24: the
    // narrow-band concealment's template 40, history 250, fade 98 per sample after 3
    // full-gain chunks, history frozen after 100 lost chunks, search step 1,
    // decimation 1, and a combined frame lost above 10 % erased bits. Byte 40: a
    // wide-band header is repaired by at most 3 + 1 bit flips. The offsets (bytes
    // 2-5, 26-29) stay 0.
    {44, 0, 2, {0x2F, 10}},
    {44, 17, 8, {40, 250, 98, 3, 100, 1, 1, 10}},
    {44, 40, 1, {3}},
    // Item 46: the default voice setting 0x006C (linear 16-bit input, two's
    // complement, CVSD on the air).
    {46, 0, 2, {0x6C, 0x00}},
    // Item 73 byte 0: scan windows are cut only at the longest window the LE scan
    // timer holds (0x1A36 slots, about 4.2 s): 50000 x 255 lies above its range.
    {73, 0, 1, {0xFF}},
    // Item 79 bytes 4-5: the dispatch priority of an established LE connection
    // event, 20, the level of an advertising event's job; an event late for its
    // missed-event limit runs at 21, one on time at 19 (0 would never win a frame).
    // The page's master response takes one less, 19, unless the paged link needs
    // it protected: above the page's own trains (8) and the scans, below a late LE
    // event, so a device that answered gets its FHS in the frames that follow.
    {79, 4, 2, {20, 0}},
    // Item 79 bytes 2-3: the dispatch priority of a sniff anchor, 12: above its
    // attempt's frames (11), the polls and presence windows (9), so an anchor due
    // wins the frame, and below the LE connection events (19-21) and the page's
    // master response (19). Bytes 0-1: 13, one more for an anchor beside a voice
    // link or with the attempt pending, which has no later chance in the interval.
    // A priority of 0 would also hide the anchor from the sleep planning, which
    // wakes the baseband only for jobs above 0.
    {79, 0, 4, {13, 0, 12, 0}},
    // Item 90 byte 0: the local LE features. Bit 0, LE Encryption: the frame
    // engine seals and opens LE data PDUs with AES-CCM. The other procedures
    // (parameter request, extended reject, slave-initiated feature exchange, LE
    // ping) stay off until configured.
    {90, 0, 1, {0x01}},
    // Item 98, the LE scan's low-duty limits. Byte 0, 0 percent: no scan counts
    // as low duty, so the scan-request backoff holds at every duty cycle and a
    // scan keeps the advertisers it answered for its whole run (a host that
    // filters duplicates is not sent the same scan response again). Byte 1 bit 0
    // clear: a low-duty scan does not ask through a running backoff either.
    {98, 0, 2, {0, 0}},
    // Byte 18: the dB reference of the radio's signal level. Levels are linear
    // amplitudes (20 log10 of them in dB): a level of 1 is -110 dBm, the receiver's
    // floor, and the largest level the conversion takes (9,999,999, 140 dB) +30 dBm.
    {BT_CFG_ITEM_RADIO, 18, 1, {110}},
    // Byte 68 bits 0 and 1: the correlator thresholds are the documented words below,
    // not computed from each access code. Bytes 0-3: a BR/EDR sync word is accepted
    // when 58 of its 64 bits match; bytes 8-11: an LE access address when 29 of 32 do.
    {BT_CFG_ITEM_CORRELATOR, 0, 4, {58, 0, 0, 0}},
    {BT_CFG_ITEM_CORRELATOR, 8, 4, {29, 0, 0, 0}},
    {BT_CFG_ITEM_CORRELATOR, 68, 1, {0x03}},
    // Item 60 bytes 12-39 (BR/EDR) and 40-67 (LE): the correlator parameter words
    // P0-P6 used only when byte 68 lets the threshold be computed. P0 = P1 =
    // 0x01000000 weigh a bit between two equal neighbours as much as a transition
    // (s = 1 adds 0x01000000); P2-P6 = 0: no quadrature part and no correction.
    {BT_CFG_ITEM_CORRELATOR, 15, 5, {0x01, 0, 0, 0, 0x01}},
    {BT_CFG_ITEM_CORRELATOR, 43, 5, {0x01, 0, 0, 0, 0x01}},
    // Radio manager. Item 35 (and its chip-specific copy, item 91): bytes 0-9 the
    // Tx power codes of slots 0-9, ten even steps of the radio's 6-bit code (4 to
    // 58); the tail record at byte 10: the slot mask (tail bytes 10-11, item
    // bytes 20-21) enables all ten slots and the eight selected slots (tail bytes
    // 12-19) are slots 0 to 7. The trims (bytes 10-33) and register 0x244 (byte
    // 34) stay 0, the chip's reset values. Items 36, 39 (feature flags 0: no host
    // register blocks), 84, 85 (no calibration step enabled: the chip keeps its
    // factory trim), 87, 92 and 151 stay 0.
    RM_ITEM35(35)
    RM_ITEM35(91)
    // Item 86 (and its copy, item 93): temperature compensation on, measured every
    // 10 s, filter weight 6 of divisor 8 (a new reading counts a quarter); code
    // thresholds 10, 20 ... 90 split the sensor's 0-100 range of the radio model
    // into ten bands; band b's triplet for registers 362, 363, 564 (bytes
    // 41 - 3b to 43 - 3b) ramps with the band: 0x20 + 2b, 0x10 + b, b.
    RM_ITEM86(86)
    RM_ITEM86(93)
    // Byte 0: the advertising transmit power, 0 dBm, until the host sets one.
    {BT_CFG_ITEM_TX_POWER, 0, 1, {0x00}},
    // Packet-type adaptation. Byte 0: eSCO links are evaluated every 2 s; byte 10:
    // ACL links every second (each evaluation needs a second of traffic to judge).
    {BT_CFG_ITEM_LE, 0, 1, {2}},
    {BT_CFG_ITEM_LE, 10, 1, {1}},
    // Byte 1 bit 1: the flush-deadline trailer on ACL data from the host; bit 4:
    // a BR/EDR link leaving the high RSSI class is reported only after the debounce,
    // so that a level at the threshold does not send an event every check; bit 5:
    // a page-scan window that falls while a voice link keeps the baseband in its
    // voice slots (state 0x70) is dropped, as the voice slots leave its listen no
    // room: the scan comes again at its next interval.
    {BT_CFG_ITEM_LE, 1, 1, {0x32}},
    // Byte 2: 0, an interlaced page scan runs as plain windows on the scan grid,
    // not as one window of both halves on the anchor: the double window takes 18
    // slots more of every interval from the links, and a pager's train covers the
    // plain window's channel as well. Bytes 3 and 4: 0, no slots beyond the window
    // itself are kept for the response window that follows an ID heard in a window
    // on the anchor (its slot count register starts from the window's own).
    {BT_CFG_ITEM_LE, 2, 3, {0, 0, 0}},
    // Bytes 20..21: batch-scan storage, 1024 bytes: 25 truncated results (20 bytes)
    // and 6 full ones (80 bytes) at the default even shares.
    {BT_CFG_ITEM_LE, 20, 2, {0x00, 0x04}},
    // Byte 25: four LE advertising instances (the host's own advertising and three
    // of the vendor command's, as many as the frame engine keeps sets); byte 26:
    // 16 advertising filters, the number host stacks ask for, so that each of the
    // pattern lists holds 32 entries and the tracking table 32 advertisers;
    // byte 27: scanning keeps the list of advertisers it has handled (duplicates are
    // not handled twice). Bytes 28-67 weigh the energy report in units of 1/10 mA
    // over one slot: bytes 28-29 the sleep weight per 1000 slots (40, 0.04 mA),
    // bytes 30-47 transmit and 48-65 receive per packet-type index (100 and 80,
    // 10 and 8 mA), byte 66 an idle slot (10, 1 mA), byte 67 a listening slot (80).
    {BT_CFG_ITEM_LE, 25, 5, {4, 16, 1, 40, 0}},
    {BT_CFG_ITEM_LE, 30, 9, {100, 100, 100, 100, 100, 100, 100, 100, 100}},
    {BT_CFG_ITEM_LE, 39, 9, {100, 100, 100, 100, 100, 100, 100, 100, 100}},
    {BT_CFG_ITEM_LE, 48, 9, {80, 80, 80, 80, 80, 80, 80, 80, 80}},
    {BT_CFG_ITEM_LE, 57, 9, {80, 80, 80, 80, 80, 80, 80, 80, 80}},
    {BT_CFG_ITEM_LE, 66, 2, {10, 80}},
    // Sniff limits (slots). Bytes 0-1 and 2-3: a peer's sniff interval is taken in
    // 6..1344 (0x0006..0x0540), the range every controller must support for HCI
    // Sniff Mode, so a standard request is never counter-proposed while a sniff
    // anchor never lies more than 840 ms apart. Bytes 4-5: a master asks for at
    // least 4 attempt slots at intervals above 256 slots, where a missed anchor costs
    // a whole interval, so one lost poll and its retransmission still fit the window.
    // Bytes 6-7: and a sniff timeout of at least 1, so a packet received in the
    // window keeps the slave listening for the fragment that follows it.
    {BT_CFG_ITEM_SNIFF, 0, 8, {0x06, 0x00, 0x40, 0x05, 0x04, 0x00, 0x01, 0x00}},
    // ANT (item 148). Byte 0 bit 0: the host interface takes ANT commands from
    // start-up, so a host ANT stack needs no configuration write first. Byte 1: RSSI
    // offset 0, the radio already reports dBm at the antenna.
    {148, 0, 2, {0x01, 0x00}},
    // Bytes 8-15: each channel's coexistence priority settings after reset: flags
    // 0x0F (every escalation rule on, so ANT keeps its windows under load), A = 0
    // (no periodic raise), B = 2 aborted transfer steps, C = 6 search windows,
    // T1 = T2 = 0x5000 ticks (0.625 s, two and a half periods of 4 Hz) of lost
    // exchanges before the level goes high.
    {148, 8, 8, {0x0F, 0x00, 0x02, 0x06, 0x00, 0x50, 0x00, 0x50}},
    // Bytes 32-33: a receive test that misses 100 windows in a row stops (state 4,
    // event 25), long enough to ride out a busy radio, short enough to report a
    // silent transmitter within seconds. Byte 36: misses are counted while a test
    // receives (bit 7) and 10 of them return it to searching (bits 0-6).
    {148, 32, 2, {0x64, 0x00}},
    {148, 36, 1, {0x8A}},
    // Bytes 40-47: the network values of networks 0, 1 and 2 (u16 LE) and the
    // initial value 0x5A17 of every pass of the network-key CRC chain. Network 0
    // is the chain's result for the all-zero key (a host that installs it keeps the
    // network); network 1 that of the key 01 02 03 .. 10, network 2 that of the key
    // "selvarn ant net2" (ASCII, 16 bytes).
    {148, 40, 8, {0x38, 0x2F, 0x2F, 0x9C, 0x72, 0xE7, 0x17, 0x5A}},
};

struct Layout {
  uint16_t offset[kItems];
  uint16_t used[4];
};

constexpr Layout make_layout() {
  Layout l{};
  for (uint32_t i = 0; i < kItems; ++i) {
    uint8_t b = kCatalogue[i].block;
    l.offset[i] = l.used[b];
    l.used[b] = static_cast<uint16_t>((l.used[b] + kCatalogue[i].length + 1) & ~1u);
  }
  return l;
}
constexpr Layout kLayout = make_layout();

constexpr int find(uint8_t id) {
  for (uint32_t i = 0; i < kItems; ++i)
    if (kCatalogue[i].id == id) return static_cast<int>(i);
  return -1;
}

constexpr bool catalogue_consistent() {
  for (uint32_t b = 0; b < 4; ++b)
    if (kLayout.used[b] > kBlockSize[b]) return false;
  for (uint32_t i = 1; i < kItems; ++i)
    if (kCatalogue[i].block == kCatalogue[i - 1].block && kCatalogue[i].id <= kCatalogue[i - 1].id)
      return false;
  for (const DefaultBytes& d : kDefaults) {
    int i = find(d.id);
    if (i < 0 || d.at + d.count > kCatalogue[i].length) return false;
  }
  return true;
}
static_assert(catalogue_consistent(), "defaults and catalogue disagree");

struct Blocks {
  uint8_t a[216];
  uint8_t b[1044];
  uint8_t c[344];
  uint8_t d[60];
};

constexpr Blocks make_defaults() {
  Blocks blocks{};
  for (const DefaultBytes& d : kDefaults) {
    int i = find(d.id);
    uint8_t* base = kCatalogue[i].block == 0   ? blocks.a
                    : kCatalogue[i].block == 1 ? blocks.b
                    : kCatalogue[i].block == 2 ? blocks.c
                                               : blocks.d;
    for (uint32_t k = 0; k < d.count; ++k) base[kLayout.offset[i] + d.at + k] = d.bytes[k];
  }
  return blocks;
}
constexpr Blocks kDefaultBlocks = make_defaults();

Blocks g_items;

uint8_t* block_base(uint8_t block) {
  switch (block) {
    case 0: return g_items.a;
    case 1: return g_items.b;
    case 2: return g_items.c;
    default: return g_items.d;
  }
}

}  // namespace

uint32_t PFAL_SYS_LookupItem(PFAL_SYS_ItemRecord* record) {
  if (!record) return 0;
  int i = record->id <= BT_CFG_MAX_ID ? find(static_cast<uint8_t>(record->id)) : -1;
  if (i < 0) return 0;
  record->length = kCatalogue[i].length;
  record->pointer = block_base(kCatalogue[i].block) + kLayout.offset[i];
  return 1;
}

uint32_t PFAL_SYS_LoadDefaults(void) {
  std::memcpy(&g_items, &kDefaultBlocks, sizeof g_items);
  return 1;
}

uint8_t* BT_CFG_ItemForWrite(uint16_t id) {
  PFAL_SYS_ItemRecord r{id, 0, nullptr};
  return PFAL_SYS_LookupItem(&r) ? r.pointer : nullptr;
}

const uint8_t* BT_CFG_Item(uint16_t id) { return BT_CFG_ItemForWrite(id); }

uint16_t BT_CFG_ItemLength(uint16_t id) {
  PFAL_SYS_ItemRecord r{id, 0, nullptr};
  return PFAL_SYS_LookupItem(&r) ? r.length : 0;
}
