// A progress bar on standard error, drawn only when that is a terminal. Not thread-safe:
// callers from several threads take turns.
#pragma once

#include <cstdint>
#include <string>

namespace orvik::host {

class ProgressBar {
public:
    explicit ProgressBar(bool enabled);
    ~ProgressBar();  // ends the bar's line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(int64_t done, int64_t total);
    // Prints `text` and a line end above the bar, which is drawn again below it.
    void line(const std::string& text);
    // Ends the bar's line; nothing is drawn after.
    void finish();

private:
    void draw() const;

    bool enabled_;
    int shown_ = -1;  // the percentage drawn; -1 before the first
};

}  // namespace orvik::host
