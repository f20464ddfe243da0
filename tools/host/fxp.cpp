#include "fxp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vst2_abi.h"

namespace orvik::host {
namespace {

constexpr int32_t kChunkMagic = vst2::fourCC('C', 'c', 'n', 'K');
constexpr int32_t kFxProgramMagic = vst2::fourCC('F', 'x', 'C', 'k');
constexpr int32_t kFxChunkProgramMagic = vst2::fourCC('F', 'P', 'C', 'h');

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t get32(const std::vector<uint8_t>& in, size_t at) {
    return (uint32_t{in[at]} << 24) | (uint32_t{in[at + 1]} << 16) | (uint32_t{in[at + 2]} << 8) |
           uint32_t{in[at + 3]};
}

}  // namespace

std::vector<uint8_t> encodeFxp(const Program& p) {
    std::vector<uint8_t> out;
    const size_t total = kFxpHeaderSize + 4 * p.params.size();
    out.reserve(total);
    put32(out, static_cast<uint32_t>(kChunkMagic));
    put32(out, static_cast<uint32_t>(total - 8));  // byteSize excludes chunkMagic and itself
    put32(out, static_cast<uint32_t>(kFxProgramMagic));
    put32(out, 1);  // format version
    put32(out, static_cast<uint32_t>(p.fxId));
    put32(out, static_cast<uint32_t>(p.fxVersion));
    put32(out, static_cast<uint32_t>(p.params.size()));
    char name[kFxpNameSize] = {};
    std::memcpy(name, p.name.data(), std::min(p.name.size(), kFxpNameSize - 1));
    out.insert(out.end(), name, name + kFxpNameSize);
    for (float v : p.params) put32(out, std::bit_cast<uint32_t>(v));
    return out;
}

Program decodeFxp(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < kFxpHeaderSize) {
        throw FxpError("too short for a VST program file (" + std::to_string(bytes.size()) + " bytes)");
    }
    if (static_cast<int32_t>(get32(bytes, 0)) != kChunkMagic) throw FxpError("not a VST program file (no 'CcnK' magic)");
    const int32_t fxMagic = static_cast<int32_t>(get32(bytes, 8));
    if (fxMagic == kFxChunkProgramMagic) throw FxpError("an opaque-chunk program ('FPCh'); only parameter lists are supported");
    if (fxMagic != kFxProgramMagic) throw FxpError("not a single-program file (no 'FxCk' magic)");
    const uint32_t version = get32(bytes, 12);
    if (version < 1 || version > 2) throw FxpError("unknown program file version " + std::to_string(version));
    const uint32_t count = get32(bytes, 24);
    if (count > kFxpMaxParams) throw FxpError("implausible parameter count " + std::to_string(count));
    const size_t expected = kFxpHeaderSize + 4 * size_t{count};
    if (bytes.size() < expected) {
        throw FxpError("truncated: " + std::to_string(count) + " parameters need " + std::to_string(expected) +
                       " bytes, the file has " + std::to_string(bytes.size()));
    }
    if (get32(bytes, 4) != expected - 8) {
        throw FxpError("byteSize " + std::to_string(get32(bytes, 4)) + " does not match " +
                       std::to_string(count) + " parameters");
    }
    Program p;
    p.fxId = static_cast<int32_t>(get32(bytes, 16));
    p.fxVersion = static_cast<int32_t>(get32(bytes, 20));
    const char* name = reinterpret_cast<const char*>(bytes.data() + 28);
    p.name.assign(name, strnlen(name, kFxpNameSize));
    p.params.reserve(count);
    for (size_t i = 0; i < count; ++i) p.params.push_back(std::bit_cast<float>(get32(bytes, kFxpHeaderSize + 4 * i)));
    return p;
}

std::vector<uint8_t> readFile(const std::string& path) {
    // The descriptor that is read is the one whose kind and size are checked.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw FxpError(path + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) throw FxpError(path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) {
        throw FxpError(path + ": " +
                       (S_ISDIR(st.st_mode)    ? "it is a directory"
                        : S_ISCHR(st.st_mode)  ? "it is a character device, not a program file"
                        : S_ISBLK(st.st_mode)  ? "it is a block device, not a program file"
                        : S_ISFIFO(st.st_mode) ? "it is a FIFO, not a program file"
                                               : "not a regular file, so not a program file"));
    }
    if (static_cast<uint64_t>(st.st_size) > kFxpMaxBytes) {
        throw FxpError(path + ": not a VST program file: it has " + std::to_string(st.st_size) +
                       " bytes, and a program file at most " + std::to_string(kFxpMaxBytes));
    }
    // One byte more than the limit shows a file that grew since.
    std::vector<uint8_t> bytes(kFxpMaxBytes + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FxpError(path + ": " + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > kFxpMaxBytes) throw FxpError(path + ": not a VST program file: it has more than " +
                                           std::to_string(kFxpMaxBytes) + " bytes");
    bytes.resize(got);
    return bytes;
}

Program readFxp(const std::string& path) {
    const std::vector<uint8_t> bytes = readFile(path);
    try {
        return decodeFxp(bytes);
    } catch (const FxpError& e) {
        throw FxpError(path + ": " + e.what());
    }
}

std::string fourCCText(int32_t id) {
    const auto u = static_cast<uint32_t>(id);
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((u >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", u);
            return hex;
        }
        s.push_back(c);
    }
    return s;
}

}  // namespace orvik::host
