#pragma once
// The program's updater: it reads the update manifest at an https endpoint, compares the
// version there with the running one, downloads the package for this platform with progress,
// checks its minisign signature against the compiled-in key, and swaps the program folder for
// the package's contents. Nothing on disk changes unless the signature holds.
//
// The manifest is a JSON object: `version` (a semantic version, required), `notes` (text),
// `pub_date` (RFC 3339), and either `platforms` (an object of platform names, each with `url`
// and `signature`) or `url` and `signature` for every platform. The platform name is "linux-"
// and the build's architecture ("linux-x86_64"); the entry for that name followed by
// "-tarball" is taken first, then the name alone. A package is a gzip tarball of the program
// folder's contents (entries relative to the folder, which must hold the program itself).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::platform {

// The updater's failures; what() is the description shown to the user.
struct UpdaterError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A semantic version (2.0.0): numbers, pre-release and build identifiers.
struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;
    std::vector<std::string> build;
};
// Throws UpdaterError when `text` is not a semantic version.
SemanticVersion parse_semantic_version(std::string_view text);
// Major, minor and patch, then pre-release (a version without one is greater), then build
// metadata (none sorts first); identifiers of digits compare as numbers and before others.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// An RFC 3339 date-time as the manifest gives it.
struct ManifestDate {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string fraction;    // the digits after the point, as written (may be empty)
    int offset_seconds = 0;  // east of UTC
};
// Throws UpdaterError when `text` is not RFC 3339.
ManifestDate parse_rfc3339(std::string_view text);

// "linux-" and the architecture this program was built for.
std::string updater_platform_name();
inline constexpr std::string_view kUpdaterPackageType = "tarball";

struct SelfUpdaterConfig {
    std::vector<std::string> endpoints;  // https only
    std::string public_key;              // minisign public key (file text or its base64)
    std::string current_version;
    std::string platform = updater_platform_name();
    // The folder that is replaced: the running program's own folder unless given.
    std::optional<std::filesystem::path> install_dir;
    // The program file a package must hold at its top: the running program's name unless given.
    std::string program_file_name;
    // Certificate authorities to trust instead of the system's, for tests that serve TLS.
    std::string ca_file;
    std::chrono::milliseconds manifest_time_limit{30'000};
    std::chrono::milliseconds download_time_limit{30 * 60'000};
    std::uint64_t max_manifest_bytes = 1u << 20;
    std::uint64_t max_package_bytes = 1ull << 30;
    // When raised, a check or download under way gives up at once ("cancelled").
    const std::atomic<bool>* cancel = nullptr;
};

struct AvailableUpdate {
    std::string version;  // as the manifest writes it
    std::optional<std::string> notes;
    std::optional<ManifestDate> pub_date;
    std::string download_url;
    std::string signature;
};

// Called for every piece of the package as it arrives: its length and the announced size.
using ChunkReceived = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;
using DownloadFinished = std::function<void()>;

class SelfUpdater {
public:
    explicit SelfUpdater(SelfUpdaterConfig config) : config_(std::move(config)) {}

    // The manifest's update when it is newer than the running version, none when it is not.
    // Throws UpdaterError (no endpoint answered, a manifest that cannot be read).
    std::optional<AvailableUpdate> check() const;

    // Downloads `update`'s package (streamed to a temporary file, hashed as it arrives),
    // verifies its signature, unpacks it beside the program folder and swaps it in by rename.
    // Throws UpdaterError; the program folder is then as it was.
    void download_and_install(const AvailableUpdate& update, const ChunkReceived& on_chunk,
                              const DownloadFinished& on_finished) const;

    const SelfUpdaterConfig& config() const { return config_; }

private:
    SelfUpdaterConfig config_;
};

// Configures a SelfUpdater: the endpoint list may be replaced before it is built.
class SelfUpdaterBuilder {
public:
    explicit SelfUpdaterBuilder(SelfUpdaterConfig config) : config_(std::move(config)) {}
    // Throws UpdaterError when an address is not an https URL.
    SelfUpdaterBuilder& endpoints(std::vector<std::string> urls);
    // Throws UpdaterError when the configuration cannot make an updater (no endpoint, no key).
    SelfUpdater build() const;

private:
    SelfUpdaterConfig config_;
};

// The folder of the running program (that of /proc/self/exe).
std::filesystem::path running_program_folder();

}  // namespace brevonix::platform
