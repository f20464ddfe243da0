// The module through its factory: identifiers, class information, interfaces and their
// reference counts, and the vtables' order as the host calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host.h"

namespace vst3test {
namespace {

// Each identifier in its published text form, and its 16 bytes as this platform lays them
// out: the COM GUID's on Windows (its first three groups little-endian), else in text order.
std::string platformBytes(const std::string& text) {
    std::string hex;
    for (char c : text)
        if (c != '-') hex += c;
    std::string b;
    for (size_t i = 0; i < 32; i += 2) b += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
#if defined(_WIN32)
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    std::swap(b[4], b[5]);
    std::swap(b[6], b[7]);
#endif
    return b;
}

struct Published {
    const char* name;
    const Uid* uid;
    const char* text;
};

const Published kIids[] = {
    {"FUnknown", &kFUnknownIid, "00000000-0000-0000-C000-000000000046"},
    {"IBStream", &kIBStreamIid, "C3BF6EA2-3099-4752-9B6B-F9901EE33E9B"},
    {"IPluginBase", &kIPluginBaseIid, "22888DDB-156E-45AE-8358-B34808190625"},
    {"IPluginFactory", &kIPluginFactoryIid, "7A4D811C-5211-4A1F-AED9-D2EE0B43BF9F"},
    {"IPluginFactory2", &kIPluginFactory2Iid, "0007B650-F24B-4C0B-A464-EDB9F00B2ABB"},
    {"IPluginFactory3", &kIPluginFactory3Iid, "4555A2AB-C123-4E57-9B12-291036878931"},
    {"IComponent", &kIComponentIid, "E831FF31-F2D5-4301-928E-BBEE25697802"},
    {"IAudioProcessor", &kIAudioProcessorIid, "42043F99-B7DA-453C-A569-E79D9AAEC33D"},
    {"IEditController", &kIEditControllerIid, "DCD7BBE3-7742-448D-A874-AACC979C759E"},
    {"IComponentHandler", &kIComponentHandlerIid, "93A0BEA3-0BD0-45DB-8E89-0B0CC1E46AC6"},
    {"IUnitInfo", &kIUnitInfoIid, "3D4BD6B5-913A-4FD2-A886-E768A5EB92C1"},
    {"IParamValueQueue", &kIParamValueQueueIid, "01263A18-ED07-4F6F-98C9-D3564686F9BA"},
    {"IParameterChanges", &kIParameterChangesIid, "A4779663-0BB6-4A56-B443-84A8466FEB9D"},
};

TEST(Identifiers, MatchTheirPublishedValues) {
    for (const Published& p : kIids)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.uid->b), 16), platformBytes(p.text)) << p.name;
}

const char* iid(const Uid& u) { return reinterpret_cast<const char*>(u.b); }

TEST(Factory, DescribesTheVendorAndTwoClasses) {
    PFactoryInfo info{};
    ASSERT_EQ(factory()->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Orvik Core");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory()->countClasses(), 2);

    void* obj = nullptr;
    ASSERT_EQ(factory()->queryInterface(iid(kIPluginFactory3Iid), &obj), kResultOk);
    auto* f3 = static_cast<IPluginFactory3*>(obj);
    struct Expected {
        const char* category;
        const char* name;
        const char* sub;
    };
    const Expected kExpected[] = {{"Audio Module Class", "orvikEQ", "Fx|EQ"},
                                  {"Component Controller Class", "orvikEQ Controller", ""}};
    for (int32_t i = 0; i < 2; ++i) {
        PClassInfo c{};
        PClassInfo2 c2{};
        PClassInfoW cw{};
        ASSERT_EQ(f3->getClassInfo(i, &c), kResultOk);
        ASSERT_EQ(f3->getClassInfo2(i, &c2), kResultOk);
        ASSERT_EQ(f3->getClassInfoUnicode(i, &cw), kResultOk);
        EXPECT_EQ(c.cardinality, kManyInstances);
        EXPECT_STREQ(c.category, kExpected[i].category);
        EXPECT_STREQ(c.name, kExpected[i].name);
        EXPECT_EQ(std::memcmp(c.cid, c2.cid, 16), 0);
        EXPECT_EQ(std::memcmp(c.cid, cw.cid, 16), 0);
        EXPECT_STREQ(c2.category, kExpected[i].category);
        EXPECT_STREQ(c2.subCategories, kExpected[i].sub);
        EXPECT_STREQ(c2.vendor, "Orvik Core");
        EXPECT_STREQ(c2.version, ORVIK_VERSION_TEXT);
        EXPECT_EQ(ascii(cw.name), kExpected[i].name);
        EXPECT_EQ(ascii(cw.vendor), "Orvik Core");
        EXPECT_EQ(ascii(cw.version), ORVIK_VERSION_TEXT);
        EXPECT_STREQ(cw.subCategories, kExpected[i].sub);
    }
    EXPECT_NE(cidOf(0), cidOf(1));
    PClassInfo c{};
    for (int32_t bad : {-1, 2, 1 << 30}) {
        EXPECT_EQ(f3->getClassInfo(bad, &c), kInvalidArgument);
        PClassInfoW cw{};
        EXPECT_EQ(f3->getClassInfoUnicode(bad, &cw), kInvalidArgument);
    }
    EXPECT_EQ(f3->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(f3->setHostContext(nullptr), kResultOk);
    f3->release();
}

// An identifier no interface of the plug-in has: the component's with one bit changed.
Uid unknownIid() {
    Uid u = kIComponentIid;
    u.b[15] ^= 1;
    return u;
}

TEST(Factory, RefusesUnknownClassesAndInterfaces) {
    void* obj = &obj;
    const Uid unknown = unknownIid();
    EXPECT_EQ(factory()->queryInterface(iid(unknown), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory()->queryInterface(iid(kFUnknownIid), nullptr), kInvalidArgument);
    obj = &obj;
    EXPECT_NE(factory()->createInstance(iid(unknown), iid(kIComponentIid), &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    // A class asked for an interface it lacks: refused, and the object made for it is gone
    // (the sanitizers' leak check sees it).
    const std::string processor = cidOf(0), controller = cidOf(1);
    obj = &obj;
    EXPECT_EQ(factory()->createInstance(processor.data(), iid(kIEditControllerIid), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory()->createInstance(controller.data(), iid(kIAudioProcessorIid), &obj), kNoInterface);
    EXPECT_EQ(factory()->createInstance(nullptr, iid(kIComponentIid), &obj), kInvalidArgument);
    EXPECT_EQ(factory()->createInstance(processor.data(), nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(factory()->createInstance(processor.data(), iid(kIComponentIid), nullptr), kInvalidArgument);
}

TEST(Objects, AnswerTheirInterfacesAndCountReferences) {
    Plugin p;
    ASSERT_NE(p.controller, nullptr);
    const Uid unknown = unknownIid();
    struct Case {
        FUnknown* object;
        std::vector<const Uid*> has;
        std::vector<const Uid*> lacks;
    };
    const Case cases[] = {
        {p.component, {&kFUnknownIid, &kIPluginBaseIid, &kIComponentIid, &kIAudioProcessorIid},
         {&unknown, &kIEditControllerIid, &kIUnitInfoIid, &kIPluginFactoryIid}},
        {p.controller, {&kFUnknownIid, &kIPluginBaseIid, &kIEditControllerIid, &kIUnitInfoIid},
         {&unknown, &kIComponentIid, &kIAudioProcessorIid, &kIBStreamIid}},
    };
    for (const Case& c : cases) {
        // The count as addRef and release report it: one for the test's own reference, and
        // one for the processor's when it is the component.
        const uint32_t base = c.object->addRef() - 1;
        EXPECT_EQ(c.object->release(), base);
        for (const Uid* u : c.has) {
            void* obj = nullptr;
            ASSERT_EQ(c.object->queryInterface(iid(*u), &obj), kResultOk);
            ASSERT_NE(obj, nullptr);
            EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), base);
        }
        for (const Uid* u : c.lacks) {
            void* obj = &obj;
            EXPECT_EQ(c.object->queryInterface(iid(*u), &obj), kNoInterface);
            EXPECT_EQ(obj, nullptr);
        }
        EXPECT_EQ(c.object->queryInterface(iid(kFUnknownIid), nullptr), kInvalidArgument);
        EXPECT_EQ(c.object->queryInterface(nullptr, nullptr), kInvalidArgument);
    }
}

TEST(Factory, KeepsItsCountThroughExtraReleases) {
    const uint32_t before = factory()->addRef() - 1;
    for (int i = 0; i < 5; ++i) factory()->release();
    EXPECT_GE(factory()->addRef(), 2u);
    factory()->release();
    for (uint32_t i = 1; i < before; ++i) factory()->addRef();
}

// Calls a vtable slot by its position, as a host compiled against the published order does.
template <class R, class... A>
R slot(void* object, int index, A... args) {
    void** vtable = *static_cast<void***>(object);
    using Fn = R(ORVIK_VST3_API*)(void*, A...);
    return reinterpret_cast<Fn>(vtable[index])(object, args...);
}

TEST(Vtables, FollowThePublishedOrder) {
    EXPECT_EQ(slot<int32_t>(factory(), 4), 2);  // countClasses
    PClassInfo2 c2{};
    EXPECT_EQ(slot<tresult>(factory(), 7, int32_t{0}, &c2), kResultOk);  // getClassInfo2
    EXPECT_STREQ(c2.subCategories, "Fx|EQ");
    PClassInfoW cw{};
    EXPECT_EQ(slot<tresult>(factory(), 8, int32_t{1}, &cw), kResultOk);  // getClassInfoUnicode
    EXPECT_EQ(ascii(cw.name), "orvikEQ Controller");

    Plugin p;
    ASSERT_NE(p.controller, nullptr);
    TUID cid{};
    EXPECT_EQ(slot<tresult>(p.component, 5, static_cast<char*>(cid)), kResultOk);  // getControllerClassId
    EXPECT_EQ(std::string(cid, 16), cidOf(1));
    EXPECT_EQ(slot<int32_t>(p.component, 7, kAudio, kOutput), 1);  // getBusCount
    EXPECT_EQ(slot<int32_t>(p.component, 7, kEvent, kInput), 0);
    EXPECT_EQ(slot<tresult>(p.processor, 5, kSample64), kResultFalse);  // canProcessSampleSize
    EXPECT_EQ(slot<tresult>(p.processor, 5, kSample32), kResultOk);
    EXPECT_EQ(slot<uint32_t>(p.processor, 6), 0u);  // getLatencySamples
    EXPECT_GT(slot<uint32_t>(p.processor, 10), 44100u);  // getTailSamples
    EXPECT_EQ(slot<int32_t>(p.controller, 8), 12);  // getParameterCount
    EXPECT_DOUBLE_EQ(slot<double>(p.controller, 14, ParamID{2}), 0.7f);  // getParamNormalized
#if !defined(ORVIK_VST3_NO_EDITOR)
    auto* view = slot<FUnknown*>(p.controller, 17, "editor");  // createView
    ASSERT_NE(view, nullptr);
    ViewRect r{};
    EXPECT_EQ(slot<tresult>(view, 9, &r), kResultOk);  // IPlugView::getSize
    EXPECT_EQ(r.right - r.left, 620);
    EXPECT_EQ(r.bottom - r.top, 380);
    EXPECT_EQ(view->release(), 0u);
#endif
    EXPECT_EQ(slot<void*>(p.controller, 17, "other"), nullptr);
    void* unit = nullptr;
    ASSERT_EQ(p.controller->queryInterface(iid(kIUnitInfoIid), &unit), kResultOk);
    EXPECT_EQ(slot<int32_t>(unit, 3), 1);  // getUnitCount
    EXPECT_EQ(slot<int32_t>(unit, 5), 1);  // getProgramListCount
    String128 name{};
    EXPECT_EQ(slot<tresult>(unit, 7, ProgramListID{1}, int32_t{8}, static_cast<char16_t*>(name)), kResultOk);
    EXPECT_EQ(ascii(name), "Secret");  // getProgramName
    static_cast<FUnknown*>(unit)->release();
}

}  // namespace
}  // namespace vst3test
