#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The sprite names of a sheet: an ordered map from name to 1-based frame
// index, and beside it a flat table that answers for the short names. The
// display lists look a name up for every drawn object in every step, and a
// string-map search was most of a step's cost on a crowded field; the game's
// names have at most five characters, so the table keys them by their bytes
// packed into one integer and probes it without comparing strings. Every
// change goes through this class, so the two never disagree.
class SpriteNames
{
public:
    using Map = std::map<std::string, std::uint64_t, std::less<>>;
    using const_iterator = Map::const_iterator;

    std::pair<const_iterator, bool> emplace(std::string name, std::uint64_t index);
    std::size_t erase(std::string_view name);
    void clear();

    const_iterator find(std::string_view name) const { return map_.find(name); }
    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

    /// Changes with every change of the names, and no two sets of names (in
    /// any sheet) share one, so an answer kept with its stamp stays right for
    /// as long as the stamp is the same. Never 0.
    std::uint64_t Stamp() const { return stamp_; }

    /// The index stored for a zero-terminated name, 0 when there is none.
    /// Allocates nothing.
    std::uint64_t Lookup(const char* name) const;

private:
    /// A name of up to eight bytes without a zero byte, packed into one
    /// integer with zero padding: distinct such names give distinct keys.
    struct Key
    {
        std::uint64_t bits = 0;
        bool packed = false; ///< false: too long, or holds a zero byte
    };
    static Key Pack(std::string_view name);
    static Key Pack(const char* name);

    struct Slot
    {
        std::uint64_t key = 0;
        std::uint64_t index = 0; ///< 0: an empty slot (0 is never a frame)
    };
    std::size_t Home(std::uint64_t key) const;
    void Place(std::uint64_t key, std::uint64_t index);
    void Rebuild();

    static std::uint64_t NextStamp();

    Map map_;
    std::uint64_t stamp_ = NextStamp();
    std::vector<Slot> table_; ///< power-of-two size, at most half full
    std::size_t shift_ = 64;  ///< 64 - log2 of the table's size
    std::size_t placed_ = 0;
};
