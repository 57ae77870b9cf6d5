#pragma once
#include <exception>
#include <memory>
#include <string>

namespace DX
{
// The failure of a graphics or window call. It carries the platform's own
// error text (SDL_GetError at the moment of the failure) behind the name of
// the call that failed, so the message a player sees says what went wrong.
class com_exception : public std::exception
{
public:
    /// `call` names the failed operation; the platform's current error text is appended.
    explicit com_exception(const std::string& call);
    /// The whole message, used as it stands.
    struct Text
    {
        std::string value;
    };
    explicit com_exception(Text message);

    const char* what() const noexcept override { return message->c_str(); }

private:
    // Shared so that copying the exception (it is thrown by value) never allocates.
    std::shared_ptr<const std::string> message;
};

/// Throws com_exception for `call` when `result` is negative (SDL's failure value).
inline void ThrowIfFailed(int result, const char* call)
{
    if (result < 0)
        throw com_exception(call);
}
} // namespace DX
