// Writes the benchmark workload: `count` random straight lines over a sheet of
// 2777 × 4181 units of 1/360 inch (or as many units high as given), once as a
// plot file ("M" then "D", CR LF) and once as the same drawing in PostScript
// at 1/360-inch units. The same seed gives the same files on every machine.
//
//   random_lines <count> <seed> <out.plt> <out.ps> [height]

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::uint32_t kWidth = 2777;
constexpr std::uint32_t kHeight = 4181;
constexpr std::uint32_t kTallest = 32767;  // the most plot units a drawing spans

// splitmix64: small, fast, and the same everywhere (std::uniform_int_distribution is not).
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E37'79B9'7F4A'7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint32_t limit) { return static_cast<std::uint32_t>(next() % limit); }
};

void append_number(std::string& out, std::uint32_t value)
{
    char digits[16];
    auto const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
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
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: random_lines <count> <seed> <out.plt> <out.ps> [height]\n");
        return 2;
    }
    long const count = std::strtol(argv[1], nullptr, 10);
    Random random {std::strtoull(argv[2], nullptr, 10)};
    if (count <= 0) {
        std::fprintf(stderr, "random_lines: the count must be positive\n");
        return 2;
    }
    long const height = argc == 6 ? std::strtol(argv[5], nullptr, 10) : kHeight;
    if (height < 2 || height > kTallest) {
        std::fprintf(stderr, "random_lines: the height must be 2 to 32767\n");
        return 2;
    }

    // Two moves to the far corners fix the extent, so that the plot printer's
    // natural size is exactly the sheet.
    std::string plot = "M0,0\r\nM2776,";
    append_number(plot, static_cast<std::uint32_t>(height - 1));
    plot += "\r\n";
    // Line width 0 is one device pixel: the plot printer's one dot.
    std::string postscript = "%!PS\n0.2 0.2 scale\n0 setlinewidth\n/L { moveto lineto stroke } bind def\n";
    for (long i = 0; i < count; ++i) {
        std::uint32_t const x0 = random.below(kWidth), y0 = random.below(static_cast<std::uint32_t>(height));
        std::uint32_t const x1 = random.below(kWidth), y1 = random.below(static_cast<std::uint32_t>(height));
        plot += 'M';
        append_number(plot, x0);
        plot += ',';
        append_number(plot, y0);
        plot += "\r\nD";
        append_number(plot, x1);
        plot += ',';
        append_number(plot, y1);
        plot += "\r\n";
        append_number(postscript, x1);
        postscript += ' ';
        append_number(postscript, y1);
        postscript += ' ';
        append_number(postscript, x0);
        postscript += ' ';
        append_number(postscript, y0);
        postscript += " L\n";
    }
    plot += "Z\r\n";
    postscript += "showpage\n";
    if (!write_all(argv[3], plot) || !write_all(argv[4], postscript)) {
        std::fprintf(stderr, "random_lines: cannot write the output files\n");
        return 1;
    }
    return 0;
}
