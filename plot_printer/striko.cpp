#include "plot_printer/striko.h"

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/printer.h"
#include "plot_printer/output.h"
#include "plot_printer/passes.h"
#include "plot_printer/program.h"
#include "plot_printer/raster.h"
#include "plot_printer/reader.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace striko {

platform::Console* console = nullptr;

std::string fill(std::string_view format, std::initializer_list<std::string_view> values)
{
    std::string text;
    auto value = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '%' && i + 1 < format.size() && std::strchr("csd", format[i + 1]) != nullptr
            && value != values.end()) {
            text += *value++;
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

namespace {

constexpr std::string_view kHelp = "Benutzung: STRIKO -i<Input-File> <Parameter>\n"
                                   "<Parameter>\t= '-o<Output-Device>' Ausgabendevice (LPT1..3 oder Filename)\n"
                                   "\t\t\tVoreinstellung: LPT1\n"
                                   "\t\t= '-p' für Seitenvorschub nach Ausgabe\n"
                                   "\t\t= '-b<x>' für Zeichnungsbreite x cm\n"
                                   "\t\t= '-h<x>' für Zeichnungshöhe x cm\n"
                                   "\t\t= '-f<x>' für Größenmultiplikationsfaktor x\n"
                                   "\t\t= '-m' für maximale Größe: 29 cm x 19 cm\n"
                                   "\t\tbei mehreren Größendefinitionen: nur die letzte hat Gültigkeit\n"
                                   "\n"
                                   "Compiler für Plotfiles folgenden Textformats: (Befehle durch CR&LF getrennt)\n"
                                   "- 'H'\t\t=Home='M0,0'\n"
                                   "- 'Mx,y'\tMove absolute (x,y)\n"
                                   "- 'Dx,y'\tDraw absolute (x,y)\n"
                                   "- 'mdx,dy'\tMove relative (x+dx,y+dy)\n"
                                   "- 'ddx,dy'\tDraw relative (x+dx,y+dy)\n"
                                   "- 'Cn'\t\tColor n (gestrichelte Linien, n=0(durchgezogen)...)\n"
                                   "- 'Tn,xxx'\tText xxx mit Höhe n an Cursorposition\n"
                                   "- '>' und '<'\tPush und Pop Pen-Position (nicht geschachtelt)\n"
                                   "- 'Z'\t\tEnd of Plotfile";

constexpr std::string_view kNoInput = "%cKeine Eingabedatei (Plotdatei) angegeben !";
constexpr std::string_view kNoGraphics = "keine Graphik-Hardware bestimmbar !\n%c";
constexpr std::string_view kGraphicsError = "Fehler: %s !\n%c";
constexpr std::string_view kPrinterNotResponding = "Drucker antwortet nicht, sorry\n";
constexpr std::string_view kOutputNotOpened = "Ausgabedevice kann nicht eröffnet werden !\n%c";
constexpr std::string_view kPlotNotOpened = "Plotfile kann nicht eröffnet werden !\n%c";
constexpr std::string_view kBufferError = "buffer open error%c\n";
constexpr std::string_view kScanning = "Moment, ich scanne die Plotdatei auf die Bildgröße...\n";
constexpr std::string_view kTextError = "%cText-Fehler: zweites '\\' fehltin Zeile ";
constexpr std::string_view kExtent = "ok - x=[%d,%d], y=[%d,%d]\n";
constexpr std::string_view kUnknownParameter = "%cUnbekannter Parameter '%s'\n";
constexpr std::string_view kAbortPrompt = " Abbrechen (J/N) ?";
constexpr std::string_view kTooWide = "Warnung: Bild größer als Druckermöglichkeiten !\n%c";
// Refusals of drawings the printer stream cannot carry.
constexpr std::string_view kNoPosition = "Plotdatei enthält keine Stiftposition !\n%c";
constexpr std::string_view kExtentTooLarge = "Bild zu groß: Ausdehnung über 32767 Plot-Einheiten !\n%c";
constexpr std::string_view kBadSize = "Ungültige Größenangabe: Bildbreite oder -höhe wäre 0 !\n%c";
constexpr std::string_view kTooManyDots = "Bild zu groß: über 32767 Druckpunkte breit oder hoch !\n%c";
constexpr std::string_view kNoMemory = "Nicht genug Speicher für eine Druckzeile !\n%c";
constexpr std::string_view kReadError = "Lesefehler in der Plotdatei !\n%c";

constexpr std::string_view kBellText = "\a";
constexpr char const* kDefaultBgiPath = "c:\\gx\\";
constexpr int plotxmax = 2777;
constexpr int plotymax = 4181;
constexpr size_t kReadBufferSize = 256 * 1024;

int16_t xmax = 0, ymax = 0;  // extent, then width - 1 and height - 1

void say(std::string_view text)
{
    console->write(text);
}

[[noreturn]] void fail(std::string_view message)
{
    say(fill(message, {kBellText}));
    end_run(kStatusError);
}

// Reads keys until J or N; J (also the end of input and Ctrl-C) ends the run.
void ask_abort()
{
    say(kAbortPrompt);
    for (;;) {
        int key = console->read_key();
        if (key == platform::kEndOfInput || key == 3)
            end_run(kStatusAborted);
        key = std::toupper(key);
        if (key == 'J')
            end_run(kStatusAborted);
        if (key == 'N')
            return;
    }
}

bool starts_with_lpt(std::string const& name)
{
    return name.size() >= 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'L'
        && std::toupper(static_cast<unsigned char>(name[1])) == 'P'
        && std::toupper(static_cast<unsigned char>(name[2])) == 'T';
}

// A decimal number with optional fraction and exponent; anything else is 0.
double option_number(char const* text)
{
    while (*text == ' ')
        ++text;
    char const* p = text;
    if (*p == '+' || *p == '-')
        ++p;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        ++p;
        digits = true;
    }
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    if (*p == 'e' || *p == 'E') {
        char const* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (std::isdigit(static_cast<unsigned char>(*q))) {
            while (std::isdigit(static_cast<unsigned char>(*q)))
                ++q;
            p = q;
        }
    }
    return std::strtod(std::string(text, p).c_str(), nullptr);
}

// Ceiling of an extended-precision value first rounded to a double.
double ceiling(long double value)
{
    return std::ceil(static_cast<double>(value));
}

// Everything the run holds, given back however the run ends.
struct Holdings {
    PlotStream stream;
    std::FILE* phandle = nullptr;
    bool graphics = false;
    bool port_open = false;

    ~Holdings()
    {
        if (stream.file != nullptr)
            std::fclose(stream.file);
        delete[] stream.buffer;
        if (phandle != nullptr)
            std::fclose(phandle);
        if (port_open)
            platform::printer_flush(port);
        release_band_buffers();
        if (graphics)
            platform::closegraph();
    }
};

int registerdrivers()
{
    for (platform::GraphicsDriverImage const* image :
        {&platform::kCgaDriver, &platform::kEgaVgaDriver, &platform::kHercDriver, &platform::kAttDriver}) {
        if (platform::registerfarbgidriver(*image) < 0)
            return 1;
    }
    return 0;
}

struct Extent {
    int16_t xmin, ymin;
};

// Reads the plot file once for the extent of the drawing: every pen position
// at the end of a command, and the top of every text.
Extent size_scan(PlotStream& stream)
{
    say(kScanning);
    cursor_x = -32768;
    cursor_y = -32768;
    int16_t cursor_x_store = cursor_x, cursor_y_store = cursor_y;
    int16_t xmin = 0, ymin = 0;
    xmax = 0;
    ymax = 0;
    bool first = true;
    char cmd = 0;
    int16_t xval = 0, yval = 0;
    for (;;) {
        char const* txt = getcmd(stream, cmd, xval, yval);
        if (cmd == 'Z')
            break;
        switch (cmd) {
        case 'H': cursor_x = cursor_y = 0; break;
        case 'M':
        case 'D':
            cursor_x = xval;
            cursor_y = yval;
            break;
        case 'm':
        case 'd':
            cursor_x = static_cast<int16_t>(cursor_x + xval);
            cursor_y = static_cast<int16_t>(cursor_y + yval);
            break;
        case '>':
            cursor_x_store = cursor_x;
            cursor_y_store = cursor_y;
            break;
        case '<':
            cursor_x = cursor_x_store;
            cursor_y = cursor_y_store;
            break;
        case 'T': {
            int16_t advance = static_cast<int16_t>(ceiling(0.7 * static_cast<long double>(xval)));
            for (char const* c = txt; *c != '\0'; ++c) {
                if (*c == '\\') {
                    char const* closing = std::strchr(c + 1, '\\');
                    if (closing == nullptr) {
                        say(fill(kTextError, {kBellText}));
                        console->write_dos(cmdstr);
                        say("\n");
                        end_run(kStatusError);
                    }
                    c = closing;
                }
                cursor_x = static_cast<int16_t>(cursor_x + advance);
                int16_t top = static_cast<int16_t>(cursor_y + xval);
                if (top > ymax)
                    ymax = top;
            }
            break;
        }
        default: break;
        }
        if (first) {
            if (cursor_x != -32768 || cursor_y != -32768) {
                first = false;
                xmin = xmax = cursor_x;
                ymin = ymax = cursor_y;
            }
        } else {
            if (cursor_x > xmax)
                xmax = cursor_x;
            if (cursor_y > ymax)
                ymax = cursor_y;
            if (cursor_x < xmin)
                xmin = cursor_x;
            if (cursor_y < ymin)
                ymin = cursor_y;
        }
    }
    if (stream.read_error)
        fail(kReadError);
    if (first)
        fail(kNoPosition);
    return {xmin, ymin};
}

int run_striko(std::span<char const* const> args)
{
    if (args.empty()) {
        say(kHelp);
        return kStatusError;
    }
    inity();

    std::string in_device;
    for (char const* arg : args) {
        if (arg[0] == '-' && (arg[1] == 'i' || arg[1] == 'I'))
            in_device = arg + 2;
    }
    if (in_device.empty())
        fail(kNoInput);
    std::string out_device = "LPT1";
    for (char const* arg : args) {
        if (arg[0] == '-' && (arg[1] == 'o' || arg[1] == 'O'))
            out_device = arg + 2;
    }

    Holdings held;
    char const* bgipath = std::getenv("BGIPATH");
    if (bgipath == nullptr)
        bgipath = kDefaultBgiPath;
    if (registerdrivers() != 0)
        fail(kNoGraphics);
    int g_driver = platform::kDetect;
    int g_mode = 0;
    platform::initgraph(&g_driver, &g_mode, bgipath);
    int g_error = platform::graphresult();
    if (g_error < 0) {
        say(fill(kGraphicsError, {platform::grapherrormsg(g_error), kBellText}));
        end_run(kStatusError);
    }
    held.graphics = true;
    g_xmax = platform::getmaxx();
    g_ymax = platform::getmaxy();
    int graphmode = platform::getgraphmode();
    platform::restorecrtmode();

    if (starts_with_lpt(out_device)) {
        printer = 1;
        port = out_device[3] - '1';
        uint8_t status = platform::printer_initialise(port);
        held.port_open = true;
        if ((status & (platform::kPrinterTimeOut | platform::kPrinterIoError | platform::kPrinterOutOfPaper)) != 0) {
            say(kPrinterNotResponding);
            return kStatusError;
        }
    } else {
        printer = 0;
        port = 0;
        held.phandle = std::fopen(out_device.c_str(), "w+b");
        if (held.phandle == nullptr)
            fail(kOutputNotOpened);
        // Every dev_out call is one write.
        std::setvbuf(held.phandle, nullptr, _IONBF, 0);
    }

    // Every pass reads the file again, so it must be one that can be rewound:
    // not a pipe. A named pipe is refused before it is opened, which would
    // wait for a writer.
    std::error_code error;
    auto kind = std::filesystem::status(in_device, error).type();
    if (kind != std::filesystem::file_type::directory && kind != std::filesystem::file_type::fifo)
        held.stream.file = std::fopen(in_device.c_str(), "rb");
    if (held.stream.file == nullptr || std::fseek(held.stream.file, 0, SEEK_SET) != 0)
        fail(kPlotNotOpened);
    held.stream.buffer = new (std::nothrow) unsigned char[kReadBufferSize];
    if (held.stream.buffer == nullptr)
        fail(kBufferError);
    held.stream.capacity = kReadBufferSize;

    Extent extent = size_scan(held.stream);
    say(fill(kExtent,
        {std::to_string(extent.xmin), std::to_string(xmax), std::to_string(extent.ymin), std::to_string(ymax)}));
    if (xmax - extent.xmin > 32767 || ymax - extent.ymin > 32767)
        fail(kExtentTooLarge);
    xmax = static_cast<int16_t>(xmax - extent.xmin);
    ymax = static_cast<int16_t>(ymax - extent.ymin);
    xmax1 = static_cast<uint16_t>(xmax + 1);
    ymax1 = static_cast<uint16_t>(ymax + 1);
    int16_t ymaxpu = ymax;

    size_factor = 1.0f;
    bool new_page = false;
    for (char const* arg : args) {
        char letter = arg[0] == '-' ? static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1]))) : '\0';
        if (letter == '\0' || std::strchr("BFHIMOP", letter) == nullptr) {
            say(fill(kUnknownParameter, {kBellText, arg}));
            ask_abort();
            continue;
        }
        long double x = option_number(arg + 2);
        switch (letter) {
        case 'B': size_factor = static_cast<float>(x / 2.54 * 360 / xmax1); break;
        case 'H': size_factor = static_cast<float>(x / 2.54 * 360 / ymax1); break;
        case 'F': size_factor = static_cast<float>(x); break;
        case 'M':
            if (static_cast<long double>(ymax1) / plotymax > static_cast<long double>(xmax1) / plotxmax)
                size_factor = static_cast<float>(static_cast<long double>(plotymax) / ymax1);
            else
                size_factor = static_cast<float>(static_cast<long double>(plotxmax) / xmax1);
            break;
        case 'P': new_page = true; break;
        default: break;
        }
    }

    double width = ceiling(static_cast<long double>(size_factor) * xmax1);
    double height = ceiling(static_cast<long double>(size_factor) * ymax1);
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1.0 || height < 1.0)
        fail(kBadSize);
    if (width > 32767.0 || height > 32767.0)
        fail(kTooManyDots);
    xmax1 = static_cast<uint16_t>(width);
    ymax1 = static_cast<uint16_t>(height);
    if (xmax1 > plotxmax) {
        say(fill(kTooWide, {kBellText}));
        ask_abort();
        xmax1 = plotxmax;
    }
    xmax = static_cast<int16_t>(xmax1 - 1);
    ymax = static_cast<int16_t>(ymax1 - 1);

    int buffers = take_band_buffers();
    if (buffers == 0)
        fail(kNoMemory);
    int bands = (ymax1 + kBandRows - 1) / kBandRows;
    maxlineno = bands < buffers ? bands : buffers;

    PassSetup setup {&held.stream, held.phandle, in_device, out_device, graphmode, extent.xmin, extent.ymin, ymaxpu};
    run_passes(setup);
    if (held.stream.read_error)
        fail(kReadError);

    std::fclose(held.stream.file);
    held.stream.file = nullptr;
    send_closing(held.phandle, new_page);
    if (held.phandle != nullptr) {
        int closed = std::fclose(held.phandle);
        held.phandle = nullptr;
        if (closed != 0)
            fail(kWriteError);
    }
    if (held.port_open) {
        held.port_open = false;
        if (!platform::printer_flush(port)) {
            say(kPrinterNotResponding);
            return kStatusError;
        }
    }
    return kStatusDone;
}

}  // namespace

int run(std::span<char const* const> args, platform::Console& the_console)
{
    console = &the_console;
    int status = kStatusError;
    try {
        status = run_striko(args);
    } catch (RunEnd const& end) {
        status = end.status;
    }
    // Messages that could not be written make a completed run a failed one.
    if (!console->flush() && status == kStatusDone)
        status = kStatusError;
    console = nullptr;
    return status;
}

}  // namespace striko
