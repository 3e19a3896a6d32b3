// What a host reads from the bundle before creating anything: entry points, factory and classes.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>

using namespace Steinberg;

namespace
{
// Class IDs written as four groups of four bytes, in memory order.
std::string hex (const TUID id)
{
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
        // Room for two hex digits and the terminating null.
        char byte[3];
        // The cast matters where char is signed: byte 0xAB would otherwise widen to FFFFFFAB, and
        // the three-byte buffer would keep just "FF".
        std::snprintf (byte, sizeof byte, "%02X", static_cast<unsigned char> (id[i]));
        // A space goes in before bytes 4, 8 and 12, so 16 bytes become 35 characters, the layout
        // of the expected IDs.
        text += (i > 0 && i % 4 == 0 ? " " : "") + std::string (byte);
    }
    return text;
}

// Holds what differs between the classes; an entry's position is the index passed to the factory.
struct ExpectedClass
{
    const char* category;
    const char* cid;
};

// Order matters: hosts take the first audio module class as the plug-in. The IDs carry the
// manufacturer code "Brwk" and the plug-in code "Ondl".
const ExpectedClass expectedClasses[] = {
    { "Audio Module Class", "ABCDEF01 9182FAEB 4272776B 4F6E646C" },
    { "Component Controller Class", "ABCDEF01 1234ABCD 4272776B 4F6E646C" },
};

// These values are expected of both classes, in the narrow and the Unicode record alike; the
// vendor must also match the factory's own.
const char* const name = "Ondrel";
const char* const vendor = "Brindlewerk";
const char* const subCategories = "Instrument|Synth";
const char* const version = "1.0.2";
const char* const sdkVersion = "VST 3.8.0";
const int32 cardinality = 0x7FFFFFFF;
const uint32 classFlags = 2;
} // namespace

TEST (Bundle, ExportsTheEntryPoints)
{
    ASSERT_NE (host::factory(), nullptr) << "the bundle did not load";
    // RTLD_NOLOAD yields a handle only if the binary is already in the process, so the factory has
    // to be obtained first.
    auto* handle = dlopen (ONDREL_VST3_BINARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE (handle, nullptr);
    for (auto* symbol : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (dlsym (handle, symbol), nullptr) << symbol;
    // Gives back just the reference that dlopen added.
    dlclose (handle);
}

TEST (Bundle, FactoryInfo)
{
    ASSERT_NE (host::factory(), nullptr) << "the bundle did not load";
    PFactoryInfo info {};
    ASSERT_EQ (host::factory()->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, vendor);
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16) << "strings are Unicode, nothing else";
}

TEST (Bundle, ClassInfo)
{
    ASSERT_NE (host::factory(), nullptr) << "the bundle did not load";
    // Queries the factory for the interface and is null if it is refused; IPluginFactory3 also
    // inherits getClassInfo2, so one pointer serves both records.
    FUnknownPtr<IPluginFactory3> factory (host::factory());
    ASSERT_TRUE (factory) << "the factory must offer IPluginFactory3";
    // Must stop the test on a mismatch: the loop runs to the factory's count and would index past
    // the table if that were larger.
    ASSERT_EQ (factory->countClasses(), static_cast<int32> (std::size (expectedClasses)));

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        const auto& expected = expectedClasses[i];
        SCOPED_TRACE (testing::Message() << "class " << i << " (" << expected.category << ")");

        PClassInfo2 info {};
        ASSERT_EQ (factory->getClassInfo2 (i, &info), kResultOk);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_EQ (hex (info.cid), expected.cid);
        EXPECT_STREQ (info.name, name);
        EXPECT_EQ (info.cardinality, cardinality);
        EXPECT_EQ (info.classFlags, classFlags);
        EXPECT_STREQ (info.subCategories, subCategories);
        EXPECT_STREQ (info.vendor, vendor);
        EXPECT_STREQ (info.version, version);
        EXPECT_STREQ (info.sdkVersion, sdkVersion);

        // Category and subcategories stay narrow strings even in this record, so only the name,
        // vendor and versions need converting before the comparison.
        PClassInfoW wide {};
        ASSERT_EQ (factory->getClassInfoUnicode (i, &wide), kResultOk);
        EXPECT_STREQ (wide.category, expected.category);
        EXPECT_EQ (hex (wide.cid), expected.cid);
        EXPECT_EQ (host::toAscii (wide.name), name);
        EXPECT_EQ (wide.cardinality, cardinality);
        EXPECT_EQ (wide.classFlags, classFlags);
        EXPECT_STREQ (wide.subCategories, subCategories);
        EXPECT_EQ (host::toAscii (wide.vendor), vendor);
        EXPECT_EQ (host::toAscii (wide.version), version);
        EXPECT_EQ (host::toAscii (wide.sdkVersion), sdkVersion);
    }
}
