/*
 * Keeps one process-wide graphics state, holding the pen, a pending result code and the detected
 * display, and draws by setting single pixels on the screen service. initgraph must succeed first:
 * it marks the state initialised and enters graphics through setgraphmode, which refuses without
 * that mark. Both store their outcome for graphresult to collect. Relative moves and lines add the
 * pen position and go through moveto and lineto. outtextxy draws nothing.
 */
#include "platform/graphics.h"

#include "platform/display.h"
#include "platform/dos_file.h"
#include "platform/screen.h"

#include <cstdlib>
#include <string>

namespace platform {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Library {
    bool initialised = false;
    int mode = kVgaMode;
    int result = kGraphicsOk;
    int pen_x = 0;
    int pen_y = 0;
    int font = kDefaultFont;
    int direction = kHorizontal;
    int char_size = 1;
    DisplayKind display = DisplayKind::None;  // found at initialisation
    std::string driver_file;  // for the file error texts
    std::string message;
};

Library g_graphics;

// Bresenham's line along its longer axis, both end points included. The
// minor step is taken without a branch: random lines would mispredict it.
void draw_line(int x0, int y0, int x1, int y1)
{
    int dx = std::abs(x1 - x0);
    int dy = std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1;
    int sy = y0 < y1 ? 1 : -1;
    if (dx >= dy) {
        // Zero or less keeps the minor coordinate. From (0,0) to (3,1) the error starts at -1 and
        // runs -1, 1, -3, -1, giving (0,0), (1,0), (2,1), (3,1).
        int error = 2 * dy - dx;
        for (int k = 0; k <= dx; ++k) {
            screen_set_pixel(x0, y0, true);
            int step = error > 0 ? 1 : 0;
            // -step is 0 or all ones, so the mask yields either 0 or sy itself, also when sy is
            // -1.
            y0 += sy & -step;
            error += 2 * dy - (2 * dx & -step);
            x0 += sx;
        }
    } else {
        int error = 2 * dx - dy;
        for (int k = 0; k <= dy; ++k) {
            screen_set_pixel(x0, y0, true);
            int step = error > 0 ? 1 : 0;
            x0 += sx & -step;
            error += 2 * dx - (2 * dy & -step);
            y0 += sy;
        }
    }
}

// Joins directory and file name with forward slashes: "c:\gx" and "A.DRV" give "c:/gx/A.DRV". A
// null directory counts as empty.
std::string driver_file_path(char const* directory, std::string const& name)
{
    std::string path = directory != nullptr ? directory : "";
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // An empty directory gets no slash, which would turn a relative name into one at the root.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

}  // namespace

int registerfarbgidriver(GraphicsDriverImage const& image)
{
    // Drivers are told apart by address, so a copy of an image is not recognised.
    if (&image == &kCgaDriver)
        return 1;
    if (&image == &kEgaVgaDriver)
        return 2;
    if (&image == &kHercDriver)
        return 3;
    if (&image == &kAttDriver)
        return 4;
    return kGraphicsInvalidDriver;
}

void initgraph(int* graphdriver, int* graphmode, char const* driver_path)
{
    DisplaySetting display = detect_display();
    if (display.kind == DisplayKind::Unknown) {
        // Stored before the outcome is known, since grapherrormsg puts this path into both file
        // error texts later.
        g_graphics.driver_file = driver_file_path(driver_path, display.driver_name);
        bool found = file_kind(g_graphics.driver_file) == FileKind::Regular;
        g_graphics.result = found ? kGraphicsInvalidDriver : kGraphicsDriverNotFound;
        // Also ends an earlier successful initialisation, so a later setgraphmode is refused.
        // *graphmode stays as the caller left it.
        g_graphics.initialised = false;
        *graphdriver = g_graphics.result;
        return;
    }
    *graphdriver = kVgaDriver;
    *graphmode = kVgaMode;
    // This flag and the display must be set before setgraphmode, which tests the one and passes on
    // the other.
    g_graphics.initialised = true;
    g_graphics.mode = kVgaMode;
    g_graphics.result = kGraphicsOk;
    g_graphics.display = display.kind;
    setgraphmode(kVgaMode);
}

int graphresult()
{
    int result = g_graphics.result;
    // Reading clears the code: a caller that needs it twice has to keep it.
    g_graphics.result = kGraphicsOk;
    return result;
}

char const* grapherrormsg(int code)
{
    switch (code) {
    case kGraphicsOk: g_graphics.message = "Kein Fehler"; break;
    case kGraphicsNotInitialised: g_graphics.message = "Grafik nicht initialisiert"; break;
    case kGraphicsDriverNotFound:
        g_graphics.message = "Grafiktreiber nicht gefunden (" + g_graphics.driver_file + ")";
        break;
    case kGraphicsInvalidDriver:
        g_graphics.message = "Grafiktreiber kann nicht geladen werden (" + g_graphics.driver_file + ")";
        break;
    case kGraphicsInvalidMode: g_graphics.message = "Grafikmodus nicht vorhanden"; break;
    default: g_graphics.message = "Grafikfehler " + std::to_string(code); break;
    }
    // The text belongs to the shared state and holds only until the next call of this function.
    return g_graphics.message.c_str();
}

int getmaxx()
{
    return kWidth - 1;
}

int getmaxy()
{
    return kHeight - 1;
}

int getgraphmode()
{
    return g_graphics.mode;
}

void restorecrtmode()
{
    // The state stays initialised, so setgraphmode can return to graphics; after closegraph it
    // cannot.
    screen_leave_graphics();
}

void setgraphmode(int mode)
{
    // A refused call leaves the screen and the pen as they were.
    if (!g_graphics.initialised || mode != kVgaMode) {
        g_graphics.result = g_graphics.initialised ? kGraphicsInvalidMode : kGraphicsNotInitialised;
        return;
    }
    screen_enter_graphics(kWidth, kHeight, g_graphics.display);
    g_graphics.pen_x = 0;
    g_graphics.pen_y = 0;
}

void settextstyle(int font, int direction, int char_size)
{
    g_graphics.font = font;
    g_graphics.direction = direction;
    g_graphics.char_size = char_size;
}

void outtextxy(int, int, char const*) { }

void moveto(int x, int y)
{
    g_graphics.pen_x = x;
    g_graphics.pen_y = y;
}

void lineto(int x, int y)
{
    draw_line(g_graphics.pen_x, g_graphics.pen_y, x, y);
    // The pen moves to the requested end even where that lies off the screen, so relative calls go
    // on from there.
    moveto(x, y);
}

void moverel(int dx, int dy)
{
    moveto(g_graphics.pen_x + dx, g_graphics.pen_y + dy);
}

void linerel(int dx, int dy)
{
    lineto(g_graphics.pen_x + dx, g_graphics.pen_y + dy);
}

int getx()
{
    return g_graphics.pen_x;
}

int gety()
{
    return g_graphics.pen_y;
}

void closegraph()
{
    screen_leave_graphics();
    g_graphics.initialised = false;
}

}  // namespace platform
