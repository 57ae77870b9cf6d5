/*
 * Turns a text art file into named pictures. Read takes one directive at a time from ArtFile and
 * hands its words to the matching Read method, which either stores a colour, look or glyph or
 * draws frames and stores them through Add. Drawing happens at once, so colours, looks, glyphs and
 * source frames must stand above the directives that use them. Read clears nothing, so a second
 * file builds on what the first one defined.
 */
#include "tools/SpriteArt.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace
{
// In clockwise order from the drawn facing, north: ReadFrame turns the picture a quarter after
// each entry, so the order must match TurnClockwise.
constexpr char Facings[4] = {'N', 'E', 'S', 'W'};

Image::Pixel ParseColour(const std::string& hex)
{
    if (hex.size() != 6 && hex.size() != 8)
        throw std::invalid_argument("colour " + hex + " is not RRGGBB or RRGGBBAA");
    const unsigned long value = std::stoul(hex, nullptr, 16);
    // The casts keep the low eight bits: FF8000 gives 255, 128, 0 and full opacity.
    if (hex.size() == 6)
        return {std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value), 255};
    // Two more digits move red up to the top byte: FF800040 gives 255, 128, 0 with alpha 64.
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

// A quarter turn clockwise: the top row becomes the right column.
Image TurnClockwise(const Image& in)
{
    Image out(in.Height(), in.Width());
    // In a picture 3 wide and 2 high, pixel (0, 0) lands at (1, 0), the top right corner of the 2
    // by 3 result.
    for (int y = 0; y < in.Height(); ++y)
        for (int x = 0; x < in.Width(); ++x)
            out.At(in.Height() - 1 - y, x) = in.At(x, y);
    return out;
}

// Works on its own copy, so ReadFrame can fill the same base name once for each facing.
std::string Replace(std::string name, char marker, char by)
{
    for (char& c : name)
        if (c == marker)
            c = by;
    return name;
}

// Cutting '\r' too lets files with Windows line ends pass the exact width check in Rows.
std::string TrimRight(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

// The words of a frame directive: its name, size and options.
struct FrameLine
{
    // May hold '@' for the facing, '$' for the look and '#' for the tread step.
    std::string name;
    int width = 0;
    int height = 0;
    bool turn = false;
    bool tracks = false;
    // Each character is the key of one look, so "012" asks for three.
    std::string looks;
};

FrameLine ReadFrameLine(std::istream& words)
{
    FrameLine frame;
    words >> frame.name >> frame.width >> frame.height;
    // A missing or malformed number leaves its field at 0, so this test covers short lines as well
    // as bad sizes.
    if (frame.name.empty() || frame.width <= 0 || frame.height <= 0)
        throw std::invalid_argument("frame NAME W H");
    std::string option;
    while (words >> option)
        if (option == "turn")
            frame.turn = true;
        else if (option == "tracks")
            frame.tracks = true;
        else if (option.rfind("looks=", 0) == 0)
            frame.looks = option.substr(6);
        else
            throw std::invalid_argument("unknown frame option " + option);
    // A quarter turn swaps width and height, so only a square keeps its size. The marker is needed
    // because the four facings would otherwise share a name, which Add refuses; the '$' and '#'
    // checks below guard looks and tread steps likewise.
    if (frame.turn && (frame.width != frame.height || frame.name.find('@') == std::string::npos))
        throw std::invalid_argument("a turned frame is square and its name holds '@'");
    if (!frame.looks.empty() && frame.name.find('$') == std::string::npos)
        throw std::invalid_argument("a frame in looks has '$' in its name");
    if (frame.tracks && frame.name.find('#') == std::string::npos)
        throw std::invalid_argument("a frame with tracks has '#' in its name");
    return frame;
}

// The second track frame swaps the two tread shades: the treads move by one link.
std::vector<std::string> SwapTreads(std::vector<std::string> rows)
{
    // Both cases are decided from the old character, so a swapped one is not swapped back: "tTt."
    // becomes "TtT.".
    for (std::string& row : rows)
        for (char& c : row)
            c = c == 't' ? 'T' : c == 'T' ? 't' : c;
    return rows;
}
} // namespace

// The art file being read, line by line. Every fault names the last line read,
// so a fault found after a picture's rows names the last of them.
class SpriteArt::ArtFile
{
public:
    explicit ArtFile(const std::filesystem::path& path) : path_(path), in_(path)
    {
        if (!in_)
            throw std::runtime_error("cannot read " + path.string());
    }

    /// The next line that holds a directive, trailing blanks cut; false at the end of the file.
    bool NextDirective(std::string& line)
    {
        while (std::getline(in_, line))
        {
            // Skipped lines count too, so that faults show the true line number. Only a '#' in the
            // first column starts a comment.
            ++number_;
            line = TrimRight(line);
            if (!line.empty() && line.front() != '#')
                return true;
        }
        return false;
    }

    /// A picture's `count` rows, each exactly `width` characters.
    std::vector<std::string> Rows(int count, int width)
    {
        std::vector<std::string> rows;
        std::string line;
        // Reads raw lines instead of calling NextDirective, because a row may begin with '#' and
        // an empty line here is a fault, not a gap.
        for (int i = 0; i < count; ++i)
        {
            if (!std::getline(in_, line))
                throw Fault("the file ends inside a picture");
            // Counted before the width check, so a bad row is reported under its own number.
            ++number_;
            line = TrimRight(line);
            if (static_cast<int>(line.size()) != width)
                throw Fault("a row of " + std::to_string(line.size()) + " characters, not " + std::to_string(width));
            rows.push_back(line);
        }
        return rows;
    }

    // Returns the error for the caller to throw. Being a runtime_error, it passes the handlers in
    // Read and does not get a second file and line prefix.
    std::runtime_error Fault(const std::string& what) const
    {
        return std::runtime_error(path_.string() + ":" + std::to_string(number_) + ": " + what);
    }

private:
    // A reference: the path given to the constructor must outlive this object.
    const std::filesystem::path& path_;
    std::ifstream in_;
    int number_ = 0;
};

// The pointer leads into frames_, which Add grows, so finish with it before the next Add.
const Image* SpriteArt::Find(const std::string& name) const
{
    const auto found = index_.find(name);
    return found == index_.end() ? nullptr : &frames_[found->second].picture;
}

void SpriteArt::Add(std::string name, Image picture)
{
    // Checked before either container changes, so a refused name leaves both as they were.
    if (index_.count(name))
        throw std::invalid_argument("frame " + name + " is drawn twice");
    // The size before the push is the new frame's index, so this must come before push_back; the
    // name is still intact here as well.
    index_.emplace(name, frames_.size());
    frames_.push_back({std::move(name), std::move(picture)});
}

Image::Pixel SpriteArt::Colour(char c) const
{
    // '.' is the transparent pixel; ReadColour refuses to redefine it.
    if (c == '.')
        return {};
    const auto found = palette_.find(c);
    if (found == palette_.end())
        throw std::invalid_argument(std::string("palette has no character '") + c + "'");
    return found->second;
}

// The rows in the palette's colours, or in those of `look` for the characters it maps ('\0': no look).
Image SpriteArt::Paint(const std::vector<std::string>& rows, char look) const
{
    // Needs at least one row, which the size check in ReadFrameLine ensures.
    const int width = static_cast<int>(rows.front().size());
    const int height = static_cast<int>(rows.size());
    // An unknown look ends up like no look at all, in plain palette colours; ReadFrame rejects it
    // afterwards.
    const auto mapped = look == '\0' ? looks_.end() : looks_.find(look);
    Image picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const char c = rows[y][x];
            // The look is asked first, so a character it maps need not be in the palette, and even
            // '.' can get a colour.
            if (mapped != looks_.end() && mapped->second.count(c))
                picture.At(x, y) = mapped->second.at(c);
            else
                picture.At(x, y) = Colour(c);
        }
    return picture;
}

Image SpriteArt::RenderText(int width, int height, char fg, char shade, char outline, const std::string& text) const
{
    // Starting with one line means "A|B" gives two, and an empty text one empty line.
    std::vector<std::string> lines(1);
    for (const char c : text)
        if (c == '|')
            lines.emplace_back();
        else
            lines.back() += c;

    // Glyph coverage first, then the ring around it, so the outline never covers a glyph.
    std::vector<std::vector<int>> ink(height, std::vector<int>(width, 0)); // 0 none, 1 fg, 2 shade
    const int line_height = glyph_height_ + 1;
    // Each line brings a blank row below it, and the last one is taken off: two lines of 5-high
    // glyphs take 2 * 6 - 1 = 11 rows.
    const int block_height = static_cast<int>(lines.size()) * line_height - 1;
    int top = (height - block_height) / 2;
    for (const std::string& line : lines)
    {
        // Starts at -1 because each glyph adds a gap column and the last has none after it: two
        // glyphs 3 wide give -1 + 4 + 4 = 7.
        int line_width = -1;
        for (const char c : line)
        {
            const auto glyph = glyphs_.find(c);
            if (glyph == glyphs_.end())
                throw std::invalid_argument(std::string("small font has no glyph '") + c + "'");
            line_width += glyph->second.width + 1;
        }
        int left = (width - line_width) / 2;
        // Halving rounds toward zero, so a line one pixel too wide gets left 0 and passes; the
        // bound in the loop below then cuts its last column.
        if (left < 0 || top < 0 || top + glyph_height_ > height)
            throw std::invalid_argument("text \"" + text + "\" does not fit its frame");
        for (const char c : line)
        {
            const Glyph& glyph = glyphs_.at(c);
            // The upper rows take the main colour, the middle one included: of 5 rows, 0 to 2 are
            // fg and 3 to 4 are shade.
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
            // Looks at the eight neighbours, diagonals included; those outside the frame count as
            // empty.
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
    ArtFile file(path);
    std::string line;
    while (file.NextDirective(line))
    {
        std::istringstream words(line);
        std::string directive;
        words >> directive;
        // The Read methods throw without knowing their place in the file; the handlers below add
        // path and line. Frames added before a fault stay.
        try
        {
            if (directive == "colour")
                ReadColour(words);
            else if (directive == "look")
                ReadLook(words);
            else if (directive == "frame")
                ReadFrame(words, file);
            else if (directive == "half")
                ReadHalf(words);
            else if (directive == "shift")
                ReadShift(words);
            else if (directive == "glyph")
                ReadGlyph(words, file);
            else if (directive == "text")
                ReadText(words);
            else
                throw std::invalid_argument("unknown directive " + directive);
        }
        catch (const std::invalid_argument& error)
        {
            throw file.Fault(error.what());
        }
        catch (const std::out_of_range& error)
        {
            throw file.Fault(error.what());
        }
    }
}

void SpriteArt::ReadColour(std::istream& words)
{
    std::string c, hex;
    words >> c >> hex;
    if (c.size() != 1 || c == ".")
        throw std::invalid_argument("a palette character is one character other than '.'");
    // A repeated character replaces its colour for later drawings only; finished frames hold
    // pixels, not characters.
    palette_[c[0]] = ParseColour(hex);
}

void SpriteArt::ReadLook(std::istream& words)
{
    std::string digit, mapping;
    words >> digit;
    if (digit.size() != 1)
        throw std::invalid_argument("a look is one character");
    // Creates the look even if no mapping follows, and a second line for the same look adds to it.
    auto& look = looks_[digit[0]];
    while (words >> mapping)
    {
        if (mapping.size() < 3 || mapping[1] != '=')
            throw std::invalid_argument("a look maps C=RRGGBB");
        look[mapping[0]] = ParseColour(mapping.substr(2));
    }
}

// One drawing becomes a frame for each tread step, look and facing it asks for,
// added in that order.
void SpriteArt::ReadFrame(std::istream& words, ArtFile& file)
{
    const FrameLine frame = ReadFrameLine(words);
    const std::vector<std::string> drawn = file.Rows(frame.height, frame.width);
    // With tracks, two looks and turn, one drawing gives 2 * 2 * 4 = 16 frames. Without looks the
    // single '\0' makes the inner loop run once.
    for (int step = 0; step < (frame.tracks ? 2 : 1); ++step)
        for (const char look : frame.looks.empty() ? std::string(1, '\0') : frame.looks)
        {
            Image picture = Paint(step == 1 ? SwapTreads(drawn) : drawn, look);
            if (look != '\0' && !looks_.count(look))
                throw std::invalid_argument(std::string("no look ") + look);
            // For T$@#, look 2 and step 1 give T2@1, and facing east then T2E1.
            std::string base = look == '\0' ? frame.name : Replace(frame.name, '$', look);
            if (frame.tracks)
                base = Replace(base, '#', static_cast<char>('0' + step));
            if (!frame.turn)
            {
                Add(base, std::move(picture));
                continue;
            }
            for (const char facing : Facings)
            {
                // Add gets a copy, since the picture is still needed for the next turn.
                Add(Replace(base, '@', facing), picture);
                picture = TurnClockwise(picture);
            }
        }
}

void SpriteArt::ReadHalf(std::istream& words)
{
    std::string name, source, side;
    words >> name >> source >> side;
    const Image* from = Find(source);
    if (!from)
        throw std::invalid_argument("no frame " + source);
    // A copy, so the source frame stays whole.
    Image picture = *from;
    const int w = picture.Width(), h = picture.Height();
    // The other half is cleared. The split rounds down, so the two halves of a frame 5 high keep
    // rows 0 to 1 and 2 to 4, without overlap.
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

void SpriteArt::ReadShift(std::istream& words)
{
    std::string name, source;
    int dx = 0, dy = 0;
    words >> name >> source >> dx >> dy;
    const Image* from = Find(source);
    if (!from)
        throw std::invalid_argument("no frame " + source);
    const int w = from->Width(), h = from->Height();
    Image picture(w, h);
    // Pixels pushed over one edge return at the opposite one. The second % is for negative
    // offsets, as % keeps the sign: with w = 8, x = 1 and dx = -3, -2 becomes 6.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.At(((x + dx) % w + w) % w, ((y + dy) % h + h) % h) = from->At(x, y);
    Add(name, std::move(picture));
}

void SpriteArt::ReadGlyph(std::istream& words, ArtFile& file)
{
    std::string c;
    int width = 0, height = 0;
    words >> c >> width >> height;
    if (c.size() != 1 || width <= 0 || height <= 0)
        throw std::invalid_argument("glyph C W H");
    // The first glyph sets the height for all, because RenderText spaces every line by this one
    // value.
    if (glyph_height_ != 0 && height != glyph_height_)
        throw std::invalid_argument("all glyphs of the small font are equally high");
    glyph_height_ = height;
    glyphs_[c[0]] = {width, file.Rows(height, width)};
}

void SpriteArt::ReadText(std::istream& words)
{
    std::string name, fg, shade, outline, text;
    int width = 0, height = 0;
    words >> name >> width >> height >> fg >> shade >> outline >> text;
    // Text is read last, so any earlier word that is missing or not a number leaves it empty and
    // is caught here. It is a single word without blanks.
    if (text.empty() || fg.size() != 1 || shade.size() != 1 || outline.size() != 1)
        throw std::invalid_argument("text NAME W H FG SHADE OUTLINE STRING");
    Add(name, RenderText(width, height, fg[0], shade[0], outline[0], text));
}
