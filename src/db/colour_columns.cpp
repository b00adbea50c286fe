/*
 * Derives the colour columns from a dominant colour and binds them to four consecutive statement
 * parameters, the family first and then l, a and b.
 */
#include "db/colour_columns.h"

#include "common/color_family.h"
#include "db/sql_row.h"

namespace brevonix::db {

ColourColumns colour_columns_of(const std::optional<std::string>& dominant_hex) {
    ColourColumns out;
    if (!dominant_hex) return out;
    // The family is set for whatever text is given, while the point needs a parsable hex colour,
    // so a family can stand without a point.
    out.color_family = std::string(automation::classify_hex_color_family(*dominant_hex));
    if (auto rgb = query_dsl::parse_hex_rgb(*dominant_hex)) out.oklab = query_dsl::srgb_to_oklab(rgb->r, rgb->g, rgb->b);
    return out;
}

void bind_colour_columns(SQLite::Statement& st, int family_index, const ColourColumns& columns) {
    bind_optional(st, family_index, columns.color_family);
    if (columns.oklab) {
        st.bind(family_index + 1, static_cast<double>(columns.oklab->l));
        st.bind(family_index + 2, static_cast<double>(columns.oklab->a));
        st.bind(family_index + 3, static_cast<double>(columns.oklab->b));
    } else {
        // Binds NULL explicitly, since a reused SQLite statement keeps its earlier bindings across
        // a reset and would otherwise write the previous asset's point.
        st.bind(family_index + 1);
        st.bind(family_index + 2);
        st.bind(family_index + 3);
    }
}

}  // namespace brevonix::db
