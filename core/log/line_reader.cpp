#include "log/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace wrenfold {

LineReader::LineReader(int fd, std::size_t chunkSize, off_t fileEnd)
    // A block that runs past the chunk's end is read from spare bytes after
    // it, and their bits are dropped.
    : fd_(fd),
      chunkSize_(chunkSize),
      chunk_(std::make_unique<char[]>(chunkSize + blockSize)),
      offset_(::lseek(fd, 0, SEEK_CUR)),
      fileEnd_(fileEnd)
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
    while (!atEnd_) {
        const off_t left = fileEnd_ - offset_;
        const ssize_t got = left <= 0 ? 0
                                      : ::pread(fd_, chunk_.get(),
                                                static_cast<std::size_t>(std::min<off_t>(left, chunkSize_)), offset_);
        if (got > 0) {
            offset_ += got;
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
            if (lineFeedMayFollow_) {
                lineFeedMayFollow_ = false;
                // The LF still ends the line before; a chunk of that LF alone
                // holds nothing more.
                if (chunk_[0] == '\n' && ++begin_ == end_)
                    continue;
            }
            loadBlock(0);
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        atEnd_ = true;
        readError_ = got < 0 ? errno : 0;
    }
    return false;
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
    for (;;) {
        keep({chunk_.get() + begin_, end_ - begin_});
        begin_ = end_;
        if (!refill()) {
            // A line cut short by a read error was never fully read.
            if (readError_ != 0)
                return std::nullopt;
            return LogLine{kept_, keptTruncated_};
        }
        if (const auto lineEnd = takeLineInChunk()) {
            keep(*lineEnd);
            return LogLine{kept_, keptTruncated_};
        }
    }
}

}  // namespace wrenfold
