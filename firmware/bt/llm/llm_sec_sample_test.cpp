// The security functions against the Bluetooth Core's published sample data
// (its tables copied here as given: SAFER+ functions with their inputs in the
// printed order, the key-size reduction and the Simple Pairing functions printed
// most significant byte first, so reversed into the order the link manager
// holds them).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "llm_sec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The first digit pair lands at index 0, so "cac4364303b6" becomes ca c4 36 43 03 b6, which is the
// order the SAFER+ functions index from. A pair that starts with a non-hex character makes
// std::stoul throw, but one such as "1g" is read as 0x01 without complaint, so a typing slip in a
// table can show up only as a wrong result.
Bytes hex(const std::string& s) {
  Bytes b;
  // Testing i + 1 < size() instead of i < size() - 1 avoids unsigned wrap-around on a string
  // without characters, and it drops an unpaired last digit.
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return b;
}
// Reverses whole bytes and leaves the digits within a byte alone: "62746c6b" becomes 6b 6c 74 62.
Bytes rev(const std::string& s) {
  Bytes b = hex(s);
  std::reverse(b.begin(), b.end());
  return b;
}

// One E1 call gives both values: SRES is the first 4 bytes of the output and ACO the other 12. In
// the first row 056c0fe6 is SRES, and 48afcdd4bd40fef76693b113 comes back as the COF of the first
// E3 row below.
TEST(LlmSecSample, E1GivesSresAndAco) {
  struct Case {
    const char *rand, *addr, *key, *out;
  } cases[] = {
      {"00000000000000000000000000000000", "000000000000", "00000000000000000000000000000000",
       "056c0fe648afcdd4bd40fef76693b113"},
      {"bc3f30689647c8d7c5a03ca80a91eceb", "7ca89b233c2d", "159dd9f43fc3d328efba0cd8a861fa57",
       "8d5205c53ed75df4abd9af638d144e94"},
      {"0891caee063f5da1809577ff94ccdcfb", "c62f19f6ce98", "45298d06e46bac21421ddfbed94c032b",
       "00507e5f2a5f19fbf60907e69f39ca9f"},
      {"0ecd61782b4128480c05dc45542b1b8c", "f428f0e624b3", "35949a914225fabad91995d226de1d92",
       "80e5629ca6fe4dcde3924611d3cc6ba1"},
  };
  for (const Case& c : cases) {
    Bytes out(16);
    // The table columns run rand, addr, key, but the function takes the key first. All three are
    // plain byte pointers, so a swap would compile and show only as a mismatch. The temporary
    // vectors live until the end of the full expression, which keeps their data() pointers valid
    // during the call.
    LLM_E1(hex(c.key).data(), hex(c.rand).data(), hex(c.addr).data(), out.data());
    EXPECT_EQ(out, hex(c.out)) << c.rand;
  }
}

// E21 serves both key types with the same computation: the last random byte is XORed with 6 and
// the address is repeated to 16 bytes. In the second row 09 becomes 0f, and the address fills the
// block as ca c4 36 43 03 b6, twice over, then ca c4 36 43.
TEST(LlmSecSample, E21GivesTheUnitAndCombinationKey) {
  struct Case {
    const char *rand, *addr, *key;
  } cases[] = {
      {"00000000000000000000000000000000", "000000000000", "d14ca028545ec262cee700e39b5c39ee"},
      {"2dd9a550343191304013b2d7e1189d09", "cac4364303b6", "e62f8bac609139b3999aedbc9d228042"},
      {"dab3cffe9d5739d1b7bf4a667ae5ee24", "02f8fd4cd661", "b0376d0a9b338c2e133c32b69cb816b3"},
      {"13ecad08ad63c37f8a54dc56e82f4dc1", "9846c5ead4d9", "5b61e83ad04d23e9d1c698851fa30447"},
  };
  for (const Case& c : cases) {
    Bytes out(16);
    // The random number comes first here, unlike E1 and E3, because E21 has no separate key input:
    // the modified random number itself keys Ar'.
    LLM_E21(hex(c.rand).data(), hex(c.addr).data(), out.data());
    EXPECT_EQ(out, hex(c.key)) << c.rand;
  }
}

// PINs of 16 down to 1 bytes: the PIN-augmenting sets take 6, then fewer BD_ADDR bytes.
TEST(LlmSecSample, E22GivesTheInitialisationKeyForEveryPinLength) {
  // The PIN is extended with min(6, 16 - length) address bytes, then repeated to 16, and the
  // extended length is XORed into the last random byte. A 16-byte PIN takes no address byte, and
  // an 11-byte one takes five (b9 ac 07 1f 9d). The 1-byte PIN 6d extends to 7 bytes, 6d 00 8a a9
  // be 62 d5, and turns the last random byte 8d into 8a.
  struct Case {
    const char *rand, *pin, *addr, *key;
  } cases[] = {
      {"001de169248850245a5f7cc7f0d6d633", "d5a51083a04a1971f18649ea8b79311a", "000000000000",
       "539e4f2732e5ae2de1e0401f0813bd0d"},
      {"67ed56bfcf99825f0c6b349369da30ab", "7885b515e84b1f082cc499976f1725ce", "000000000000",
       "04435771e03a9daceb8bb1a493ee9bd8"},
      {"40a94509238664f244ff8e3d13b119d3", "1ce44839badde30396d03c4c36f23006", "000000000000",
       "9cde4b60f9b5861ed9df80858bac6f7f"},
      {"24b101fd56117d42c0545a4247357048", "fd397c7f5c1f937cdf82d8816cc377e2", "000000000000",
       "a5f2adf328e4e6a2b42f19c8b74ba884"},
      {"321964061ac49a436f9fb9824ac63f8b", "ad955d58b6b8857820ac1262d617a6", "0314c0642543",
       "c0ec1a5694e2b48d54297911e6c98b8f"},
      {"d4ae20c80094547d7051931b5cc2a8d6", "e1232e2c5f3b833b3309088a87b6", "fabecc58e609",
       "d7b39be13e3692c65b4a9e17a9c55e17"},
      {"272b73a2e40db52a6a61c6520549794a", "549f2694f353f5145772d8ae1e", "20487681eb9f",
       "9ac64309a37c25c3b4a584fc002a1618"},
      {"7edb65f01a2f45a2bc9b24fb3390667e", "2e5a42797958557b23447ca8", "04f0d2737f02",
       "d3af4c81e3f482f062999dee7882a73b"},
      {"26a92358294dce97b1d79ec32a67e81a", "05fbad03f52fa9324f7732", "b9ac071f9d70",
       "be87b44d079d45a08a71d15208c5cb50"},
      {"0edef05327eab5262430f21fc91ce682", "8210e47390f3f48c32b3", "7a3cdfe377d1",
       "bf0706d76ec3b11cce724b311bf71ff5"},
      {"86290e2892f278ff6c3fb917b020576a", "3dcdffcfd086802107", "791a6a2c5cc3",
       "cdb0cc68f6f6fbd70b46652de3ef3ffb"},
      {"3ab52a65bb3b24a08eb6cd284b4b9d4b", "d0fb9b6838d464d8", "25a868db91ab",
       "983218718ca9aa97892e312d86dd9516"},
      {"a6dc447ff08d4b366ff96e6cf207e179", "9c57e10b4766cc", "54ebd9328cb6",
       "9cd6650ead86323e87cafb1ff516d1e0"},
      {"3348470a7ea6cc6eb81b40472133262c", "fcad169d7295", "430d572f8842",
       "98f1543ab4d87bd5ef5296fb5e3d3a21"},
      {"0f5bb150b4371ae4e5785293d22b7b0c", "b10d068bca", "b44775199f29", "c55070b72bc982adb972ed05d1a74ddb"},
      {"148662a4baa73cfadb55489159e476e1", "fb20f177", "a683bd0b1896", "7ec864df2f1637c7e81f2319ae8f4671"},
      {"193a1b84376c88882c8d3b4ee93ba8d5", "a123b9", "4459a44610f6", "ac0daabf17732f632e34ef193658bf5d"},
      {"1453db4d057654e8eb62d7d62ec3608c", "3eaf", "411fbbb51d1e", "1674f9dc2063cc2b83d3ef8ba692ebef"},
      {"1313f7115a9db842fcedc4b10088b48d", "6d", "008aa9be62d5", "38ec0258134ec3f08461ae5c328968a1"},
  };
  for (const Case& c : cases) {
    // Held in a variable because the call needs both its pointer and its length. The length is
    // itself an input of E22, so a PIN string with a digit pair too few would change the key in
    // two ways.
    const Bytes pin = hex(c.pin);
    Bytes out(16);
    LLM_E22(pin.data(), hex(c.rand).data(), static_cast<uint32_t>(pin.size()), hex(c.addr).data(), out.data());
    EXPECT_EQ(out, hex(c.key)) << pin.size() << "-byte PIN";
  }
}

// The 12-byte COF is repeated to cover the 16-byte block, so its first four bytes are added a
// second time at positions 12 to 15; in the second row these are 68 f4 f4 72.
TEST(LlmSecSample, E3GivesTheEncryptionKey) {
  struct Case {
    const char *rand, *cof, *key, *kc;
  } cases[] = {
      {"00000000000000000000000000000000", "48afcdd4bd40fef76693b113", "00000000000000000000000000000000",
       "cc802aecc7312285912e90af6a1e1154"},
      {"950e604e655ea3800fe3eb4a28918087", "68f4f472b5586ac5850f5f74", "34e86915d20c485090a6977931f96df5",
       "c1beafea6e747e304cf0bd7734b0a9e2"},
      {"6a8ebcf5e6e471505be68d5eb8a3200c", "658d791a9554b77c0b2f7b9f", "35cf77b333c294671d426fa79993a133",
       "a3032b4df1cceba8adc1a04427224299"},
      {"5ecd6d75db322c75b6afbd799cb18668", "63f701c7013238bbf88714ee", "b9f90c53206792b1826838b435b87d4d",
       "ea520cfc546b00eb7c3a6cea3ecb39ed"},
  };
  for (const Case& c : cases) {
    Bytes out(16);
    LLM_E3(hex(c.key).data(), hex(c.rand).data(), hex(c.cof).data(), out.data());
    EXPECT_EQ(out, hex(c.kc)) << c.rand;
  }
}

// The row's position gives its key length: row 0 is L = 1 and row 15 is L = 16, so rows can't be
// reordered or left out. Input and result are 16 bytes at each length, since a short key is spread
// over the full 16 bytes. At L = 16 the key comes out unchanged.
TEST(LlmSecSample, KeySizeReductionForEveryLength) {
  const char* cases[16][2] = {
      {"a2b230a493f281bb61a85b82a9d4a30e", "7aa16f3959836ba322049a7b87f1d8a5"},
      {"64e7df78bb7ccaa4614331235b3222ad", "142057bb0bceac4c58bd142e1e710a50"},
      {"575e5156ba685dc6112124acedb2c179", "d56d0adb8216cb397fe3c5911ff95618"},
      {"8917b4fc403b6db21596b86d1cb8adab", "91910128b0e2f5eda132a03eaf3d8cda"},
      {"785c915bdd25b9c60102ab00b6cd2a68", "6fb5651ccb80c8d7ea1ee56df1ec5d02"},
      {"5e77d19f55ccd7d5798f9a323b83e5d8", "16096bcbafcf8def1d226a1b4d3f9a3d"},
      {"05454e038ddcfbe3ed024b2d92b7f54c", "50f9c0d4e3178da94a09fe0d34f67b0e"},
      {"7ce149fcf4b38ad72a5d8a41eb15ba31", "532c36d45d0954e0922989b6826f78dc"},
      {"5eeff7ca84fc27829c0517263df6f36e", "016313f60d3771cf7f8e4bb94aa6827d"},
      {"7b13846e88beb4de34e7160afd44dc65", "023bc1ec34a0029ef798dcfb618ba58d"},
      {"bda6de6c6e7d757e8dfe2d499a181193", "022e08a93aa51d8d2f93fa7885cc1f87"},
      {"e6483b1c2cdb10409a658f97c4efd90d", "030d752b216fe29bb880275cd7e6f6f9"},
      {"d79d281da22668476b223c46dc0ab9ee", "03f111389cebf91900b938084ac158aa"},
      {"cad9a65b9fca1c1da2320fcf7c4ae48e", "284840fdf1305f3c529f570376adf7cf"},
      {"21f0cc31049b7163d375e9e106029809", "7f10b53b6df84b94f22e566a3754a37e"},
      {"35ec8fc3d50ccd325f2fd907bde206de", "35ec8fc3d50ccd325f2fd907bde206de"},
  };
  for (uint32_t l = 1; l <= 16; ++l) {
    Bytes out(16);
    // Both the input and the expected value are reversed; reversing just one of them would compare
    // opposite byte orders.
    LLM_reduceKeySize(rev(cases[l - 1][0]).data(), l, out.data());
    EXPECT_EQ(out, rev(cases[l - 1][1])) << "L = " << l;
  }
}

// E0's key stream: Kc', BD_ADDR and CLK26-1 in the printed order, the first
// 120 key-stream bits, the first as the least significant bit of the first byte.
// The all-ones set is the one that shows where the combiner memory starts after the reload.
TEST(LlmSecSample, E0KeyStream) {
  const struct {
    const char *kc, *addr;
    // Only bits 0 to 25 enter the registers. For 0x2001a5f the low byte 5f splits into f for the
    // second register and 5 for the fourth, 1a goes to the first and 00 to the third, while bit 24
    // (0) and bit 25 (1) enter the first and third. The 0x3000000 row differs from the one before
    // it in just those two top bits.
    uint32_t clock;
    const char* z;
  } cases[] = {
      {"00000000000000000000000000000000", "000000000000", 0x0000000, "62967286c92c3ae18e182949d8edb1"},
      {"00000000000000000000000000000000", "000000000000", 0x3000000, "31c3d89ca06b54326cb15a4b52c26c"},
      {"ffffffffffffffffffffffffffffffff", "ffffffffffff", 0x3ffffff, "d1ffbf95b16b9f9e433da61acae821"},
      {"2187f04aba9031d0780d4c53e0153a63", "2c7f94560f1b", 0x2001a5f, "94996fe0bf0774253339d8a1c0a529"},
  };
  for (const auto& c : cases) {
    // Fifteen bytes hold exactly the 120 bits asked for. The 0xEE fill shows that the generator
    // clears each byte before it ORs bits in; over a zeroed buffer a lost clear would go
    // unnoticed.
    Bytes out(15, 0xEE);
    // Within a byte the earliest bit is the lowest, so the first row's 62 stands for the stream 0,
    // 1, 0, 0, 0, 1, 1, 0.
    LLM_e0KeyStream(hex(c.kc).data(), hex(c.addr).data(), c.clock, out.data(), 120);
    // The clock belongs in the message because the first two rows share Kc' and address.
    EXPECT_EQ(out, hex(c.z)) << c.kc << " " << std::hex << c.clock;
  }
}

// The Simple Pairing sets' shared inputs.
const std::string kU192 = "15207009984421a6586f9fc3fe7e4329d2809ea51125f8ed";
const std::string kV192 = "356b31938421fbbf2fb331c89fd588a69367e9a833f56812";
// The P-256 coordinates are 32 bytes, the P-192 ones 24, and the calls pass that byte count as
// their size argument.
const std::string kU256 = "20b003d2f297be2c5e2c83a7e9f9a5b9eff49111acf4fddbcc0301480e359de6";
const std::string kV256 = "55188b3d32f6bb9a900afcfbeed4e72a59cb9ac2f19d7cfb6b4fdd49f47fc5fd";
const std::string kX = "d5cb8454d177733effffb2ec712baeab", kY = "a6e8e7cc25a75f6e216583f7ff3dc4cf";
// The 24-byte and 32-byte secrets that key f2 and f3. The size argument must go with the one
// chosen.
const std::string kW192 = "fb3ba2012c7e62466e486e229290175b4afebc13fdccee46";
const std::string kW256 = "ec0234a357c8ad05341010a60a397d9b99796b13b4f866f1868d34f373bfa698";
const std::string kA1 = "56123737bfce", kA2 = "a713702dcfc1", kR = "12a3343bb453bb5408da42d20c2d0fc8";

// The rows also swap the two public key coordinates, and the result changes with them: with a zero
// last input, U then V gives 1bdc95..., V then U gives f4e1ec.... An implementation that mixed up
// own and peer key would fail here.
TEST(LlmSecSample, F1CommitmentsOnBothCurves) {
  struct Case {
    uint32_t size;
    const std::string &first, &second;
    // The first three rows differ in this byte alone and give three unrelated commitments, so it
    // must reach the hash whole, including its lowest bit (0x80 against 0x81).
    uint8_t z;
    const char* f1;
  } cases[] = {
      {24, kU192, kV192, 0x00, "1bdc955a9d542ffc9f9e670cdf665010"},
      {24, kU192, kV192, 0x80, "611325ebcb6e5269b868113306095fa6"},
      {24, kU192, kV192, 0x81, "b68df39fd8a406b06a6c517d3666cf91"},
      {24, kV192, kU192, 0x00, "f4e1ec4b88f305e81477627b1643a927"},
      {24, kV192, kU192, 0x80, "ac6aa7cfa96ae99dd3a74225adb068ae"},
      {24, kV192, kU192, 0x81, "5ad4721258aa1fa06082edad980d0cc5"},
      {24, kU192, kU192, 0x00, "49125fc1e8cdc615826c15e5d23ede41"},
      {24, kV192, kV192, 0x80, "159f204c520565175c2b9c523acad2eb"},
      {24, kV192, kV192, 0x81, "9a162ff9a8235e5b12539ba0ff9179da"},
      {32, kU256, kV256, 0x00, "d301ce92cc7b9e3f51d2924b8b33faca"},
      {32, kU256, kV256, 0x80, "7e431112c10de8a3984c8ac8149ff6ec"},
  };
  for (const Case& c : cases) {
    Bytes out(16);
    LLM_sspF1(c.size, rev(c.first).data(), rev(c.second).data(), rev(kX).data(), c.z, out.data());
    EXPECT_EQ(out, rev(c.f1)) << c.f1;
  }
}

TEST(LlmSecSample, GNumericComparisonValue) {
  uint32_t g = 0;
  LLM_sspG(24, rev(kU192).data(), rev(kV192).data(), rev(kX).data(), rev(kY).data(), &g);
  // The printed value is the full 32-bit word, while the function returns the six-digit number
  // shown to users: 0x52146a1e is 1377069598, which leaves 69598 (displayed as 069598).
  EXPECT_EQ(g, 0x52146a1eu % 1000000u);
  LLM_sspG(32, rev(kU256).data(), rev(kV256).data(), rev(kX).data(), rev(kY).data(), &g);
  // 0x000240e0 is 147680, already below a million, so this case doesn't exercise the reduction;
  // the P-192 one does. As the two results differ, a call that left g unwritten would be caught.
  EXPECT_EQ(g, 0x000240e0u % 1000000u);
}

TEST(LlmSecSample, F2LinkKeyOnBothCurves) {
  // The key identifier is the ASCII text "btlk", reversed like the numbers because the functions
  // take it as a 4-byte value in the link manager's order.
  const Bytes btlk = rev("62746c6b");
  Bytes out(16);
  LLM_sspF2(24, rev(kW192).data(), rev(kX).data(), rev(kY).data(), btlk.data(), rev(kA1).data(), rev(kA2).data(),
            out.data());
  // This P-192 link key is also the key fed to h3 and h4 in the last test.
  EXPECT_EQ(out, rev("c234c1198f3b520186ab92a2f874934e"));
  LLM_sspF2(32, rev(kW256).data(), rev(kX).data(), rev(kY).data(), btlk.data(), rev(kA1).data(), rev(kA2).data(),
            out.data());
  EXPECT_EQ(out, rev("47300bb95c7404129450674b1741104d"));
}

// Each side of a pairing computes its check value with its own nonce and address first, so the two
// directions must give different values for the same secret: 5e6a34... and 8d56dc... in the first
// row.
TEST(LlmSecSample, F3CheckValuesForEveryIoCapabilityAndBothDirections) {
  struct Case {
    uint32_t size;
    const char *iocap, *forward, *backward;  // (X, Y, A1, A2) and (Y, X, A2, A1); "" when not printed
  } cases[] = {
      {24, "000000", "5e6a346b8add7ee80e7ec0c2461b1509", "8d56dc59e70855f563b5e85e42d5964e"},
      {24, "000001", "7840e5445a13e3ce6e48a2decbe51482", "c92fdacbf0ce931e9c4087a9dfb7bc0b"},
      {24, "000002", "da9afb5c6c9dbe0af4722b532520c4b3", "52ac910200dc34285bbbf2144883c498"},
      {24, "000003", "2c0f220c50075285852e01bcee4b5f90", "c419d677e0d426e6bb36de5fa54c5041"},
      {24, "000100", "0a096af0fa61dce0933987febe95fc7d", "fb0e1f9f7c623c1bf2675fcff1551137"},
      {24, "000101", "49b8d74007888e770e1a49d6810069b9", "16c7be68184f1170fbbb2bef5a9c515d"},
      {24, "000102", "309cd0327dec2514894a0c88b101a436", "24849f33d3ac05fef9034c18d9adb310"},
      {24, "000103", "4512274ba875b156c2187e2061b90434", "e0f484bb0b071483285903e85094046b"},
      {24, "010000", "4bf22677415ed90aceb21873c71c1884", ""},
      {24, "010001", "0d4b97992eb570efb369cfe45e1681b5", ""},
      {32, "000000", "5634c83c9996a86b53473fe25979ec90", ""},
  };
  for (const Case& c : cases) {
    // The secret follows the row's size, so a P-256 row can't be run with the 24-byte value. These
    // three inputs are the same in both directions and are converted once.
    const Bytes w = rev(c.size == 24 ? kW192 : kW256), io = rev(c.iocap), r = rev(kR);
    Bytes out(16);
    LLM_sspF3(c.size, w.data(), rev(kX).data(), rev(kY).data(), r.data(), io.data(), rev(kA1).data(), rev(kA2).data(),
              out.data());
    EXPECT_EQ(out, rev(c.forward)) << c.size << " " << c.iocap;
    // A row without a printed backward value ends here; comparing it would set a 16-byte result
    // against an empty vector and fail.
    if (!*c.backward) continue;
    // Nonces and addresses swap together, while the secret, R and the IO capabilities keep their
    // places. Swapping just one pair would match neither column.
    LLM_sspF3(c.size, w.data(), rev(kY).data(), rev(kX).data(), r.data(), io.data(), rev(kA2).data(), rev(kA1).data(),
              out.data());
    EXPECT_EQ(out, rev(c.backward)) << c.size << " " << c.iocap << " backward";
  }
}

// The values form a chain: the f2 link key gives h4's device key, that key gives h5's output, and
// the ACO within it feeds h3. Each call takes the printed value instead of the previous result, so
// a fault in one function doesn't make the others fail.
TEST(LlmSecSample, H3H4AndH5OfSecureConnections) {
  const Bytes t = rev("c234c1198f3b520186ab92a2f874934e");
  Bytes out(16);
  // The identifier is ASCII "btak". The 8-byte ACO is the second half of the h5 value expected
  // below, as printed; after reversal it occupies the first 8 bytes of that output.
  LLM_sspH3(t.data(), rev("6274616b").data(), rev(kA1).data(), rev(kA2).data(), rev("c683b97d9d421f91").data(),
            out.data());
  EXPECT_EQ(out, rev("677b377f74a5d501121c46492d4cb489")) << "h3";
  // The identifier "btdk" separates this key from h3's, which starts from the same link key and
  // addresses; h4 takes no ACO.
  LLM_sspH4(t.data(), rev("6274646b").data(), rev(kA1).data(), rev(kA2).data(), out.data());
  EXPECT_EQ(out, rev("b089c4e39d7c192c3aba3c2109d24c0d")) << "h4";
  // The key here is the h4 result checked just above.
  LLM_sspH5(rev("b089c4e39d7c192c3aba3c2109d24c0d").data(), rev(kX).data(), rev(kY).data(), out.data());
  EXPECT_EQ(out, rev("746af87e1eeb1137c683b97d9d421f91")) << "h5";
}

}  // namespace
