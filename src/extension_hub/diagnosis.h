#pragma once
// The three-step check of the bridge to the browser extension: the extension folder and the
// local server, the vault and the pairings, the extension's heartbeat.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "core/extension_hub_state.h"

namespace brevonix::extension_hub {

inline constexpr std::chrono::milliseconds kServerProbeTimeout{350};

struct DiagnosisStepItem {
    static constexpr std::string_view kRecordName = "DiagnosisStepItem";
    std::string id;
    std::string title;
    std::string status;  // "ok", "warn" or "error"
    std::string detail;
    bool can_repair = false;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("title", title);
        f.req("status", status);
        f.req("detail", detail);
        f.req("can_repair", can_repair);
    }
};

struct ExtensionDiagnosisResult {
    static constexpr std::string_view kRecordName = "ExtensionDiagnosisResult";
    bool overall_ok = false;
    std::int64_t checked_at = 0;
    std::vector<DiagnosisStepItem> steps;

    template <class F>
    void fields(F& f) {
        f.req("overall_ok", overall_ok);
        f.req("checked_at", checked_at);
        f.req("steps", steps);
    }
};

// True when a TCP connection to 127.0.0.1:`port` opens within `timeout`; it is closed at once.
bool probe_local_port(std::uint16_t port, std::chrono::milliseconds timeout);

// Runs the three steps; the server is always probed (up to 350 ms). `sessions` are the live
// sessions as of `now`, most recently seen first. Cannot fail.
ExtensionDiagnosisResult run_three_step_diagnosis(std::uint16_t port, const std::optional<std::string>& extension_dir,
                                                  bool vault_open, std::size_t paired_count,
                                                  const std::vector<ExtensionLiveSession>& sessions, std::int64_t now);

}  // namespace brevonix::extension_hub
