// Writes the short-segment workload: polylines of 1000 vertices whose steps
// are at most 20 units along each axis, `count` segments in all, over a sheet
// of 2777 × 4181 units of 1/360 inch. Each polyline is a move and then
// absolute draws (CR LF lines), as the plot text compiler writes its letters;
// the same drawing also goes into a PostScript file at 1/360-inch units. The
// same seed gives the same files on every machine.
//
//   polylines <count> <seed> <out.plt> <out.ps>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kWidth = 2777;
constexpr int kHeight = 4181;
constexpr int kVertices = 1000;
constexpr int kMaxStep = 20;

// splitmix64, as random_lines uses.
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E37'79B9'7F4A'7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
        return z ^ (z >> 31);
    }
    int below(int limit) { return static_cast<int>(next() % static_cast<std::uint64_t>(limit)); }
};

void append_number(std::string& out, int value)
{
    char digits[16];
    auto const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// One step along an axis, turned back at the edges of the sheet.
int step(Random& random, int value, int limit)
{
    int next = value + random.below(2 * kMaxStep + 1) - kMaxStep;
    if (next < 0)
        next = -next;
    if (next >= limit)
        next = 2 * (limit - 1) - next;
    return next;
}

bool write_all(char const* path, std::string const& text)
{
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: polylines <count> <seed> <out.plt> <out.ps>\n");
        return 2;
    }
    long const count = std::strtol(argv[1], nullptr, 10);
    Random random {std::strtoull(argv[2], nullptr, 10)};
    if (count <= 0) {
        std::fprintf(stderr, "polylines: the count must be positive\n");
        return 2;
    }

    // Two moves to the far corners fix the extent at the sheet.
    std::string plot = "M0,0\r\nM2776,4180\r\n";
    // Line width 0 is one device pixel: the plot printer's one dot.
    std::string postscript = "%!PS\n0.2 0.2 scale\n0 setlinewidth\n";
    long segments = 0;
    while (segments < count) {
        int x = random.below(kWidth), y = random.below(kHeight);
        plot += 'M';
        append_number(plot, x);
        plot += ',';
        append_number(plot, y);
        plot += "\r\n";
        append_number(postscript, x);
        postscript += ' ';
        append_number(postscript, y);
        postscript += " moveto\n";
        for (int v = 1; v < kVertices && segments < count; ++v, ++segments) {
            x = step(random, x, kWidth);
            y = step(random, y, kHeight);
            plot += 'D';
            append_number(plot, x);
            plot += ',';
            append_number(plot, y);
            plot += "\r\n";
            append_number(postscript, x);
            postscript += ' ';
            append_number(postscript, y);
            postscript += " lineto\n";
        }
        postscript += "stroke\n";
    }
    plot += "Z\r\n";
    postscript += "showpage\n";
    if (!write_all(argv[3], plot) || !write_all(argv[4], postscript)) {
        std::fprintf(stderr, "polylines: cannot write the output files\n");
        return 1;
    }
    return 0;
}
