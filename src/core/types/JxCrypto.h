// JxCrypto.h: SHA-1/256/512 digests, AES-ECB with PKCS#7 padding, base64, and the keyed
// text encryption that the JSON layer can apply to scalars.
//   auto digest = JxCrypto::hash("abc", JxCrypto::Sha256);
//   JxString hex = JxCrypto::hashFileSha256Hex("/etc/hostname");
// Any thread. The cryptography comes from libcrypto, loaded at run time on first use.
// Every step that fails throws std::runtime_error or std::invalid_argument.
#pragma once
#include "core/types/JxString.h"

#include <string>
#include <vector>

namespace jx {

namespace detail {

// The keyed text encryption of JxString::encryptAES/decryptAES: never throw; a failure is
// logged ("Encryption error: ..." / "Decryption error: ...") and gives the empty text.
JxString encryptAESText(const JxString& text, const JxString& key);
JxString decryptAESText(const JxString& base64Text, const JxString& key);

} // namespace detail

class JxCrypto {
public:
    enum Algorithm { Sha1 = 0, Sha256 = 1, Sha512 = 2 };

    // 0 gives SHA-1, 2 SHA-512, any other value SHA-256. Throws std::runtime_error.
    static std::vector<unsigned char> hash(const std::string& data, int algorithm);
    // Encryption pads (PKCS#7) and encrypts; decryption decrypts and leaves the padding.
    // Throws std::invalid_argument for a key that is not 16, 24 or 32 bytes,
    // std::runtime_error for a failed step (a ciphertext not a multiple of 16 bytes).
    static std::vector<unsigned char> aesEcb(const std::vector<unsigned char>& data,
                                             const std::vector<unsigned char>& key, bool encrypt);
    // RFC 4648 base64, standard alphabet, padded, no line breaks.
    static JxString base64Encode(const std::vector<unsigned char>& bytes);
    // Throws std::invalid_argument ("Invalid base64 text.") for a byte outside the alphabet
    // ('=' only at the end) and for a length that is not a multiple of 4 (unpadded text).
    static std::vector<unsigned char> base64Decode(const JxString& text);
    // SHA-256 of a file's bytes in lower-case hex. Throws std::runtime_error
    // ("Failed to open the file: " + path, "Failed to hash file data.", ...).
    static JxString hashFileSha256Hex(const JxString& path);

private:
    friend JxString detail::encryptAESText(const JxString& text, const JxString& key);
    friend JxString detail::decryptAESText(const JxString& base64Text, const JxString& key);

    // The 32-byte AES key of a key text: the text itself when it has 32 bytes, else its
    // SHA-256.
    static std::vector<unsigned char> aesKeyFromText_(const std::vector<unsigned char>& keyText);
    // base64 of the AES-256-ECB encryption of text; throws on failure.
    static JxString encryptText_(const JxString& text, const JxString& key);
    // The inverse; throws std::invalid_argument for empty data or bad padding.
    static JxString decryptText_(const JxString& base64Text, const JxString& key);
};

} // namespace jx
