// The plug-in's identity towards hosts and in program files.
#pragma once

#include <cstdint>

#include "orvik_version.h"

namespace orvik {

// A four-character code as the interface packs it: the first character in the highest byte.
constexpr int32_t packFourCC(const char (&code)[5]) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(code[i]);
    return static_cast<int32_t>(v);
}

// What a host shows: the effect, vendor and product names (effGetEffectName and the others)
// and the version. These carry the product's name. The version is the project's, as the
// interface reports it: 1.2.3 is 1203.
static_assert(ORVIK_VERSION_MINOR < 10 && ORVIK_VERSION_PATCH < 100, "a minor version of one digit, a patch of two");
constexpr int32_t kVersion = ORVIK_VERSION_MAJOR * 1000 + ORVIK_VERSION_MINOR * 100 + ORVIK_VERSION_PATCH;
constexpr char kVersionText[] = ORVIK_VERSION_TEXT;
constexpr char kEffectName[] = "orvikEQ";
constexpr char kVendorName[] = "Orvik Core";
constexpr char kProductName[] = "orvikEQ";

// What a host stores and finds the plug-in by, which is why they keep the names of the
// plug-in's first release rather than the product's: the unique id ('NbEq', in the effect record
// and in every program file's fxID) is how a host's saved sessions and a user's .fxp files find
// this plug-in again, and the editor's window class and title are how hosts, automation and
// accessibility tools find its window. Changing any of them would orphan what was saved with it.
// (The instance's C++ class, NimbelEQ, follows them; no host sees it.)
constexpr int32_t kUniqueId = packFourCC("NbEq");
constexpr char kEditorWindowClass[] = "NimbelEQEditorClass";
constexpr char kEditorWindowTitle[] = "NimbelEQ";
// The VST 3 edition's class identifiers (audio component, edit controller), as four 32-bit
// words each: what VST 3 hosts store a session's plug-in by.
constexpr uint32_t kVst3ProcessorUid[4] = {0x4F72764B, 0x45513350, 0x9B3C6E2A, 0xD1E2F301};
constexpr uint32_t kVst3ControllerUid[4] = {0x4F72764B, 0x45513343, 0x8E2A5D19, 0xC0F1E302};
// The CLAP edition's plug-in id (what CLAP hosts store a session's plug-in by) and the id of
// its factory presets' provider: reverse-domain names of the project's own.
constexpr char kClapPluginId[] = "orvik.orvikeq";
constexpr char kClapPresetProviderId[] = "orvik.orvikeq.factory-presets";

}  // namespace orvik
