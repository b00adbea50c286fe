/*
 * Turns an ingest payload into one string of content bytes and passes it to the ingest core
 * together with the payload's remaining members. Inline text is taken as it stands, base64 is
 * decoded, and a link is checked by its text before it is fetched. The link and the response fill
 * in only members the sender left out. The index is opened once the content is in hand, so a bad
 * payload or a failed download throws before the database is touched.
 */
#include "ingest/resolve.h"

#include <fmt/format.h>

#include <boost/url/parse.hpp>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/text.h"
#include "db/open.h"
#include "ingest/ingest_core.h"

namespace brevonix::vault {

namespace {

// Counted in bytes of the still percent-encoded segment, so a space written as %20 uses three of
// them.
constexpr std::size_t kMaxLinkFileNameBytes = 120;

std::string decode_content(const std::string& text) {
    try {
        return encoding::decode_base64_content(text);
    } catch (const encoding::DecodeError& e) {
        throw AppError(fmt::format("Invalid base64 payload: {}", e.what()));
    }
}

// An empty string counts as absent: with text_content "" and a filled file_base64, the latter is
// used.
bool present(const std::optional<std::string>& v) { return v && !v->empty(); }

// The link's own checks, with the messages the sender sees; returns the link's last path
// segment when it can name the file.
std::optional<std::string> check_link(const std::string& link) {
    namespace urls = boost::urls;
    // This grammar has no fragment, so a link ending in "#part" is refused here, as is a relative
    // one.
    auto parsed = urls::parse_absolute_uri(link);
    if (!parsed) throw AppError(fmt::format("Invalid download_url: {}", parsed.error().message()));
    const urls::url_view& u = *parsed;
    std::string scheme(u.scheme());
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (scheme != "http" && scheme != "https") throw AppError("download_url must use http or https");
    if (!u.has_authority() || u.encoded_host().empty()) throw AppError("download_url missing host");
    std::string host;
    // Address literals are printed back from their parsed value and names are percent-decoded, so
    // the host check sees a plain spelling: "%6cocalhost" reaches it as "localhost".
    switch (u.host_type()) {
        case urls::host_type::ipv4: host = u.host_ipv4_address().to_string(); break;
        case urls::host_type::ipv6: host = "[" + u.host_ipv6_address().to_string() + "]"; break;
        case urls::host_type::name: host = u.host(); break;
        default: host = std::string(u.encoded_host());
    }
    if (is_disallowed_download_host(host)) throw AppError(std::string(kBlockedDownloadMessage));

    // The path excludes the query: "/img/cat.png?w=2" gives "cat.png", while "/img/" leaves an
    // empty segment, which has no dot and names nothing.
    std::string_view segment = u.encoded_path();
    if (auto slash = segment.rfind('/'); slash != std::string_view::npos) segment.remove_prefix(slash + 1);
    segment = text::trim(segment);
    if (segment.find('.') != std::string_view::npos && segment.size() <= kMaxLinkFileNameBytes)
        return std::string(segment);
    return std::nullopt;
}

// The media type of a Content-Type value: before the first ";", trimmed.
std::optional<std::string> mime_of(const std::optional<std::string>& content_type) {
    if (!content_type) return std::nullopt;
    std::string_view v = *content_type;
    v = text::trim(v.substr(0, v.find(';')));
    if (v.empty()) return std::nullopt;
    return std::string(v);
}

}  // namespace

models::IngestAssetResult resolve_and_ingest(const std::filesystem::path& vault_root, models::IngestAssetPayload p,
                                             const DownloadOptions& download) {
    // The ingest core reads the content alone: inline forms are let go once taken, so a large
    // payload is not held twice.
    std::string content;
    if (present(p.text_content)) {
        content = std::move(*p.text_content);
        p.text_content.reset();
    } else if (present(p.file_base64)) {
        content = decode_content(*p.file_base64);
        p.file_base64.reset();
    } else if (present(p.image_base64)) {
        content = decode_content(*p.image_base64);
        p.image_base64.reset();
    } else if (present(p.download_url)) {
        auto link_name = check_link(*p.download_url);
        // Only an absent name is filled in; one the sender gave as an empty string stays.
        if (!p.file_name) p.file_name = std::move(link_name);
        auto fetched = download_asset(*p.download_url, download);
        if (!p.mime_type) p.mime_type = mime_of(fetched.content_type);
        content = std::move(fetched.bytes);
    } else {
        throw AppError("One of text_content, file_base64, image_base64, or download_url is required");
    }

    SQLite::Database db = db::open_vault_db(vault_root);
    return ingest_asset_bytes_with_edge_override(vault_root, db, p, content, std::nullopt);
}

}  // namespace brevonix::vault
