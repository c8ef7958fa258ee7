// Reads a match log line by line from an open file. A line ends at CR LF or at
// a lone CR; a lone LF is an ordinary character. Memory stays bounded however
// long a line is.
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "core/status.h"
#include "log/carriage_return_mask.h"

namespace wrenfold {

struct LogLine {
    // The line without its line end; at most LineReader::maxKeptLength bytes.
    std::string_view text;
    // True when the line was longer and only its start is kept.
    bool truncated = false;
};

// Where the line after the last one read starts, for another reader over
// the same file to go on from there.
struct LinePosition {
    off_t offset = 0;
    bool lineFeedMayFollow = false;  // a line feed there still ends the line before
};

class LineReader {
public:
    // Longer lines keep only their start: their entry path could not name an
    // openable file anyway, since the host path would exceed PATH_MAX.
    static constexpr std::size_t maxKeptLength = PATH_MAX + 2;

    static constexpr std::size_t defaultChunkSize = 256 * 1024;
    static constexpr off_t untilTheEnd = std::numeric_limits<off_t>::max();

    // Reads from fd, which stays owned by the caller, from where it stands
    // on, at an offset of its own: readers over one descriptor do not meet.
    // Nothing at or past the offset fileEnd is read, so that a file that
    // keeps growing still comes to an end.
    explicit LineReader(int fd, std::size_t chunkSize = defaultChunkSize, off_t fileEnd = untilTheEnd);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line, or nothing at the end of the file or after a read error.
    // The text stays valid until the next call. Inlined into its caller at
    // -O2 too, where a call per line would cost a tenth of the parse rate.
    [[gnu::always_inline]] std::optional<LogLine> next()
    {
        if (begin_ == end_ && !refill())
            return std::nullopt;
        // A log's lines are many and short: one that lies whole in the chunk
        // is handed out here, inline and without copying.
        if (const auto line = takeLineInChunk()) {
            if (line->size() > maxKeptLength)
                return LogLine{line->substr(0, maxKeptLength), true};
            return LogLine{*line, false};
        }
        return nextAcrossChunks();
    }

    // Where the next line starts.
    LinePosition position() const { return {offset_ - static_cast<off_t>(end_ - begin_), lineFeedMayFollow_}; }
    // Goes on reading from where another reader's position stood.
    void restartAt(const LinePosition& position);

    // Ok, or the read error reading stopped at.
    Status readStatus() const { return readError_ == 0 ? Status() : Status::failed("read the match log", readError_); }

private:
    // next() for a line that goes on past the chunk.
    std::optional<LogLine> nextAcrossChunks();
    // Reads the next chunk; false at the end of the file or on a read error.
    bool refill();
    // The chunk's bytes up to the next line end, with that end used up; nothing
    // when the chunk ends first.
    std::optional<std::string_view> takeLineInChunk()
    {
        const std::size_t carriageReturn = nextCarriageReturn();
        if (carriageReturn == end_)
            return std::nullopt;
        // That CR is used up: the next one found lies after it.
        carriageReturns_ &= carriageReturns_ - 1;
        const std::string_view line(chunk_.get() + begin_, carriageReturn - begin_);
        begin_ = carriageReturn + 1;
        // An LF right after the CR belongs to the line end, even first in the
        // next chunk.
        if (begin_ == end_)
            lineFeedMayFollow_ = true;
        else if (chunk_[begin_] == '\n')
            ++begin_;
        return line;
    }
    // Where the chunk's next CR not yet used up lies, or end_. Lines are short,
    // so CRs are found a block at a time, as one bit a byte, and handed out
    // from the bits: a search call per line costs more than the search.
    std::size_t nextCarriageReturn()
    {
        while (carriageReturns_ == 0) {
            if (blockStart_ + blockSize >= end_)
                return end_;
            loadBlock(blockStart_ + blockSize);
        }
        return blockStart_ + static_cast<std::size_t>(std::countr_zero(carriageReturns_));
    }
    // Finds the CRs of the block at start, up to end_. Inline, as it runs
    // every 64 bytes of the log.
    void loadBlock(std::size_t start)
    {
        blockStart_ = start;
        carriageReturns_ = carriageReturnMask(chunk_.get() + start);
        if (const std::size_t held = end_ - start; held < blockSize)
            carriageReturns_ &= (std::uint64_t{1} << held) - 1;
    }
    void keep(std::string_view piece);

    static constexpr std::size_t blockSize = carriageReturnMaskBytes;

    int fd_;
    std::size_t chunkSize_;
    std::unique_ptr<char[]> chunk_;
    off_t offset_;  // of the next read in the file
    off_t fileEnd_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t blockStart_ = 0;
    std::uint64_t carriageReturns_ = 0;  // of the block at blockStart_, not yet used up
    bool atEnd_ = false;
    int readError_ = 0;
    // The previous line ended at a CR that was the chunk's last byte, so an LF
    // at the start of the next chunk still belongs to that line end.
    bool lineFeedMayFollow_ = false;
    std::string kept_;
    bool keptTruncated_ = false;
};

}  // namespace wrenfold
