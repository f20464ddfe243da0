// Parameter values as users write them: a bare number is normalized (0..1); a number with a
// unit (120Hz, 2.5kHz, -3dB, 0.7q) or on/off is physical and becomes the normalized value
// that shows it.
#pragma once

#include <cstdint>
#include <string>

#include "plugin.h"

namespace orvik::host {

// The normalized value for `text` written for parameter `index`. orvikEQ's physical values go
// through the inverse of its parameter curves; another plug-in's are looked up in its display
// texts, which this probes by setting the parameter (and then sets it back). Throws HostError
// starting with `what`.
float resolveValue(const Plugin& plugin, int32_t index, const std::string& text, const std::string& what);

// The physical values a parameter takes, for info: "20Hz..20kHz", "on, off"; empty when it
// takes only normalized values. May probe the display texts as resolveValue does.
std::string physicalForms(const Plugin& plugin, int32_t index);

// How --set values are written, in a clause for --help and info.
extern const char* const kValueFormsHelp;

}  // namespace orvik::host
