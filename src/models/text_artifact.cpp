#include "models/text_artifact.h"

#include <fmt/format.h>

#include "common/filled_prefix_record.h"

namespace brevonix::codec {

void Codec<models::IngestTextArtifactRequest>::decode(Reader& r, const ojson& v,
                                                      models::IngestTextArtifactRequest& out) {
    using R = models::IngestTextArtifactRequest;
    if (v.is_array() && v.size() < R::kMinArrayLength)
        r.fail(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), R::kRecordName,
                           R::kMemberCount));
    SlotCollector c;
    out.fields(c);
    decode_record_slots(r, v, c.slots, R::kRecordName);
}

ojson Codec<models::IngestTextArtifactRequest>::encode(const models::IngestTextArtifactRequest& value) {
    FieldWriter w;
    const_cast<models::IngestTextArtifactRequest&>(value).fields(w);
    return std::move(w.out);
}

void Codec<models::UpdateTextArtifactVersionRequest>::decode(Reader& r, const ojson& v,
                                                             models::UpdateTextArtifactVersionRequest& out) {
    decode_with_filled_prefix(r, v, out, models::UpdateTextArtifactVersionRequest::kMinArrayLength);
}

ojson Codec<models::UpdateTextArtifactVersionRequest>::encode(const models::UpdateTextArtifactVersionRequest& value) {
    return encode_fields(value);
}

}  // namespace brevonix::codec
