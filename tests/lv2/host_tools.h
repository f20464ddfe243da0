// Running third-party hosts from the tests, and the audio files passed to them.
#pragma once

#include <string>
#include <vector>

namespace orvik::lv2test {

struct ToolRun {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;  // stdout and stderr
};

// Runs a shell command line.
ToolRun runTool(const std::string& command);
// Put before a program built without the sanitizers that loads the plug-in built with them:
// their runtimes go first (empty in a build without them).
std::string pluginLoaderEnv();
// `s` as one shell word.
std::string shellWord(const std::string& s);

// Writes interleaved stereo frames as a 32-bit float WAV file.
bool writeStereo(const std::string& path, const std::vector<float>& frames, int rate);
// The interleaved samples of an audio file; empty when it cannot be read.
std::vector<float> readFrames(const std::string& path);

}  // namespace orvik::lv2test
