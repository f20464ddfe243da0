#include "lv2_bundle.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>

#include "port_values.h"
#include "ports.h"

namespace orvik::lv2test {

std::string bundleDir() { return ORVIK_LV2_BUNDLE_DIR; }

Bundle::Bundle() {
    const std::string path = bundleDir() + "/orvikeq.so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) error_ = dlerror();
}

Bundle::~Bundle() {
    if (handle_ != nullptr) dlclose(handle_);
}

const LV2_Descriptor* Bundle::descriptor(uint32_t index) const {
    if (handle_ == nullptr) return nullptr;
    auto* entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle_, "lv2_descriptor"));
    return entry != nullptr ? entry(index) : nullptr;
}

void* Bundle::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

std::vector<std::string> Bundle::needed() const {
    std::vector<std::string> names;
    link_map* map = nullptr;
    if (handle_ == nullptr || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return names;
    // The loader has relocated the dynamic section's addresses.
    const char* strings = nullptr;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d)
        if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
    if (strings == nullptr) return names;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d)
        if (d->d_tag == DT_NEEDED) names.emplace_back(strings + d->d_un.d_val);
    return names;
}

Lv2Instance::Lv2Instance(const LV2_Descriptor& d, double rate) : d_(d) {
    static const LV2_Feature* const kNoFeatures[] = {nullptr};
    handle_ = d.instantiate(&d, rate, bundleDir().c_str(), kNoFeatures);
    if (handle_ == nullptr) return;
    for (int32_t p = 0; p < orvik::kNumParams; ++p) {
        controls[p] = static_cast<float>(lv2::portDefault(p));
        connect(lv2::controlPort(p), &controls[p]);
    }
}

Lv2Instance::~Lv2Instance() {
    if (handle_ != nullptr) d_.cleanup(handle_);
}

std::array<std::vector<float>, 2> Lv2Instance::render(const std::vector<float>& left, const std::vector<float>& right,
                                                      uint32_t block) {
    std::array<std::vector<float>, 2> out{std::vector<float>(left.size()), std::vector<float>(right.size())};
    for (size_t at = 0; at < left.size(); at += block) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(block, left.size() - at));
        connect(lv2::kAudioInL, const_cast<float*>(left.data() + at));
        connect(lv2::kAudioInR, const_cast<float*>(right.data() + at));
        connect(lv2::kAudioOutL, out[0].data() + at);
        connect(lv2::kAudioOutR, out[1].data() + at);
        d_.run(handle_, n);
    }
    return out;
}

}  // namespace orvik::lv2test
