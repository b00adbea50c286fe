#pragma once
// The route table of the loopback interface: method + path pattern, what the framework itself
// answers when no handler runs (404, 405 with Allow, HEAD on GET routes), and the readers of
// JSON bodies and query strings that refuse malformed input before any handler or guard.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "rpc/http_server.h"

namespace brevonix::rpc {

// A refusal: the status and the short plain-text message the caller sees.
class HttpError : public std::runtime_error {
public:
    HttpError(unsigned status, std::string message) : std::runtime_error(std::move(message)), status_(status) {}
    unsigned status() const noexcept { return status_; }
    HttpResponse response() const { return HttpResponse::text(status_, what()); }

private:
    unsigned status_;
};

struct RouteRequest {
    const HttpRequest& http;
    std::map<std::string, std::string> params;  // percent-decoded path captures
    std::string query;                          // raw text after "?"
    bool head = false;

    std::string param(const std::string& name) const;
};

using RouteHandler = std::function<HttpResponse(const RouteRequest&)>;

class Router {
public:
    // Path syntax: ":name" captures one segment, "*name" the rest of the path.
    // A GET route also answers HEAD: status and headers without a body.
    void get(std::string pattern, RouteHandler handler);
    void post(std::string pattern, RouteHandler handler);

    // HttpError thrown by a handler, now or in its deferred work, becomes its plain answer.
    HttpResponse handle(const HttpRequest& request) const;

private:
    struct Route {
        std::vector<std::string> segments;
        std::map<std::string, RouteHandler> methods;
    };
    std::vector<Route> routes_;
    void add(const std::string& method, std::string pattern, RouteHandler handler);
};

// Runs `fn` on the server's blocking pool; HttpError thrown there becomes its answer.
HttpResponse run_blocking(std::function<HttpResponse()> fn);

// Applies `edit` to the final answer, also when that answer is still to be computed.
void amend_response(HttpResponse& r, std::function<void(HttpResponse&)> edit);

// Percent-decoding; nothing for a malformed escape. `plus_is_space` for form-encoded queries.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space);

// The query string as a record reader: keys are matched exactly, unknown keys are ignored,
// a known key given twice is refused. Refusals are 400 "Failed to deserialize query string: {}".
class QueryReader {
public:
    explicit QueryReader(std::string_view query);
    std::optional<std::string> text(std::string_view key) const;
    std::string required_text(std::string_view key) const;
    std::optional<std::uint64_t> unsigned_number(std::string_view key, std::uint64_t max) const;

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::optional<std::string> malformed_;
    const std::string* single(std::string_view key) const;
};

// The JSON body of a POST route read into T: 415 without a JSON content type, 400 for text
// that is not JSON, 422 for JSON of the wrong shape (the message names the faulty field).
// A shape refusal names the faulty field and where in the body the reader stopped.
codec::ojson read_json_value(const RouteRequest& req, codec::DuplicateIndex& duplicates);
[[noreturn]] void refuse_body_shape(const codec::DecodeError& e, std::string_view body);

// A body in array form must give every member of its record, optional ones as null: a short
// array is not read with its missing tail taken as absent.
void require_full_array(codec::Reader& r, const codec::ojson& value, std::size_t members, std::string_view record_name);

template <class T>
T read_json_body(const RouteRequest& req) {
    codec::DuplicateIndex duplicates;
    codec::ojson value = read_json_value(req, duplicates);
    try {
        codec::Reader r(duplicates.empty() ? nullptr : &duplicates);
        T out{};
        if constexpr (codec::Record<T>) {
            if (value.is_array()) {
                codec::SlotCollector slots;
                out.fields(slots);
                require_full_array(r, value, slots.slots.size(), T::kRecordName);
            }
        }
        codec::decode(r, value, out);
        return out;
    } catch (const codec::DecodeError& e) {
        refuse_body_shape(e, req.http.body);
    }
}

}  // namespace brevonix::rpc
