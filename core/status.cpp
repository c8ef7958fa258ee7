/*
 * Sorts errno values into names that lead nowhere and real failures, and words a status as one
 * line of text.
 */
#include "core/status.h"

#include <cerrno>
#include <cstring>

namespace wrenfold {

Status Status::fromErrno(const char* step, int errorNumber)
{
    return Status(namesNothing(errorNumber) ? Code::NotFound : Code::Failed, step, errorNumber, {}, nullptr);
}

std::string Status::cause() const
{
    std::string text = step_;
    if (detail_)
        text.append(": ").append(detail_);
    // Zero means no system error, so step and detail stand alone.
    if (errorNumber_ != 0)
        text.append(": ").append(std::strerror(errorNumber_));
    return text;
}

bool namesNothing(int errorNumber)
{
    return errorNumber == ENOENT || errorNumber == ENOTDIR || errorNumber == EILSEQ || errorNumber == ENAMETOOLONG;
}

}  // namespace wrenfold
