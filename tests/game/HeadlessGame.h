#pragma once
#include "game/Game.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"

#include <cstdint>
#include <memory>
#include <string>

// A counter the test moves by hand: 10 MHz, so one tick of the game clock is
// one counter tick.
struct ManualCounter
{
    std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(0);

    DX::PerformanceCounter Counter() const
    {
        return {[value = now] { return *value; }, 10'000'000};
    }
};

// A game with no relay link and no device, on a hand-driven clock.
struct HeadlessGame
{
    explicit HeadlessGame(std::uint64_t members = 1, const std::string& map = {})
        : game(server, client, members, map, counter.Counter())
    {
    }

    /// Moves the clock one fixed step, so that the timer runs the rules' update
    /// once. The cues of earlier steps stay queued unless the caller clears them.
    void RunOneStep()
    {
        *counter.now += DX::FixedStepTicks;
        game.timer.Advance([this] { game.Update(game.timer); });
    }

    std::unique_ptr<multiplayer_server> server;
    std::unique_ptr<multiplayer_client> client;
    ManualCounter counter;
    Game game;
};
