#include "platform/minisign.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/encoding.h"
#include "common/io_error.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace brevonix::platform::minisign {

namespace {

constexpr std::size_t kMaxMinisignText = 8 * 1024;
constexpr std::string_view kMinisignUntrusted = "untrusted comment:";
constexpr std::string_view kMinisignTrusted = "trusted comment: ";

std::vector<std::string> minisign_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string minisign_base64(std::string_view b64, const char* what) {
    try {
        return encoding::base64_decode(text::trim(b64));
    } catch (const std::exception&) {
        throw MinisignError(std::string(what) + " is not valid base64");
    }
}

// The file's text, from either its text or the base64 of it.
std::vector<std::string> minisign_file_lines(std::string_view text, const char* what) {
    if (text.size() > kMaxMinisignText) throw MinisignError(std::string(what) + " is too long");
    std::string_view t = text::trim(text);
    if (t.starts_with(kMinisignUntrusted)) return minisign_lines(t);
    return minisign_lines(minisign_base64(t, what));
}

template <std::size_t N>
void copy_minisign_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
    std::memcpy(out.data(), from.data(), N);
}

struct MinisignPkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MinisignMdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool minisign_ed25519_holds(const PublicKey& key, const std::uint8_t* sig, const std::uint8_t* msg, std::size_t len) {
    std::unique_ptr<EVP_PKEY, MinisignPkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    if (!pkey) throw MinisignError("the public key is not an Ed25519 key");
    std::unique_ptr<EVP_MD_CTX, MinisignMdFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        throw MinisignError("the signature check could not be prepared");
    return EVP_DigestVerify(ctx.get(), sig, 64, msg, len) == 1;
}

void check_minisign_global(const PublicKey& key, const Signature& sig) {
    std::string signed_text(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    signed_text += sig.trusted_comment;
    if (!minisign_ed25519_holds(key, sig.global_signature.data(),
                                reinterpret_cast<const std::uint8_t*>(signed_text.data()), signed_text.size()))
        throw MinisignError("the trusted comment's signature does not verify");
}

void check_minisign_key_id(const PublicKey& key, const Signature& sig) {
    if (key.key_id != sig.key_id) throw MinisignError("the package was signed with another key");
}

}  // namespace

PublicKey parse_public_key(std::string_view text) {
    const auto lines = minisign_file_lines(text, "the public key");
    // The key line alone is accepted too, as minisign prints it.
    std::string_view key_line;
    if (lines.size() == 2 && lines[0].starts_with(kMinisignUntrusted))
        key_line = lines[1];
    else if (lines.size() == 1 && !lines[0].starts_with(kMinisignUntrusted))
        key_line = lines[0];
    else
        throw MinisignError("the public key is not a minisign public key");
    const std::string raw = minisign_base64(key_line, "the public key");
    if (raw.size() != 42) throw MinisignError("the public key has the wrong length");
    if (raw.compare(0, 2, "Ed") != 0) throw MinisignError("the public key's algorithm is not Ed25519");
    PublicKey key;
    copy_minisign_bytes(key.key_id, std::string_view(raw).substr(2, 8));
    copy_minisign_bytes(key.key, std::string_view(raw).substr(10, 32));
    return key;
}

Signature parse_signature(std::string_view text) {
    const auto lines = minisign_file_lines(text, "the signature");
    if (lines.size() != 4 || !lines[0].starts_with(kMinisignUntrusted) || !lines[2].starts_with(kMinisignTrusted))
        throw MinisignError("the signature is not a minisign signature");
    const std::string raw = minisign_base64(lines[1], "the signature");
    if (raw.size() != 74) throw MinisignError("the signature has the wrong length");
    const std::string global = minisign_base64(lines[3], "the global signature");
    if (global.size() != 64) throw MinisignError("the global signature has the wrong length");
    Signature sig;
    const std::string_view algorithm = std::string_view(raw).substr(0, 2);
    // An unknown algorithm is refused after the key id is compared (verify), not here: the
    // order of the checks is that of the format's own tool.
    sig.prehashed = algorithm == "ED";
    sig.known_algorithm = algorithm == "ED" || algorithm == "Ed";
    copy_minisign_bytes(sig.key_id, std::string_view(raw).substr(2, 8));
    copy_minisign_bytes(sig.signature, std::string_view(raw).substr(10, 64));
    sig.trusted_comment = lines[2].substr(kMinisignTrusted.size());
    copy_minisign_bytes(sig.global_signature, global);
    return sig;
}

Blake2b512::Blake2b512() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_blake2b512(), nullptr) != 1)
        throw MinisignError("BLAKE2b-512 is not available");
}
Blake2b512::~Blake2b512() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void Blake2b512::update(std::string_view bytes) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size()) != 1)
        throw MinisignError("BLAKE2b-512 failed");
}
Blake2bDigest Blake2b512::finish() {
    Blake2bDigest out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len) != 1 || len != out.size())
        throw MinisignError("BLAKE2b-512 failed");
    return out;
}

void verify(const PublicKey& key, const Signature& sig, std::string_view message, const Blake2bDigest* prehash) {
    check_minisign_key_id(key, sig);
    if (!sig.known_algorithm) throw MinisignError("the signature's algorithm is not supported");
    bool holds = false;
    if (sig.prehashed) {
        Blake2bDigest digest{};
        if (prehash) {
            digest = *prehash;
        } else {
            Blake2b512 h;
            h.update(message);
            digest = h.finish();
        }
        holds = minisign_ed25519_holds(key, sig.signature.data(), digest.data(), digest.size());
    } else {
        holds = minisign_ed25519_holds(key, sig.signature.data(), reinterpret_cast<const std::uint8_t*>(message.data()),
                                       message.size());
    }
    if (!holds) throw MinisignError("the signature does not verify");
    check_minisign_global(key, sig);
}

void verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) throw MinisignError("cannot open " + file.string() + ": " + os_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw MinisignError(file.string() + " is not a file");
    if (sig.prehashed || !sig.known_algorithm) {
        Blake2b512 h;
        std::vector<char> buf(1 << 20);
        for (;;) {
            const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw MinisignError("cannot read " + file.string() + ": " + os_error_text(errno));
            if (n == 0) break;
            h.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        }
        const Blake2bDigest digest = h.finish();
        verify(key, sig, {}, &digest);
        return;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) {
        verify(key, sig, {});
        return;
    }
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (map == MAP_FAILED) throw MinisignError("cannot map " + file.string() + ": " + os_error_text(errno));
    struct Unmap {
        void* p;
        std::size_t n;
        ~Unmap() { ::munmap(p, n); }
    } unmap{map, size};
    verify(key, sig, std::string_view(static_cast<const char*>(map), size));
}

}  // namespace brevonix::platform::minisign
