/*
 * Decides which headers a file's bytes leave with. with_file_answer_headers wraps a route handler
 * and passes its answer, or the refusal it threw as HttpError, to secure_file_answer, which finds
 * the Content-Type and lets file_type_policy choose the type to send and whether a sandbox goes
 * with it. A well-formed type missing from the passive lists is sandboxed rather than let through.
 */
#include "rpc/file_answers.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/text.h"
#include "rpc/guards.h"

namespace brevonix::rpc {

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

// Types a browser shows without running anything of the file's own. Every other type (HTML,
// XHTML, SVG, any XML, and types not listed) goes out sandboxed.
constexpr std::array<std::string_view, 10> kPassiveTypes = {
    "text/plain",       "text/csv",        "text/markdown",   "application/json", "application/pdf",
    "application/zip",  "application/gzip", "application/octet-stream", "application/x-ndjson",
    "text/tab-separated-values"};
constexpr std::array<std::string_view, 4> kPassivePrefixes = {"image/", "audio/", "video/", "font/"};

// Upper-case letters are refused, so the text must have gone through lower() first.
bool is_token_char(char c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::string_view("!#$&-^_.+").find(c) != std::string_view::npos;
}

// "type/subtype", both non-empty runs of token characters (already lower-case).
bool is_media_type(std::string_view t) {
    const auto slash = t.find('/');
    // Both ends are tested because all_of is true for an empty run, so "text/" would otherwise
    // pass. A second slash, as in "a/b/c", fails below since '/' is no token character.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == t.size()) return false;
    const auto ok = [](std::string_view part) { return std::all_of(part.begin(), part.end(), is_token_char); };
    return ok(t.substr(0, slash)) && ok(t.substr(slash + 1));
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

FileTypePolicy file_type_policy(std::string_view stored_type) {
    const std::string_view whole = text::trim(stored_type);
    const auto semicolon = whole.find(';');
    // "Text/HTML; charset=utf-8" gives the base "text/html"; without a semicolon, find returns
    // npos and substr keeps the whole text.
    const std::string base = lower(text::trim(whole.substr(0, semicolon)));
    // The base excludes the parameters, so the whole value is tested too: a line break after the
    // semicolon would otherwise reach the header.
    if (!is_visible_text(whole) || !is_media_type(base)) return {std::string(kOctetStream), false};

    bool passive = std::find(kPassiveTypes.begin(), kPassiveTypes.end(), base) != kPassiveTypes.end() ||
                   std::any_of(kPassivePrefixes.begin(), kPassivePrefixes.end(),
                               [&](std::string_view p) { return base.starts_with(p); });
    // A picture written in XML (image/svg+xml) is a document that can hold script.
    if (base.ends_with("+xml") || base.ends_with("/xml")) passive = false;
    // The value goes out with its parameters and letter case kept; the lower-cased base only
    // served the decision.
    return {std::string(whole), !passive};
}

void secure_file_answer(HttpResponse& r) {
    amend_response(r, [](HttpResponse& out) {
        auto type = std::find_if(out.headers.begin(), out.headers.end(),
                                 [](const auto& h) { return same_name(h.first, "content-type"); });
        // An answer with neither content nor a type is not given an invented one.
        const bool has_content = !out.body.empty() || out.file || out.shared || out.stream;
        if (type == out.headers.end() && has_content) {
            out.headers.emplace_back("content-type", std::string(kOctetStream));
            type = std::prev(out.headers.end());
        }
        bool sandbox = false;
        if (type != out.headers.end()) {
            FileTypePolicy policy = file_type_policy(type->second);
            type->second = std::move(policy.content_type);
            sandbox = policy.sandbox;
        }
        // Both headers are appended, not replaced, so an answer should pass through here once.
        out.headers.emplace_back("x-content-type-options", "nosniff");
        if (sandbox) out.headers.emplace_back("content-security-policy", "sandbox");
    });
}

RouteHandler with_file_answer_headers(RouteHandler handler) {
    return [handler = std::move(handler)](const RouteRequest& req) {
        HttpResponse r;
        try {
            r = handler(req);
        } catch (const HttpError& e) {
            // The refusal becomes an ordinary answer so that it gets the headers too; other
            // exceptions pass through unchanged.
            r = e.response();
        }
        secure_file_answer(r);
        return r;
    };
}

}  // namespace brevonix::rpc
