#pragma once
// Moving a file into the user's Trash, the desktop's shared one: the file goes to
// `Trash/files` under the data folder ($XDG_DATA_HOME, else ~/.local/share) and a
// `Trash/info/<name>.trashinfo` records where it came from and when, so that the desktop's
// file manager can list and restore it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace brevonix::watch_folders {

// Moves the file (or folder) into the Trash. A source that no longer exists is left alone
// without a failure. When the Trash already holds that name the file is stored as
// "{stem}_{milliseconds}{.ext}"; nothing in the Trash is ever replaced: a name taken meanwhile
// is retried with a later time stamp. Across file systems the file is copied (never over an
// existing one) and the source removed afterwards; a source that cannot be removed then stays.
// Throws AppError: "无法定位用户主目录" without a usable home folder, "无效文件名" when the
// path has no file name in UTF-8, "移入废纸篓失败：{}" when neither a move nor a copy
// succeeds, or the system's text when the Trash folders cannot be made.
void move_file_to_system_trash(const std::filesystem::path& source);

// The same with the clock given, for tests of the collision names.
void move_file_to_system_trash(const std::filesystem::path& source, const std::function<std::int64_t()>& clock_ms);

// The Trash folder in use: $XDG_DATA_HOME/Trash when that variable holds an absolute path,
// else $HOME/.local/share/Trash. Throws AppError("无法定位用户主目录") without either.
std::filesystem::path user_trash_dir();

}  // namespace brevonix::watch_folders
