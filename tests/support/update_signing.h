#pragma once
// Update-signing material made in the test: an Ed25519 key pair written in the minisign
// formats, signatures of both kinds, and gzip tarballs of given entries.
#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/encoding.h"

namespace brevonix::testing {

class MinisignTestKey {
public:
    MinisignTestKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key_) != 1)
            throw std::runtime_error("Ed25519 key generation failed");
        EVP_PKEY_CTX_free(ctx);
        RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size()));
    }
    ~MinisignTestKey() { EVP_PKEY_free(key_); }
    MinisignTestKey(const MinisignTestKey&) = delete;
    MinisignTestKey& operator=(const MinisignTestKey&) = delete;

    // The public key file, in base64 (as the program's configuration holds it).
    std::string public_key_base64() const {
        std::array<std::uint8_t, 32> pk{};
        std::size_t len = pk.size();
        EVP_PKEY_get_raw_public_key(key_, pk.data(), &len);
        std::string raw = "Ed" + bytes(key_id_) + bytes(pk);
        return encoding::base64_encode("untrusted comment: minisign public key: TEST\n" + encoding::base64_encode(raw) +
                                       "\n");
    }

    // The signature file of `message` in base64; `prehashed` signs its BLAKE2b-512 digest.
    std::string sign_base64(const std::string& message, bool prehashed = true,
                            const std::string& trusted_comment = "timestamp:1700000000\tfile:package.tar.gz") const {
        std::string signed_bytes = message;
        if (prehashed) {
            std::array<unsigned char, 64> d{};
            unsigned int n = 0;
            EVP_Digest(message.data(), message.size(), d.data(), &n, EVP_blake2b512(), nullptr);
            signed_bytes = bytes(d);
        }
        const std::string sig = ed25519(signed_bytes);
        const std::string global = ed25519(sig + trusted_comment);
        const std::string text = "untrusted comment: signature from a test key\n" +
                                 encoding::base64_encode(std::string(prehashed ? "ED" : "Ed") + bytes(key_id_) + sig) +
                                 "\ntrusted comment: " + trusted_comment + "\n" + encoding::base64_encode(global) +
                                 "\n";
        return encoding::base64_encode(text);
    }

private:
    template <std::size_t N>
    static std::string bytes(const std::array<std::uint8_t, N>& a) {
        return std::string(reinterpret_cast<const char*>(a.data()), N);
    }
    std::string ed25519(const std::string& msg) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        std::string out(64, '\0');
        std::size_t len = out.size();
        if (!ctx || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) != 1 ||
            EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                           reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) != 1)
            throw std::runtime_error("Ed25519 signing failed");
        EVP_MD_CTX_free(ctx);
        return out;
    }

    EVP_PKEY* key_ = nullptr;
    std::array<std::uint8_t, 8> key_id_{};
};

// One entry of a test tarball.
struct TarEntry {
    enum Kind { File, Dir, Symlink, Hardlink, Fifo } kind = File;
    std::string path;
    std::string content;  // File: the bytes; Symlink and Hardlink: the target
    int mode = 0644;
};

// A gzip tarball (ustar/pax) of the entries, in memory.
inline std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    std::vector<char> buf(1 << 20);
    std::size_t used = 0;
    // Grown as needed: the tests' packages are small.
    for (;;) {
        if (archive_write_open_memory(a, buf.data(), buf.size(), &used) == ARCHIVE_OK) break;
        throw std::runtime_error(archive_error_string(a));
    }
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
        switch (e.kind) {
            case TarEntry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case TarEntry::Dir:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case TarEntry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.content.c_str());
                break;
            case TarEntry::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.content.c_str());
                break;
            case TarEntry::Fifo:
                archive_entry_set_filetype(entry, AE_IFIFO);
                break;
        }
        if (archive_write_header(a, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
        if (e.kind == TarEntry::File && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buf.data(), used);
}

}  // namespace brevonix::testing
