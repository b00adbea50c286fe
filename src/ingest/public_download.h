#pragma once
// The desktop's own download of a resource the browser extension discovered: only public
// http and https addresses, judged by their text, by every address their name resolves to,
// and again at every connection and redirect (through the download guard).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ingest/download_guard.h"

namespace brevonix::extension_hub {

// 120 x 1,048,576 bytes: largest body, as declared length and as bytes received.
inline constexpr std::uint64_t kMaxPublicDownloadBytes = 125'829'120;
inline constexpr std::chrono::milliseconds kPublicDownloadTimeLimit{30'000};
inline constexpr int kMaxPublicDownloadRedirects = 5;
inline constexpr std::string_view kPublicDownloadUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

struct PublicResource {
    std::string bytes;  // never empty
    // The Content-Type's media type (before any ";", trimmed, lower case); absent when the
    // header is missing, holds bytes outside visible ASCII and tabs, or leaves nothing.
    std::optional<std::string> content_type;
};

// Checks an address before any request and returns it as parsed (surrounding white space
// removed). A host name that does not resolve passes: the download then fails on its own.
// Throws AppError: "无效的资源地址：{}", "仅支持 http / https 资源下载", "资源地址缺少主机名",
// "已拦截本机内网地址下载请求" (localhost, names under .local or .localhost),
// "已拦截私有/内网 IP 下载请求" (an internal address literal), "目标域名解析到内网 IP，已安全拦截".
// `hooks` stay empty in the program; tests resolve and route names with them.
std::string validate_public_download_url(std::string_view address, const vault::AddressHooks& hooks = {});

// One guarded GET of a checked address: 30 seconds in all, at most 5 redirects, the body
// counted as it arrives and refused past 125829120 bytes. Blocks the calling thread.
// Throws AppError with the texts of validate_public_download_url and "创建 HTTP 客户端失败：{}",
// "拉取远程资源失败：{}", "远程服务器返回 HTTP {}", "远程资源超过 120MB 安全上限",
// "读取资源字节流失败：{}", "远程资源内容为空". A refused redirect or connection gives the
// refusal text its target deserves.
PublicResource download_public_resource_bytes(std::string_view address, const vault::AddressHooks& hooks = {});

}  // namespace brevonix::extension_hub
