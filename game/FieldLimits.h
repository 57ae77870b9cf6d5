#pragma once
#include <cstdint>

// What a map's field can make: the cells fill 448 pixels of height, and the
// viewport holds the field and two panel columns of one cell on its right,
// whose right edge must stay a 12-bit sprite coordinate.

/// The widest viewport a map can make.
inline constexpr std::int32_t WidestViewport = 2047;
/// The viewport height, from which the cell size is derived; the highest viewport.
inline constexpr std::int32_t HighestViewport = 448;
/// Panel columns right of the field, each one cell wide.
inline constexpr std::int32_t PanelColumns = 2;
