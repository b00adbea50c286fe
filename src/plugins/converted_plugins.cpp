/*
 * Turns an Eagle plug-in, given as a folder or an archive, into an installed plug-in with a
 * manifest of this program. The import finds the folder holding the Eagle manifest, scans its
 * scripts and pages for Node.js and Electron use, grades the result and converts the manifest with
 * that grade in its description. After these steps it replaces the installed folder, writes the
 * new manifest over the copied one and loads it back for the report. The labels tie scan and grade
 * together: they are shown to the user and also searched for words that decide the tier.
 */
#include "plugins/converted_plugins.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "common/errors.h"
#include "common/text.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "plugins/manifest.h"
#include "plugins/package_install.h"
#include "plugins/registry.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;

namespace {

// Counts entries over the whole tree, not per folder. The 1001st entry raises the counter past the
// limit, which ends the loop over the current folder and then the loop over the waiting ones.
constexpr std::size_t kScanEntryLimit = 1000;

struct NodePattern {
    std::string_view needle;
    // Shown to the user, but also matched by grade_node_usage: a label containing "child_process",
    // "Electron" or "sharp" gives the lowest tier, so rewording one can change the grade.
    std::string_view label;
};

// Every module require in both quote styles ("node:fs" only as written in single quotes).
constexpr std::array<NodePattern, 14> kNodePatterns = {{
    {"require('fs')", "Node fs 模块"},
    {"require(\"fs\")", "Node fs 模块"},
    {"require('node:fs')", "Node fs 模块"},
    {"require('child_process')", "Node child_process 子进程"},
    {"require(\"child_process\")", "Node child_process 子进程"},
    {"require('electron')", "Electron 专有 API"},
    {"require(\"electron\")", "Electron 专有 API"},
    {"require('os')", "Node os 模块"},
    {"require(\"os\")", "Node os 模块"},
    {"require('path')", "Node path 模块"},
    {"require(\"path\")", "Node path 模块"},
    {"require('sharp')", "Native sharp 图像处理"},
    {"require(\"sharp\")", "Native sharp 图像处理"},
    {"ipcRenderer", "Electron ipcRenderer"},
}};

// Holds none of the words grade_node_usage looks for, so a "node_modules" folder alone gives
// "partial_compat".
constexpr std::string_view kNodeModulesLabel = "包含 node_modules 目录";
// Does not decide the tier by its wording either; the scan sets its native flag together with this
// label.
constexpr std::string_view kNativeModuleLabel = "包含原生 C++ .node 二进制扩展";

// The texts are matched to the fields of ArchiveTexts by position, so their order must follow that
// type. The static is built on the first call and lives on, which keeps the returned reference
// valid.
const ArchiveTexts& eagle_archive_texts() {
    static const ArchiveTexts texts{
        "打开插件压缩包失败：{}",
        "无效的压缩包格式：{}",
        "压缩包文件数量超过安全上限",
        "压缩包内不允许包含符号链接：{}",
        "Zip-Slip path traversal rejected",
        "Zip-Slip path traversal rejected",
        "插件解压体积超过 50MB 安全上限",
    };
    return texts;
}

// Changes the bytes A to Z and nothing else, so multi-byte UTF-8 characters pass through intact
// and the result does not depend on the locale.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Gives null both for a missing key and for a value that is not an object, so lookups can be
// chained without type checks. The pointer refers into `object` and must not outlive it.
const codec::json* member(const codec::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const codec::json& object, const char* key) {
    const codec::json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> bool_member(const codec::json& object, const char* key) {
    const codec::json* v = member(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// A non-negative integer, kept as its low 32 bits.
std::optional<std::uint32_t> size_member(const codec::json& object, const char* key) {
    const codec::json* v = member(object, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return static_cast<std::uint32_t>(v->get<std::uint64_t>());
    // The parser stores non-negative integers as unsigned; this branch serves values built in code
    // from signed integers. Negative numbers and fractions such as 640.5 count as absent.
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(v->get<std::int64_t>());
    return std::nullopt;
}

bool eagle_blank(const std::optional<std::string>& s) { return !s || text::trim(*s).empty(); }

std::string_view tier_label(std::string_view tier) {
    if (tier == "full_web") return "纯 Web 完全兼容";
    if (tier == "partial_compat") return "部分兼容";
    return "含 Node 依赖需微调";
}

// The page address decides: without a non-blank "url" the whole section is dropped, whatever else
// it holds. A missing "serviceMode" becomes false, while the other options stay unset when absent
// or of the wrong type.
std::optional<models::PluginMainConfig> convert_main(const codec::json& eagle) {
    const codec::json* main = member(eagle, "main");
    if (!main) return std::nullopt;
    auto url = text_member(*main, "url");
    if (eagle_blank(url)) return std::nullopt;
    models::PluginMainConfig out;
    out.url = std::string(text::trim(*url));
    out.service_mode = bool_member(*main, "serviceMode").value_or(false);
    out.width = size_member(*main, "width");
    out.height = size_member(*main, "height");
    out.min_width = size_member(*main, "minWidth");
    out.min_height = size_member(*main, "minHeight");
    out.always_on_top = bool_member(*main, "alwaysOnTop");
    out.resizable = bool_member(*main, "resizable");
    out.multiple = bool_member(*main, "multiple");
    return out;
}

// Maps file extensions to the pages that preview them. One Eagle key may name several extensions,
// which then share one binding. When two keys name the same extension, the later key in byte order
// wins.
std::map<std::string, models::PluginPreviewBinding> convert_preview(const codec::json& eagle, const std::string& title) {
    std::map<std::string, models::PluginPreviewBinding> out;
    const codec::json* preview = member(eagle, "preview");
    if (!preview || !preview->is_object()) return out;
    // nlohmann's object keeps its keys sorted: the entries are visited in ascending key order.
    for (const auto& [key, value] : preview->items()) {
        models::PluginPreviewBinding binding;
        if (const codec::json* inspector = member(value, "inspector")) {
            if (auto path = text_member(*inspector, "path"))
                binding.inspector = models::PluginInspectorSpec{*path, title, size_member(*inspector, "height"),
                                                                bool_member(*inspector, "multiSelect")};
        }
        if (const codec::json* viewer = member(value, "viewer")) {
            if (auto path = text_member(*viewer, "path")) binding.viewer = models::PluginViewerSpec{*path, title};
        }
        std::size_t start = 0;
        while (start <= key.size()) {
            // With no separator left, find_first_of gives npos and min turns it into the key's
            // length, so the next start lies past the end and the loop stops. "JPG, .png" (9
            // bytes) is cut at 3, 4 and 9 into "JPG", "" and ".png", and stored as "jpg" and
            // "png".
            const std::size_t end = std::min(key.find_first_of(" ,;", start), key.size());
            std::string_view piece = text::trim(std::string_view(key).substr(start, end - start));
            while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
            if (!piece.empty()) out[ascii_lower(piece)] = binding;
            start = end + 1;
        }
    }
    return out;
}

// Nothing is returned for a file that cannot be read or is not valid UTF-8; the scan then passes
// over that file instead of failing the import.
std::optional<std::string> read_whole_text(const fs::path& file) {
    std::string text;
    try {
        text = read_file_bytes(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// Archives may hold the plug-in directly or inside a wrapping folder, so the top level is tried
// first and then its direct subfolders, no deeper. If several subfolders have a manifest, the
// first in directory order is taken, and that order is unspecified.
fs::path find_eagle_root(const fs::path& unpacked) {
    std::error_code ec;
    if (fs::is_regular_file(unpacked / "manifest.json", ec)) return unpacked;
    for (fs::directory_iterator it(unpacked, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2) && fs::is_regular_file(it->path() / "manifest.json", e2)) return it->path();
    }
    throw AppError("压缩包内未找到 Eagle manifest.json");
}

}  // namespace

NodeUsageScan scan_dir_for_node_usage(const fs::path& dir) {
    // A set, because many files can give the same label; it also yields the ascending byte order
    // that the result promises.
    std::set<std::string> labels;
    NodeUsageScan scan;
    std::vector<fs::path> stack{dir};
    std::size_t seen = 0;
    while (!stack.empty() && seen <= kScanEntryLimit) {
        // Taken out of the stack before the loop, since push_back below may move the stack's
        // storage.
        const fs::path folder = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (++seen > kScanEntryLimit) break;
            std::error_code e2;
            // The status of the entry itself, not of a link's target: a symbolic link is then
            // neither a folder nor a regular file and falls through both checks.
            const fs::file_status st = it->symlink_status(e2);
            if (e2) continue;
            const std::string name = it->path().filename().string();
            if (fs::is_directory(st)) {
                if (name == "node_modules") labels.emplace(kNodeModulesLabel);
                else stack.push_back(it->path());
                continue;
            }
            if (!fs::is_regular_file(st)) continue;
            const std::string ext = it->path().extension().string();
            // The extension includes its dot, which substr(1) strips below; on an empty extension
            // that call would throw.
            if (ext.empty() || !text::is_valid_utf8(ext)) continue;
            const std::string lower = ascii_lower(std::string_view(ext).substr(1));
            if (lower == "node") {
                labels.emplace(kNativeModuleLabel);
                scan.native = true;
            } else if (lower == "js" || lower == "mjs" || lower == "cjs" || lower == "html" || lower == "htm") {
                const auto content = read_whole_text(it->path());
                if (!content) continue;
                for (const auto& p : kNodePatterns)
                    if (content->find(p.needle) != std::string::npos) labels.emplace(p.label);
            }
        }
    }
    scan.labels.assign(labels.begin(), labels.end());
    return scan;
}

// One heavy finding outweighs any number of light ones. A lone "Node fs 模块" gives
// "partial_compat"; adding "Node child_process 子进程" gives "node_incompatible". No labels and no
// native module give "full_web".
CompatibilityGrade grade_node_usage(const NodeUsageScan& scan) {
    const bool heavy = scan.native || std::any_of(scan.labels.begin(), scan.labels.end(), [](const std::string& l) {
                           return l.find("child_process") != std::string::npos ||
                                  l.find("Electron") != std::string::npos || l.find("sharp") != std::string::npos;
                       });
    if (heavy)
        return {"node_incompatible",
                {"检测到 Electron / Node 原生依赖：UI 界面可载入，但涉及本地进程或文件系统的功能需要改写为翠隼 cli:exec 或 "
                 "window.brev API。"}};
    if (!scan.labels.empty())
        return {"partial_compat", {"检测到轻量 Node 引用（如 fs/path）：大部分页面交互可正常运行，若部分按钮无响应可按提示微调。"}};
    return {"full_web", {}};
}

models::PluginManifestV1 convert_eagle_manifest(const codec::json& eagle, std::string_view tier) {
    models::PluginManifestV1 m;
    m.schema_version = 1;
    const auto raw_name = text_member(eagle, "name");
    m.name = eagle_blank(raw_name) ? std::string("Imported Eagle Plugin") : std::string(text::trim(*raw_name));
    // Needs the final name, which is set just above, because sanitize_plugin_id is handed it
    // together with the Eagle id, or with "" when there is none.
    m.id = sanitize_plugin_id(text_member(eagle, "id").value_or(""), m.name);
    const auto raw_version = text_member(eagle, "version");
    m.version = eagle_blank(raw_version) ? std::string("1.0.0") : *raw_version;
    m.description = fmt::format("从 Eagle 插件自动转换导入（兼容等级：{}）", tier_label(tier));
    m.author = text_member(eagle, "author");
    m.logo = text_member(eagle, "logo");
    const codec::json* keywords = member(eagle, "keywords");
    // The default keyword stands in for a missing or non-array member. An empty array stays empty,
    // and elements that are not strings are skipped.
    if (keywords && keywords->is_array()) {
        for (const auto& k : *keywords)
            if (k.is_string()) m.keywords.push_back(k.get<std::string>());
    } else {
        m.keywords = {"eagle-import"};
    }
    m.compat = {"eagle"};
    // The same set for every converted plug-in; nothing in the Eagle manifest widens or narrows
    // it.
    m.permissions = {"assets:read", "assets:write", "projects:read", "projects:write", "tags:write",
                     "vault:info",  "ui:notify",    "clipboard",     "shell:reveal"};
    m.main = convert_main(eagle);
    m.preview = convert_preview(eagle, m.name);
    if (!m.main && m.preview.empty()) throw AppError("该 Eagle 插件既没有 main.url 也没有 preview 入口，无法转换");
    return m;
}

// Reading, parsing, grading and converting come before the installed folder is touched, so a
// source that fails one of these steps leaves an earlier import as it was.
EaglePluginImportReport import_eagle_plugin_source(const fs::path& source, const fs::path& plugins_root) {
    std::error_code ec;
    const fs::file_status st = fs::status(source, ec);
    if (ec || !fs::exists(st)) throw AppError("所选 Eagle 插件路径不存在");
    // Must stay alive until the copy is done, because `root` may point into it.
    ScratchDir scratch("eagle-plugin-");
    fs::path root;
    if (fs::is_directory(st)) {
        if (!fs::is_regular_file(source / "manifest.json", ec))
            throw AppError("目录中未找到 manifest.json（请确认这是标准 Eagle 插件目录）");
        root = source;
    } else {
        extract_plugin_archive(source, scratch.path(), eagle_archive_texts());
        root = find_eagle_root(scratch.path());
    }

    std::string eagle_text;
    try {
        eagle_text = read_file_bytes(root / "manifest.json", kMaxManifestBytes);
    } catch (const IoError& e) {
        throw AppError(fmt::format("读取 manifest.json 失败：{}", std::strerror(e.error_number())));
    }
    codec::json eagle;
    try {
        eagle = codec::json::parse(eagle_text);
    } catch (const codec::json::exception& e) {
        throw AppError(fmt::format("manifest.json 解析失败：{}", e.what()));
    }

    const NodeUsageScan scan = scan_dir_for_node_usage(root);
    const CompatibilityGrade grade = grade_node_usage(scan);
    models::PluginManifestV1 manifest = convert_eagle_manifest(eagle, grade.tier);

    // The id is made of letters, digits, ".", "_" and "-" and starts with "eagle.": one folder
    // name inside the root.
    const fs::path dest = plugins_root / manifest.id;
    // Importing the installed folder itself would delete the source before copying it.
    if (fs::weakly_canonical(dest, ec) == fs::weakly_canonical(root, ec))
        throw AppError(fmt::format("该插件已安装在插件目录中：{}", text::from_utf8_lossy(dest.string())));
    // symlink_status also sees a dangling link at this place, and remove_all removes a link
    // itself, not the folder it points to.
    if (fs::exists(fs::symlink_status(dest, ec))) fs::remove_all(dest, ec);
    std::size_t count = 0;
    copy_dir_recursive_safe(root, dest, count);
    {
        // Written from the text in memory, because manifest.json in the copied folder is
        // overwritten next.
        std::ofstream keep(dest / "manifest.eagle.json", std::ios::binary | std::ios::trunc);
        keep << eagle_text;  // a copy for reference only: a failure is not worth failing the import
    }
    {
        std::ofstream out(dest / "manifest.json", std::ios::binary | std::ios::trunc);
        const std::string text = codec::pretty(manifest);
        // The stream buffers its output, so a full disk may show only at the flush. The block then
        // closes the file before it is loaded below.
        if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush())
            throw AppError(std::strerror(errno ? errno : EIO));
    }
    LoadedManifest loaded = load_manifest_from_dir(dest);

    EaglePluginImportReport report;
    // These copies must be taken before the manifest is moved into the report at the end.
    report.plugin_id = loaded.manifest.id;
    report.name = loaded.manifest.name;
    report.version = loaded.manifest.version;
    report.compatibility_tier = grade.tier;
    report.warnings = grade.warnings;
    report.node_apis_detected = scan.labels;
    report.installed_dir = text::from_utf8_lossy(dest.string());
    report.manifest = std::move(loaded.manifest);
    return report;
}

}  // namespace brevonix::plugins
