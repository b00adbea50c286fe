// The speech-recognition environment: where it lives, which interpreter makes it, and the
// install run offline with Debian's python3 (venv made for real, pip refused by having no
// package index).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "common/errors.h"
#include "db/db_fixture.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/speech_env.h"
#include "media_tasks/task_registry.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace brevonix::whisper_engine {
namespace {

namespace fs = std::filesystem;

// An interpreter stand-in that answers --version with `version` on the given stream.
void fake_python(const fs::path& dir, const std::string& name, const std::string& version, bool on_stderr = false,
                 int exit_code = 0) {
    fs::create_directories(dir);
    const fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\necho '" << version << "'" << (on_stderr ? " >&2" : "") << "\nexit " << exit_code
                     << "\n";
    ::chmod(p.c_str(), 0755);
}

TEST(SpeechEnvironment, LivesUnderTheHomeOverrideOrTheDataFolder) {
    testing::TempDir tmp;
    {
        testing::ScopedEnv home("BREVONIX_HOME", "  " + tmp.path().string() + "  ");
        EXPECT_EQ(whisper_venv_dir(), tmp.path() / "whisper-venv");
    }
    testing::ScopedEnv home("BREVONIX_HOME", "   ");
    testing::ScopedEnv data("XDG_DATA_HOME", tmp.path().string());
    EXPECT_EQ(whisper_venv_dir(), tmp.path() / "brevonix" / "whisper-venv");
}

TEST(SpeechEnvironment, ChoosesTheInterpreterByNameOrderThenVersion) {
    testing::TempDir tmp;
    const fs::path a = tmp / "a", b = tmp / "b", c = tmp / "c";
    const std::string path = a.string() + ":" + b.string() + ":" + c.string();
    const std::string_view none[] = {"/nonexistent"};

    fake_python(a, "python3.11", "Python 3.11.2");
    fake_python(b, "python3.12", "Python 3.12.4");
    auto found = find_preferred_python_in(none, path.c_str());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, b / "python3.12") << "python3.12 comes first, whatever the folder";
    EXPECT_EQ(found->version, "Python 3.12.4");

    // A versioned candidate that fails --version is skipped.
    testing::TempDir tmp2;
    fake_python(tmp2 / "x", "python3.12", "Python 3.12.0", false, 1);
    fake_python(tmp2 / "x", "python3", "Python 3.9.18");
    fake_python(tmp2 / "y", "python3", "Python 2.7.18", true);
    const std::string old_only = (tmp2 / "x").string() + ":" + (tmp2 / "y").string();
    EXPECT_FALSE(find_preferred_python_in(none, old_only.c_str())) << "3.9 and Python 2 (on stderr) are refused";

    fake_python(tmp2 / "z", "python3", "Python 3.13.1");
    const std::string with_new = old_only + ":" + (tmp2 / "z").string();
    found = find_preferred_python_in(none, with_new.c_str());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, tmp2 / "z" / "python3");

    for (const char* v : {"Python 3.10.0", "Python 3.13", "Python 3.11.2rc1"}) EXPECT_TRUE(python_version_supported(v)) << v;
    for (const char* v : {"Python 3.9.1", "Python 3.14.0", "Python 4.10", "python 3.11", "3.11"})
        EXPECT_FALSE(python_version_supported(v)) << v;
}

TEST(SpeechEnvironment, StatusReportsAMissingEnvironment) {
    testing::TempDir tmp;
    testing::ScopedEnv home("BREVONIX_HOME", tmp.path().string());
    testing::ScopedEnv path("PATH", "/usr/bin:/bin");
    const auto status = check_whisper_status();
    EXPECT_FALSE(status.installed);
    EXPECT_EQ(status.venv_dir, (tmp / "whisper-venv").string());
    EXPECT_TRUE(status.ffmpeg_available);
    EXPECT_TRUE(status.ffmpeg_has_subtitles_filter) << "Debian's ffmpeg carries libass";
    const auto json = codec::to_ordered(status);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"installed", "venv_dir", "python_found", "python_version",
                                              "ffmpeg_available", "ffmpeg_has_subtitles_filter", "default_model",
                                              "supported_models"}));
    EXPECT_EQ(json["supported_models"], codec::ojson({"tiny", "small", "medium", "large-v3-turbo"}));
}

std::vector<std::string> stage_labels(testing::RecordingShell& shell) {
    std::vector<std::string> out;
    for (const auto& [name, payload] : shell.events)
        if (name == media_tasks::kMediaTaskProgressEvent) out.push_back(payload["stage_label"].get<std::string>());
    return out;
}

std::string install_failure(testing::RecordingShell& shell) {
    try {
        (void)install_whisper_venv("tsk_install", &shell);
    } catch (const AppError& e) {
        return e.what();
    }
    return "(installed)";
}

TEST(SpeechEnvironment, InstallsOfflineUpToPipAndSkipsAnExistingEnvironment) {
    testing::TempDir tmp;
    testing::ScopedEnv home("BREVONIX_HOME", tmp.path().string());
    // No package index: pip fails quickly and plainly, as it would on a machine offline.
    testing::ScopedEnv no_index("PIP_NO_INDEX", "1");
    testing::ScopedEnv no_config("PIP_CONFIG_FILE", "/dev/null");
    // The chosen interpreter is Debian's own, reached under the name searched first.
    const fs::path bin = tmp / "bin";
    fs::create_directories(bin);
    fs::create_symlink("/usr/bin/python3", bin / "python3.12");
    testing::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

    testing::RecordingShell shell;
    const std::string failure = install_failure(shell);
    EXPECT_TRUE(failure.starts_with("安装 faster-whisper 失败：")) << failure;
    EXPECT_NE(failure.find("faster-whisper"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(tmp / "whisper-venv" / "bin" / "python3")) << "the environment stays";
    const auto labels = stage_labels(shell);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_TRUE(labels[0].starts_with("创建独立 Python 虚拟环境 (Python 3.")) << labels[0];
    EXPECT_EQ(labels[1], "正在下载预编译二进制包（faster-whisper + av<19）…");
    EXPECT_EQ(shell.events[0].second["detail"], (tmp / "whisper-venv").string());
    EXPECT_EQ(shell.events[0].second["percent"], 8.0);
    EXPECT_EQ(shell.events[1].second["percent"], 24.0);

    // Now an interpreter that cannot make an environment: an existing one is reused, so the
    // install gets to pip again; without one, the failed creation removes the folder.
    fs::remove(bin / "python3.12");
    std::ofstream(bin / "python3.12")
        << "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'Python 3.12.4'; exit 0; }\nmkdir -p \"$3\"; exit 1\n";
    ::chmod((bin / "python3.12").c_str(), 0755);
    testing::RecordingShell again;
    EXPECT_TRUE(install_failure(again).starts_with("安装 faster-whisper 失败："));
    EXPECT_EQ(stage_labels(again).size(), 2u);

    fs::remove_all(tmp / "whisper-venv");
    testing::RecordingShell third;
    EXPECT_EQ(install_failure(third), "创建 Python 虚拟环境失败");
    EXPECT_FALSE(fs::exists(tmp / "whisper-venv"));
}

TEST(SpeechEnvironment, ASecondInstallIsRefusedWhileOneRunsAndACancelRemovesTheHalfMadeEnvironment) {
    testing::TempDir tmp;
    testing::ScopedEnv home("BREVONIX_HOME", tmp.path().string());
    // An interpreter whose environment creation takes long.
    const fs::path bin = tmp / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "python3.12")
        << "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'Python 3.12.4'; exit 0; }\nmkdir -p \"$3\"; sleep 30\n";
    ::chmod((bin / "python3.12").c_str(), 0755);
    testing::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

    testing::RecordingShell first_shell;
    auto first = std::async(std::launch::async, [&] { return install_failure(first_shell); });
    for (int i = 0; i < 1000 && !fs::exists(tmp / "whisper-venv"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(tmp / "whisper-venv"));
    testing::RecordingShell second_shell;
    EXPECT_EQ(install_failure(second_shell), "本地语音字幕引擎正在安装中，请等待当前安装完成后再试");
    EXPECT_TRUE(second_shell.events.empty());

    EXPECT_TRUE(media_tasks::global_task_registry().cancel_task("tsk_install"));
    EXPECT_EQ(first.get(), "安装已取消");
    EXPECT_FALSE(fs::exists(tmp / "whisper-venv"));
}

}  // namespace
}  // namespace brevonix::whisper_engine
