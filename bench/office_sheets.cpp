// A 5000 x 120 workbook read into the grid and saved back: the read (parse_xlsx_sheets over the
// package bytes) and the save (write_xlsx_bytes of the grid) each timed as the median of seven
// runs, beside the baseline of inflating the same package's parts alone, and the read's peak
// memory above the resident set before it, against the workbook's unpacked size.
// Budgets: read under 300 ms, save under 500 ms, peak memory under 10 x the unpacked size.
#include <malloc.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "media/office_spreadsheet.h"

using namespace brevonix;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 5000;
constexpr int kColumns = 120;
constexpr int kRuns = 7;

std::vector<models::SpreadsheetSheetData> generated_grid() {
    models::SpreadsheetSheetData sheet{"Data", {}};
    sheet.rows.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
        std::vector<std::string> row;
        row.reserve(kColumns);
        for (int c = 0; c < kColumns; ++c) {
            // A mix of numbers and short texts, as exported tables hold.
            if (c % 3 == 0) row.push_back(std::to_string(r * kColumns + c));
            else if (c % 3 == 1) row.push_back(std::to_string(r) + "." + std::to_string(c));
            else row.push_back("item " + std::to_string(r % 97) + "-" + std::to_string(c));
        }
        sheet.rows.push_back(std::move(row));
    }
    return {sheet};
}

// The sum of the recorded sizes of the package's entries, and the time to inflate them all.
std::pair<std::uint64_t, double> unpacked(const std::string& bytes) {
    const auto start = Clock::now();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    std::uint64_t total = 0;
    std::vector<char> buffer(1 << 16);
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_int64_t n = 0;
        while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) total += static_cast<std::uint64_t>(n);
        zip_fclose(file);
    }
    zip_discard(archive);
    return {total, std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
}

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

template <class Fn>
double median_ms(Fn fn) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        fn();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    const auto grid = generated_grid();
    const std::string workbook = media_extended::write_xlsx_bytes(grid);
    const auto [unpacked_bytes, inflate_ms] = unpacked(workbook);

    std::size_t cells = 0;
    const double read_ms = median_ms([&] {
        const auto sheets = media_extended::parse_xlsx_sheets(workbook);
        cells = sheets.front().rows.size() * sheets.front().rows.front().size();
    });
    std::size_t written = 0;
    const double save_ms = median_ms([&] { written = media_extended::write_xlsx_bytes(grid).size(); });

    // Peak memory of one read: the resident set before it (freed memory handed back first), then
    // the high-water mark after it (reset first through clear_refs).
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before_kib = status_kib("VmRSS:");
    long peak_kib = 0;
    {
        const auto sheets = media_extended::parse_xlsx_sheets(workbook);
        peak_kib = status_kib("VmHWM:");
    }
    const double peak_mib = double(peak_kib - before_kib) / 1024.0;
    const double unpacked_mib = double(unpacked_bytes) / (1024.0 * 1024.0);

    std::printf("workbook: %d x %d cells read back (%zu), package %.1f MiB, unpacked %.1f MiB\n", kRows, kColumns,
                cells, double(workbook.size()) / (1024.0 * 1024.0), unpacked_mib);
    std::printf("baseline, inflating the parts alone: %.1f ms\n", inflate_ms);
    std::printf("read into the grid: %.1f ms (%.1f x the baseline; budget 300 ms)\n", read_ms, read_ms / inflate_ms);
    std::printf("save: %.1f ms, %.1f MiB written (budget 500 ms)\n", save_ms, double(written) / (1024.0 * 1024.0));
    std::printf("read peak memory: %.1f MiB, %.2f x the unpacked size (budget 10 x)\n", peak_mib,
                peak_mib / unpacked_mib);
    const bool ok = read_ms < 300 && save_ms < 500 && peak_mib < 10 * unpacked_mib;
    std::printf("%s\n", ok ? "within budget" : "OVER BUDGET");
    return ok ? 0 : 1;
}
