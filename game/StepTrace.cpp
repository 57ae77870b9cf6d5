/*
 * Turns host, guest and stop events into text lines and appends them to an optional trace file.
 * Each entry point asks TraceFile first and does no formatting or hashing without a file. It then
 * puts step counts and sprite list hashes into one string and hands it to Line, which adds the
 * clock time and flushes. Line does not check the file itself, so a caller must have seen a
 * non-null TraceFile.
 */
#include "game/StepTrace.h"

#include "game/Game.h"
#include "game/StateDecoder.h"
#include "multiplayer/multiplayer_client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::FILE* TraceFile()
{
    // Set up on the first call and kept for the whole run, so a later change of the variable has
    // no effect. An unset or empty variable and a failed open all leave null, for which unique_ptr
    // never calls FileCloser.
    static const std::unique_ptr<std::FILE, FileCloser> file = [] {
        const char* path = std::getenv("ORVANDEL_STEP_TRACE");
        return std::unique_ptr<std::FILE, FileCloser>(path && *path ? std::fopen(path, "a") : nullptr);
    }();
    return file.get();
}

std::uint64_t Hash(const std::vector<SpriteCommand>& list)
{
    // An empty list returns this starting value unchanged.
    std::uint64_t hash = 14695981039346656037ull;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.data());
    for (std::size_t i = 0; i < list.size() * sizeof(SpriteCommand); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

void Line(const std::string& text)
{
    std::FILE* file = TraceFile();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fputs(text.c_str(), file);
    std::fprintf(file, " %lld",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fputc('\n', file);
    std::fflush(file); // the test reads while the process runs
}
} // namespace

namespace StepTrace
{
void Host(const Game& game, std::uint16_t frame)
{
    if (!TraceFile())
        return;
    std::string line = "host " + std::to_string(game.timer.steps_run) + ' ' + std::to_string(frame) + ' ' +
                       std::to_string(Hash(game.lower_sprites)) + ' ' + std::to_string(Hash(game.upper_sprites)) + ' ' +
                       std::to_string(game.roster.size());
    const Game::Object* tank = game.players.empty() ? nullptr : game.players[0].tank;
    if (IsObject(tank))
        line += ' ' + std::to_string(tank->box.center.x) + ' ' + std::to_string(tank->box.center.y);
    else
        line += " - -";
    Line(line);
}

void Stop(const Game& game)
{
    if (TraceFile())
        Line("stop " + std::to_string(game.timer.steps_run));
}

void Guest(const Game& game, const std::vector<byte_view>& records)
{
    if (!TraceFile() || records.empty() || records[0].size < 8)
        return;
    std::uint64_t header;
    // Copied rather than cast, because the record's bytes need not be aligned for a 64-bit read.
    std::memcpy(&header, records[0].data, sizeof header);
    const std::uint32_t frame = StateHeaderFrame(header);
    // A key frame needs nothing before it; another frame needs a recent key frame and a stored
    // lower list. The subtraction is unsigned, so a frame older than the key frame fails too: 10 -
    // 12 wraps to a huge number, not -2.
    const bool taken = IsKeyFrame(frame) || (std::uint64_t{frame} - game.client->last_key_frame < KeyFrameInterval &&
                                             game.state_receiver && !game.state_receiver->lower_base.empty());
    Line("guest " + std::to_string(game.timer.steps_run) + ' ' + std::to_string(frame) + ' ' + (taken ? '1' : '0') +
         ' ' + std::to_string(Hash(game.lower_sprites)) + ' ' + std::to_string(Hash(game.upper_sprites)));
}

} // namespace StepTrace
