/*
 * Writes small pictures with write_png, decodes them again with libpng itself and compares pixels,
 * header fields and the stored resolution. Other tests look at the file system instead: what a
 * link, a FIFO or an existing file has become after a call, and whether a temporary file remains.
 * Failures are brought about by bad sizes, unusable paths and a lowered file size limit. That
 * limit and the signal handling belong to the whole process, so the test that changes them puts
 * them back before it checks anything.
 */
#include "platform/display/png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testing/noise_rows.h"
#include "testing/run_program.h"

namespace {

using platform::MonoImage;
using platform::PngResult;
using platform::RowLayout;
using platform::SetPixelShows;

// What read_png() found in a file. `ok` is set last, after everything else is filled in, so a test
// must check it before it trusts the other fields.
struct ReadBack {
    bool ok = false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 0;
    int color_type = 0;
    bool has_phys = false;
    png_uint_32 phys_x = 0;
    png_uint_32 phys_y = 0;
    int phys_unit = 0;
    std::vector<std::vector<int>> grey;  // one value a pixel: 0 black, 1 white
};

// libpng's errors longjmp here, so this holds nothing with a destructor.
void read_png_into(std::FILE* file, ReadBack* result)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error in any call below returns here with a non-zero value. The structures are
    // freed and `ok` stays false, which is how the caller learns of a damaged file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_init_io(png, file);
    // Reads the whole file at once. The identity transform leaves the rows as stored, eight pixels
    // to a byte for a 1-bit picture, and the loop below relies on that.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_get_IHDR(
        png, info, &result->width, &result->height, &result->bit_depth, &result->color_type, nullptr, nullptr, nullptr);
    // Gives 0 when the file has no pHYs chunk; the phys fields then keep their zeros.
    result->has_phys = png_get_pHYs(png, info, &result->phys_x, &result->phys_y, &result->phys_unit) != 0;
    png_bytepp rows = png_get_rows(png, info);
    result->grey.resize(result->height);
    // The leftmost pixel is the highest bit: x 9 is in byte 1, shifted right by 7 - 1 = 6. The
    // values are copied because the rows belong to `info` and go with it.
    for (png_uint_32 y = 0; y < result->height; ++y)
        for (png_uint_32 x = 0; x < result->width; ++x)
            result->grey[y].push_back((rows[y][x / 8] >> (7 - x % 8)) & 1);
    png_destroy_read_struct(&png, &info, nullptr);
    result->ok = true;
}

// A file that cannot be opened gives a ReadBack with `ok` false, the same as one that cannot be
// decoded.
ReadBack read_png(std::string const& path)
{
    ReadBack result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return result;
    read_png_into(file, &result);
    std::fclose(file);
    return result;
}

// The names come in whatever order the directory gives them, so a test that expects more than one
// has to sort them first.
std::vector<std::string> names_in(std::string const& directory)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

// 360 / 0.0254 is 14173.2 and rounds down.
static_assert(platform::pixels_per_metre_of_dpi(360) == 14173);
// 72 / 0.0254 is 2834.6 and rounds up; plain truncation would give 2834.
static_assert(platform::pixels_per_metre_of_dpi(72) == 2835);

TEST(Png, PackedBitsOfPrintedDotsComeBackBlack)
{
    // 10 pixels a row, so the second byte of a row has 6 unused bits, set here
    // to show they do not leak into the picture.
    std::vector<std::vector<std::uint8_t>> const rows = {
        {0b1000'0000, 0b0111'1111},  // dots at x 0 and 9
        {0b0101'0101, 0b0011'1111},  // dots at x 1, 3, 5, 7
        {0b0000'0000, 0b1000'0000},  // a dot at x 8
    };
    suite_testing::TempDir dir;
    std::string const path = dir.file("page.png");
    MonoImage image {.width = 10, .height = 3, .pixels_per_metre = 14173};
    image.row = [&](std::uint32_t y) { return rows.at(y).data(); };
    ASSERT_EQ(platform::write_png(path, image), PngResult::Ok);

    ReadBack const back = read_png(path);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.width, 10u);
    EXPECT_EQ(back.height, 3u);
    EXPECT_EQ(back.bit_depth, 1);
    EXPECT_EQ(back.color_type, PNG_COLOR_TYPE_GRAY);
    EXPECT_TRUE(back.has_phys);
    EXPECT_EQ(back.phys_x, 14173u);
    EXPECT_EQ(back.phys_y, 14173u);
    EXPECT_EQ(back.phys_unit, PNG_RESOLUTION_METER);
    // Ink is 0 here, the reverse of the bits handed in. In the first row 0111'1111 is masked to
    // its two used bits, 01, and inverted to 10: x 8 white, x 9 black.
    std::vector<std::vector<int>> const expected = {
        {0, 1, 1, 1, 1, 1, 1, 1, 1, 0},
        {1, 0, 1, 0, 1, 0, 1, 0, 1, 1},
        {1, 1, 1, 1, 1, 1, 1, 1, 0, 1},
    };
    EXPECT_EQ(back.grey, expected);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string> {"page.png"});
}

TEST(Png, BytePerPixelOfLitScreenComesBackWhite)
{
    std::vector<std::vector<std::uint8_t>> const rows = {
        {1, 0, 0}, {0, 7, 0},  // any non-zero byte is set
    };
    suite_testing::TempDir dir;
    std::string const path = dir.file("screen.png");
    // The name is already taken, so the new picture has to replace a file and not just create one.
    suite_testing::write_file(path, "old contents");
    MonoImage image {
        .width = 3, .height = 2, .layout = RowLayout::BytePerPixel, .set_pixel_shows = SetPixelShows::White};
    image.row = [&](std::uint32_t y) { return rows.at(y).data(); };
    ASSERT_EQ(platform::write_png(path, image), PngResult::Ok);

    ReadBack const back = read_png(path);
    ASSERT_TRUE(back.ok);
    // The image gives neither a resolution nor an aspect, so no pHYs chunk is written.
    EXPECT_FALSE(back.has_phys);
    std::vector<std::vector<int>> const expected = {{1, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(back.grey, expected);
}

TEST(Png, APictureNamedThroughALinkReplacesWhatTheLinkNames)
{
    suite_testing::TempDir dir;
    std::filesystem::create_directory(dir.file("pictures"));
    suite_testing::write_file(dir.file("pictures/page.png"), "old picture");
    // The link's text is relative, so it must be resolved from the directory the link is in, not
    // from the working directory.
    std::filesystem::create_symlink("pictures/page.png", dir.file("link.png"));
    std::vector<std::uint8_t> const row = {1, 0};
    MonoImage image {
        .width = 2, .height = 1, .layout = RowLayout::BytePerPixel, .set_pixel_shows = SetPixelShows::White};
    image.row = [&](std::uint32_t) { return row.data(); };
    ASSERT_EQ(platform::write_png(dir.file("link.png"), image), PngResult::Ok);

    // Renaming over the name as given would turn the link into a plain file and leave the old
    // picture where it was.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.png")));
    ReadBack const back = read_png(dir.file("pictures/page.png"));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.grey, (std::vector<std::vector<int>> {{1, 0}}));
    // The temporary file was made beside the target, and is gone.
    EXPECT_EQ(names_in(dir.file("pictures")), std::vector<std::string> {"page.png"});
}

TEST(Png, FailuresLeaveNoFileBehind)
{
    suite_testing::TempDir dir;
    std::uint8_t const blank[1] = {0};
    auto const blank_row = [&](std::uint32_t) { return blank; };
    std::filesystem::create_directory(dir.file("a_directory"));
    suite_testing::write_file(dir.file("kept.png"), "old contents");
    struct Case {
        char const* name;
        std::string path;
        MonoImage image;
        PngResult expected;
    };
    // The bad sizes are refused before any file is made. In a missing directory the temporary file
    // cannot be created. Onto a directory, the picture is written whole beside it and only the
    // final rename fails, hence WriteFailed; the temporary file must then be removed.
    Case const cases[] = {
        {"zero width", dir.file("kept.png"), {.width = 0, .height = 1, .row = blank_row}, PngResult::BadSize},
        {"zero height", dir.file("kept.png"), {.width = 1, .height = 0, .row = blank_row}, PngResult::BadSize},
        {"too wide", dir.file("kept.png"), {.width = platform::kPngMaxSide + 1, .height = 1, .row = blank_row},
            PngResult::BadSize},
        {"no rows", dir.file("kept.png"), {.width = 1, .height = 1}, PngResult::BadSize},
        {"missing directory", dir.file("none/x.png"), {.width = 1, .height = 1, .row = blank_row},
            PngResult::CannotCreate},
        {"onto a directory", dir.file("a_directory"), {.width = 1, .height = 1, .row = blank_row},
            PngResult::WriteFailed},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::write_png(c.path, c.image), c.expected);
    }
    // Checked once after all cases, since they share the directory: a file left by any of them
    // would appear in the list.
    EXPECT_EQ(suite_testing::read_file(dir.file("kept.png")), "old contents");
    auto names = names_in(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"a_directory", "kept.png"}));
}

// A FIFO (like a device) named as the picture is written into, not replaced
// by a plain file.
TEST(Png, WritesIntoAFifoOrDeviceInPlace)
{
    suite_testing::TempDir dir;
    std::string const fifo = dir.file("viewer.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::uint8_t const blank[1] = {0};
    MonoImage const image {.width = 8, .height = 1, .row = [&](std::uint32_t) { return blank; }};
    EXPECT_EQ(platform::write_png(fifo, image), PngResult::CannotCreate);  // no reader: no hang
    // Opened non-blocking, as there is no writer yet and a plain open would wait for one. With
    // this end open, the next write_png can open the FIFO.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Nobody reads until this returns, so the picture has to fit in the pipe's buffer; 8 × 1
    // pixels do easily.
    EXPECT_EQ(platform::write_png(fifo, image), PngResult::Ok);
    char head[8] = {};
    EXPECT_EQ(read(reader, head, sizeof head), 8);
    // A PNG starts with an 8-byte signature that has these letters in bytes 1 to 3.
    EXPECT_EQ(std::string(head + 1, 3), "PNG");
    close(reader);
    struct stat after { };
    ASSERT_EQ(stat(fifo.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string> {"viewer.fifo"});
}

TEST(Png, FullDiskKeepsTheOldPicture)
{
    suite_testing::TempDir dir;
    std::string const path = dir.file("page.png");
    suite_testing::write_file(path, "old picture");
    // 512 × 512 dots of noise need far more than the 4 KB the file size
    // limit leaves: the write fails as on a full disk.
    MonoImage const image {.width = 512, .height = 512, .row = suite_testing::NoiseRows(512)};
    rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that write_png can report.
    auto const old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    PngResult const result = platform::write_png(path, image);
    // Restored before the checks, because the limit would also apply to a file that the test's own
    // output goes to.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(result, PngResult::WriteFailed);
    EXPECT_EQ(suite_testing::read_file(path), "old picture");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string> {"page.png"});
}

}  // namespace
