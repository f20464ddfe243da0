// render: an audio file through the plug-in, block by block, into a replacement file.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio.h"
#include "commands.h"

namespace orvik::host {
namespace {

// A progress bar on standard error, drawn only when that is a terminal.
class Progress {
public:
    Progress(int64_t total, bool enabled) : total_(total), enabled_(enabled && isatty(STDERR_FILENO) == 1) {}
    void update(int64_t done) {
        if (!enabled_ || total_ <= 0) return;
        const int percent = static_cast<int>(std::min<int64_t>(100, done * 100 / total_));
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                     kWidth - filled, "", percent);
        std::fflush(stderr);
    }
    ~Progress() {
        if (enabled_ && shown_ >= 0) std::fputc('\n', stderr);
    }

private:
    int64_t total_;
    bool enabled_;
    int shown_ = -1;
};

}  // namespace

void runRender(const Settings& s, const ProgramChoice& choice, const RenderOptions& o) {
    SoundFile in = openInput(o.input);
    const SF_INFO info = in.info();
    const int channels = info.channels;
    const int asked = outputFormat(info.format, o.output, o.sampleFormat, channels, info.samplerate);
    const int format = sizedFormat(asked, info.frames, channels, o.output);
    if (format != asked) {
        std::fprintf(stderr, "note: %s is larger than a WAV file can be (4 GiB), so it is written as RF64\n",
                     o.output.c_str());
    }

    auto plugin = openConfigured(s, choice, info.samplerate, o.block);
    const vst2::AEffect& fx = plugin->effect();
    if (fx.numOutputs < channels) {
        throw HostError(plugin->effectName() + " has " + std::to_string(fx.numOutputs) +
                        " output(s); " + o.input + " has " + std::to_string(channels) + " channels");
    }

    // Every buffer the plug-in may touch exists. A mono file feeds both of the first two
    // inputs; any further inputs stay silent.
    const size_t block = static_cast<size_t>(o.block);
    BlockBuffers bufs(fx, block);
    std::vector<float> frames(block * channels);

    ReplacementFile replacement(o.output);
    SoundFile out = openOutput(replacement, o.output, format, channels, info.samplerate);
    FrameWriter writer(out);

    plugin->resume();
    int64_t done = 0;
    {
        Progress progress(info.frames, !o.quiet);
        for (;;) {
            const sf_count_t got = sf_readf_float(in.get(), frames.data(), static_cast<sf_count_t>(block));
            if (got < 0) throw HostError("cannot read " + o.input + ": " + sfReason(in.get()));
            if (got == 0) break;
            const auto n = static_cast<size_t>(got);
            for (size_t c = 0; c < bufs.in.size(); ++c) {
                if (c >= 2 && c >= static_cast<size_t>(channels)) {
                    std::fill_n(bufs.in[c].begin(), n, 0.0f);
                    continue;
                }
                const size_t src = std::min(c, static_cast<size_t>(channels - 1));
                for (size_t i = 0; i < n; ++i) bufs.in[c][i] = frames[i * channels + src];
            }
            plugin->process(bufs.inPtrs.data(), bufs.outPtrs.data(), static_cast<int32_t>(n));
            for (size_t i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c) frames[i * channels + c] = bufs.out[c][i];
            }
            writer.write(frames.data(), got);
            done += got;
            progress.update(done);
        }
    }
    if (sf_error(in.get()) != SF_ERR_NO_ERROR) throw HostError("cannot read " + o.input + ": " + sfReason(in.get()));
    plugin->suspend();

    out.close();
    replacement.commit();
    if (!o.quiet) {
        std::fprintf(stderr, "%s: %lld frames, %d channel(s) at %d Hz through %s (%s)\n", o.output.c_str(),
                     static_cast<long long>(done), channels, info.samplerate, plugin->effectName().c_str(),
                     formatName(format).c_str());
        if (writer.overs() > 0) {
            std::fprintf(stderr, "warning: %lld sample(s) beyond full scale were clipped (peak %+.1f dBFS); "
                         "lower \"Out Gn\" or write --format float\n",
                         static_cast<long long>(writer.overs()), 20.0 * std::log10(writer.peak()));
        }
        if (!plugin->automation().empty()) {
            std::fprintf(stderr, "the plug-in reported %zu parameter change(s) during the render\n",
                         plugin->automation().size());
        }
    }
}

}  // namespace orvik::host
