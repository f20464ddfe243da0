// The sub-commands of orvik-host. Each throws HostError for a failure the user must see.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace orvik::host {

void runInfo(const Settings& s, const ProgramChoice& choice);
void runPresets();

struct RenderOptions {
    std::string input, output;
    std::string sampleFormat;  // empty: the input's
    int32_t block = 512;
    bool quiet = false;
};
void runRender(const Settings& s, const ProgramChoice& choice, const RenderOptions& o);

struct FxpOptions {
    std::string output;
    std::string name;  // empty: OUT's name without its extension
    bool quiet = false;
};
void runFxp(const Settings& s, const ProgramChoice& choice, const FxpOptions& o);

struct ResponseOptions {
    std::vector<ProgramChoice> curves;  // empty: one curve for the settings as they are
    double rate = 44100.0;
    int32_t block = 512;
    std::string png, csv;
    int width = 1200, height = 720;
};
void runResponse(const Settings& s, const ResponseOptions& o);

struct SynthOptions {
    std::string output;
    double seconds = 8.0;
    int rate = 44100;
    std::string sampleFormat;  // empty: 24-bit PCM (float for containers without integers)
    unsigned seed = 1;
};
void runSynth(const SynthOptions& o);

}  // namespace orvik::host
