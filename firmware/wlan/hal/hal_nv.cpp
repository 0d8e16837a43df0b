// The NV image download: fragments are kept as they arrive (each slot holds the
// received message), and the last one fills the NV cache, through the decoder for
// an encoded image or through the old-layout conversion for a 29,812-byte one.
#include "hal_nv.h"

#include <cstring>

#include "hal_context.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "nv_defaults.h"
#include "nv_parser.h"
#include "selvarn_ctrl.h"
#include "wconn_util.h"
#include "wlan_pal.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

// The defaults are copied over the cache with one memcpy of HAL_NV_CACHE_BYTES, so a built-in
// image of another length would be read past its end or copied in part.
static_assert(NV_DEFAULTS_BYTES == HAL_NV_CACHE_BYTES, "the built-in image fills the cache");
static_assert(NV_RECORD_BUFFER_BYTES == HAL_NV_RECORD_BUFFER_BYTES, "the reader fills the decoder's buffer");

// With lastFragment at -1, lastFragment + 1 is 0, which makes fragment 0 the first one accepted.
tHalNvDownload gHalNvDownload = {{}, -1, 0, 0, 0, 0};

namespace {

constexpr uint16_t kDownloadNvRsp = 56;
constexpr uint32_t kDownloadNvRspLen = 12;
// A byte offset into the cache (the start of field group 4), not a country value.
constexpr uint32_t kDefaultCountry = 7644;
constexpr uint32_t kVirtualRateBlock = 28804;
constexpr uint32_t kMaxDomainIndex = 9;

// Field groups: cache offset, bytes of halNv_GetFieldById, count x size of the whole group.
struct FieldGroup {
  // `head` can be less than count x size: group 5 has 82 elements of 256 bytes (20,992), of which
  // the head covers the first 14 (3,584). A count of 0 marks an id without a group.
  uint32_t offset, head, count, size;
};
constexpr FieldGroup kGroups[HAL_NV_FIELD_IDS] = {
    {0, 72, 1, 72},       {0, 0, 0, 0},       {72, 2460, 5, 492},     {2532, 5112, 9, 568},
    {7644, 4, 1, 4},      {7648, 3584, 82, 256}, {28640, 28, 82, 2},  {29752, 52, 1, 52},
    {0, 0, 0, 0},         {29096, 656, 2, 328},  {0, 0, 0, 0},        {29064, 32, 1, 32},
    {29804, 28, 82, 2},   {29968, 84, 246, 2},
};

// Product-field tables: cache offset and size.
struct Table {
  uint32_t offset, size;
};
constexpr Table kTables[] = {{0, 2}, {2, 1}, {4, 1}, {5, 1}, {6, 6}, {30, 40}};
constexpr uint32_t kTableIds = sizeof kTables / sizeof kTables[0];

// Old-layout pieces: old offset, cache offset, count, element size, channel-indexed.
struct V2Piece {
  // `from` and `to` are byte offsets from the start of the old image and of the cache.
  uint32_t from, to, count, size;
  bool channels;
};
constexpr uint32_t kV2Channels = 80;
constexpr V2Piece kV2Pieces[] = {
    {0, 0, 72, 1, false},          {72, 72, 2460, 1, false},      {7540, 7648, 80, 256, true},
    {28020, 28640, 80, 2, true},   {29164, 29804, 80, 2, true},   {7536, 7644, 4, 1, false},
    {28180, 28804, 260, 1, false}, {28440, 29064, 32, 1, false},  {29112, 29752, 52, 1, false},
};

// An old channel index's place among the cache's 82 (40 and 77 are new there).
uint32_t widened(uint32_t s) { return s < 40 ? s : s < 76 ? s + 1 : s + 2; }

// For channel pieces old index 39 stays 39, 40 goes to 41, 75 to 76, 76 to 78 and 79 to 81. Cache
// entries 40 and 77 are not written, so they keep what the cache held before.
void copy_piece(const uint8_t* raw, uint8_t* cache, const V2Piece& p) {
  for (uint32_t i = 0; i < p.count; ++i)
    std::memcpy(cache + p.to + p.size * (p.channels ? widened(i) : i), raw + p.from + p.size * i, p.size);
}

// Each of the nine records grows from 556 to 568 bytes because two channels are added to a 2-byte
// table and a 4-byte table: 2 x 2 + 2 x 4 = 12. The tables behind the first one therefore shift by
// 4 bytes within the record.
void convert_v2(const uint8_t* raw, uint8_t* cache) {
  for (const V2Piece& p : kV2Pieces) copy_piece(raw, cache, p);
  for (uint32_t r = 0; r < 9; ++r) {
    copy_piece(raw, cache, {2532 + 556 * r, 2532 + 568 * r, kV2Channels, 2, true});
    copy_piece(raw, cache, {2768 + 556 * r, 2772 + 568 * r, kV2Channels, 4, true});
    copy_piece(raw, cache, {2692 + 556 * r, 2696 + 568 * r, 5, 4, false});
    copy_piece(raw, cache, {2712 + 556 * r, 2716 + 568 * r, 14, 4, false});
  }
  // Each element holds two channel tables, so it is widened in two halves: 160 bytes become 164 in
  // each, hence the strides 320 and 328.
  for (uint32_t j = 0; j < 2; ++j) {
    copy_piece(raw, cache, {28472 + 320 * j, 29096 + 328 * j, kV2Channels, 2, true});
    copy_piece(raw, cache, {28632 + 320 * j, 29260 + 328 * j, kV2Channels, 2, true});
  }
  // Three tables of 82 entries make up the 246 entries of field group 13.
  for (uint32_t k = 0; k < 3; ++k) copy_piece(raw, cache, {29324 + 160 * k, 29968 + 164 * k, kV2Channels, 2, true});
}

uint8_t* fragment_data(uint32_t i) { return static_cast<uint8_t*>(gHalNvDownload.fragments[i]) + HAL_NV_FRAGMENT_HEADER; }
// The size comes from the kept message's header, which halMsg_DownloadNvImage compared with the
// real message length before storing it. The slot must be filled.
uint32_t fragment_size(uint32_t i) { return ld32(static_cast<uint8_t*>(gHalNvDownload.fragments[i]) + 12); }

// Moves the reader past the end of its fragment; false when no fragment is left.
bool reader_at_data() {
  tHalNvDownload& d = gHalNvDownload;
  // A loop rather than a single step, so that fragments with no data are passed over too.
  while (d.readFragment < HAL_NV_MAX_FRAGMENTS && d.fragments[d.readFragment]) {
    if (d.readOffset < fragment_size(d.readFragment)) return true;
    ++d.readFragment;
    d.readOffset = 0;
  }
  return false;
}

// Bytes of fragment data from the reader's place to the end of the kept fragments.
uint32_t reader_remaining() {
  const tHalNvDownload& d = gHalNvDownload;
  uint32_t n = 0;
  // Only the current fragment is partly read, so the offset is subtracted there alone.
  for (uint32_t i = d.readFragment; i < HAL_NV_MAX_FRAGMENTS && d.fragments[i]; ++i)
    n += fragment_size(i) - (i == d.readFragment ? d.readOffset : 0);
  return n;
}

// Copies `n` bytes from the reader's place across fragment borders (dest may be null).
void reader_take(uint8_t* dest, uint32_t n) {
  // Stops early without telling the caller when the data runs out, so callers compare with the
  // remaining bytes first. A 2-byte prefix with one byte left in its fragment takes two rounds of
  // one byte each.
  tHalNvDownload& d = gHalNvDownload;
  while (n && reader_at_data()) {
    uint32_t chunk = fragment_size(d.readFragment) - d.readOffset;
    if (chunk > n) chunk = n;
    if (dest) std::memcpy(dest, fragment_data(d.readFragment) + d.readOffset, chunk), dest += chunk;
    d.readOffset = static_cast<uint16_t>(d.readOffset + chunk);
    n -= chunk;
  }
}

// `msg` is passed only while no slot holds it. Once it is kept, callers pass null, because the
// reset frees it and a second free would follow otherwise.
uint32_t refuse(tHalMacContext* pMac, void* msg, bool respond) {
  if (msg) WCONN_Util_CommandBufferFree(msg);
  halNv_ResetDownload();
  if (respond) halMsg_DownloadNvImageRsp(pMac, 5);
  return 5;
}

// The assembled old-layout image, joined from the fragments, converted into the cache.
void load_v2(tHalMacContext* pMac) {
  // The conversion addresses the old image by absolute offset and its pieces can straddle
  // fragments, so the image is first joined in one block.
  void* mem = nullptr;
  palAllocateMemory(&mem, HAL_NV_V2_BYTES);
  auto* buf = static_cast<uint8_t*>(mem);
  uint8_t* cur = buf;
  // The caller has checked that the sizes add up to HAL_NV_V2_BYTES, so these copies fill the
  // block exactly.
  for (uint32_t i = 0; i <= static_cast<uint32_t>(gHalNvDownload.lastFragment); ++i) {
    uint32_t n = fragment_size(i);
    HAL_LOG(pMac, 3, "Copy fragment %d size %d bytes, nvCurPtr: %x", i, n,
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cur)));
    std::memcpy(cur, fragment_data(i), n);
    cur += n;
  }
  HAL_LOG(pMac, 3, "Parse V2 nv.bin to V3 nv cache.");
  convert_v2(buf, pMac->hphy.nvCache);
  palFreeMemory(buf);
}

}  // namespace

// Frees every kept message, so no pointer into a fragment may be used afterwards. lastTotal is
// left as it is, since it describes the previous download.
void halNv_ResetDownload(void) {
  tHalNvDownload& d = gHalNvDownload;
  for (void*& f : d.fragments) {
    if (f) WCONN_Util_CommandBufferFree(f);
    f = nullptr;
  }
  d.lastFragment = -1;
  d.bytes = 0;
  d.readFragment = 0;
  d.readOffset = 0;
}

void halNv_ResetRecordReader(void) {
  gHalNvDownload.readFragment = 0;
  gHalNvDownload.readOffset = 0;
  // Skipping through the reader handles a split magic: with a first fragment of 3 bytes, reading
  // starts at byte 1 of the second.
  reader_take(nullptr, 4);
}

// A record of 300 bytes adds 302 to `consumed`. An empty record also returns 0, like the end of
// the data, but still adds 2. The truncated and too-long cases leave `consumed` alone and the
// reader just behind the prefix.
uint32_t halNv_ReadRecord(uint32_t, uint32_t, uint8_t* dest, uint32_t* consumed) {
  if (!reader_at_data() || reader_remaining() < 2) return 0;
  uint8_t prefix[2];
  reader_take(prefix, 2);
  uint32_t length = ld16(prefix);
  // A 16-bit prefix reaches at most 65,535, so the truncation code 0x10000 cannot be mistaken for
  // a real length.
  if (length > reader_remaining()) return HAL_NV_RECORD_TRUNCATED;
  if (length > HAL_NV_RECORD_BUFFER_BYTES) return length;
  reader_take(dest, length);
  if (consumed) *consumed += length + 2;
  return length;
}

void halMsg_DownloadNvImageRsp(tHalMacContext* pMac, uint32_t status) {
  void* mem = nullptr;
  // Without a buffer the host simply gets no answer; the download's own result is unaffected.
  if (palAllocateCommandBuff(&mem, kDownloadNvRspLen) != PAL_STATUS_SUCCESS || !mem) return;
  auto* m = static_cast<uint8_t*>(mem);
  st16(m, kDownloadNvRsp);
  st16(m + 2, 0);
  st32(m + 4, kDownloadNvRspLen);
  st32(m + 8, status);
  HAL_LOG(pMac, 4, "Sending WLAN_HAL_DOWNLOAD_NV_RSP : status %d ", status);
  // The buffer is freed here only when the send fails; after a successful one it is no longer
  // touched.
  if (halSendUmacMsg(pMac, m, kDownloadNvRspLen) != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_DOWNLOAD_NV_RSP send Failed");
    palFreeCommandBuff(m);
  }
}

// Takes over `msg` on every path: it is either kept in a slot or freed by refuse(). Fragments must
// come in order from 0, and any refusal drops the whole download.
uint32_t halMsg_DownloadNvImage(tHalMacContext* pMac, void* msg, uint32_t len) {
  tHalNvDownload& d = gHalNvDownload;
  // The fragment's own fields are read below: all of them must have arrived.
  if (len < HAL_NV_FRAGMENT_HEADER) {
    HAL_LOG(pMac, 2, "Incorrect message length");
    return refuse(pMac, msg, false);
  }
  const auto* p = static_cast<const uint8_t*>(msg);
  uint32_t number = ld16(p + 8), last = ld16(p + 10), size = ld32(p + 12);
  HAL_LOG(pMac, 2, "Downloading NV image H2F, frag#=%d, lastfrag=%d, nvBufSize=%d\n", number, last, size);
  // The sum is 64 bits wide, so a size of 0xffffffff gives 4,294,967,311 instead of wrapping to
  // 15.
  uint64_t expected = static_cast<uint64_t>(size) + HAL_NV_FRAGMENT_HEADER;
  if (ld32(p + 4) != expected || len != expected) {
    HAL_LOG(pMac, 2, "Incorrect nvImgBufferSize length");
    return refuse(pMac, msg, false);
  }
  // Decided only after the length checks, which is why the two refusals above are never answered.
  bool respond = ld16(p + 2) != HAL_NV_NO_RESPONSE_VERSION;
  HAL_LOG(pMac, 3, "NV frag %d rcvd.", number);
  // Must come before the slot lookup below, which uses the number as an index.
  if (number >= HAL_NV_MAX_FRAGMENTS) {
    HAL_LOG(pMac, 2, "Exceeding MAX_NUM_NV_FRAGMENTS");
    HAL_LOG(pMac, 2, "Expected %d rcvd %d", HAL_NV_MAX_FRAGMENTS - 1, number);
    return refuse(pMac, msg, respond);
  }
  // With fragments 0 and 1 kept, another 1 ends here, while a 3 passes and is refused by the order
  // check.
  if (d.fragments[number]) {
    HAL_LOG(pMac, 2, "NV Fragment %d sent twice", number);
    return refuse(pMac, msg, respond);
  }
  if (static_cast<int32_t>(number) != d.lastFragment + 1) {
    HAL_LOG(pMac, 2, "NV fragment expected %d sent %d", d.lastFragment + 1, number);
    return refuse(pMac, msg, respond);
  }
  // From here the slot owns the message.
  d.fragments[number] = msg;
  d.lastFragment = static_cast<int32_t>(number);
  d.bytes += size;
  if (last == 0) {
    HAL_LOG(pMac, 3, "NV frag %d rcvd. Wait for more", number);
    if (respond) halMsg_DownloadNvImageRsp(pMac, 0);
    return 0;
  }

  uint8_t* cache = pMac->hphy.nvCache;
  // A shorter image would leave part of `head` unset before it is compared with the magic.
  if (d.bytes < 4) {
    HAL_LOG(pMac, 2, "NV image of %d bytes is too short", d.bytes);
    return refuse(pMac, nullptr, respond);
  }
  uint8_t head[4];
  d.readFragment = 0;
  d.readOffset = 0;
  reader_take(head, 4);
  if (ld32(head) == HAL_NV_MAGIC) {
    HAL_LOG(pMac, 3, "Magic Number !!Present!!");
    halNv_ResetRecordReader();
    uint32_t r = nv_DecodeImage(nullptr, d.bytes - 4, cache);
    if (r != 0) {
      HAL_LOG(pMac, 2, "NV parse failed with error Code %d using Default NV..\n", r);
      // A failed decode is not refused: the defaults replace whatever the decoder wrote, and the
      // host still gets status 0.
      std::memcpy(cache, nvDefaults, HAL_NV_CACHE_BYTES);
    } else {
      HAL_LOG(pMac, 3, "NV parse successful error Code %d\n", r);
      HAL_LOG(pMac, 3, "Version %d ProductId %d CouplerType %d wlanRevId %d\n", cache[71], ld16(cache), cache[70],
              cache[3]);
    }
  } else {
    HAL_LOG(pMac, 3, "NO Magic Number");
    HAL_LOG(pMac, 3, "totalNvSize sent last time = %d", d.lastTotal);
    d.lastTotal = d.bytes;
    // The cache has not been written yet, so an image of 29,811 bytes is answered with 5 and the
    // previous contents stay.
    if (d.bytes != HAL_NV_V2_BYTES) {
      HAL_LOG(pMac, 2, "totalNvSize Sent = %d Expected %d, use nv defaults!!", d.bytes, HAL_NV_CACHE_BYTES);
      return refuse(pMac, nullptr, respond);
    }
    HAL_LOG(pMac, 3, "It's V2 size, totalNvSize = %d", d.bytes);
    load_v2(pMac);
  }
  // Applies to decoded, default and converted images alike: values 0 to 8 stay, 9 and above become
  // 0.
  if (cache[kDefaultCountry] >= kMaxDomainIndex) cache[kDefaultCountry] = 0;
  HAL_LOG(pMac, 3, "TOTAL NV SIZE:%d , i:%d", d.bytes, d.lastFragment + 1);
  HAL_LOG(pMac, 3, "Nv version: driver(%d), fw(%d)\n", cache[71], HAL_NV_FW_VERSION);
  // Comes after the log lines, which still read the totals that the reset clears.
  halNv_ResetDownload();
  if (respond) halMsg_DownloadNvImageRsp(pMac, 0);
  return 0;
}

// The table pointers point into the cache itself, so later downloads, which rewrite it in place,
// show through them. Ids without a group get null.
uint32_t halNvOpen(tHalMacContext* pMac) {
  tHalPhyGroup& ph = pMac->hphy;
  if (!gNvDownloadedAtColdBoot) {
    HAL_LOG(pMac, 2, "halNvOpen - NV was not downloaded at cold boot, initialize nvCache with default");
    std::memcpy(ph.nvCache, nvDefaults, HAL_NV_CACHE_BYTES);
  } else {
    HAL_LOG(pMac, 2, "halNvOpen - NV was downloaded at cold boot");
  }
  for (uint32_t id = 0; id < HAL_NV_FIELD_IDS; ++id)
    ph.nvTables[id] = kGroups[id].count ? ph.nvCache + kGroups[id].offset : nullptr;
  ph.nvVirtualRates = ph.nvCache + kVirtualRateBlock;
  halNv_ResetDownload();
  return 0;
}

// Hands out a pointer into the live cache, so writes through it change the NV values. Either
// output may be null, and a refused id leaves both untouched.
uint32_t halNv_GetTableLocation(tHalMacContext* pMac, uint32_t id, uint8_t** address, uint32_t* size) {
  if (id >= kTableIds) return 5;
  if (address) *address = pMac->hphy.nvCache + kTables[id].offset;
  if (size) *size = kTables[id].size;
  return 0;
}

uint32_t halNv_GetTableSize(tHalMacContext*, uint32_t id, uint32_t* size) {
  if (id >= kTableIds) return 5;
  if (size) *size = kTables[id].size;
  return 0;
}

// The buffer must hold the table's full size, up to 40 bytes for id 5.
uint32_t halNv_ReadTableToBuffer(tHalMacContext* pMac, uint32_t id, uint8_t* buffer) {
  if (id >= kTableIds || !buffer) return 5;
  std::memcpy(buffer, pMac->hphy.nvCache + kTables[id].offset, kTables[id].size);
  return 0;
}

// Changes the cache only; a later halNvOpen that loads the defaults overwrites it.
uint32_t halNv_WriteTableFromBuffer(tHalMacContext* pMac, uint32_t id, const uint8_t* buffer) {
  if (id >= kTableIds || !buffer) return 5;
  std::memcpy(pMac->hphy.nvCache + kTables[id].offset, buffer, kTables[id].size);
  return 0;
}

// Copies only the head of the group, 3,584 bytes for id 5, where halNv_ReadFieldTable copies all
// 20,992.
uint32_t halNv_GetFieldById(tHalMacContext* pMac, uint32_t id, uint8_t* buffer) {
  if (id >= HAL_NV_FIELD_IDS || !kGroups[id].count || !buffer) return 5;
  std::memcpy(buffer, pMac->hphy.nvCache + kGroups[id].offset, kGroups[id].head);
  return 0;
}

uint32_t halNv_ReadFieldTable(tHalMacContext* pMac, uint32_t id, uint8_t* buffer) {
  if (id >= HAL_NV_FIELD_IDS || !kGroups[id].count || !buffer) return 5;
  std::memcpy(buffer, pMac->hphy.nvCache + kGroups[id].offset, kGroups[id].count * kGroups[id].size);
  return 0;
}

uint32_t halNv_RemoveTable(tHalMacContext*, uint32_t) { return 0; }
uint32_t halNv_StoreTable(tHalMacContext*, uint32_t) { return 0; }

uint32_t halNv_BlankAllTables(tHalMacContext* pMac) {
  // Lists the ids that have a field group; 1, 8 and 10 have none. As halNv_RemoveTable does
  // nothing, the cache keeps its contents.
  static const uint8_t kOrder[] = {0, 2, 3, 4, 5, 6, 11, 9, 7, 12, 13};
  for (uint8_t id : kOrder) halNv_RemoveTable(pMac, id);
  return 0;
}
