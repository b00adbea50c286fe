#pragma once
// A private (0700) folder in the system's temporary directory, removed with its contents.
#include <filesystem>
#include <optional>

namespace brevonix::media {

class ScratchDir {
public:
    // Nothing when the folder cannot be made.
    static std::optional<ScratchDir> create();
    ~ScratchDir();
    ScratchDir(ScratchDir&& other) noexcept;
    ScratchDir& operator=(ScratchDir&&) = delete;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScratchDir(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace brevonix::media
