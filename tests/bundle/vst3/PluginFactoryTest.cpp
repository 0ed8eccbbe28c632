// Reads the module's VST3 factory directly, through its exported entry points, with nothing but
// the VST3 interface headers: what any host sees before it creates an instance.
#include "RawVst3Host.h"

#include <pluginterfaces/base/iplugincompatibility.h>

#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
    // Two upper-case digits per byte in memory order, so the 16 bytes of an id give 32 characters
    // to compare with the table of expected ids.
    std::string hex (const TUID id)
    {
        std::string text;
        for (int i = 0; i < 16; ++i)
        {
            char digits[3];
            // The inner cast keeps a negative char from being sign-extended: byte 0xEF would
            // otherwise print as FFFFFFEF, cut to "FF" by the three-character buffer.
            std::snprintf (digits, sizeof digits, "%02X", (unsigned) (unsigned char) id[i]);
            text += digits;
        }
        return text;
    }

    // Loads the module afresh for each test and unloads it when the fixture is destroyed, so a
    // test must release what it got from the factory before it ends.
    class PluginFactory : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use
            // `factory` without checking it again.
            ASSERT_NE (module.factory, nullptr) << module.error;
            factory = module.factory;
        }

        // A successful query adds a reference, which the caller has to release; null means the
        // factory lacks the interface.
        template <typename Interface>
        Interface* query (const TUID iid)
        {
            void* result = nullptr;
            return factory->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
        }

        rawvst3::Module module { KELVO_VST3_BUNDLE };
        // Borrowed from `module`, which holds the reference and releases it.
        IPluginFactory* factory = nullptr;
    };
}

TEST_F (PluginFactory, FactoryInformation)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Brenwick");
    EXPECT_STREQ (info.url, "https://www.brenwick.audio");
    EXPECT_STREQ (info.email, "support@brenwick.audio");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ (factory->countClasses(), 3);
}

TEST_F (PluginFactory, ThreeClassesInEveryForm)
{
    struct Expected { const char* category; const char* subCategories; const char* id; };
    // In the factory's own order, since the loop below uses the row number as the class index.
    const Expected expected[] = {
        { "Audio Module Class", "Fx", "ABCDEF019182FAEB4272776B4B6C7674" },
        { "Component Controller Class", "Fx", "ABCDEF011234ABCD4272776B4B6C7674" },
        { "Plugin Compatibility Class", "", "ABCDEF01C0DEF00D4272776B4B6C7674" },
    };

    auto* factory2 = query<IPluginFactory2> (IPluginFactory2_iid);
    auto* factory3 = query<IPluginFactory3> (IPluginFactory3_iid);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    // Each class is read through three generations of the interface, which have to agree on id,
    // category and name, because hosts differ in which one they ask for.
    for (int32 i = 0; i < 3; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.category);

        PClassInfo plain {};
        ASSERT_EQ (factory->getClassInfo (i, &plain), kResultOk);
        EXPECT_EQ (hex (plain.cid), e.id);
        EXPECT_STREQ (plain.category, e.category);
        EXPECT_STREQ (plain.name, "Kelvo Mastering Tape Saturator");
        EXPECT_EQ (plain.cardinality, PClassInfo::kManyInstances);

        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), kResultOk);
        EXPECT_EQ (hex (info2.cid), e.id);
        EXPECT_STREQ (info2.category, e.category);
        EXPECT_STREQ (info2.subCategories, e.subCategories);
        EXPECT_STREQ (info2.name, "Kelvo Mastering Tape Saturator");
        EXPECT_STREQ (info2.vendor, "Brenwick");
        EXPECT_STREQ (info2.version, "1.3.0");
        EXPECT_STREQ (info2.sdkVersion, "VST 3.7.12");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_EQ (info2.cardinality, PClassInfo::kManyInstances);

        PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &infoW), kResultOk);
        EXPECT_EQ (hex (infoW.cid), e.id);
        EXPECT_EQ (rawvst3::toAscii (infoW.name), "Kelvo Mastering Tape Saturator");
        EXPECT_EQ (rawvst3::toAscii (infoW.vendor), "Brenwick");
        EXPECT_EQ (rawvst3::toAscii (infoW.version), "1.3.0");
        EXPECT_EQ (rawvst3::toAscii (infoW.sdkVersion), "VST 3.7.12");
        EXPECT_STREQ (infoW.subCategories, e.subCategories);
    }

    // These are the references taken by query(); the module's own stays for its destructor.
    factory2->release();
    factory3->release();
}

TEST_F (PluginFactory, CompatibilityObjectReplacesNothing)
{
    PClassInfo info {};
    // Index 2 is the compatibility class, the last row of the table in the test above.
    ASSERT_EQ (factory->getClassInfo (2, &info), kResultOk);

    void* object = nullptr;
    ASSERT_EQ (factory->createInstance (info.cid, IPluginCompatibility_iid, &object), kResultOk);
    auto* compatibility = static_cast<IPluginCompatibility*> (object);

    rawvst3::MemoryStream stream;
    ASSERT_EQ (compatibility->getCompatibilityJSON (&stream), kResultOk);
    std::string json = stream.bytes;
    // Layout and terminating zeros don't matter: "[ ]", a line break and a zero byte also come out
    // as "[]".
    json.erase (std::remove_if (json.begin(), json.end(), [] (char c) { return std::isspace ((unsigned char) c) || c == 0; }),
                json.end());
    EXPECT_EQ (json, "[]");
    compatibility->release();
}
