#include "media_tasks/speech_worker_script.h"

namespace brevonix::whisper_engine {

const std::string_view kWorkerScriptText = R"PY(#!/usr/bin/env python3
# Local speech recognition for the studio: prints one JSON record per line.
import json
import sys


def emit(record):
    sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def main():
    if len(sys.argv) < 3:
        emit({"type": "error", "message": "Usage: brevonix_whisper.py <audio_wav> <model> [language]"})
        return 2
    audio, model = sys.argv[1], sys.argv[2]
    language = sys.argv[3] if len(sys.argv) > 3 else ""
    if language in ("", "auto"):
        language = None
    try:
        from faster_whisper import WhisperModel
    except Exception as exc:  # noqa: BLE001 - any import failure is reported the same way
        emit({"type": "error", "message": "faster-whisper import failed: " + str(exc)})
        return 3

    emit({"type": "stage", "stage": "loading_model", "model": model})
    whisper = WhisperModel(model, device="cpu", compute_type="int8")
    emit({"type": "stage", "stage": "transcribing"})
    segments, info = whisper.transcribe(audio, language=language, vad_filter=True, beam_size=5)
    duration = float(getattr(info, "duration", 0) or 0)
    detected = getattr(info, "language", None) or language or "auto"
    emit({"type": "info", "language": detected, "duration": duration})

    count = 0
    for segment in segments:
        text = (segment.text or "").strip()
        if not text:
            continue
        count += 1
        start = max(0, int(round(segment.start * 1000)))
        end = max(start + 100, int(round(segment.end * 1000)))
        percent = min(98.0, segment.end / duration * 100) if duration > 0.1 else 50.0
        emit({"type": "cue", "index": count, "start_ms": start, "end_ms": end, "text": text,
              "percent": round(percent, 1)})
    emit({"type": "done", "total_cues": count})
    return 0


if __name__ == "__main__":
    sys.exit(main())
)PY";

}  // namespace brevonix::whisper_engine
