// Preloaded into orvik-host to stand for a file system that refuses nameless files: every
// open with O_TMPFILE fails with EOPNOTSUPP, as on such a file system.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

// Sets errno itself because the wrappers return -1 straight after a true result, and the caller
// then looks there for the reason.
bool refused(int flags) {
    // On Linux O_TMPFILE contains the O_DIRECTORY bit, so the whole mask has to match; a plain
    // non-zero test would also refuse ordinary directory opens.
    if ((flags & O_TMPFILE) != O_TMPFILE) return false;
    errno = EOPNOTSUPP;
    return true;
}

// The mode may be read only when the flags say the caller passed one, since fetching an absent
// variadic argument is undefined. Otherwise 0 is forwarded.
mode_t modeOf(int flags, va_list ap) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

// RTLD_NEXT finds the definition after this library, so the wrapper does not call itself. The
// lookup happens once, on the first call that is not refused.
#define ORVIK_OPEN(name)                                                              \
    extern "C" __attribute__((visibility("default"))) int name(const char* path, int flags, ...) { \
        va_list ap;                                                                   \
        va_start(ap, flags);                                                          \
        const mode_t mode = modeOf(flags, ap);                                        \
        va_end(ap);                                                                   \
        if (refused(flags)) return -1;                                                \
        static auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, #name));         \
        return real(path, flags, mode);                                               \
    }
// Needs its own form because the directory descriptor comes before the path.
#define ORVIK_OPENAT(name)                                                            \
    extern "C" __attribute__((visibility("default"))) int name(int dir, const char* path, int flags, ...) { \
        va_list ap;                                                                   \
        va_start(ap, flags);                                                          \
        const mode_t mode = modeOf(flags, ap);                                        \
        va_end(ap);                                                                   \
        if (refused(flags)) return -1;                                                \
        static auto real = reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, #name));       \
        return real(dir, path, flags, mode);                                          \
    }

// The 64 names are wrapped too, as large-file builds may call those instead.
ORVIK_OPEN(open)
ORVIK_OPEN(open64)
ORVIK_OPENAT(openat)
ORVIK_OPENAT(openat64)
