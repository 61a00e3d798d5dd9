// Writes a plot file of moves and draws ("M", "D", as the plot text compiler
// writes them) as the same lines in PostScript at 1/360-inch units, moved so
// that the lower left corner of the extent is at the origin.
//
//   plot_to_postscript <in.plt> <xmin> <ymin> <out.ps>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "workload.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: plot_to_postscript <in.plt> <xmin> <ymin> <out.ps>\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "plot_to_postscript: cannot read %s\n", argv[1]);
        return 1;
    }
    int const xmin = std::atoi(argv[2]), ymin = std::atoi(argv[3]);
    std::string postscript = "%!PS\n0.2 0.2 scale\n0 setlinewidth\n/L { moveto lineto stroke } bind def\n";
    char line[256];
    int x = 0, y = 0;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (line[0] == 'Z')
            break;
        if (line[0] != 'M' && line[0] != 'D')
            continue;
        char* comma = nullptr;
        int const nx = static_cast<int>(std::strtol(line + 1, &comma, 10)) - xmin;
        int const ny = static_cast<int>(std::strtol(comma + 1, nullptr, 10)) - ymin;
        if (line[0] == 'D') {
            workload::append_postscript_point(postscript, nx, ny);
            postscript += ' ';
            workload::append_postscript_point(postscript, x, y);
            postscript += " L\n";
        }
        x = nx;
        y = ny;
    }
    std::fclose(in);
    postscript += "showpage\n";
    if (!workload::write_all(argv[4], postscript)) {
        std::fprintf(stderr, "plot_to_postscript: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
