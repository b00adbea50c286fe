/*
 * Works out the per-vault cache folder and the paths inside it. A key is taken from the vault's
 * manifest, or from a hash of its path when the manifest gives none, and is then joined to the
 * first usable base folder from the environment. The index, thumbnail and log paths all go through
 * that one choice, so they stay together. Nothing is remembered between calls, so a changed
 * manifest or environment shows in the next path.
 */
#include "db/cache_dir.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/text.h"

namespace brevonix::db {

namespace {

constexpr std::size_t kMaxKeyChars = 48;
constexpr std::string_view kAppFolder = "brevonix";
constexpr std::string_view kLegacyFolder = ".local-cache";

// Neither '/' nor '.' passes, so a key made of these characters is one folder name and cannot be
// "..".
bool is_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Every failure gives nothing, which sends the caller on to the path hash. An id such as " my
// vault/7 " becomes "myvault7". The length limit counts the characters kept, not those dropped.
std::optional<std::string> key_from_manifest(const std::filesystem::path& vault_root) {
    std::string bytes;
    try {
        bytes = read_file_bytes(vault_root / "vault.json");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // ends at the next check.
    auto doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return std::nullopt;
    auto it = doc.find("vault_id");
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    std::string_view id = text::trim(it->get_ref<const std::string&>());
    std::string key;
    // Non-ASCII characters are multi-byte and never pass the ASCII test, so a byte walk
    // drops them whole.
    for (char c : id) {
        if (!is_key_char(c)) continue;
        key.push_back(c);
        if (key.size() == kMaxKeyChars) break;
    }
    if (key.empty()) return std::nullopt;
    return key;
}

std::string key_from_path(const std::filesystem::path& vault_root) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(vault_root, ec);
    // When the path cannot be resolved, for instance because the folder does not exist, it is
    // hashed as given, so two spellings of one folder then get different keys.
    const std::string path_text = text::from_utf8_lossy((ec ? vault_root : canonical).native());
    return "vlt_" + media::compute_sha256_hex(path_text).substr(0, 20);
}

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string cache_key_for_vault(const std::filesystem::path& vault_root) {
    if (auto key = key_from_manifest(vault_root)) return *key;
    return key_from_path(vault_root);
}

std::filesystem::path local_cache_dir(const std::filesystem::path& vault_root) {
    const std::string key = cache_key_for_vault(vault_root);
    // A blank or badly encoded value is not an error: control falls through to the next rule.
    if (auto home = env_value("BREVONIX_HOME"); home && text::is_valid_utf8(*home)) {
        std::string_view trimmed = text::trim(*home);
        if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed)) / "cache" / key;
    }
    // XDG base directories: a relative XDG_CACHE_HOME is invalid and ignored. An empty HOME
    // names no folder; joining onto it would put the cache under the working directory.
    if (auto xdg = env_value("XDG_CACHE_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / kAppFolder / key;
    if (auto home = env_value("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".cache" / kAppFolder / key;
    return legacy_cache_dir(vault_root);
}

std::filesystem::path db_file_path(const std::filesystem::path& vault_root) {
    return local_cache_dir(vault_root) / "index.db";
}

std::filesystem::path thumbs_dir(const std::filesystem::path& vault_root) {
    return local_cache_dir(vault_root) / "thumbs";
}

std::filesystem::path vault_log_path(const std::filesystem::path& vault_root) {
    return local_cache_dir(vault_root) / "vault.log";
}

std::filesystem::path legacy_cache_dir(const std::filesystem::path& vault_root) {
    return vault_root / kLegacyFolder;
}

}  // namespace brevonix::db
