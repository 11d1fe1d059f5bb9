/*
 * Checks the hashes, AES and base64 of JxCrypto against published vectors, and the text encryption
 * of JxString that is built on them. The byte functions report failure by throwing, while
 * encryptAES and decryptAES log the reason and return an empty text, so the tests read either the
 * exception or a captured log. The crypto library is loaded at run time under names that tests can
 * replace. That setting is shared by the whole process, so a guard object puts the real names back
 * when a test ends.
 */
#include "core/types/JxCrypto.h"

#include "core/types/JxCryptoLibrary.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

namespace jx {
namespace {

// Writes two lowercase digits per byte, high half first: 0xA9 becomes "a9". The expected digests
// are lowercase too, so the texts can be compared directly.
std::string hex(const std::vector<unsigned char>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The reverse of hex. Writing the bound as i + 1 < size keeps empty text from underflowing and
// ignores a last digit without a partner.
std::vector<unsigned char> unhex(const std::string& text)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

struct HashCase {
    const char* name;
    std::string data;
    // A plain int, so that a row can pass a number which names no algorithm: 7 gives the same
    // digest as Sha256.
    int algorithm;
    const char* digest;
};

class JxCryptoHashTest : public ::testing::TestWithParam<HashCase> {};

TEST_P(JxCryptoHashTest, MatchesThePublishedVector)
{
    EXPECT_EQ(hex(JxCrypto::hash(GetParam().data, GetParam().algorithm)), GetParam().digest);
}

// 56 bytes long. SHA-1 and SHA-256 add at least 9 bytes of padding and length, and 65 no longer
// fit one 64-byte block, so the step from block to block is tested. It must stand above the table,
// whose rows copy it during initialization.
const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// FIPS 180 examples.
const HashCase hashCases[] = {
    {"Sha1Abc", "abc", JxCrypto::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"Sha1TwoBlocks", twoBlocks, JxCrypto::Sha1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"Sha256Abc", "abc", JxCrypto::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"Sha256TwoBlocks", twoBlocks, JxCrypto::Sha256, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"Sha256Empty", "", JxCrypto::Sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"OtherAlgorithmIsSha256", "abc", 7, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"Sha512Abc", "abc", JxCrypto::Sha512,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
};

INSTANTIATE_TEST_SUITE_P(Table, JxCryptoHashTest, ::testing::ValuesIn(hashCases),
                         [](const ::testing::TestParamInfo<HashCase>& info) { return std::string(info.param.name); });

// The plain block is the same for all key sizes and stands in the test; a row gives the key and
// the expected first cipher block, both in hex.
struct AesCase {
    const char* name;
    const char* key;
    const char* cipher;
};

class JxCryptoAesTest : public ::testing::TestWithParam<AesCase> {};

// FIPS 197 appendix C: one block; our padding adds a second block of sixteen 0x10.
TEST_P(JxCryptoAesTest, MatchesTheFips197Vector)
{
    const auto plain = unhex("00112233445566778899aabbccddeeff");
    const auto key = unhex(GetParam().key);
    // The last argument picks the direction: true encrypts, false decrypts.
    const auto cipher = JxCrypto::aesEcb(plain, key, true);
    // Stops the test on a wrong size, because the next line takes the first 16 bytes without a
    // check of its own.
    ASSERT_EQ(cipher.size(), 32u);
    EXPECT_EQ(hex(std::vector<unsigned char>(cipher.begin(), cipher.begin() + 16)), GetParam().cipher);
    const auto back = JxCrypto::aesEcb(cipher, key, false);
    ASSERT_EQ(back.size(), 32u); // decryption leaves the padding
    EXPECT_EQ(hex(std::vector<unsigned char>(back.begin(), back.begin() + 16)), hex(plain));
    // The last byte gives the number of padding bytes, here a whole block of 16. Whoever calls
    // aesEcb to decrypt has to remove them.
    EXPECT_EQ(back.back(), 16);
}

// The key length alone chooses the variant: 32, 48 or 64 hex digits are 16, 24 or 32 bytes.
const AesCase aesCases[] = {
    {"Aes128", "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"Aes192", "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"Aes256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};

INSTANTIATE_TEST_SUITE_P(Table, JxCryptoAesTest, ::testing::ValuesIn(aesCases),
                         [](const ::testing::TestParamInfo<AesCase>& info) { return std::string(info.param.name); });

// Runs fn and returns the text of the E it throws, so that type and message are checked in one
// comparison. Other exception types pass through and fail the test.
template <class E, class Fn>
std::string thrown(Fn fn)
{
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    }
    return "nothing thrown";
}

TEST(JxCryptoTest, AesRefusesBadKeysAndLengths)
{
    // One byte short of the smallest key. Keys are refused, not padded or cut to fit.
    EXPECT_EQ(thrown<std::invalid_argument>([] { (void)JxCrypto::aesEcb({1}, std::vector<unsigned char>(15), true); }),
              "Invalid AES key size. Key must be 16, 24, or 32 bytes.");
    // The key is valid here, but three bytes are not a whole 16-byte block, so the decryption
    // itself fails.
    EXPECT_EQ(thrown<std::runtime_error>([] { (void)JxCrypto::aesEcb({1, 2, 3}, std::vector<unsigned char>(16), false); }),
              "Failed to decrypt data.");
    EXPECT_EQ(JxCrypto::aesEcb({}, std::vector<unsigned char>(16), true).size(), 16u); // a whole block of padding
}

TEST(JxCryptoTest, Base64Rfc4648Vectors)
{
    // The lengths 0 to 6 cover each padding form twice or more: "f" needs two signs, "fo" one and
    // "foo" none.
    const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(plain);
        // Built from a pointer range so that the literal's ending zero is not encoded.
        const std::vector<unsigned char> bytes(plain, plain + std::strlen(plain));
        EXPECT_EQ(JxCrypto::base64Encode(bytes), encoded);
        EXPECT_EQ(JxCrypto::base64Decode(encoded), bytes);
    }
    // Reaches the two alphabet characters that are not letters or digits: the bits split into 62,
    // 63 and 60, which are '+', '/' and '8'.
    EXPECT_EQ(JxCrypto::base64Encode({0xFB, 0xFF}), "+/8=");
    EXPECT_EQ(JxCrypto::base64Decode("Zm9v"), (std::vector<unsigned char>{'f', 'o', 'o'}));
}

TEST(JxCryptoTest, Base64RefusesBytesOutsideTheAlphabet)
{
    // Blanks and line breaks are not skipped, '-' from the URL alphabet is not accepted, and '='
    // may stand only at the end, at most twice.
    for (const char* bad : {"Zm 9v", "Zg=a", "Zm9v===", "Zm9v\n", "Zm-9", "=Zm9"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(thrown<std::invalid_argument>([bad] { (void)JxCrypto::base64Decode(bad); }), "Invalid base64 text.");
    }
}

TEST(JxCryptoTest, Base64RefusesTextThatIsNotWholeGroups)
{
    // Damaged text must not decode to a shorter value: every group is whole and padded.
    for (const char* bad : {"Q", "=", "==", "QUJDR", "QUJDRA", "Zg", "Zg=", "Zm9", "Zm9vYg="}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(thrown<std::invalid_argument>([bad] { (void)JxCrypto::base64Decode(bad); }), "Invalid base64 text.");
    }
    // Empty text is zero whole groups, so it is valid and gives no bytes.
    EXPECT_TRUE(JxCrypto::base64Decode("").empty());
}

TEST(JxCryptoTest, CiphertextWithAnExtraCharacterDoesNotDecrypt)
{
    // 40 bytes encrypt to three blocks: 64 characters without padding.
    const JxString plain(std::string(40, 'p'));
    const JxString cipher = plain.encryptAES("right");
    ASSERT_EQ(cipher.size(), 64u);
    EXPECT_EQ(cipher.decryptAES("right"), plain);
    // These make 65, 65 and 67 characters, none a multiple of four. The clean 64-character text
    // has no padding, so a lenient decoder could take the extra part as its end.
    for (const char* extra : {"A", "=", "QQ="}) {
        SCOPED_TRACE(extra);
        test::JxLogCapture log;
        EXPECT_EQ((cipher + extra).decryptAES("right"), "");
        EXPECT_TRUE(log.contains("[jx.core.types.jxstring] Decryption error: Invalid base64 text."));
    }
}

TEST(JxCryptoTest, TextEncryptionRoundTrips)
{
    const JxString key = "a key text";
    const JxString empty = JxString().encryptAES(key);
    // No bytes still encrypt to one padding block of 16, and 16 bytes take six base64 groups,
    // which is 24 characters.
    EXPECT_EQ(empty.size(), 24u);
    test::JxLogCapture log;
    EXPECT_EQ(empty.decryptAES(key), "");
    // An empty result also stands for failure, so only the silent log shows that this decryption
    // succeeded.
    EXPECT_TRUE(log.lines().empty());
    // The length 42 is given because the text holds a zero byte; counting up to that zero would
    // cut it to 22 bytes. It has to follow any change of the text.
    const JxString plain("multi-block text with \0 bytes and UTF-8 \xC3\xA9", 42);
    EXPECT_EQ(plain.encryptAES(key).decryptAES(key), plain);
}

TEST(JxCryptoTest, KeyTextOfThirtyTwoBytesIsTheKey)
{
    const std::vector<unsigned char> exact(32, 'k');
    const JxString exactKey(std::string(32, 'k'));
    // Rebuilds the expected text from the byte functions. This works because AES in ECB mode uses
    // no random input, so equal key and data give equal ciphertext.
    EXPECT_EQ(JxString("x").encryptAES(exactKey), JxCrypto::base64Encode(JxCrypto::aesEcb({'x'}, exact, true)));
    // One byte less or more than 32 and the key text is no longer used directly: its SHA-256
    // digest, which is 32 bytes again, becomes the key.
    for (size_t n : {31u, 33u}) {
        const JxString keyText(std::string(n, 'k'));
        const std::vector<unsigned char> hashed = JxCrypto::hash(std::string(n, 'k'), JxCrypto::Sha256);
        EXPECT_EQ(JxString("x").encryptAES(keyText), JxCrypto::base64Encode(JxCrypto::aesEcb({'x'}, hashed, true)))
            << n;
    }
}

TEST(JxCryptoTest, DecryptionFailuresAreLoggedAndGiveEmptyText)
{
    struct Case {
        JxString input;
        const char* logged;
    };
    // Made under another key than the loop uses. The wrong key still yields whole blocks, and the
    // failure shows only in the padding. With no random input the outcome is the same in each run.
    const JxString good = JxString("payload").encryptAES("right");
    // The rows stop at different stages: "QUJD" is valid base64 but decodes to 3 bytes, not a
    // whole block, while the last row is not base64 at all.
    const Case cases[] = {
        {"", "Decryption error: Invalid data: empty."},
        {"QUJD", "Decryption error: Failed to decrypt data."},
        {good, "Decryption error: Invalid data: bad padding."}, // under the wrong key
        {"not base64!", "Decryption error: Invalid base64 text."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // A fresh capture per row, so a message from an earlier row cannot satisfy this check.
        test::JxLogCapture log;
        EXPECT_EQ(c.input.decryptAES("wrong"), "");
        EXPECT_TRUE(log.contains(std::string("[jx.core.types.jxstring] ") + c.logged));
    }
    EXPECT_EQ(good.decryptAES("right"), "payload");
}

TEST(JxCryptoTest, HashFileSha256Hex)
{
    // The process id keeps test processes that run at the same time from using one another's file.
    const auto path = std::filesystem::temp_directory_path() / ("jx-crypto-" + std::to_string(::getpid()));
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite("abc", 1, 3, f);
        // Closing writes out the buffered bytes; the hash below opens the file separately and
        // would otherwise find it empty.
        std::fclose(f);
    }
    EXPECT_EQ(JxCrypto::hashFileSha256Hex(path.string()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::filesystem::remove(path);
    // The file was just removed, so the same path now tests the open failure, whose message names
    // the path.
    EXPECT_EQ(thrown<std::runtime_error>([&] { (void)JxCrypto::hashFileSha256Hex(path.string()); }),
              "Failed to open the file: " + path.string());
}

// Swaps the library for the test's duration; the real one comes back afterwards.
class LibraryNames {
public:
    explicit LibraryNames(std::vector<std::string> names) { detail::JxCryptoLibrary::useLibraryNamesForTesting(std::move(names)); }
    // Runs also when an assertion leaves the test early or an exception passes, so the replaced
    // names do not leak into later tests of the same process.
    ~LibraryNames() { detail::JxCryptoLibrary::useLibraryNamesForTesting({"libcrypto.so.3", "libcrypto.so.1.1"}); }
};

TEST(JxCryptoTest, MissingLibraryIsReportedByEveryOperation)
{
    const auto path = std::filesystem::temp_directory_path() / ("jx-crypto-lib-" + std::to_string(::getpid()));
    {
        // The file really exists, so hashFileSha256Hex cannot fail for a missing file and hide the
        // library's message.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite("abc", 1, 3, f);
        std::fclose(f);
    }
    const JxString cipher = JxString("x").encryptAES("k"); // made while the library is there
    // Must come after the encryption above, which needs the real library. From here to the end of
    // the test, loading fails.
    LibraryNames missing({"libjx-no-such-crypto.so.3"});
    const std::string failed = "Failed to load libjx-no-such-crypto.so.3";
    // The byte operations throw the loader's message.
    const std::pair<const char*, std::function<void()>> throwing[] = {
        {"hash", [] { (void)JxCrypto::hash("abc", 1); }},
        {"aesEcb", [] { (void)JxCrypto::aesEcb({1}, std::vector<unsigned char>(16), true); }},
        {"hashFileSha256Hex", [&] { (void)JxCrypto::hashFileSha256Hex(path.string()); }},
    };
    for (const auto& [name, operation] : throwing) {
        SCOPED_TRACE(name);
        EXPECT_EQ(thrown<std::runtime_error>(operation), failed);
    }
    // The text operations log it and give "".
    test::JxLogCapture log;
    EXPECT_EQ(JxString("x").encryptAES("k"), "");
    EXPECT_TRUE(log.contains("Encryption error: " + failed));
    // The input is a proper ciphertext with its right key, so the missing library is the one
    // reason left for the empty result.
    EXPECT_EQ(cipher.decryptAES("k"), "");
    EXPECT_TRUE(log.contains("Decryption error: " + failed));
    std::filesystem::remove(path);
}

TEST(JxCryptoTest, MissingEntryPointsAreLoggedAndFailTheFirstStep)
{
    // Created before the names are replaced, so that the messages about the missing functions,
    // written on the first use, are captured.
    test::JxLogCapture log;
    LibraryNames wrong({"libm.so.6"}); // loads, but holds none of the functions
    // The library opens, so the load error of the previous test does not appear. The operation
    // stops at its first step with its own message instead of calling a function that was not
    // found.
    EXPECT_EQ(thrown<std::runtime_error>([] { (void)JxCrypto::hash("abc", 1); }), "Failed to open algorithm provider.");
    EXPECT_TRUE(log.contains("[JxCrypto] Failed to retrieve the following required libcrypto functions:"));
    EXPECT_TRUE(log.contains("[JxCrypto] EVP_sha256 is not initialized."));
    // The same missing functions give a different message here, since AES has its own first step.
    EXPECT_EQ(thrown<std::runtime_error>([] { (void)JxCrypto::aesEcb({1}, std::vector<unsigned char>(16), true); }),
              "Failed to open AES algorithm provider.");
}

TEST(JxCryptoTest, LibraryComesBackAfterAFailedLoad)
{
    {
        LibraryNames missing({"libjx-no-such-crypto.so.3"});
        // Forces a load attempt while the wrong name is set; without it no failure would have
        // happened to recover from.
        EXPECT_THROW((void)JxCrypto::hash("abc", 1), std::runtime_error);
    }
    // The guard has ended, so the real names are back. A remembered failure would make this throw;
    // 32 bytes is the size of a SHA-256 digest.
    EXPECT_EQ(JxCrypto::hash("abc", 1).size(), 32u);
}

} // namespace
} // namespace jx
