#pragma once
// The media routes of the loopback interface: the vault's assets by id (thumbnails, stored
// files, previews) and, for the local-folder browser, any file of the disk by absolute path.
#include <filesystem>

#include "rpc/guards.h"
#include "rpc/router.h"

namespace brevonix::rpc {

// GET and HEAD "/v1/media/:kind/:asset_id".
HttpResponse handle_serve_media(const RpcContext& ctx, const RouteRequest& req);
// GET "/v1/fs/preview" and GET and HEAD "/v1/fs/media".
HttpResponse handle_serve_local_fs_preview(const RpcContext& ctx, const RouteRequest& req);
HttpResponse handle_serve_local_fs_media(const RpcContext& ctx, const RouteRequest& req);

// Extension tests on a path (the extension must be valid UTF-8).
bool is_video_path(const std::filesystem::path& path);
bool is_pro_non_web_image_path(const std::filesystem::path& path);

}  // namespace brevonix::rpc
