#include "SculptedEditor.h"

#include "Plugin.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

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
void ignoreMessage (j_common_ptr, int) {}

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
bool readHeader (jpeg_decompress_struct& info, JpegErrors& errors, const unsigned char* data, unsigned long size)
{
    if (setjmp (errors.escape) != 0)
        return false;

    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, data, size);
    jpeg_read_header (&info, TRUE);
    info.out_color_space = juceOrder;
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
    return errors.manager.num_warnings == 0; // a cut-off or damaged stream only warns
}

juce::Image decodeJpeg (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() == 0)
        return {};

    jpeg_decompress_struct info {};
    JpegErrors errors {};
    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = jumpOut;
    errors.manager.emit_message = ignoreMessage;

    juce::Image image;
    bool ok = readHeader (info, errors, static_cast<const unsigned char*> (data.getData()), (unsigned long) data.getSize());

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

juce::Image loadArtworkFrom (const juce::File& pluginLocation, const juce::String& relativePath)
{
    const auto file = artworkFolderFor (pluginLocation).getChildFile (relativePath);

    // Keyed like juce::ImageCache::getFromFile, so a picture still alive is shared, not decoded again.
    auto image = juce::ImageCache::getFromHashCode (file.hashCode64());

    if (image.isNull())
    {
        image = decodeJpeg (file);
        juce::ImageCache::addImageToCache (image, file.hashCode64());
    }

    return image;
}

juce::Image loadBundleArtwork (const juce::String& relativePath)
{
    return loadArtworkFrom (juce::File::getSpecialLocation (juce::File::currentApplicationFile), relativePath);
}

//==============================================================================
// Sculpted widgets: look, knobs, octave sectors, keyboard

SculptedLook::SculptedLook() = default;
SculptedLook::~SculptedLook() = default;

juce::Typeface::Ptr SculptedLook::getTypefaceForFont (const juce::Font& font)
{
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void SculptedLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    juce::LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

juce::Font SculptedLook::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    return juce::LookAndFeel_V4::getTextButtonFont (button, buttonHeight);
}

juce::Font SculptedLook::getPopupMenuFont() { return juce::LookAndFeel_V4::getPopupMenuFont(); }
juce::Font SculptedLook::getComboBoxFont (juce::ComboBox& box) { return juce::LookAndFeel_V4::getComboBoxFont (box); }

void SculptedLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    juce::LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider);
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

OctaveSector::OctaveSector (int sectorIndex)
    : juce::Button (juce::String (32 >> sectorIndex) + " foot octave"), index (sectorIndex)
{
}

OctaveSector::~OctaveSector() = default;

bool OctaveSector::hitTest (int x, int y) { return outline.contains ((float) x, (float) y); }

void OctaveSector::paintButton (juce::Graphics& g, bool, bool)
{
    g.setColour (getToggleState() ? juce::Colours::red : juce::Colours::grey);
    g.fillPath (outline);
}

SculptedKeyboard::~SculptedKeyboard() = default;

void SculptedKeyboard::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                      bool isOver, juce::Colour noteFillColour)
{
    juce::MidiKeyboardComponent::drawBlackNote (midiNoteNumber, g, area, isDown, isOver, noteFillColour);
}

juce::String SculptedKeyboard::getWhiteNoteText (int midiNoteNumber)
{
    return juce::MidiKeyboardComponent::getWhiteNoteText (midiNoteNumber);
}

//==============================================================================
// The editor: composition, layout, painting

Editor::Editor (Processor& p)
    : juce::AudioProcessorEditor (p),
      owner (p),
      keyboard (p.keyboardState, juce::KeyboardComponentBase::horizontalKeyboard),
      tooltipWindow (this, 650)
{
    setLookAndFeel (&look);
    setSize (1024, 800);
}

Editor::~Editor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void Editor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff25292c)); }

void Editor::resized() {}

void Editor::timerCallback() {}
