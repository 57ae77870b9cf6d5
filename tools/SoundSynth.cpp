// Synthesises the data pack's sounds from short parameter lists:
// soundsynth OUTPUT_DIR SOUND_FILE...  (sounds/shot.txt gives OUTPUT_DIR/shot.wav)
//
// A sound file, one directive a line ("#" comments):
//   rate HZ                    sample rate (22050 by default)
//   length SECONDS             the sound's length (default: the end of its last voice)
//   peak LEVEL                 loudest sample after mixing, 0 to 1 (0.7 by default)
//   drive GAIN                 soft limiting of the mix (tanh of GAIN times the mix
//                              at unit peak): a noisy sound gets loud without its
//                              rare spikes setting its level (off by default)
//   voice WAVE START DUR F0 F1 VOL [option value...]
//       WAVE: square, triangle, sine, saw or noise; the pitch glides from F0 to
//       F1 Hz (for noise: the rate at which it changes value). Options:
//       attack S, release S   linear fade in and out (2 ms by default)
//       decay S               exponential fall with this time constant
//       duty D                pulse width of a square (0.5)
//       vibrato HZ CENTS      pitch wobble
//       tremolo HZ DEPTH      loudness pulses; DEPTH 1 is silent at the voice's ends
//       lowpass HZ0 HZ1       one-pole filter whose corner glides from HZ0 to HZ1
//   notes WAVE START STEP VOL NOTE... one voice per note, STEP seconds apart, each
//       STEP long; NOTE is a name such as C5, F#4 or Bb3, "-" a rest, and a note
//       followed by "_" is held for one more step. Voice options may follow "|".
// Every sound begins and ends at silence; the mix is scaled to its peak. Noise
// comes from a fixed-seed generator, so every build writes the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
struct Voice
{
    std::string wave;
    double start = 0, duration = 0, f0 = 0, f1 = 0, volume = 0;
    double attack = 0.002, release = 0.002, decay = 0, duty = 0.5;
    double vibrato_hz = 0, vibrato_cents = 0, tremolo_hz = 0, tremolo_depth = 0;
    double lowpass0 = 0, lowpass1 = 0;
};

struct Sound
{
    int rate = 22050;
    double length = 0;
    double peak = 0.7;
    double drive = 0;
    std::vector<Voice> voices;
};

double NoteFrequency(const std::string& name)
{
    static const std::map<char, int> steps{{'C', -9}, {'D', -7}, {'E', -5}, {'F', -4}, {'G', -2}, {'A', 0}, {'B', 2}};
    if (name.size() < 2 || !steps.count(name[0]))
        throw std::invalid_argument("not a note: " + name);
    int semitone = steps.at(name[0]);
    std::size_t at = 1;
    if (name[at] == '#')
        ++semitone, ++at;
    else if (name[at] == 'b')
        --semitone, ++at;
    const int octave = std::stoi(name.substr(at));
    return 440.0 * std::pow(2.0, (semitone + 12 * (octave - 4)) / 12.0);
}

void ReadOptions(std::istringstream& words, Voice& voice)
{
    std::string option;
    while (words >> option)
    {
        if (option == "|")
            continue;
        if (option == "attack")
            words >> voice.attack;
        else if (option == "release")
            words >> voice.release;
        else if (option == "decay")
            words >> voice.decay;
        else if (option == "duty")
            words >> voice.duty;
        else if (option == "vibrato")
            words >> voice.vibrato_hz >> voice.vibrato_cents;
        else if (option == "tremolo")
            words >> voice.tremolo_hz >> voice.tremolo_depth;
        else if (option == "lowpass")
            words >> voice.lowpass0 >> voice.lowpass1;
        else
            throw std::invalid_argument("unknown voice option " + option);
        if (!words)
            throw std::invalid_argument("option " + option + " lacks its value");
    }
}

Sound ReadSound(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    Sound sound;
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        std::istringstream words(line);
        std::string directive;
        if (!(words >> directive) || directive[0] == '#')
            continue;
        try
        {
            if (directive == "rate")
                words >> sound.rate;
            else if (directive == "length")
                words >> sound.length;
            else if (directive == "peak")
                words >> sound.peak;
            else if (directive == "drive")
                words >> sound.drive;
            else if (directive == "voice")
            {
                Voice voice;
                words >> voice.wave >> voice.start >> voice.duration >> voice.f0 >> voice.f1 >> voice.volume;
                if (!words)
                    throw std::invalid_argument("voice WAVE START DUR F0 F1 VOL");
                ReadOptions(words, voice);
                sound.voices.push_back(voice);
            }
            else if (directive == "notes")
            {
                Voice base;
                double start = 0, step = 0;
                words >> base.wave >> start >> step >> base.volume;
                std::vector<std::string> notes;
                std::string note;
                while (words >> note && note != "|")
                    notes.push_back(note);
                if (note == "|")
                    ReadOptions(words, base);
                for (std::size_t i = 0; i < notes.size(); ++i)
                {
                    if (notes[i] == "-" || notes[i] == "_")
                        continue;
                    std::size_t held = 1;
                    while (i + held < notes.size() && notes[i + held] == "_")
                        ++held;
                    Voice voice = base;
                    voice.start = start + step * i;
                    voice.duration = step * held;
                    voice.f0 = voice.f1 = NoteFrequency(notes[i]);
                    sound.voices.push_back(voice);
                }
            }
            else
                throw std::invalid_argument("unknown directive " + directive);
            if (!words && !words.eof())
                throw std::invalid_argument("a value is missing or not a number");
        }
        catch (const std::exception& error)
        {
            throw std::runtime_error(path.string() + ":" + std::to_string(number) + ": " + error.what());
        }
    }
    return sound;
}

void Render(const Voice& voice, int rate, std::vector<double>& mix)
{
    std::uint32_t seed = 0x2545F491u ^ static_cast<std::uint32_t>(voice.f0 * 1000 + voice.start * 100000);
    auto next_noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 23) - 1.0;
    };
    const auto first = static_cast<std::size_t>(std::llround(voice.start * rate));
    const auto count = static_cast<std::size_t>(std::llround(voice.duration * rate));
    if (mix.size() < first + count)
        mix.resize(first + count, 0.0);
    double phase = 0, held = next_noise(), filtered = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double along = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0;
        double frequency = voice.f0 * std::pow(voice.f1 / voice.f0, along);
        if (voice.vibrato_hz > 0)
            frequency *=
                std::pow(2.0, voice.vibrato_cents / 1200 * std::sin(2 * std::numbers::pi * voice.vibrato_hz * t));
        const double previous = phase;
        phase += frequency / rate;
        double value = 0;
        const double p = phase - std::floor(phase);
        if (voice.wave == "square") // shifted so that every duty averages zero: no offset in the mix
            value = (p < voice.duty ? 1 : -1) + (1 - 2 * voice.duty);
        else if (voice.wave == "triangle")
            value = 4 * std::fabs(p - 0.5) - 1;
        else if (voice.wave == "sine")
            value = std::sin(2 * std::numbers::pi * phase);
        else if (voice.wave == "saw")
            value = 2 * p - 1;
        else if (voice.wave == "noise")
        {
            if (std::floor(phase) != std::floor(previous))
                held = next_noise();
            value = held;
        }
        else
            throw std::invalid_argument("unknown wave " + voice.wave);

        if (voice.lowpass0 > 0)
        {
            const double corner = voice.lowpass0 * std::pow(voice.lowpass1 / voice.lowpass0, along);
            const double k = 1 - std::exp(-2 * std::numbers::pi * corner / rate);
            filtered += k * (value - filtered);
            value = filtered;
        }
        double gain = voice.volume;
        if (voice.decay > 0)
            gain *= std::exp(-t / voice.decay);
        if (voice.tremolo_hz > 0)
            gain *= 1 - voice.tremolo_depth * (0.5 + 0.5 * std::cos(2 * std::numbers::pi * voice.tremolo_hz * t));
        const double to_end = static_cast<double>(count - 1 - i) / rate;
        if (voice.attack > 0 && t < voice.attack)
            gain *= t / voice.attack;
        if (voice.release > 0 && to_end < voice.release)
            gain *= to_end / voice.release;
        mix[first + i] += value * gain;
    }
}

void WriteWave(const std::filesystem::path& path, int rate, const std::vector<std::int16_t>& samples)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + data_bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(data_bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: soundsynth OUTPUT_DIR SOUND_FILE...\n");
        return 2;
    }
    try
    {
        const std::filesystem::path out = argv[1];
        std::filesystem::create_directories(out);
        for (int i = 2; i < argc; ++i)
        {
            const std::filesystem::path source = argv[i];
            const Sound sound = ReadSound(source);
            std::vector<double> mix;
            for (const Voice& voice : sound.voices)
                Render(voice, sound.rate, mix);
            if (sound.length > 0)
                mix.resize(static_cast<std::size_t>(std::llround(sound.length * sound.rate)), 0.0);
            if (mix.empty())
                throw std::runtime_error(source.string() + ": the sound is empty");
            // A last guard against a click: the very ends fade over two milliseconds.
            const std::size_t fade = std::min<std::size_t>(mix.size() / 2, sound.rate / 500);
            for (std::size_t k = 0; k < fade; ++k)
            {
                const double g = static_cast<double>(k) / static_cast<double>(fade);
                mix[k] *= g;
                mix[mix.size() - 1 - k] *= g;
            }
            double loudest = 0;
            for (const double v : mix)
                loudest = std::max(loudest, std::fabs(v));
            if (sound.drive > 0 && loudest > 0)
            {
                for (double& v : mix)
                    v = std::tanh(sound.drive * v / loudest);
                loudest = std::tanh(sound.drive);
            }
            const double scale = loudest > 0 ? sound.peak / loudest : 0;
            std::vector<std::int16_t> samples;
            samples.reserve(mix.size());
            for (const double v : mix)
                samples.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v * scale, -1.0, 1.0) * 32767)));
            WriteWave(out / source.filename().replace_extension(".wav"), sound.rate, samples);
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "soundsynth: %s\n", error.what());
        return 1;
    }
    return 0;
}
