#pragma once
// One generation task on the gateway: the references and the mask are uploaded, the gateway
// quotes the operation, the quote is submitted with the job's idempotency key, the task is
// polled until it ends, and its outputs are downloaded. Nothing here touches the vault.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cloud/gateway_client.h"
#include "cloud/gateway_config.h"
#include "common/errors.h"
#include "common/json_codec.h"

namespace brevonix::cloud_compute {

inline constexpr std::size_t kMaxUploadedReferences = 4;
inline constexpr std::size_t kMaxQuotedPromptChars = 4000;
inline constexpr std::uint64_t kGatewayTaskTimeLimitSeconds = 90;

// One produced file, held in memory until the caller has stored it.
struct GeneratedImage {
    std::string bytes;
    std::string mime_type;
};

struct KavrinoTaskResult {
    std::string remote_task_id;
    std::int64_t quoted_credits = 0;
    std::vector<GeneratedImage> outputs;  // never empty
};

// A failed task: the text for the user, and the gateway's task id once one was given (a task
// given up on after its last poll keeps running at the gateway and can be fetched later).
class KavrinoTaskError : public AppError {
public:
    KavrinoTaskError(std::string message, std::optional<std::string> remote_task_id = std::nullopt)
        : AppError(std::move(message)), remote_task_id_(std::move(remote_task_id)) {}
    const std::optional<std::string>& remote_task_id() const noexcept { return remote_task_id_; }

private:
    std::optional<std::string> remote_task_id_;
};

// The download of an output that lies on another origin than the gateway (or that the
// gateway redirects there): an outside link, fetched without the session by the caller's
// guarded downloader.
struct OutsideFetchResult {
    enum class Outcome {
        kStored,      // `output` holds the file
        kStatus,      // answered outside 2xx: the output is skipped
        kNoAnswer,    // refused, unreachable, timed out: the task fails ("拉取 Kavrino 成片失败: {}")
        kUnreadable,  // the body could not be read: the task fails with `detail` alone
    };
    Outcome outcome = Outcome::kNoAnswer;
    GeneratedImage output;
    std::string detail;
};
using OutsideOutputFetch = std::function<OutsideFetchResult(const std::string& url)>;

struct KavrinoTaskInput {
    std::string idempotency_key;
    std::string capability;
    std::string model_id;
    std::string prompt;
    std::optional<std::string> aspect_ratio;
    std::vector<std::filesystem::path> reference_files;
    std::optional<std::filesystem::path> mask_file;
};

struct KavrinoTaskOptions {
    std::chrono::milliseconds poll_interval{3'000};
    int max_polls = 40;
    std::uint64_t time_limit_seconds = kGatewayTaskTimeLimitSeconds;  // per request
    // Outputs on another origin; without it they are skipped.
    OutsideOutputFetch fetch_outside;
    // Raised at exit: the wait between polls ends and the task fails.
    const std::atomic<bool>* cancel = nullptr;
};

// Throws KavrinoTaskError with the user's text (the table of texts is in the .cpp).
KavrinoTaskResult invoke_kavrino_cloud_task(const ComputeGatewayConfig& config, const KavrinoTaskInput& input,
                                            const KavrinoTaskOptions& options = {});

// One upload; answers the gateway's asset id. Throws KavrinoTaskError.
std::string upload_file_to_kavrino(const GatewayClient& client, const std::string& base, const std::string& cookie,
                                   const std::filesystem::path& file);

// The quote request's body (members in ascending key order).
codec::json build_kavrino_quote_payload(const std::string& capability, const std::string& model_id, const std::string& prompt,
                                        const std::optional<std::string>& aspect_ratio,
                                        const std::vector<std::string>& asset_ids,
                                        const std::optional<std::string>& mask_asset_id);

// The upload's content type: by the content's signature, else by the name's extension.
std::string upload_content_type(std::string_view content, const std::filesystem::path& name);

}  // namespace brevonix::cloud_compute
