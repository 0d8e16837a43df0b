// The encryption unit on the transmit queue: a BD of the encrypt type leaves it as
// the CCMP-protected frame, with the next packet number kept in its replay counter;
// and the descriptor fields where the unit reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_bmu.h"
#include "chip_wlan_dpu.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const char* s) {
  Bytes out;
  for (; s[0] && s[1]; s += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(s, 2), nullptr, 16)));
  return out;
}
// The frame as the unit stores it: each 4-byte word in big-endian order.
Bytes swapped(const Bytes& b) {
  Bytes out(b.size());
  for (size_t i = 0; i < b.size(); ++i) out[i] = b[(i & ~size_t{3}) + 3 - (i & 3)];
  return out;
}

// IEEE 802.11's CCMP test vector (Annex M, CCMP encapsulation): key, PN, header,
// plaintext and the encrypted MPDU.
TEST(ChipWlanDpu, EncryptsTheStandardsCcmpVector) {
  const Bytes key = hex("c97c1f67ce371185514a8a19f2bdd52f");
  const uint64_t pn = 0xB5039776E70Cull;
  const Bytes plain = hex("0848c32c0fd2e128a57c5030f1844408abaea5b8fcba8033f8ba1a55d02f85ae967bb62fb6cda8eb7e78a050");
  const Bytes want = hex(
      "0848c32c0fd2e128a57c5030f1844408abaea5b8fcba80330ce70020769703b5"
      "f3d0a2fe9a3dbf2342a643e43246e80c3c04d0197845ce0b16f97623");
  sim::Chip chip;
  auto& mem = chip.memory();
  auto& bmu = chip.wlan().bmu();
  constexpr uint32_t kDesc = 0xfb292800, kKeys = 0xfb292a00, kReplay = 0xfb292c00;
  mem.hw_set(sim::kBmuCmemBase, 0xfb29a000);
  mem.hw_set(sim::kDpuDescBase, kDesc);
  mem.hw_set(sim::kDpuKeyBase, kKeys);
  mem.hw_set(sim::kDpuReplayBase, kReplay);
  for (uint32_t bd = 5; bd < 12; ++bd) bmu.hw_push(0, bd);
  // Descriptor 2: CCMP (mode 4), key slot 0 naming key 1, replay set 0, TID 0 at slot 3.
  auto* d = static_cast<uint8_t*>(mem.to_host(kDesc + 96 * 2, 96));
  ASSERT_NE(d, nullptr);
  d[8] = 1;
  d[12] = 4;
  d[19] = 3;
  const Bytes stored_key = swapped(key);
  auto* k = static_cast<uint8_t*>(mem.to_host(kKeys + 16, 16));
  ASSERT_NE(k, nullptr);
  std::memcpy(k, stored_key.data(), 16);
  auto* rc = static_cast<uint8_t*>(mem.to_host(kReplay + 16 * 3, 16));
  ASSERT_NE(rc, nullptr);
  for (int i = 0; i < 6; ++i) rc[i] = static_cast<uint8_t>((pn - 1) >> (8 * i));

  Bytes flat(128, 0);
  flat[3] = sim::kDpuEncryptBdType;
  flat[14] = 128;  // the header starts the first PDU
  flat[15] = 24;
  flat[18] = static_cast<uint8_t>(plain.size());
  flat[23] = 2;
  Bytes padded = plain;
  padded.resize((plain.size() + 3) & ~size_t{3});
  const Bytes body = swapped(padded);
  flat.insert(flat.end(), body.begin(), body.end());
  const uint32_t bd = bmu.make_chain(flat);
  ASSERT_NE(bd, 0u);
  bmu.hw_push(sim::kDpuTxWq, bd);

  const uint32_t out = bmu.hw_pop(sim::kBmuTxDataWq);
  ASSERT_NE(out, 0u) << "the protected frame on the transmit data queue";
  const Bytes got_flat = bmu.take_chain(out);
  const uint32_t len = got_flat[18] | got_flat[19] << 8;
  ASSERT_EQ(len, want.size());
  Bytes got = swapped(Bytes(got_flat.begin() + 128, got_flat.begin() + 128 + ((len + 3) & ~3u)));
  got.resize(len);
  EXPECT_EQ(got, want);
  EXPECT_EQ(chip.wlan().dpu().encrypted_frames(), 1u);
  uint64_t kept = 0;
  for (int i = 0; i < 6; ++i) kept |= static_cast<uint64_t>(rc[i]) << (8 * i);
  EXPECT_EQ(kept, pn) << "the replay counter holds the number used";
}

// The descriptor's fields where the unit reads them: signature in bits 6-8 of the
// first u16, the fragment threshold in the low 12 bits of the second, the second key
// ids of slots 4 and 5 at bytes 6 and 7, key ids 0-3 at 8-11, mode and key slot in
// byte 12, key ids 4 and 5 at 13 and 14, the replay page and single-TID flag in byte
// 15, and TID t's replay slot at 16 + 4 (t div 4) + (3 - t mod 4).
TEST(ChipWlanDpu, ReadsTheDescriptorFieldsWhereTheyAre) {
  sim::Chip chip;
  constexpr uint32_t kDesc = 0xfb292800;
  chip.memory().hw_set(sim::kDpuDescBase, kDesc);
  auto* b = static_cast<uint8_t*>(chip.memory().to_host(kDesc + 96 * 3, 96));
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 96; ++i) b[i] = static_cast<uint8_t>(0x40 + i);
  b[0] = 0xff;  // signature 0b011 in bits 6-8, the bits around it set
  b[1] = 0xfe;
  b[2] = 0x34;  // threshold 0x234, bits 12-15 set
  b[3] = 0xf2;
  b[12] = 0xbc;  // key slot 5, bits 3-4 set, mode 4
  b[15] = 0xe7;  // single TID, key base set, page 7
  const sim::DpuModel::Descriptor d = chip.wlan().dpu().descriptor(3);
  EXPECT_EQ(d.signature, 3);
  EXPECT_EQ(d.frag_threshold_4b, 0x234);
  EXPECT_EQ(d.key_index_second[0], 0x46);
  EXPECT_EQ(d.key_index_second[1], 0x47);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.key_index[i], 0x48 + i) << i;
  EXPECT_EQ(d.key_index[4], 0x4d);
  EXPECT_EQ(d.key_index[5], 0x4e);
  EXPECT_EQ(d.encrypt_mode, 4);
  EXPECT_EQ(d.key_slot, 5);
  EXPECT_EQ(d.replay_set, 7);
  EXPECT_EQ(d.single_tid_rc, 1);
  for (int t = 0; t < 16; ++t) EXPECT_EQ(d.replay_slot[t], 0x40 + 16 + 4 * (t / 4) + (3 - t % 4)) << t;
}

// The error work-queue count register reads the BDs on BMU work queue 8, the queue
// the DPU hands its failed BDs to.
TEST(ChipWlanDpu, ErrorQueueCountReadsWorkQueueEight) {
  sim::Chip chip;
  auto& bmu = chip.wlan().bmu();
  EXPECT_EQ(0u, chip.memory().read(sim::kDpuErrWqCount, 4));
  bmu.hw_push(8, 5);
  bmu.hw_push(8, 6);
  bmu.hw_push(9, 7);
  bmu.hw_push(7, 8);
  EXPECT_EQ(2u, chip.memory().read(sim::kDpuErrWqCount, 4));
  EXPECT_EQ(5u, bmu.hw_pop(8));
  EXPECT_EQ(1u, chip.memory().read(sim::kDpuErrWqCount, 4));
}

}  // namespace
