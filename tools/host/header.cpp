#include "header.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace orvik::host {
namespace {

// Bounded reads from the start of a file: a header is never trusted to point inside it.
class Bytes {
public:
    explicit Bytes(const std::string& path) : in_(path, std::ios::binary) {
        if (!in_) return;
        in_.seekg(0, std::ios::end);
        size_ = static_cast<int64_t>(in_.tellg());
    }
    bool ok() const { return static_cast<bool>(in_); }
    int64_t size() const { return size_; }
    // `n` bytes at `at`, or false when the file ends first.
    bool read(int64_t at, void* out, size_t n) {
        if (at < 0 || at + static_cast<int64_t>(n) > size_) return false;
        // An earlier read may have left a failure bit set, which would make this one fail too;
        // clearing it keeps the reads independent.
        in_.clear();
        in_.seekg(at);
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<bool>(in_);
    }

private:
    std::ifstream in_;
    int64_t size_ = 0;
};

uint64_t number(const uint8_t* p, int bytes, bool bigEndian) {
    uint64_t v = 0;
    // The lowest byte comes last in big-endian data: the bytes 01 02 give 258 big-endian and 513
    // little-endian.
    for (int i = 0; i < bytes; ++i) v |= uint64_t{p[bigEndian ? bytes - 1 - i : i]} << (8 * i);
    return v;
}

// The 80-bit extended float of an AIFF sample rate.
double extended(const uint8_t* p) {
    const int exponent = static_cast<int>(number(p, 2, true) & 0x7FFF);
    const uint64_t mantissa = number(p + 2, 8, true);
    if (exponent == 0 && mantissa == 0) return 0.0;
    if (exponent == 0x7FFF) return INFINITY;
    // The mantissa holds its integer bit explicitly in bit 63, hence the extra 63. Exponent 0x400E
    // and mantissa 0xAC44000000000000 give 0xAC44 = 44100.
    const double v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) != 0 ? -v : v;
}

// A "fmt " chunk's body (WAV, RF64, W64).
void readWaveFormat(const uint8_t* f, size_t n, bool be, HeaderFacts& h) {
    if (n < 16) return;
    h.formatTag = static_cast<int>(number(f, 2, be));
    h.channels = static_cast<int>(number(f + 2, 2, be));
    h.rate = static_cast<double>(number(f + 4, 4, be));
    h.blockAlign = static_cast<int>(number(f + 12, 2, be));
    h.bits = static_cast<int>(number(f + 14, 2, be));
    // An extensible format keeps the real tag in the first two bytes of its subformat, at offset
    // 24. A chunk too short to hold it keeps 0xFFFE.
    if (h.formatTag == 0xFFFE && n >= 26) h.formatTag = static_cast<int>(number(f + 24, 2, be));
}

// Whether chunks with names of printable characters fill the file from `at` exactly: then an
// empty data chunk is really empty, and what follows it is not its samples.
bool chunksFill(Bytes& b, int64_t at, int64_t idBytes, int64_t sizeBytes, bool be, bool w64) {
    // When nothing follows `at`, the loop does not run and the file counts as filled.
    while (at + idBytes + sizeBytes <= b.size()) {
        uint8_t c[24];
        if (!b.read(at, c, static_cast<size_t>(idBytes + sizeBytes))) return false;
        for (int i = 0; i < 4; ++i) {
            if (c[i] < 0x20 || c[i] > 0x7E) return false;
        }
        const auto raw = static_cast<int64_t>(number(c + idBytes, static_cast<int>(sizeBytes), be));
        const int64_t size = w64 ? raw - 24 : raw;
        if (size < 0) return false;
        const int64_t align = w64 ? 8 : 2;
        at += idBytes + sizeBytes + (size + align - 1) / align * align;
    }
    return at == b.size() || at == b.size() + 1;  // the last pad byte may be missing
}

void readWave(Bytes& b, HeaderFacts& h) {
    const bool w64 = h.kind == HeaderFacts::Kind::kW64;
    const bool be = h.bigEndian;
    const int64_t idBytes = w64 ? 16 : 4, sizeBytes = w64 ? 8 : 4;
    // The first chunk follows the file header: 12 bytes, or 40 in W64, where two 16-byte ids
    // enclose an 8-byte size.
    int64_t at = w64 ? 40 : 12;
    int64_t ds64Data = -1;
    bool haveFormat = false;
    while (at + idBytes + sizeBytes <= b.size()) {
        uint8_t c[24];
        if (!b.read(at, c, static_cast<size_t>(idBytes + sizeBytes))) break;
        const uint64_t raw = number(c + idBytes, static_cast<int>(sizeBytes), be);
        // A W64 size counts its own 24-byte header; chunks are aligned to 8 (W64) or 2 bytes.
        const int64_t body = at + idBytes + sizeBytes;
        const int64_t size = w64 ? static_cast<int64_t>(raw) - 24 : static_cast<int64_t>(raw);
        if (std::memcmp(c, "fmt ", 4) == 0) {
            // At most 64 bytes are read, whatever size the chunk claims; readWaveFormat looks at
            // no more than the first 26.
            std::vector<uint8_t> f(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 0), 64)));
            if (!b.read(body, f.data(), f.size())) break;
            readWaveFormat(f.data(), f.size(), be, h);
            haveFormat = true;
        } else if (std::memcmp(c, "ds64", 4) == 0) {
            uint8_t d[16];
            if (!b.read(body, d, sizeof d)) break;
            // Kept for an RF64 data chunk whose own size field is 0xFFFFFFFF. The ds64 chunk has
            // to come before the data chunk; otherwise the length stays -1.
            ds64Data = static_cast<int64_t>(number(d + 8, 8, false));
        } else if (std::memcmp(c, "data", 4) == 0) {
            h.dataOffset = body;
            // 0xFFFFFFFF in a plain WAV: written as a stream, with no length.
            h.dataBytes = raw != 0xFFFFFFFF || w64 ? size : h.kind == HeaderFacts::Kind::kRf64 ? ds64Data : -1;
            h.complete = haveFormat;
            h.emptyDataChunk = size == 0 && chunksFill(b, body, idBytes, sizeBytes, be, w64);
            break;
        }
        // A W64 size below 24 comes out negative here and could move the walk backwards.
        if (size < 0) break;
        const int64_t align = w64 ? 8 : 2;
        // The next header is looked for after the padding: a body of 5 bytes takes 6 in WAV and 8
        // in W64.
        at = body + (size + align - 1) / align * align;
    }
    // 176400 bytes at 4 bytes a frame promise 44100 frames; the division drops a partial last
    // frame. Without a block size the count stays -1.
    if (h.complete && h.blockAlign > 0 && h.dataBytes > 0) h.promisedFrames = h.dataBytes / h.blockAlign;
}

void readAiff(Bytes& b, HeaderFacts& h) {
    h.bigEndian = true;
    int64_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= b.size()) {
        uint8_t c[8];
        if (!b.read(at, c, sizeof c)) break;
        const auto size = static_cast<int64_t>(number(c + 4, 4, true));
        const int64_t body = at + 8;
        if (std::memcmp(c, "COMM", 4) == 0) {
            uint8_t f[18];
            // The fields read here take 18 bytes: channels (2), frames (4), bits (2) and the
            // extended rate (10).
            if (size < 18 || !b.read(body, f, sizeof f)) break;
            h.channels = static_cast<int>(number(f, 2, true));
            h.promisedFrames = static_cast<int64_t>(number(f + 2, 4, true));
            h.bits = static_cast<int>(number(f + 6, 2, true));
            h.rate = extended(f + 8);
            haveFormat = true;
        } else if (std::memcmp(c, "SSND", 4) == 0) {
            uint8_t s[8];
            if (!b.read(body, s, sizeof s)) break;
            // The chunk's body opens with a 4-byte offset and a 4-byte block size; the samples
            // start that offset past those eight bytes.
            h.dataOffset = body + 8 + static_cast<int64_t>(number(s, 4, true));
            h.dataBytes = size - 8;
            h.complete = haveFormat;
            break;
        }
        at = body + (size + 1) / 2 * 2;
    }
    // COMM's frame count was stored before the samples were found, so it is withdrawn when the
    // walk ended without them.
    if (!h.complete) h.promisedFrames = -1;
}

// Sun/NeXT AU: six big-endian words; a data size of ~0 is a stream's "unknown".
void readAu(Bytes& b, HeaderFacts& h) {
    uint8_t w[24];
    if (!b.read(0, w, sizeof w)) return;
    h.bigEndian = true;
    h.dataOffset = static_cast<int64_t>(number(w + 4, 4, true));
    const uint64_t size = number(w + 8, 4, true);
    const uint64_t encoding = number(w + 12, 4, true);
    h.rate = static_cast<double>(number(w + 16, 4, true));
    h.channels = static_cast<int>(number(w + 20, 4, true));
    // Bytes per sample of the linear and float encodings, and of mu-law and A-law.
    static const int kBytes[] = {0, 1, 1, 2, 3, 4, 4, 8};
    const int bytes = encoding < std::size(kBytes) ? kBytes[encoding] : encoding == 27 ? 1 : 0;
    h.bits = 8 * bytes;
    h.formatTag = encoding == 6 || encoding == 7 ? 3 : 1;
    h.blockAlign = h.channels * bytes;
    h.complete = true;
    if (size != 0xFFFFFFFF) h.dataBytes = static_cast<int64_t>(size);
    if (h.blockAlign > 0 && h.dataBytes > 0) h.promisedFrames = h.dataBytes / h.blockAlign;
}

// Core Audio Format: big-endian chunks with 64-bit sizes; the data chunk starts with an edit
// count, and a size of -1 means it runs to the end of the file.
void readCaf(Bytes& b, HeaderFacts& h) {
    h.bigEndian = true;
    int64_t at = 8;
    bool haveFormat = false;
    while (at + 12 <= b.size()) {
        uint8_t c[12];
        if (!b.read(at, c, sizeof c)) break;
        const auto size = static_cast<int64_t>(number(c + 4, 8, true));
        const int64_t body = at + 12;
        if (std::memcmp(c, "desc", 4) == 0) {
            uint8_t d[32];
            if (size < 32 || !b.read(body, d, sizeof d)) break;
            double rate = 0.0;
            const uint64_t bits = number(d, 8, true);
            std::memcpy(&rate, &bits, sizeof rate);
            h.rate = rate;
            const uint64_t flags = number(d + 12, 4, true);
            h.bigEndian = (flags & 2) == 0;  // kCAFLinearPCMFormatFlagIsLittleEndian
            h.formatTag = std::memcmp(d + 8, "lpcm", 4) != 0 ? 0 : (flags & 1) != 0 ? 3 : 1;
            h.blockAlign = static_cast<int>(number(d + 16, 4, true));
            if (number(d + 20, 4, true) != 1) h.blockAlign = 0;  // not one frame per packet
            h.channels = static_cast<int>(number(d + 24, 4, true));
            h.bits = static_cast<int>(number(d + 28, 4, true));
            haveFormat = true;
        } else if (std::memcmp(c, "data", 4) == 0) {
            h.dataOffset = body + 4;
            h.dataBytes = size >= 4 ? size - 4 : -1;
            h.complete = haveFormat;
            break;
        }
        if (size < 0) break;
        at = body + size;
    }
    if (h.complete && h.blockAlign > 0 && h.dataBytes > 0) h.promisedFrames = h.dataBytes / h.blockAlign;
}

}  // namespace

HeaderFacts readHeaderFacts(const std::string& path) {
    HeaderFacts h;
    // A FIFO or device is read once, by libsndfile.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return h;
    Bytes b(path);
    if (!b.ok()) return h;
    h.fileBytes = b.size();
    uint8_t head[4] = {};
    if (!b.read(0, head, sizeof head)) return h;
    using Kind = HeaderFacts::Kind;
    if (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0) {
        h.kind = Kind::kWav;
        h.bigEndian = head[3] == 'X';
    } else if (std::memcmp(head, "RF64", 4) == 0) {
        h.kind = Kind::kRf64;
    } else if (std::memcmp(head, "riff", 4) == 0) {
        h.kind = Kind::kW64;
    } else if (std::memcmp(head, "FORM", 4) == 0) {
        h.kind = Kind::kAiff;
    } else if (std::memcmp(head, ".snd", 4) == 0) {
        h.kind = Kind::kAu;
    } else if (std::memcmp(head, "caff", 4) == 0) {
        h.kind = Kind::kCaf;
    } else {
        return h;
    }
    if (h.kind == Kind::kAiff) {
        readAiff(b, h);
    } else if (h.kind == Kind::kAu) {
        readAu(b, h);
    } else if (h.kind == Kind::kCaf) {
        readCaf(b, h);
    } else {
        readWave(b, h);
    }
    return h;
}

}  // namespace orvik::host
