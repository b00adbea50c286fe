#include "ingest/public_download.h"

#include <fmt/format.h>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <vector>

#include "common/errors.h"
#include "common/text.h"

namespace brevonix::extension_hub {

namespace {

namespace urls = boost::urls;

constexpr std::string_view kLocalNameRefused = "已拦截本机内网地址下载请求";
constexpr std::string_view kAddressRefused = "已拦截私有/内网 IP 下载请求";
constexpr std::string_view kResolvedRefused = "目标域名解析到内网 IP，已安全拦截";
constexpr std::string_view kTooLarge = "远程资源超过 120MB 安全上限";

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

[[noreturn]] void refuse(std::string_view text) { throw AppError(std::string(text)); }

// An address that passed the checks, with what its name resolved to.
struct CheckedAddress {
    std::string url;
    std::string host_name;  // lower case; empty for an address literal
    std::vector<std::string> addresses;
};

CheckedAddress check_address(std::string_view address, const vault::AddressHooks& hooks) {
    const std::string_view trimmed = text::trim(address);
    auto parsed = urls::parse_absolute_uri(trimmed);
    if (!parsed) throw AppError(fmt::format("无效的资源地址：{}", parsed.error().message()));
    const urls::url_view& u = *parsed;

    const std::string scheme = ascii_lower(u.scheme());
    if (scheme != "http" && scheme != "https") refuse("仅支持 http / https 资源下载");
    if (!u.has_authority() || u.host_type() == urls::host_type::none || u.encoded_host().empty())
        refuse("资源地址缺少主机名");

    CheckedAddress out{std::string(trimmed), {}, {}};
    switch (u.host_type()) {
        case urls::host_type::ipv4:
            if (vault::is_internal_address(u.host_ipv4_address().to_string())) refuse(kAddressRefused);
            return out;
        case urls::host_type::ipv6:
            if (vault::is_internal_address(u.host_ipv6_address().to_string())) refuse(kAddressRefused);
            return out;
        case urls::host_type::name: break;
        default: refuse(kAddressRefused);  // a future IP literal form: nothing can vouch for it
    }

    const std::string host = ascii_lower(u.host());
    switch (vault::judge_download_host(host)) {
        case vault::HostVerdict::kAllowed: break;
        case vault::HostVerdict::kLocalName: refuse(kLocalNameRefused);
        case vault::HostVerdict::kInternalAddress: refuse(kAddressRefused);  // "2130706433", "0x7f.1"
        case vault::HostVerdict::kMalformed: throw AppError(fmt::format("无效的资源地址：invalid host name {}", host));
    }
    out.host_name = host;
    out.addresses = hooks.resolve ? hooks.resolve(host) : vault::resolve_host_addresses(host);
    for (const auto& a : out.addresses)
        if (vault::is_internal_address(a)) refuse(kResolvedRefused);
    return out;
}

std::optional<std::string> media_type_of(const std::optional<std::string>& content_type) {
    if (!content_type) return std::nullopt;
    std::string_view v = *content_type;
    v = text::trim(v.substr(0, v.find(';')));
    if (v.empty()) return std::nullopt;
    return ascii_lower(v);
}

}  // namespace

std::string validate_public_download_url(std::string_view address, const vault::AddressHooks& hooks) {
    return check_address(address, hooks).url;
}

PublicResource download_public_resource_bytes(std::string_view address, const vault::AddressHooks& hooks) {
    const CheckedAddress checked = check_address(address, hooks);

    vault::DownloadOptions options;
    options.time_limit = kPublicDownloadTimeLimit;
    options.max_bytes = kMaxPublicDownloadBytes;
    options.max_redirects = kMaxPublicDownloadRedirects;
    options.user_agent = std::string(kPublicDownloadUserAgent);
    options.route = hooks.route;
    // The first host is connected to on the addresses just checked, not on a second answer.
    options.resolve = [&checked, &hooks](const std::string& host) {
        if (!checked.host_name.empty() && host == checked.host_name) return checked.addresses;
        return hooks.resolve ? hooks.resolve(host) : vault::resolve_host_addresses(host);
    };

    vault::DownloadedAsset got;
    try {
        got = vault::fetch_guarded(checked.url, options);
    } catch (const vault::DownloadFailure& f) {
        using vault::DownloadFault;
        switch (f.fault()) {
            case DownloadFault::kBlockedName: refuse(kLocalNameRefused);
            case DownloadFault::kBlockedAddress: refuse(kAddressRefused);
            case DownloadFault::kBlockedResolved: refuse(kResolvedRefused);
            case DownloadFault::kClientInit: throw AppError(fmt::format("创建 HTTP 客户端失败：{}", f.detail()));
            case DownloadFault::kRequest: throw AppError(fmt::format("拉取远程资源失败：{}", f.detail()));
            case DownloadFault::kStatus: throw AppError(fmt::format("远程服务器返回 HTTP {}", f.detail()));
            case DownloadFault::kTooLarge: refuse(kTooLarge);
            case DownloadFault::kRead: throw AppError(fmt::format("读取资源字节流失败：{}", f.detail()));
        }
        throw;
    }
    if (got.bytes.empty()) refuse("远程资源内容为空");
    return PublicResource{std::move(got.bytes), media_type_of(got.content_type)};
}

}  // namespace brevonix::extension_hub
