// Game::RunStep: one fixed step on every road.
//
//   single player  Update, then timed-message expiry
//   host           Update, send the state (or "stop" once the game has been
//                  over for 5 s), take the roster and the inputs
//   guest part     send the keys, decode the state that came back
//                  (a host that also joined runs it after its host road)
#include "game/Game.h"

#include "game/FieldFromPicture.h"
#include "game/PlayFigures.h"
#include "game/sheet/SpriteSheet.h"
#include "game/StateDecoder.h"
#include "game/StateEncoder.h"
#include "game/StepTrace.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"

#include <algorithm>
#include <mutex>

namespace
{
/// How long a message received from the host stays on a pure guest's screen.
constexpr double GuestMessageSeconds = 5.0;
/// How long a host that also joined keeps showing the last picture that came
/// back through the relay before it shows its own steps instead. Longer than
/// the usual gap between returning states, so normal play never switches.
constexpr double OwnPictureAfterSeconds = 0.5;

void ExpireTimedMessages(Game& game, double now)
{
    std::erase_if(game.timed_messages, [now](const TimedMessage& message) { return message.expiry < now; });
}

void RunHostRoad(Game& game, double now)
{
    multiplayer_server& server = *game.server;
    if (!game.state_sender)
        game.state_sender = std::make_unique<StateSender>();
    StateSender& sender = *game.state_sender;

    // A host that also joined steps and sends its own lists; the decoded ones
    // it draws go back in place after sending.
    const auto swap_own_lists = [&game, &sender] {
        if (game.client)
        {
            game.lower_sprites.swap(sender.own_lower);
            game.upper_sprites.swap(sender.own_upper);
        }
    };
    swap_own_lists();
    game.Update(game.timer);

    game.message_texts.clear();
    for (const TimedMessage& message : game.timed_messages)
    {
        MessageText text;
        text.text = message.text;
        game.message_texts.push_back(text);
    }

    if (!game.game_over)
        sender.LastRunningTime = now;
    if (now < sender.LastRunningTime + StopDelaySeconds)
    {
        const std::uint16_t frame = sender.StateFrameNumber;
        const byte_view state =
            sender.EncodeStep(game.lower_sprites, game.upper_sprites, game.sound_cues, game.message_texts);
        server.ping(state);
        StepTrace::Host(game, frame);
    }
    else
    {
        server.stop();
        StepTrace::Stop(game);
    }
    swap_own_lists();

    // One lock after the other, never both: the roster is moved out (a step
    // whose ping got no answer leaves the next roster empty), the inputs are
    // copied and keep their last content.
    game.roster = server.take_members();
    {
        std::lock_guard lock(server.inputs_lock);
        game.inputs = server.inputs;
    }
}

void RunGuestPart(Game& game, double now)
{
    multiplayer_client& client = *game.client;
    if (!game.state_receiver)
        game.state_receiver = std::make_unique<StateReceiver>();

    const DirectX::Keyboard::State keys = game.keyboard ? game.keyboard->GetState() : DirectX::Keyboard::State{};

    game.sound_cues.clear();
    game.message_texts.clear();

    byte_view state;
    client.exchange(state, keys);
    SplitStateBuffer(state, client.state_records);
    if (game.server && game.state_sender)
    {
        // A silent relay must not freeze a hosting player's screen while its
        // world goes on: after a while without a returning state it shows
        // the lists of its own steps, as a host without a client does.
        StateSender& sender = *game.state_sender;
        if (!client.state_records.empty())
            sender.LastReturnTime = now;
        else if (now - sender.LastReturnTime > OwnPictureAfterSeconds)
        {
            game.lower_sprites = sender.own_lower;
            game.upper_sprites = sender.own_upper;
        }
    }
    if (client.state_records.empty())
        return;

    // Without a sheet nothing is drawn, so no index can be out of it.
    const std::size_t sprite_frames = game.sprite_sheet ? game.sprite_sheet->frames.size() : 0xFFF;
    game.state_receiver->Decode(client.last_key_frame, client.state_records, game.lower_sprites, game.upper_sprites,
                                game.sound_cues, game.message_texts, sprite_frames);
    StepTrace::Guest(game, client.state_records);

    // A pure guest shows its host's whole field at the host's size: without a
    // map of its own (or with another one) it takes the viewport and the cell
    // from the first picture that shows the field.
    if (!game.server && !game.state_receiver->field_taken)
        if (const std::optional<FieldSize> field = FieldFromPicture(game.lower_sprites))
        {
            game.viewport_width = field->viewport_width;
            game.viewport_height = field->viewport_height;
            game.cell_width = game.cell_height = static_cast<std::uint64_t>(field->cell);
            game.state_receiver->field_taken = true;
        }

    // A host that also joined keeps its own messages; a pure guest shows the
    // host's for a while, each new batch replacing the last.
    if (!game.server && !game.message_texts.empty())
    {
        game.timed_messages.clear();
        for (const MessageText& text : game.message_texts)
            game.timed_messages.push_back(TimedMessage{now + GuestMessageSeconds, text.text});
    }
}
} // namespace

void Game::RunStep()
{
    const double now = timer.Seconds();
    if (server)
        RunHostRoad(*this, now);
    else if (!client)
        Update(timer);
    if (client)
        RunGuestPart(*this, now);
    ExpireTimedMessages(*this, now);
}
