#include "audio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "plugin.h"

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

// Temporary files of the outputs in progress, removed if a signal ends the program.
constexpr int kPendingSlots = 4;
char g_pendingTemp[kPendingSlots][4096];

void removePendingTemps(int sig) {
    for (auto& path : g_pendingTemp) {
        if (path[0] != '\0') unlink(path);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

SoundFile& SoundFile::operator=(SoundFile&& o) noexcept {
    if (this != &o) {
        if (file_ != nullptr) sf_close(file_);
        file_ = o.file_;
        info_ = o.info_;
        o.file_ = nullptr;
    }
    return *this;
}

SoundFile::~SoundFile() {
    if (file_ != nullptr) sf_close(file_);
}

void SoundFile::close(const std::string& what) {
    if (file_ == nullptr) return;
    const int err = sf_error(file_);
    const std::string why = sf_strerror(file_);
    const int closeErr = sf_close(file_);
    file_ = nullptr;
    if (err != SF_ERR_NO_ERROR) throw HostError("cannot write " + what + ": " + why);
    if (closeErr != 0) throw HostError("cannot write " + what + ": " + sf_error_number(closeErr));
}

SoundFile openInput(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw HostError("cannot read " + path + ": it is a directory");
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        const bool exists = std::filesystem::exists(path, ec);
        throw HostError("cannot read " + path + ": " +
                        (exists ? std::string(sf_strerror(nullptr)) : std::string("no such file")));
    }
    SoundFile file(f, info);
    if (info.channels < 1 || info.channels > 2) {
        throw HostError(path + " has " + std::to_string(info.channels) +
                        " channels; only mono and stereo files are rendered");
    }
    if (info.samplerate <= 0) throw HostError(path + " has no valid sample rate");
    return file;
}

std::string formatName(int format) {
    auto describe = [](int value) {
        SF_FORMAT_INFO fi{};
        fi.format = value;
        if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) != 0 || fi.name == nullptr) return std::string("?");
        return std::string(fi.name);
    };
    return describe(format & SF_FORMAT_TYPEMASK) + ", " + describe(format & SF_FORMAT_SUBMASK);
}

const std::vector<std::string>& sampleFormatNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Encoding& e : kEncodings) n.emplace_back(e.name);
        return n;
    }();
    return names;
}

int outputFormat(int inputFormat, const std::string& outPath, const std::string& sampleFormat, int channels,
                 int rate) {
    int major = inputFormat & SF_FORMAT_TYPEMASK;
    int endian = inputFormat & SF_FORMAT_ENDMASK;
    int subtype = inputFormat & SF_FORMAT_SUBMASK;
    std::string ext = std::filesystem::path(outPath).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    const Container* container = nullptr;
    for (const Container& c : kContainers) {
        if (strcasecmp(c.extension, ext.c_str()) == 0) container = &c;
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
    }
    int format = major | subtype | endian;
    if (!writable(format, channels, rate)) format = major | subtype;
    if (!writable(format, channels, rate)) {
        throw HostError("cannot write " + formatName(major | subtype) + " with " + std::to_string(channels) +
                        " channel(s) at " + std::to_string(rate) + " Hz to " + outPath);
    }
    return format;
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

int32_t quantise(float x, int bits) {
    const double full = std::ldexp(1.0, bits - 1);
    double q = std::nearbyint(static_cast<double>(x) * full);  // ties to even
    if (std::isnan(q)) q = 0.0;
    q = std::clamp(q, -full, full - 1.0);
    return static_cast<int32_t>(static_cast<int64_t>(q) * (int64_t{1} << (32 - bits)));
}

FrameWriter::FrameWriter(const SoundFile& file)
    : file_(file.get()), channels_(file.info().channels), bits_(pcmBits(file.info().format)) {
    const int sub = file.info().format & SF_FORMAT_SUBMASK;
    clips_ = sub != SF_FORMAT_FLOAT && sub != SF_FORMAT_DOUBLE;
    if (bits_ == 0) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

void FrameWriter::write(const float* interleaved, int64_t frames) {
    const auto n = static_cast<size_t>(frames * channels_);
    for (size_t i = 0; i < n; ++i) {
        const float a = std::fabs(interleaved[i]);
        peak_ = std::max(peak_, a);
        overs_ += clips_ && a > 1.0f;
    }
    sf_count_t written = 0;
    if (bits_ == 0) {
        written = sf_writef_float(file_, interleaved, frames);
    } else {
        ints_.resize(static_cast<size_t>(frames * channels_));
        for (size_t i = 0; i < ints_.size(); ++i) ints_[i] = quantise(interleaved[i], bits_);
        written = sf_writef_int(file_, ints_.data(), frames);
    }
    if (written != frames) throw HostError(std::string("write failed: ") + sf_strerror(file_));
}

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
    std::error_code ec;
    std::filesystem::path final = target;
    if (std::filesystem::is_symlink(final, ec)) {
        const auto resolved = std::filesystem::canonical(final, ec);
        if (!ec) final = resolved;
    }
    if (std::filesystem::is_directory(final, ec)) throw HostError("cannot write " + target + ": it is a directory");
    target_ = final.string();
    const std::filesystem::path dir = final.has_parent_path() ? final.parent_path() : std::filesystem::path(".");
    std::string pattern = (dir / ("." + final.filename().string() + ".orvik-XXXXXX")).string();
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) throw HostError("cannot write " + target + ": " + std::strerror(errno));
    temp_ = pattern;
    // The new file takes the old one's permissions, or the usual ones for a new file.
    struct stat st {};
    mode_t mode = 0;
    if (stat(target_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd_, mode);
    for (int i = 0; i < kPendingSlots && temp_.size() < sizeof g_pendingTemp[i]; ++i) {
        if (g_pendingTemp[i][0] != '\0') continue;
        std::memcpy(g_pendingTemp[i], temp_.c_str(), temp_.size() + 1);
        slot_ = i;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, removePendingTemps);
        break;
    }
}

void ReplacementFile::forget() {
    if (slot_ >= 0) g_pendingTemp[slot_][0] = '\0';
    slot_ = -1;
}

ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) unlink(temp_.c_str());
    forget();
}

void ReplacementFile::commit() {
    if (fd_ >= 0) {
        if (fsync(fd_) != 0 || ::close(fd_) != 0) throw HostError("cannot write " + target_ + ": " + std::strerror(errno));
        fd_ = -1;
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        throw HostError("cannot replace " + target_ + ": " + std::strerror(errno));
    }
    committed_ = true;
    forget();
}

void ReplacementFile::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw HostError("cannot write " + target_ + ": " + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
}

SoundFile openOutput(ReplacementFile& file, const std::string& target, int format, int channels, int rate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    // libsndfile closes the descriptor with the file.
    const int fd = dup(file.fd());
    if (fd < 0) throw HostError("cannot write " + target + ": " + std::strerror(errno));
    SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (f == nullptr) {
        ::close(fd);
        throw HostError("cannot write " + target + ": " + sf_strerror(nullptr));
    }
    return SoundFile(f, info);
}

}  // namespace orvik::host
