// Writes pictures of the editor and its widgets as PNG files, for a person to look at: the whole
// editor at the smallest, default and largest width on both bottom-strip pages, hovered and
// without its panel artwork; every panel knob over the artwork at three positions and hovered;
// the auxiliary knobs, the octave sectors in each state and the keyboard with keys held. With
// --manual, only the manual's pictures: the editor on both pages with each control numbered.
//
//     ondrel_snapshots [--manual] FOLDER

#include "Plugin.h"
#include "SculptedEditor.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
constexpr float startAngle = 3.926991f; // the editor's knob arc, 1.25 pi to 2.75 pi
constexpr float endAngle = 8.63938f;
const juce::Colour headerColour (0xff191c1f);
const int widths[] = { 896, 1024, 1536 };

juce::File folder;
int written = 0;
bool failed = false;

void save (const juce::Image& image, const juce::String& name)
{
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out))
        ++written;
    else
    {
        std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
        failed = true;
    }
}

juce::Image zoomed (const juce::Image& image, int factor)
{
    juce::Image big (juce::Image::ARGB, image.getWidth() * factor, image.getHeight() * factor, true);
    juce::Graphics g (big);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) factor));
    return big;
}

juce::Image paintWhole (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

void editorPictures()
{
    Processor processor;
    Editor editor (processor);
    editor.setVisible (true);

    for (int width : widths)
    {
        editor.setSize (width, juce::roundToInt ((float) width / 1.28f));
        save (paintWhole (editor), "editor-" + juce::String (width) + "-keyboard");
        editor.auxButton.onClick();
        save (paintWhole (editor), "editor-" + juce::String (width) + "-tune-bend");
        editor.auxButton.onClick();
    }

    editor.setSize (1024, 800);
    auto& decay = editor.sliders[8];
    decay.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 20, 20 }, {}, 1.0f, 0, 0, 0,
                                        0, &decay, &decay, juce::Time::getCurrentTime(), { 20, 20 },
                                        juce::Time::getCurrentTime(), 1, false));
    processor.outputPeak = 0.2f;
    editor.timerCallback();
    save (paintWhole (editor), "editor-1024-hover-volume-decay");

    // Hosts that size the window freely: the panel letterboxed in a wide and in a tall window.
    editor.setSize (1400, 825);
    save (paintWhole (editor), "editor-1400x825-letterboxed");
    editor.setSize (1024, 1100);
    save (paintWhole (editor), "editor-1024x1100-letterboxed");

    editor.setSize (1024, 800);
    editor.panel = {};
    save (paintWhole (editor), "editor-1024-no-panel-artwork");
}

// The manual's pictures: the editor at its default size on each page, every control marked with
// its number in the manual. The parameters' controls carry their parameter's number (1 to 15, in
// parameter order); the others follow, in the order of the manual's table.
void manualPictures()
{
    Processor processor;
    Editor editor (processor);
    editor.setVisible (true);
    editor.setSize (1024, 800);

    struct Callout
    {
        int number;
        juce::Component* control;
    };
    std::vector<Callout> keyboardPage, tuneBendPage;
    for (int i = 0; i < numParameters; ++i)
    {
        auto& page = i >= 12 ? tuneBendPage : keyboardPage;
        page.push_back ({ i + 1, i == 1 ? static_cast<juce::Component*> (&editor.sectors[2]) : &editor.sliders[(size_t) i] });
    }
    int next = numParameters + 1;
    for (juce::Component* c : { static_cast<juce::Component*> (&editor.presetBox), static_cast<juce::Component*> (&editor.prevButton),
                                static_cast<juce::Component*> (&editor.nextButton), static_cast<juce::Component*> (&editor.auxButton),
                                static_cast<juce::Component*> (&editor.panicButton) })
        keyboardPage.push_back ({ next++, c });
    const int readout = next++, keyboard = next++;
    keyboardPage.push_back ({ keyboard, &editor.keyboard });

    // A red disc with the number, at the control's top-left corner. The read-out has no component
    // of its own: its mark goes between the name and the value it paints.
    const auto mark = [] (juce::Image& image, int number, juce::Point<float> at)
    {
        juce::Graphics g (image);
        const juce::Rectangle<float> disc (at.x - 11.0f, at.y - 11.0f, 22.0f, 22.0f);
        g.setColour (juce::Colour (0xffd0342c));
        g.fillEllipse (disc);
        g.setColour (juce::Colours::white);
        g.drawEllipse (disc, 1.5f);
        g.setFont (juce::FontOptions (13.0f, juce::Font::bold));
        g.drawText (juce::String (number), disc, juce::Justification::centred);
    };
    const auto picture = [&] (const std::vector<Callout>& callouts)
    {
        auto image = paintWhole (editor);
        for (const auto& c : callouts)
        {
            const auto box = c.control->getBoundsInParent().toFloat();
            // Knobs have room around their faces: the mark goes nearer the face.
            const bool knob = dynamic_cast<juce::Slider*> (c.control) != nullptr;
            mark (image, c.number, box.getTopLeft() + (knob ? juce::Point<float> (12.0f, 12.0f) : juce::Point<float> (0.0f, 2.0f)));
        }
        mark (image, readout, { 236.0f, 724.0f });
        return image;
    };

    save (picture (keyboardPage), "panel");
    editor.auxButton.onClick();
    save (picture (tuneBendPage), "panel-tune-bend");
}

// An editor of the given width with the look installed: widgets inside it draw at width / 1024.
struct Stage : juce::AudioProcessorEditor
{
    Stage (Processor& p, int width) : juce::AudioProcessorEditor (p)
    {
        setLookAndFeel (&look);
        setSize (width, width * 800 / 1024);
    }
    ~Stage() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics&) override {}

    float scale() const { return (float) getWidth() / 1024.0f; }

    SculptedLook look;
};

// A knob with the properties and size the editor gives it; row -1 is an auxiliary knob.
struct Knob : SculptedKnob
{
    Knob (Stage& stage, int row)
    {
        juce::Rectangle<float> box (0, 0, 48, 48);
        getProperties().set ("aux", row < 0);
        if (row >= 0)
        {
            const auto* r = velmora::knobs[row];
            getProperties().set ("rx", (double) r[2]);
            getProperties().set ("ry", (double) r[3]);
            getProperties().set ("atlasRow", row);
            getProperties().set ("drop", (double) r[4]);
            box = { 0, 0, 2 * r[2] + 32, 2 * r[3] + 32 };
        }
        setSliderStyle (juce::Slider::RotaryVerticalDrag);
        setRotaryParameters (startAngle, endAngle, true);
        setSize (juce::roundToInt (box.getWidth() * stage.scale()), juce::roundToInt (box.getHeight() * stage.scale()));
        stage.addAndMakeVisible (*this);
    }

    void draw (juce::Graphics& g, const KnobAtlas& atlas, bool ring, float position)
    {
        drawSculptedKnob (g, atlas, ring, getWidth(), getHeight(), position, startAngle, endAngle, *this);
    }
};

struct Sector : OctaveSector
{
    Sector (Stage& stage, int k) : OctaveSector (k)
    {
        stage.addAndMakeVisible (*this);
        placeOctaveSector (*this, stage.scale());
    }
};

void widgetPictures (int width)
{
    Processor processor;
    const auto panel = loadBundleArtwork ("OndrelArtwork/Panel.jpg");
    const auto s = (float) width / 1024.0f;
    const auto suffix = "_w" + juce::String (width);

    // Every panel knob over the artwork band, at three positions and hovered, with the sectors.
    struct Pose
    {
        const char* name;
        float position;
        bool ring;
    };
    for (const auto& pose : { Pose { "min", 0.0f, false }, Pose { "mid", 0.5f, false }, Pose { "max", 1.0f, false },
                              Pose { "hovered", 0.37f, true } })
    {
        Stage stage (processor, width);
        juce::Image band (juce::Image::RGB, width, juce::roundToInt (640 * s), true);
        juce::Graphics g (band);
        g.drawImage (panel, band.getBounds().toFloat());

        for (int i : { 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 })
        {
            const auto* row = velmora::knobs[i];
            Knob knob (stage, i);
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (juce::Point<float> ((row[0] - row[2] - 16) * s, (row[1] - row[3] - 16) * s).roundToInt());
            knob.draw (g, sharedKnobAtlas (atlasLevelFor (112 * s))->atlas(), pose.ring, pose.position);
        }

        for (int k = 0; k < 3; ++k)
        {
            Sector sector (stage, k);
            sector.setToggleState (k == 1, juce::dontSendNotification);
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (sector.getPosition().translated (0, -juce::roundToInt (64 * s)));
            sector.paintButton (g, pose.ring && k == 2, false);
        }

        save (band, juce::String ("knobs_") + pose.name + suffix);

        if (pose.ring)
        {
            const auto cutoff = velmora::knobs[3];
            const juce::Rectangle<float> aroundCutoff ((cutoff[0] - 70) * s, (cutoff[1] - 70) * s, 140 * s, 140 * s);
            save (zoomed (band.getClippedImage (aroundCutoff.toNearestInt()), 4), "knob_cutoff_zoom" + suffix);
            const juce::Rectangle<float> aroundSectors (120 * s, 190 * s, 100 * s, 220 * s);
            save (zoomed (band.getClippedImage (aroundSectors.toNearestInt()), 4), "sectors_zoom" + suffix);
        }
    }

    // The auxiliary discs at three positions, the last one hovered, on the bottom strip's colour.
    {
        Stage stage (processor, width);
        Knob knob (stage, -1);
        juce::Image strip (juce::Image::RGB, knob.getWidth() * 3, knob.getHeight(), true);
        juce::Graphics g (strip);
        g.fillAll (headerColour);
        for (int n = 0; n < 3; ++n)
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (n * knob.getWidth(), 0);
            knob.draw (g, {}, n == 2, 0.5f * (float) n);
        }
        save (zoomed (strip, 4), "aux_knobs" + suffix);
    }

    // Each sector off, hovered, pressed and on, on a panel grey.
    {
        Stage stage (processor, width);
        for (int k = 0; k < 3; ++k)
        {
            Sector sector (stage, k);
            const auto w = sector.getWidth(), h = sector.getHeight();
            juce::Image sheet (juce::Image::RGB, 4 * w, h, true);
            juce::Graphics g (sheet);
            g.fillAll (juce::Colour (0xff9ea4a8));
            for (int state = 0; state < 4; ++state)
            {
                sector.setToggleState (state == 3, juce::dontSendNotification);
                juce::Graphics::ScopedSaveState saved (g);
                g.setOrigin (state * w, 0);
                sector.paintButton (g, state == 1, state == 2);
            }
            save (zoomed (sheet, 4), "sector" + juce::String (k) + "_off_hovered_pressed_on" + suffix);
        }
    }

    // The keyboard as the editor lays it out, with five keys held.
    {
        Stage stage (processor, width);
        juce::MidiKeyboardState state;
        SculptedKeyboard keyboard (state, juce::KeyboardComponentBase::horizontalKeyboard);
        applyKeyboardColours (keyboard);
        keyboard.setAvailableRange (24, 108);
        stage.addAndMakeVisible (keyboard);
        keyboard.setKeyWidth (25 * s);
        keyboard.setBounds (0, 0, juce::roundToInt (984 * s), juce::roundToInt (42 * s));
        keyboard.setLowestVisibleKey (36);
        for (int note : { 40, 43, 49, 54, 60 })
            state.noteOn (1, note, 0.8f);
        save (paintWhole (keyboard), "keyboard" + suffix);
    }
}
} // namespace

int main (int argc, char** argv)
{
    const bool manual = argc == 3 && juce::String (argv[1]) == "--manual";
    if (argc != 2 && ! manual)
    {
        std::fprintf (stderr, "usage: %s [--manual] FOLDER\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[argc - 1]);
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "could not create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    if (manual)
        manualPictures();
    else
    {
        editorPictures();
        for (int width : widths)
            widgetPictures (width);
    }

    std::printf ("%d pictures in %s\n", written, folder.getFullPathName().toRawUTF8());
    return failed ? 1 : 0;
}
