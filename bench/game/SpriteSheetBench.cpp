// SpriteSheet::Find runs for every drawn object in every step: its cost over
// the shipped sheet, for names found and not found, and the sheet's load.
#include "game/sheet/SpriteSheet.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
const std::wstring SheetPath =
    (std::filesystem::path(ORVANDEL_RUN_DIR) / "assets" / "template" / "texture.txt").wstring();

void FindShippedNames(benchmark::State& state)
{
    SpriteSheet sheet;
    sheet.Load(SheetPath.c_str());
    std::vector<std::string> names;
    for (const auto& entry : sheet.names)
        names.push_back(entry.first);
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(sheet.Find(names[i].c_str()));
        i = (i + 97) % names.size();
    }
    state.counters["frames"] = static_cast<double>(sheet.frames.size());
}
BENCHMARK(FindShippedNames);

void FindMissingName(benchmark::State& state)
{
    SpriteSheet sheet;
    sheet.Load(SheetPath.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(sheet.Find("A99N0"));
}
BENCHMARK(FindMissingName);

void LoadShippedSheet(benchmark::State& state)
{
    SpriteSheet sheet;
    for (auto _ : state)
    {
        sheet.Load(SheetPath.c_str());
        benchmark::DoNotOptimize(sheet.frames.data());
    }
}
BENCHMARK(LoadShippedSheet);
} // namespace
