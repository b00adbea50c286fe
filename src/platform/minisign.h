#pragma once
// Signatures of the minisign kind (Ed25519), as update packages carry them.
//
// A public key is the two-line key file ("untrusted comment: ..." and the base64 of the
// algorithm "Ed", an 8-byte key id and the 32-byte key); it may be given as that file's text
// or as the standard base64 of it. A signature is the four-line signature file: an untrusted
// comment, the base64 of the algorithm ("Ed": Ed25519 over the bytes themselves; "ED": over
// their BLAKE2b-512 digest), the key id and the 64-byte signature, a "trusted comment: ..."
// line and the base64 of the global signature (Ed25519 over the signature and the trusted
// comment); likewise given as the file's text or as the base64 of it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevonix::platform::minisign {

// Every refusal: a malformed key or signature, another key, a signature that does not hold.
struct MinisignError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;       // "ED"
    bool known_algorithm = true;  // "Ed" or "ED"
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

using Blake2bDigest = std::array<std::uint8_t, 64>;

// Throw MinisignError when the text is not of the form above.
PublicKey parse_public_key(std::string_view text);
Signature parse_signature(std::string_view text);

// BLAKE2b-512 of bytes fed piece by piece, for a signature checked while a file arrives.
class Blake2b512 {
public:
    Blake2b512();
    ~Blake2b512();
    Blake2b512(const Blake2b512&) = delete;
    Blake2b512& operator=(const Blake2b512&) = delete;
    void update(std::string_view bytes);
    Blake2bDigest finish();

private:
    void* ctx_;
};

// Checks, in this order, that the signature was made with `key` (key ids), that its algorithm
// is known, that it holds over the message, and that the global signature holds over the
// signature and its trusted comment. `message` is the signed bytes for "Ed"; for "ED" it is
// either the bytes or, when `prehash` is given, unused. Throws MinisignError.
void verify(const PublicKey& key, const Signature& sig, std::string_view message,
            const Blake2bDigest* prehash = nullptr);

// verify() over a whole file: read in blocks for "ED", mapped for "Ed". Throws MinisignError
// (a file that cannot be read included).
void verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file);

}  // namespace brevonix::platform::minisign
