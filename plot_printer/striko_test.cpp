// STRIKO run as a user runs it: plot files in, printer streams and messages
// out. Expected streams are worked out by hand from the dots each drawing
// sets (row 0 is the top of the drawing, column 0 its left edge). The runs are
// in-process, through run() and a console over fixed keys; the last tests run
// the built program for what only a process shows.

#include "platform/console/console.h"
#include "platform/process/command_line.h"
#include "plot_printer/striko.h"
#include "testing/run_program.h"
#include "testing/scoped_env.h"

#include "testing/plot_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using suite_testing::read_file;
using suite_testing::TempDir;
using suite_testing::write_file;

namespace {

std::string const kSmallSkip = "\r\x1C\x33\x01\r\n";
std::string const kBigSkip = "\r\x1C\x33\x2F\r\n";
std::string const kEmptyBand = kSmallSkip + kBigSkip;
std::string const kEnd = "\x1B\x32";
std::string const kEndPage = "\x0C\x1B\x40";
std::string const kScanning = "Moment, ich scanne die Plotdatei auf die Bildgröße...\n";

// A half-band of n columns (3 bytes each, top pins first), all empty until
// dots are put in.
struct HalfBand {
    std::string bytes;
    explicit HalfBand(int n)
        : bytes(static_cast<size_t>(3 * n), '\0')
    {
    }
    // Sets bit `bit` in byte `byte` (0..2) of each given column.
    HalfBand& dot(std::vector<int> const& columns, int byte, uint8_t bit)
    {
        for (int c : columns)
            bytes[static_cast<size_t>(3 * c + byte)]
                = static_cast<char>(bytes[static_cast<size_t>(3 * c + byte)] | bit);
        return *this;
    }
    // FS Z nL nH and the columns.
    std::string sent() const
    {
        size_t n = bytes.size() / 3;
        return std::string("\x1C\x5A") + static_cast<char>(n & 0xFF) + static_cast<char>(n >> 8) + bytes;
    }
};

std::string band(HalfBand const* first, HalfBand const* second)
{
    return (first ? first->sent() : "") + kSmallSkip + (second ? second->sent() : "") + kBigSkip;
}

std::string empty_bands(int k)
{
    std::string s;
    for (int i = 0; i < k; ++i)
        s += kEmptyBand;
    return s;
}

using Environment = std::map<std::string, std::optional<std::string>>;

struct Result {
    int status;
    std::string out;
    std::string err;
};

// One run of STRIKO with the arguments, keys and variables; the screen kept
// in memory.
Result striko_run(std::vector<std::string> const& args, std::string keys = "", Environment env = {})
{
    env.emplace("DOS_DISPLAY", "none");
    std::list<suite_testing::ScopedEnv> scope;
    for (auto const& [name, value] : env)
        scope.emplace_back(name, value);
    std::vector<char const*> argv;
    for (std::string const& arg : args)
        argv.push_back(arg.c_str());
    platform::Console console(std::move(keys));
    int status = striko::run(argv, console);
    return {status, console.output(), console.output(platform::Channel::Err)};
}

struct Printed {
    int status;
    std::string out;
    std::string err;
    std::string stream;
};

Printed print(std::string const& plot, std::vector<std::string> options, Environment env = {}, std::string input = "")
{
    TempDir dir;
    write_file(dir.file("in.plt"), plot);
    std::vector<std::string> args {"-i" + dir.file("in.plt"), "-o" + dir.file("out.prn")};
    args.insert(args.end(), options.begin(), options.end());
    Result result = striko_run(args, std::move(input), std::move(env));
    std::string stream = suite_testing::file_exists(dir.file("out.prn")) ? read_file(dir.file("out.prn")) : "<none>";
    // However the run ended, nothing of it is left beside the output.
    for (auto const& entry : std::filesystem::directory_iterator(dir.path())) {
        std::string const name = entry.path().filename();
        EXPECT_TRUE(name == "in.plt" || name == "out.prn") << name;
    }
    return {result.status, result.out, result.err, stream};
}

TEST(Striko, PrintsTheStreamOfEachDrawing)
{
    // (0,0)-(10,3): rows 0, 1, 2 are pin 0 of the first half, pin 0 of the
    // second, pin 1 of the first.
    HalfBand l1a = HalfBand(10).dot({0, 1, 2, 3}, 0, 0x80).dot({7, 8, 9}, 0, 0x40);
    HalfBand l1b = HalfBand(7).dot({4, 5, 6}, 0, 0x80);
    // (0,10)-(10,7): row 10 pin 5 and row 8 pin 4 (first half), row 9 pin 4
    // and row 7 pin 3 (second half).
    HalfBand l2a = HalfBand(7).dot({0}, 0, 0x04).dot({4, 5, 6}, 0, 0x08);
    HalfBand l2b = HalfBand(10).dot({1, 2, 3}, 0, 0x08).dot({7, 8, 9}, 0, 0x10);
    // (0,0)-(3,3): y-major, (0,0), (1,1), (2,2).
    HalfBand l3a = HalfBand(3).dot({0}, 0, 0x80).dot({2}, 0, 0x40);
    HalfBand l3b = HalfBand(2).dot({1}, 0, 0x80);
    // 12 steps along row 0; C1: steps 1, 4, 5, 8, 9, 12; C129: every second.
    HalfBand dashed = HalfBand(12).dot({0, 3, 4, 7, 8, 11}, 0, 0x80);
    HalfBand dotted = HalfBand(12).dot({1, 3, 5, 7, 9, 11}, 0, 0x80);
    // Dots (5,50) and (5,51): band 1, row 2, byte 15 of each half, bit 0x40.
    HalfBand dot50 = HalfBand(6).dot({5}, 0, 0x40);
    // Columns 0 to 99 of row 0.
    HalfBand to99 = HalfBand(100).dot({}, 0, 0);
    for (int c = 0; c < 100; ++c)
        to99.dot({c}, 0, 0x80);
    // 'A B', n = 10: frames 6 wide and 10 high (rows 0..10) at columns 0 and
    // 12. Uprights: even rows 0..10 are pins 0..5, odd rows 1..9 pins 0..4.
    HalfBand text_a = HalfBand(19).dot({0, 6, 12, 18}, 0, 0xFC).dot({1, 2, 3, 4, 5, 13, 14, 15, 16, 17}, 0, 0x84);
    HalfBand text_b = HalfBand(19).dot({0, 6, 12, 18}, 0, 0xF8);
    // The 1000 x 500 drawing with one dot at plot (999, 0), the bottom right.
    // Natural size: column 999, row 499 (band 10, r 19: second half, pin 9).
    HalfBand natural = HalfBand(1000).dot({999}, 1, 0x40);
    // Factor 1.4173229: column 1415, row 707 (band 14, r 35: pin 17), 709 rows.
    HalfBand width10 = HalfBand(1416).dot({1415}, 2, 0x40);
    // Factor 2: column 1998, row 998 (band 20, r 38: first half, pin 19), 1000 rows.
    HalfBand factor2 = HalfBand(1999).dot({1998}, 2, 0x10);
    // Factor 2.777: column 2774, row 1385 (band 28, r 41: pin 20), 1389 rows.
    HalfBand maximal = HalfBand(2775).dot({2774}, 2, 0x08);
    // 3000 columns cut to 2777: every column of row 0.
    HalfBand full = HalfBand(2777);
    for (int c = 0; c < 2777; ++c)
        full.dot({c}, 0, 0x80);

    std::string const sized = "M0,0\r\nM999,499\r\nM999,0\r\nD999,0\r\nZ\r\n";
    struct Case {
        char const* name;
        std::string plot;
        std::vector<std::string> options;
        std::string stream;
        std::string input = "";
    };
    Case const cases[] = {
        {"line (0,0)-(10,3)", "M0,3\r\nD10,0\r\nZ\r\n", {}, band(&l1a, &l1b) + kEnd},
        {"line (0,10)-(10,7), extent by a move", "M0,0\r\nD10,3\r\nM0,10\r\nZ\r\n", {}, band(&l2a, &l2b) + kEnd},
        {"line (0,0)-(3,3)", "M0,3\r\nD3,0\r\nZ\r\n", {}, band(&l3a, &l3b) + kEnd},
        {"style C1", "C1\r\nM0,0\r\nD12,0\r\nZ\r\n", {}, band(&dashed, nullptr) + kEnd},
        {"style C129", "C129\r\nM0,0\r\nD12,0\r\nZ\r\n", {}, band(&dotted, nullptr) + kEnd},
        {"style C128 is solid", "C128\r\nM0,0\r\nD100,0\r\nZ\r\n", {}, band(&to99, nullptr) + kEnd},
        {"dots (5,50), (5,51)", "M0,51\r\nM5,1\r\nD5,1\r\nM5,0\r\nD5,0\r\nZ\r\n", {},
            kEmptyBand + band(&dot50, &dot50) + kEnd},
        {"half-band ending at column 99", "M0,0\r\nD100,0\r\nZ\r\n", {}, band(&to99, nullptr) + kEnd},
        {"empty pass of 11 bands", "M0,0\r\nM0,499\r\nZ\r\n", {}, empty_bands(11) + kEnd},
        {"-p", "M0,0\r\nM0,499\r\nZ\r\n", {"-p"}, empty_bands(11) + kEndPage},
        {"text 'A B'", "M0,0\r\nT10,A B\r\nZ\r\n", {}, band(&text_a, &text_b) + kEnd},
        {"named character is one cell", "M0,0\r\nT10,\\phi\\ \\\\\r\nZ\r\n", {}, band(&text_a, &text_b) + kEnd},
        {"1000 x 500 natural", sized, {}, empty_bands(10) + band(nullptr, &natural) + kEnd},
        {"1000 x 500 -b10", sized, {"-b10"}, empty_bands(14) + band(nullptr, &width10) + kEnd},
        {"1000 x 500 -h5", sized, {"-H5"}, empty_bands(14) + band(nullptr, &width10) + kEnd},
        {"1000 x 500 -f2", sized, {"-f2"}, empty_bands(20) + band(&factor2, nullptr) + kEnd},
        {"1000 x 500 -m", sized, {"-m"}, empty_bands(28) + band(nullptr, &maximal) + kEnd},
        {"last size option wins", sized, {"-b10", "-f2"}, empty_bands(20) + band(&factor2, nullptr) + kEnd},
        {"3000 wide, answered N", "M0,0\r\nD3000,0\r\nZ\r\n", {}, band(&full, nullptr) + kEnd, "n"},
        {"no Z line, unterminated last line not drawn", "M0,3\r\nD10,0\r\nD100,100", {}, band(&l1a, &l1b) + kEnd},
        {"nothing after Z", "M0,3\r\nD10,0\r\nZ\r\nD100,100\r\n", {}, band(&l1a, &l1b) + kEnd},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Printed p = print(c.plot, c.options, {}, c.input);
        EXPECT_EQ(p.status, 0) << p.out;
        EXPECT_EQ(p.stream, c.stream);
    }
}

// A text from a Linux editor prints as the same text from DOS: a valid UTF-8
// sequence is one cell; a byte that is not part of one is a cell by itself,
// as it always was.
TEST(Striko, UTF8TextCellsAsCodePage437Cells)
{
    struct Case {
        char const* name;
        std::string text;
        std::string same_as;
    };
    Case const cases[] = {
        {"umlauts and sharp s",
            "H\xc3\xb6he Gr\xc3\xb6\xc3\x9f"
            "e \xc3\x84\xc3\x9c",
            "H\x94he Gr\x94\xe1"
            "e \x8e\x9a"},
        {"Greek letters", "\xcf\x86\xcf\x81\xcf\x83", "\\phi\\\\rho\\\\sigma\\"},
        {"a character code page 437 lacks", "\xe2\x82\xac.", "a."},
        {"a broken sequence: two cells as before", "\xc3x", "ax"},
        {"a lone continuation byte", "\xb6x", "ax"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Printed const utf8 = print("M0,0\r\nT10," + c.text + "\r\nZ\r\n", {});
        Printed const dos = print("M0,0\r\nT10," + c.same_as + "\r\nZ\r\n", {});
        EXPECT_EQ(utf8.status, 0);
        EXPECT_EQ(utf8.out, dos.out);
        EXPECT_EQ(utf8.stream, dos.stream);
    }
}

// The size options take a decimal comma as they take a point.
TEST(Striko, SizeOptionsWithADecimalComma)
{
    std::string const sized = "M0,0\r\nM999,499\r\nM999,0\r\nD999,0\r\nZ\r\n";
    struct Case {
        std::string comma;
        std::string point;
        std::string whole;  // the number cut at the comma: another size
    };
    Case const cases[] = {
        {"-b7,5", "-b7.5", "-b7"},
        {"-H5,25", "-H5.25", "-H5"},
        {"-f1,5", "-f1.5", "-f1"},
        {"-f2,5e-1", "-f0.25", "-f2"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.comma);
        Printed const comma = print(sized, {c.comma});
        EXPECT_EQ(comma.status, 0);
        EXPECT_EQ(comma.stream, print(sized, {c.point}).stream);
        EXPECT_NE(comma.stream, print(sized, {c.whole}).stream);
    }
}

std::string const kHelp = "Benutzung: STRIKO -i<Input-File> <Parameter>\n"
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

TEST(Striko, HelpAndMissingInput)
{
    // --help adds the suite's own options after the help text, which stays as it is.
    std::string const more = "\n\n"
                             "Außerdem:\n"
                             "- '-o-'\t\tDruckdaten auf die Standardausgabe (Meldungen auf die Standardfehlerausgabe)\n"
                             "- '--help'\tdiese Hilfe (als einziger Parameter)\n"
                             "- '--version'\tProgrammversion (als einziger Parameter)\n";
    struct Case {
        char const* name;
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status = 1;
    };
    Case const cases[] = {
        {"no arguments", {}, kHelp, ""},
        {"--help", {"--help"}, kHelp + more, "", 0},
        {"--version", {"--version"}, platform::version_text("STRIKO"), "", 0},
        {"no -i", {"-oout.prn"}, "", "\aKeine Eingabedatei (Plotdatei) angegeben !"},
        {"-i with nothing after it", {"-i", "-f2"}, "", "\aKeine Eingabedatei (Plotdatei) angegeben !"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = striko_run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Striko, MessagesAndStatuses)
{
    std::string const ok = kScanning + "ok - x=[0,10], y=[0,3]\n";
    std::string const line = "M0,3\r\nD10,0\r\nZ\r\n";
    struct Case {
        char const* name;
        std::string plot;
        std::vector<std::string> options;
        std::string input;
        std::string out;
        std::string err;  // the failures' messages
        int status;
        std::string stream;  // "*": any stream; "<none>": no file was made
    };
    Case const cases[] = {
        {"text without its second backslash", "M0,0\r\nT10,ab\\c\r\nZ\r\n", {}, "", kScanning,
            "\aText-Fehler: zweites '\\' fehltin Zeile T10,ab\\c\n", 1, "<none>"},
        {"the line quoted: UTF-8 as it is, other bytes from code page 437", "M0,0\r\nT10,H\xc3\xb6he \x94\\\r\nZ\r\n",
            {}, "", kScanning, "\aText-Fehler: zweites '\\' fehltin Zeile T10,Höhe ö\\\n", 1, "<none>"},
        {"unknown parameter, answered N", line, {"-x", "5"}, "aqn n",
            ok + "\aUnbekannter Parameter '-x'\n Abbrechen (J/N) ?\aUnbekannter Parameter '5'\n Abbrechen (J/N) ?", "",
            0, "*"},
        {"unknown parameter, answered J", line, {"-x"}, "j", ok + "\aUnbekannter Parameter '-x'\n Abbrechen (J/N) ?", "",
            3, "<none>"},
        {"unknown parameter, end of input", line, {"-x"}, "", ok + "\aUnbekannter Parameter '-x'\n Abbrechen (J/N) ?",
            "", 3, "<none>"},
        {"too wide, answered J", "M0,0\r\nD3000,0\r\nZ\r\n", {}, "J",
            kScanning
                + "ok - x=[0,3000], y=[0,0]\nWarnung: Bild größer als Druckermöglichkeiten !\n\a Abbrechen (J/N) ?",
            "", 3, "<none>"},
        {"no pen position", "C5\r\nZ\r\n", {}, "", kScanning, "Plotdatei enthält keine Stiftposition !\n\a", 1, "<none>"},
        {"extent over 32767 plot units", "M-20000,0\r\nM20000,0\r\nZ\r\n", {}, "",
            kScanning + "ok - x=[-20000,20000], y=[0,0]\n", "Bild zu groß: Ausdehnung über 32767 Plot-Einheiten !\n\a", 1,
            "<none>"},
        {"-f0", line, {"-f0"}, "", ok, "Ungültige Größenangabe: Bildbreite oder -höhe wäre 0 !\n\a", 1, "<none>"},
        {"-bx", line, {"-bx"}, "", ok, "Ungültige Größenangabe: Bildbreite oder -höhe wäre 0 !\n\a", 1, "<none>"},
        {"-f-1", line, {"-f-1"}, "", ok, "Ungültige Größenangabe: Bildbreite oder -höhe wäre negativ !\n\a", 1, "<none>"},
        {"-f1e39, not finite", line, {"-f1e39"}, "", ok, "Bild zu groß: über 32767 Druckpunkte breit oder hoch !\n\a",
            1, "<none>"},
        {"-h300, over 32767 rows", "M0,0\r\nM999,499\r\nZ\r\n", {"-h300"}, "",
            kScanning + "ok - x=[0,999], y=[0,499]\n", "Bild zu groß: über 32767 Druckpunkte breit oder hoch !\n\a", 1, "<none>"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Printed p = print(c.plot, c.options, {}, c.input);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.out, c.out);
        EXPECT_EQ(p.err, c.err);
        if (c.stream != "*") {
            EXPECT_EQ(p.stream, c.stream);
        }
    }
}

// Each failure's message on standard error, then the line that names the
// file or the port and the cause.
TEST(Striko, FailuresOfTheSurroundings)
{
    TempDir dir;
    std::string plot = dir.file("in.plt");
    write_file(plot, "M0,3\r\nD10,0\r\nZ\r\n");
    write_file(dir.file("EGA.DRV"), "not a driver");
    std::string const ok = kScanning + "ok - x=[0,10], y=[0,3]\n";
    std::string const port = "LPT1 = " + dir.file("no/such/port") + " (DOS_LPT1)";
    struct Case {
        char const* name;
        std::vector<std::string> args;
        Environment env;
        std::string out;
        std::string err;
    };
    Case const cases[] = {
        {"driver not built in, no file", {"-i" + plot, "-o" + dir.file("nul.prn")},
            {{"DOS_DISPLAY", "HERCMONO"}, {"BGIPATH", dir.path()}}, "",
            "Fehler: Grafiktreiber nicht gefunden (" + dir.path() + "/HERCMONO) !\n\a"},
        {"driver file that cannot be loaded", {"-i" + plot, "-o" + dir.file("nul.prn")},
            {{"DOS_DISPLAY", "EGA.DRV"}, {"BGIPATH", dir.path() + "/"}}, "",
            "Fehler: Grafiktreiber kann nicht geladen werden (" + dir.path() + "/EGA.DRV) !\n\a"},
        {"printer port cannot be opened", {"-i" + plot}, {{"DOS_LPT1", dir.file("no/such/port")}}, "",
            "Drucker antwortet nicht, sorry\nSTRIKO: " + port + ": Datei nicht gefunden\n"},
        {"no such port LPT4", {"-i" + plot, "-oLPT4"}, {}, "", "Drucker antwortet nicht, sorry\n"},
        {"printer port fails while printing", {"-i" + plot, "-olpt1"}, {{"DOS_LPT1", "/dev/full"}}, ok,
            "\aSchreibfehler am Drucker LPT1 = /dev/full (DOS_LPT1) !\n"
            "STRIKO: LPT1 = /dev/full (DOS_LPT1): Speichermedium voll\n"},
        {"output cannot be created", {"-i" + plot, "-o" + dir.file("no/out.prn")}, {}, "",
            "Ausgabedevice kann nicht eröffnet werden !\n\aSTRIKO: " + dir.file("no/out.prn") + ": Pfad nicht gefunden\n"},
        {"plot file cannot be opened", {"-i" + dir.file("none.plt"), "-o" + dir.file("out.prn")}, {}, "",
            "Plotfile kann nicht eröffnet werden !\n\aSTRIKO: " + dir.file("none.plt") + ": Datei nicht gefunden\n"},
        {"plot file is a directory", {"-i" + dir.path(), "-o" + dir.file("out.prn")}, {}, "",
            "Plotfile kann nicht eröffnet werden !\n\aSTRIKO: " + dir.path() + ": ist ein Verzeichnis\n"},
        {"plot file that fails to read", {"-i/proc/self/mem", "-o" + dir.file("out.prn")}, {}, kScanning,
            "Lesefehler in der Plotdatei !\n\aSTRIKO: /proc/self/mem: Ein-/Ausgabefehler\n"},
        {"output medium full", {"-i" + plot, "-o/dev/full"}, {}, ok,
            "\aSpeichermedium voll oder Schreibfehler !\nSTRIKO: /dev/full: Speichermedium voll\n"},
        {"not even one band buffer", {"-i" + plot, "-o" + dir.file("out.prn")}, {{"DOS_MEMORY", "65"}}, ok,
            "Nicht genug Speicher für eine Druckzeile !\n\a"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = striko_run(c.args, "", c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Striko, PrinterPortReceivesTheStream)
{
    // A port that is a plain file accumulates jobs.
    TempDir dir;
    write_file(dir.file("in.plt"), "M0,0\r\nM0,499\r\nZ\r\n");
    write_file(dir.file("port"), "earlier job");
    Result r = striko_run({"-i" + dir.file("in.plt"), "-oLpT2", "-p"}, "", {{"DOS_LPT2", dir.file("port")}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir.file("port")), "earlier job" + empty_bands(11) + kEndPage);
}

TEST(Striko, ManyPassesPrintWhatOnePassPrints)
{
    // A solid-line star and frame 301 x 301 dots, crossing all 7 bands; a band
    // buffer is 6 * 301 = 1806 bytes, so 4000 bytes hold 2 bands a pass.
    std::string plot = "H\r\nD300,300\r\nM0,300\r\nD300,0\r\nd-300,0\r\nd0,300\r\nD300,300\r\nD300,0\r\n"
                       "M150,0\r\nD150,300\r\nM0,150\r\nD300,150\r\nM10,0\r\nD290,300\r\nM0,37\r\nT20,AB\r\nZ\r\n";
    Printed one = print(plot, {});
    Printed many = print(plot, {}, {{"DOS_MEMORY", "4000"}});
    Printed three = print(plot, {}, {{"DOS_MEMORY", "6K"}});
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(many.status, 0);
    ASSERT_EQ(three.status, 0);
    EXPECT_GT(one.stream.size(), 7 * 12u);
    EXPECT_EQ(many.stream, one.stream);
    EXPECT_EQ(three.stream, one.stream);
}

TEST(Striko, EveryThreadCountPrintsWhatOneThreadPrints)
{
    // Regions of short relative lines, dashed and dotted, with texts and the
    // saved position, each region a few rows high, from the bottom of the
    // drawing to its top, and lines after the end marker. About 400 KB: the file is read in several blocks,
    // and in passes of a few bands most blocks lie wholly above or below a
    // pass.
    std::string regions = "H\r\n>\r\n";
    suite_testing::PlotNumbers next(1990);
    for (int region = 0; region < 120; ++region) {
        int const y = region * 25;
        regions += "M" + std::to_string(next(500)) + "," + std::to_string(y) + "\r\nC" + std::to_string(next(2) * 129 + next(4)) + "\r\n";
        for (int i = 0; i < 400; ++i) {
            int const kind = next(20);
            if (kind < 12)
                regions += "d" + std::to_string(next(19) - 9) + "," + std::to_string(next(7) - 3) + "\r\n";
            else if (kind < 14)
                regions += ">\r\n";
            else if (kind < 15)
                regions += "<\r\n";
            else if (kind < 18)
                regions += "D" + std::to_string(next(600)) + "," + std::to_string(y + next(20)) + "\r\n";
            else
                regions += "T" + std::to_string(5 + next(15)) + ",a \\phi\\\r\n";
        }
    }
    // Nothing after the end marker is read, also where the marker's block is
    // skipped: more lines after it than a block holds.
    regions += "Z\r\n";
    for (int i = 0; i < 10'000; ++i)
        regions += "D0,0\r\nD600,3000\r\n";
    EXPECT_GT(regions.size(), 300'000u);
    struct Case {
        char const* name;
        std::string plot;
        Environment env;
        int status;
    };
    Case const cases[] = {
        {"star, one pass", "H\r\nD300,300\r\nM0,300\r\nD300,0\r\nC3\r\nd-300,0\r\nd0,300\r\nZ\r\n", {}, 0},
        {"regions, one pass", regions, {}, 0},
        {"regions, in passes of 120 KB", regions, {{"DOS_MEMORY", "120K"}}, 0},
        {"regions, in passes of 20 KB", regions, {{"DOS_MEMORY", "20K"}}, 0},
        {"a text error", "M0,0\r\nD5,5\r\nT20,ab\\phi\r\n", {}, 1},
    };
    for (Case const& c : cases) {
        Environment env = c.env;
        env["DOS_THREADS"] = "1";
        Printed const one = print(c.plot, {}, env);
        EXPECT_EQ(one.status, c.status) << c.name << ": " << one.out;
        for (char const* threads : {"2", "3", "8"}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
            env["DOS_THREADS"] = threads;
            Printed const many = print(c.plot, {}, env);
            EXPECT_EQ(many.status, one.status);
            EXPECT_EQ(many.out, one.out);
            EXPECT_TRUE(many.stream == one.stream);
        }
    }

    // The screen of every pass, drawn while the threads step the bands, is
    // the screen of one thread. One file name for all runs: the panel shows
    // it. The pictures are counted on from run to run in one process.
    TempDir dir;
    write_file(dir.file("in.plt"), regions);
    auto screens = [&dir](char const* threads) {
        std::filesystem::remove_all(dir.file("shots"));
        std::filesystem::create_directory(dir.file("shots"));
        Result const result = striko_run({"-i" + dir.file("in.plt"), "-o" + dir.file("out.prn")}, "",
            {{"DOS_THREADS", threads}, {"DOS_MEMORY", "120K"}, {"DOS_SCREENSHOT", dir.file("shots/%d.png")}});
        EXPECT_EQ(result.status, 0);
        std::map<int, std::string> pictures;
        for (auto const& entry : std::filesystem::directory_iterator(dir.file("shots")))
            pictures[std::stoi(entry.path().stem().string())] = read_file(entry.path().string());
        std::vector<std::string> taken {read_file(dir.file("out.prn"))};
        for (auto const& [number, picture] : pictures)
            taken.push_back(picture);
        return taken;
    };
    std::vector<std::string> const one_thread = screens("1");
    EXPECT_EQ(one_thread.size(), 1u + 3u);  // the stream and three passes
    EXPECT_TRUE(screens("3") == one_thread);
}

// ---- The built program ----

TEST(StrikoProgram, PrintsIntoAFile)
{
    TempDir dir;
    write_file(dir.file("in.plt"), "M0,0\r\nM0,499\r\nZ\r\n");
    auto r = suite_testing::run_program({.executable = STRIKO_EXE,
        .args = {"-i" + dir.file("in.plt"), "-o" + dir.file("out.prn"), "-p"},
        .env = {{"DOS_DISPLAY", "none"}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kScanning + "ok - x=[0,0], y=[0,499]\n");
    EXPECT_EQ(read_file(dir.file("out.prn")), empty_bands(11) + kEndPage);
}

// Plot files that only a process can be given: its own standard input, and a
// named pipe, which must be refused without waiting for a writer.
TEST(StrikoProgram, PlotFilesThatCannotBeReadForEveryPass)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.plt").c_str(), 0600), 0);
    for (std::string const& plot : {std::string("/dev/stdin"), dir.file("pipe.plt")}) {
        SCOPED_TRACE(plot);
        auto r = suite_testing::run_program({.executable = STRIKO_EXE,
            .args = {"-i" + plot, "-o" + dir.file("out.prn")},
            .input = "M0,0\r\nZ\r\n",
            .env = {{"DOS_DISPLAY", "none"}},
            .timeout_seconds = 10});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Plotfile kann nicht eröffnet werden !\n\aSTRIKO: " + plot + ": ist keine gewöhnliche Datei\n");
    }
}

// Runs that used to lose a file or hang: each leaves every file as it should
// be, checked byte by byte afterwards. Each command runs in bash with STRIKO
// as $0, in a directory of its own files.
TEST(StrikoProgram, NoRunLosesAFileOrHangs)
{
    TempDir dir;
    std::string const plot = "M0,3\r\nD10,0\r\nZ\r\n";
    std::string const earlier = "earlier stream";
    write_file(dir.file("small.plt"), "M0,0\r\nM0,499\r\nZ\r\n");
    write_file(dir.file("wide.plt"), "M0,0\r\nD3000,0\r\nZ\r\n");
    // A diagonal across 2777 × 4000 dots: far more stream than a pipe holds.
    write_file(dir.file("big.plt"), "M0,0\r\nD2776,4000\r\nZ\r\n");
    std::filesystem::create_directory(dir.file("sub"));
    auto const big = suite_testing::run_program({.executable = STRIKO_EXE,
        .args = {"-ibig.plt", "-obig.prn"},
        .env = {{"DOS_DISPLAY", "none"}},
        .cwd = dir.path()});
    ASSERT_EQ(big.status, 0);
    std::string const big_start = read_file(dir.file("big.prn")).substr(0, 80);

    std::string const ok = kScanning + "ok - x=[0,10], y=[0,3]\n";
    std::string const small_ok = kScanning + "ok - x=[0,0], y=[0,499]\n";
    std::string const big_ok = kScanning + "ok - x=[0,2776], y=[0,4000]\n";
    std::string const same = "Ausgabedevice ist die Plotdatei selbst !\n\a";
    std::string const write_error
        = "\aSpeichermedium voll oder Schreibfehler !\nSTRIKO: Standardausgabe: Leser der Pipe beendet\n";
    struct Case {
        char const* name;
        std::string command;
        std::string input;
        int status;
        std::string out;
        std::string err;
        std::string file;  // checked afterwards
        std::string bytes;
    };
    Case const cases[] = {
        {"the plot file as output", "\"$0\" -ic.plt -oc.plt", "", 1, "", same, "c.plt", plot},
        {"the plot file through another path", "\"$0\" -ic.plt -osub/../c.plt", "", 1, "", same, "c.plt", plot},
        {"the plot file through a hard link", "\"$0\" -ic.plt -olink.plt", "", 1, "", same, "c.plt", plot},
        {"the plot file as the printer port", "DOS_LPT2=link.plt \"$0\" -ic.plt -oLPT2", "", 1, "", same, "c.plt",
            plot},
        {"the plot file as standard output", "\"$0\" -ic.plt -o- >> c.plt", "", 1, "", same, "c.plt", plot},
        {"a missing plot file", "\"$0\" -ityping.plt -okeep.prn", "", 1, "",
            "Plotfile kann nicht eröffnet werden !\n\aSTRIKO: typing.plt: Datei nicht gefunden\n", "keep.prn", earlier},
        {"a size that is no number", "\"$0\" -ic.plt -okeep.prn -bx", "", 1, ok,
            "Ungültige Größenangabe: Bildbreite oder -höhe wäre 0 !\n\a", "keep.prn", earlier},
        {"J at the width prompt", "\"$0\" -iwide.plt -okeep.prn", "J", 3,
            kScanning
                + "ok - x=[0,3000], y=[0,0]\nWarnung: Bild größer als Druckermöglichkeiten !\n\a Abbrechen (J/N) ?",
            "", "keep.prn", earlier},
        {"J for an unknown parameter", "\"$0\" -ic.plt -okeep.prn -q", "j", 3,
            ok + "\aUnbekannter Parameter '-q'\n Abbrechen (J/N) ?", "", "keep.prn", earlier},
        {"a port that cannot be opened says which device it tried", "DOS_LPT1=no/port \"$0\" -ic.plt", "", 1,
            "", "Drucker antwortet nicht, sorry\nSTRIKO: LPT1 = no/port (DOS_LPT1): Datei nicht gefunden\n", "c.plt", plot},
        {"-o- into a file", "\"$0\" -ismall.plt -o- -p > keep.prn", "", 0, "", small_ok, "keep.prn",
            empty_bands(11) + kEndPage},
        {"-o- with the terminal display asked for: no picture in the stream",
            "DOS_DISPLAY=terminal \"$0\" -ismall.plt -o- -p > keep.prn", "", 0, "", small_ok, "keep.prn",
            empty_bands(11) + kEndPage},
        {"-o naming standard output", "\"$0\" -ismall.plt -o/dev/stdout -p > keep.prn", "", 0, "", small_ok, "keep.prn",
            empty_bands(11) + kEndPage},
        {"-o naming the file standard output is", "\"$0\" -ismall.plt -okeep.prn -p >> keep.prn", "", 0, "", small_ok,
            "keep.prn", earlier + empty_bands(11) + kEndPage},
        {"-o- into a pipe whose reader has gone", "\"$0\" -ibig.plt -o- | head -c 80 > keep.prn; exit ${PIPESTATUS[0]}",
            "", 1, "", big_ok + write_error, "keep.prn", big_start},
        {"/dev/stdout into a pipe whose reader has gone",
            "\"$0\" -ibig.plt -o/dev/stdout | head -c 80 > keep.prn; exit ${PIPESTATUS[0]}", "", 1, "",
            big_ok + write_error, "keep.prn", big_start},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("c.plt"), plot);
        std::filesystem::remove(dir.file("link.plt"));
        std::filesystem::create_hard_link(dir.file("c.plt"), dir.file("link.plt"));
        write_file(dir.file("keep.prn"), earlier);
        auto r = suite_testing::run_program({.executable = "/bin/bash",
            .args = {"-c", c.command, STRIKO_EXE},
            .input = c.input,
            .env = {{"DOS_DISPLAY", "none"}},
            .cwd = dir.path(),
            .timeout_seconds = 20});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(dir.file(c.file)), c.bytes);
    }
}

TEST(StrikoProgram, PromptOnATerminal)
{
    // Keys arrive one at a time, without echo; lower case counts as upper.
    TempDir dir;
    write_file(dir.file("in.plt"), "M0,0\r\nD10,0\r\nZ\r\n");
    auto r = suite_testing::run_program({.executable = STRIKO_EXE,
        .args = {"-i" + dir.file("in.plt"), "-o" + dir.file("out.prn"), "-q"},
        .input = "xj",
        .env = {{"DOS_DISPLAY", "none"}},
        .stdin_kind = suite_testing::Stdin::TerminalKeys});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("Unbekannter Parameter '-q'"), std::string::npos) << r.out;
    EXPECT_FALSE(suite_testing::file_exists(dir.file("out.prn")));
}

TEST(StrikoProgram, ConsoleThatCannotBeWrittenFailsTheRun)
{
    TempDir dir;
    write_file(dir.file("in.plt"), "M0,0\r\nD10,0\r\nZ\r\n");
    write_file(dir.file("run.sh"), std::string("exec ") + STRIKO_EXE + " -iin.plt -oout.prn >/dev/full\n");
    auto r = suite_testing::run_program(
        {.executable = "/bin/sh", .args = {"run.sh"}, .env = {{"DOS_DISPLAY", "none"}}, .cwd = dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "STRIKO: Standardausgabe: Speichermedium voll\n");
}

}  // namespace
