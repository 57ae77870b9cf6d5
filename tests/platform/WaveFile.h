/*
 * Generates a sine tone and writes it behind a 44-byte header, so tests can have a sound file of a
 * chosen length.
 */
#pragma once
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

/// Writes a mono 16-bit tone of `milliseconds` to `path` as a RIFF wave file.
inline void WriteWave(const std::filesystem::path& path, int milliseconds)
{
    const std::uint32_t rate = 22050;
    // Rounds down to whole samples: 100 ms gives 2205.
    const std::uint32_t samples = rate * static_cast<std::uint32_t>(milliseconds) / 1000;
    std::vector<std::int16_t> data(samples);
    for (std::uint32_t i = 0; i < samples; ++i)
        data[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.1));
    std::ofstream out(path, std::ios::binary);
    // Writes the bytes as they lie in memory, which matches RIFF's little-endian order on a
    // little-endian machine.
    auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The size counts what follows this field: 36 more header bytes, then two bytes per sample.
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    out.write(reinterpret_cast<const char*>(data.data()), samples * 2);
}
