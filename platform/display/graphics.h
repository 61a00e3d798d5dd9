#pragma once

// The graphics library the plot printer draws its preview with, shaped like
// the library it was written for: drivers registered from memory, detection at
// initialisation, a pen with absolute and relative moves and lines, text, and
// the switches between graphics and text mode. It draws into the one
// framebuffer of platform/display/screen.h.

#include <cstdint>

namespace platform {

// A driver image linked into the program, as data of the program: a 32-byte
// header that the library checks before it takes the driver. Bytes 0..3 the
// signature "GDRV", 4..11 the adapter's name (NUL-padded), 12 the driver
// number (1 to 4), 13..30 zero, 31 a check byte that makes the sum of all 32
// bytes 0 modulo 256. Only the built-in adapters exist.
inline constexpr int kDriverImageSize = 32;
struct GraphicsDriverImage {
    uint8_t bytes[kDriverImageSize];
};

extern GraphicsDriverImage cga_driver_image;
extern GraphicsDriverImage egavga_driver_image;
extern GraphicsDriverImage herc_driver_image;
extern GraphicsDriverImage att_driver_image;

// Driver requests (the numbers of the driver images), modes and result
// codes. Each adapter is used in its two-colour mode.
inline constexpr int kDetect = 0;
inline constexpr int kCgaDriver = 1;
inline constexpr int kEgaVgaDriver = 2;
inline constexpr int kHerculesDriver = 3;
inline constexpr int kAttDriver = 4;
inline constexpr int kCgaMode = 0;  // 640 x 200
inline constexpr int kEgaMode = 1;  // 640 x 350
inline constexpr int kVgaMode = 2;  // 640 x 480
inline constexpr int kHerculesMode = 0;  // 720 x 348
inline constexpr int kAttMode = 0;  // 640 x 400
inline constexpr int kGraphicsOk = 0;
inline constexpr int kGraphicsNotInitialised = -1;
inline constexpr int kGraphicsNotDetected = -2;
inline constexpr int kGraphicsDriverNotFound = -3;
inline constexpr int kGraphicsInvalidDriver = -4;
inline constexpr int kGraphicsInvalidMode = -10;

// Font, direction.
inline constexpr int kDefaultFont = 0;  // the built-in 8 x 8 font
inline constexpr int kHorizontal = 0;

// Registers a driver image that is in memory. Returns its driver number
// (positive), or kGraphicsInvalidDriver when the image fails its check (a
// wrong signature or check byte, an unknown driver number); graphresult then
// returns that too.
int registerfarbgidriver(GraphicsDriverImage const& image);

// Initialises graphics. With *graphdriver == kDetect the adapter is
// detected: the one DOS_ADAPTER names, "cga" (640 x 200), "ega" (640 x 350),
// "vga" (640 x 480, also when unset or empty), "hercules" (720 x 348) or
// "att" (640 x 400); *graphdriver and *graphmode are set to its driver and
// mode and the screen switches to graphics mode, cleared, the pen at (0, 0),
// shown on the display of DOS_DISPLAY (platform::detect_display). Another
// DOS_ADAPTER value fails with kGraphicsNotDetected, whose text names the
// variable. A display that is not built in is looked for as a driver file in
// the directory `driver_path` (DOS or host separators; empty: the current
// directory); since driver files cannot be loaded, initialisation then
// fails: *graphdriver is set to the result code (kGraphicsDriverNotFound or
// kGraphicsInvalidDriver), which graphresult returns.
void initgraph(int* graphdriver, int* graphmode, char const* driver_path);

// The result code of the last operation that can fail (kGraphicsOk, or negative),
// reset to kGraphicsOk by the call.
int graphresult();

// The library's text for a result code (ASCII; names the driver file for the
// file errors).
char const* grapherrormsg(int code);

// Largest x and y of the graphics mode (639 and 479 on VGA).
int getmaxx();
int getmaxy();

int getgraphmode();

// Back to the text mode that was active before initgraph; the picture is kept
// by the framebuffer until the next setgraphmode.
void restorecrtmode();

// Graphics mode again: the screen is cleared and the pen goes to (0, 0).
// A mode other than the one initialised sets graphresult to kGraphicsInvalidMode.
void setgraphmode(int mode);

// Selects font, direction and size for outtextxy.
void settextstyle(int font, int direction, int char_size);

// Writes text left-aligned with its top at (x, y) in the built-in 8 x 8 font
// (platform/display/font8x8.h), each character cell 8 pixels wide, times the size;
// what falls off the screen is cut off. Text runs horizontally whatever the
// direction set. The pen does not move. A terminal shows the text as
// characters (platform/display/screen.h).
void outtextxy(int x, int y, char const* text);

// Pen moves and lines in pixels, (0, 0) top left; lines include both end
// points, the pen ends at the end point, pixels off the screen are clipped.
// The pen may stand far off the screen: it is held within 2^40 pixels of it
// (a move beyond stops there), and getx and gety report it within the range
// of an int.
void moveto(int x, int y);
void lineto(int x, int y);
void moverel(int dx, int dy);
void linerel(int dx, int dy);
int getx();
int gety();

// Ends graphics: text mode, the library uninitialised.
void closegraph();

}  // namespace platform
