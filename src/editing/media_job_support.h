#pragma once
// What every ffmpeg edit shares: a private work folder, the ffmpeg lookup, how a stored file
// is handed to ffmpeg as an input, and how seconds are written into its arguments.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevonix::vault_editing {

// A fresh private folder, removed with its content when the job ends: in `parent` (made when
// missing) under a temporary name that the vault's sweep of stale work files recognises, or in
// the system's temporary directory when `parent` is empty. Throws AppError with
// `error_template` filled with the system's text.
class MediaWorkDir {
public:
    explicit MediaWorkDir(std::string_view error_template, const std::filesystem::path& parent = {});
    ~MediaWorkDir();
    MediaWorkDir(MediaWorkDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    MediaWorkDir(const MediaWorkDir&) = delete;
    MediaWorkDir& operator=(const MediaWorkDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A file an edit made, with the work folder that holds it: the folder and whatever is still in
// it go when this goes. The file is never read into memory; it is stored from disk.
struct RenderedFile {
    MediaWorkDir folder;
    std::filesystem::path file;
};

// The finished output of a job in `folder`: checks that it is a regular file that can be read
// and hands both on. Throws AppError with `error_template` filled with the system's text.
RenderedFile finished_output(MediaWorkDir&& folder, const std::filesystem::path& file,
                             std::string_view error_template);

// The ffmpeg program; throws the structured "FFMPEG_MISSING" error without one.
std::filesystem::path require_ffmpeg();

// A path as ffmpeg receives it: UTF-8 text, invalid sequences replaced.
std::string path_text(const std::filesystem::path& path);

// "-i" and the path, preceded by a protocol whitelist: a stored file is read as a local file
// only, so a playlist in the vault never makes ffmpeg fetch addresses or open devices.
void append_local_input(std::vector<std::string>& args, const std::filesystem::path& path);

// Milliseconds as seconds in the shortest decimal that reads back to the same value, with no
// exponent and no trailing zeros: 0, 1.5, 12.345.
std::string shortest_seconds(std::uint64_t ms);

// True when the error text is the runner's answer to a user's cancel.
bool is_cancellation(const std::exception& e);

}  // namespace brevonix::vault_editing
