// Holds whoever opens one file until something else has been done, as
// another process could do it at that moment: a test pauses a run between
// two entries this way. Needs fanotify, which needs root.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace wrenfold::testing {

class OpenGate {
public:
    // The first opening of path for reading or writing (not O_PATH) waits
    // until meanwhile has returned; later ones go on at once.
    OpenGate(const std::string& path, std::function<void()> meanwhile);
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;
    ~OpenGate();

    // 0, or why the gate could not be set up.
    int error() const { return error_; }
    // True once the file was opened and meanwhile has run.
    bool opened() const { return opened_; }

private:
    void listen();

    std::function<void()> meanwhile_;
    int notices_ = -1;
    int stop_[2] = {-1, -1};
    int error_ = 0;
    std::atomic<bool> opened_ = false;
    std::thread listener_;
};

}  // namespace wrenfold::testing
