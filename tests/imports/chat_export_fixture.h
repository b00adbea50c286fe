#pragma once
// Chat exports written in the test: conversations as the service writes them (a tree of
// message nodes under `mapping`, image parts with asset pointers), laid out as a folder, a ZIP
// archive or a conversations file alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/json_codec.h"
#include "media/zip_fixture.h"
#include "support/temp_dir.h"

namespace brevonix::testing {

using codec::json;

// One node of a conversation's tree.
struct ChatNode {
    std::string key;
    std::string parent;  // empty: the root
    std::string role;    // "user", "assistant", "tool", "system"
    json parts = json::array();
    double time = 0;  // seconds; 0 leaves `create_time` out
    json message_extra = json::object();
};

inline json image_part(const std::string& pointer, json extra = json::object()) {
    json part = {{"content_type", "image_asset_pointer"}, {"asset_pointer", pointer}};
    for (auto it = extra.begin(); it != extra.end(); ++it) part[it.key()] = it.value();
    return part;
}

inline json conversation(const std::string& id, const json& title, double create_time, const std::vector<ChatNode>& nodes) {
    json mapping = json::object();
    for (const ChatNode& n : nodes) {
        json message = {{"id", "msg-" + n.key}, {"author", {{"role", n.role}}}, {"content", {{"parts", n.parts}}}};
        if (n.time != 0) message["create_time"] = n.time;
        for (auto it = n.message_extra.begin(); it != n.message_extra.end(); ++it) {
            if (it.key() == "author")
                for (auto a = it.value().begin(); a != it.value().end(); ++a) message["author"][a.key()] = a.value();
            else
                message[it.key()] = it.value();
        }
        json node = {{"id", n.key}, {"message", message}};
        node["parent"] = n.parent.empty() ? json(nullptr) : json(n.parent);
        mapping[n.key] = node;
    }
    json c = {{"conversation_id", id}, {"create_time", create_time}, {"mapping", mapping}};
    c["title"] = title;
    return c;
}

// A conversation of `images` generated images, one per reply to one user prompt, at
// `base + i` seconds, pointing at "file-<prefix><i>".
inline json image_conversation(const std::string& id, const std::string& title, double base, int images,
                               const std::string& prefix) {
    std::vector<ChatNode> nodes{{"u0", "", "user", json::array({"draw " + id}), base}};
    for (int i = 0; i < images; ++i)
        nodes.push_back({"a" + std::to_string(i), i == 0 ? "u0" : "a" + std::to_string(i - 1), "tool",
                         json::array({image_part("file-service://file-" + prefix + std::to_string(i))}), base + 1 + i});
    return conversation(id, title, base, nodes);
}

inline std::string export_image_name(const std::string& file_id) { return file_id + "-picture.png"; }

inline void write_tree(const std::filesystem::path& root, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) {
        std::filesystem::create_directories((root / name).parent_path());
        write_file(root / name, bytes);
    }
}

}  // namespace brevonix::testing
