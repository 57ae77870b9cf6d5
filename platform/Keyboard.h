#pragma once
#include <array>
#include <cstdint>

union SDL_Event;

namespace DirectX
{
// The keyboard as the game sees it: one bit per Windows virtual-key number.
// The state is also a guest's input on the wire, so its 32 bytes are fixed.
class Keyboard
{
public:
    /// Bit (k mod 8) of byte (k div 8) is set while virtual key k is down.
    struct State
    {
        std::array<std::uint8_t, 32> bytes{};

        bool IsKeyDown(unsigned vk) const { return vk < 256 && (bytes[vk >> 3] >> (vk & 7) & 1) != 0; }
        void Set(unsigned vk, bool down)
        {
            if (vk >= 256)
                return;
            const auto bit = static_cast<std::uint8_t>(1u << (vk & 7));
            bytes[vk >> 3] = down ? static_cast<std::uint8_t>(bytes[vk >> 3] | bit)
                                  : static_cast<std::uint8_t>(bytes[vk >> 3] & ~bit);
        }
        friend bool operator==(const State&, const State&) = default;
    };

    /// The keys held down now.
    State GetState() const { return state; }
    /// Feeds one window event; key events set or clear their virtual key,
    /// focus changes clear every key.
    void ProcessMessage(const SDL_Event& event);
    /// Sets one virtual key directly (tests and the event mapping use it).
    void SetKey(unsigned vk, bool down) { state.Set(vk, down); }
    /// Lets go of every key.
    void Reset() { state = State{}; }

private:
    State state;
};

static_assert(sizeof(Keyboard::State) == 32, "the keyboard state is 32 bytes on the wire");
} // namespace DirectX
