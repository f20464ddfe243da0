// The robustness suites' view of the built plug-in binary (OrvikEQ.so with dlopen,
// OrvikEQ.dll with LoadLibrary): effect records are driven only through the exported entry
// point and the record's callbacks.
#pragma once

#include <string>

#include "instance.h"
#include "vst2_abi.h"

namespace orvik::robust {

// The plug-in module, loaded once per process and never unloaded.
struct Plugin {
    void* module = nullptr;
    vst2::MainProc entry = nullptr;
    std::string path;
    std::string error;  // why loading failed, when it did
    static Plugin& get();
};

// One effect record, opened and resumed at `sampleRate`; closed on destruction. The host
// callback records nothing here, so that the suites can count every allocation.
class Instance : public test::Instance {
public:
    explicit Instance(float sampleRate = 44100.0f);
};

}  // namespace orvik::robust
