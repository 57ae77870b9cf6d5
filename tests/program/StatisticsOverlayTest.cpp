/*
 * Checks the text of the statistics overlay and the state behind it. The formatting tests compare
 * plain values: sizes, rates, then the whole text with and without network figures. The last two
 * tests use state that outlives a call, OverlayKeyWasDown and OverlaySample, so they set it first,
 * and their calls depend on the order in which they stand.
 */
#include "game/device/StatisticsOverlay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace
{
struct SizeCase
{
    std::uint64_t bytes;
    const wchar_t* text;
};

TEST(StatisticsText, ByteSizesScaleByThousandsInSevenColumns)
{
    // Seven columns with two decimals, then a two-character unit, which for plain bytes is a space
    // and B. Each step divides by 1000: 1536 gives 1.536, shown as 1.54KB.
    const SizeCase cases[] = {
        {0, L"   0.00 B"},
        {999, L" 999.00 B"},
        {1000, L"   1.00KB"},
        {1536, L"   1.54KB"},
        {999999, L"1000.00KB"}, // one step brings it under 1000; rounding lifts it back
        {123456789, L" 123.46MB"},
        {8589934592ull, L"   8.59GB"},
        {std::numeric_limits<std::uint64_t>::max(), L"  18.45EB"},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

TEST(StatisticsText, RatesShiftByTenBitsWithBinaryPrefixes)
{
    struct RateCase
    {
        std::uint64_t bytes;
        const wchar_t* as_bytes;
        const wchar_t* as_bits;
    };
    // Each step shifts right by ten bits and drops the remainder: 150000 bytes give 146KiB, while
    // their 1200000 bits give 1171 and then 1Mib. 1023 is below 1024 and stays unshifted.
    const RateCase cases[] = {
        {0, L"   0  B", L"   0  b"},    {100, L" 100  B", L" 800  b"},    {1023, L"1023  B", L"   7Kib"},
        {3000, L"   2KiB", L"  23Kib"}, {150000, L" 146KiB", L"   1Mib"},
    };
    for (const RateCase& c : cases)
    {
        EXPECT_EQ(FormatRate(c.bytes, L"B"), c.as_bytes) << c.bytes;
        EXPECT_EQ(FormatRate(c.bytes * 8, L"b"), c.as_bits) << c.bytes;
    }
}

OverlayFigures SampleFigures()
{
    OverlayFigures figures;
    figures.cpu = L"Test CPU";
    figures.gpu = L"software";
    figures.fps = 60;
    // 140 sprites of two triangles each. The doubling is done here; the formatter prints the 280
    // as it gets it.
    figures.tps = 2 * (100 + 40);
    return figures;
}

TEST(StatisticsText, LocalFormatHasTenFieldsAndCountsTwoTrianglesPerSprite)
{
    // The memory figures were left unset and print as zero. Without a network argument the text
    // ends after TPS, with no line break.
    EXPECT_EQ(FormatOverlayText(SampleFigures()), L"CPU Test CPU\nGPU software\n"
                                                  L"RAM    0.00 B/   0.00 B из    0.00 B\n"
                                                  L"VRAM    0.00 B/   0.00 B из    0.00 B\n"
                                                  L"FPS 60\nTPS 280");
}

TEST(StatisticsText, NetworkLinesShowTheSample)
{
    OverlayNetwork network;
    network.frames = 60;
    network.frames_with_state = 57;
    network.bytes_sent = 3000;
    network.bytes_received = 150000;
    network.packets = 61;
    network.overflow = 0;
    network.ping_ms = 17;
    const std::wstring text = FormatOverlayText(SampleFigures(), network);
    // The loss comes from the two frame counts: (60 - 57) / 60 = 5 %.
    EXPECT_NE(text.find(L"\nFRAMES: 57/ 60 LOST:  5.00%\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"\nSENT:  23Kibps/   2KiB RECV:   1Mibps/ 146KiB\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"\nPACKETS:61 OVERFLOW:0\nPING:17ms"), std::wstring::npos);
}

TEST(StatisticsText, NoFramesInTheSampleShowsNotANumber)
{
    const std::wstring text = FormatOverlayText(SampleFigures(), OverlayNetwork{});
    // The text searched for is 20 characters long, so at + 20 is where the six-column number and
    // its percent sign begin.
    const std::size_t at = text.find(L"FRAMES:  0/  0 LOST:");
    ASSERT_NE(at, std::wstring::npos);
    // 0/0 carries the sign bit on x86, which the formatter shows.
    const std::wstring lost = text.substr(at + 20, 7);
    EXPECT_TRUE(lost == L"   nan%" || lost == L"  -nan%") << std::string(lost.begin(), lost.end());
}

TEST(StatisticsText, CpuBrandHasNoZeroBytesAndFitsCpuidBuffer)
{
    // CPUID delivers the brand as three blocks of 16 bytes, padded with zeros. A std::wstring
    // would keep such zeros as characters, so they must be cut off.
    const std::wstring brand = GetCpuBrand();
    EXPECT_LE(brand.size(), 48u);
    EXPECT_EQ(brand.find(L'\0'), std::wstring::npos);
}

TEST(StatisticsOverlay, HoldingTheKeyTogglesOncePerPress)
{
    // The flag is global and may be left set by earlier code; then the first press would count as
    // a key still held.
    OverlayKeyWasDown = false;
    DirectX::Keyboard::State up{}, down{};
    down.Set(OverlayKey, true);
    bool shown = false;
    ToggleOverlay(down, shown);
    EXPECT_TRUE(shown);
    // The key stays down for 30 more frames. Only the change from up to down toggles, so the
    // overlay stays shown.
    for (int frame = 0; frame < 30; ++frame)
        ToggleOverlay(down, shown);
    EXPECT_TRUE(shown);
    ToggleOverlay(up, shown);
    ToggleOverlay(down, shown);
    EXPECT_FALSE(shown);
    // Releasing the key clears the remembered state, which also leaves the global flag as this
    // test found it at its start.
    ToggleOverlay(up, shown);
    EXPECT_FALSE(OverlayKeyWasDown);
}
} // namespace

#include "multiplayer/multiplayer_client.h"

namespace
{
TEST(StatisticsOverlay, CountersAreMovedOutOncePerSecondOfStepTime)
{
    // No relay needs to listen: the link only binds and resolves on construction.
    multiplayer_client client("http://127.0.0.1:9/mp/?session", "");
    // The sample outlives the calls, so it is reset here; the 0.5 and 1.0 below then count from
    // zero.
    OverlaySample::time = 0.0;
    OverlaySample::values = {};
    client.frames = 60;
    client.frames_with_state = 57;
    client.frames_without_state = 3;
    client.bytes_sent = 3000;
    client.ping_ms = 17;

    EXPECT_EQ(SampleOverlayCounters(client, 0.5).frames, 0u); // too early: the old sample stays
    EXPECT_EQ(client.frames, 60u);

    // A full second since time 0: exactly 1.0 is enough. The counters move into the sample and
    // start again from zero in the client.
    const OverlayNetwork& sample = SampleOverlayCounters(client, 1.0);
    EXPECT_EQ(sample.frames, 60u);
    EXPECT_EQ(sample.frames_with_state, 57u);
    EXPECT_EQ(sample.bytes_sent, 3000u);
    EXPECT_EQ(sample.ping_ms, 17u);
    EXPECT_EQ(client.frames, 0u);
    EXPECT_EQ(client.frames_without_state, 0u);
    EXPECT_EQ(client.bytes_sent, 0u);
    EXPECT_EQ(client.ping_ms, 17u); // the last ping is read, never reset

    client.frames = 5;
    // Only 0.9 s after the sample taken at 1.0, so the old 60 is returned and the 5 frames wait in
    // the client until 2.0.
    EXPECT_EQ(SampleOverlayCounters(client, 1.9).frames, 60u);
    EXPECT_EQ(SampleOverlayCounters(client, 2.0).frames, 5u);
}
} // namespace
