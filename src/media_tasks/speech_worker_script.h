#pragma once
// The speech worker that runs inside the speech-recognition environment: it takes a 16 kHz
// mono WAV, a model name and a language, and prints one JSON record per line (stage, info,
// cue, error, done) on standard output.
#include <string_view>

namespace brevonix::whisper_engine {

inline constexpr std::string_view kWorkerScriptName = "brevonix_whisper.py";
extern const std::string_view kWorkerScriptText;

}  // namespace brevonix::whisper_engine
