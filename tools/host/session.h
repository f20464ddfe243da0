// What every command shares: which plug-in, and the program and parameter values to give it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin.h"

namespace orvik::host {

std::string defaultPluginPath();  // OrvikEQ.so beside the executable
std::string presetDirectory();    // presets/ beside the executable
std::string factoryPresetNames();

// A program to load, with the name it is reported under.
struct ProgramChoice {
    std::string label;
    std::optional<Program> program;
};
// A factory preset by name (case-insensitive); throws HostError listing the names.
ProgramChoice factoryProgram(const std::string& name);
// A program file; throws HostError saying what is wrong with it.
ProgramChoice programFile(const std::string& path);

struct Settings {
    std::string pluginPath;            // empty: the default plug-in
    std::vector<std::string> assigns;  // --set NAME=VALUE, applied after the program
};

// Loads the plug-in, tells it the rate and block size, loads the program (if any), then
// applies every --set. Errors are thrown as HostError.
std::unique_ptr<Plugin> openConfigured(const Settings& s, const ProgramChoice& choice, double rate, int32_t block);

// Checks every --set against the plug-in and returns (index, value) pairs.
std::vector<std::pair<int32_t, float>> parseAssignments(const Plugin& plugin, const std::vector<std::string>& assigns);

}  // namespace orvik::host
