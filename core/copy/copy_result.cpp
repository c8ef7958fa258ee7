/*
 * Builds failed copy results, words their cause from step and errno, and picks out the errors that
 * mean a path leads nowhere.
 */
#include "copy/copy_result.h"

#include <cerrno>
#include <cstring>

namespace wrenfold {

std::string CopyResult::cause() const
{
    // std::string cannot be built from a null step.
    std::string text = step ? step : "";
    if (errorNumber != 0)
        text.append(": ").append(std::strerror(errorNumber));
    return text;
}

CopyResult failed(const char* step, int errorNumber)
{
    return {CopyStatus::Failed, step, errorNumber};
}

bool namesNothing(int errorNumber)
{
    return errorNumber == ENOENT || errorNumber == ENOTDIR || errorNumber == EILSEQ || errorNumber == ENAMETOOLONG;
}

}  // namespace wrenfold
