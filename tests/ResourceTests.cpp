/*
 * Checks two things a plug-in build depends on: the font bytes compiled into BinaryData, and the
 * artwork pictures found on disk beside or inside a bundle. The font tests run from one table that
 * pairs each symbol with its expected name, hash, source file and family, and compare it with the
 * generated lookup, the files in the resource folder and the typefaces JUCE builds. The artwork
 * tests lay out small bundle trees in a temporary folder, fill them with JPEGs made in memory, and
 * pass the locations to artworkFolderFor and loadArtworkFrom. The last test reads the shipped
 * pictures instead.
 */
#include "BinaryData.h"
#include "SculptedEditor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// The lookup key: h = 31 h + b over the name's bytes taken as signed, modulo 2^32.
std::uint32_t resourceHash (const std::string& name)
{
    // Unsigned arithmetic gives the wrap at 2^32 without undefined behaviour. "AB" hashes to 65 *
    // 31 + 66 = 2081.
    std::uint32_t h = 0;
    for (char c : name)
        h = 31u * h + (std::uint32_t) (std::int32_t) (signed char) c;
    return h;
}

juce::File resourceFolder() { return juce::File (ONDREL_RESOURCE_DIR); }

struct Font
{
    const char* name;
    // Written out as a literal, so the lookup test can hold resourceHash to a fixed value instead
    // of comparing the function with itself.
    std::uint32_t hash;
    const char* originalFile;
    const char* data;
    int size;
    const char* family; // the stand-in face the file really holds
    bool labelsOctaves; // the octave labels ("32′") are set in it, so it needs the prime sign
};

// The order must match BinaryData::namedResourceList, because the lookup test walks both with the
// same index.
const Font fonts[] = {
    { "SatoshiRegular_otf", 0x2c658c53u, "Satoshi-Regular.otf", BinaryData::SatoshiRegular_otf, BinaryData::SatoshiRegular_otfSize, "Sora", false },
    { "SatoshiBold_otf", 0x8710fa32u, "Satoshi-Bold.otf", BinaryData::SatoshiBold_otf, BinaryData::SatoshiBold_otfSize, "Sora", true },
    { "ClashDisplayBold_otf", 0xad6a843cu, "ClashDisplay-Bold.otf", BinaryData::ClashDisplayBold_otf, BinaryData::ClashDisplayBold_otfSize, "League Spartan", false },
};

// A temporary folder removed at the end of the test.
struct TempFolder
{
    // Must stay declared before root, which is initialised from it. It supplies only an unused
    // path, and the constructor turns that path into a folder.
    juce::TemporaryFile temp;
    juce::File root = temp.getFile();

    TempFolder() { root.createDirectory(); }
    // Runs before temp's own destructor, which deletes a single file and could not remove a folder
    // that still has contents.
    ~TempFolder() { root.deleteRecursively(); }

    // The path is relative to root and may name folders that do not exist yet. They are created
    // first, since replaceWithData does not make them.
    juce::File file (const juce::String& path, const juce::MemoryBlock& bytes = {}) const
    {
        auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    }

    juce::File folder (const juce::String& path) const
    {
        auto f = root.getChildFile (path);
        f.createDirectory();
        return f;
    }
};

// Red is 192, green 64 and blue 32, so exchanging red and blue would move each by 160, far beyond
// the tolerance of 6 in the pixel checks.
const juce::Colour artworkColour (0xffc04020); // not grey, so swapped channels show

// One flat colour keeps the JPEG loss small, so that a decoded pixel can be compared with
// artworkColour.
juce::MemoryBlock jpegOf (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), artworkColour);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Builds a block from the given byte values followed by junk bytes of noise. Each append copies
// the first byte of the int, which on a little-endian machine is its low byte: 0x89 adds the
// single byte 0x89. The fixed seed repeats the same noise on each run, so a failure can be
// reproduced.
juce::MemoryBlock bytesOf (std::initializer_list<int> values, int junk = 0)
{
    juce::MemoryBlock block;
    for (int v : values)
        block.append (&v, 1);
    juce::Random random (42);
    for (int i = 0; i < junk; ++i)
    {
        auto b = (char) random.nextInt (256);
        block.append (&b, 1);
    }
    return block;
}
} // namespace

// Seven characters from 'A' to '_' that hash to the given value: base-31 digits of what the hash
// needs beyond seven 'A's.
static std::string nameWithHash (std::uint32_t hash)
{
    std::string name (7, 'A');
    // The 32-bit subtraction wraps, so the rest lies between 0 and 2^32 - 1 even when the target
    // is below the hash of seven 'A's. Seven base-31 digits cover that range, since 31^7 is about
    // 27.5 billion; six would not, since 31^6 is about 0.89 billion.
    std::uint64_t rest = (std::uint32_t) (hash - resourceHash (name));
    // The last character has weight 1, so the digits are filled from the right. A rest of 32 gives
    // 32 % 31 = 1 and then 1, so the name ends in "BB".
    for (int i = 6; i >= 0; --i, rest /= 31)
        name[(size_t) i] = (char) ('A' + rest % 31);
    return name;
}

// The generated module's lookup functions are part of its interface, though the editor never calls
// them (it takes the bytes by their symbols, below): by hash alone, null and 0 for anything else.
TEST (Resources, GeneratedLookupFindsByHashAlone)
{
    // Stops the test on a mismatch, because the loop below indexes the generated arrays up to 2.
    ASSERT_EQ (BinaryData::namedResourceListSize, 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto& font = fonts[i];
        SCOPED_TRACE (font.name);
        EXPECT_STREQ (BinaryData::namedResourceList[i], font.name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], font.originalFile);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (font.name), font.originalFile);
        // Raising one byte by 1 and lowering the next by 31 leaves the hash unchanged.
        std::string twin = font.name;
        // "Satoshi…" becomes "SatpThi…": 'o' (111) rises to 'p', and 's' (115) falls to 'T' (84).
        twin[3] = (char) (twin[3] + 1);
        twin[4] = (char) (twin[4] - 31);
        // Also ties the literal in the table to resourceHash, as the twin has the same hash as the
        // real name.
        ASSERT_EQ (resourceHash (twin), font.hash);
        // The third name has seven characters and shares only the hash with the resource, so the
        // lookup can be comparing neither spelling nor length.
        for (const auto& name : { std::string (font.name), twin, nameWithHash (font.hash) })
        {
            // Starts at a value no resource has, which shows that the call wrote the size.
            // EXPECT_EQ on the two char pointers compares addresses, not text.
            int size = -1;
            EXPECT_EQ (BinaryData::getNamedResource (name.c_str(), size), font.data) << name;
            EXPECT_EQ (size, font.size) << name;
        }
        // Unlike getNamedResource, this function compares the whole name, so an equal hash is not
        // enough.
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (twin.c_str()), nullptr) << twin;
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (nameWithHash (font.hash + 1).c_str(), size), nullptr);
        EXPECT_EQ (size, 0);
    }
    // Near misses: another letter case, an original file name in place of the symbol, and a
    // trailing space.
    for (const char* name : { (const char*) nullptr, "", "satoshiregular_otf", "Satoshi-Bold.otf", "ClashDisplayBold_otf " })
    {
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name ? name : "null");
        EXPECT_EQ (size, 0);
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr);
    }
}

// What the editor does use: the compiled-in bytes are the files in resources/, and its look sets
// its text in the two embedded faces.
TEST (Resources, CompiledBytesAreTheFilesAndTheLookUsesThem)
{
    for (const auto& font : fonts)
    {
        SCOPED_TRACE (font.name);
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (resourceFolder().getChildFile (font.originalFile).loadFileAsData (onDisk));
        EXPECT_EQ ((int) onDisk.getSize(), font.size);
        EXPECT_EQ (std::memcmp (onDisk.getData(), font.data, onDisk.getSize()), 0);
        // "OTTO" is the tag that opens an OpenType font with CFF outlines.
        EXPECT_EQ (std::string (font.data, 4), "OTTO");
    }

    SculptedLook look;
    for (const bool bold : { false, true })
    {
        const auto face = look.getTypefaceForFont (juce::Font (juce::FontOptions (14.0f).withStyle (bold ? "Bold" : "Regular")));
        ASSERT_NE (face, nullptr);
        // A second typeface is built from the embedded bytes as the reference. The two are
        // separate objects, so names and styles are compared, not pointers.
        const auto embedded = juce::Typeface::createSystemTypefaceFor (bold ? BinaryData::SatoshiBold_otf : BinaryData::SatoshiRegular_otf,
                                                                      (size_t) (bold ? BinaryData::SatoshiBold_otfSize : BinaryData::SatoshiRegular_otfSize));
        EXPECT_EQ (face->getName(), embedded->getName()) << (bold ? "bold" : "regular");
        // Both weights belong to the family "Sora", so the style is what tells a bold face from a
        // regular one.
        EXPECT_EQ (face->getStyle(), embedded->getStyle()) << (bold ? "bold" : "regular");
    }
}

TEST (Resources, FontsLoadAsTypefaces)
{
    for (const auto& font : fonts)
    {
        auto face = juce::Typeface::createSystemTypefaceFor (font.data, (size_t) font.size);
        ASSERT_NE (face, nullptr) << font.name;
        EXPECT_EQ (face->getName(), font.family) << font.name;

        // Iterating a juce::String yields whole code points, which is what the glyph query takes.
        // An empty optional means that the font has no glyph for the character.
        for (auto c : juce::String ("Ondrel MONOPHONIC SYNTHESIZER 0123456789 %-./"))
        {
            EXPECT_TRUE (face->getNominalGlyphForCodepoint (c).has_value()) << font.name << " lacks " << juce::String::charToString (c);
        }

        if (font.labelsOctaves)
        {
            EXPECT_TRUE (face->getNominalGlyphForCodepoint (0x2032).has_value()) << font.name << " lacks the prime sign";
        }
    }
}

TEST (Artwork, ResourceFolderFollowsTheBundleLayout)
{
    TempFolder temp;

    struct Case
    {
        const char* what;
        juce::File location;
        const char* expected; // relative to the temporary root
    };

    // Together the rows spell out the rule. A bundle directory leads to Contents/Resources below
    // it, and a binary in an architecture folder leads to the Resources folder beside that folder.
    // Anything else gets the binary's own folder, including a binary under a Contents folder that
    // does not belong to a .vst3.
    const Case cases[] = {
        { "macOS bundle directory", temp.folder ("mac/Ondrel.vst3"), "mac/Ondrel.vst3/Contents/Resources" },
        { "Linux binary in a bundle", temp.file ("linux/Ondrel.vst3/Contents/x86_64-linux/Ondrel.so"), "linux/Ondrel.vst3/Contents/Resources" },
        { "Windows binary in a bundle", temp.file ("win/Ondrel.vst3/Contents/x86_64-win/Ondrel.vst3"), "win/Ondrel.vst3/Contents/Resources" },
        { "plain file", temp.file ("plain/lib/Ondrel.so"), "plain/lib" },
        { "LV2 bundle binary", temp.file ("lv2/Ondrel.lv2/Ondrel.so"), "lv2/Ondrel.lv2" },
        { "Contents folder of something else", temp.file ("app/Tool.app/Contents/bin/Ondrel.so"), "app/Tool.app/Contents/bin" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (artworkFolderFor (c.location), temp.root.getChildFile (c.expected)) << c.what;
}

TEST (Artwork, LoadsFromBundleAndPlainLayouts)
{
    TempFolder temp;
    const auto picture = jpegOf (48, 30);
    temp.file ("Ondrel.vst3/Contents/Resources/OndrelArtwork/Panel.jpg", picture);
    const auto linuxBinary = temp.file ("Ondrel.vst3/Contents/x86_64-linux/Ondrel.so");
    const auto plainBinary = temp.file ("plain/Ondrel.so");
    temp.file ("plain/OndrelArtwork/Panel.jpg", picture);

    // The first two locations resolve to the same Resources folder, the third to the folder of the
    // plain binary, so two written pictures serve three cases.
    for (const auto& location : { temp.root.getChildFile ("Ondrel.vst3"), linuxBinary, plainBinary })
    {
        auto image = loadArtworkFrom (location, "OndrelArtwork/Panel.jpg");
        ASSERT_TRUE (image.isValid()) << location.getFullPathName();
        EXPECT_EQ (image.getWidth(), 48);
        EXPECT_EQ (image.getHeight(), 30);

        const auto pixel = image.getPixelAt (24, 15);
        EXPECT_NEAR (pixel.getRed(), artworkColour.getRed(), 6);
        EXPECT_NEAR (pixel.getGreen(), artworkColour.getGreen(), 6);
        EXPECT_NEAR (pixel.getBlue(), artworkColour.getBlue(), 6);
    }
}

TEST (Artwork, SecondLoadSharesThePixels)
{
    TempFolder temp;
    temp.file ("plain/OndrelArtwork/Knobs.jpg", jpegOf (64, 64));
    const auto binary = temp.file ("plain/Ondrel.so");

    auto first = loadArtworkFrom (binary, "OndrelArtwork/Knobs.jpg");
    auto second = loadArtworkFrom (binary, "OndrelArtwork/Knobs.jpg");
    // Needed for the next check to mean anything: two invalid images would both have null pixel
    // data and compare equal.
    ASSERT_TRUE (first.isValid());
    // Compares the identity of the pixel data. Decoding the file twice would give equal colours in
    // two different objects.
    EXPECT_EQ (first.getPixelData(), second.getPixelData());
}

TEST (Artwork, BadFilesGiveAnInvalidImage)
{
    TempFolder temp;
    const auto binary = temp.file ("plain/Ondrel.so");
    auto truncated = jpegOf (200, 120);
    // Keeps the first third, so the data still begins as a real JPEG and breaks off later.
    truncated.setSize (truncated.getSize() / 3);
    auto damaged = jpegOf (200, 120);
    // Overwrites 29 bytes, at offsets 20, 27 and so on up to 216, and leaves the opening bytes as
    // they were. The encoded picture must be at least 217 bytes long for these writes to stay
    // inside the block.
    for (size_t i = 20; i < 220; i += 7)
        static_cast<char*> (damaged.getData())[i] = (char) 0xff;

    struct Case
    {
        const char* file;
        juce::MemoryBlock bytes;
        bool create;
    };

    // The signature rows begin with genuine JPEG or PNG opening bytes, so recognising the format
    // is not enough and the decoder itself has to fail on the noise.
    const Case cases[] = {
        { "Missing.jpg", {}, false },
        { "Empty.jpg", {}, true },
        { "Noise.jpg", bytesOf ({}, 4096), true },
        { "JpegStartThenNoise.jpg", bytesOf ({ 0xff, 0xd8, 0xff, 0xe0 }, 4096), true },
        { "PngSignatureThenNoise.jpg", bytesOf ({ 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a }, 4096), true },
        { "TextFile.jpg", bytesOf ({ 'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e' }), true },
        { "Truncated.jpg", truncated, true },
        { "DamagedHeader.jpg", damaged, true },
    };

    for (const auto& c : cases)
    {
        if (c.create)
            temp.file (juce::String ("plain/OndrelArtwork/") + c.file, c.bytes);

        EXPECT_FALSE (loadArtworkFrom (binary, juce::String ("OndrelArtwork/") + c.file).isValid()) << c.file;
    }
}

TEST (Artwork, MissingBundleArtworkIsInvalid)
{
    EXPECT_FALSE (loadBundleArtwork ("OndrelArtwork/NoSuchPicture.jpg").isValid());
}

TEST (Artwork, ShippedPicturesDecodeAtTheirSizes)
{
    // A file in resources/ stands for the plug-in binary: its artwork folder is resources/.
    const auto beside = resourceFolder().getChildFile ("FONTS.md");

    const auto panel = loadArtworkFrom (beside, "OndrelArtwork/Panel.jpg");
    ASSERT_TRUE (panel.isValid());
    // Cross-multiplying tests the 8:5 ratio exactly, without division: 1024 * 5 and 640 * 8 are
    // both 5120. A larger picture such as 2048 x 1280 passes too.
    EXPECT_EQ (panel.getWidth() * 5, panel.getHeight() * 8); // 1024 x 640 panel pixels, undistorted
    EXPECT_GE (panel.getWidth(), 1024);

    const auto atlas = loadArtworkFrom (beside, "OndrelArtwork/Knobs.jpg");
    ASSERT_TRUE (atlas.isValid());
    // At least 21504 pixels wide and, below, 2688 high; a larger atlas also passes.
    EXPECT_GE (atlas.getWidth(), 96 * 224);
    EXPECT_GE (atlas.getHeight(), 12 * 224);
}
