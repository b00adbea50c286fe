#include "models/workbench_session.h"

#include <fmt/format.h>

#include "common/encoding.h"
#include "common/ids.h"
#include "common/text.h"

namespace brevonix::models {

void prepare_workbench_session_for_save(WorkbenchSessionRecord& session, std::int64_t now) {
    if (text::trim(session.id).empty()) session.id = vault::new_prefixed_id("wbs");
    session.updated_at = now;
}

std::string ref_asset_ids_column(const std::vector<std::string>& ids) { return codec::compact(ids); }

std::vector<std::string> ref_asset_ids_from_column(const std::optional<std::string>& column) {
    if (!column) return {};
    try {
        return codec::parse<std::vector<std::string>>(*column);
    } catch (const codec::DecodeError&) {
        // A damaged column costs the session its references, not its place in the list.
        return {};
    }
}

std::string workbench_thumb_url(std::uint16_t port, std::string_view asset_id, std::string_view media_key) {
    // The same media route the asset lists link to; the HTTP server has no other thumbnail route.
    // The id is opaque text sent by the interface: encoded, it stays one path segment.
    if (port == 0) return {};  // no loopback interface is serving
    return fmt::format("http://127.0.0.1:{}/v1/media/thumb/{}?k={}", port, encoding::percent_encode_component(asset_id),
                       encoding::percent_encode_component(media_key));
}

}  // namespace brevonix::models
