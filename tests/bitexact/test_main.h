// The bit-exactness suite's command line: an optional plug-in binary for the boundary test.
#pragma once

namespace bitexact {
// The plug-in binary named on the command line, or null.
const char* pluginPath();
}  // namespace bitexact
