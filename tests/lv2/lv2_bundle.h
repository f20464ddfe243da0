// The built LV2 bundle loaded as a host loads it: orvikeq.so by path, lv2_descriptor by name.
#pragma once

#include <lv2/core/lv2.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "params.h"

namespace orvik::lv2test {

std::string bundleDir();

class Bundle {
public:
    Bundle();
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;
    const LV2_Descriptor* descriptor(uint32_t index) const;
    // The address the library exports under `name`, or null.
    void* symbol(const char* name) const;
    // The libraries the binary names as its dependencies.
    std::vector<std::string> needed() const;
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// One instance with its own port buffers, all connected; stereo, rendered out of place.
class Lv2Instance {
public:
    Lv2Instance(const LV2_Descriptor& d, double rate);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;
    bool ok() const { return handle_ != nullptr; }
    void activate() { d_.activate(handle_); }
    void connect(uint32_t port, void* data) { d_.connect_port(handle_, port, data); }
    // One run over the buffers connected now.
    void run(uint32_t frames) { d_.run(handle_, frames); }
    // Renders `left`/`right` in blocks of `block` frames.
    std::array<std::vector<float>, 2> render(const std::vector<float>& left, const std::vector<float>& right,
                                             uint32_t block);
    float controls[kNumParams] = {};

private:
    const LV2_Descriptor& d_;
    LV2_Handle handle_ = nullptr;
};

}  // namespace orvik::lv2test
