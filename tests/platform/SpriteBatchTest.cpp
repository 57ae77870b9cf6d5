#include "OffscreenWindow.h"

#include "platform/ComException.h"
#include "platform/GraphicsMemory.h"
#include "platform/SdlHandles.h"
#include "platform/SpriteBatch.h"
#include "platform/Texture.h"
#include "tests/fixtures/TempFile.h"

#include <SDL_image.h>

#include <array>
#include <cstring>
#include <filesystem>

using DirectX::Rect;

namespace
{
// RGBA bytes of a texture whose pixels are given as 0xRRGGBBAA.
std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint32_t> pixels)
{
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t p : pixels)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(p >> shift));
    return bytes;
}

class SpriteBatchTest : public ::testing::Test
{
protected:
    OffscreenWindow screen{64, 64};
    DirectX::SpriteBatch batch{screen.Renderer()};

    void SetUp() override
    {
        batch.SetViewport(screen.device->GetScreenViewport());
        screen.device->Clear();
        batch.Begin();
    }

    // 2 by 2 quarters: red, green / blue, white.
    std::unique_ptr<DirectX::Texture> Quarters()
    {
        const auto bytes = Bytes({0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF});
        return DirectX::CreateTextureFromPixels(screen.Renderer(), bytes.data(), 2, 2, 8, true);
    }
};
} // namespace

TEST_F(SpriteBatchTest, StretchesWithoutFilteringAndKeepsTheBackgroundOutside)
{
    auto texture = Quarters();
    batch.Draw(*texture, Rect{8, 8, 40, 40}, nullptr);
    batch.End();
    const auto pixels = screen.ReadPixels();
    // Each source pixel covers a 16 by 16 block; point sampling keeps the
    // blocks pure right up to their shared edge.
    EXPECT_TRUE(ColourNear(screen.At(pixels, 9, 9), 0xFF0000));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 22, 22), 0xFF0000));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 25, 9), 0x00FF00));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 9, 25), 0x0000FF));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 38, 38), 0xFFFFFF));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 4, 4), 0x000000));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 44, 20), 0x000000));
    EXPECT_EQ(batch.SpritesDrawn(), 1u);
}

TEST_F(SpriteBatchTest, SourceRectangleSelectsOnePixel)
{
    auto texture = Quarters();
    const Rect green{1, 0, 2, 1};
    batch.Draw(*texture, Rect{0, 0, 10, 10}, &green);
    const auto pixels = screen.ReadPixels();
    EXPECT_TRUE(ColourNear(screen.At(pixels, 5, 5), 0x00FF00));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 12, 5), 0x000000));
}

TEST_F(SpriteBatchTest, StraightAlphaBlendsOverWhatIsThere)
{
    auto texture = Quarters();
    const Rect blue{0, 1, 1, 2};
    batch.Draw(*texture, Rect{0, 0, 32, 32}, &blue);
    const auto half_red = Bytes({0xFF000080});
    auto red = DirectX::CreateTextureFromPixels(screen.Renderer(), half_red.data(), 1, 1, 4, true);
    batch.Draw(*red, Rect{0, 0, 32, 32}, nullptr);
    const auto pixels = screen.ReadPixels();
    EXPECT_TRUE(ColourNear(screen.At(pixels, 16, 16), 0x80007F));
}

TEST_F(SpriteBatchTest, ColourTintsTheTexture)
{
    auto texture = Quarters();
    const Rect white{1, 1, 2, 2};
    batch.Draw(*texture, Rect{0, 0, 8, 8}, &white, DirectX::Colors::Black);
    batch.Draw(*texture, Rect{8, 0, 16, 8}, &white, DirectX::Color{1, 0, 1, 1});
    const auto pixels = screen.ReadPixels();
    EXPECT_TRUE(ColourNear(screen.At(pixels, 4, 4), 0x000000));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 12, 4), 0xFF00FF));
}

// A frame stored turned in the texture comes back upright when drawn turned
// by -pi/2 about its origin: the left column of the stored picture becomes
// the bottom row on screen.
TEST_F(SpriteBatchTest, MinusQuarterTurnAboutTheOriginTurnsCounterClockwise)
{
    auto texture = Quarters();
    // Origin (2, 0) in source pixels, the way the sheet computes it for a
    // rotated frame with pivot (0, 0): the turned picture fills the rectangle.
    batch.Draw(*texture, Rect{16, 16, 48, 48}, nullptr, DirectX::Colors::White, -1.5707964f, {2, 0});
    const auto pixels = screen.ReadPixels();
    // Stored: red green / blue white. Turned counter-clockwise: green white / red blue.
    EXPECT_TRUE(ColourNear(screen.At(pixels, 20, 20), 0x00FF00));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 44, 20), 0xFFFFFF));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 20, 44), 0xFF0000));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 44, 44), 0x0000FF));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 10, 30), 0x000000));
}

TEST_F(SpriteBatchTest, FrameReachingPastTheTextureIsCutAtItsEdge)
{
    auto texture = Quarters();
    // Two texels wide from x 1: only the green column exists; it keeps its 8-pixel scale.
    const Rect past{1, 0, 3, 1};
    batch.Draw(*texture, Rect{0, 0, 16, 8}, &past);
    const Rect outside{5, 5, 9, 9};
    batch.Draw(*texture, Rect{20, 20, 30, 30}, &outside);
    const auto pixels = screen.ReadPixels();
    EXPECT_TRUE(ColourNear(screen.At(pixels, 4, 4), 0x00FF00));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 12, 4), 0x000000));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 25, 25), 0x000000));
}

TEST_F(SpriteBatchTest, PositionFormScalesAboutTheOrigin)
{
    auto texture = Quarters();
    const Rect red{0, 0, 1, 1};
    // Origin (0.5, 0.5) of a 1-pixel source at scale 10: centred on (30, 30).
    batch.Draw(*texture, DirectX::XMFLOAT2{30, 30}, &red, DirectX::Colors::White, 0, {0.5f, 0.5f}, 10);
    const auto pixels = screen.ReadPixels();
    EXPECT_TRUE(ColourNear(screen.At(pixels, 26, 26), 0xFF0000));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 33, 33), 0xFF0000));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 23, 30), 0x000000));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 36, 30), 0x000000));
}

TEST(TextureMemory, CountsThePixelsOfLiveTextures)
{
    OffscreenWindow screen{16, 16};
    const auto before = DirectX::GraphicsMemory::GetStatistics();
    std::vector<std::uint8_t> bytes(8 * 4 * 4);
    {
        auto texture = DirectX::CreateTextureFromPixels(screen.Renderer(), bytes.data(), 8, 4, 32, true);
        EXPECT_EQ(DirectX::GraphicsMemory::GetStatistics().committedMemory, before.committedMemory + 128);
        EXPECT_GE(DirectX::GraphicsMemory::GetStatistics().peakCommitedMemory, before.committedMemory + 128);
    }
    EXPECT_EQ(DirectX::GraphicsMemory::GetStatistics().committedMemory, before.committedMemory);
}

TEST(TextureFile, MissingFileNamesItInTheError)
{
    OffscreenWindow screen{16, 16};
    try
    {
        DirectX::CreateTextureFromFile(screen.Renderer(), "no/such/texture.png");
        FAIL() << "no error";
    }
    catch (const DX::com_exception& error)
    {
        EXPECT_NE(std::string(error.what()).find("no/such/texture.png"), std::string::npos) << error.what();
    }
}

// Frames that are wholly opaque are drawn by a copy without blending; frames
// with any see-through pixel still blend. Both look as straight alpha says.
TEST(TextureFile, OpaqueAndSeeThroughFramesOfALoadedTextureLookTheSame)
{
    OffscreenWindow screen{64, 64};
    const SdlSurface surface(SDL_CreateRGBSurfaceWithFormat(0, 2, 1, 32, SDL_PIXELFORMAT_RGBA32));
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    const std::uint8_t bytes[] = {0, 255, 0, 255, 255, 0, 0, 128}; // opaque green, half red
    std::memcpy(pixels, bytes, sizeof bytes);
    const auto file = TempFile("opaque-test.png");
    ASSERT_EQ(IMG_SavePNG(surface.get(), file.c_str()), 0);
    auto texture = DirectX::CreateTextureFromFile(screen.Renderer(), file);

    const Rect green{0, 0, 1, 1};
    const Rect red{1, 0, 2, 1};
    EXPECT_NE(texture->HandleFor(green), texture->Handle());
    EXPECT_EQ(texture->HandleFor(red), texture->Handle());
    EXPECT_EQ(texture->HandleFor(Rect{0, 0, 2, 1}), texture->Handle());

    const auto blue_bytes = Bytes({0x0000FFFF});
    auto blue = DirectX::CreateTextureFromPixels(screen.Renderer(), blue_bytes.data(), 1, 1, 4, true);
    DirectX::SpriteBatch batch(screen.Renderer());
    batch.SetViewport(screen.device->GetScreenViewport());
    screen.device->Clear();
    batch.Draw(*blue, Rect{0, 0, 64, 64}, nullptr);
    batch.Draw(*texture, Rect{0, 0, 16, 16}, &green);
    batch.Draw(*texture, Rect{16, 0, 32, 16}, &red);
    batch.Draw(*texture, Rect{0, 16, 16, 32}, &green, DirectX::Color{1, 1, 1, 0.5f}); // faded: blends
    const auto read = screen.ReadPixels();
    EXPECT_TRUE(ColourNear(screen.At(read, 8, 8), 0x00FF00));
    EXPECT_TRUE(ColourNear(screen.At(read, 24, 8), 0x80007F));
    EXPECT_TRUE(ColourNear(screen.At(read, 8, 24), 0x007F80));
}
