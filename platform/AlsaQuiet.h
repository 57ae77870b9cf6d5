#pragma once

namespace DirectX
{
// While it lives, the ALSA library prints nothing of its own on standard
// error. Opening an output on a machine without a sound card makes ALSA
// report every step of its failed configuration there, a dozen lines for one
// fault that the caller reports once. Nothing happens where ALSA is absent.
class AlsaQuiet
{
public:
    AlsaQuiet();
    ~AlsaQuiet();
    AlsaQuiet(const AlsaQuiet&) = delete;
    AlsaQuiet& operator=(const AlsaQuiet&) = delete;

private:
    void* library = nullptr; // held open, so that SDL's loads and unloads keep our handler
};
} // namespace DirectX
