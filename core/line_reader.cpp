/*
 * Cuts the bytes of a descriptor into lines that end at a CR, with an LF right after it dropped
 * and a lone LF kept as text. next takes bytes from chunk_ and calls refill when they are used up;
 * only a line with no CR in its first chunk is gathered in kept_. A returned line points into one
 * of these buffers, so it holds only until the next call.
 */
#include "core/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace wrenfold {

const std::size_t LineReader::maxKeptLength = PATH_MAX + 2;

LineReader::LineReader(int fd, std::size_t chunkSize)
    : fd_(fd), chunkSize_(chunkSize), chunk_(std::make_unique<char[]>(chunkSize))
{
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    kept_.reserve(maxKeptLength);
}

bool LineReader::refill()
{
    for (;;) {
        ssize_t got = ::read(fd_, chunk_.get(), chunkSize_);
        if (got > 0) {
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // End and error are both final: next does not read again after either.
        atEnd_ = true;
        failed_ = got < 0;
        return false;
    }
}

void LineReader::keep(std::string_view piece)
{
    // kept_ never grows past maxKeptLength, so this cannot wrap below zero; what does not fit is
    // dropped, though next still reads on to the CR.
    std::size_t room = maxKeptLength - kept_.size();
    if (piece.size() > room) {
        piece = piece.substr(0, room);
        keptTruncated_ = true;
    }
    kept_.append(piece);
}

std::optional<LogLine> LineReader::next()
{
    kept_.clear();
    keptTruncated_ = false;
    bool started = false;
    for (;;) {
        if (begin_ == end_) {
            if (atEnd_ || !refill()) {
                // A line cut short by a read error was never fully read.
                if (started && !failed_)
                    return LogLine{kept_, keptTruncated_};
                return std::nullopt;
            }
        }
        // A CR was the last byte of the chunk before: after "ab\r", a chunk "\ncd" must go on at
        // "c", not begin a line with the LF.
        if (lineFeedMayFollow_) {
            lineFeedMayFollow_ = false;
            if (chunk_[begin_] == '\n' && ++begin_ == end_)
                continue;
        }
        const char* from = chunk_.get() + begin_;
        const std::size_t available = end_ - begin_;
        const auto* carriageReturn = static_cast<const char*>(std::memchr(from, '\r', available));
        if (!carriageReturn) {
            keep({from, available});
            started = true;
            begin_ = end_;
            continue;
        }
        const std::string_view piece(from, static_cast<std::size_t>(carriageReturn - from));
        begin_ += piece.size() + 1;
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
