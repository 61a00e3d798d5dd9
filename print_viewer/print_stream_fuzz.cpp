// The decoder gives the same rows, pages and error whether the stream comes
// in one piece or in pieces of any size, and keeps to its limits: each page
// delivers exactly `height` rows, none wider than the page may be.
//
// The first byte sets the size of the pieces; the rest is the stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "print_viewer/print_stream.h"

namespace {

// What the decoder handed on, folded into a hash (a page may be 65536 rows).
class Recording : public print_viewer::PageSink {
public:
    void row(std::span<std::uint8_t const> dots) override
    {
        if (dots.size() > print_viewer::kMaxPageWidth / 8)
            std::abort();
        mix(dots.size());
        for (std::uint8_t byte : dots)
            mix(byte);
        ++m_rows_of_page;
    }

    void end_page(std::uint32_t width, std::uint32_t height) override
    {
        if (width > print_viewer::kMaxPageWidth || height > print_viewer::kMaxPageHeight || m_rows_of_page != height)
            std::abort();
        mix(width);
        mix(height);
        m_rows_of_page = 0;
    }

    std::uint64_t hash() const { return m_hash; }

private:
    void mix(std::uint64_t value) { m_hash = (m_hash ^ value) * 0x100000001B3u; }

    std::uint64_t m_hash = 0xCBF29CE484222325u;
    std::uint64_t m_rows_of_page = 0;
};

struct Outcome {
    bool finished;
    std::uint64_t hash;
    std::uint32_t pages;
    std::optional<print_viewer::StreamProblem> problem;
    std::size_t offset;
};

Outcome decode(std::span<std::uint8_t const> stream, std::size_t piece)
{
    Recording recording;
    print_viewer::PrintStreamDecoder decoder(recording);
    while (!stream.empty()) {
        std::size_t const size = std::min(piece, stream.size());
        decoder.feed(stream.first(size));
        stream = stream.subspan(size);
    }
    bool const finished = decoder.finish();
    auto const& error = decoder.error();
    return {finished, recording.hash(), decoder.pages(), error ? std::optional(error->problem) : std::nullopt,
        error ? error->offset : 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::span<std::uint8_t const> const stream(data + 1, size - 1);
    Outcome const whole = decode(stream, stream.size() + 1);
    Outcome const pieces = decode(stream, 1 + data[0] % 7);
    if (whole.finished != pieces.finished || whole.hash != pieces.hash || whole.pages != pieces.pages
        || whole.problem != pieces.problem || whole.offset != pieces.offset)
        std::abort();
    if (whole.problem && whole.offset >= stream.size())
        std::abort();
    return 0;
}
