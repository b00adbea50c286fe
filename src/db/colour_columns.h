#pragma once
// The index columns derived from an asset's dominant colour: `color_family` and the Oklab
// point `ok_l`, `ok_a`, `ok_b`. Ingest and rebuild write them the same way, so that the
// colour search finds an asset whichever of the two wrote its row.
#include <SQLiteCpp/Statement.h>

#include <optional>
#include <string>

#include "common/color.h"

namespace brevonix::db {

struct ColourColumns {
    std::optional<std::string> color_family;
    std::optional<query_dsl::Oklab> oklab;
};

// Nothing without a dominant colour; without an Oklab point when it is no hex colour.
ColourColumns colour_columns_of(const std::optional<std::string>& dominant_hex);

// Binds the family at `family_index` and the Oklab point at the three indices after it.
void bind_colour_columns(SQLite::Statement& st, int family_index, const ColourColumns& columns);

}  // namespace brevonix::db
