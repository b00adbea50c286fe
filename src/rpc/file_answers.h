#pragma once
// The headers every answer carrying a file's bytes goes out with. A file of the vault (or of
// the disk, for the local-folder browser) is outside input: an HTML page or an SVG picture
// among them must never run script with this server's origin, and the browser must never
// guess a type the answer does not name.
#include <string>
#include <string_view>

#include "rpc/router.h"

namespace brevonix::rpc {

struct FileTypePolicy {
    // The Content-Type sent: the stored one, or application/octet-stream when that is empty
    // or not a well-formed media type.
    std::string content_type;
    // True unless the type is one a browser only ever shows passively (pictures other than
    // SVG, sound, video, fonts, plain text, JSON, PDF, downloads): the answer then carries
    // "Content-Security-Policy: sandbox", so a document of that type opens with an opaque
    // origin and without scripts.
    bool sandbox = true;
};

FileTypePolicy file_type_policy(std::string_view stored_type);

// Adds "X-Content-Type-Options: nosniff" and, following file_type_policy on the answer's
// Content-Type, mends that type and adds the sandbox. Works on answers still to be computed.
void secure_file_answer(HttpResponse& r);

// The route handler with every answer passed through secure_file_answer, refusals included.
RouteHandler with_file_answer_headers(RouteHandler handler);

}  // namespace brevonix::rpc
