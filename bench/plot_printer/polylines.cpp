// Writes the short-segment workload: polylines of 1000 vertices whose steps
// are at most 20 units along each axis, `count` segments in all, over a sheet
// of 2777 × 4181 units of 1/360 inch. Each polyline is a move and then
// absolute draws (CR LF lines), as the plot text compiler writes its letters;
// the same drawing also goes into a PostScript file at 1/360-inch units. The
// same seed gives the same files on every machine.
//
//   polylines <count> <seed> <out.plt> <out.ps>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "workload.h"

namespace {

using workload::Random;

constexpr int kWidth = 2777;
constexpr int kHeight = 4181;
constexpr int kVertices = 1000;
constexpr int kMaxStep = 20;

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

// A vertex into both files: the plot command ('M' or 'D') and the PostScript
// operator that means the same.
void add_vertex(std::string& plot, std::string& postscript, char command, char const* path_operator, int x, int y)
{
    workload::append_plot_line(plot, command, x, y);
    workload::append_postscript_point(postscript, x, y);
    postscript += path_operator;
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
        add_vertex(plot, postscript, 'M', " moveto\n", x, y);
        for (int v = 1; v < kVertices && segments < count; ++v, ++segments) {
            x = step(random, x, kWidth);
            y = step(random, y, kHeight);
            add_vertex(plot, postscript, 'D', " lineto\n", x, y);
        }
        postscript += "stroke\n";
    }
    plot += "Z\r\n";
    postscript += "showpage\n";
    if (!workload::write_all(argv[3], plot) || !workload::write_all(argv[4], postscript)) {
        std::fprintf(stderr, "polylines: cannot write the output files\n");
        return 1;
    }
    return 0;
}
