/*
 * Builds digests, AES-ECB, base64 and keyed text encryption on the libcrypto functions that
 * JxCryptoLibrary loads. Text encryption runs from the key text to a 32-byte key, then through
 * aesEcb() and base64Encode(); decryption runs the same path backwards and checks the padding
 * last. Failures travel as exceptions up to the two functions in detail, which log them and return
 * an empty text. The context classes tie libcrypto's objects to a scope, and no state is kept
 * between calls.
 */
#include "core/types/JxCrypto.h"

#include "core/types/JxCryptoLibrary.h"
#include "core/types/JxTypesLog.h"

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace jx {

namespace {

using detail::JxCryptoLibrary;

// The position of a character is its 6-bit value, so 'A' stands for 0 and '/' for 63. The decoding
// table is built from this string, which keeps both directions in step.
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of the alphabet, worked out at compile time and indexed by byte: 'a' gives 26 and
// '0' gives 52. Every other byte, '=' included, gives -1.
constexpr std::array<signed char, 256> base64Values = [] {
    std::array<signed char, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<signed char>(i);
    return t;
}();

// One digest context, freed on every path.
class DigestContext {
public:
    DigestContext(JxCryptoLibrary& lib, int algorithm) : lib_(lib)
    {
        // Any value other than Sha1 and Sha512 falls through to SHA-256. A null method means that
        // the library lacks the entry point, and then no context is asked for.
        const void* md = algorithm == JxCrypto::Sha1 ? lib.sha1() : algorithm == JxCrypto::Sha512 ? lib.sha512() : lib.sha256();
        ctx_ = md ? lib.mdCtxNew() : nullptr;
        if (!ctx_)
            throw std::runtime_error("Failed to open algorithm provider.");
        if (lib.digestInit(ctx_, md) != 1)
            throw std::runtime_error("Failed to create hash.");
    }
    ~DigestContext() { lib_.mdCtxFree(ctx_); }
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;

    // Empty input counts as success without a call, so the pointer of an empty buffer, which may
    // be null, is not passed on.
    bool update(const void* data, size_t size) { return size == 0 || lib_.digestUpdate(ctx_, data, size) == 1; }
    bool finish(std::vector<unsigned char>& out)
    {
        unsigned char digest[64]; // the largest digest, SHA-512
        unsigned int size = 0;
        if (lib_.digestFinal(ctx_, digest, &size) != 1 || size > sizeof digest)
            return false;
        out.assign(digest, digest + size);
        return true;
    }

private:
    JxCryptoLibrary& lib_;
    void* ctx_ = nullptr;
};

// Owns one cipher context. The constructor does not throw when none can be made, so the user must
// test get() before going on; the destructor allows for null.
class CipherContext {
public:
    explicit CipherContext(JxCryptoLibrary& lib) : lib_(lib), ctx_(lib.cipherCtxNew()) {}
    ~CipherContext()
    {
        if (ctx_)
            lib_.cipherCtxFree(ctx_);
    }
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    void* get() const noexcept { return ctx_; }

private:
    JxCryptoLibrary& lib_;
    void* ctx_;
};

std::vector<unsigned char> bytesOf(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

} // namespace

// The result has 20, 32 or 64 bytes for SHA-1, SHA-256 or SHA-512. A library that cannot be loaded
// also ends in a std::runtime_error, thrown by instance().
std::vector<unsigned char> JxCrypto::hash(const std::string& data, int algorithm)
{
    DigestContext digest(JxCryptoLibrary::instance(), algorithm);
    if (!digest.update(data.data(), data.size()))
        throw std::runtime_error("Failed to hash data.");
    std::vector<unsigned char> out;
    if (!digest.finish(out))
        throw std::runtime_error("Failed to finish hash.");
    return out;
}

std::vector<unsigned char> JxCrypto::aesEcb(const std::vector<unsigned char>& data,
                                            const std::vector<unsigned char>& key, bool encrypt)
{
    constexpr size_t block = 16;
    JxCryptoLibrary& lib = JxCryptoLibrary::instance();
    CipherContext ctx(lib);
    if (!ctx.get())
        throw std::runtime_error("Failed to open AES algorithm provider.");
    // Must come before the cipher is chosen: the library's aesEcb() takes any size other than 16
    // and 24 as AES-256, which reads 32 key bytes.
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        throw std::invalid_argument("Invalid AES key size. Key must be 16, 24, or 32 bytes.");
    const void* cipher = lib.aesEcb(key.size());
    if (!cipher)
        throw std::runtime_error("Failed to set AES chaining mode to ECB.");
    std::vector<unsigned char> work(data);
    if (encrypt) {
        // The pad value is also its length: 5 bytes get 11 bytes of value 11, and 16 bytes get 16
        // more of value 16. Since there is at least one pad byte, decryption can always read the
        // length from the last byte.
        const size_t pad = block - work.size() % block; // a whole block when already aligned
        work.insert(work.end(), pad, static_cast<unsigned char>(pad));
    }
    // One block more than the input, the room that libcrypto may ask for in an update.
    std::vector<unsigned char> out(work.size() + block);
    // libcrypto's own padding stays off: the bytes are ours, padded above.
    if (lib.cipherInit(ctx.get(), cipher, key.data(), encrypt ? 1 : 0) != 1 || lib.cipherSetPadding(ctx.get(), 0) != 1)
        throw std::runtime_error("Failed to generate AES key.");
    const char* failure = encrypt ? "Failed to encrypt data." : "Failed to decrypt data.";
    // The size is handed over as an int, hence the upper bound, which leaves space for one more
    // block. Encrypted input is whole blocks by now, so the first test concerns decryption. Empty
    // ciphertext passes and is refused later, in decryptText_().
    if (work.size() % block != 0 || work.size() > static_cast<size_t>(INT32_MAX - block))
        throw std::runtime_error(failure);
    int written = 0;
    int tail = 0;
    if (lib.cipherUpdate(ctx.get(), out.data(), &written, work.data(), static_cast<int>(work.size())) != 1
        || lib.cipherFinal(ctx.get(), out.data() + written, &tail) != 1)
        throw std::runtime_error(failure);
    // Cuts off the spare room: a 5-byte text is padded to 16, gets a 32-byte buffer and ends as 16
    // bytes.
    out.resize(static_cast<size_t>(written + tail));
    return out;
}

JxString JxCrypto::base64Encode(const std::vector<unsigned char>& bytes)
{
    JxString out;
    // Four characters for each group of three bytes begun: 5 bytes give 7 / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, which gives
        // 19, 22, 5, 46 and so "TWFu". The first index needs no mask because nothing lies above
        // bit 23.
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        const char group[4] = {base64Alphabet[v >> 18], base64Alphabet[(v >> 12) & 63], base64Alphabet[(v >> 6) & 63],
                               base64Alphabet[v & 63]};
        out.append(group, 4);
    }
    const size_t rest = bytes.size() - i;
    // One byte left fills two characters, the second with four zero bits at its end: "M" gives
    // "TQ==". Two bytes left fill three: "Ma" gives "TWE=".
    if (rest == 1) {
        const unsigned v = bytes[i] << 16;
        const char group[4] = {base64Alphabet[v >> 18], base64Alphabet[(v >> 12) & 63], '=', '='};
        out.append(group, 4);
    } else if (rest == 2) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        const char group[4] = {base64Alphabet[v >> 18], base64Alphabet[(v >> 12) & 63], base64Alphabet[(v >> 6) & 63], '='};
        out.append(group, 4);
    }
    return out;
}

std::vector<unsigned char> JxCrypto::base64Decode(const JxString& text)
{
    // The text is padded: whole groups of four only, so that a lost or extra character
    // is an error and never decodes to a shorter value.
    if (text.size() % 4 != 0)
        throw std::invalid_argument("Invalid base64 text.");
    size_t end = text.size();
    // Padding only at the very end, at most two.
    for (int pads = 0; pads < 2 && end > 0 && text[end - 1] == '='; ++pads)
        --end;
    std::vector<unsigned char> out;
    out.reserve(end / 4 * 3 + 2);
    unsigned buffer = 0;
    int bits = 0;
    for (size_t i = 0; i < end; ++i) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative
        // index.
        const int v = base64Values[static_cast<unsigned char>(text[i])];
        if (v < 0)
            throw std::invalid_argument("Invalid base64 text.");
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        // Emits a byte as soon as eight bits are waiting. For "TWE=", 'T' and 'W' make 12 bits, of
        // which the top 8 are 77 ('M') and 4 stay; 'E' makes 10, giving 97 ('a'). Older bits stay
        // in buffer, and the cast to unsigned char drops them.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(buffer >> bits));
        }
    }
    return out;
}

JxString JxCrypto::hashFileSha256Hex(const JxString& path)
{
    // The 'e' in the mode is glibc's close-on-exec flag, so a program started meanwhile does not
    // inherit the descriptor. The pointer closes the file when a later step throws.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!file)
        throw std::runtime_error("Failed to open the file: " + path);
    DigestContext digest(JxCryptoLibrary::instance(), Sha256);
    std::vector<unsigned char> chunk(1 << 20);
    for (;;) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (n > 0 && !digest.update(chunk.data(), n))
            throw std::runtime_error("Failed to hash file data.");
        // A short read means either the end or an error, and only ferror tells which. A file whose
        // size is a multiple of the chunk takes one more read, of 0 bytes.
        if (n < chunk.size()) {
            if (std::ferror(file.get()))
                throw std::runtime_error("Failed to hash file data.");
            break;
        }
    }
    std::vector<unsigned char> out;
    if (!digest.finish(out))
        throw std::runtime_error("Failed to finalize hash.");
    static constexpr char hex[] = "0123456789abcdef";
    JxString text;
    text.reserve(out.size() * 2);
    for (unsigned char b : out) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

// The length is counted in bytes, not characters. A text of 16 or 24 bytes is hashed like any
// other, so the key always has 32 bytes and the cipher is always AES-256.
std::vector<unsigned char> JxCrypto::aesKeyFromText_(const std::vector<unsigned char>& keyText)
{
    if (keyText.size() == 32)
        return keyText;
    return hash(std::string(keyText.begin(), keyText.end()), Sha256);
}

// An empty text still yields one block of padding, thus 24 base64 characters, so a successful
// result is never empty.
JxString JxCrypto::encryptText_(const JxString& text, const JxString& key)
{
    const std::vector<unsigned char> aesKey = aesKeyFromText_(bytesOf(key));
    return base64Encode(aesEcb(bytesOf(text), aesKey, true));
}

JxString JxCrypto::decryptText_(const JxString& base64Text, const JxString& key)
{
    const std::vector<unsigned char> aesKey = aesKeyFromText_(bytesOf(key));
    std::vector<unsigned char> plain = aesEcb(base64Decode(base64Text), aesKey, false);
    // Must precede back(), which is undefined on an empty vector.
    if (plain.empty())
        throw std::invalid_argument("Invalid data: empty.");
    // A wrong key or damaged data shows as bad padding: refuse it rather than return noise.
    const unsigned p = plain.back();
    // Bounds p before it is subtracted from the size below; a larger p would wrap around.
    if (p < 1 || p > 16 || p > plain.size())
        throw std::invalid_argument("Invalid data: bad padding.");
    // Every pad byte must agree, not just the last: a 5-byte text comes back as 16 bytes whose
    // last 11 must all be 11.
    for (size_t i = plain.size() - p; i < plain.size(); ++i)
        if (plain[i] != p)
            throw std::invalid_argument("Invalid data: bad padding.");
    return JxString(std::string(plain.begin(), plain.end() - p));
}

namespace detail {

// An empty result here means failure, since even an empty text encrypts to a full block.
JxString encryptAESText(const JxString& text, const JxString& key)
{
    try {
        return JxCrypto::encryptText_(text, key);
    } catch (const std::exception& e) {
        if (typesErrorEnabled("jx.core.types.jxstring"))
            logTypesError("jx.core.types.jxstring", "JxString::encryptAES", std::string("Encryption error: ") + e.what());
        return JxString();
    }
}

// An empty result is ambiguous: it may be a failure or the true decryption of an empty text. Only
// the log tells them apart.
JxString decryptAESText(const JxString& base64Text, const JxString& key)
{
    try {
        return JxCrypto::decryptText_(base64Text, key);
    } catch (const std::exception& e) {
        if (typesErrorEnabled("jx.core.types.jxstring"))
            logTypesError("jx.core.types.jxstring", "JxString::decryptAES", std::string("Decryption error: ") + e.what());
        return JxString();
    }
}

} // namespace detail

} // namespace jx
