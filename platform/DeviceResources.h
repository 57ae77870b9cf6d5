#pragma once

namespace DX
{
// Placeholder for the drawing device over one SDL renderer; the platform layer fills it in.
class DeviceResources
{
};
} // namespace DX
