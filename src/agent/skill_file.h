#pragma once
// The agent skill document: a Markdown guide for agents to the vault's tools and the companion
// command line, compiled into the program. A development build picks up the copy in its source
// tree instead, so that edits show without a rebuild.
#include <filesystem>
#include <optional>
#include <string_view>

namespace brevonix::mcp_host {

std::string_view built_in_skill_text();

// The development copy when it is an existing regular file.
std::optional<std::filesystem::path> resolve_skill_md_path();

// Writes the document (the development copy when readable UTF-8, else the built-in text) to
// `dest_path`, creating its parent folders. Throws IoError (or AppError) with the system's text.
void export_skill_md(const std::filesystem::path& dest_path);

}  // namespace brevonix::mcp_host
