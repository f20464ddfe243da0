// What the header of a WAV, RF64, W64, AIFF (AIFF-C), AU or CAF file says, read here rather than by libsndfile,
// so that a file libsndfile refuses or reads short can be described in the user's words.
#pragma once

#include <cstdint>
#include <string>

namespace orvik::host {

struct HeaderFacts {
    enum class Kind { kUnknown, kWav, kRf64, kW64, kAiff, kAu, kCaf };
    Kind kind = Kind::kUnknown;
    bool complete = false;  // both the format chunk and the start of the samples were found
    int64_t fileBytes = 0;
    int channels = -1;
    double rate = -1.0;
    int bits = 0;
    int formatTag = 0;  // 1 integer PCM, 3 float (WAV's tags; an extensible header's subformat)
    int blockAlign = 0;
    bool bigEndian = false;
    int64_t promisedFrames = -1;  // the length the header gives, in frames
    int64_t dataOffset = -1;      // where the samples start
    int64_t dataBytes = -1;       // the size the header gives them
    bool emptyDataChunk = false;  // a data chunk of size 0 that other chunks follow to the end
};

// The facts of `path`'s header; kind kUnknown for other files, for what is not a regular file
// and when it cannot be opened.
HeaderFacts readHeaderFacts(const std::string& path);

}  // namespace orvik::host
