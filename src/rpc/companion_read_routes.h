#pragma once
// The companion routes that only read the vault: one asset's stored file or text, the asset
// search, which of a provider's files the vault already holds, and the side panel's first
// answer. Each reads its body before the caller's credentials, runs its index work on the
// blocking pool with a connection of its own and answers records in their declared order.
#include <cstdint>
#include <filesystem>
#include <string>

#include "rpc/guards.h"
#include "rpc/router.h"

namespace brevonix::rpc {

// The largest stored file answered whole as base64 inside JSON. Its answer is a third larger
// than the file and is built in memory; a bigger file is refused with 413 and a reason, and
// the media route (which streams) remains the way to fetch it.
inline constexpr std::uint64_t kMaxBase64FileBytes = 262'144'000;

// The answers' limits of the asset search.
inline constexpr std::uint32_t kSearchDefaultLimit = 120;
inline constexpr std::uint32_t kSearchMaxLimit = 300;
// The existence check looks up at most this many file ids per request.
inline constexpr std::size_t kCheckExistingMaxIds = 500;

// The whole file in standard padded base64, read and encoded piece by piece so that the raw
// bytes are never held whole. Only regular files are read. Throws HttpError: 413 "Stored file
// is too large to send inline ({} bytes, at most {})" above `max_bytes`, 404 "Failed reading
// file: {}" with the system's reason otherwise.
std::string read_file_as_base64(const std::filesystem::path& file, std::uint64_t max_bytes = kMaxBase64FileBytes);

// GET "/v1/assets/:id/file" and GET "/v1/assets/:id/text".
HttpResponse handle_get_asset_file(const RpcContext& ctx, const RouteRequest& req);
HttpResponse handle_get_asset_text(const RpcContext& ctx, const RouteRequest& req);
// POST "/v1/assets/search".
HttpResponse handle_search_assets(const RpcContext& ctx, const RouteRequest& req);
// POST "/v1/assets/check-existing".
HttpResponse handle_check_existing(const RpcContext& ctx, const RouteRequest& req);
// GET "/v1/sidepanel/bootstrap".
HttpResponse handle_sidepanel_bootstrap(const RpcContext& ctx, const RouteRequest& req);

}  // namespace brevonix::rpc
