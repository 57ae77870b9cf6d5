#include "game/device/StatisticsText.h"

#include <fmt/xchar.h>

#include <cpuid.h>
#include <cstring>

const std::array<std::wstring_view, 11> DecimalPrefixes{L"",  L"K", L"M", L"G", L"T", L"P",
                                                        L"E", L"Z", L"Y", L"R", L"Q"};
const std::array<std::wstring_view, 11> KibiPrefixes{L"",   L"Ki", L"Mi", L"Gi", L"Ti", L"Pi",
                                                     L"Ei", L"Zi", L"Yi", L"Ri", L"Qi"};

std::wstring FormatByteSize(std::uint64_t bytes)
{
    // A float holds any 64-bit count to within its precision; the top half of
    // the range goes through a halving so the conversion stays unsigned-exact.
    float value = bytes >> 63 ? static_cast<float>(bytes >> 1) * 2.0f : static_cast<float>(bytes);
    std::size_t index = 0;
    while (value >= 1000.0f && index + 1 < DecimalPrefixes.size())
    {
        value *= 0.001f;
        ++index;
    }
    return fmt::format(L"{:{}.{}f}{:{}}{}", value, 7, 2, DecimalPrefixes[index], 1, L"B");
}

std::wstring FormatRate(std::uint64_t value, std::wstring_view unit)
{
    std::size_t index = 0;
    while (value >= 1024)
    {
        value >>= 10;
        ++index;
    }
    return fmt::format(L"{:{}}{:{}}{}", value, 4, KibiPrefixes[index], 2, unit);
}

std::wstring GetCpuBrand()
{
    unsigned regs[4]{};
    __cpuid(0x80000000u, regs[0], regs[1], regs[2], regs[3]);
    const unsigned highest = regs[0];

    char brand[64]{};
    if (highest >= 0x80000000u)
    {
        for (std::uint64_t leaf = 0x80000000u; leaf <= highest; ++leaf)
        {
            __cpuid(static_cast<unsigned>(leaf), regs[0], regs[1], regs[2], regs[3]);
            if (leaf >= 0x80000002u && leaf <= 0x80000004u)
                std::memcpy(brand + (leaf - 0x80000002u) * 16, regs, sizeof regs);
        }
    }
    std::wstring text;
    for (std::size_t i = 0; i < 48 && brand[i] != 0; ++i)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(brand[i])));
    return text;
}

namespace
{
// The second form is the first with the guest link's lines after it, so it is
// written as the first form's text followed by these.
constexpr std::wstring_view LocalFormat = L"CPU {}\nGPU {}\nRAM {}/{} из {}\nVRAM {}/{} из {}\nFPS {}\nTPS {}";
constexpr std::wstring_view NetworkLines = L"\nFRAMES:{:3}/{:3} LOST:{:>6.2f}%\nSENT:{}ps/{} RECV:{}ps/{}"
                                           L"\nPACKETS:{} OVERFLOW:{}\nPING:{}ms";
} // namespace

std::wstring FormatOverlayText(const OverlayFigures& f)
{
    return fmt::format(fmt::runtime(LocalFormat), f.cpu, f.gpu, FormatByteSize(f.ram), FormatByteSize(f.ram_peak),
                       FormatByteSize(f.ram_total), FormatByteSize(f.vram), FormatByteSize(f.vram_peak),
                       FormatByteSize(f.vram_total), f.fps, f.tps);
}

std::wstring FormatOverlayText(const OverlayFigures& f, const OverlayNetwork& n)
{
    // 0 frames gives not-a-number on purpose: the figure is unknown. fmt 9
    // left-aligns non-finite values by default, unlike finite ones, hence the
    // explicit '>' that keeps the standard formatting of both.
    const float lost = 100.0f - static_cast<float>(n.frames_with_state) * 100.0f / static_cast<float>(n.frames);
    return FormatOverlayText(f) + fmt::format(fmt::runtime(NetworkLines), n.frames_with_state, n.frames, lost,
                                              FormatRate(n.bytes_sent * 8, L"b"), FormatRate(n.bytes_sent, L"B"),
                                              FormatRate(n.bytes_received * 8, L"b"),
                                              FormatRate(n.bytes_received, L"B"), n.packets, n.overflow, n.ping_ms);
}
