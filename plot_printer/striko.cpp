#include "plot_printer/striko.h"

#include "platform/console/console.h"
#include "platform/console/program_arguments.h"
#include "platform/display/graphics.h"
#include "platform/files/codepage.h"
#include "platform/files/dos_file.h"
#include "platform/files/failure.h"
#include "platform/printer/printer.h"
#include "platform/process/processors.h"
#include "plot_printer/command_log.h"
#include "plot_printer/output.h"
#include "plot_printer/parsed_blocks.h"
#include "plot_printer/passes.h"
#include "plot_printer/pens.h"
#include "plot_printer/raster.h"
#include "plot_printer/reader.h"
#include "plot_printer/scan.h"
#include "plot_printer/state.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace striko {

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
// The answer to --help: the help text, then what the suite adds to it.
constexpr std::string_view kHelpMore = "\n\n"
                                       "Außerdem:\n"
                                       "- '-o-'\t\tDruckdaten auf die Standardausgabe (Meldungen auf die Standardfehlerausgabe)\n"
                                       "- '--help'\tdiese Hilfe (als einziger Parameter)\n"
                                       "- '--version'\tProgrammversion (als einziger Parameter)\n";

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

constexpr std::string_view kWriteError = "%cSpeichermedium voll oder Schreibfehler !\n";
// Refusals and failures around the output.
constexpr std::string_view kOutputIsPlotFile = "Ausgabedevice ist die Plotdatei selbst !\n%c";
constexpr std::string_view kPortWriteError = "%cSchreibfehler am Drucker %s !\n";
constexpr std::string_view kNegativeSize = "Ungültige Größenangabe: Bildbreite oder -höhe wäre negativ !\n%c";

constexpr std::string_view kStandardOutputName = "-";  // "-o-": the stream on standard output
constexpr std::string_view kStandardOutputShown = "Standardausgabe";  // how the cause line names it
constexpr std::string_view kProgram = "STRIKO";

constexpr std::string_view kBellText = "\a";
constexpr char const* kDefaultBgiPath = "c:\\gx\\";
constexpr int plotxmax = 2777;
constexpr int plotymax = 4181;
// Small enough to stay in the processor's cache beside the band buffers, so
// that the bytes a read copies in are still there when the reader takes them.
constexpr size_t kReadBufferSize = 64 * 1024;
// The commands kept for the passes and the band buffers of a pass share this
// much, so that a run stays small whatever the file's size: the log keeps
// what the bands in use leave of it.
constexpr size_t kKeptMemory = 2048 * 1024;
// Threads stepping the bands of a pass, unless DOS_THREADS says: beyond
// this many, reading the commands for them takes longer than stepping.
constexpr int kMostThreads = 8;

// The bytes the log may keep beside band buffers of this many bytes.
size_t log_room(size_t band_memory)
{
    return band_memory >= kKeptMemory ? 0 : kKeptMemory - band_memory;
}

// Fills the %c, %s and %d of a message, in order, with the given texts (the
// bell as a one-character string for %c).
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

// Set when the run ends before the drawing is printed: the exit status, its
// message already written.
using Ending = std::optional<int>;

// A failure's message goes to standard error.
int fail(platform::Console& console, std::string_view message)
{
    console.write(fill(message, {kBellText}), platform::Channel::Err);
    return kStatusError;
}

// The same for a file or device, with the line that names it and the cause.
int fail(platform::Console& console, std::string_view message, std::string_view file, platform::Cause cause)
{
    fail(console, message);
    console.write(platform::failure_line(kProgram, file, cause), platform::Channel::Err);
    return kStatusError;
}

// Reads keys until J or N; J (also the end of input and Ctrl-C) ends the run.
Ending ask_abort(platform::Console& console)
{
    console.write(kAbortPrompt);
    if (platform::read_yes_no(console, platform::Answer::Yes) == platform::Answer::Yes)
        return kStatusAborted;
    return std::nullopt;
}

bool starts_with_lpt(std::string const& name)
{
    return name.size() >= 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'L'
        && std::toupper(static_cast<unsigned char>(name[1])) == 'P'
        && std::toupper(static_cast<unsigned char>(name[2])) == 'T';
}

// "LPT1 = /dev/lp0 (DOS_LPT1)": the port, the device it stands for, and the
// variable that names another.
std::string port_line(int port)
{
    platform::PrinterPortName const name = platform::printer_port_name(port);
    return "LPT" + std::to_string(port + 1) + " = " + name.device + " (" + name.variable + ")";
}

// A decimal number with optional fraction and exponent; anything else is 0.
// The fraction may follow a decimal comma as well as a point: -b7,5 is the
// 7.5 cm a German user means.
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
    char const* decimal_separator = nullptr;
    if (*p == '.' || *p == ',') {
        decimal_separator = p;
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
    std::string number(text, p);
    if (decimal_separator != nullptr)
        number[static_cast<size_t>(decimal_separator - text)] = '.';
    return std::strtod(number.c_str(), nullptr);
}

// Ceiling of an extended-precision value first rounded to a double.
double ceiling(long double value)
{
    return std::ceil(static_cast<double>(value));
}

// Every pass reads the plot file again, so it must be one that can be
// rewound, not a directory or a named pipe (opening a named pipe would wait
// for a writer).
bool can_be_read_for_every_pass(std::string const& name)
{
    platform::FileKind kind = platform::file_kind(name);
    return kind != platform::FileKind::Directory && kind != platform::FileKind::Fifo;
}

// The command line. Options are read where the run needs them: the names
// first; the sizes and any unknown arguments once the extent is known, as
// their prompts and messages follow the extent's line.
struct Options {
    std::string in_device;
    std::string out_device = "LPT1";
    bool new_page = false;
    char size_letter = 0;  // the last of B, F, H, M; 0: none
    long double size_value = 0;  // its number
    std::vector<char const*> unknown;  // in the order given
};

Options parse_options(std::span<char const* const> args)
{
    Options options;
    for (char const* arg : args) {
        char letter = arg[0] == '-' ? static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1]))) : '\0';
        if (letter == '\0' || std::strchr("BFHIMOP", letter) == nullptr) {
            options.unknown.push_back(arg);
            continue;
        }
        switch (letter) {
        case 'I': options.in_device = arg + 2; break;
        case 'O': options.out_device = arg + 2; break;
        case 'P': options.new_page = true; break;
        default:
            options.size_letter = letter;
            options.size_value = option_number(arg + 2);
            break;
        }
    }
    return options;
}

// The plot file, read through a buffer of its own.
struct PlotFile {
    PlotFile() = default;
    ~PlotFile()
    {
        if (stream.file != nullptr)
            std::fclose(stream.file);
        delete[] stream.buffer;
    }
    PlotFile(PlotFile const&) = delete;
    PlotFile& operator=(PlotFile const&) = delete;

    PlotStream stream;
};

struct GraphicsSession {
    GraphicsSession() = default;
    ~GraphicsSession()
    {
        if (open)
            platform::closegraph();
    }
    GraphicsSession(GraphicsSession const&) = delete;
    GraphicsSession& operator=(GraphicsSession const&) = delete;

    bool open = false;
};

// Everything a run holds; given back, in the reverse order, however it ends.
struct Run {
    Run(platform::Console& the_console, Options the_options)
        : console(the_console)
        , options(std::move(the_options))
    {
    }

    platform::Console& console;
    Options options;
    GraphicsSession graphics;
    Drawing drawing;
    Pass pass;
    Pen pen;
    Device device;
    PlotFile plot;
    CommandLog log {kKeptMemory};
    LineWork line_work;
    std::vector<ScannedBlock> scanned_blocks;  // what the scan knows of the file's blocks
    int threads = platform::usable_threads(kMostThreads);  // the most threads the scan and the passes use
};

int registerdrivers()
{
    for (platform::GraphicsDriverImage const* image : {&platform::cga_driver_image, &platform::egavga_driver_image,
             &platform::herc_driver_image, &platform::att_driver_image}) {
        if (platform::registerfarbgidriver(*image) < 0)
            return 1;
    }
    return 0;
}

// The screen is taken for the preview and left in text mode until the passes.
Ending start_graphics(Run& run)
{
    char const* bgipath = std::getenv("BGIPATH");
    if (bgipath == nullptr)
        bgipath = kDefaultBgiPath;
    if (registerdrivers() != 0)
        return fail(run.console, kNoGraphics);
    int driver = platform::kDetect;
    int mode = 0;
    platform::initgraph(&driver, &mode, bgipath);
    int error = platform::graphresult();
    if (error < 0) {
        run.console.write(fill(kGraphicsError, {platform::grapherrormsg(error), kBellText}), platform::Channel::Err);
        return kStatusError;
    }
    run.graphics.open = true;
    run.drawing.gxmax = platform::getmaxx();
    run.drawing.gymax = platform::getmaxy();
    run.drawing.graphmode = platform::getgraphmode();
    platform::restorecrtmode();
    return std::nullopt;
}

// "-o-", or a name of the file standard output already is (/dev/stdout).
bool stream_to_standard_output(Options const& options)
{
    std::string const& name = options.out_device;
    return !starts_with_lpt(name) && (name == kStandardOutputName || platform::is_standard_output(name));
}

// The stream must not overwrite the plot file it is made from, whatever name
// reaches it: the file itself, another path to it, a hard link, the port's
// device, standard output.
bool output_is_plot_file(Device const& device)
{
    if (device.printer == 1)
        return platform::same_existing_file(platform::printer_port_name(device.port).device, device.in_device);
    if (device.phandle == platform::kDosStandardOutput)
        return platform::is_standard_output(device.in_device);
    return platform::same_existing_file(device.out_device, device.in_device);
}

// The output as the cause line names it.
std::string output_name(Device const& device)
{
    if (device.printer == 1)
        return port_line(device.port);
    if (device.phandle == platform::kDosStandardOutput)
        return std::string(kStandardOutputShown);
    return device.out_device;
}

Ending open_output(Run& run)
{
    Device& device = run.device;
    device.in_device = run.options.in_device;
    device.out_device = run.options.out_device;
    device.printer = starts_with_lpt(device.out_device) ? 1 : 0;
    device.port = device.printer == 1 ? device.out_device[3] - '1' : 0;
    if (stream_to_standard_output(run.options))
        device.phandle = platform::kDosStandardOutput;
    if (output_is_plot_file(device))
        return fail(run.console, kOutputIsPlotFile);

    if (device.printer == 1) {
        uint8_t status = platform::printer_initialise(device.port);
        device.port_open = true;
        if ((status & (platform::kPrinterTimeOut | platform::kPrinterIoError | platform::kPrinterOutOfPaper)) != 0) {
            // A port outside LPT1 to LPT3 stands for no device at all.
            if (platform::printer_port_name(device.port).device.empty())
                return fail(run.console, kPrinterNotResponding);
            platform::Cause cause = platform::Cause::InputOutput;
            if ((status & platform::kPrinterTimeOut) != 0)
                cause = platform::last_failure();
            else if ((status & platform::kPrinterOutOfPaper) != 0)
                cause = platform::Cause::OutOfPaper;
            return fail(run.console, kPrinterNotResponding, port_line(device.port), cause);
        }
        return std::nullopt;
    }
    if (device.phandle == platform::kDosStandardOutput)
        return std::nullopt;
    // Opened for writing only, so that a pipe whose reader has gone fails the
    // write; an existing file keeps its contents until the stream is whole.
    if (open_output_file(device) != 0)
        return fail(run.console, kOutputNotOpened, device.out_device, platform::last_failure());
    return std::nullopt;
}

Ending open_plot_file(Run& run)
{
    PlotStream& stream = run.plot.stream;
    std::string const& name = run.options.in_device;
    platform::FileKind const kind = platform::file_kind(name);
    platform::Cause cause = kind == platform::FileKind::Directory ? platform::Cause::IsDirectory
                                                                   : platform::Cause::NotARegularFile;
    if (can_be_read_for_every_pass(name)) {
        stream.file = std::fopen(name.c_str(), "rb");
        if (stream.file == nullptr)
            cause = platform::cause_of_host_error(errno);
    }
    if (stream.file == nullptr || std::fseek(stream.file, 0, SEEK_SET) != 0)
        return fail(run.console, kPlotNotOpened, name, cause);
    stream.buffer = new (std::nothrow) unsigned char[kReadBufferSize];
    if (stream.buffer == nullptr)
        return fail(run.console, kBufferError);
    stream.capacity = kReadBufferSize;
    return std::nullopt;
}

struct Extent {
    int16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// Reads the plot file once for the extent of the drawing, keeping its
// commands in the log for the passes.
Ending size_scan(Run& run, Extent& extent)
{
    run.console.write(kScanning);
    PlotStream& stream = run.plot.stream;
    int const threads = run.threads;
    ScanPen pen;
    pen.lines_kept = threads > 1;
    // The band buffers of a pass of the drawing seen so far, at the natural
    // size or the given factor, else of a full page.
    char const size_letter = run.options.size_letter;
    long double const factor = size_letter == 'F' ? run.options.size_value : 1;
    LogBudget budget = [size_letter, factor](ScanPen const& seen) {
        long double width = plotxmax, height = plotymax;
        if (size_letter == 0 || size_letter == 'F') {
            width = factor * (seen.xmax - seen.xmin + 1);
            height = factor * (seen.ymax - seen.ymin + 1);
        }
        width = width < 1 ? 1 : width > plotxmax ? plotxmax : width;
        long double bands = std::ceil(height / kBandRows);
        bands = bands < 1 ? 1 : bands > kMaxBands ? kMaxBands : bands;
        return log_room(static_cast<size_t>(6 * std::ceil(width) * bands));
    };
    if (scan_plot_file(stream, run.log, pen, threads, budget, &run.scanned_blocks) == Reading::TextError) {
        run.console.write(fill(kTextError, {kBellText}), platform::Channel::Err);
        run.console.write(platform::plot_text_to_utf8(stream.cmdstr), platform::Channel::Err);
        run.console.write("\n", platform::Channel::Err);
        return kStatusError;
    }
    if (stream.read_error)
        return fail(run.console, kReadError, run.options.in_device, platform::Cause::InputOutput);
    if (pen.first)
        return fail(run.console, kNoPosition);
    pen.lines.finish();
    run.line_work = pen.lines;
    extent = {pen.xmin, pen.ymin, pen.xmax, pen.ymax};
    return std::nullopt;
}

// The extent, the prompts for unknown arguments, then the size in dots.
Ending size_drawing(Run& run)
{
    Extent extent;
    if (Ending end = size_scan(run, extent))
        return end;
    run.console.write(fill(kExtent,
        {std::to_string(extent.xmin), std::to_string(extent.xmax), std::to_string(extent.ymin),
            std::to_string(extent.ymax)}));
    if (extent.xmax - extent.xmin > 32767 || extent.ymax - extent.ymin > 32767)
        return fail(run.console, kExtentTooLarge);
    Drawing& drawing = run.drawing;
    drawing.xmin = extent.xmin;
    drawing.ymin = extent.ymin;
    drawing.ymaxpu = static_cast<int16_t>(extent.ymax - extent.ymin);
    drawing.xmax1 = static_cast<uint16_t>(static_cast<int16_t>(extent.xmax - extent.xmin) + 1);
    drawing.ymax1 = static_cast<uint16_t>(drawing.ymaxpu + 1);

    for (char const* arg : run.options.unknown) {
        run.console.write(fill(kUnknownParameter, {kBellText, arg}));
        if (Ending end = ask_abort(run.console))
            return end;
    }

    drawing.size_factor = 1.0f;
    long double x = run.options.size_value;
    switch (run.options.size_letter) {
    case 'B': drawing.size_factor = static_cast<float>(x / 2.54 * 360 / drawing.xmax1); break;
    case 'H': drawing.size_factor = static_cast<float>(x / 2.54 * 360 / drawing.ymax1); break;
    case 'F': drawing.size_factor = static_cast<float>(x); break;
    case 'M':
        if (static_cast<long double>(drawing.ymax1) / plotymax > static_cast<long double>(drawing.xmax1) / plotxmax)
            drawing.size_factor = static_cast<float>(static_cast<long double>(plotymax) / drawing.ymax1);
        else
            drawing.size_factor = static_cast<float>(static_cast<long double>(plotxmax) / drawing.xmax1);
        break;
    default: break;
    }

    if (drawing.size_factor < 0)
        return fail(run.console, kNegativeSize);
    double width = ceiling(static_cast<long double>(drawing.size_factor) * drawing.xmax1);
    double height = ceiling(static_cast<long double>(drawing.size_factor) * drawing.ymax1);
    if (!(width >= 1.0 && height >= 1.0))
        return fail(run.console, kBadSize);
    // Also a factor too large for a float, which is infinite.
    if (width > 32767.0 || height > 32767.0)
        return fail(run.console, kTooManyDots);
    drawing.xmax1 = static_cast<uint16_t>(width);
    drawing.ymax1 = static_cast<uint16_t>(height);
    if (drawing.xmax1 > plotxmax) {
        run.console.write(fill(kTooWide, {kBellText}));
        if (Ending end = ask_abort(run.console))
            return end;
        drawing.xmax1 = plotxmax;
    }
    return std::nullopt;
}

int print_drawing(Run& run)
{
    Pass& pass = run.pass;
    int buffers = take_band_buffers(run.drawing, pass);
    if (buffers == 0)
        return fail(run.console, kNoMemory);
    int bands = (run.drawing.ymax1 + kBandRows - 1) / kBandRows;
    pass.maxlineno = bands < buffers ? bands : buffers;
    size_t band_memory = static_cast<size_t>(pass.maxlineno) * 2 * static_cast<size_t>(pass.line2);
    keep_at_most(run.log, log_room(band_memory));
    // With threads, a log that does not hold every command is dropped: the
    // thread following the pen would replay it alone in every pass, while
    // the blocks of the file after it are parsed by all of them. Without
    // them, when the first of many passes can pass by more of the file than
    // the log holds: the blocks the scan noted are where the passes find
    // them only when these read the file from its start.
    if (!run.log.complete) {
        int const passes = (bands + pass.maxlineno - 1) / pass.maxlineno;
        bool const passes_by_more = passes > 1
            && passed_by_first(run.drawing, pass.maxlineno, run.scanned_blocks) * ParsedBlocks::kBlockBytes
                >= run.log.resume_offset;
        if (run.threads > 1 || passes_by_more)
            keep_at_most(run.log, 0);
    }

    PlotStream& stream = run.plot.stream;
    Device& device = run.device;
    int const threads = run.threads;
    switch (run_passes(run.drawing, pass, run.pen, device, run.log, stream, threads, &run.line_work, &run.scanned_blocks)) {
    case PassesEnd::Printed: break;
    case PassesEnd::ReadFailed:
        return fail(run.console, kReadError, run.options.in_device, platform::Cause::InputOutput);
    case PassesEnd::WriteFailed: return fail(run.console, kWriteError, output_name(device), platform::last_failure());
    }

    std::fclose(stream.file);
    stream.file = nullptr;
    bool written = send_closing(device, run.options.new_page);
    if (written && device.phandle >= 0 && device.phandle != platform::kDosStandardOutput)
        written = close_output_file(device);
    if (!written)
        return fail(run.console, kWriteError, output_name(device), platform::last_failure());
    if (device.port_open) {
        device.port_open = false;
        if (!platform::printer_flush(device.port)) {
            run.console.write(fill(kPortWriteError, {kBellText, port_line(device.port)}), platform::Channel::Err);
            run.console.write(
                platform::failure_line(kProgram, port_line(device.port), platform::last_failure()), platform::Channel::Err);
            return kStatusError;
        }
    }
    return kStatusDone;
}

int run_striko(std::span<char const* const> args, platform::Console& console)
{
    if (args.empty()) {
        console.write(kHelp);
        return kStatusError;
    }
    static std::string const help = std::string(kHelp) + std::string(kHelpMore);
    if (auto const answered = platform::answer_command_line(
            args, console, {kProgram, help, kStatusError}, platform::OwnArguments::Some))
        return *answered;
    Options options = parse_options(args);
    // Standard output carries the stream: every message goes to standard error.
    if (stream_to_standard_output(options))
        console.move_output_to_error();
    if (options.in_device.empty())
        return fail(console, kNoInput);

    Run run(console, std::move(options));
    inity(run.pass);
    if (Ending end = start_graphics(run))
        return *end;
    if (Ending end = open_output(run))
        return *end;
    if (Ending end = open_plot_file(run))
        return *end;
    if (Ending end = size_drawing(run))
        return *end;
    return print_drawing(run);
}

}  // namespace

int run(std::span<char const* const> args, platform::Console& console)
{
    int status = run_striko(args, console);
    // Messages that could not be written make a completed run a failed one.
    if (!console.flush() && status == kStatusDone) {
        console.write(platform::failure_line(kProgram, kStandardOutputShown, platform::last_failure()),
            platform::Channel::Err);
        status = kStatusError;
    }
    return status;
}

}  // namespace striko
