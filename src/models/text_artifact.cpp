#include "models/text_artifact.h"

#include "common/filled_prefix_record.h"

namespace brevonix::codec {

void Codec<models::IngestTextArtifactRequest>::decode(Reader& r, const ojson& v,
                                                      models::IngestTextArtifactRequest& out) {
    decode_with_filled_prefix(r, v, out, models::IngestTextArtifactRequest::kMinArrayLength);
}

ojson Codec<models::IngestTextArtifactRequest>::encode(const models::IngestTextArtifactRequest& value) {
    return encode_fields(value);
}

void Codec<models::UpdateTextArtifactVersionRequest>::decode(Reader& r, const ojson& v,
                                                             models::UpdateTextArtifactVersionRequest& out) {
    decode_with_filled_prefix(r, v, out, models::UpdateTextArtifactVersionRequest::kMinArrayLength);
}

ojson Codec<models::UpdateTextArtifactVersionRequest>::encode(const models::UpdateTextArtifactVersionRequest& value) {
    return encode_fields(value);
}

}  // namespace brevonix::codec
