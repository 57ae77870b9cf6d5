#pragma once

namespace DX
{
// Told by DeviceResources when its renderer is lost and when a new one stands,
// so that everything made from the old one can be dropped and made again.
class IDeviceNotify
{
public:
    /// The renderer is going away: drop every texture and object made from it.
    virtual void ReleaseDeviceObjects() = 0;
    /// A new renderer exists: make those objects again.
    virtual void RebuildDeviceObjects() = 0;

protected:
    ~IDeviceNotify() = default;
};
} // namespace DX
