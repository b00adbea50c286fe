/*
 * Reads and writes the ingest payload through its own field list, with the array length checked
 * before any slot is filled.
 */
#include "models/ingest_payload.h"

#include <fmt/format.h>

namespace brevonix::codec {

void Codec<models::IngestAssetPayload>::decode(Reader& r, const ojson& v, models::IngestAssetPayload& out) {
    using P = models::IngestAssetPayload;
    if (v.is_array() && v.size() < P::kMemberCount)
        r.fail(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), P::kRecordName,
                           P::kMemberCount));
    SlotCollector c;
    out.fields(c);
    decode_record_slots(r, v, c.slots, P::kRecordName);
}

ojson Codec<models::IngestAssetPayload>::encode(const models::IngestAssetPayload& value) {
    FieldWriter w;
    // Only a non-const object can call fields, hence the cast; the writer must not assign through
    // it.
    const_cast<models::IngestAssetPayload&>(value).fields(w);
    return std::move(w.out);
}

}  // namespace brevonix::codec
