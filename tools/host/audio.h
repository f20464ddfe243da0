// Audio files through libsndfile: reading, output formats, quantisation and writing (the safe
// replacement of the output is replacement.h's).
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "replacement.h"
#include "samples.h"

namespace orvik::host {

// An open libsndfile handle; closed on destruction.
class SoundFile {
public:
    SoundFile() = default;
    SoundFile(SNDFILE* f, const SF_INFO& info, std::string name, int written = -1)
        : file_(f), info_(info), name_(std::move(name)), written_(written) {}
    SoundFile(SoundFile&& o) noexcept : file_(o.file_), info_(o.info_), name_(std::move(o.name_)), written_(o.written_) {
        o.file_ = nullptr;
    }
    SoundFile& operator=(SoundFile&& o) noexcept;
    ~SoundFile();

    SNDFILE* get() const { return file_; }
    const SF_INFO& info() const { return info_; }
    const std::string& name() const { return name_; }  // as the user gave it
    // Closes and reports a pending write error as HostError naming the file.
    void close();
    // Why the last write failed, in the system's words where libsndfile has none of its own
    // (its Vorbis encoder reports a full disk as an internal error).
    std::string writeReason() const;

private:
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
    std::string name_;
    int written_ = -1;  // the descriptor an output is written to, for writeReason
};

// libsndfile's reason for the last failure of `f` (or of the last open), without its prefix.
std::string sfReason(SNDFILE* f);

// The sample rates rendered: the range the plug-in's response is measured at.
constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 768000;

// An input file, and what its header says about its length.
struct InputFile {
    SoundFile sound;
    int format = 0;               // the container and encoding as the user knows the file
    int64_t promisedFrames = -1;  // the length its header gives; -1 when unknown
    bool lengthKnown = true;      // false for a stream (a FIFO): its header's length is a guess
    bool lengthless = false;      // the header gave no length: the samples after it are read
};
// Opens any mono or stereo file libsndfile reads at a rate in kLowestRate..kHighestRate;
// throws HostError saying what is wrong.
InputFile openInput(const std::string& path);
// The warning for an input that held fewer frames than its header promised, or none needed.
std::string lengthWarning(const InputFile& in, int64_t framesRead);

// "WAV, 24-bit PCM" for a libsndfile format; "WAV" for its container.
std::string formatName(int format);
std::string containerName(int format);

// ".wav, .flac, ..." : the extensions that choose a container.
std::string containerExtensions();
// The format OUT is written in: the container its extension names (the input's when it has
// none), with the input's encoding where that container holds it, or `sampleFormat`'s
// (pcm16, pcm24, pcm32, float, double). Throws HostError for an unknown extension and for
// combinations libsndfile cannot write.
int outputFormat(int inputFormat, const std::string& outPath, const std::string& sampleFormat, int channels,
                 int rate);
const std::vector<std::string>& sampleFormatNames();
// The format for an output of `frames` frames (-1: not known): a WAV that would pass the 4 GiB
// its size fields can count becomes RF64; another container with 32-bit sizes refuses
// (HostError). A WAV of unknown length becomes RF64 too, to be written as WAV if it stays small.
int sizedFormat(int format, int64_t frames, int channels, const std::string& outPath);
// Bytes a sample of `format` takes at most (8 where not known).
double bytesPerSample(int format);
// Bytes of audio a container with 32-bit size fields holds at most; 0 for the others.
int64_t containerLimit(int format);

// Frames go to libsndfile this many at a time: few calls into the library and the kernel,
// and a buffer that stays small whatever the file's length.
constexpr size_t kChunkFrames = 65536;
// Frames interleaved (and made integers) at a time within a chunk, to stay in the cache.
constexpr size_t kPieceFrames = 512;

// Writes float frames in the file's encoding, a chunk at a time. Integer encodings are
// quantised here (see Quantiser); other encodings get floats, clipped for lossy codecs. The
// peak and the counts below are taken in the same pass that interleaves and quantises.
class FrameWriter {
public:
    explicit FrameWriter(const SoundFile& file);
    // `frames` frames of one buffer per channel.
    void put(const float* const* channels, size_t frames);
    // `frames` interleaved frames.
    void write(const float* interleaved, int64_t frames);
    // Writes what is buffered; throws HostError naming the file when it cannot.
    void flush();
    // Samples beyond full scale so far, which an integer or lossy encoding clips.
    int64_t overs() const { return clips_ ? counts_.overs : 0; }
    float peak() const { return counts_.peak; }  // of the finite samples
    // NaN and infinite samples so far: written as they are in a float encoding, and as 0 (NaN)
    // or full scale in an integer one.
    int64_t nonFinite() const { return counts_.nonFinite; }
    bool clips() const { return clips_; }

private:
    const SoundFile& sound_;
    SNDFILE* file_;
    std::string name_;
    int channels_;
    int format_;
    int bits_;  // 0 for a float or lossy encoding
    int64_t limit_;
    double sampleBytes_;
    int64_t frames_ = 0;  // written to the file so far
    size_t pending_ = 0;  // frames in the buffer
    bool clips_;
    Quantiser quantiser_;
    SampleCounts counts_;
    std::vector<float> floats_;
    std::vector<int32_t> ints_;
    // 16- and 24-bit PCM in a plain container is packed here and written raw: libsndfile's own
    // packing writes it a few kilobytes per system call.
    int rawBytes_ = 0;  // bytes per sample when packed here, else 0
    bool bigEndian_ = false;
    std::vector<unsigned char> packed_;
};

// The integer sample for `x` in an encoding of `bits` bits, left-aligned in 32 bits as
// libsndfile's int interface takes it.
int32_t quantise(float x, int bits);
// Bits of an integer PCM encoding (8, 16, 24, 32), or 0.
int pcmBits(int format);

// Opens `file` for writing on a replacement's descriptor.
// With `smallAsWav`, an RF64 file that ends up under 4 GiB is written as a WAV instead.
SoundFile openOutput(ReplacementFile& file, const std::string& target, int format, int channels, int rate,
                     bool smallAsWav = false);

}  // namespace orvik::host
