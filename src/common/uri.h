#pragma once
// URI parsing for the checks that decide what a link may do.
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <optional>
#include <string_view>

namespace brevonix::uri {

// Parses an absolute URI. Boost.URL 1.81 ends an authority at a leading dotted quad
// ("http://127.0.0.1.example.com/" gives host 127.0.0.1 and path ".example.com/"); after an
// authority the path must be empty or begin with "/", so such a parse is refused here.
inline std::optional<boost::urls::url_view> parse_strict(std::string_view text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return std::nullopt;
    std::string_view path = parsed->encoded_path();
    if (parsed->has_authority() && !path.empty() && path.front() != '/') return std::nullopt;
    return *parsed;
}

}  // namespace brevonix::uri
