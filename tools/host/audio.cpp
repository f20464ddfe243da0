// Audio files through libsndfile: opening and reading the input, the output formats, the
// quantisation and packing of samples, and the writing of frames.
#include "audio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <strings.h>

#include "header.h"
#include "plugin.h"
#include "samples.h"

namespace orvik::host {
namespace {

struct Encoding {
    const char* name;
    int subtype;
};
constexpr Encoding kEncodings[] = {
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24}, {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE},
};

struct Container {
    const char* extension;
    int major;
    int defaultSubtype;
};
constexpr Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, SF_FORMAT_PCM_24},   {"flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
    {"aif", SF_FORMAT_AIFF, SF_FORMAT_PCM_24},  {"aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_24},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},   {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {"caf", SF_FORMAT_CAF, SF_FORMAT_PCM_24},   {"w64", SF_FORMAT_W64, SF_FORMAT_PCM_24},
    {"rf64", SF_FORMAT_RF64, SF_FORMAT_PCM_24}, {"au", SF_FORMAT_AU, SF_FORMAT_PCM_24},
};

bool writable(int format, int channels, int rate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    return sf_format_check(&info) == SF_TRUE;
}

}  // namespace

std::string sfReason(SNDFILE* f) {
    std::string why = f != nullptr ? sf_strerror(f) : sf_strerror(nullptr);
    for (const char* prefix : {"System error : ", "Error : ", "Internal error : "}) {
        if (why.rfind(prefix, 0) == 0) why.erase(0, std::strlen(prefix));
    }
    while (!why.empty() && (why.back() == '.' || why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return why;
}

SoundFile& SoundFile::operator=(SoundFile&& o) noexcept {
    if (this != &o) {
        if (file_ != nullptr) sf_close(file_);
        file_ = o.file_;
        info_ = o.info_;
        name_ = std::move(o.name_);
        o.file_ = nullptr;
    }
    return *this;
}

SoundFile::~SoundFile() {
    if (file_ != nullptr) sf_close(file_);
}

std::string SoundFile::writeReason() const {
    const std::string why = sfReason(file_);
    if (sf_error(file_) == SF_ERR_SYSTEM || written_ < 0) return why;
    // A byte written at the end meets what the library's write met: the file-size limit or a
    // full disk. The file is a replacement that a failed render throws away.
    struct stat st {};
    if (fstat(written_, &st) == 0 && pwrite(written_, "", 1, st.st_size) < 0) return std::strerror(errno);
    struct statvfs fs {};
    if (fstatvfs(written_, &fs) == 0 && fs.f_bavail == 0) return std::strerror(ENOSPC);
    return why;
}

void SoundFile::close() {
    if (file_ == nullptr) return;
    const int err = sf_error(file_);
    const std::string why = err != SF_ERR_NO_ERROR ? writeReason() : std::string();
    const int closeErr = sf_close(file_);
    file_ = nullptr;
    if (err != SF_ERR_NO_ERROR) throw HostError("cannot write " + name_ + ": " + why);
    if (closeErr != 0) throw HostError("cannot write " + name_ + ": " + sf_error_number(closeErr));
}

namespace {

struct OpenedSound {
    SNDFILE* file;
    std::string why;  // libsndfile's reason when it failed
};
// libsndfile keeps a single error for every failed open in the process, so an open and the
// reading of its error happen under one lock: files opened at once on several threads
// cannot swap their reasons.
template <class Open>
OpenedSound openSound(const Open& open) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    SNDFILE* f = open();
    return {f, f == nullptr ? sfReason(nullptr) : std::string()};
}

std::string framesText(int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

std::string rateText(double rate) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.15g Hz", rate);
    return buf;
}

// Why libsndfile refused `path`, in the user's words where its header tells.
std::string whyUnreadable(const std::string& path, const HeaderFacts& h, const std::string& reason) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return "no such file";
    if (h.kind == HeaderFacts::Kind::kUnknown) return reason;
    if (!h.complete) return "the file ends inside its header, after " + std::to_string(h.fileBytes) + " bytes";
    if (h.rate == 0.0) return "its header gives a sample rate of 0 Hz";
    if (h.channels == 0) return "its header gives 0 channels";
    if (h.dataOffset > h.fileBytes) return "the file ends before its samples start";
    return reason;
}

// The samples a header describes, opened raw from where they start to the end of the file: a
// WAV whose header gives them no length (as a recorder that stopped unexpectedly leaves it),
// and a CAF that libsndfile refuses because it holds fewer than its header gives.
SNDFILE* openRawSamples(const std::string& path, const HeaderFacts& h, SF_INFO& info) {
    if (!h.complete || h.dataOffset >= h.fileBytes || h.channels < 1 || h.rate < 1.0 || h.rate > 2147483647.0 ||
        h.blockAlign != h.channels * ((h.bits + 7) / 8)) {
        return nullptr;
    }
    const bool caf = h.kind == HeaderFacts::Kind::kCaf;
    int subtype = 0;
    if (h.formatTag == 1) {
        subtype = h.bits == 8    ? (caf ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8)
                  : h.bits == 16 ? SF_FORMAT_PCM_16
                  : h.bits == 24 ? SF_FORMAT_PCM_24
                  : h.bits == 32 ? SF_FORMAT_PCM_32
                                 : 0;
    } else if (h.formatTag == 3) {
        subtype = h.bits == 32 ? SF_FORMAT_FLOAT : h.bits == 64 ? SF_FORMAT_DOUBLE : 0;
    }
    if (subtype == 0) return nullptr;
    info = SF_INFO{};
    info.format = SF_FORMAT_RAW | subtype | (h.bigEndian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
    info.channels = h.channels;
    info.samplerate = static_cast<int>(h.rate);
    SNDFILE* f = openSound([&] { return sf_open(path.c_str(), SFM_READ, &info); }).file;
    if (f == nullptr) return nullptr;
    sf_count_t offset = h.dataOffset;
    // The new start takes effect with the next seek.
    if (sf_command(f, SFC_SET_RAW_START_OFFSET, &offset, sizeof offset) != 0 || sf_seek(f, 0, SEEK_SET) != 0) {
        sf_close(f);
        return nullptr;
    }
    info.frames = (h.fileBytes - h.dataOffset) / h.blockAlign;
    return f;
}

}  // namespace

InputFile openInput(const std::string& path) {
    if (path.empty()) throw HostError("cannot read a file with an empty name");
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw HostError("cannot read " + path + ": it is a directory");
    const HeaderFacts facts = readHeaderFacts(path);
    SF_INFO info{};
    const OpenedSound opened = openSound([&] { return sf_open(path.c_str(), SFM_READ, &info); });
    SNDFILE* f = opened.file;
    const bool cutCaf = facts.kind == HeaderFacts::Kind::kCaf && facts.promisedFrames > 0 &&
                        facts.dataOffset + facts.dataBytes > facts.fileBytes;
    if (f == nullptr && cutCaf) f = openRawSamples(path, facts, info);
    if (f == nullptr) throw HostError("cannot read " + path + ": " + whyUnreadable(path, facts, opened.why));
    InputFile in;
    // A CAF opened raw is still a CAF to the user, and OUT's container when it has no extension.
    in.format = opened.file == nullptr ? SF_FORMAT_CAF | (info.format & SF_FORMAT_SUBMASK) : info.format;
    in.lengthKnown = info.seekable != 0;
    in.promisedFrames = facts.promisedFrames >= 0               ? facts.promisedFrames
                        : in.lengthKnown && info.frames < SF_COUNT_MAX ? info.frames
                                                                       : -1;
    if (info.frames == 0 && facts.dataBytes == 0 && facts.kind == HeaderFacts::Kind::kWav && !facts.emptyDataChunk) {
        SF_INFO raw{};
        if (SNDFILE* r = openRawSamples(path, facts, raw)) {
            sf_close(f);
            f = r;
            info.frames = raw.frames;
            in.lengthless = true;
        }
    }
    in.sound = SoundFile(f, info, path);
    // libsndfile reads a CAF's header from a pipe but then cannot seek to its samples, and
    // reads none without an error.
    if (!in.lengthKnown && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_CAF) {
        throw HostError("cannot read " + path + ": a CAF file cannot be read from a pipe; give it as a file");
    }
    if (info.channels < 1 || info.channels > 2) {
        throw HostError(path + " has " + std::to_string(info.channels) +
                        " channels; only mono and stereo files are rendered");
    }
    if (info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
        throw HostError(path + " has a sample rate of " + rateText(info.samplerate) + "; rates from " +
                        std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz are rendered");
    }
    return in;
}

std::string lengthWarning(const InputFile& in, int64_t framesRead) {
    const std::string& path = in.sound.name();
    if (in.lengthless) {
        return "warning: " + path + ": its header gives the samples no length (0 frames), as an interrupted " +
               "recording leaves it; rendered the " + framesText(framesRead) + " after the header";
    }
    if (in.promisedFrames >= 0 && framesRead < in.promisedFrames) {
        return "warning: " + path + " is cut short: its header promises " + framesText(in.promisedFrames) +
               ", the file holds " + std::to_string(framesRead) + "; rendered what is there";
    }
    return {};
}

namespace {
std::string describe(int value) {
    SF_FORMAT_INFO fi{};
    fi.format = value;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) != 0 || fi.name == nullptr) return "?";
    return fi.name;
}
}  // namespace

std::string formatName(int format) {
    return describe(format & SF_FORMAT_TYPEMASK) + ", " + describe(format & SF_FORMAT_SUBMASK);
}

std::string containerName(int format) { return describe(format & SF_FORMAT_TYPEMASK); }

const std::vector<std::string>& sampleFormatNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Encoding& e : kEncodings) n.emplace_back(e.name);
        return n;
    }();
    return names;
}

std::string containerExtensions() {
    std::string list;
    for (const Container& c : kContainers) list += std::string(list.empty() ? "." : ", .") + c.extension;
    return list;
}

int outputFormat(int inputFormat, const std::string& outPath, const std::string& sampleFormat, int channels,
                 int rate) {
    int major = inputFormat & SF_FORMAT_TYPEMASK;
    int endian = inputFormat & SF_FORMAT_ENDMASK;
    int subtype = inputFormat & SF_FORMAT_SUBMASK;
    // Only the name counts: "take.1" has no container in its name; "take.1.wav" does.
    std::string ext = std::filesystem::path(outPath).extension().string();
    const Container* container = nullptr;
    for (const Container& c : kContainers) {
        if (ext.size() > 1 && strcasecmp(c.extension, ext.c_str() + 1) == 0) container = &c;
    }
    std::error_code ec;
    if (container == nullptr && !ext.empty() && !std::filesystem::is_directory(outPath, ec)) {
        throw HostError("cannot write " + outPath + ": unknown extension '" + ext + "'; the containers are " +
                        containerExtensions());
    }
    if (container != nullptr && container->major != major) {
        major = container->major;
        endian = 0;
        if (!writable(major | subtype, channels, rate)) subtype = container->defaultSubtype;
    }
    if (!sampleFormat.empty()) {
        const Encoding* enc = nullptr;
        for (const Encoding& e : kEncodings) {
            if (strcasecmp(e.name, sampleFormat.c_str()) == 0) enc = &e;
        }
        if (enc == nullptr) throw HostError("unknown sample format '" + sampleFormat + "'");
        subtype = enc->subtype;
        if (!writable(major | subtype, channels, rate)) {
            std::string held;
            for (const Encoding& e : kEncodings) {
                if (writable(major | e.subtype, channels, rate)) held += (held.empty() ? "" : ", ") + std::string(e.name);
            }
            int own = 0;
            for (const Container& c : kContainers) {
                if (c.major == major) own = c.defaultSubtype;
            }
            throw HostError("cannot write " + outPath + " as " + enc->name + ": " + containerName(major) +
                            (!held.empty() ? " takes --format " + held
                             : own != 0    ? " holds only " + describe(own) + "; leave --format out"
                                           : " holds none of the --format encodings"));
        }
    }
    int format = major | subtype | endian;
    if (!writable(format, channels, rate)) format = major | subtype;
    if (!writable(format, channels, rate)) {
        throw HostError("cannot write " + outPath + ": " + formatName(major | subtype) + " cannot hold " +
                        std::to_string(channels) + " channel(s) at " + std::to_string(rate) + " Hz");
    }
    return format;
}

// Bytes one sample takes in a file at most; 8 where it is not known.
double bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1.0;
    case SF_FORMAT_PCM_16:
        return 2.0;
    case SF_FORMAT_PCM_24:
        return 3.0;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4.0;
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
        return 0.6;
    default:
        return 8.0;
    }
}

namespace {

bool hasLargeSizes(int major) {
    switch (major) {
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_RAW:
        return true;
    default:
        return false;
    }
}

// Room left under 4 GiB for the header and the chunks libsndfile adds (PEAK, fact...).
constexpr int64_t kSmallContainerBytes = 0xFFFFFFFFll - 0x10000;

std::string gibibytes(double bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f GiB", bytes / 1073741824.0);
    return buf;
}

}  // namespace

int64_t containerLimit(int format) {
    return hasLargeSizes(format & SF_FORMAT_TYPEMASK) ? 0 : kSmallContainerBytes;
}

int sizedFormat(int format, int64_t frames, int channels, const std::string& outPath) {
    const int major = format & SF_FORMAT_TYPEMASK;
    const double bytes = static_cast<double>(frames) * channels * bytesPerSample(format);
    if (hasLargeSizes(major) || (frames >= 0 && bytes <= static_cast<double>(kSmallContainerBytes))) return format;
    if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) return SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
    if (frames < 0) return format;  // the write stops at the limit
    throw HostError("cannot write " + outPath + ": " + containerName(format) +
                    " holds at most 4 GiB of audio and this render makes " + gibibytes(bytes) +
                    "; write .w64, .rf64 or .caf");
}

int pcmBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    default:
        return 0;
    }
}

int32_t quantise(float x, int bits) { return Quantiser(bits)(x); }

namespace {
// Containers whose 16- and 24-bit PCM data is the samples' bytes as they stand, in the file's
// byte order, so that they can be written raw.
bool packsRaw(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    if (sub != SF_FORMAT_PCM_16 && sub != SF_FORMAT_PCM_24) return false;
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_W64:
        case SF_FORMAT_RF64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_AU:
        case SF_FORMAT_CAF: return true;
        default: return false;
    }
}

// The top `bytes` bytes of each left-aligned sample, as libsndfile packs them. For three bytes
// each store writes four and the next sample's overwrites the spare one, so `out` has room for
// one more byte past the samples.
void pack(const int32_t* in, size_t n, int bytes, bool bigEndian, unsigned char* out) {
    if (bytes == 3) {
        for (size_t i = 0; i < n; ++i, out += 3) {
            const auto v = static_cast<uint32_t>(in[i]);
            const uint32_t w = bigEndian ? __builtin_bswap32(v) : v >> 8;  // the top three bytes first
            std::memcpy(out, &w, 4);
        }
    } else {
        for (size_t i = 0; i < n; ++i, out += 2) {
            const auto v = static_cast<uint32_t>(in[i]);
            const auto w = static_cast<uint16_t>(bigEndian ? __builtin_bswap32(v) : v >> 16);
            std::memcpy(out, &w, 2);
        }
    }
}
}  // namespace

FrameWriter::FrameWriter(const SoundFile& file)
    : sound_(file),
      file_(file.get()),
      name_(file.name()),
      channels_(file.info().channels),
      format_(file.info().format),
      bits_(pcmBits(file.info().format)),
      limit_(containerLimit(file.info().format)),
      sampleBytes_(bytesPerSample(file.info().format)),
      quantiser_(bits_ > 0 ? bits_ : 32) {
    const int sub = file.info().format & SF_FORMAT_SUBMASK;
    clips_ = sub != SF_FORMAT_FLOAT && sub != SF_FORMAT_DOUBLE;
    const auto ch = static_cast<size_t>(channels_);
    if (bits_ == 0) {
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        floats_.resize(kChunkFrames * ch);
        return;
    }
    floats_.resize(kPieceFrames * ch);
    if (packsRaw(file.info().format) && std::endian::native == std::endian::little) {
        rawBytes_ = bits_ / 8;
        bigEndian_ = sf_command(file_, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
        ints_.resize(kPieceFrames * ch);
        packed_.resize(kChunkFrames * ch * static_cast<size_t>(rawBytes_) + 1);  // see pack
    } else {
        ints_.resize(kChunkFrames * ch);
    }
}

// Interleaved and counted into the chunk; integers are made (and packed) from each piece while
// it is still in the cache.
void FrameWriter::put(const float* const* channels, size_t frames) {
    const auto ch = static_cast<size_t>(channels_);
    for (size_t from = 0; from < frames;) {
        const size_t n = std::min({frames - from, kChunkFrames - pending_, kPieceFrames});
        const float* at[2] = {channels[0] + from, channels[ch - 1] + from};
        float* dst = floats_.data() + (bits_ == 0 ? pending_ * ch : 0);
        interleave(at, channels_, n, dst, counts_);
        if (rawBytes_ != 0) {
            quantise(quantiser_, dst, ints_.data(), n * ch);
            unsigned char* to = packed_.data() + pending_ * ch * static_cast<size_t>(rawBytes_);
            pack(ints_.data(), n * ch, rawBytes_, bigEndian_, to);
        } else if (bits_ != 0) {
            quantise(quantiser_, dst, ints_.data() + pending_ * ch, n * ch);
        }
        pending_ += n;
        from += n;
        if (pending_ == kChunkFrames) flush();
    }
}

void FrameWriter::write(const float* interleaved, int64_t frames) {
    const auto ch = static_cast<size_t>(channels_);
    std::vector<float> split(2 * kChunkFrames);
    for (int64_t from = 0; from < frames;) {
        const auto n = static_cast<size_t>(std::min<int64_t>(frames - from, kChunkFrames));
        deinterleave(interleaved + static_cast<size_t>(from) * ch, channels_, n, split.data(), split.data() + kChunkFrames);
        const float* planes[2] = {split.data(), split.data() + kChunkFrames};
        put(planes, n);
        from += static_cast<int64_t>(n);
    }
    flush();
}

void FrameWriter::flush() {
    if (pending_ == 0) return;
    const auto frames = static_cast<sf_count_t>(pending_);
    pending_ = 0;
    frames_ += frames;
    // A container whose size fields would wrap cannot be read whole: fail instead.
    if (limit_ > 0 && static_cast<double>(frames_) * channels_ * sampleBytes_ > static_cast<double>(limit_)) {
        throw HostError("cannot write " + name_ + ": it would pass the 4 GiB that " + containerName(format_) +
                        " holds");
    }
    if (rawBytes_ != 0) {
        const sf_count_t bytes = frames * channels_ * rawBytes_;
        if (sf_write_raw(file_, packed_.data(), bytes) != bytes)
            throw HostError("cannot write " + name_ + ": " + sound_.writeReason());
        return;
    }
    const sf_count_t written =
        bits_ == 0 ? sf_writef_float(file_, floats_.data(), frames) : sf_writef_int(file_, ints_.data(), frames);
    if (written != frames) throw HostError("cannot write " + name_ + ": " + sound_.writeReason());
}

SoundFile openOutput(ReplacementFile& file, const std::string& target, int format, int channels, int rate,
                     bool smallAsWav) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    // libsndfile closes the descriptor with the file.
    const int fd = dup(file.fd());
    if (fd < 0) throw HostError("cannot write " + target + ": " + std::strerror(errno));
    const OpenedSound opened = openSound([&] { return sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE); });
    SNDFILE* f = opened.file;
    if (f == nullptr) {
        ::close(fd);
        throw HostError("cannot write " + target + ": " + opened.why);
    }
    if (smallAsWav) sf_command(f, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return SoundFile(f, info, target, file.fd());
}

}  // namespace orvik::host
