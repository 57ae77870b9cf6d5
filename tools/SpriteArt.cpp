#include "tools/SpriteArt.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace
{
constexpr char Facings[4] = {'N', 'E', 'S', 'W'};

std::runtime_error Fault(const std::filesystem::path& path, int line, const std::string& what)
{
    return std::runtime_error(path.string() + ":" + std::to_string(line) + ": " + what);
}

Image::Pixel ParseColour(const std::string& hex)
{
    if (hex.size() != 6 && hex.size() != 8)
        throw std::invalid_argument("colour " + hex + " is not RRGGBB or RRGGBBAA");
    const unsigned long value = std::stoul(hex, nullptr, 16);
    if (hex.size() == 6)
        return {std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value), 255};
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

// A quarter turn clockwise: the top row becomes the right column.
Image TurnClockwise(const Image& in)
{
    Image out(in.Height(), in.Width());
    for (int y = 0; y < in.Height(); ++y)
        for (int x = 0; x < in.Width(); ++x)
            out.At(in.Height() - 1 - y, x) = in.At(x, y);
    return out;
}

std::string Replace(std::string name, char marker, char by)
{
    for (char& c : name)
        if (c == marker)
            c = by;
    return name;
}

std::string TrimRight(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}
} // namespace

const Image* SpriteArt::Find(const std::string& name) const
{
    const auto found = index_.find(name);
    return found == index_.end() ? nullptr : &frames_[found->second].picture;
}

void SpriteArt::Add(std::string name, Image picture)
{
    if (index_.count(name))
        throw std::invalid_argument("frame " + name + " is drawn twice");
    index_.emplace(name, frames_.size());
    frames_.push_back({std::move(name), std::move(picture)});
}

Image::Pixel SpriteArt::Colour(char c) const
{
    if (c == '.')
        return {};
    const auto found = palette_.find(c);
    if (found == palette_.end())
        throw std::invalid_argument(std::string("palette has no character '") + c + "'");
    return found->second;
}

Image SpriteArt::RenderText(int width, int height, char fg, char shade, char outline, const std::string& text) const
{
    std::vector<std::string> lines(1);
    for (const char c : text)
        if (c == '|')
            lines.emplace_back();
        else
            lines.back() += c;

    // Glyph coverage first, then the ring around it, so the outline never covers a glyph.
    std::vector<std::vector<int>> ink(height, std::vector<int>(width, 0)); // 0 none, 1 fg, 2 shade
    const int line_height = glyph_height_ + 1;
    const int block_height = static_cast<int>(lines.size()) * line_height - 1;
    int top = (height - block_height) / 2;
    for (const std::string& line : lines)
    {
        int line_width = -1;
        for (const char c : line)
        {
            const auto glyph = glyphs_.find(c);
            if (glyph == glyphs_.end())
                throw std::invalid_argument(std::string("small font has no glyph '") + c + "'");
            line_width += glyph->second.width + 1;
        }
        int left = (width - line_width) / 2;
        if (left < 0 || top < 0 || top + glyph_height_ > height)
            throw std::invalid_argument("text \"" + text + "\" does not fit its frame");
        for (const char c : line)
        {
            const Glyph& glyph = glyphs_.at(c);
            for (int y = 0; y < glyph_height_; ++y)
                for (int x = 0; x < glyph.width; ++x)
                    if (glyph.rows[y][x] != '.' && left + x < width)
                        ink[top + y][left + x] = y < (glyph_height_ + 1) / 2 ? 1 : 2;
            left += glyph.width + 1;
        }
        top += line_height;
    }

    Image out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            if (ink[y][x] != 0)
            {
                out.At(x, y) = Colour(ink[y][x] == 1 ? fg : shade);
                continue;
            }
            if (outline == '.')
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                {
                    const int nx = x + dx, ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < width && ny < height && ink[ny][nx] != 0;
                }
            if (near)
                out.At(x, y) = Colour(outline);
        }
    return out;
}

void SpriteArt::Read(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    int number = 0;
    std::string line;
    auto next_rows = [&](int count, int width) {
        std::vector<std::string> rows;
        for (int i = 0; i < count; ++i)
        {
            if (!std::getline(in, line))
                throw Fault(path, number, "the file ends inside a picture");
            ++number;
            line = TrimRight(line);
            if (static_cast<int>(line.size()) != width)
                throw Fault(path, number, "a row of " + std::to_string(line.size()) + " characters, not " +
                                              std::to_string(width));
            rows.push_back(line);
        }
        return rows;
    };

    while (std::getline(in, line))
    {
        ++number;
        line = TrimRight(line);
        if (line.empty() || line.front() == '#')
            continue;
        std::istringstream words(line);
        std::string directive;
        words >> directive;
        try
        {
            if (directive == "colour")
            {
                std::string c, hex;
                words >> c >> hex;
                if (c.size() != 1 || c == ".")
                    throw std::invalid_argument("a palette character is one character other than '.'");
                palette_[c[0]] = ParseColour(hex);
            }
            else if (directive == "look")
            {
                std::string digit, mapping;
                words >> digit;
                if (digit.size() != 1)
                    throw std::invalid_argument("a look is one character");
                auto& look = looks_[digit[0]];
                while (words >> mapping)
                {
                    if (mapping.size() < 3 || mapping[1] != '=')
                        throw std::invalid_argument("a look maps C=RRGGBB");
                    look[mapping[0]] = ParseColour(mapping.substr(2));
                }
            }
            else if (directive == "frame")
            {
                std::string name, option;
                int width = 0, height = 0;
                words >> name >> width >> height;
                if (name.empty() || width <= 0 || height <= 0)
                    throw std::invalid_argument("frame NAME W H");
                bool turn = false, tracks = false;
                std::string looks;
                while (words >> option)
                    if (option == "turn")
                        turn = true;
                    else if (option == "tracks")
                        tracks = true;
                    else if (option.rfind("looks=", 0) == 0)
                        looks = option.substr(6);
                    else
                        throw std::invalid_argument("unknown frame option " + option);
                if (turn && (width != height || name.find('@') == std::string::npos))
                    throw std::invalid_argument("a turned frame is square and its name holds '@'");
                if (!looks.empty() && name.find('$') == std::string::npos)
                    throw std::invalid_argument("a frame in looks has '$' in its name");
                if (tracks && name.find('#') == std::string::npos)
                    throw std::invalid_argument("a frame with tracks has '#' in its name");
                const std::vector<std::string> drawn = next_rows(height, width);

                for (int step = 0; step < (tracks ? 2 : 1); ++step)
                for (const char look : looks.empty() ? std::string(1, '\0') : looks)
                {
                    // The second track frame swaps the two tread shades: the treads move by one link.
                    std::vector<std::string> rows = drawn;
                    if (step == 1)
                        for (std::string& row : rows)
                            for (char& c : row)
                                c = c == 't' ? 'T' : c == 'T' ? 't' : c;
                    Image picture(width, height);
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x)
                        {
                            const char c = rows[y][x];
                            const auto mapped = looks_.find(look);
                            if (look != '\0' && mapped != looks_.end() && mapped->second.count(c))
                                picture.At(x, y) = mapped->second.at(c);
                            else
                                picture.At(x, y) = Colour(c);
                        }
                    if (look != '\0' && !looks_.count(look))
                        throw std::invalid_argument(std::string("no look ") + look);
                    std::string base = look == '\0' ? name : Replace(name, '$', look);
                    if (tracks)
                        base = Replace(base, '#', static_cast<char>('0' + step));
                    if (!turn)
                    {
                        Add(base, std::move(picture));
                        continue;
                    }
                    for (const char facing : Facings)
                    {
                        Add(Replace(base, '@', facing), picture);
                        picture = TurnClockwise(picture);
                    }
                }
            }
            else if (directive == "half")
            {
                std::string name, source, side;
                words >> name >> source >> side;
                const Image* from = Find(source);
                if (!from)
                    throw std::invalid_argument("no frame " + source);
                Image picture = *from;
                const int w = picture.Width(), h = picture.Height();
                if (side == "top")
                    picture.Fill(0, h / 2, w, h - h / 2, {});
                else if (side == "bottom")
                    picture.Fill(0, 0, w, h / 2, {});
                else if (side == "left")
                    picture.Fill(w / 2, 0, w - w / 2, h, {});
                else if (side == "right")
                    picture.Fill(0, 0, w / 2, h, {});
                else
                    throw std::invalid_argument("half keeps top, bottom, left or right");
                Add(name, std::move(picture));
            }
            else if (directive == "shift")
            {
                std::string name, source;
                int dx = 0, dy = 0;
                words >> name >> source >> dx >> dy;
                const Image* from = Find(source);
                if (!from)
                    throw std::invalid_argument("no frame " + source);
                const int w = from->Width(), h = from->Height();
                Image picture(w, h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        picture.At(((x + dx) % w + w) % w, ((y + dy) % h + h) % h) = from->At(x, y);
                Add(name, std::move(picture));
            }
            else if (directive == "glyph")
            {
                std::string c;
                int width = 0, height = 0;
                words >> c >> width >> height;
                if (c.size() != 1 || width <= 0 || height <= 0)
                    throw std::invalid_argument("glyph C W H");
                if (glyph_height_ != 0 && height != glyph_height_)
                    throw std::invalid_argument("all glyphs of the small font are equally high");
                glyph_height_ = height;
                glyphs_[c[0]] = {width, next_rows(height, width)};
            }
            else if (directive == "text")
            {
                std::string name, fg, shade, outline, text;
                int width = 0, height = 0;
                words >> name >> width >> height >> fg >> shade >> outline >> text;
                if (text.empty() || fg.size() != 1 || shade.size() != 1 || outline.size() != 1)
                    throw std::invalid_argument("text NAME W H FG SHADE OUTLINE STRING");
                Add(name, RenderText(width, height, fg[0], shade[0], outline[0], text));
            }
            else
                throw std::invalid_argument("unknown directive " + directive);
        }
        catch (const std::invalid_argument& error)
        {
            throw Fault(path, number, error.what());
        }
        catch (const std::out_of_range& error)
        {
            throw Fault(path, number, error.what());
        }
    }
}
