#pragma once
// The own-key channel: one text-to-image request to an endpoint that speaks the OpenAI images
// API, at the address, model and key of the user's settings.
#include <cstdint>
#include <optional>
#include <string>

#include "cloud/gateway_config.h"
#include "cloud/gateway_task.h"

namespace brevonix::cloud_compute {

inline constexpr std::uint64_t kLocalEndpointTimeLimitSeconds = 120;

struct LocalImageResult {
    GeneratedImage image;
    std::optional<std::string> revised_prompt;
};

// The "size" sent for an aspect ratio (none counts as "1:1").
std::string local_image_size(const std::optional<std::string>& aspect_ratio);

// The request body (members in ascending key order).
codec::json build_local_image_request(const ComputeGatewayConfig& config, const std::string& model_id,
                                      const std::string& prompt, const std::optional<std::string>& aspect_ratio);

// An image addressed by the answer's "url" on another origin than the endpoint: an outside link,
// fetched by the caller's guarded downloader. Answers the bytes and the content type; throws
// AppError with the download's failure text.
using OutsideImageFetch = std::function<GeneratedImage(const std::string& url)>;

// Throws AppError with the user's text: the precondition, no answer, an error status, an
// answer that is not JSON or holds no image, a bad base64 image, a failed download, and a
// download that is no image (an error page is never taken for the picture).
LocalImageResult invoke_local_openai_compat(const ComputeGatewayConfig& config, const std::string& model_id,
                                            const std::string& prompt, const std::optional<std::string>& aspect_ratio,
                                            const OutsideImageFetch& fetch_outside = {},
                                            std::uint64_t time_limit_seconds = kLocalEndpointTimeLimitSeconds);

}  // namespace brevonix::cloud_compute
