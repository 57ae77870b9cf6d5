#include "game/sheet/SpriteNames.h"

#include <algorithm>
#include <atomic>
#include <bit>

std::pair<SpriteNames::const_iterator, bool> SpriteNames::emplace(std::string name, std::uint64_t index)
{
    const Key key = Pack(name);
    const auto result = map_.emplace(std::move(name), index);
    if (result.second)
        stamp_ = NextStamp();
    if (result.second && key.packed && index != 0)
    {
        if (2 * (placed_ + 1) > table_.size())
            Rebuild();
        else
            Place(key.bits, index);
    }
    return result;
}

std::size_t SpriteNames::erase(std::string_view name)
{
    const auto found = map_.find(name);
    if (found == map_.end())
        return 0;
    map_.erase(found);
    stamp_ = NextStamp();
    // Rare (a sheet is loaded whole): build the table again rather than mend a probe chain.
    Rebuild();
    return 1;
}

void SpriteNames::clear()
{
    map_.clear();
    stamp_ = NextStamp();
    table_.clear();
    shift_ = 64;
    placed_ = 0;
}

std::uint64_t SpriteNames::Lookup(const char* name) const
{
    const Key key = Pack(name);
    if (!key.packed)
    {
        const auto found = map_.find(std::string_view(name));
        return found == map_.end() ? 0 : found->second;
    }
    if (table_.empty())
        return 0;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = Home(key.bits);; i = (i + 1) & mask)
    {
        const Slot& slot = table_[i];
        if (slot.index == 0)
            return 0;
        if (slot.key == key.bits)
            return slot.index;
    }
}

SpriteNames::Key SpriteNames::Pack(std::string_view name)
{
    if (name.size() > sizeof(std::uint64_t) || name.find('\0') != std::string_view::npos)
        return {};
    Key key{0, true};
    for (std::size_t i = 0; i < name.size(); ++i)
        key.bits |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return key;
}

SpriteNames::Key SpriteNames::Pack(const char* name)
{
    // Byte by byte up to the terminator: never reads past the caller's string.
    Key key{0, true};
    for (std::size_t i = 0; name[i] != '\0'; ++i)
    {
        if (i == sizeof(std::uint64_t))
            return {};
        key.bits |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    }
    return key;
}

std::size_t SpriteNames::Home(std::uint64_t key) const
{
    // Fibonacci hashing: the top bits of the product spread names that differ in any byte.
    return shift_ >= 64 ? 0 : static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
}

void SpriteNames::Place(std::uint64_t key, std::uint64_t index)
{
    const std::size_t mask = table_.size() - 1;
    std::size_t i = Home(key);
    while (table_[i].index != 0)
        i = (i + 1) & mask;
    table_[i] = {key, index};
    ++placed_;
}

void SpriteNames::Rebuild()
{
    std::size_t short_names = 0;
    for (const auto& [name, index] : map_)
        short_names += Pack(name).packed && index != 0 ? 1 : 0;
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, 2 * short_names));
    table_.assign(size, Slot{});
    shift_ = 64 - static_cast<std::size_t>(std::countr_zero(size));
    placed_ = 0;
    for (const auto& [name, index] : map_)
        if (const Key key = Pack(name); key.packed && index != 0)
            Place(key.bits, index);
}

std::uint64_t SpriteNames::NextStamp()
{
    // Shared by all sheets: a new sheet in the place of a freed one starts
    // with a stamp no earlier answer was kept with. Games may run on several
    // threads at once (tests, benches).
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}
