// Writes the benchmark workload: `count` random straight lines over a sheet of
// 2777 × 4181 units of 1/360 inch (or as many units high as given), once as a
// plot file ("M" then "D", CR LF) and once as the same drawing in PostScript
// at 1/360-inch units. The same seed gives the same files on every machine.
//
//   random_lines <count> <seed> <out.plt> <out.ps> [height]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "workload.h"

namespace {

using workload::append_plot_line;
using workload::append_postscript_point;
using workload::Random;

constexpr int kWidth = 2777;
constexpr int kHeight = 4181;
constexpr int kTallest = 32767;  // the most plot units a drawing spans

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
    std::string plot = "M0,0\r\n";
    append_plot_line(plot, 'M', kWidth - 1, static_cast<int>(height - 1));
    // Line width 0 is one device pixel: the plot printer's one dot.
    std::string postscript = "%!PS\n0.2 0.2 scale\n0 setlinewidth\n/L { moveto lineto stroke } bind def\n";
    for (long i = 0; i < count; ++i) {
        int const x0 = random.below(kWidth), y0 = random.below(static_cast<int>(height));
        int const x1 = random.below(kWidth), y1 = random.below(static_cast<int>(height));
        append_plot_line(plot, 'M', x0, y0);
        append_plot_line(plot, 'D', x1, y1);
        append_postscript_point(postscript, x1, y1);
        postscript += ' ';
        append_postscript_point(postscript, x0, y0);
        postscript += " L\n";
    }
    plot += "Z\r\n";
    postscript += "showpage\n";
    if (!workload::write_all(argv[3], plot) || !workload::write_all(argv[4], postscript)) {
        std::fprintf(stderr, "random_lines: cannot write the output files\n");
        return 1;
    }
    return 0;
}
