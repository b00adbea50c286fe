#include "commands/staged_uploads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <mutex>

#include "commands/command_target.h"
#include "common/atomic_write.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "vault/layout.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;
using codec::ojson;

namespace {

// Under the writer's temporary prefix, so that the sweep at vault open removes what a crash
// or a closed page leaves behind.
const std::string kStagedUploadPrefix = std::string(media::kAtomicTempPrefix) + "upload-";
constexpr std::size_t kMaxStagedNameBytes = 180;
constexpr std::size_t kMaxKeptExtensionBytes = 16;

// One upload's chunks come one after another from its page, but the files lane runs two
// bodies at once: appends, discards and the sweep of old uploads take turns.
std::mutex& staging_mutex() {
    static std::mutex m;
    return m;
}

std::int64_t mtime_seconds(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// The newest change inside an upload's folder: appending to its file does not touch the folder.
std::int64_t last_change_seconds(const fs::path& folder) {
    std::int64_t newest = mtime_seconds(folder);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        newest = std::max(newest, mtime_seconds(it->path()));
    return newest;
}

bool remove_upload_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return false;
    return fs::remove_all(folder, ec) > 0 && !ec;
}

// The name of the file already staged in `folder`, if any; anything else in it is foreign.
std::optional<std::string> staged_name_in(const fs::path& folder) {
    std::optional<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (found || it->symlink_status(ec).type() != fs::file_type::regular)
            throw AppError("The staged upload holds something it did not write");
        found = it->path().filename().native();
    }
    return found;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IoError::from_errno(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

bool valid_upload_id(std::string_view id) {
    if (id.size() < 8 || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

std::optional<std::string> staged_upload_file_name(std::string_view given) {
    if (given.find('\0') != std::string_view::npos || !text::is_valid_utf8(given)) return std::nullopt;
    const auto slash = given.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? given : given.substr(slash + 1);
    std::string name;
    for (char c : base) {
        const auto u = static_cast<unsigned char>(c);
        name += u < 0x20 || u == 0x7f ? '_' : c;
    }
    name = std::string(text::trim(name));
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (name.size() > kMaxStagedNameBytes) {
        const auto dot = name.rfind('.');
        std::string ext;
        if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtensionBytes) ext = name.substr(dot);
        name = std::string(text::truncate_utf8_bytes(name, kMaxStagedNameBytes - ext.size())) + ext;
    }
    return name;
}

fs::path staged_upload_folder(const fs::path& vault_root, std::string_view upload_id) {
    return vault_working_folder(vault_root) / (kStagedUploadPrefix + std::string(upload_id));
}

std::size_t remove_old_staged_uploads(const fs::path& vault_root, std::int64_t older_than_unix_s) {
    std::size_t removed = 0;
    std::error_code ec;
    const fs::path working = vault_working_folder(vault_root);
    for (fs::directory_iterator it(working, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        if (!folder.filename().native().starts_with(kStagedUploadPrefix)) continue;
        if (last_change_seconds(folder) < older_than_unix_s && remove_upload_folder(folder)) ++removed;
    }
    return removed;
}

StagedChunkResult stage_upload_chunk(const fs::path& vault_root, std::string_view upload_id,
                                     std::string_view file_name, std::uint64_t offset, std::string_view bytes,
                                     bool done) {
    if (!valid_upload_id(upload_id)) throw AppError("Invalid upload id");
    const auto name = staged_upload_file_name(file_name);
    if (!name) throw AppError("The uploaded file has no usable name");
    std::lock_guard lock(staging_mutex());
    const fs::path folder = staged_upload_folder(vault_root, upload_id);
    // An upload over a cap cannot be finished: it goes whole.
    if (bytes.size() > kMaxStagedChunkBytes) {
        remove_upload_folder(folder);
        throw AppError(fmt::format("A chunk holds at most {} bytes", kMaxStagedChunkBytes));
    }
    if (offset > kMaxStagedUploadBytes || bytes.size() > kMaxStagedUploadBytes - offset) {
        remove_upload_folder(folder);
        throw AppError(fmt::format("The upload is larger than the {} bytes allowed", kMaxStagedUploadBytes));
    }
    if (offset == 0) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        remove_old_staged_uploads(vault_root, now - kStagedUploadMaxAgeSeconds);
        std::error_code ec;
        fs::create_directories(vault_working_folder(vault_root), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw IoError::at_path(errno, folder);
    }
    if (fs::symlink_status(folder).type() != fs::file_type::directory)
        throw AppError(fmt::format("The upload starts at offset 0, not {}", offset));
    if (auto staged = staged_name_in(folder); staged && *staged != *name)
        throw AppError("The chunk names another file than its upload");

    const fs::path target = folder / *name;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw IoError::at_path(errno, target);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw AppError("The staged upload is not a plain file");
    }
    const auto staged = static_cast<std::uint64_t>(st.st_size);
    if (staged != offset) {
        ::close(fd);
        throw AppError(fmt::format("The chunk starts at offset {}, but {} bytes are staged", offset, staged));
    }
    try {
        write_all(fd, bytes);
    } catch (...) {
        // A chunk is staged whole or not at all, so that the page may send it again.
        const int restored = ::ftruncate(fd, static_cast<off_t>(offset));
        (void)restored;
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw IoError::at_path(errno, target);
    StagedChunkResult result;
    result.received = offset + bytes.size();
    if (done) result.path = target.string();
    return result;
}

bool discard_staged_upload(const fs::path& vault_root, std::string_view upload_id) {
    if (!valid_upload_id(upload_id)) throw AppError("Invalid upload id");
    std::lock_guard lock(staging_mutex());
    return remove_upload_folder(staged_upload_folder(vault_root, upload_id));
}

void register_staged_upload_commands(app::CommandTable& table) {
    table.implement("cmd_stage_upload_chunk", [](CommandContext& ctx, const CommandArgs& args) {
        const auto id = args.get<std::string>("uploadId");
        const auto data = args.get<std::string>("dataBase64");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        // Checked before decoding, so that an oversized text is never decoded into memory.
        if (data.size() > (kMaxStagedChunkBytes + 2) / 3 * 4) {
            if (valid_upload_id(id)) discard_staged_upload(target.root, id);
            throw AppError(fmt::format("A chunk holds at most {} bytes", kMaxStagedChunkBytes));
        }
        std::string bytes;
        try {
            bytes = encoding::base64_decode(data);
        } catch (const encoding::DecodeError& e) {
            throw AppError(fmt::format("Invalid chunk: {}", e.what()));
        }
        const auto r = stage_upload_chunk(target.root, id, args.get<std::string>("fileName"),
                                          args.get<std::uint64_t>("offset"), bytes,
                                          args.opt<bool>("done").value_or(false));
        return ojson{{"received", r.received}, {"path", r.path ? ojson(*r.path) : ojson(nullptr)}};
    });
    table.implement("cmd_discard_staged_upload", [](CommandContext& ctx, const CommandArgs& args) {
        const auto id = args.get<std::string>("uploadId");
        return ojson(discard_staged_upload(copy_vault_target(ctx.core.state).root, id));
    });
}

}  // namespace brevonix::vault
