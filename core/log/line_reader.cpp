#include "log/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace wrenfold {

const std::size_t LineReader::maxKeptLength = PATH_MAX + 2;

namespace {

// One bit per byte of the 64 bytes at bytes: set where the byte is a CR.
std::uint64_t carriageReturnsIn(const char* bytes)
{
#if defined(__SSE2__)
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, carriageReturn)));
        mask |= std::uint64_t{bits} << (16 * part);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < 64; ++i)
        mask |= std::uint64_t{bytes[i] == '\r'} << i;
    return mask;
#endif
}

}  // namespace

LineReader::LineReader(int fd, std::size_t chunkSize)
    // A block past the chunk's end is read from the spare bytes after it; the
    // bits for those are dropped.
    : fd_(fd),
      chunkSize_(chunkSize),
      chunk_(std::make_unique<char[]>(chunkSize + blockSize)),
      offset_(::lseek(fd, 0, SEEK_CUR))
{
    // A descriptor that cannot seek cannot be read at an offset either.
    if (offset_ < 0) {
        atEnd_ = true;
        readError_ = errno;
    }
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    kept_.reserve(maxKeptLength);
}

bool LineReader::refill()
{
    for (;;) {
        ssize_t got = ::pread(fd_, chunk_.get(), chunkSize_, offset_);
        if (got > 0) {
            offset_ += got;
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
            loadBlock(0);
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        atEnd_ = true;
        readError_ = got < 0 ? errno : 0;
        return false;
    }
}

void LineReader::restartAt(const LinePosition& position)
{
    offset_ = position.offset;
    lineFeedMayFollow_ = position.lineFeedMayFollow;
    begin_ = end_ = blockStart_ = 0;
    carriageReturns_ = 0;
    atEnd_ = false;
    readError_ = 0;
}

void LineReader::loadBlock(std::size_t start)
{
    blockStart_ = start;
    carriageReturns_ = carriageReturnsIn(chunk_.get() + start);
    const std::size_t valid = end_ - start;
    if (valid < blockSize)
        carriageReturns_ &= (std::uint64_t{1} << valid) - 1;
}

void LineReader::keep(std::string_view piece)
{
    std::size_t room = maxKeptLength - kept_.size();
    if (piece.size() > room) {
        piece = piece.substr(0, room);
        keptTruncated_ = true;
    }
    kept_.append(piece);
}

std::optional<LogLine> LineReader::nextAcrossChunks()
{
    kept_.clear();
    keptTruncated_ = false;
    bool started = false;
    for (;;) {
        if (begin_ == end_) {
            if (atEnd_ || !refill()) {
                // A line cut short by a read error was never fully read.
                if (started && readError_ == 0)
                    return LogLine{kept_, keptTruncated_};
                return std::nullopt;
            }
        }
        if (lineFeedMayFollow_) {
            lineFeedMayFollow_ = false;
            if (chunk_[begin_] == '\n' && ++begin_ == end_)
                continue;
        }
        const char* from = chunk_.get() + begin_;
        const std::size_t carriageReturn = nextCarriageReturn();
        if (carriageReturn == end_) {
            keep({from, end_ - begin_});
            started = true;
            begin_ = end_;
            continue;
        }
        // That CR is used up; the next one found is after it.
        carriageReturns_ &= carriageReturns_ - 1;
        const std::string_view piece(from, carriageReturn - begin_);
        begin_ = carriageReturn + 1;
        if (begin_ == end_)
            lineFeedMayFollow_ = true;
        else if (chunk_[begin_] == '\n')
            ++begin_;
        if (!started) {
            // The whole line lies in the chunk: hand it out without copying.
            if (piece.size() > maxKeptLength)
                return LogLine{piece.substr(0, maxKeptLength), true};
            return LogLine{piece, false};
        }
        keep(piece);
        return LogLine{kept_, keptTruncated_};
    }
}

}  // namespace wrenfold
