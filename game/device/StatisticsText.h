#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Texts of the statistics overlay. Wide strings, because the sprite font draws
// wide text; widths and precisions follow the "{}"-format rules exactly.

/// SI prefixes by power of 1000, index 0 = none.
extern const std::array<std::wstring_view, 11> DecimalPrefixes;
/// Binary prefixes by power of 1024, index 0 = none.
extern const std::array<std::wstring_view, 11> KibiPrefixes;

/// A byte count as "   1.54KB": 7 columns, 2 decimals, a 1-column prefix, "B".
std::wstring FormatByteSize(std::uint64_t bytes);
/// A per-second figure as "  23Ki" + unit: the value shifted down by 10 bits
/// while it is 1024 or more, in 4 columns, then a 2-column binary prefix.
std::wstring FormatRate(std::uint64_t value, std::wstring_view unit);
/// The processor's brand string from cpuid, spaces kept; empty where the
/// processor reports none.
std::wstring GetCpuBrand();

/// The figures that every instance shows.
struct OverlayFigures
{
    std::wstring cpu;
    std::wstring gpu;
    std::uint64_t ram = 0;        ///< resident set of the process
    std::uint64_t ram_peak = 0;   ///< its high-water mark
    std::uint64_t ram_total = 0;  ///< physical memory of the machine
    std::uint64_t vram = 0;       ///< texture and upload memory held now
    std::uint64_t vram_peak = 0;  ///< its peak
    std::uint64_t vram_total = 0; ///< dedicated video memory; 0 where unknown
    std::uint32_t fps = 0;
    std::uint64_t tps = 0; ///< triangles: two per sprite command drawn
};

/// The guest link's counters over the last sample (about one second).
struct OverlayNetwork
{
    std::uint64_t frames = 0;
    std::uint64_t frames_with_state = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t packets = 0;
    std::uint64_t overflow = 0;
    std::uint64_t ping_ms = 0;
};

/// The overlay text of an instance without a guest link.
std::wstring FormatOverlayText(const OverlayFigures& figures);
/// The overlay text of an instance with one: the figures, then the network lines.
std::wstring FormatOverlayText(const OverlayFigures& figures, const OverlayNetwork& network);
