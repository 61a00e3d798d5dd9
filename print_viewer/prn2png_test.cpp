#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <png.h>
#include <set>
#include <utility>
#include <vector>

#include "print_viewer/page_dots_test.h"
#include "print_viewer/print_stream.h"
#include "testing/pdf_pages.h"
#include "testing/run_program.h"
#include "testing/sanitizers.h"

namespace {

using suite_testing::run_program;
using suite_testing::TempDir;

using print_viewer_testing::Dots;

// A picture read back from a PNG file: its size and its black pixels.
struct Picture {
    bool ok = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Dots black;
};

Picture read_picture(std::string const& path)
{
    Picture picture;
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return picture;
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> grey(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr) == 0)
        return picture;
    picture.ok = true;
    picture.width = image.width;
    picture.height = image.height;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            if (grey[std::size_t {y} * image.width + x] == 0)
                picture.black.insert({x, y});
    return picture;
}

// Two half-bands: rows 0 and 2 in column 1 (column 0 sent blank), then row 1
// in column 2 after a 1/360-inch feed, and the feed to the next band.
std::string const kSmallStream = std::string("\x1C\x5A\x02\x00", 4)  // FS Z, 2 columns
    + std::string("\x00\x00\x00", 3)  // column 0: blank
    + std::string("\xC0\x00\x00", 3)  // column 1: pins 0 and 1
    + std::string("\x0D\x1C\x33\x01\x0D\x0A", 6)  // CR, FS 3 1, CR, LF
    + std::string("\x1C\x5A\x03\x00", 4) + std::string(6, '\0') + std::string("\x80\x00\x00", 3)  // column 2: pin 0
    + std::string("\x0D\x1C\x33\x2F\x0D\x0A", 6)  // CR, FS 3 47, CR, LF
    + std::string("\x1B\x32", 2);  // ESC 2

TEST(Prn2png, WritesThePageAsAPicture)
{
    TempDir dir;
    suite_testing::write_file(dir.file("page.prn"), kSmallStream);
    Dots const expected = {{1, 0}, {1, 2}, {2, 1}};
    struct Case {
        char const* name;
        std::vector<std::string> args;
        std::string input;
    };
    Case const cases[] = {
        {"from a file", {"page.prn", "page.png"}, ""},
        {"from standard input", {"-", "page.png"}, kSmallStream},
        {"through a pipe to standard output", {"-", "-"}, kSmallStream},
        // The temporary picture beside it must fit the file system's limit too.
        {"under a name of 255 bytes", {"page.prn", std::string(251, 'p') + ".png"}, ""},
    };
    std::string first_picture;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result
            = run_program({.executable = PRN2PNG_EXE, .args = c.args, .input = c.input, .cwd = dir.path()});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        std::string const path = dir.file(c.args[1] == "-" ? "from_stdout.png" : c.args[1]);
        if (c.args[1] == "-")
            suite_testing::write_file(path, result.out);
        else
            EXPECT_EQ(result.out, "");
        Picture const picture = read_picture(path);
        ASSERT_TRUE(picture.ok);
        EXPECT_EQ(picture.width, 3u);
        EXPECT_EQ(picture.height, 48u);
        EXPECT_EQ(picture.black, expected);
        // Every way gives the same file.
        std::string const bytes = suite_testing::read_file(path);
        if (first_picture.empty())
            first_picture = bytes;
        EXPECT_EQ(bytes, first_picture);
        std::remove(path.c_str());
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // page.prn alone
}

TEST(Prn2png, ShowsEachPage)
{
    // Two pages, as two jobs of the plot printer's "-p" leave them in a printer
    // file; the second is one dot wide.
    std::string const second_page = std::string("\x1C\x5A\x01\x00\x80\x00\x00", 7);
    std::string const two_pages = kSmallStream + "\x0C\x1B\x40" + second_page + "\x0C\x1B\x40";
    TempDir dir;
    suite_testing::write_file(dir.file("two.prn"), two_pages);
    suite_testing::write_file(dir.file("bad_second.prn"), kSmallStream + "\x0C" + second_page + "x");
    // A sheet fed out blank (60 rows) before the page with the dot.
    suite_testing::write_file(dir.file("blank_first.prn"), "\x0A\x0C" + second_page);
    std::string const note
        = " enthält 2 Seiten; das Bild zeigt die erste (mit %d im Bildnamen wird jede Seite ein eigenes Bild)\n";
    struct Case {
        char const* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string err;
        std::vector<std::pair<std::string, std::uint32_t>> pictures;  // name and width
    };
    Case const cases[] = {
        {"one picture a page", {"two.prn", "page%d.png"}, "", 0, "", {{"page1.png", 3}, {"page2.png", 1}}},
        {"the first page and a note", {"two.prn", "first.png"}, "", 0, "prn2png: »two.prn«" + note, {{"first.png", 3}}},
        {"the first page to standard output", {"-", "-"}, two_pages, 0, "prn2png: Standardeingabe" + note, {{"-", 3}}},
        {"a damaged second page keeps the first picture", {"bad_second.prn", "p%d.png"}, "", 1,
            "prn2png: »bad_second.prn«, Byte 45 (hex 2D): unbekannte Bytefolge 78\n", {{"p1.png", 3}}},
        {"a damaged second page shows no first page", {"bad_second.prn", "p.png"}, "", 1,
            "prn2png: »bad_second.prn«, Byte 45 (hex 2D): unbekannte Bytefolge 78\n", {}},
        {"a blank first page", {"blank_first.prn", "b%d.png"}, "", 0, "", {{"b1.png", 1}, {"b2.png", 1}}},
        {"a blank first page alone", {"blank_first.prn", "b.png"}, "", 0, "prn2png: »blank_first.prn«" + note,
            {{"b.png", 1}}},
        {"a damaged second page leaves no document", {"bad_second.prn", "p.pdf"}, "", 1,
            "prn2png: »bad_second.prn«, Byte 45 (hex 2D): unbekannte Bytefolge 78\n", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result
            = run_program({.executable = PRN2PNG_EXE, .args = c.args, .input = c.input, .cwd = dir.path()});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        if (c.args[1] == "-")
            suite_testing::write_file(dir.file("-"), result.out);
        std::size_t files = 3;  // the streams
        for (auto const& [name, width] : c.pictures) {
            Picture const picture = read_picture(dir.file(name));
            ASSERT_TRUE(picture.ok) << name;
            EXPECT_EQ(picture.width, width) << name;
            std::remove(dir.file(name).c_str());
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), files);
    }
}

TEST(Prn2png, ReportsEveryProblemAndWritesNothing)
{
    std::string const usage = "Aufruf: prn2png [--pdf] <Druckdatei> <Bild.png | Dokument.pdf>\n"
                              "Zeigt eine Datei mit der Ausgabe für einen 24-Nadel-Drucker (wie STRIKO sie\n"
                              "schreibt) als die Seite, die der Drucker drucken würde: ein Schwarzweißbild\n"
                              "im PNG-Format mit 360 × 360 dpi. Mit \"-\" als Druckdatei liest prn2png die\n"
                              "Standardeingabe, mit \"-\" als Bild schreibt es auf die Standardausgabe. Mit %d\n"
                              "im Bildnamen wird jede Seite ein eigenes Bild (%d zählt ab 1). Ein Name auf\n"
                              ".pdf (oder --pdf) gibt ein PDF-Dokument mit jeder Seite in ihrer Papiergröße.\n";
    TempDir dir;
    suite_testing::write_file(dir.file("bad.prn"),
        "\x1B\x32"
        "A");
    suite_testing::write_file(dir.file("short.prn"), std::string("\x0D\x1C\x5A\x02\x00\x80\x00", 7));
    suite_testing::write_file(dir.file("long.prn"), "\x1C\x33\xFF" + std::string(258, '\x0A'));
    suite_testing::write_file(dir.file("wide.prn"), std::string("\x1C\x5A\x01\x20", 4) + std::string(3 * 0x2001, '\0'));
    suite_testing::write_file(dir.file("good.prn"), kSmallStream);
    suite_testing::write_file(dir.file("empty.prn"), "");
    // Feeds, a blank column and a form feed: paper moves, no dot is printed.
    suite_testing::write_file(
        dir.file("blank.prn"), std::string("\x1B\x40\x1C\x5A\x01\x00\x00\x00\x00\x0D\x0A\x0C", 12));
    suite_testing::write_file(dir.file("kept.png"), "old picture");
    struct Case {
        char const* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err;
    };
    Case const cases[] = {
        {"no arguments", {}, "", 2, "", usage},
        {"one argument", {"good.prn"}, "", 2, "", usage},
        {"an option it does not know, named", {"-x", "good.prn", "kept.png"}, "", 2, "",
            "prn2png: unbekannte Option »-x«\n" + usage},
        {"an option in place of a file", {"good.prn", "--png"}, "", 2, "",
            "prn2png: unbekannte Option »--png«\n" + usage},
        {"help", {"--help"}, "", 0, usage, ""},
        {"missing stream", {"missing.prn", "kept.png"}, "", 1, "",
            "prn2png: Kann »missing.prn« nicht lesen: Datei nicht gefunden\n"},
        {"a directory as stream", {".", "kept.png"}, "", 1, "", "prn2png: Kann ».« nicht lesen: ist ein Verzeichnis\n"},
        {"unknown byte", {"bad.prn", "kept.png"}, "", 1, "",
            "prn2png: »bad.prn«, Byte 2 (hex 2): unbekannte Bytefolge 41\n"},
        {"unknown command on standard input", {"-", "kept.png"}, "\x1B\x41", 1, "",
            "prn2png: Standardeingabe, Byte 0 (hex 0): unbekannte Bytefolge 1B 41\n"},
        {"truncated graphics", {"short.prn", "kept.png"}, "", 1, "",
            "prn2png: »short.prn«, Byte 1 (hex 1): Datei endet mitten in der Grafik 1C 5A 02 00: "
            "6 Datenbytes angekündigt, 2 vorhanden\n"},
        {"too long", {"long.prn", "kept.png"}, "", 1, "",
            "prn2png: »long.prn«, Byte 260 (hex 104): 0A führt über 65536 Punktzeilen Seitenlänge hinaus\n"},
        {"too wide", {"wide.prn", "kept.png"}, "", 1, "",
            "prn2png: »wide.prn«, Byte 0 (hex 0): Grafik 1C 5A 01 20 reicht über 8192 Punkte Breite hinaus\n"},
        {"picture in a missing directory", {"good.prn", "none/page.png"}, "", 1, "",
            "prn2png: Kann »none/page.png« nicht anlegen: Pfad nicht gefunden\n"},
        // What a print job stopped before its first band leaves.
        {"an empty stream", {"empty.prn", "kept.png"}, "", 1, "",
            "prn2png: »empty.prn« ist leer: kein Bild geschrieben\n"},
        {"an empty standard input", {"-", "kept.png"}, "", 1, "",
            "prn2png: Standardeingabe ist leer: kein Bild geschrieben\n"},
        {"an empty stream, one picture a page", {"empty.prn", "kept%d.png"}, "", 1, "",
            "prn2png: »empty.prn« ist leer: kein Bild geschrieben\n"},
        {"a stream without a dot", {"blank.prn", "kept.png"}, "", 1, "",
            "prn2png: »blank.prn« druckt keinen einzigen Punkt: kein Bild geschrieben\n"},
        {"a stream without a dot as a document", {"blank.prn", "kept.pdf"}, "", 1, "",
            "prn2png: »blank.prn« druckt keinen einzigen Punkt: kein Bild geschrieben\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result
            = run_program({.executable = PRN2PNG_EXE, .args = c.args, .input = c.input, .cwd = dir.path()});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(suite_testing::read_file(dir.file("kept.png")), "old picture");
        EXPECT_FALSE(suite_testing::file_exists(dir.file("kept.pdf")));
        EXPECT_FALSE(suite_testing::file_exists(dir.file("kept1.png")));
    }
}

// The picture never replaces the printer file being read, whatever name
// reaches it; the file keeps its bytes and nothing else is written.
TEST(Prn2png, NeverWritesOverItsInput)
{
    TempDir dir;
    std::string const two_pages = kSmallStream + "\x0C" + kSmallStream;
    std::map<std::string, std::string> const streams
        = {{"good.prn", kSmallStream}, {"job1.prn", kSmallStream}, {"job2.prn", two_pages}};
    for (auto const& [name, bytes] : streams)
        suite_testing::write_file(dir.file(name), bytes);
    std::filesystem::create_symlink("good.prn", dir.file("link.png"));
    std::filesystem::create_hard_link(dir.file("good.prn"), dir.file("hard.png"));
    std::string const refused = " ist die Druckdatei selbst und wird nicht überschrieben\n";
    struct Case {
        char const* name;
        std::string command;  // "$0" is prn2png
        std::string err;
        std::vector<std::string> pictures;  // written before the refusal
    };
    Case const cases[] = {
        {"the same name", "\"$0\" good.prn good.prn", "prn2png: »good.prn«" + refused, {}},
        {"another path", "\"$0\" good.prn ./good.prn", "prn2png: »./good.prn«" + refused, {}},
        {"a link to it", "\"$0\" good.prn link.png", "prn2png: »link.png«" + refused, {}},
        {"read through a link", "\"$0\" link.png good.prn", "prn2png: »good.prn«" + refused, {}},
        {"a hard link", "\"$0\" good.prn hard.png", "prn2png: »hard.png«" + refused, {}},
        {"as a document", "\"$0\" --pdf good.prn good.prn", "prn2png: »good.prn«" + refused, {}},
        {"page 1 of a pattern", "\"$0\" job1.prn job%d.prn", "prn2png: »job1.prn«" + refused, {}},
        {"page 2 of a pattern", "\"$0\" job2.prn job%d.prn", "prn2png: »job2.prn«" + refused, {"job1.prn"}},
        {"standard input", "\"$0\" - good.prn < good.prn", "prn2png: »good.prn«" + refused, {}},
        {"standard output", "\"$0\" good.prn - >> good.prn", "prn2png: Standardausgabe" + refused, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result
            = run_program({.executable = "/bin/sh", .args = {"-c", c.command, PRN2PNG_EXE}, .cwd = dir.path()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        for (auto const& [name, bytes] : streams) {
            if (std::find(c.pictures.begin(), c.pictures.end(), name) == c.pictures.end()) {
                EXPECT_EQ(suite_testing::read_file(dir.file(name)), bytes) << name;
            }
        }
        for (std::string const& picture : c.pictures)
            EXPECT_TRUE(read_picture(dir.file(picture)).ok) << picture;
        // job1.prn is page 1 of job2.prn: put the stream back for the next case.
        suite_testing::write_file(dir.file("job1.prn"), kSmallStream);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5);
    }
}

// A picture on standard output whose reader has gone is a failed write: a
// message and status 1, not a death by signal. Noise does not compress, so
// the picture is far larger than a pipe holds.
TEST(Prn2png, AReaderThatHasGoneIsAWriteError)
{
    TempDir dir;
    std::string noise = std::string("\x1C\x5A\x00\x20", 4);
    std::uint32_t state = 12345;
    for (int i = 0; i < 3 * 8192; ++i) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>(state >> 24);
    }
    std::string stream;
    for (int band = 0; band < 10; ++band)
        stream += noise + "\x0D\x0A";
    suite_testing::write_file(dir.file("noise.prn"), stream);
    auto const result = run_program({.executable = "/bin/bash",
        .args = {"-c", "\"$0\" noise.prn - | head -c 10 > /dev/null; exit ${PIPESTATUS[0]}", PRN2PNG_EXE},
        .cwd = dir.path(),
        .timeout_seconds = 20});
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "prn2png: Fehler beim Schreiben auf die Standardausgabe: Leser der Pipe beendet\n");
}

TEST(Prn2png, MemoryStaysSmallWhateverTheInput)
{
#if SUITE_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizers map terabytes of shadow memory: a limit on memory means nothing to them";
#endif
    TempDir dir;
    // 2 GB that read as zeros, after one unknown byte: the answer must not wait for them.
    {
        std::ofstream sparse(dir.file("sparse.prn"), std::ios::binary);
        sparse << 'A';
    }
    std::filesystem::resize_file(dir.file("sparse.prn"), std::uintmax_t {2} << 30);
    // A page of 8192 × 24000 dots, larger than the whole limit as a bitmap:
    // 500 bands whose first half-band is black all across.
    std::string band = std::string("\x1C\x5A\x00\x20", 4) + std::string(3 * 8192, '\xFF');
    band += std::string("\x0D\x1C\x33\x01\x0D\x0A\x0D\x1C\x33\x2F\x0D\x0A", 12);
    std::string big_page;
    for (int b = 0; b < 500; ++b)
        big_page += band;
    struct Case {
        char const* name;
        std::string stream;
        std::string picture;
        std::string input;
        int status;
        std::string err;
    };
    Case const cases[] = {
        {"a sparse file of 2 GB", "sparse.prn", "page.png", "", 1,
            "prn2png: »sparse.prn«, Byte 0 (hex 0): unbekannte Bytefolge 41\n"},
        {"an endless stream of zeros", "/dev/zero", "page.png", "", 1,
            "prn2png: »/dev/zero«, Byte 0 (hex 0): unbekannte Bytefolge 00\n"},
        {"a page larger than the limit, through a pipe", "-", "page.png", big_page, 0, ""},
        {"the same page as a document", "-", "page.pdf", big_page, 0, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is on what the program allocates (ulimit -d), not on its
        // address space, which the code of its libraries takes up as well.
        auto const result = run_program({.executable = "/bin/sh",
            .args = {"-c", "ulimit -d 16384 && exec \"$0\" \"$1\" \"$2\"", PRN2PNG_EXE, c.stream, c.picture},
            .input = c.input,
            .cwd = dir.path()});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
    }
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, dir.file("page.png").c_str()), 0);
    EXPECT_EQ(image.width, 8192u);
    EXPECT_EQ(image.height, 24000u);
    png_image_free(&image);
    auto const info = run_program({.executable = "/usr/bin/pdfinfo", .args = {dir.file("page.pdf")}});
    EXPECT_NE(info.out.find("Page size:       1638.4 x 4800 pts"), std::string::npos) << info.out;
}

#ifdef STRIKO_EXE
// The plot printer's stream, decoded: a horizontal and a vertical line of a
// tiny plot land on the rows and columns the plot gives them.
TEST(Prn2png, ShowsWhatThePlotPrinterPrints)
{
    TempDir dir;
    // x from 0 to 100 and y from -50 to 50: 101 × 101 dots at natural size,
    // y turned so that plot y 50 is row 0 and plot y -50 is row 100.
    suite_testing::write_file(dir.file("cross.plt"), "M0,0\r\nD100,0\r\nM50,-50\r\nD50,50\r\nZ\r\n");
    auto const printed = run_program({.executable = STRIKO_EXE,
        .args = {"-icross.plt", "-ocross.prn"},
        .env = {{"DOS_DISPLAY", "none"}},
        .cwd = dir.path()});
    ASSERT_EQ(printed.status, 0) << printed.out << printed.err;

    auto const decoded = print_viewer::decode_print_stream(suite_testing::read_file(dir.file("cross.prn")));
    ASSERT_FALSE(decoded.error.has_value());
    EXPECT_EQ(decoded.page.width, 100u);  // the line's end point (column 100) is not drawn
    EXPECT_EQ(decoded.page.height, 144u);  // three bands of 48 rows
    Dots expected;
    for (std::uint32_t x = 0; x < 100; ++x)
        expected.insert({x, 50});  // plot y 0
    for (std::uint32_t y = 1; y <= 100; ++y)
        expected.insert({50, y});  // drawn upward from row 100; row 0 is its end point
    EXPECT_EQ(print_viewer_testing::dots_of(decoded.page), expected);
}

// Every job sent to a printer port that is a file stays in it; each job's page
// comes out as the picture of that job printed into a file of its own, or
// sent through a pipe.
TEST(Prn2png, ShowsEachJobOfAPrinterFile)
{
    TempDir dir;
    suite_testing::write_file(dir.file("cross.plt"), "M0,0\r\nD100,0\r\nM50,-50\r\nD50,50\r\nZ\r\n");
    suite_testing::write_file(dir.file("line.plt"), "M0,0\r\nD30,60\r\nZ\r\n");
    std::map<std::string, std::optional<std::string>> const env
        = {{"DOS_DISPLAY", "none"}, {"DOS_LPT1", dir.file("lpt1.prn")}};
    for (std::string const job : {"cross", "line"}) {
        for (std::string const& output : {std::string("-oLPT1"), "-o" + job + ".prn"}) {
            auto const printed = run_program(
                {.executable = STRIKO_EXE, .args = {"-i" + job + ".plt", output, "-p"}, .env = env, .cwd = dir.path()});
            ASSERT_EQ(printed.status, 0) << printed.out << printed.err;
        }
        auto const shown
            = run_program({.executable = PRN2PNG_EXE, .args = {job + ".prn", job + ".png"}, .cwd = dir.path()});
        ASSERT_EQ(shown.status, 0) << shown.err;
        // The same job through a pipe gives the same picture.
        auto const piped = run_program({.executable = "/bin/bash",
            .args
            = {"-c", "set -o pipefail; \"$0\" -i$2.plt -o- -p | \"$1\" - piped.png", STRIKO_EXE, PRN2PNG_EXE, job},
            .env = env,
            .cwd = dir.path()});
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, "");
        EXPECT_EQ(suite_testing::read_file(dir.file("piped.png")), suite_testing::read_file(dir.file(job + ".png")));
    }
    auto const shown = run_program({.executable = PRN2PNG_EXE, .args = {"lpt1.prn", "job%d.png"}, .cwd = dir.path()});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(suite_testing::read_file(dir.file("job1.png")), suite_testing::read_file(dir.file("cross.png")));
    EXPECT_EQ(suite_testing::read_file(dir.file("job2.png")), suite_testing::read_file(dir.file("line.png")));
    EXPECT_FALSE(suite_testing::file_exists(dir.file("job3.png")));
}

// The pages of a printer file as one PDF, or one a page: each page is the
// PNG's picture dot for dot, on paper of the picture's size at 360 dpi.
TEST(Prn2png, WritesThePagesAsAPdf)
{
    TempDir dir;
    suite_testing::write_file(dir.file("cross.plt"), "M0,0\r\nD100,0\r\nM50,-50\r\nD50,50\r\nZ\r\n");
    suite_testing::write_file(dir.file("line.plt"), "M0,0\r\nD301,607\r\nZ\r\n");
    for (std::string const job : {"cross", "line"}) {
        auto const printed = run_program({.executable = STRIKO_EXE,
            .args = {"-i" + job + ".plt", "-oLPT1", "-p"},
            .env = {{"DOS_DISPLAY", "none"}, {"DOS_LPT1", dir.file("lpt1.prn")}},
            .cwd = dir.path()});
        ASSERT_EQ(printed.status, 0) << printed.out << printed.err;
    }
    auto const shown = run_program({.executable = PRN2PNG_EXE, .args = {"lpt1.prn", "page%d.png"}, .cwd = dir.path()});
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::vector<Picture> const pictures = {read_picture(dir.file("page1.png")), read_picture(dir.file("page2.png"))};

    struct Case {
        char const* name;
        std::string command;  // "$0" is prn2png
        std::vector<std::pair<std::string, std::vector<std::size_t>>> documents;  // name and its pages' pictures
    };
    Case const cases[] = {
        {"a name ending in .pdf", "\"$0\" lpt1.prn jobs.pdf", {{"jobs.pdf", {0, 1}}}},
        {"the ending in capitals", "\"$0\" lpt1.prn JOBS.PDF", {{"JOBS.PDF", {0, 1}}}},
        {"--pdf to standard output", "\"$0\" --pdf - - < lpt1.prn > piped", {{"piped", {0, 1}}}},
        {"one document a page", "\"$0\" lpt1.prn job%d.pdf", {{"job1.pdf", {0}}, {"job2.pdf", {1}}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result
            = run_program({.executable = "/bin/sh", .args = {"-c", c.command, PRN2PNG_EXE}, .cwd = dir.path()});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        for (auto const& [name, page_pictures] : c.documents) {
            auto const pages = suite_testing::read_pdf_pages(dir.file(name));
            ASSERT_EQ(pages.size(), page_pictures.size()) << name;
            for (std::size_t i = 0; i < pages.size(); ++i) {
                Picture const& picture = pictures[page_pictures[i]];
                char size[64];
                std::snprintf(size, sizeof size, "%g x %g pts", picture.width / 5.0, picture.height / 5.0);
                EXPECT_EQ(pages[i].size, size);
                EXPECT_EQ(suite_testing::dots_within(pages[i], picture.width, picture.height), picture.black);
            }
        }
    }
}
#endif

}  // namespace
