/*
 * Draws a percentage bar on stderr, rewriting one terminal line through carriage returns and only
 * when the percentage changes; finish ends that line and silences the bar for good.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace orvik::host {
namespace {

constexpr int kWidth = 40;

}  // namespace

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled && isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::finish() {
    if (enabled_ && shown_ >= 0) std::fputc('\n', stderr);
    enabled_ = false;
}

void ProgressBar::update(int64_t done, int64_t total) {
    if (!enabled_ || total <= 0) return;
    const int percent = static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100));
    if (percent == shown_) return;
    shown_ = percent;
    draw();
}

void ProgressBar::line(const std::string& text) {
    // Blanks the old bar first: two brackets, kWidth cells, a space and "100%" make kWidth + 7
    // columns.
    if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\r%*s\r", kWidth + 7, "");
    std::fprintf(stderr, "%s\n", text.c_str());
    if (enabled_ && shown_ >= 0) draw();
}

void ProgressBar::draw() const {
    // 50 percent fills 20 of 40 cells; the literal below must hold at least kWidth marks.
    const int filled = shown_ * kWidth / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", kWidth - filled, "",
                 shown_);
    std::fflush(stderr);
}

}  // namespace orvik::host
