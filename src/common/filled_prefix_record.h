#pragma once
// Records whose array form must fill its leading places: an optional member there holds a value
// or null, and only the members after them may be left off the end. In the object form the
// same optional members may simply be missing.
#include <cstddef>
#include <fmt/format.h>

#include "common/json_codec.h"

namespace brevonix::codec {

// `min_length` is the number of leading places the array form must fill.
template <Record T>
void decode_with_filled_prefix(Reader& r, const ojson& v, T& out, std::size_t min_length) {
    SlotCollector c;
    out.fields(c);
    if (v.is_array() && v.size() < min_length)
        r.fail(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), T::kRecordName,
                           c.slots.size()));
    decode_record_slots(r, v, c.slots, T::kRecordName);
}

template <Record T>
ojson encode_fields(const T& value) {
    FieldWriter w;
    // The writer only reads the members; fields() is one template for both directions.
    const_cast<T&>(value).fields(w);
    return std::move(w.out);
}

}  // namespace brevonix::codec
