#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class Processor;

namespace velmora
{
// Panel knobs, one row per parameter index 0..11: top-face centre x and y in artwork coordinates
// (panel pixels from the top-left corner of the artwork band), face radii rx and ry, and the drop
// of the knob body below its face. Row 1 (octave) has no knob. The artwork generator reads this
// table from this file, so the pictures and the editor share one set of numbers.
inline constexpr float knobs[12][5] = {
    { 164.5303f, 453.5066f, 29.9146f, 28.437f, 8.4999f },  // glide
    { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },                      // octave: selected on the sector ring
    { 293.3932f, 302.2147f, 39.1191f, 37.1869f, 8.4999f }, // mix
    { 493.591f, 171.3242f, 48.3236f, 45.9367f, 8.4999f },  // cutoff
    { 493.591f, 444.7568f, 48.3236f, 45.9367f, 8.4998f },  // resonance
    { 663.1777f, 213.7508f, 29.9146f, 28.437f, 8.4998f },  // filterDecay
    { 559.6271f, 312.1865f, 29.9146f, 28.437f, 8.4998f },  // intensity
    { 764.4271f, 110.9401f, 29.9146f, 28.437f, 8.4999f },  // filterVelocity
    { 668.7867f, 398.8026f, 29.9146f, 28.437f, 8.4999f },  // ampDecay
    { 770.0361f, 486.301f, 29.9146f, 28.437f, 8.4998f },   // ampVelocity
    { 900.0468f, 315.533f, 29.9146f, 28.437f, 8.4999f },   // overdrive
    { 772.3373f, 291.617f, 29.9146f, 28.437f, 8.4998f },   // volume
};

// Octave sector outlines: 3 sectors x 50 points x (x, y) in artwork coordinates. Points 0..24 run
// along the outer arc (radius 149.5730), 25..49 back along the inner one (138.0674), on ellipses
// around (293.3932, 310.9288) flattened by 0.950607 like the knob faces; 24 degrees per sector.
inline constexpr float octaves[300] = {
    // sector 0: 32 foot, outer arc 169..145 degrees then inner arc back
    146.5683f, 338.0590f, 147.0887f, 340.4908f, 147.6537f, 342.9135f, 148.2632f, 345.3265f, 148.9168f, 347.7290f,
    149.6144f, 350.1203f, 150.3558f, 352.4997f, 151.1408f, 354.8664f, 151.9691f, 357.2198f, 152.8406f, 359.5590f,
    153.7548f, 361.8834f, 154.7115f, 364.1923f, 155.7105f, 366.4850f, 156.7515f, 368.7607f, 157.8340f, 371.0188f,
    158.9579f, 373.2587f, 160.1227f, 375.4795f, 161.3281f, 377.6807f, 162.5737f, 379.8615f, 163.8592f, 382.0214f,
    165.1841f, 384.1596f, 166.5481f, 386.2755f, 167.9507f, 388.3684f, 169.3916f, 390.4377f, 170.8702f, 392.4828f,
    180.2950f, 386.2095f, 178.9301f, 384.3217f, 177.6001f, 382.4115f, 176.3054f, 380.4796f, 175.0463f, 378.5264f,
    173.8233f, 376.5527f, 172.6367f, 374.5590f, 171.4869f, 372.5459f, 170.3743f, 370.5141f, 169.2990f, 368.4641f,
    168.2616f, 366.3965f, 167.2624f, 364.3121f, 166.3015f, 362.2114f, 165.3793f, 360.0951f, 164.4962f, 357.9638f,
    163.6523f, 355.8182f, 162.8479f, 353.6589f, 162.0833f, 351.4866f, 161.3587f, 349.3019f, 160.6743f, 347.1056f,
    160.0303f, 344.8983f, 159.4270f, 342.6805f, 158.8645f, 340.4531f, 158.3429f, 338.2168f, 157.8625f, 335.9721f,
    // sector 1: 16 foot, outer arc 195..171 degrees then inner arc back
    148.9168f, 274.1286f, 148.2632f, 276.5311f, 147.6537f, 278.9441f, 147.0887f, 281.3669f, 146.5683f, 283.7986f,
    146.0925f, 286.2386f, 145.6617f, 288.6862f, 145.2758f, 291.1404f, 144.9351f, 293.6008f, 144.6396f, 296.0664f,
    144.3894f, 298.5366f, 144.1846f, 301.0105f, 144.0252f, 303.4874f, 143.9113f, 305.9666f, 143.8430f, 308.4473f,
    143.8202f, 310.9288f, 143.8430f, 313.4103f, 143.9113f, 315.8910f, 144.0252f, 318.3702f, 144.1846f, 320.8471f,
    144.3894f, 323.3210f, 144.6396f, 325.7912f, 144.9351f, 328.2568f, 145.2758f, 330.7171f, 145.6617f, 333.1714f,
    157.0256f, 331.4605f, 156.6695f, 329.1950f, 156.3549f, 326.9239f, 156.0822f, 324.6479f, 155.8512f, 322.3678f,
    155.6621f, 320.0842f, 155.5150f, 317.7978f, 155.4099f, 315.5093f, 155.3468f, 313.2194f, 155.3258f, 310.9288f,
    155.3468f, 308.6382f, 155.4099f, 306.3483f, 155.5150f, 304.0598f, 155.6621f, 301.7734f, 155.8512f, 299.4898f,
    156.0822f, 297.2097f, 156.3549f, 294.9337f, 156.6695f, 292.6626f, 157.0256f, 290.3971f, 157.4234f, 288.1378f,
    157.8625f, 285.8855f, 158.3429f, 283.6408f, 158.8645f, 281.4044f, 159.4270f, 279.1771f, 160.0303f, 276.9594f,
    // sector 2: 8 foot, outer arc 221..197 degrees then inner arc back
    180.5090f, 217.6470f, 178.8136f, 219.5340f, 177.1532f, 221.4488f, 175.5281f, 223.3909f, 173.9389f, 225.3596f,
    172.3861f, 227.3545f, 170.8702f, 229.3748f, 169.3916f, 231.4199f, 167.9507f, 233.4892f, 166.5481f, 235.5822f,
    165.1841f, 237.6980f, 163.8592f, 239.8362f, 162.5737f, 241.9961f, 161.3281f, 244.1769f, 160.1227f, 246.3781f,
    158.9579f, 248.5989f, 157.8340f, 250.8388f, 156.7515f, 253.0969f, 155.7105f, 255.3726f, 154.7115f, 257.6653f,
    153.7548f, 259.9742f, 152.8406f, 262.2986f, 151.9691f, 264.6378f, 151.1408f, 266.9912f, 150.3558f, 269.3579f,
    161.3587f, 272.5556f, 162.0833f, 270.3710f, 162.8479f, 268.1987f, 163.6523f, 266.0394f, 164.4962f, 263.8938f,
    165.3793f, 261.7625f, 166.3015f, 259.6462f, 167.2624f, 257.5455f, 168.2616f, 255.4611f, 169.2990f, 253.3935f,
    170.3743f, 251.3435f, 171.4869f, 249.3117f, 172.6367f, 247.2986f, 173.8233f, 245.3049f, 175.0463f, 243.3312f,
    176.3054f, 241.3780f, 177.6001f, 239.4461f, 178.9301f, 237.5359f, 180.2950f, 235.6481f, 181.6943f, 233.7833f,
    183.1277f, 231.9419f, 184.5946f, 230.1246f, 186.0947f, 228.3319f, 187.6274f, 226.5643f, 189.1924f, 224.8225f,
};
} // namespace velmora

// The bundle's resource folder for the plug-in binary or bundle at pluginLocation: a bundle
// directory (macOS) and a binary inside Contents/<arch>/ of a .vst3 bundle both give the bundle's
// Contents/Resources; any other file gives the folder that holds it.
juce::File artworkFolderFor (const juce::File& pluginLocation);

// relativePath below artworkFolderFor (pluginLocation), decoded through the image cache, at half
// its size each way when halved (libjpeg's DCT scaling); an invalid image when the file is missing
// or does not decode.
juce::Image loadArtworkFrom (const juce::File& pluginLocation, const juce::String& relativePath, bool halved = false);

// The same for the running plug-in's own location.
juce::Image loadBundleArtwork (const juce::String& relativePath, bool halved = false);

// The scale of the main display (1 without one): a guess at what an editor not yet on screen needs.
float mainDisplayScale();

// The editor's first size on a display with this work area (the screen less its panels): the
// default size where it fits with room for a host's title bar and menu, else the largest of the
// panel's own shape that fits, never below the smallest size.
juce::Point<int> firstEditorSize (juce::Rectangle<int> workArea);

// The knob atlas at one resolution: frames frameSize pixels square, the column a rotation step, the
// row a knob. frame gives an invalid image where there is no frame (or no atlas at all).
struct KnobAtlas
{
    std::function<juce::Image (int column, int row)> frame;
    int frameSize = 224;
};

// An atlas held as one picture, its frames cut out as sub-images that share its pixels.
KnobAtlas wholeAtlas (const juce::Image& image, int frameSize);

// The frame sizes the atlas is decoded at, largest first: the file's own, and half of it through
// libjpeg's DCT scaling for screens that show no frame larger than that.
inline constexpr int atlasFrameSizes[] = { 224, 112 };
inline constexpr int atlasLevels = 2;

// The level for frames that cover physicalPixels on the screen: the smallest frames at least that
// large, or the largest there are.
int atlasLevelFor (float physicalPixels);

// The bundle's atlas file.
juce::File knobAtlasFile();

// The atlas file read and indexed. Written with a restart marker at every frame's left edge on each
// line of blocks (see the artwork generator), each frame decodes on its own from its stretches of
// the file, at a fraction of the cost of the whole picture. Any other JPEG is decoded whole.
class AtlasFile
{
public:
    explicit AtlasFile (const juce::File& file);

    bool indexed() const { return ! intervals.empty(); }

    // Frame (column, row), 1 / divisor of its size each way; invalid outside the file's frames.
    juce::Image decodeFrame (int column, int row, int divisor) const;
    juce::Image decodeWhole (int divisor) const;

private:
    juce::MemoryBlock data;
    std::vector<unsigned char> frameHeader; // the file's headers, for a picture of one frame
    std::vector<std::pair<juce::uint32, juce::uint32>> intervals; // each restart interval's data
    int columns = 0, rows = 0;

    bool index();
};

// The atlas at one level: each frame decoded when first drawn, the most recently drawn kept.
// Message thread only.
class KnobFrames : public std::enable_shared_from_this<KnobFrames>
{
public:
    KnobFrames (std::shared_ptr<const AtlasFile> file, int level);

    KnobAtlas atlas(); // holds this level while it lives
    juce::Image frame (int column, int row);

    const int frameSize;
    int decoded = 0; // frames decoded so far

    static constexpr size_t framesKept = 256; // the frames on show, and room for knobs swept end to end

private:
    std::shared_ptr<const AtlasFile> file;
    juce::Image whole; // of a file without the index

    struct Kept
    {
        juce::Image image;
        juce::uint64 lastUse;
    };
    std::unordered_map<int, Kept> kept;
    juce::uint64 uses = 0;
};

// The atlas at level as the process shares it: one per level while anything holds it, with one
// reading of the file shared by the levels, let go with the last holder. When none is held, start
// decides between a fresh one and null. Message thread only.
std::shared_ptr<KnobFrames> sharedKnobAtlas (int level, bool start = true);

// The editor's look: Satoshi fonts, flat text buttons outlined in red when toggled, atlas knobs.
class SculptedLook : public juce::LookAndFeel_V4
{
public:
    SculptedLook();
    ~SculptedLook() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // The atlas for atlas knobs whose frames cover physicalPixels on the screen: the level that
    // needs, taken over from the level drawn before.
    KnobAtlas knobAtlasFor (float physicalPixels);

    int drawnFrameSize = 0; // of the atlas the last atlas knob was drawn from

private:
    std::shared_ptr<KnobFrames> frames;
};

// The colours the editor gives its look right after installing it: combo box, text buttons,
// popup menu and tooltips.
void applyLookColours (SculptedLook& look);

// A rotary knob that tells the editor when the player attends to it.
class SculptedKnob : public juce::Slider
{
public:
    std::function<void()> onHoverOrFocus;

    void mouseEnter (const juce::MouseEvent& e) override;
    void focusGained (juce::Component::FocusChangeType cause) override;
};

// What drawRotarySlider draws, with the atlas and the hover/focus ring given: the look passes
// knobAtlasFor's atlas and whether the slider is hovered, dragged or focused.
void drawSculptedKnob (juce::Graphics& g, const KnobAtlas& atlas, bool ring, int width, int height, float sliderPos,
                       float rotaryStartAngle, float rotaryEndAngle, const juce::Slider& slider);

// One segment of the octave ring: hit-tests and draws its own curved outline.
class OctaveSector : public juce::Button
{
public:
    explicit OctaveSector (int index);
    ~OctaveSector() override;

    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    int index;
    juce::Path outline; // in the sector's own coordinates, already scaled; set by the editor's layout
};

// Sector k of velmora::octaves as a closed path in panel pixels (artwork y + 64).
juce::Path octaveSectorPath (int sector);

// Lays the sector out for a panel at scale s whose top-left corner is at origin: bounds from its
// path's box grown by 7 panel pixels, each scaled and rounded on its own, and the outline moved
// into those bounds and scaled.
void placeOctaveSector (OctaveSector& sector, float s, juce::Point<int> origin = {});

// The on-screen keyboard: flat black keys, C labels left out near the edges.
class SculptedKeyboard : public juce::MidiKeyboardComponent
{
public:
    using juce::MidiKeyboardComponent::MidiKeyboardComponent;
    ~SculptedKeyboard() override;

    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
    juce::String getWhiteNoteText (int midiNoteNumber) override;
};

// The keyboard's colours: light keys, flat dark black keys, pressed keys in red, no shadow.
void applyKeyboardColours (SculptedKeyboard& keyboard);

// The read-out text of a knob's value, in its parameter's unit; the unit follows from the knob's name.
juce::String valueText (const juce::Slider& knob);

// The photographed panel. Members are public so that tests can drive the children as a player
// would; their order matters: the look outlives every child, each attachment dies before its knob.
class Editor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit Editor (Processor& p);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    Processor& owner;
    SculptedLook look;
    juce::Image panel;
    bool panelHalved = false; // panel holds the picture at half its size, for the default size
    juce::ComboBox presetBox;
    juce::TextButton prevButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton panicButton { "Panic" };
    juce::TextButton auxButton { "Tune / Bend" };
    std::array<SculptedKnob, 15> sliders;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 15> attachments;
    std::array<OctaveSector, 3> sectors { OctaveSector (0), OctaveSector (1), OctaveSector (2) };
    SculptedKeyboard keyboard;
    juce::TooltipWindow tooltipWindow;
    int readoutIndex = 3;
    bool showAux = false;
    float meter = 0.0f;

    // The artwork band as the panel picture paints it at the current width, made again only
    // when the width or the picture changes: resampling the picture is most of a whole paint.
    juce::Image scaledPanel, scaledPanelSource;

    void timerCallback() override;

private:
    void paintPanelPicture (juce::Graphics& g, float s);
};
