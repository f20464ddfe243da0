/*
 * Reads the import table of a module already mapped by the loader and redirects single entries of
 * it. imports() lists the slots, and patch() swaps the pointer in one and hands back the old
 * target, which a wrapper needs to reach the real function.
 */
#include "iat.h"

#include <cctype>
#include <cstring>

namespace orvik::robust::iat {

std::vector<Import> imports(HMODULE module) {
    std::vector<Import> out;
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    // A module handle is the image's load address, and the table offsets are relative to it, hence
    // base + offset throughout.
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return out;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
        std::string dll = reinterpret_cast<const char*>(base + d->Name);
        for (char& c : dll) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk
                                                                                            : d->FirstThunk));
        // The loader overwrites this array with function addresses while OriginalFirstThunk keeps
        // the names, so both are walked in step.
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            std::string name;
            if (!IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            out.push_back({dll, name, reinterpret_cast<void**>(&slots->u1.Function)});
        }
    }
    return out;
}

void* patch(void** slot, void* fn) {
    DWORD old = 0;
    // Import slots are normally read-only once the module is loaded.
    VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
    void* previous = *slot;
    *slot = fn;
    // VirtualProtect requires somewhere to write the replaced protection, so old is reused.
    VirtualProtect(slot, sizeof(void*), old, &old);
    return previous;
}

void* patch(HMODULE module, const char* dllPrefix, const char* name, void* fn) {
    for (const Import& i : imports(module))
        if (i.dll.rfind(dllPrefix, 0) == 0 && i.name == name) return patch(i.slot, fn);
    return nullptr;
}

}  // namespace orvik::robust::iat
