#pragma once

namespace DX
{
// How the device layer tells its owner that the device was lost and that a new
// one is ready: the owner drops and rebuilds what it made on the old device.
class IDeviceNotify
{
public:
    virtual void ReleaseDeviceObjects() = 0;
    virtual void RebuildDeviceObjects() = 0;

protected:
    ~IDeviceNotify() = default;
};
} // namespace DX
