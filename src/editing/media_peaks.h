#pragma once
// Small overviews of a media file for the editors: waveform peak levels and filmstrip stills.
// Both run ffmpeg as a plain child with a time limit, report nothing and change nothing.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::vault_editing {

// Past these limits the child is killed: the peaks count as silence, the frame is left out.
inline constexpr std::chrono::seconds kPeaksTimeLimit{120};
inline constexpr std::chrono::seconds kStripFrameTimeLimit{30};

std::uint32_t clamp_peak_buckets(std::uint64_t buckets);  // 8..240
std::uint32_t clamp_strip_count(std::uint64_t count);     // 2..16

// Peak levels of little-endian signed 16-bit mono samples: per bucket the largest absolute
// sample over 32768, capped at 1; samples past buckets × step belong to none. Never fails.
std::vector<float> compute_pcm_peaks(std::string_view samples, std::uint64_t buckets);

// Decodes the sound to 4000 Hz mono and returns its peaks; a file without sound, one ffmpeg
// cannot read or a run past the time limit gives zeros. Throws "提取波形失败：{}" when
// ffmpeg cannot be started.
std::vector<float> audio_peaks_of(const std::filesystem::path& ffmpeg, const std::filesystem::path& source,
                                  std::uint64_t buckets);

// The seek position of frame `index` of `count` over `duration_secs`, three decimals.
std::string strip_seek_text(double duration_secs, std::uint32_t index, std::uint32_t count);

// JPEG stills 180 pixels wide as data URLs, spread over the duration (at least 0.5 s); frames
// that fail are left out. Throws the system's text when the work folder cannot be made.
std::vector<std::string> strip_frames_of(const std::filesystem::path& ffmpeg, const std::filesystem::path& source,
                                         std::uint64_t duration_ms, std::uint64_t count);

}  // namespace brevonix::vault_editing
