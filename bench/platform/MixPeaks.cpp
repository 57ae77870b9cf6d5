// The shipped sounds' loudest overlaps mixed offline as the audio engine of
// before (a 16-bit sum) and of now (a float sum through the output limiter)
// mix them: samples at full scale, and how loud ordinary play stays.
//   build/bench/mix_peaks
// Or the same count over a capture of stereo output from SDL's disk driver,
// in the mixer's format (s16 before, f32 now), as a 16-bit device gets it:
//   build/bench/mix_peaks CAPTURE s16|f32
#include "tests/fixtures/OverlapMix.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

namespace
{
int CountCapture(const char* path, const std::string& format)
{
    std::ifstream in(path, std::ios::binary);
    if (!in || (format != "s16" && format != "f32"))
    {
        std::fprintf(stderr, "usage: mix_peaks [CAPTURE s16|f32]\n");
        return 2;
    }
    std::vector<Uint8> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> samples(bytes.size() / (format == "s16" ? 2 : 4));
    if (format == "s16")
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    else
    {
        SDL_AudioCVT convert{};
        SDL_BuildAudioCVT(&convert, AUDIO_F32SYS, DirectX::MixChannels, DirectX::MixRate, AUDIO_S16SYS,
                          DirectX::MixChannels, DirectX::MixRate);
        convert.buf = bytes.data();
        convert.len = static_cast<int>(samples.size() * 4);
        SDL_ConvertAudio(&convert);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    }
    int peak = 0;
    double power = 0;
    for (const std::int16_t s : samples)
    {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
        power += std::pow(s / 32768.0, 2);
    }
    std::printf("%s: %.1f s, %zu samples at full scale, peak %.3f, RMS %.3f\n", path,
                static_cast<double>(samples.size()) / DirectX::MixChannels / DirectX::MixRate,
                OverlapMix::FullScale(samples), peak / 32768.0,
                samples.empty() ? 0 : std::sqrt(power / static_cast<double>(samples.size())));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3)
        return CountCapture(argv[1], argv[2]);
    OverlapMix::Waves waves(std::filesystem::path(ORVANDEL_RUN_DIR) / "assets" / "template");
    struct Counts
    {
        std::size_t mixes = 0, before = 0, before_worst = 0, after = 0, after_worst = 0;
        int after_peak = 0;
        double level_change = 0; ///< dB, summed over the mixes
    };
    std::map<std::string, Counts> counts;
    for (const OverlapMix::Overlap& overlap : OverlapMix::LoudestOverlaps())
    {
        Counts& c = counts[overlap.name];
        const auto before_mix = OverlapMix::Before(waves, overlap);
        const auto before = OverlapMix::FullScale(before_mix);
        const auto after_mix = OverlapMix::After(waves, overlap);
        c.level_change += 20 * std::log10(OverlapMix::Loudness(after_mix) / OverlapMix::Loudness(before_mix));
        const auto after = OverlapMix::FullScale(after_mix);
        ++c.mixes;
        c.before += before;
        c.before_worst = std::max(c.before_worst, before);
        c.after += after;
        c.after_worst = std::max(c.after_worst, after);
        for (const std::int16_t s : after_mix)
            c.after_peak = std::max(c.after_peak, std::abs(static_cast<int>(s)));
    }
    std::printf("full-scale samples (44.1 kHz, 16-bit stereo) and the level of the mix after against before\n");
    std::printf("%-34s %6s %14s %12s %14s %12s %10s %12s\n", "overlap", "mixes", "before: total", "worst mix",
                "after: total", "worst mix", "peak after", "level");
    for (const auto& [name, c] : counts)
        std::printf("%-34s %6zu %14zu %12zu %14zu %12zu %10.3f %+9.2f dB\n", name.c_str(), c.mixes, c.before,
                    c.before_worst, c.after, c.after_worst, c.after_peak / 32768.0,
                    c.level_change / static_cast<double>(c.mixes));
    std::printf("\n%-34s %10s %10s %10s\n", "ordinary play (loudest 0.1 s, RMS)", "before", "after", "change");
    for (const OverlapMix::Overlap& play : OverlapMix::OrdinaryPlay())
    {
        const double before = OverlapMix::Loudness(OverlapMix::Before(waves, play));
        const double after = OverlapMix::Loudness(OverlapMix::After(waves, play));
        std::printf("%-34s %10.4f %10.4f %+9.2f dB\n", play.name.c_str(), before, after,
                    20 * std::log10(after / before));
    }
    return 0;
}
