#include "rpc/router.h"

#include <fmt/format.h>

#include <charconv>

#include "common/encoding.h"
#include "common/json_position.h"
#include "common/text.h"

namespace brevonix::rpc {

namespace {

using encoding::hex_value;

std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.empty() || path.front() != '/') return out;
    path.remove_prefix(1);
    for (;;) {
        auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

HttpResponse catch_refusals(const std::function<HttpResponse()>& fn) {
    try {
        HttpResponse r = fn();
        if (r.deferred) r.deferred = [work = std::move(r.deferred)] { return catch_refusals(work); };
        return r;
    } catch (const HttpError& e) {
        return e.response();
    }
}

bool is_json_content_type(std::string_view value) {
    auto semi = value.find(';');
    std::string mime(text::trim(value.substr(0, semi)));
    for (char& c : mime) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (mime == "application/json") return true;
    return mime.starts_with("application/") && mime.ends_with("+json");
}

[[noreturn]] void query_refusal(std::string_view message) {
    throw HttpError(400, fmt::format("Failed to deserialize query string: {}", message));
}

}  // namespace

std::string RouteRequest::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void Router::add(const std::string& method, std::string pattern, RouteHandler handler) {
    std::vector<std::string> segments;
    for (auto s : split_path(pattern)) segments.emplace_back(s);
    for (auto& r : routes_) {
        if (r.segments == segments) {
            r.methods[method] = std::move(handler);
            return;
        }
    }
    routes_.push_back({std::move(segments), {{method, std::move(handler)}}});
}

void Router::get(std::string pattern, RouteHandler handler) { add("GET", std::move(pattern), std::move(handler)); }
void Router::post(std::string pattern, RouteHandler handler) { add("POST", std::move(pattern), std::move(handler)); }

HttpResponse Router::handle(const HttpRequest& request) const {
    std::string_view target = request.target;
    auto q = target.find('?');
    std::string_view path = target.substr(0, q);
    auto parts = split_path(path);

    // A literal segment wins over a capture at the first place where two patterns differ.
    const Route* best = nullptr;
    std::vector<int> best_rank, rank;  // one buffer each for every route tried
    for (const auto& route : routes_) {
        const bool wildcard = !route.segments.empty() && route.segments.back().starts_with('*');
        if (wildcard ? parts.size() < route.segments.size() : parts.size() != route.segments.size()) continue;
        rank.clear();
        bool ok = true;
        std::size_t i = 0;
        for (; i < route.segments.size() && ok; ++i) {
            const auto& seg = route.segments[i];
            if (seg.starts_with('*')) {
                ok = i < parts.size() && !parts[i].empty();
                rank.push_back(2);
                i = route.segments.size();
                break;
            }
            if (i >= parts.size()) {
                ok = false;
            } else if (seg.starts_with(':')) {
                ok = !parts[i].empty();
                rank.push_back(1);
            } else {
                ok = parts[i] == seg;
                rank.push_back(0);
            }
        }
        if (!ok) continue;
        if (!best || rank < best_rank) {
            best = &route;
            best_rank.swap(rank);
        }
    }
    if (!best) return HttpResponse::empty(404);

    const bool head = request.method == "HEAD";
    auto it = best->methods.find(head ? std::string("GET") : request.method);
    if (it == best->methods.end()) {
        std::string allow;
        for (const auto& [method, _] : best->methods) {
            if (!allow.empty()) allow += ',';
            allow += method == "GET" ? "GET,HEAD" : method;
        }
        return HttpResponse::empty(405).with_header("allow", allow);
    }

    RouteRequest rr{request, {}, q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1)), head};
    for (std::size_t i = 0; i < best->segments.size(); ++i) {
        const auto& seg = best->segments[i];
        if (seg.starts_with(':') || seg.starts_with('*')) {
            std::string_view raw = parts[i];
            if (seg.starts_with('*')) raw = path.substr(static_cast<std::size_t>(parts[i].data() - path.data()));
            auto decoded = percent_decode(raw, false);
            if (!decoded || !text::is_valid_utf8(*decoded))
                return HttpResponse::text(400, fmt::format("Invalid URL: Cannot parse `{}` as a path segment", raw));
            rr.params[seg.substr(1)] = std::move(*decoded);
        }
    }
    return catch_refusals([&] { return it->second(rr); });
}

HttpResponse run_blocking(std::function<HttpResponse()> fn) {
    return HttpResponse::later([fn = std::move(fn)] { return catch_refusals(fn); });
}

void amend_response(HttpResponse& r, std::function<void(HttpResponse&)> edit) {
    if (r.deferred) {
        r.deferred = [work = std::move(r.deferred), edit = std::move(edit)] {
            HttpResponse out = work();
            amend_response(out, edit);
            return out;
        };
        return;
    }
    edit(r);
}

QueryReader::QueryReader(std::string_view query) {
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        auto key = percent_decode(pair.substr(0, eq), true);
        auto value = percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        if (!key || !value || !text::is_valid_utf8(*key) || !text::is_valid_utf8(*value)) {
            malformed_ = "invalid percent-encoded text";
            continue;
        }
        pairs_.emplace_back(std::move(*key), std::move(*value));
    }
}

const std::string* QueryReader::single(std::string_view key) const {
    if (malformed_) query_refusal(*malformed_);
    const std::string* found = nullptr;
    for (const auto& [k, v] : pairs_) {
        if (k != key) continue;
        if (found) query_refusal(fmt::format("duplicate field `{}`", key));
        found = &v;
    }
    return found;
}

std::optional<std::string> QueryReader::text(std::string_view key) const {
    const std::string* v = single(key);
    return v ? std::optional<std::string>(*v) : std::nullopt;
}

std::string QueryReader::required_text(std::string_view key) const {
    const std::string* v = single(key);
    if (!v) query_refusal(fmt::format("missing field `{}`", key));
    return *v;
}

std::optional<std::uint64_t> QueryReader::unsigned_number(std::string_view key, std::uint64_t max) const {
    const std::string* v = single(key);
    if (!v) return std::nullopt;
    std::string_view digits = *v;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) query_refusal(fmt::format("{}: cannot parse integer from empty string", key));
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && end == digits.data() + digits.size() && n > max))
        query_refusal(fmt::format("{}: number too large to fit in target type", key));
    if (ec != std::errc() || end != digits.data() + digits.size())
        query_refusal(fmt::format("{}: invalid digit found in string", key));
    return n;
}

codec::ojson read_json_value(const RouteRequest& req, codec::DuplicateIndex& duplicates) {
    if (!is_json_content_type(req.http.header("content-type")))
        throw HttpError(415, "Expected request with `Content-Type: application/json`");
    try {
        return codec::parse_text(req.http.body, &duplicates);
    } catch (const codec::DecodeError& e) {
        throw HttpError(400, fmt::format("Failed to parse the request body as JSON: {}", e.what()));
    }
}

void require_full_array(codec::Reader& r, const codec::ojson& value, std::size_t members, std::string_view record_name) {
    if (value.size() < members)
        r.fail(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), record_name, members));
}

void refuse_body_shape(const codec::DecodeError& e, std::string_view body) {
    std::string detail = e.what();
    if (auto at = codec::decode_stop_position(body, e)) detail += fmt::format(" at line {} column {}", at->line, at->column);
    throw HttpError(422, fmt::format("Failed to deserialize the JSON body into the target type: {}", detail));
}

}  // namespace brevonix::rpc
