// The editor's background picture, a Windows bitmap embedded into the plug-in at build time
// (no bytes when the build had no picture).
#pragma once

#include <cstddef>

namespace orvik {
extern const unsigned char kBackgroundBmp[];
extern const size_t kBackgroundBmpSize;
}  // namespace orvik
