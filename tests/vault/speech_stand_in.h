#pragma once
// A stand-in for the speech package, placed into a real virtual environment by the tests: the
// studio's own worker runs unchanged on top of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "common/child_process.h"
#include "support/temp_dir.h"

namespace brevonix::testing {

// Answers WhisperModel(...).transcribe from the WAV's length: two segments, or none. Switches:
// FAKE_WHISPER_FAIL_LOAD, FAKE_WHISPER_ERROR (prints an error record, exits 3),
// FAKE_WHISPER_NOISE (library chatter on standard output), FAKE_WHISPER_SLEEP (seconds),
// FAKE_WHISPER_EMPTY, FAKE_WHISPER_LANGUAGE (the language it detects). The model "slow" takes
// 30 seconds, so that one studio can run a job to cancel beside jobs that end.
inline constexpr std::string_view kSpeechStandIn = R"PY(
import json, os, sys, time, wave

class _Segment:
    def __init__(self, start, end, text):
        self.start, self.end, self.text = start, end, text

class _Info:
    def __init__(self, language, duration):
        self.language, self.duration = language, duration

class WhisperModel:
    def __init__(self, name, device=None, compute_type=None):
        if os.environ.get("FAKE_WHISPER_FAIL_LOAD"):
            raise RuntimeError("model files missing")
        self.slow = name == "slow"

    def transcribe(self, audio, language=None, vad_filter=False, beam_size=5):
        with wave.open(audio) as w:
            duration = w.getnframes() / float(w.getframerate())
        if os.environ.get("FAKE_WHISPER_NOISE"):
            print("[ctranslate2] warning: a library speaks", flush=True)
        if os.environ.get("FAKE_WHISPER_ERROR"):
            print(json.dumps({"type": "error", "message": os.environ["FAKE_WHISPER_ERROR"]}), flush=True)
            sys.exit(3)
        time.sleep(30 if self.slow else float(os.environ.get("FAKE_WHISPER_SLEEP", "0")))
        segments = [] if os.environ.get("FAKE_WHISPER_EMPTY") else [
            _Segment(0.0, duration / 2, " hello world "), _Segment(duration / 2, duration, "你好 世界")]
        detected = language or os.environ.get("FAKE_WHISPER_LANGUAGE", "en")
        return iter(segments), _Info(detected, duration)
)PY";

// A virtual environment made by Debian's interpreter (offline, without pip) at `venv`, with the
// stand-in as its "faster_whisper" package.
inline void install_speech_stand_in(const std::filesystem::path& venv) {
    platform::ChildOptions options;
    options.time_limit = std::chrono::seconds(60);
    ASSERT_TRUE(platform::run_child("/usr/bin/python3", {"-m", "venv", "--without-pip", venv.string()}, options)
                    .succeeded());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(venv / "lib"))
        if (entry.path().filename() == "site-packages") {
            std::filesystem::create_directories(entry.path() / "faster_whisper");
            write_file(entry.path() / "faster_whisper" / "__init__.py", std::string(kSpeechStandIn));
            return;
        }
    FAIL() << "no site-packages in " << venv;
}

}  // namespace brevonix::testing
