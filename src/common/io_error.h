#pragma once
// Operating-system failures as exceptions whose text reads like the system's own message.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace brevonix {

// "No such file or directory (os error 2)"
std::string os_error_text(int err);

class IoError : public std::runtime_error {
public:
    IoError(int err, const std::string& text) : std::runtime_error(text), err_(err) {}
    int error_number() const noexcept { return err_; }

    static IoError from_errno(int err);
    static IoError at_path(int err, const std::filesystem::path& path);
    static IoError from_filesystem(const std::filesystem::filesystem_error& e);

private:
    int err_;
};

}  // namespace brevonix
