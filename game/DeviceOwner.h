#pragma once
#include <memory>
#include <type_traits>

// Sole owner of a device-bound object (a platform type the rules only name).
// The rules library holds these and destroys them, in the Game's destructor
// and on every path that drops one, yet must link without the device half and
// the platform layer: a std::default_delete there would need the complete type
// and the platform's destructor. This deleter instead carries the function
// that destroys the object, made where the object was made (from the
// std::unique_ptr that make_unique gave), so the holder never names it. An
// empty owner has no function and is never asked to destroy anything.
template <class T> struct DeviceDeleter
{
    void (*destroy)(T*) noexcept = nullptr;

    constexpr DeviceDeleter() noexcept = default;
    template <class U>
    requires std::is_convertible_v<U*, T*> DeviceDeleter(std::default_delete<U>)
    noexcept : destroy([](T* object) noexcept { delete static_cast<U*>(object); }) {}
    void operator()(T* object) const noexcept { destroy(object); }
};

template <class T> using DeviceOwner = std::unique_ptr<T, DeviceDeleter<T>>;
