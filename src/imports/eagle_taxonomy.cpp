/*
 * Carries an Eagle library's smart folders, folders and tag groups over into the vault as saved
 * searches, projects and tag groups. Smart folders are flattened into labelled entries, then
 * translated into query strings and stored where the name is free. Folders are walked parent first
 * into the projects table, filling a map from Eagle folder ids to project ids. Tag groups are
 * merged in memory and saved in one go. Names are matched first, so an entry whose name is already
 * present is not added a second time. Notes for the user gather in a capped warnings list.
 */
#include "imports/eagle_taxonomy.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <cmath>
#include <set>

#include "catalogue/collection_writers.h"
#include "catalogue/collections.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"

namespace brevonix::eagle_import {

namespace {

constexpr const char* kDefaultEagleColour = "#5eb3b8";

std::string eagle_ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string eagle_trimmed(std::string_view s) { return std::string(text::trim(s)); }

bool has_unicode_space(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size())
        if (text::is_whitespace(text::next_code_point(s, pos))) return true;
    return false;
}

std::string hex_colour(std::uint64_t r, std::uint64_t g, std::uint64_t b) {
    auto cap = [](std::uint64_t v) { return static_cast<unsigned>(std::min<std::uint64_t>(v, 255)); };
    return fmt::format("#{:02x}{:02x}{:02x}", cap(r), cap(g), cap(b));
}

// A non-negative whole number can be held in the signed or the unsigned JSON type, so both are
// accepted; 12.0 is a float and is not. Passing this test makes reading the value as uint64_t
// sound.
bool is_non_negative_integer(const codec::json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// The tags a rule names: a text split at ",", or a list's texts; trimmed, blanks dropped,
// spaces removed.
std::vector<std::string> rule_tags(const codec::json& value) {
    std::vector<std::string> raw;
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        std::size_t start = 0;
        // With <=, a text ending in a comma yields one last empty piece, dropped below as blank:
        // "a, b c,,d," comes out as "a", "bc", "d".
        while (start <= s.size()) {
            const auto comma = s.find(',', start);
            raw.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else if (value.is_array()) {
        for (const auto& e : value)
            if (e.is_string()) raw.push_back(e.get<std::string>());
    }
    std::vector<std::string> out;
    for (auto& piece : raw) {
        std::string t = eagle_trimmed(piece);
        if (t.empty()) continue;
        // Terms in the finished query are separated by spaces, so a space inside a tag would split
        // it in two.
        std::erase(t, ' ');
        out.push_back(std::move(t));
    }
    return out;
}

// Appends straight to terms because one rule may give several. The two emptiness tests come first
// since they need no value; past them, a rule without usable tags adds nothing.
void tag_terms(const std::string& method, const codec::json& value, bool any_of, std::vector<std::string>& terms) {
    if (method == "empty") {
        terms.push_back("untagged:yes");
        return;
    }
    if (method == "notempty" || method == "not_empty") {
        terms.push_back("untagged:no");
        return;
    }
    const auto tags = rule_tags(value);
    if (tags.empty()) return;
    if (method == "notcontain" || method == "not_contain" || method == "unequal" || method == "exclude" ||
        method == "none") {
        for (const auto& t : tags) terms.push_back("-#" + t);
        return;
    }
    // The alternatives share one term with a single leading "#": tags a and b give "#a|b". The
    // fall-through below instead gives "#a" and "#b" as separate terms.
    if (any_of || method == "any" || method == "intersection") {
        std::string joined;
        for (const auto& t : tags) joined += (joined.empty() ? "" : "|") + t;
        terms.push_back("#" + joined);
        return;
    }
    for (const auto& t : tags) terms.push_back("#" + t);
}

// Reads a whole number from a JSON integer or from text with an optional sign. Floats, text such
// as "4.5" and numbers beyond int64_t give nothing, so the rule yields no term.
std::optional<std::int64_t> rating_value(const codec::json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return std::max<std::int64_t>(value.get<std::int64_t>(), 0);
    if (!value.is_string()) return std::nullopt;
    std::string s = eagle_trimmed(value.get<std::string>());
    if (s.empty()) return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return std::nullopt;
    std::int64_t n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        const int d = s[i] - '0';
        // Tests for overflow before multiplying. With INT64_MAX ending in 5807 and n at
        // 922337203685477580, a next digit of 7 fits but 8 is refused. Negative numbers build
        // downwards, so INT64_MIN itself can be read.
        if (negative ? n < (INT64_MIN + d) / 10 : n > (INT64_MAX - d) / 10) return std::nullopt;
        n = negative ? n * 10 - d : n * 10 + d;
    }
    return n;
}

std::optional<std::string> rating_term(const std::string& method, const codec::json& value) {
    const auto v = rating_value(value);
    if (!v) return std::nullopt;
    // Clamping keeps the query within 0 to 5: "gte" with 9 gives "stars:>=5", and "-2" counts as
    // 0. A method not listed below means equality.
    const std::int64_t n = std::clamp<std::int64_t>(*v, 0, 5);
    if (method == ">" || method == "gt") return fmt::format("stars:>{}", n);
    if (method == ">=" || method == "gte") return fmt::format("stars:>={}", n);
    if (method == "<" || method == "lt") return fmt::format("stars:<{}", n);
    if (method == "<=" || method == "lte") return fmt::format("stars:<={}", n);
    return fmt::format("stars:{}", n);
}

std::optional<std::string> duration_term(const codec::json& value) {
    double seconds = 0;
    if (value.is_number()) {
        seconds = value.get<double>();
    } else if (value.is_string()) {
        const std::string s = eagle_trimmed(value.get<std::string>());
        if (s.empty()) return std::nullopt;
        char* end = nullptr;
        seconds = std::strtod(s.c_str(), &end);
        if (end != s.c_str() + s.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Written as a negated comparison so NaN is refused too.
    if (!(seconds > 0) || !std::isfinite(seconds)) return std::nullopt;
    // Rounds halves up and caps before the cast, since converting a double too large for uint32_t
    // is undefined: 12.5 gives "duration:>=13s".
    const double rounded = std::min(std::round(seconds), static_cast<double>(UINT32_MAX));
    return fmt::format("duration:>={}s", static_cast<std::uint32_t>(rounded));
}

// A list stands for its first element. Leading dots and case are dropped, so ".JPG" gives
// "ext:jpg"; anything but a-z and 0-9 left after that, as in "tar.gz", gives nothing.
std::optional<std::string> ext_term(const codec::json& value) {
    const codec::json* v = &value;
    if (value.is_array() && !value.empty()) v = &value[0];
    if (!v->is_string()) return std::nullopt;
    std::string s = eagle_trimmed(v->get<std::string>());
    s.erase(0, s.find_first_not_of('.') == std::string::npos ? s.size() : s.find_first_not_of('.'));
    s = eagle_ascii_lower(s);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
    return "ext:" + s;
}

// Text is kept as it stands, once trimmed, if it starts with "#". In a list the first three
// numbers are red, green and blue and further ones are ignored: [224, 108, 101] gives
// "color:#e06c65".
std::optional<std::string> color_term(const codec::json& value) {
    if (value.is_string()) {
        const std::string s = eagle_trimmed(value.get<std::string>());
        if (s.starts_with('#')) return "color:" + s;
        return std::nullopt;
    }
    if (value.is_array() && value.size() >= 3 && is_non_negative_integer(value[0]) &&
        is_non_negative_integer(value[1]) && is_non_negative_integer(value[2]))
        return "color:" + hex_colour(value[0].get<std::uint64_t>(), value[1].get<std::uint64_t>(),
                                     value[2].get<std::uint64_t>());
    return std::nullopt;
}

std::optional<std::string> shape_term(const codec::json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string s = eagle_ascii_lower(eagle_trimmed(value.get<std::string>()));
    if (s == "square") return "ratio:square";
    if (s == "wide" || s == "landscape" || s == "horizontal") return "ratio:landscape";
    if (s == "tall" || s == "vertical" || s == "portrait") return "ratio:portrait";
    return std::nullopt;
}

}  // namespace

// Once the list holds kMaxImportWarnings entries, further texts are dropped without notice, which
// bounds it however large the library is.
void push_warning(std::vector<std::string>& warnings, std::string text) {
    if (warnings.size() < kMaxImportWarnings) warnings.push_back(std::move(text));
}

std::string map_eagle_color(const std::optional<std::string>& value) {
    if (!value) return kDefaultEagleColour;
    const std::string v = eagle_ascii_lower(eagle_trimmed(*value));
    static const std::map<std::string, std::string, std::less<>> names = {
        {"red", "#e06c65"},  {"orange", "#d9825b"}, {"yellow", "#dfa944"}, {"green", "#7cb874"},
        {"aqua", "#5eb3b8"}, {"teal", "#5eb3b8"},   {"cyan", "#5eb3b8"},   {"blue", "#6a9ae2"},
        {"purple", "#9c82d6"}, {"pink", "#9c82d6"},
    };
    if (auto it = names.find(v); it != names.end()) return it->second;
    // Beyond the "#" only the length is checked, 7 for "#rrggbb" or 4 for "#rgb", and the result
    // is trimmed and lower case: " #ABC " gives "#abc".
    if (v.starts_with('#') && (v.size() == 7 || v.size() == 4)) return v;
    return kDefaultEagleColour;
}

// Quotes are removed before any are added, because one inside the text would close the phrase
// early. The text red "big" car becomes "red big car" in quotes, while a single word stays bare.
std::string format_dsl_term(std::string_view text) {
    std::string s = eagle_trimmed(text);
    std::erase(s, '"');
    return has_unicode_space(s) ? "\"" + s + "\"" : s;
}

// Lists a node before its children. A node without conditions gives no entry but still adds to the
// labels below it, so Logos inside Work becomes "Work / Logos". The entries point into nodes,
// which must therefore outlive out.
void flatten_smart_folders(const std::vector<EagleSmartFolderNode>& nodes, const std::string& parent_label,
                           std::vector<FlatSmartFolder>& out) {
    for (const auto& node : nodes) {
        const std::string name = eagle_trimmed(node.name);
        const std::string label = parent_label.empty() ? name : fmt::format("{} / {}", parent_label, name);
        if (!node.conditions.empty()) out.emplace_back(label.empty() ? "Eagle 智能文件夹" : label, &node);
        flatten_smart_folders(node.children, label, out);
    }
}

// Collects terms from the rules of every group, then removes repeats and joins the rest with
// spaces. A rule that can't be expressed adds no term; the result is empty only when no term is
// left, which migrate_smart_folders turns into a warning.
std::optional<std::string> translate_eagle_smart_folder_to_dsl(const EagleSmartFolderNode& node) {
    std::vector<std::string> terms;
    for (const auto& group : node.conditions) {
        const bool any_of = group.match && group.match->size() == 2 && eagle_ascii_lower(*group.match) == "or";
        for (const auto& rule : group.rules) {
            const std::string property = eagle_ascii_lower(eagle_trimmed(rule.property));
            const std::string method = eagle_ascii_lower(eagle_trimmed(rule.method));
            const codec::json& value = rule.value;
            std::optional<std::string> term;
            if (property == "tags" || property == "tag") {
                // Writes to terms itself and leaves term empty, so the push after the chain does
                // nothing for tag rules.
                tag_terms(method, value, any_of, terms);
            } else if (property == "name" || property == "title" || property == "url" || property == "annotation") {
                if (value.is_string() && !eagle_trimmed(value.get<std::string>()).empty()) {
                    std::string t = format_dsl_term(value.get<std::string>());
                    if (method == "unequal" || method == "not_contain" || method == "notcontain") t = "-" + t;
                    term = t;
                }
            } else if (property == "ext" || property == "type" || property == "format") {
                term = ext_term(value);
            } else if (property == "star" || property == "stars" || property == "rating") {
                term = rating_term(method, value);
            } else if (property == "duration") {
                term = duration_term(value);
            } else if (property == "color") {
                term = color_term(value);
            } else if (property == "shape") {
                term = shape_term(value);
            }
            if (term) terms.push_back(std::move(*term));
        }
    }
    std::vector<std::string> kept;
    for (auto& t : terms) {
        if (t.empty() || std::find(kept.begin(), kept.end(), t) != kept.end()) continue;
        kept.push_back(std::move(t));
    }
    if (kept.empty()) return std::nullopt;
    std::string query;
    for (const auto& t : kept) query += (query.empty() ? "" : " ") + t;
    return query;
}

std::uint64_t migrate_smart_folders(const std::vector<EagleSmartFolderNode>& smart_folders,
                                    const std::filesystem::path& vault_root, std::vector<std::string>& warnings) {
    std::vector<FlatSmartFolder> flat;
    flatten_smart_folders(smart_folders, "", flat);
    if (flat.empty()) return 0;
    std::set<std::string> names;
    // Names are compared trimmed and in ASCII lower case. A label already taken is skipped without
    // a warning and the stored search stays as it is.
    for (const auto& existing : vault::read_smart_folders(vault_root)) names.insert(eagle_ascii_lower(eagle_trimmed(existing.name)));
    std::uint64_t created = 0;
    for (const auto& [label, node] : flat) {
        const auto query = translate_eagle_smart_folder_to_dsl(*node);
        if (!query) {
            push_warning(warnings, fmt::format("智能文件夹「{}」包含暂不支持自动转译的条件规则，已跳过", label));
            continue;
        }
        const std::string key = eagle_ascii_lower(eagle_trimmed(label));
        if (names.contains(key)) continue;
        const std::string id = eagle_trimmed(node->id);
        models::SmartFolderRecord record;
        record.id = id.empty() ? vault::new_prefixed_id("smf") : "smf_eag_" + id;
        record.name = label;
        record.color = map_eagle_color(node->icon_color ? node->icon_color : node->color);
        record.query = *query;
        record.created_at = vault::now_ms();
        try {
            vault::upsert_smart_folder(vault_root, std::move(record));
        } catch (const std::exception&) {
            continue;  // one saved search that cannot be stored costs only itself
        }
        // Recorded only after the store succeeded, so a later folder with the same label still
        // gets its turn if this one failed.
        names.insert(key);
        ++created;
    }
    return created;
}

// Works through siblings in order and finishes each folder's subtree before the next. A folder
// reuses the project of the same name under the same parent, or inserts one; either way its id
// goes into folder_map and becomes the parent of the children.
void create_nested_projects_recursive(const std::vector<EagleFolderNode>& folders,
                                      const std::optional<std::string>& parent_id, SQLite::Database& db,
                                      std::map<std::string, std::string>& folder_map, std::uint64_t& created,
                                      std::vector<std::string>& warnings) {
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const EagleFolderNode& folder = folders[i];
        std::string name = eagle_trimmed(folder.name);
        if (name.empty()) name = "Eagle 文件夹";
        const std::string colour = map_eagle_color(folder.icon_color ? folder.icon_color : folder.color);
        std::optional<std::string> description;
        if (folder.description && !eagle_trimmed(*folder.description).empty()) description = eagle_trimmed(*folder.description);
        codec::json tags = codec::json::array();
        for (const auto& t : folder.tags)
            if (auto tt = eagle_trimmed(t); !tt.empty()) tags.push_back(tt);
        const std::string auto_tags = codec::dump_compact(tags);
        if (folder.password && !eagle_trimmed(*folder.password).empty())
            push_warning(warnings,
                         fmt::format("Eagle 文件夹「{}」原带密码保护，已作为普通项目导入（翠隼当前不设单文件夹密码锁）", name));
        std::string project_id;
        try {
            // SQL does not treat NULL = NULL as true, so COALESCE turns a missing parent into ''
            // on both sides. For a top-level folder ?2 is left unbound, which SQLite reads as
            // NULL.
            SQLite::Statement find(db,
                                   "SELECT id FROM projects WHERE name = ?1 AND COALESCE(parent_id, '') = COALESCE(?2, '') LIMIT 1");
            find.bind(1, name);
            if (parent_id) find.bind(2, *parent_id);
            if (find.executeStep()) project_id = find.getColumn(0).getString();
        } catch (const SQLite::Exception& e) {
            throw AppError(e.what());
        }
        if (!project_id.empty()) {
            if (description) {
                try {
                    // Fills the description only if the project has none: NULLIF turns '' into
                    // NULL and COALESCE then takes the new text. Colour, order and tags of an
                    // existing project are left alone.
                    SQLite::Statement update(db,
                                             "UPDATE projects SET description = COALESCE(NULLIF(description, ''), ?1) WHERE id = ?2");
                    update.bind(1, *description);
                    update.bind(2, project_id);
                    update.exec();
                } catch (const SQLite::Exception&) {
                    // an existing project keeps what it had
                }
            }
        } else {
            project_id = vault::new_prefixed_id("prj");
            try {
                SQLite::Statement insert(db,
                                         "INSERT INTO projects (id, name, color, sort_order, created_at, auto_tags_json, parent_id, "
                                         "description) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
                insert.bind(1, project_id);
                insert.bind(2, name);
                insert.bind(3, colour);
                insert.bind(4, static_cast<int>(i));
                insert.bind(5, static_cast<std::int64_t>(vault::now_ms()));
                insert.bind(6, auto_tags);
                if (parent_id) insert.bind(7, *parent_id);
                if (description) insert.bind(8, *description);
                insert.exec();
            } catch (const SQLite::Exception& e) {
                // An insert failure ends the walk, unlike a failed description update: the
                // children would have no parent row to refer to.
                throw AppError(e.what());
            }
            ++created;
        }
        // Two siblings with the same name map to one project, since the second finds the row the
        // first inserted.
        folder_map[folder.id] = project_id;
        if (!folder.children.empty())
            create_nested_projects_recursive(folder.children, project_id, db, folder_map, created, warnings);
    }
}

// Edits the vault's groups in memory and saves them once at the end, if anything changed. The
// count covers groups added and groups that gained at least one tag.
std::uint64_t migrate_tag_groups(const std::vector<EagleTagGroupNode>& groups, const std::filesystem::path& vault_root) {
    if (groups.empty()) return 0;
    std::vector<models::TagGroupRecord> vault_groups = vault::read_tag_groups(vault_root);
    std::uint64_t migrated = 0;
    bool changed = false;
    for (const auto& group : groups) {
        const std::string name = eagle_trimmed(group.name);
        if (name.empty()) continue;
        std::vector<std::string> tags;
        for (const auto& t : group.tags)
            if (auto tt = eagle_trimmed(t); !tt.empty()) tags.push_back(tt);
        // Also searches groups appended earlier in this loop, so two source groups named "Mood"
        // and "mood" end up as one.
        auto found = std::find_if(vault_groups.begin(), vault_groups.end(),
                                  [&](const models::TagGroupRecord& g) { return eagle_ascii_lower(g.name) == eagle_ascii_lower(name); });
        if (found != vault_groups.end()) {
            bool appended = false;
            // Tags are compared exactly, and new ones go after those present: "a", "b" merged with
            // "b", "c" gives "a", "b", "c".
            for (const auto& t : tags) {
                if (std::find(found->tags.begin(), found->tags.end(), t) != found->tags.end()) continue;
                found->tags.push_back(t);
                appended = true;
            }
            if (appended) {
                ++migrated;
                changed = true;
            }
            continue;
        }
        const std::string id = eagle_trimmed(group.id);
        models::TagGroupRecord record;
        record.id = id.empty() ? vault::new_prefixed_id("tgp") : "tgp_eag_" + id;
        record.name = name;
        record.color = map_eagle_color(group.color);
        record.tags = std::move(tags);
        vault_groups.push_back(std::move(record));
        ++migrated;
        changed = true;
    }
    if (changed) {
        try {
            vault::save_tag_groups(vault_root, std::move(vault_groups));
        } catch (const std::exception&) {
            // the items still come in; the vault keeps its groups as they were
        }
    }
    return migrated;
}

}  // namespace brevonix::eagle_import
