/*
 * Keeps one graphics session in a single global and turns pen moves, lines and text into calls on
 * the screen functions. initgraph settles the adapter, then the display, and only when both are
 * known fills the state and enters graphics through setgraphmode. A failure leaves a result code
 * that graphresult hands out once, while grapherrormsg builds its text from names saved when the
 * failure happened.
 */
#include "platform/display/graphics.h"

#include "platform/display/display.h"
#include "platform/display/line.h"
#include "platform/display/screen.h"
#include "platform/files/dos_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace platform {

namespace {

// What detection finds (DOS_ADAPTER), each adapter in its two-colour mode.
struct Adapter {
    std::string_view name;
    int driver;
    int mode;
    int width;
    int height;
};
constexpr Adapter kAdapters[] = {
    {"cga", kCgaDriver, kCgaMode, 640, 200},
    {"ega", kEgaVgaDriver, kEgaMode, 640, 350},
    {"vga", kEgaVgaDriver, kVgaMode, 640, 480},
    {"hercules", kHerculesDriver, kHerculesMode, 720, 348},
    {"att", kAttDriver, kAttMode, 640, 400},
};
// Index 2 is the "vga" row, so reordering the table changes the default; the initial mode in
// Library has to match it.
constexpr Adapter const& kDefaultAdapter = kAdapters[2];

struct Library {
    bool initialised = false;
    Adapter adapter = kDefaultAdapter;
    int mode = kVgaMode;
    int result = kGraphicsOk;
    // 64 bits wide, so that relative moves can pass the range of int without wrapping.
    int64_t pen_x = 0;
    int64_t pen_y = 0;
    int font = kDefaultFont;
    int direction = kHorizontal;
    int char_size = 1;
    DisplaySetting display;  // found at initialisation
    std::string driver_file;  // for the file error texts
    std::string adapter_setting;  // an unknown DOS_ADAPTER, for its error text
    // Owns the text whose pointer grapherrormsg returns.
    std::string message;
};

Library g_graphics;

constexpr std::string_view kImageSignature = "GDRV";

constexpr GraphicsDriverImage make_image(std::string_view name, uint8_t number)
{
    // Zeroed first: the name's padding and bytes 13 to 30 are not written again.
    GraphicsDriverImage image {};
    for (size_t i = 0; i < kImageSignature.size(); ++i)
        image.bytes[i] = static_cast<uint8_t>(kImageSignature[i]);
    for (size_t i = 0; i < name.size() && i < 8; ++i)
        image.bytes[4 + i] = static_cast<uint8_t>(name[i]);
    image.bytes[12] = number;
    unsigned sum = 0;
    for (int i = 0; i < kDriverImageSize - 1; ++i)
        sum += image.bytes[i];
    // For "CGA" with number 1 the bytes before this add up to 511; 511 & 0xFF is 255, so the check
    // byte is 1 and the total 512. A remainder of 0 gives 0x100, which the cast cuts to 0.
    image.bytes[kDriverImageSize - 1] = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    return image;
}

// The driver number of a sound image, or 0.
int check_image(GraphicsDriverImage const& image)
{
    unsigned sum = 0;
    for (uint8_t byte : image.bytes)
        sum += byte;
    if ((sum & 0xFF) != 0 || !std::equal(kImageSignature.begin(), kImageSignature.end(), image.bytes))
        return 0;
    int number = image.bytes[12];
    // A matching sum does not prove the number, so an image with number 9 and a corrected check
    // byte still fails here.
    return number >= 1 && number <= 4 ? number : 0;
}

// The pen stays within reach of the line stepper however far it is moved.
int64_t held(int64_t coordinate)
{
    return std::clamp(coordinate, -kLineReach, kLineReach);
}

int as_int(int64_t coordinate)
{
    // A pen at 3,000,000,000 reads as INT_MAX; the stored position keeps its real value.
    return static_cast<int>(std::clamp<int64_t>(coordinate, INT_MIN, INT_MAX));
}

// "c:\gx" and "PLASMA" give "c:/gx/PLASMA"; a null or empty directory gives the bare name, without
// a leading slash. Only the directory has its backslashes turned.
std::string driver_file_path(char const* directory, std::string const& name)
{
    std::string path = directory != nullptr ? directory : "";
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

}  // namespace

constinit GraphicsDriverImage cga_driver_image = make_image("CGA", 1);
constinit GraphicsDriverImage egavga_driver_image = make_image("EGAVGA", 2);
constinit GraphicsDriverImage herc_driver_image = make_image("HERC", 3);
constinit GraphicsDriverImage att_driver_image = make_image("ATT", 4);

int registerfarbgidriver(GraphicsDriverImage const& image)
{
    // The image is only checked, not kept, and success leaves an earlier result code standing.
    int number = check_image(image);
    if (number == 0) {
        g_graphics.result = kGraphicsInvalidDriver;
        return kGraphicsInvalidDriver;
    }
    return number;
}

namespace {

// The adapter DOS_ADAPTER names (unset or empty: VGA); null for a name that
// is none of them.
Adapter const* detect_adapter()
{
    char const* setting = std::getenv("DOS_ADAPTER");
    if (setting == nullptr || *setting == '\0')
        return &kDefaultAdapter;
    for (Adapter const& adapter : kAdapters) {
        // The comparison is exact, so "VGA" in capitals is not found.
        if (adapter.name == setting)
            return &adapter;
    }
    // Copied, because the environment's own string may change before the error text is asked for.
    g_graphics.adapter_setting = setting;
    return nullptr;
}

}  // namespace

void initgraph(int* graphdriver, int* graphmode, char const* driver_path)
{
    // Cleared before anything can fail: after a failed second call setgraphmode reports
    // kGraphicsNotInitialised instead of using the old adapter.
    g_graphics.initialised = false;
    Adapter const* adapter = detect_adapter();
    if (adapter == nullptr) {
        g_graphics.result = kGraphicsNotDetected;
        *graphdriver = g_graphics.result;
        return;
    }
    DisplaySetting display = detect_display();
    if (display.kind == DisplayKind::Unknown) {
        g_graphics.driver_file = driver_file_path(driver_path, display.driver_name);
        // Initialisation fails either way; whether the file exists only decides which error is
        // reported.
        bool found = file_kind(g_graphics.driver_file) == FileKind::Regular;
        g_graphics.result = found ? kGraphicsInvalidDriver : kGraphicsDriverNotFound;
        *graphdriver = g_graphics.result;
        return;
    }
    *graphdriver = adapter->driver;
    *graphmode = adapter->mode;
    // The state must be complete before setgraphmode runs, since that checks this flag and the
    // mode and takes size and display from here.
    g_graphics.initialised = true;
    g_graphics.adapter = *adapter;
    g_graphics.mode = adapter->mode;
    g_graphics.result = kGraphicsOk;
    g_graphics.display = display;
    setgraphmode(adapter->mode);
}

int graphresult()
{
    int result = g_graphics.result;
    // Reading clears the code, so a caller that needs it twice must save it.
    g_graphics.result = kGraphicsOk;
    return result;
}

char const* grapherrormsg(int code)
{
    switch (code) {
    case kGraphicsOk: g_graphics.message = "Kein Fehler"; break;
    case kGraphicsNotInitialised: g_graphics.message = "Grafik nicht initialisiert"; break;
    case kGraphicsNotDetected:
        g_graphics.message = "DOS_ADAPTER=" + g_graphics.adapter_setting
            + ": kein bekannter Grafikadapter (cga, ega, vga, hercules oder att)";
        break;
    case kGraphicsDriverNotFound:
        g_graphics.message = "Grafiktreiber nicht gefunden (" + g_graphics.driver_file + ")";
        break;
    case kGraphicsInvalidDriver:
        g_graphics.message = "Grafiktreiber kann nicht geladen werden (" + g_graphics.driver_file + ")";
        break;
    case kGraphicsInvalidMode: g_graphics.message = "Grafikmodus nicht vorhanden"; break;
    default: g_graphics.message = "Grafikfehler " + std::to_string(code); break;
    }
    // The pointer holds only until the next call, which rewrites the same string.
    return g_graphics.message.c_str();
}

int getmaxx()
{
    return g_graphics.adapter.width - 1;
}

int getmaxy()
{
    return g_graphics.adapter.height - 1;
}

int getgraphmode()
{
    return g_graphics.mode;
}

void restorecrtmode()
{
    // The library stays initialised, unlike after closegraph, so setgraphmode can bring graphics
    // back.
    screen_leave_graphics();
}

void setgraphmode(int mode)
{
    // Only the detected adapter's own mode passes; a refusal leaves screen and pen as they were.
    if (!g_graphics.initialised || mode != g_graphics.adapter.mode) {
        g_graphics.result = g_graphics.initialised ? kGraphicsInvalidMode : kGraphicsNotInitialised;
        return;
    }
    screen_enter_graphics(g_graphics.adapter.width, g_graphics.adapter.height, g_graphics.display);
    g_graphics.pen_x = 0;
    g_graphics.pen_y = 0;
}

void settextstyle(int font, int direction, int char_size)
{
    g_graphics.font = font;
    g_graphics.direction = direction;
    g_graphics.char_size = char_size;
}

void outtextxy(int x, int y, char const* text)
{
    if (!screen_watched() || text == nullptr)
        return;
    // The size is limited here, not in settextstyle: 0 draws as 1, 25 as 10.
    screen_write_text(x, y, std::clamp(g_graphics.char_size, 1, 10), text);
}

void moveto(int x, int y)
{
    // Any int lies within kLineReach, so held is not needed.
    g_graphics.pen_x = x;
    g_graphics.pen_y = y;
}

// Drawing that nobody sees or keeps is left out; the pen moves all the same.
void lineto(int x, int y)
{
    if (screen_watched())
        screen_draw_line(g_graphics.pen_x, g_graphics.pen_y, x, y);
    // Moved after drawing, because the line starts at the old pen position.
    moveto(x, y);
}

void moverel(int dx, int dy)
{
    // The sum cannot overflow: the pen is within kLineReach and an int adds little to that.
    g_graphics.pen_x = held(g_graphics.pen_x + dx);
    g_graphics.pen_y = held(g_graphics.pen_y + dy);
}

void linerel(int dx, int dy)
{
    // The end point is worked out and held first, so the line drawn and the new pen position
    // agree. From (5,5), linerel(3, 0) draws to (8,5) and leaves the pen there.
    int64_t x = held(g_graphics.pen_x + dx);
    int64_t y = held(g_graphics.pen_y + dy);
    if (screen_watched())
        screen_draw_line(g_graphics.pen_x, g_graphics.pen_y, x, y);
    g_graphics.pen_x = x;
    g_graphics.pen_y = y;
}

int getx()
{
    return as_int(g_graphics.pen_x);
}

int gety()
{
    return as_int(g_graphics.pen_y);
}

void closegraph()
{
    screen_leave_graphics();
    // Adapter, mode and any pending result code survive, so getmaxx and getmaxy still answer for
    // the last adapter.
    g_graphics.initialised = false;
}

}  // namespace platform
