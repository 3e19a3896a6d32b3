#include "SculptedEditor.h"

#include "BinaryData.h"
#include "Plugin.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace
{
// The palette of the panel and its widgets.
const juce::Colour background { 0xff25292c };
const juce::Colour header { 0xff191c1f };
const juce::Colour ink { 0xff25292d };
const juce::Colour silver { 0xffe2e5e7 };
const juce::Colour muted { 0xff929ba2 };
const juce::Colour red { 0xfff05042 };

// The panel's own shape and the sizes it is drawn at, in screen pixels.
constexpr int defaultWidth = 1024, defaultHeight = 800;
constexpr int minimumWidth = 896, minimumHeight = 700, maximumWidth = 1536, maximumHeight = 1200;

// Where the panel sits in an editor of any size: the widest panel of its own shape whose rounded
// height fits (within the size limits), centred. A host that sizes the window freely thus never
// cuts the panel off; the rest of the window shows the background.
juce::Rectangle<int> panelBounds (int width, int height)
{
    const auto fitting = (int) std::floor (((double) height + 0.5) * defaultWidth / defaultHeight);
    const int w = juce::jlimit (minimumWidth, maximumWidth, std::min (width, fitting));
    const int h = juce::roundToInt ((double) w * defaultHeight / defaultWidth);
    return { std::max (0, (width - w) / 2), std::max (0, (height - h) / 2), w, h };
}

// Screen pixels per panel pixel: the width of the panel in the plug-in editor holding c over the
// 1024 it was designed at, or 1 outside any editor.
float panelScale (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (dynamic_cast<const juce::AudioProcessorEditor*> (p) != nullptr)
            return (float) panelBounds (p->getWidth(), p->getHeight()).getWidth() * (1.0f / 1024.0f);

    return 1.0f;
}

// The two Satoshi faces, parsed once per process; the first call makes both.
juce::Typeface::Ptr satoshi (bool heavy)
{
    static const juce::Typeface::Ptr regular =
        juce::Typeface::createSystemTypefaceFor (BinaryData::SatoshiRegular_otf, (size_t) BinaryData::SatoshiRegular_otfSize);
    static const juce::Typeface::Ptr bold =
        juce::Typeface::createSystemTypefaceFor (BinaryData::SatoshiBold_otf, (size_t) BinaryData::SatoshiBold_otfSize);
    return heavy ? bold : regular;
}

// Each number is scaled and rounded on its own, so the layout depends on the panel's width alone;
// origin is the panel's top-left corner in the editor.
void place (juce::Component& child, juce::Rectangle<float> area, float s, juce::Point<int> origin = {})
{
    child.setBounds (origin.x + juce::roundToInt (area.getX() * s), origin.y + juce::roundToInt (area.getY() * s),
                     juce::roundToInt (area.getWidth() * s), juce::roundToInt (area.getHeight() * s));
}

juce::Font font (float height, bool heavy)
{
    // A face that failed to parse leaves the framework's default in its place.
    const auto face = satoshi (heavy);
    const auto options = face != nullptr ? juce::FontOptions (face) : juce::FontOptions().withStyle (heavy ? "Bold" : "Regular");
    return juce::Font (options.withHeight (height));
}
} // namespace

namespace
{
// JUCE's own loaders, built against Debian's libjpeg and libpng, return from those libraries'
// fatal-error callbacks, which the libraries do not allow: a damaged file crashes the host. The
// artwork is JPEG, so it is decoded here with an error handler that jumps out, and anything that
// is not a clean JPEG (damaged, cut off, another format) gives an invalid image.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

void jumpOut (j_common_ptr info) { std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->escape, 1); }
// Silent, but warnings are still counted: a cut-off or damaged stream only warns.
void countWarning (j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

// libjpeg-turbo can write JUCE's own byte order, so whole lines are decoded straight into the image.
#if JUCE_MAC || JUCE_IOS
constexpr J_COLOR_SPACE juceOrder = JCS_RGB; // PixelRGB holds r, g, b
constexpr bool juceOrderIsNative = true;
#elif defined(JCS_EXTENSIONS)
constexpr J_COLOR_SPACE juceOrder = JCS_EXT_BGR; // PixelRGB holds b, g, r
constexpr bool juceOrderIsNative = true;
#else
constexpr J_COLOR_SPACE juceOrder = JCS_RGB;
constexpr bool juceOrderIsNative = false;
#endif

// Only plain C objects live between setjmp and longjmp, so jumping out skips no destructor.
bool readHeader (jpeg_decompress_struct& info, JpegErrors& errors, const unsigned char* data, unsigned long size,
                 int divisor)
{
    if (setjmp (errors.escape) != 0)
        return false;

    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, data, size);
    jpeg_read_header (&info, TRUE);
    info.out_color_space = juceOrder;
    // libjpeg scales in the DCT: a fraction of the full decode's work and memory.
    info.scale_num = 1;
    info.scale_denom = (unsigned int) divisor;
    jpeg_start_decompress (&info);
    return info.output_components == 3;
}

bool readPixels (jpeg_decompress_struct& info, JpegErrors& errors, unsigned char* scanline,
                 unsigned char* pixels, int lineStride, int pixelStride)
{
    if (setjmp (errors.escape) != 0)
        return false;

    const auto width = (int) info.output_width;
    const bool direct = juceOrderIsNative && pixelStride == 3;

    while (info.output_scanline < info.output_height)
    {
        auto* line = pixels + (std::ptrdiff_t) info.output_scanline * lineStride;
        JSAMPROW row = direct ? line : scanline;
        jpeg_read_scanlines (&info, &row, 1);

        if (! direct)
        {
            const auto* rgb = scanline;
            for (int x = 0; x < width; ++x, rgb += 3)
            {
                auto* pixel = reinterpret_cast<juce::PixelRGB*> (line + x * pixelStride);
                if (juceOrder == JCS_RGB)
                    pixel->setARGB (255, rgb[0], rgb[1], rgb[2]);
                else
                    pixel->setARGB (255, rgb[2], rgb[1], rgb[0]);
            }
        }
    }

    jpeg_finish_decompress (&info);
    return errors.manager.num_warnings == 0;
}

// The JPEG picture in data, 1 / divisor of its size each way (divisor 1, 2, 4 or 8).
juce::Image decodeJpeg (const void* data, size_t size, int divisor = 1)
{
    jpeg_decompress_struct info {};
    JpegErrors errors {};
    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = jumpOut;
    errors.manager.emit_message = countWarning;

    juce::Image image;
    bool ok = size > 0 && readHeader (info, errors, static_cast<const unsigned char*> (data), (unsigned long) size, divisor);

    if (ok)
    {
        std::vector<unsigned char> scanline (3 * (size_t) info.output_width);
        image = juce::Image (juce::Image::RGB, (int) info.output_width, (int) info.output_height, false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        ok = readPixels (info, errors, scanline.data(), pixels.data, pixels.lineStride, pixels.pixelStride);
    }

    jpeg_destroy_decompress (&info);
    return ok ? image : juce::Image();
}

juce::Image decodeJpeg (const juce::File& file, int divisor = 1)
{
    juce::MemoryBlock data;
    return file.loadFileAsData (data) ? decodeJpeg (data.getData(), data.getSize(), divisor) : juce::Image();
}
} // namespace

juce::File artworkFolderFor (const juce::File& pluginLocation)
{
    if (pluginLocation.isDirectory())
        return pluginLocation.getChildFile ("Contents/Resources");

    // Linux and Windows keep the binary one level deeper than macOS: Ondrel.vst3/Contents/<arch>/.
    const auto binaryFolder = pluginLocation.getParentDirectory();
    const auto contents = binaryFolder.getParentDirectory();

    if (contents.getFileName() == "Contents" && contents.getParentDirectory().hasFileExtension ("vst3"))
        return contents.getChildFile ("Resources");

    return binaryFolder;
}

juce::Image loadArtworkFrom (const juce::File& pluginLocation, const juce::String& relativePath, bool halved)
{
    const auto file = artworkFolderFor (pluginLocation).getChildFile (relativePath);

    // Keyed like juce::ImageCache::getFromFile, so a picture still alive is shared, not decoded again.
    const auto key = file.hashCode64() + (halved ? 1 : 0);
    auto image = juce::ImageCache::getFromHashCode (key);

    if (image.isNull())
    {
        image = decodeJpeg (file, halved ? 2 : 1);
        juce::ImageCache::addImageToCache (image, key);
    }

    return image;
}

namespace
{
// The running plug-in's binary or bundle, or the standalone program's file.
juce::File ownLocation()
{
   #if JUCE_LINUX || JUCE_BSD
    // A standalone program is found from the system's record of the running program: JUCE takes
    // its own file from argv[0], which names no folder when it was started through PATH.
    if (juce::JUCEApplicationBase::isStandaloneApp())
        return juce::File::getSpecialLocation (juce::File::hostApplicationPath);
   #endif
    return juce::File::getSpecialLocation (juce::File::currentApplicationFile);
}
} // namespace

juce::Image loadBundleArtwork (const juce::String& relativePath, bool halved)
{
    return loadArtworkFrom (ownLocation(), relativePath, halved);
}

//==============================================================================
// Sculpted widgets: look, knobs, octave sectors, keyboard

namespace
{
using ColourSetting = std::pair<int, juce::Colour>;

const ColourSetting lookColours[] = {
    { juce::ComboBox::backgroundColourId, juce::Colour (0xff2b3136) },
    { juce::ComboBox::outlineColourId, juce::Colour (0xff495159) },
    { juce::ComboBox::textColourId, silver },
    { juce::TextButton::textColourOffId, silver },
    { juce::TextButton::textColourOnId, silver },
    { juce::PopupMenu::backgroundColourId, header },
    { juce::PopupMenu::textColourId, silver },
    { juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff454e56) },
    { juce::TooltipWindow::backgroundColourId, header },
    { juce::TooltipWindow::textColourId, silver },
    { juce::TooltipWindow::outlineColourId, muted },
};

const ColourSetting keyboardColours[] = {
    { juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour (0xffcdd1d3) },
    { juce::MidiKeyboardComponent::blackNoteColourId, header },
    { juce::MidiKeyboardComponent::keySeparatorLineColourId, juce::Colour (0xff8a939a) },
    { juce::MidiKeyboardComponent::keyDownOverlayColourId, red },
    { juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, red.withAlpha (0.2f) },
    { juce::MidiKeyboardComponent::shadowColourId, juce::Colours::transparentBlack },
};

constexpr int atlasLastFrame = 95;
constexpr float drawnFrame = 112.0f; // panel pixels a frame covers
} // namespace

juce::File knobAtlasFile()
{
    return artworkFolderFor (ownLocation()).getChildFile ("OndrelArtwork/Knobs.jpg");
}

KnobAtlas wholeAtlas (const juce::Image& image, int frameSize)
{
    return { [image, frameSize] (int column, int row)
             {
                 const juce::Rectangle<int> frame (frameSize * column, frameSize * row, frameSize, frameSize);
                 return image.getBounds().contains (frame) ? image.getClippedImage (frame) : juce::Image();
             },
             frameSize };
}

int atlasLevelFor (float physicalPixels)
{
    int level = 0;
    while (level + 1 < atlasLevels && (float) atlasFrameSizes[level + 1] >= physicalPixels)
        ++level;
    return level;
}

//==============================================================================
namespace
{
constexpr int atlasFrame = atlasFrameSizes[0];
constexpr int blocksPerFrame = atlasFrame / 8; // blocks of 8 x 8 pixels, with no chroma subsampling

int bigEndian16 (const unsigned char* p) { return (p[0] << 8) | p[1]; }
} // namespace

AtlasFile::AtlasFile (const juce::File& file)
{
    if (file.loadFileAsData (data) && ! index())
        intervals.clear();
}

// Reads the headers, then finds every restart marker. Only the layout the generator writes is
// indexed: baseline, three components sampled alike, one interleaved scan, a restart interval of
// one frame's width, whole frames.
bool AtlasFile::index()
{
    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    const auto size = data.getSize();

    if (size < 4 || size > 0xffffffffu || bytes[0] != 0xff || bytes[1] != 0xd8)
        return false;

    size_t pos = 2, frameSizeField = 0;
    int width = 0, height = 0, restartInterval = 0;

    for (;;)
    {
        if (pos + 4 > size || bytes[pos] != 0xff)
            return false;

        const auto marker = bytes[pos + 1];
        const auto length = (size_t) bigEndian16 (bytes + pos + 2);
        const auto* body = bytes + pos + 4;

        if (length < 2 || pos + 2 + length > size)
            return false;

        if (marker == 0xc0 || marker == 0xc1)
        {
            if (length != 17 || body[0] != 8 || body[5] != 3)
                return false;
            for (int c = 0; c < 3; ++c)
                if (body[7 + 3 * c] != 0x11)
                    return false;
            height = bigEndian16 (body + 1);
            width = bigEndian16 (body + 3);
            frameSizeField = pos + 5;
        }
        else if (marker == 0xdd)
        {
            if (length != 4)
                return false;
            restartInterval = bigEndian16 (body);
        }
        else if ((marker >= 0xc2 && marker <= 0xcf && marker != 0xc4 && marker != 0xcc) || marker == 0xd9)
        {
            return false; // progressive, lossless, arithmetic-coded or empty
        }

        pos += 2 + length;

        if (marker == 0xda)
        {
            if (body[0] != 3)
                return false;
            break;
        }
    }

    columns = width / atlasFrame;
    rows = height / atlasFrame;

    if (frameSizeField == 0 || restartInterval != blocksPerFrame || columns == 0 || rows == 0
        || width % atlasFrame != 0 || height % atlasFrame != 0)
        return false;

    frameHeader.assign (bytes, bytes + pos);
    for (auto* field : { &frameHeader[frameSizeField], &frameHeader[frameSizeField + 2] })
    {
        field[0] = (unsigned char) (atlasFrame >> 8);
        field[1] = (unsigned char) (atlasFrame & 0xff);
    }

    // Between markers a 0xff byte is followed by a stuffed zero; restart markers count 0 to 7.
    const auto expected = (size_t) (height / 8) * (size_t) columns;
    intervals.reserve (expected);
    auto begin = pos;

    while (pos + 1 < size)
    {
        const auto* next = static_cast<const unsigned char*> (std::memchr (bytes + pos, 0xff, size - pos - 1));
        if (next == nullptr)
            return false;

        pos = (size_t) (next - bytes);
        const auto marker = bytes[pos + 1];

        if (marker == 0x00 || marker == 0xff)
        {
            pos += marker == 0x00 ? 2 : 1;
            continue;
        }

        const bool restart = marker == 0xd0 + intervals.size() % 8;
        if (! restart && marker != 0xd9)
            return false;

        intervals.emplace_back ((juce::uint32) begin, (juce::uint32) pos);
        begin = pos += 2;

        if (! restart)
            break;
    }

    return intervals.size() == expected && bytes[size - 2] == 0xff && bytes[size - 1] == 0xd9 && begin == size;
}

juce::Image AtlasFile::decodeFrame (int column, int row, int divisor) const
{
    if (! indexed() || column < 0 || row < 0 || column >= columns || row >= rows)
        return {};

    // The frame's lines of blocks, each one restart interval, renumbered as a picture of their own.
    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    std::vector<unsigned char> picture;
    picture.reserve (frameHeader.size() + 64 * 1024); // a frame's data is about 10 KB
    picture.assign (frameHeader.begin(), frameHeader.end());

    for (int line = 0; line < blocksPerFrame; ++line)
    {
        const auto [begin, end] = intervals[(size_t) ((row * blocksPerFrame + line) * columns + column)];
        picture.insert (picture.end(), bytes + begin, bytes + end);
        picture.push_back (0xff);
        picture.push_back ((unsigned char) (line + 1 < blocksPerFrame ? 0xd0 + line % 8 : 0xd9));
    }

    return decodeJpeg (picture.data(), picture.size(), divisor);
}

juce::Image AtlasFile::decodeWhole (int divisor) const { return decodeJpeg (data.getData(), data.getSize(), divisor); }

//==============================================================================
KnobFrames::KnobFrames (std::shared_ptr<const AtlasFile> atlasFile, int level)
    : frameSize (atlasFrameSizes[level]), file (std::move (atlasFile))
{
    if (! file->indexed())
        whole = file->decodeWhole (atlasFrame / frameSize);
}

KnobAtlas KnobFrames::atlas()
{
    if (! file->indexed())
        return wholeAtlas (whole, frameSize);

    return { [self = shared_from_this()] (int column, int row) { return self->frame (column, row); }, frameSize };
}

juce::Image KnobFrames::frame (int column, int row)
{
    const auto key = row * 4096 + column;
    auto found = kept.find (key);

    if (found == kept.end())
    {
        // The least recently drawn frame makes room: a knob swept end to end needs 96.
        if (kept.size() >= framesKept)
            kept.erase (std::min_element (kept.begin(), kept.end(), [] (const auto& a, const auto& b)
                                          { return a.second.lastUse < b.second.lastUse; }));

        found = kept.emplace (key, Kept { file->decodeFrame (column, row, atlasFrame / frameSize), 0 }).first;
        ++decoded;
    }

    found->second.lastUse = ++uses;
    return found->second.image;
}

std::shared_ptr<KnobFrames> sharedKnobAtlas (int level, bool start)
{
    // Message thread only. Weak: a level lives as long as something draws from it, the file as
    // long as a level needs it.
    static std::array<std::weak_ptr<KnobFrames>, atlasLevels> alive;
    static std::weak_ptr<const AtlasFile> fileAlive;
    auto& slot = alive[(size_t) level];
    auto frames = slot.lock();

    if (frames == nullptr && start)
    {
        auto file = fileAlive.lock();
        if (file == nullptr)
            fileAlive = file = std::make_shared<const AtlasFile> (knobAtlasFile());

        slot = frames = std::make_shared<KnobFrames> (file, level);
    }

    return frames;
}

//==============================================================================
SculptedLook::SculptedLook() = default;

SculptedLook::~SculptedLook() = default;

float mainDisplayScale()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr ? (float) display->scale : 1.0f;
}

juce::Point<int> firstEditorSize (juce::Rectangle<int> workArea)
{
    // What hosts put around an editor: a title bar and a menu or tool bar above it, borders beside.
    constexpr int hostWidth = 16, hostHeight = 72;
    // Steps of 32 x 25 keep the panel's shape (1.28 : 1) exact.
    for (int width = defaultWidth; width > minimumWidth; width -= 32)
        if (width + hostWidth <= workArea.getWidth() && width * 25 / 32 + hostHeight <= workArea.getHeight())
            return { width, width * 25 / 32 };
    return { minimumWidth, minimumHeight };
}

KnobAtlas SculptedLook::knobAtlasFor (float physicalPixels)
{
    const auto level = atlasLevelFor (physicalPixels);

    // The level drawn before is let go here, and with it its frames unless another editor draws them.
    if (frames == nullptr || frames->frameSize != atlasFrameSizes[level])
        frames = sharedKnobAtlas (level);

    drawnFrameSize = frames->frameSize;
    return frames->atlas();
}

void applyLookColours (SculptedLook& look)
{
    for (const auto& [id, colour] : lookColours)
        look.setColour (id, colour);
}

juce::Typeface::Ptr SculptedLook::getTypefaceForFont (const juce::Font& f)
{
    if (auto face = satoshi (f.isBold()))
        return face;

    return juce::LookAndFeel_V4::getTypefaceForFont (f);
}

void SculptedLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const juce::Rectangle<float> area (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                       std::max (0.0f, bounds.getWidth() - 1.0f), std::max (0.0f, bounds.getHeight() - 1.0f));

    // A stroke around an empty box would still leave a speck.
    if (area.isEmpty())
        return;

    const auto corner = 4.0f * panelScale (button);
    const auto fill = shouldDrawButtonAsDown ? 0xff505a62 : shouldDrawButtonAsHighlighted ? 0xff3c444b : 0xff2b3136;

    g.setColour (juce::Colour (fill));
    g.fillRoundedRectangle (area, corner);
    g.setColour (button.getToggleState() ? red : juce::Colour (0xff495159));
    g.drawRoundedRectangle (area, corner, 0.7f);
}

juce::Font SculptedLook::getTextButtonFont (juce::TextButton& button, int)
{
    return font (12.0f * panelScale (button), false);
}

juce::Font SculptedLook::getPopupMenuFont() { return font (13.0f, false); }

juce::Font SculptedLook::getComboBoxFont (juce::ComboBox& box) { return font (13.0f * panelScale (box), false); }

void SculptedLook::drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float sliderPos,
                                     float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const bool ring = slider.isMouseOverOrDragging (false) || slider.hasKeyboardFocus (false);

    // Auxiliary knobs are plain discs: a panel of only those never decodes the atlas.
    const bool aux = slider.getProperties()["aux"];
    const auto physical = drawnFrame * panelScale (slider) * g.getInternalContext().getPhysicalPixelScaleFactor();
    drawSculptedKnob (g, aux ? KnobAtlas() : knobAtlasFor (physical), ring, width, height, sliderPos,
                      rotaryStartAngle, rotaryEndAngle, slider);
}

//==============================================================================
void drawSculptedKnob (juce::Graphics& g, const KnobAtlas& atlas, bool ring, int width, int height, float sliderPos,
                       float rotaryStartAngle, float rotaryEndAngle, const juce::Slider& slider)
{
    const auto s = panelScale (slider);
    const auto cx = (float) width * 0.5f;
    const auto cy = (float) height * 0.5f;
    const auto& properties = slider.getProperties();
    float rx, ry;

    if ((bool) properties["aux"])
    {
        rx = ry = 18.0f * s;
        g.setColour (juce::Colour (0xff454d53));
        g.fillEllipse (cx - rx, cy - ry, 2.0f * rx, 2.0f * ry);
        g.setColour (juce::Colour (0xff77818a));
        g.drawEllipse (cx - rx, cy - ry, 2.0f * rx, 2.0f * ry, 0.8f * s);
    }
    else
    {
        rx = (float) properties["rx"] * s;
        ry = (float) properties["ry"] * s;
        const auto drop = (float) properties["drop"] * s;
        const juce::Graphics::ScopedSaveState saved (g);

        // The top face grown by s, extruded downwards by the drop: the panel shows around it.
        juce::Path silhouette;
        silhouette.addEllipse (cx - rx - s, cy - ry - s, 2.0f * rx + 2.0f * s, 2.0f * ry + 2.0f * s);
        silhouette.addEllipse (cx - rx - s, cy + drop - ry - s, 2.0f * rx + 2.0f * s, 2.0f * ry + 2.0f * s);
        silhouette.addRectangle (cx - rx - s, cy, 2.0f * rx + 2.0f * s, drop);
        g.reduceClipRegion (silhouette);

        // Frames i0 and i1 cross-faded by the fraction between them, so the knob turns smoothly.
        const auto f = sliderPos * (float) atlasLastFrame;
        const auto i0 = (int) f;
        const auto i1 = std::min (i0, atlasLastFrame - 1) + 1;
        const auto row = (int) properties["atlasRow"];
        const auto size = atlas.frameSize;
        const auto frame = [&] (int column) { return atlas.frame != nullptr ? atlas.frame (column, row) : juce::Image(); };
        auto square = juce::Rectangle<float> (cx - 56.0f * s, cy - 56.0f * s, 112.0f * s, 112.0f * s);

        // A frame shown at its own size goes on whole pixels: resampled half a pixel off it would blur.
        if (juce::approximatelyEqual (square.getWidth() * g.getInternalContext().getPhysicalPixelScaleFactor(), (float) size))
            square.setPosition (std::round (square.getX()), std::round (square.getY()));

        g.setOpacity (1.0f);
        g.drawImage (frame (i0), square, juce::RectanglePlacement::stretchToFit, false);

        if (i1 != i0)
        {
            g.setOpacity (f - (float) i0);
            g.drawImage (frame (i1), square, juce::RectanglePlacement::stretchToFit, false);
        }
    }

    if (ring)
    {
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.drawEllipse (cx - rx - 2.0f * s, cy - ry - 2.0f * s, 2.0f * rx + 4.0f * s, 2.0f * ry + 4.0f * s, s);
    }

    // The dot runs on an ellipse at 72 % of the face, so it follows the face's perspective.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto px = cx + std::sin (angle) * rx * 0.72f;
    const auto py = cy - std::cos (angle) * ry * 0.72f;
    const auto d = std::max (rx * 0.066f, 2.4f * s);

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillEllipse (px - d - 0.7f * s, py - d + 0.7f * s, 2.0f * d + 1.4f * s, 2.0f * d + 1.4f * s);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffff9c87), px, py - d, juce::Colour (0xffcf271f), px, py + d, false));
    g.fillEllipse (px - d, py - d, 2.0f * d, 2.0f * d);
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.fillEllipse (px - 0.45f * d, py - 0.65f * d, 0.7f * d, 0.4f * d);
}

void SculptedKnob::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    if (onHoverOrFocus)
        onHoverOrFocus();
}

void SculptedKnob::focusGained (juce::Component::FocusChangeType cause)
{
    juce::Component::focusGained (cause);
    if (onHoverOrFocus)
        onHoverOrFocus();
}

//==============================================================================
OctaveSector::OctaveSector (int sectorIndex)
    : juce::Button (juce::String (32 >> sectorIndex) + " foot octave"), index (sectorIndex)
{
}

OctaveSector::~OctaveSector() = default;

juce::Path octaveSectorPath (int sector)
{
    const auto* points = velmora::octaves + 100 * juce::jlimit (0, 2, sector);
    juce::Path path;
    path.startNewSubPath (points[0], points[1] + 64.0f);

    for (int p = 1; p < 50; ++p)
        path.lineTo (points[2 * p], points[2 * p + 1] + 64.0f);

    path.closeSubPath();
    return path;
}

void placeOctaveSector (OctaveSector& sector, float s, juce::Point<int> origin)
{
    auto path = octaveSectorPath (sector.index);
    const auto area = path.getBounds().expanded (7.0f);

    place (sector, area, s, origin);
    path.applyTransform (juce::AffineTransform::translation (-area.getX(), -area.getY()).scaled (s));
    sector.outline = path;
    sector.repaint();
}

bool OctaveSector::hitTest (int x, int y)
{
    // The outline plus a band 5 panel pixels wide around it: the segments are thin, and where two
    // bands overlap across a gap the frontmost sector takes the click.
    const juce::Point<float> p ((float) x, (float) y);
    juce::Path band;
    juce::PathStrokeType (10.0f * panelScale (*this)).createStrokedPath (band, outline, {}, 1.0f);
    return outline.contains (p) || band.contains (p);
}

void OctaveSector::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Each sector's mid-angle minus 270 degrees, so that the label runs along the arc reading upwards.
    static constexpr float labelTurns[] = { -1.972222f, -1.518436f, -1.064651f };

    const auto s = panelScale (*this);
    const bool on = getToggleState();

    if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown || on)
    {
        g.setColour (ink.withAlpha (on ? 0.88f : 0.25f));
        g.fillPath (outline);
    }

    g.setColour (on ? red.withAlpha (0.85f) : ink.withAlpha (0.3f));
    g.strokePath (outline, juce::PathStrokeType (0.65f * s));

    const auto centre = outline.getBounds().getCentre();
    g.addTransform (juce::AffineTransform::rotation (labelTurns[juce::jlimit (0, 2, index)], centre.x, centre.y));
    g.setColour (on ? silver : ink);
    g.setFont (font (9.0f * s, true));
    g.drawText (juce::String (32 >> juce::jlimit (0, 2, index)) + juce::String::charToString ((juce::juce_wchar) 0x2032),
                juce::Rectangle<float> (centre.x - 24.0f * s, centre.y - 7.0f * s, 48.0f * s, 14.0f * s),
                juce::Justification::centred, true);
}

//==============================================================================
SculptedKeyboard::~SculptedKeyboard() = default;

void applyKeyboardColours (SculptedKeyboard& keyboard)
{
    for (const auto& [id, colour] : keyboardColours)
        keyboard.setColour (id, colour);
}

void SculptedKeyboard::drawBlackNote (int, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                      juce::Colour noteFillColour)
{
    // Flat keys: a pressed key is the pressed colour itself, not a tint over the key.
    const auto colour = isDown  ? findColour (keyDownOverlayColourId)
                        : isOver ? noteFillColour.overlaidWith (findColour (mouseOverKeyOverlayColourId))
                                 : noteFillColour;
    g.setColour (colour);
    g.fillRect (area);
}

juce::String SculptedKeyboard::getWhiteNoteText (int midiNoteNumber)
{
    // A label cut by the edge or crowding the scroll buttons reads worse than none.
    const auto key = getRectangleForKey (midiNoteNumber);
    const auto kw = getKeyWidth();

    if (key.getX() < 0.8f * kw || key.getRight() > (float) getWidth() - 0.6f * kw)
        return {};

    return juce::MidiKeyboardComponent::getWhiteNoteText (midiNoteNumber);
}

//==============================================================================
// The editor: composition, layout, painting

namespace
{
// The title's face, parsed on the first paint in the process.
juce::Font titleFont (float height)
{
    static const juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor (BinaryData::ClashDisplayBold_otf, BinaryData::ClashDisplayBold_otfSize);
    return juce::Font (juce::FontOptions (face).withHeight (height));
}

// Near zero reads 0.0, never -0.0.
juce::String signedTenths (double v) { return juce::String (std::abs (v) < 0.05 ? 0.0 : v, 1); }

// Editor lengths are panel pixels; the editor is designed 1024 wide.
constexpr float panelWidth = 1024.0f;
constexpr float artworkTop = 64.0f;  // panel y of the artwork band's top edge
constexpr float bottomStrip = 704.0f; // panel y of the bottom strip
constexpr float knobMargin = 16.0f;   // room around a knob's face for its body, ring and dot
constexpr int dragSensitivity = 200;
constexpr int fineDragSensitivity = 1000; // with Shift held when the drag starts

using Area = juce::Rectangle<float>;

const Area presetBoxArea { 300, 17, 300, 30 };
const Area prevArea { 610, 17, 30, 30 };
const Area nextArea { 646, 17, 30, 30 };
const Area auxArea { 804, 17, 116, 30 };
const Area panicArea { 932, 17, 72, 30 };
const Area auxKnobAreas[3] = { { 492, 744, 48, 48 }, { 666, 744, 48, 48 }, { 840, 744, 48, 48 } };
const Area keyboardArea { 20, 748, 984, 42 };
constexpr float keyWidth = 25.0f;

constexpr int firstAuxKnob = 12;
constexpr int octaveSlot = 1;

struct Caption
{
    const char* text;
    int knob; // slot whose value is written under the caption
    float x;
};

const Caption auxCaptions[] = { { "Bend up", 12, 546 }, { "Bend down", 13, 720 }, { "Tune", 14, 894 } };
} // namespace

juce::String valueText (const juce::Slider& knob)
{
    const double v = knob.getValue();
    const auto name = knob.getName();

    if (name.contains ("Decay") || name == "Glide")
    {
        if (v >= 1000.0)
            return juce::String (v / 1000.0, 2) + " s";
        return juce::String (v, v < 100.0 ? 1 : 0) + " ms";
    }
    if (name == "Volume")
        return signedTenths (v) + " dB";
    if (name == "Tune")
        return signedTenths (v) + " ct";
    if (name.contains ("Bend"))
        return v < 0.0 ? juce::String ("Linked") : juce::String ((int) v) + " st";
    return juce::String (v, 1) + " %";
}

Editor::Editor (Processor& p)
    : juce::AudioProcessorEditor (p),
      owner (p),
      keyboard (p.keyboardState, juce::KeyboardComponentBase::horizontalKeyboard),
      tooltipWindow (this, 650)
{
    setLookAndFeel (&look);
    // JUCE finds the typeface of a font that names none (the keyboard's labels, tooltips) through
    // the default look, not the look drawing it: Satoshi there too, so all text is the panel's on
    // every machine, and no installed font is looked for by name.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (satoshi (false));
    // The picture carries two pixels per panel pixel: halved, it fits the default size on a plain display.
    panelHalved = juce::approximatelyEqual (mainDisplayScale(), 1.0f);
    panel = loadBundleArtwork ("OndrelArtwork/Panel.jpg", panelHalved);

    applyLookColours (look);

    for (int i = 0; i < owner.getNumPrograms(); ++i)
        presetBox.addItem (owner.getProgramName (i), i + 1);
    presetBox.setSelectedId (owner.getCurrentProgram() + 1, juce::dontSendNotification);
    presetBox.onChange = [this] { owner.setCurrentProgram (presetBox.getSelectedId() - 1); };
    presetBox.setName ("Factory preset");
    addAndMakeVisible (presetBox);

    prevButton.onClick = [this]
    {
        const int n = owner.getNumPrograms();
        owner.setCurrentProgram ((owner.getCurrentProgram() + n - 1) % n);
    };
    nextButton.onClick = [this] { owner.setCurrentProgram ((owner.getCurrentProgram() + 1) % owner.getNumPrograms()); };
    panicButton.onClick = [this]
    {
        owner.keyboardState.allNotesOff (0);
        owner.panicRequested.store (true);
    };
    auxButton.setName ("Tune / Bend");
    auxButton.onClick = [this]
    {
        showAux = ! showAux;
        auxButton.setToggleState (showAux, juce::dontSendNotification);
        auxButton.setButtonText (showAux ? "Keyboard" : "Tune / Bend");
        resized();
        repaint();
    };

    prevButton.setTooltip ("Previous preset");
    nextButton.setTooltip ("Next preset");
    panicButton.setTooltip ("Stop all sounding notes");
    for (auto* button : { &prevButton, &nextButton, &panicButton, &auxButton })
        addAndMakeVisible (button);

    for (int i = 0; i < numParameters; ++i)
    {
        if (i == octaveSlot)
            continue;

        auto& knob = sliders[(size_t) i];
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
        knob.setName (names[i]);
        knob.setWantsKeyboardFocus (true);
        knob.setMouseDragSensitivity (dragSensitivity);
        knob.setTooltip (juce::String (names[i]) + " - drag to adjust; Shift: fine; double-click: default");

        auto& knobProperties = knob.getProperties();
        knobProperties.set ("aux", i >= firstAuxKnob);
        if (i < firstAuxKnob)
        {
            knobProperties.set ("rx", (double) velmora::knobs[i][2]);
            knobProperties.set ("ry", (double) velmora::knobs[i][3]);
            knobProperties.set ("atlasRow", i);
            knobProperties.set ("drop", (double) velmora::knobs[i][4]);
        }

        auto attend = [this, i]
        {
            readoutIndex = i;
            repaint();
        };
        knob.onHoverOrFocus = attend;
        // A drag is fine when Shift is held as it starts: JUCE's drag measures from the press, so
        // the scale cannot change half-way without the knob jumping.
        knob.onDragStart = [attend, &knob]
        {
            attend();
            knob.setMouseDragSensitivity (juce::ModifierKeys::currentModifiers.isShiftDown() ? fineDragSensitivity
                                                                                              : dragSensitivity);
        };
        addAndMakeVisible (knob);

        attachments[(size_t) i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (owner.parameters, ids[i], knob);
    }

    for (auto& sector : sectors)
    {
        sector.setTooltip (juce::String (32 >> sector.index) + " foot register");
        sector.onClick = [this, k = sector.index]
        {
            auto* octave = owner.parameters.getParameter ("octave");
            octave->beginChangeGesture();
            octave->setValueNotifyingHost (octave->convertTo0to1 ((float) k));
            octave->endChangeGesture();
        };
        addAndMakeVisible (sector);
    }

    keyboard.setAvailableRange (24, 108);
    keyboard.setLowestVisibleKey (36);
    keyboard.setVelocity (0.8f, true);
    applyKeyboardColours (keyboard);
    addAndMakeVisible (keyboard);

    // Smaller than the default on a screen too low for it (a laptop's 1366 x 768).
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto size = display != nullptr ? firstEditorSize (display->userArea) : juce::Point<int> (defaultWidth, defaultHeight);
    setSize (size.x, size.y);
    setResizable (true, true);
    // The default constrainer exists once the limits are set.
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio ((double) defaultWidth / defaultHeight);

    timerCallback();
    startTimerHz (30);
}

Editor::~Editor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void Editor::timerCallback()
{
    presetBox.setSelectedId (owner.getCurrentProgram() + 1, juce::dontSendNotification);

    const int octave = (int) owner.parameters.getRawParameterValue ("octave")->load();
    for (auto& sector : sectors)
        sector.setToggleState (sector.index == octave, juce::dontSendNotification);

    meter = std::max (meter * 0.85f, owner.outputPeak.load());

    const auto area = panelBounds (getWidth(), getHeight());
    const float s = panelScale (*this);
    repaint (area.getX(), area.getY() + juce::roundToInt (bottomStrip * s), area.getWidth(), juce::roundToInt (96.0f * s));
}

void Editor::resized()
{
    const auto origin = panelBounds (getWidth(), getHeight()).getPosition();
    const float s = panelScale (*this);

    place (presetBox, presetBoxArea, s, origin);
    place (prevButton, prevArea, s, origin);
    place (nextButton, nextArea, s, origin);
    place (auxButton, auxArea, s, origin);
    place (panicButton, panicArea, s, origin);

    for (int i = 0; i < firstAuxKnob; ++i)
    {
        if (i == octaveSlot)
            continue;
        const auto* k = velmora::knobs[i];
        place (sliders[(size_t) i],
               { k[0] - k[2] - knobMargin, k[1] + artworkTop - k[3] - knobMargin, 2.0f * k[2] + 2.0f * knobMargin,
                 2.0f * k[3] + 2.0f * knobMargin },
               s, origin);
    }

    for (auto& sector : sectors)
        placeOctaveSector (sector, s, origin);

    for (int i = firstAuxKnob; i < numParameters; ++i)
    {
        auto& knob = sliders[(size_t) i];
        knob.setVisible (showAux);
        place (knob, auxKnobAreas[i - firstAuxKnob], s, origin);
    }

    // Between the two calls the old width meets the new key width; when the whole range fits in
    // that moment, JUCE scrolls the keyboard to its lowest note. The player's scroll position is kept.
    const int lowestVisibleKey = keyboard.getLowestVisibleKey();
    keyboard.setVisible (! showAux);
    keyboard.setKeyWidth (keyWidth * s);
    place (keyboard, keyboardArea, s, origin);
    keyboard.setLowestVisibleKey (lowestVisibleKey);
}

void Editor::paintPanelPicture (juce::Graphics& g, float s)
{
    // The halved picture serves only a screen that shows it pixel for pixel; any other size
    // resamples the whole one, as before.
    const auto shown = panelWidth * s * g.getInternalContext().getPhysicalPixelScaleFactor();
    if (panelHalved && panel.isValid() && std::abs ((float) panel.getWidth() - shown) > 0.5f)
    {
        panel = loadBundleArtwork ("OndrelArtwork/Panel.jpg");
        panelHalved = false;
    }

    const auto draw = [this, s] (juce::Graphics& target, float shiftUp)
    {
        target.addTransform (juce::AffineTransform::scale (s).translated (0.0f, -shiftUp));
        target.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        target.drawImage (panel, { 0.0f, artworkTop, panelWidth, bottomStrip - artworkTop }, juce::RectanglePlacement::stretchToFit);
    };

    // The stored copy holds screen pixels; a context that scales again (a high-density display)
    // gets the picture resampled directly.
    if (panel.isNull() || ! juce::approximatelyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
    {
        const juce::Graphics::ScopedSaveState saved (g);
        draw (g, 0.0f);
        return;
    }

    // Whole rows, from the first the band touches to the last; drawn exactly as directly onto
    // the editor, so the copy blits to the same pixels.
    const int top = (int) std::floor (artworkTop * s);
    const int rows = (int) std::ceil (bottomStrip * s) - top;
    const int width = juce::roundToInt (panelWidth * s);

    if (scaledPanelSource != panel || scaledPanel.getWidth() != width || scaledPanel.getHeight() != rows)
    {
        scaledPanel = juce::Image (juce::Image::RGB, width, rows, false);
        juce::Graphics copy (scaledPanel);
        copy.fillAll (background);
        draw (copy, (float) top);
        scaledPanelSource = panel;
    }

    g.drawImageAt (scaledPanel, 0, top);
}

void Editor::paint (juce::Graphics& g)
{
    using J = juce::Justification;
    const auto text = [&g] (const juce::String& t, juce::Colour colour, const juce::Font& f, juce::Rectangle<float> area,
                            J justification = J::centredLeft)
    {
        g.setColour (colour);
        g.setFont (f);
        g.drawText (t, area, justification, true);
    };

    const float s = panelScale (*this);
    g.fillAll (background);
    // Clipped to the panel, so that the bars around it show the plain background to its edge.
    const auto area = panelBounds (getWidth(), getHeight());
    g.setOrigin (area.getPosition());
    g.reduceClipRegion (area.withZeroOrigin());
    paintPanelPicture (g, s);
    g.addTransform (juce::AffineTransform::scale (s));

    g.setColour (header);
    g.fillRect (0.0f, 0.0f, panelWidth, artworkTop);
    text (owner.getName(), silver, titleFont (29.0f), { 20, 9, 165, 42 });
    text ("MONOPHONIC", muted, font (9.0f, true), { 192, 18, 102, 16 });
    text ("SYNTHESIZER", juce::Colour (0xffb6bec4), font (9.0f, false), { 192, 33, 102, 14 });

    g.setColour (header);
    g.fillRect (0.0f, bottomStrip, panelWidth, 96.0f);
    g.setColour (juce::Colour (0xff464d53));
    g.drawHorizontalLine ((int) bottomStrip, 20.0f, 1004.0f);

    text (juce::String (names[readoutIndex]).toUpperCase(), muted, font (11.0f, true), { 20, 713, 238, 23 });
    text (valueText (sliders[(size_t) readoutIndex]), silver, font (20.0f, false), { 252, 709, 170, 30 });
    text ("MONO  /  FINGERED GLIDE", muted, font (10.0f, false), { 465, 714, 254, 20 });
    text ("OUT", muted, font (9.0f, false), { 810, 714, 40, 20 }, J::centred);

    const float level = std::min (meter * 3.0f, 1.0f);
    for (int i = 0; i < 24; ++i)
    {
        const bool lit = level > (float) i / 24.0f;
        g.setColour (! lit ? juce::Colour (0xff3c444a) : i < 21 ? silver : red);
        g.fillRect (860.0f + 6.0f * (float) i, 722.0f, 3.0f, 5.0f);
    }

    if (showAux)
    {
        text ("TUNING & EXPRESSION", silver, font (11.0f, true), { 20, 750, 235, 20 });
        text ("Linked: downward bend follows upward bend", muted, font (10.0f, false), { 20, 772, 370, 18 });
        for (const auto& c : auxCaptions)
        {
            text (c.text, muted, font (11.0f, false), { c.x, 748, 110, 20 });
            text (valueText (sliders[(size_t) c.knob]), silver, font (12.0f, false), { c.x, 770, 110, 20 });
        }
    }
}
