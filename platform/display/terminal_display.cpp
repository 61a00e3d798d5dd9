#include "platform/display/terminal_display.h"

#include "platform/display/sixel.h"
#include "platform/files/descriptor_io.h"
#include "platform/process/process.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

// Alternate screen on, cursor hidden, screen cleared, cursor home.
constexpr char kEnter[] = "\x1B[?1049h\x1B[?25l\x1B[2J\x1B[H";
// Cursor shown, normal screen with its contents and cursor back.
constexpr char kLeave[] = "\x1B[?25h\x1B[?1049l";
constexpr char kClear[] = "\x1B[2J";

// The descriptor whose terminal shows the alternate screen, or -1. Read by
// signal handlers.
volatile sig_atomic_t g_alternate_fd = -1;

// A terminal that does not tell its cell size in pixels is taken to have
// cells of this size, the most common one.
constexpr int kGuessedCellWidth = 10;
constexpr int kGuessedCellHeight = 20;

int64_t now_ms()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

int64_t precise_now_us()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// A paint that takes long (a big sixel image, a slow terminal that keeps the
// writes waiting) is followed by a pause this many times as long, so that
// showing the picture never takes more than about a thirtieth of the run.
constexpr int64_t kPauseAfterPaint = 30;

void append_position(std::string& out, int row, int column)  // from 0
{
    out += "\x1B[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(column + 1);
    out += 'H';
}

void append_utf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The characters of a text, one cell each: a UTF-8 sequence is its
// character; a control character or a byte that is not UTF-8 shows as '?',
// so that nothing in a text can steer the terminal.
std::vector<uint32_t> characters_of(std::string_view text)
{
    std::vector<uint32_t> characters;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t code = length == 1 ? byte : length == 2 ? byte & 0x1Fu : length == 3 ? byte & 0x0Fu : byte & 0x07u;
        bool valid = length != 0 && i + static_cast<size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3Fu);
        }
        uint32_t const least[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
        characters.push_back(valid && !control ? code : uint32_t {'?'});
        i += valid ? static_cast<size_t>(length) : 1;
    }
    return characters;
}

}  // namespace

TerminalDisplay::TerminalDisplay(int fd, TerminalPicture picture, int cell_width, int cell_height)
    : m_fd(fd)
    , m_picture(picture)
    , m_told_cell_width(cell_width)
    , m_told_cell_height(cell_height)
{
}

void TerminalDisplay::restore_terminal_now()
{
    int fd = g_alternate_fd;
    if (fd < 0)
        return;
    g_alternate_fd = -1;
    write_all(fd, {kLeave, sizeof kLeave - 1});
}

void TerminalDisplay::enter()
{
    m_broken = false;
    m_active = true;
    m_drawn = false;
    m_fitted = m_fitted && g_alternate_fd == m_fd;
    m_steady = m_fitted;
    m_last_paint_ms = now_ms();  // the first paint waits until there is something to show
    m_changes_unread = 0;
    m_first_changed = 0;
    m_last_changed = 1 << 30;
}

void TerminalDisplay::leave_screen()
{
    m_active = false;
    m_fitted = false;
    if (g_alternate_fd != m_fd)
        return;  // never painted, or already left
    // Cleared once the sequence is out: an interrupt that comes while the
    // terminal keeps the write waiting still leaves the alternate screen.
    send(kLeave);
    g_alternate_fd = -1;
}

void TerminalDisplay::repaint_if_resized(PixelView page, std::span<ScreenText const> texts)
{
    if (!m_active && showing() && resize_pending())
        paint(page, texts, Completeness::Complete);
}

bool TerminalDisplay::showing() const
{
    return m_fitted && g_alternate_fd == m_fd;
}

bool TerminalDisplay::wants_paint() const
{
    return m_active && (m_first_changed <= m_last_changed || g_alternate_fd != m_fd || resize_pending());
}

int64_t TerminalDisplay::paint_interval_ms() const
{
    int64_t const least = m_picture == TerminalPicture::Sixel ? 200 : 50;
    return std::max(least, kPauseAfterPaint * m_paint_us / 1000);
}

// A change may come a million times a second: paint_time_due, inline, asks
// here on every 32nd.
bool TerminalDisplay::paint_interval_over()
{
    m_changes_unread = 0;
    return now_ms() - m_last_paint_ms >= paint_interval_ms();
}

void TerminalDisplay::fit_to_terminal()
{
    winsize size {};
    m_columns = 80;
    m_rows = 24;
    bool const told = ioctl(m_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    if (told) {
        m_columns = size.ws_col;
        m_rows = size.ws_row;
    }
    if (m_picture == TerminalPicture::Braille) {
        m_fit = braille_fit(m_columns, m_rows);
        m_cells_wide = m_fit.dots_wide / 2.0;
        m_cells_high = m_fit.dots_high / 4.0;
        m_dots.resize(static_cast<size_t>(m_fit.columns));
    } else {
        int cell_width = m_told_cell_width > 0 ? m_told_cell_width : kGuessedCellWidth;
        int cell_height = m_told_cell_height > 0 ? m_told_cell_height : kGuessedCellHeight;
        if (told && size.ws_xpixel >= m_columns && size.ws_ypixel >= m_rows) {
            cell_width = size.ws_xpixel / m_columns;
            cell_height = size.ws_ypixel / m_rows;
        }
        // The last row is left free: an image that reached it would scroll
        // the screen.
        int wide = m_columns * cell_width;
        int high = std::max(m_rows - 1, 1) * cell_height;
        m_image_width = std::min(wide, high * 4 / 3);
        m_image_height = m_image_width * 3 / 4;
        m_cells_wide = static_cast<double>(m_image_width) / cell_width;
        m_cells_high = static_cast<double>(m_image_height) / cell_height;
    }
    // The screen was just cleared: every cell is empty.
    m_shown.assign(static_cast<size_t>(m_rows) * static_cast<size_t>(m_columns), 0);
    m_want.resize(static_cast<size_t>(m_columns));
    m_placed.clear();
    m_image.clear();
    m_fitted = true;
}

// Each text from the cell at its left end and in the row of its middle; a text that
// would cover part of one placed before goes to the first free row below,
// and one that finds none is left out. Cut at the window's right edge.
void TerminalDisplay::place_texts(PixelView page, std::span<ScreenText const> texts)
{
    m_placing.clear();
    if (page.width <= 0 || page.height <= 0)
        return;
    for (ScreenText const& text : texts) {
        // The first cell wholly right of the text's left end, so that the
        // line a text stands beside keeps its cell.
        int column = static_cast<int>(std::ceil(text.x * m_cells_wide / page.width - 1e-9));
        int row = static_cast<int>((text.y + text.cell_height / 2.0) * m_cells_high / page.height);
        if (text.x < 0 || text.y + text.cell_height / 2.0 < 0 || column >= m_columns)
            continue;
        std::vector<uint32_t> cells = characters_of(text.text);
        cells.resize(std::min(cells.size(), static_cast<size_t>(m_columns - column)));
        if (cells.empty())
            continue;
        int const end = column + static_cast<int>(cells.size());
        auto overlaps = [&](int at) {
            return std::any_of(m_placing.begin(), m_placing.end(), [&](Placed const& other) {
                return other.row == at && other.column < end && column < other.column + static_cast<int>(other.cells.size());
            });
        };
        while (row < m_rows && overlaps(row))
            ++row;
        if (row < m_rows)
            m_placing.push_back({row, column, std::move(cells)});
    }
}

void TerminalDisplay::paint(PixelView page, std::span<ScreenText const> texts, Completeness completeness)
{
    int64_t const start = precise_now_us();
    bool everything = false;
    m_out.clear();
    if (g_alternate_fd != m_fd) {
        m_out += kEnter;
        g_alternate_fd = m_fd;
        take_resize();
        fit_to_terminal();
        everything = true;
    } else if (!m_fitted || take_resize()) {
        m_out += kClear;
        fit_to_terminal();
        everything = true;
    }
    if (everything)
        m_steady = false;
    // The picture shown stays until the new one is complete (see enter).
    bool const drawing = completeness == Completeness::Complete || !m_steady;
    place_texts(page, texts);
    std::vector<bool> rows(static_cast<size_t>(m_rows), false);
    for (auto const* placed : {&m_placed, &m_placing})
        for (Placed const& text : *placed)
            rows[static_cast<size_t>(text.row)] = true;
    if (m_picture == TerminalPicture::Braille) {
        if (drawing) {
            CellRows changed = everything ? CellRows {0, m_fit.rows - 1}
                                          : braille_cell_rows(m_fit, page.height, m_first_changed,
                                              std::min(m_last_changed, page.height - 1));
            for (int row = std::max(changed.first, 0); row <= changed.last && row < m_rows; ++row)
                rows[static_cast<size_t>(row)] = true;
        }
    } else if (drawing) {
        std::vector<uint8_t> image = scale_picture(page, m_image_width, m_image_height, kDrawnPixel);
        if (everything || image != m_image) {
            m_out += "\x1B[H";
            m_out += sixel_image(image, m_image_width, m_image_height);
            m_image = std::move(image);
            // The image covers the cells: the texts go over it again.
            std::fill(m_shown.begin(), m_shown.end(), 0);
        }
    }
    for (int row = 0; row < m_rows; ++row) {
        if (rows[static_cast<size_t>(row)])
            paint_cells(page, row, !drawing || m_picture == TerminalPicture::Sixel);
    }
    std::swap(m_placed, m_placing);
    if (drawing) {
        m_first_changed = 1;
        m_last_changed = 0;
        m_steady = m_steady && completeness != Completeness::Complete;
    }
    send(m_out);
    m_last_paint_ms = now_ms();
    m_paint_us = precise_now_us() - start;
}

// Only the cells that differ from what the terminal shows are sent, each
// row's from its first to its last changed cell. With `texts_only` the
// drawing's cells are left as they are shown (a sixel image, or the picture
// of the graphics mode before), and a text's cells that no text covers now
// are emptied.
void TerminalDisplay::paint_cells(PixelView page, int row, bool texts_only)
{
    std::fill(m_want.begin(), m_want.end(), 0);
    if (!texts_only && row < m_fit.rows) {
        braille_cells(page, m_fit, row, m_dots.data(), kDrawnPixel);
        int const columns = std::min(m_fit.columns, m_columns);
        for (int column = 0; column < columns; ++column)
            m_want[static_cast<size_t>(column)] = m_dots[static_cast<size_t>(column)];
    }
    for (Placed const& text : m_placing) {
        if (text.row != row)
            continue;
        for (size_t i = 0; i < text.cells.size(); ++i)
            m_want[static_cast<size_t>(text.column) + i] = kTextCell | text.cells[i];
    }
    uint32_t* shown = m_shown.data() + static_cast<size_t>(row) * static_cast<size_t>(m_columns);
    if (texts_only) {
        for (int column = 0; column < m_columns; ++column) {
            uint32_t& want = m_want[static_cast<size_t>(column)];
            if ((want & kTextCell) == 0)
                want = (shown[column] & kTextCell) != 0 ? 0 : shown[column];
        }
    }
    int first = 0;
    while (first < m_columns && shown[first] == m_want[static_cast<size_t>(first)])
        ++first;
    if (first == m_columns)
        return;
    int last = m_columns - 1;
    while (shown[last] == m_want[static_cast<size_t>(last)])
        --last;
    append_position(m_out, row, first);
    for (int column = first; column <= last; ++column) {
        uint32_t cell = m_want[static_cast<size_t>(column)];
        if ((cell & kTextCell) != 0)
            append_utf8(m_out, cell & ~kTextCell);
        else
            append_braille(m_out, static_cast<uint8_t>(cell));
        shown[column] = cell;
    }
}

void TerminalDisplay::send(std::string const& bytes)
{
    if (m_broken || bytes.empty())
        return;
    if (!write_all(m_fd, bytes))
        m_broken = true;
}

}  // namespace platform
