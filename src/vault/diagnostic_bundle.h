#pragma once
// The redacted diagnostic bundle a user hands to support: a ZIP holding the program's identity
// and platform, which media tools it finds, a summary of the settings made of booleans and
// counts only, the vault's totals and its health report. No secret, path, prompt, URL or image
// byte goes in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json_codec.h"

namespace brevonix::delivery {

struct DiagnosticExportReport {
    static constexpr std::string_view kRecordName = "DiagnosticExportReport";
    std::string dest_path;
    std::uint64_t size_bytes = 0;
    std::uint64_t files_included = 0;

    template <class F>
    void fields(F& f) {
        f.req("dest_path", dest_path);
        f.req("size_bytes", size_bytes);
        f.req("files_included", files_included);
    }
};

// "x86_64", "aarch64", … as the build's target names itself.
std::string_view build_architecture();

// RFC 3339 in UTC with "+00:00" and as few fraction digits (0, 3, 6 or 9) as show the time
// exactly.
std::string rfc3339_utc(std::int64_t unix_ns);

// Writes "diagnostic-summary.json" and, when the vault's health check ran, "vault-health.json"
// to `dest_path` in one atomic write (replacing a file there). Without a vault, with a settings
// file that cannot be read, or an index that cannot be opened, the parts concerned are left
// out. Throws AppError with the system's, JSON writer's, ZIP writer's or I/O text.
DiagnosticExportReport export_diagnostic_bundle(const std::optional<std::filesystem::path>& vault_root,
                                                const std::filesystem::path& config_path,
                                                const std::filesystem::path& dest_path);

}  // namespace brevonix::delivery
