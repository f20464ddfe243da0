#include "fxp.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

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
    if (count > 100000) throw FxpError("implausible parameter count " + std::to_string(count));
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
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FxpError(path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw FxpError(path + ": read error");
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
