// The import table of a loaded Windows module: every imported function's slot, which a
// test may point elsewhere to watch the module's calls into other DLLs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace orvik::robust::iat {

struct Import {
    std::string dll;   // lower case, e.g. "kernel32.dll"
    std::string name;  // empty for an import by ordinal
    void** slot;
};

std::vector<Import> imports(HMODULE module);

// Points `slot` at `fn` and returns what it pointed at.
void* patch(void** slot, void* fn);

// Patches the first import named `name` from a DLL whose name starts with `dllPrefix`;
// returns the previous target, or null when the module imports no such function.
void* patch(HMODULE module, const char* dllPrefix, const char* name, void* fn);

}  // namespace orvik::robust::iat
