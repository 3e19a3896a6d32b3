/*
 * Drives an editor and its processor without opening a window: tests call handlers such as
 * onClick, mouseDown and timerCallback directly, then read members, parameter values or the pixels
 * of an image the editor is painted into. One slot number, 0 to 14, indexes the knobs, the
 * parameters, their ids and names, and the values of a preset. Slot 1 is the octave, which three
 * sector buttons set in place of a knob, and slots 12 to 14 share the bottom of the panel with the
 * keyboard. A change made in the processor reaches the preset box, the sectors and the meter
 * through timerCallback, so a test has to call it before reading them. Expected positions are
 * figures for a panel 1024 x 800, scaled by width / 1024.
 */
#include "Plugin.h"
#include "SculptedEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Bounds = juce::Rectangle<int>;

// A new processor and editor for each test, so no test sees the clicks or values of another.
struct EditorTest : testing::Test
{
    // Declared before the editor, which is built from it: members are destroyed in reverse order,
    // so the processor outlives the editor that refers to it.
    Processor processor;
    std::unique_ptr<Editor> editor = std::make_unique<Editor> (processor);

    // Visible as in a host's window, so hit tests through the editor find its children.
    EditorTest() { editor->setVisible (true); }

    // Gives the editor the panel's own shape, so the panel fills it without bars: 896 gives 700,
    // 1024 gives 800, 1536 gives 1200, and 1000 gives 781.25, rounded to 781.
    void setWidth (int width) { editor->setSize (width, juce::roundToInt ((float) width / 1.28f)); }

    juce::RangedAudioParameter& parameter (int index) { return *processor.parameters.getParameter (ids[index]); }
    // In the parameter's own units, as the knobs show them; getValue itself is the host's value
    // from 0 to 1.
    float valueOf (int index) { return parameter (index).convertFrom0to1 (parameter (index).getValue()); }
    float defaultOf (int index) { return parameter (index).convertFrom0to1 (parameter (index).getDefaultValue()); }

    // Paints the editor with its children at one image pixel per editor pixel, so a test can use
    // layout coordinates to pick pixels. The image starts out transparent, so a spot nobody
    // painted differs from every opaque colour the tests expect.
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
        return image;
    }

    // Runs the handler without a mouse click, so the button's own click handling does not take
    // part: the toggle state that tests read afterwards is what the handler set.
    void clickAuxButton() { editor->auxButton.onClick(); }
};

// Builds an event in the coordinates of the component it is handed to. A negative x in downAt
// means that no press position was given, and the event then counts as not moved since the press.
// A drag has to pass the point where it began, since the last argument, whether the mouse was
// dragged, is true just when the two positions differ.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = {}, int clicks = 1,
                          juce::Point<float> downAt = { -1, -1 })
{
    const auto now = juce::Time::getCurrentTime();
    if (downAt.x < 0)
        downAt = position;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, now, downAt, now, clicks, position != downAt);
}

const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);

// Holds a modifier as the desktop sees it for the life of the object.
struct HeldModifiers
{
    // The initialiser runs before the constructor's body, so this holds the modifiers from before
    // the change. Guards that are nested unwind correctly because the inner one is destroyed
    // first.
    juce::ModifierKeys saved = juce::ModifierKeys::currentModifiers;
    explicit HeldModifiers (juce::ModifierKeys mods) { juce::ModifierKeys::currentModifiers = mods; }
    ~HeldModifiers() { juce::ModifierKeys::currentModifiers = saved; }
};

//==============================================================================
juce::Component& knob (Editor& e, int slot) { return e.sliders[(size_t) slot]; }

// Where a child sits at a given width, worked out by hand from its panel rectangle.
struct Placement
{
    int width;
    const char* name;
    // A function rather than a pointer, because the tables are built once while each test has an
    // editor of its own to look the child up in.
    std::function<juce::Component&(Editor&)> child;
    Bounds expected;
};

juce::Component& presetBox (Editor& e) { return e.presetBox; }
juce::Component& prevButton (Editor& e) { return e.prevButton; }
juce::Component& nextButton (Editor& e) { return e.nextButton; }
juce::Component& auxButton (Editor& e) { return e.auxButton; }
juce::Component& panicButton (Editor& e) { return e.panicButton; }
juce::Component& keyboard (Editor& e) { return e.keyboard; }
// The slot is a template argument so that each knob gets a plain function, which fits the table in
// the same way as presetBox and the others.
template <int slot>
juce::Component& knobAt (Editor& e) { return knob (e, slot); }

// Halves go to the even number: at 896 the keyboard's left edge is 20 x 0.875 = 17.5, giving 18,
// and its top is 748 x 0.875 = 654.5, giving 654. The knob rows can't be derived from their 1024
// rows like this: Cutoff's 429 x 0.875 is 375.375, yet 376 is expected, and Glide's 89 x 1.5 is
// 133.5, yet 133. A knob at a new width needs its own worked figures.
const Placement keyboardPage[] = {
    { 1024, "preset box", presetBox, { 300, 17, 300, 30 } },
    { 1024, "<", prevButton, { 610, 17, 30, 30 } },
    { 1024, ">", nextButton, { 646, 17, 30, 30 } },
    { 1024, "Tune / Bend", auxButton, { 804, 17, 116, 30 } },
    { 1024, "Panic", panicButton, { 932, 17, 72, 30 } },
    { 1024, "Glide", knobAt<0>, { 119, 473, 92, 89 } },
    { 1024, "Mix", knobAt<2>, { 238, 313, 110, 106 } },
    { 1024, "Cutoff", knobAt<3>, { 429, 173, 129, 124 } },
    { 1024, "Resonance", knobAt<4>, { 429, 447, 129, 124 } },
    { 1024, "Filter Decay", knobAt<5>, { 617, 233, 92, 89 } },
    { 1024, "Filter Intensity", knobAt<6>, { 514, 332, 92, 89 } },
    { 1024, "Filter Velocity", knobAt<7>, { 719, 131, 92, 89 } },
    { 1024, "Volume Decay", knobAt<8>, { 623, 418, 92, 89 } },
    { 1024, "Volume Velocity", knobAt<9>, { 724, 506, 92, 89 } },
    { 1024, "Overdrive", knobAt<10>, { 854, 335, 92, 89 } },
    { 1024, "Volume", knobAt<11>, { 726, 311, 92, 89 } },
    { 1024, "keyboard", keyboard, { 20, 748, 984, 42 } },
    // 300 x 0.875 = 262.5 goes to the even 262.
    { 896, "preset box", presetBox, { 262, 15, 262, 26 } },
    { 896, "<", prevButton, { 534, 15, 26, 26 } },
    { 896, ">", nextButton, { 565, 15, 26, 26 } },
    { 896, "Tune / Bend", auxButton, { 704, 15, 102, 26 } },
    { 896, "Panic", panicButton, { 816, 15, 63, 26 } },
    { 896, "Cutoff", knobAt<3>, { 376, 152, 113, 108 } },
    { 896, "keyboard", keyboard, { 18, 654, 861, 37 } },
    { 1536, "preset box", presetBox, { 450, 26, 450, 45 } },
    { 1536, "Panic", panicButton, { 1398, 26, 108, 45 } },
    { 1536, "Glide", knobAt<0>, { 178, 710, 138, 133 } },
    { 1536, "keyboard", keyboard, { 30, 1122, 1476, 63 } },
};

// These are checked after the page has been switched. The knobs stand 174 pixels apart at 1024,
// and here the rows do scale directly: 492 x 0.875 = 430.5 goes to the even 430, and 840 x 1.5 =
// 1260.
const Placement auxPage[] = {
    { 1024, "Pitch Bend Up", knobAt<12>, { 492, 744, 48, 48 } },
    { 1024, "Pitch Bend Down", knobAt<13>, { 666, 744, 48, 48 } },
    { 1024, "Tune", knobAt<14>, { 840, 744, 48, 48 } },
    { 896, "Pitch Bend Up", knobAt<12>, { 430, 651, 42, 42 } },
    { 1536, "Tune", knobAt<14>, { 1260, 1116, 72, 72 } },
};

// The smallest, the default and the largest width the editor's size constraint allows.
const int widths[] = { 896, 1024, 1536 };
} // namespace

//==============================================================================
TEST_F (EditorTest, WorkedLayoutExamples)
{
    for (const auto& c : keyboardPage)
    {
        setWidth (c.width);
        EXPECT_EQ (c.child (*editor).getBounds(), c.expected) << c.name << " at width " << c.width;
    }

    clickAuxButton();
    for (const auto& c : auxPage)
    {
        setWidth (c.width);
        EXPECT_EQ (c.child (*editor).getBounds(), c.expected) << c.name << " at width " << c.width;
    }

    // The second page is still showing here, so this also requires the hidden keyboard to be
    // resized. A key is 25 pixels wide at 1024; 25 x 0.875 = 21.875 and 25 x 1.5 = 37.5 are exact
    // in a float, which is why no tolerance is needed.
    for (const auto& [width, keyWidth] : { std::pair { 896, 21.875f }, std::pair { 1024, 25.0f }, std::pair { 1536, 37.5f } })
    {
        setWidth (width);
        EXPECT_EQ (editor->keyboard.getKeyWidth(), keyWidth) << "width " << width;
    }
}

TEST_F (EditorTest, TheTuneBendPageMovesNothingElse)
{
    for (int width : widths)
    {
        setWidth (width);
        // Matched to the children by position further down, so the click must not add, remove or
        // reorder children.
        std::vector<Bounds> before;
        for (auto* child : editor->getChildren())
            before.push_back (child->getBounds());

        clickAuxButton();
        const auto children = editor->getChildren();
        for (size_t i = 0; i < before.size(); ++i)
        {
            auto* child = children[(int) i];
            // The keyboard and the three knobs of the second page are what the button swaps, so
            // their bounds are left free to change.
            if (child != &editor->keyboard && child != &editor->sliders[12] && child != &editor->sliders[13]
                && child != &editor->sliders[14])
            {
                EXPECT_EQ (child->getBounds(), before[i]) << child->getName() << " at width " << width;
            }
        }
        // Back to the keyboard page, so the next width is measured from the same starting state.
        clickAuxButton();
    }
}

TEST_F (EditorTest, ResizingKeepsTheKeyboardsScrollPosition)
{
    EXPECT_EQ (editor->keyboard.getLowestVisibleKey(), 36);
    // Goes through both directions and skips the middle size as well, since a position that
    // drifted a little with each resize would show up after several of them.
    for (int width : { 1536, 1024, 896, 1536, 896, 1024 })
    {
        setWidth (width);
        EXPECT_EQ (editor->keyboard.getLowestVisibleKey(), 36) << "width " << width;
    }

    // Repeated from another key, so that a resize that simply put the keyboard back to 36 would
    // fail here.
    editor->keyboard.setLowestVisibleKey (41);
    for (int width : { 1536, 896 })
    {
        setWidth (width);
        EXPECT_EQ (editor->keyboard.getLowestVisibleKey(), 41) << "scrolled, width " << width;
    }
}

TEST_F (EditorTest, SectorsHoldTheirOutlineSevenPanelPixelsInside)
{
    // Whole-pixel bounds with the margin included: the first sector is 48 wide, which leaves about
    // 48 - 14 = 34 for its outline.
    const Bounds atDefaultSize[] = { { 140, 393, 48, 71 }, { 137, 331, 30, 73 }, { 143, 275, 53, 69 } };
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (editor->sectors[(size_t) k].getBounds(), atDefaultSize[k]) << "sector " << k;

    for (int width : widths)
    {
        setWidth (width);
        const float s = (float) width / 1024.0f;
        for (auto& sector : editor->sectors)
        {
            const auto outline = sector.outline.getBounds();
            // Left and top are held to a thousandth of a pixel, at 896 for example to 7 x 0.875 =
            // 6.125. Right and bottom get a whole pixel of tolerance, because the component's size
            // is a whole number and the outline's is not.
            EXPECT_NEAR (outline.getX(), 7.0f * s, 1e-3f) << "sector " << sector.index << " at width " << width;
            EXPECT_NEAR (outline.getY(), 7.0f * s, 1e-3f) << "sector " << sector.index << " at width " << width;
            EXPECT_NEAR (outline.getRight() + 7.0f * s, (float) sector.getWidth(), 1.0f) << "sector " << sector.index;
            EXPECT_NEAR (outline.getBottom() + 7.0f * s, (float) sector.getHeight(), 1.0f) << "sector " << sector.index;
        }
    }
}

TEST_F (EditorTest, ResizingKeepsTheRatioAndLimits)
{
    auto* constrainer = editor->getConstrainer();
    // Stops the test here, since the lines below use the pointer.
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.28);
    EXPECT_EQ (constrainer->getMinimumWidth(), 896);
    EXPECT_EQ (constrainer->getMinimumHeight(), 700);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1536);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1200);
    EXPECT_TRUE (editor->isResizable());

    struct Case
    {
        Bounds asked, given;
    };
    // The asked sizes break the limits, the ratio, or neither. In the first, 1000 is a permitted
    // height, but the width limit of 1536 and the ratio of 1.28 together require 1200. In the
    // second, both sides are too small and rise to the minimum. The third already fits and has to
    // come back unchanged.
    const Case cases[] = {
        { { 0, 0, 2000, 1000 }, { 0, 0, 1536, 1200 } },
        { { 0, 0, 500, 500 }, { 0, 0, 896, 700 } },
        { { 0, 0, 1280, 1000 }, { 0, 0, 1280, 1000 } },
    };
    for (const auto& c : cases)
    {
        editor->setBoundsConstrained (c.asked);
        EXPECT_EQ (editor->getBounds(), c.given) << "asked " << c.asked.toString();
    }
}

// The expected sizes are whole multiples of 32 x 25, which keeps the ratio of 1.28 exact in whole
// pixels: 992 x 775 is 31 of them, 896 x 700 is 28. Height decides at 1280 x 850 and 1280 x 800,
// width at 1000 x 900, where 1024 would not fit and 960 does. In the 800 x 600 area the smallest
// size is expected even though it is larger than the screen.
TEST (EditorFirstSize, FollowsTheDisplaysWorkArea)
{
    // Work areas (screens less their panels) and the size the editor opens at there: the default
    // wherever it fits with a host's title bar and menu, the panel's shape always.
    const struct
    {
        juce::Rectangle<int> workArea;
        juce::Point<int> size;
    } cases[] = {
        { { 0, 0, 1920, 1053 }, { 1024, 800 } },
        { { 0, 0, 2560, 1440 }, { 1024, 800 } },
        { { 0, 0, 1280, 1024 }, { 1024, 800 } },
        { { 0, 27, 1440, 873 }, { 1024, 800 } },
        { { 0, 0, 1280, 850 }, { 992, 775 } },
        { { 0, 0, 1280, 800 }, { 928, 725 } },
        { { 0, 0, 1366, 768 }, { 896, 700 } },
        { { 0, 27, 1366, 741 }, { 896, 700 } },
        { { 0, 0, 1000, 900 }, { 960, 750 } },
        { { 0, 0, 800, 600 }, { 896, 700 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (firstEditorSize (c.workArea), c.size) << c.workArea.toString();
}

//==============================================================================
TEST_F (EditorTest, StartsFromTheConstructionState)
{
    int knobs = 0;
    for (auto* child : editor->getChildren())
        knobs += dynamic_cast<SculptedKnob*> (child) != nullptr;
    // Fifteen slots less the octave's. Its slider exists, so that slot numbers stay aligned with
    // the parameters, but it is neither shown nor attached.
    EXPECT_EQ (knobs, 14);
    EXPECT_EQ (editor->sliders[1].getParentComponent(), nullptr);
    EXPECT_EQ (editor->attachments[1], nullptr);

    EXPECT_EQ (editor->getBounds(), Bounds (0, 0, 1024, 800));
    EXPECT_TRUE (editor->keyboard.isVisible());
    for (int i = 12; i < 15; ++i)
        EXPECT_FALSE (editor->sliders[(size_t) i].isVisible()) << i;
    EXPECT_FALSE (editor->auxButton.getToggleState());
    EXPECT_EQ (editor->auxButton.getButtonText(), "Tune / Bend");
    // Cutoff, until a knob is hovered over, focused or pressed.
    EXPECT_EQ (editor->readoutIndex, 3);
    EXPECT_EQ (editor->meter, 0.0f);
    EXPECT_EQ (editor->presetBox.getNumItems(), 15);
    // Item ids are the program number plus one, because a combo box uses 0 for no selection.
    EXPECT_EQ (editor->presetBox.getSelectedId(), 1);
    EXPECT_EQ (editor->presetBox.getName(), "Factory preset");
    // The octave parameter starts in its middle position, the 16 foot register.
    EXPECT_TRUE (editor->sectors[1].getToggleState());
    EXPECT_FALSE (editor->sectors[0].getToggleState());
    EXPECT_FALSE (editor->sectors[2].getToggleState());
}

TEST_F (EditorTest, KnobsCarryTheirNamesTooltipsAndGeometry)
{
    for (int i = 0; i < 15; ++i)
    {
        if (i == 1)
            continue;
        SCOPED_TRACE (names[i]);
        auto& k = editor->sliders[(size_t) i];
        EXPECT_EQ (k.getName(), names[i]);
        EXPECT_EQ (k.getTooltip(), juce::String (names[i]) + " - drag to adjust; Shift: fine; double-click: default");
        EXPECT_EQ (k.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (k.getTextBoxPosition(), juce::Slider::NoTextBox);
        // The angles are 1.25 and 2.75 times pi, clockwise from the top: a sweep of 270 degrees
        // from the lower left over the top to the lower right.
        EXPECT_EQ (k.getRotaryParameters().startAngleRadians, 3.926991f);
        EXPECT_EQ (k.getRotaryParameters().endAngleRadians, 8.63938f);
        EXPECT_TRUE (k.getRotaryParameters().stopAtEnd);
        EXPECT_TRUE (k.getWantsKeyboardFocus());
        // Pixels of mouse travel for the knob's whole range; the drag tests below work out their
        // expected values from it.
        EXPECT_EQ (k.getMouseDragSensitivity(), 200);
        EXPECT_FLOAT_EQ ((float) k.getValue(), valueOf (i));

        const auto& p = k.getProperties();
        // A property that is missing reads as false, so knobs 0 to 11 pass whether they carry
        // "aux" as false or not at all.
        EXPECT_EQ ((bool) p["aux"], i >= 12);
        if (i < 12)
        {
            // The face radii of the small, medium (Mix) and large (Cutoff, Resonance) knobs.
            const float rx = i == 2 ? 39.1191f : i == 3 || i == 4 ? 48.3236f : 29.9146f;
            const float ry = i == 2 ? 37.1869f : i == 3 || i == 4 ? 45.9367f : 28.437f;
            const bool lowerDrop = i == 4 || i == 5 || i == 6 || i == 9 || i == 11;
            // The property holds a float widened to double. The expected value is widened in the
            // same way, since 39.1191f as a double is not equal to 39.1191.
            EXPECT_EQ ((double) p["rx"], (double) rx);
            EXPECT_EQ ((double) p["ry"], (double) ry);
            EXPECT_EQ ((int) p["atlasRow"], i);
            EXPECT_EQ ((double) p["drop"], (double) (lowerDrop ? 8.4998f : 8.4999f));
        }
        else
        {
            EXPECT_FALSE (p.contains ("rx") || p.contains ("ry") || p.contains ("atlasRow") || p.contains ("drop"));
        }
    }

    EXPECT_EQ (editor->prevButton.getTooltip(), "Previous preset");
    EXPECT_EQ (editor->nextButton.getTooltip(), "Next preset");
    EXPECT_EQ (editor->panicButton.getTooltip(), "Stop all sounding notes");
    EXPECT_EQ (editor->auxButton.getTooltip(), "");
    EXPECT_EQ (editor->sectors[0].getTooltip(), "32 foot register");
    EXPECT_EQ (editor->sectors[1].getTooltip(), "16 foot register");
    EXPECT_EQ (editor->sectors[2].getTooltip(), "8 foot register");
}

TEST_F (EditorTest, PresetBoxSelectsThePrograms)
{
    // The synchronous notification runs the box's handler before the call returns, so the program
    // and the knobs can be read at once, with no timer tick between.
    editor->presetBox.setSelectedId (5, juce::sendNotificationSync); // "Bass Bleep"
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_EQ (editor->presetBox.getText(), "Bass Bleep");
    EXPECT_FLOAT_EQ ((float) editor->sliders[2].getValue(), presets[4].values[2]);
    EXPECT_FLOAT_EQ ((float) editor->sliders[8].getValue(), presets[4].values[8]);
}

TEST_F (EditorTest, PreviousAndNextWrapAround)
{
    struct Case
    {
        int from;
        bool next;
        int to;
    };
    const Case cases[] = { { 0, false, 14 }, { 14, true, 0 }, { 5, true, 6 }, { 5, false, 4 } };

    for (const auto& c : cases)
    {
        processor.setCurrentProgram (c.from);
        // Brings the box into line with the program just set, so that the check after the click
        // starts from a known selection.
        editor->timerCallback();
        (c.next ? editor->nextButton : editor->prevButton).onClick();
        EXPECT_EQ (processor.getCurrentProgram(), c.to) << (c.next ? ">" : "<") << " from " << c.from;
        // The button changes the processor's program and leaves the box alone. From program 0, "<"
        // gives program 14 while the box still shows id 1, until the next tick sets it to 15.
        EXPECT_EQ (editor->presetBox.getSelectedId(), c.from + 1) << "the box waits for the timer";
        editor->timerCallback();
        EXPECT_EQ (editor->presetBox.getText(), presets[c.to].name);
    }
}

TEST_F (EditorTest, PresetBoxFollowsTheHostWithoutRunningItsHandler)
{
    int handled = 0;
    auto handler = editor->presetBox.onChange;
    // Wraps the handler rather than replacing it, so that if the tick did run it, its effect on
    // the program would take place as usual and the call would be counted.
    editor->presetBox.onChange = [&]
    {
        ++handled;
        handler();
    };

    processor.setCurrentProgram (9);
    editor->timerCallback();
    EXPECT_EQ (editor->presetBox.getSelectedId(), 10);
    // The tick has to update the selection without a notification. Otherwise following a program
    // change from the host would select that program a second time.
    EXPECT_EQ (handled, 0);
    EXPECT_EQ (processor.getCurrentProgram(), 9);
}

namespace
{
// Writes down what a host would be told, in order, as text such as "set 1 0.500000": the
// parameter's index, then its value from 0 to 1 with the six decimals of std::to_string.
struct GestureRecorder final : juce::AudioProcessorListener
{
    std::vector<std::string> events;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ("set " + std::to_string (index) + " " + std::to_string (value));
    }
    // Has to be overridden because the base class leaves it pure; these changes do not belong to a
    // parameter's gesture and are left out of the list.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + std::to_string (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + std::to_string (index));
    }
};
} // namespace

TEST_F (EditorTest, SectorsFollowTheOctaveAndSendOneGesturePerClick)
{
    for (int octave = 0; octave < 3; ++octave)
    {
        // The octaves 0, 1 and 2 become 0, 0.5 and 1 for the host. The loop ends on 2, so the
        // clicks on sectors 0, 1 and 2 further down each change the value and none is a click on
        // the register already chosen.
        parameter (1).setValueNotifyingHost (parameter (1).convertTo0to1 ((float) octave));
        editor->timerCallback();
        for (auto& sector : editor->sectors)
            EXPECT_EQ (sector.getToggleState(), sector.index == octave) << "octave " << octave << ", sector " << sector.index;
    }

    const std::vector<std::vector<std::string>> expected = {
        { "begin 1", "set 1 0.000000", "end 1" },
        { "begin 1", "set 1 0.500000", "end 1" },
        { "begin 1", "set 1 1.000000", "end 1" },
    };
    for (auto& sector : editor->sectors)
    {
        GestureRecorder recorder;
        // Listens during the click alone, so the octave changes made above are not in the list.
        processor.addListener (&recorder);
        sector.onClick();
        processor.removeListener (&recorder);
        EXPECT_EQ (recorder.events, expected[(size_t) sector.index]) << "sector " << sector.index;
        EXPECT_EQ (valueOf (1), (float) sector.index);
    }
}

TEST_F (EditorTest, AKnobDragIsOneGestureForTheHost)
{
    auto& cutoff = editor->sliders[3];
    // Done before the recorder is added, so that the list starts with the gesture of the drag
    // itself.
    cutoff.setValue (50.0, juce::sendNotificationSync);
    const juce::Point<float> from (60, 80);

    GestureRecorder recorder;
    processor.addListener (&recorder);
    cutoff.mouseDown (mouseAt (cutoff, from, leftButton));
    // The events carry the same press position, and the travel counts from there, not from the
    // last event: the knob ends 20 pixels up, not 4 + 9 + 15 + 20 = 48. Over a range of 100 spread
    // on 200 pixels that is 50 + 10 = 60.
    for (float up : { 4.0f, 9.0f, 15.0f, 20.0f })
        cutoff.mouseDrag (mouseAt (cutoff, from.translated (0, -up), leftButton, 1, from));
    cutoff.mouseUp (mouseAt (cutoff, from.translated (0, -20), {}, 1, from));
    processor.removeListener (&recorder);

    ASSERT_GE (recorder.events.size(), 3u);
    EXPECT_EQ (recorder.events.front(), "begin 3");
    EXPECT_EQ (recorder.events.back(), "end 3");
    // Tests that the text begins with "set 3 ". The number of steps between begin and end is left
    // open; what matters is that no second gesture and no other parameter appears among them.
    for (size_t i = 1; i + 1 < recorder.events.size(); ++i)
        EXPECT_EQ (recorder.events[i].rfind ("set 3 ", 0), 0u) << recorder.events[i];
    EXPECT_NEAR (valueOf (3), 60.0f, 0.01f) << "20 pixels of 200 for the whole range";
}

TEST_F (EditorTest, TuneBendSwapsTheKeyboardForThreeKnobs)
{
    // The third round shows that the page can be opened again after it was closed.
    for (bool aux : { true, false, true })
    {
        clickAuxButton();
        EXPECT_EQ (editor->showAux, aux);
        EXPECT_EQ (editor->auxButton.getToggleState(), aux);
        EXPECT_EQ (editor->auxButton.getButtonText(), aux ? "Keyboard" : "Tune / Bend");
        // The name stays the same while the text on the button changes.
        EXPECT_EQ (editor->auxButton.getName(), "Tune / Bend");
        EXPECT_EQ (editor->keyboard.isVisible(), ! aux);
        for (int i = 12; i < 15; ++i)
            EXPECT_EQ (editor->sliders[(size_t) i].isVisible(), aux) << i;
    }
}

TEST_F (EditorTest, ReadOutFollowsHoverFocusAndDragStart)
{
    auto& resonance = editor->sliders[4];
    resonance.mouseEnter (mouseAt (resonance, { 10, 10 }));
    EXPECT_EQ (editor->readoutIndex, 4);
    resonance.mouseExit (mouseAt (resonance, { -10, -10 }));
    EXPECT_EQ (editor->readoutIndex, 4) << "leaving a knob keeps its read-out";

    editor->sliders[8].focusGained (juce::Component::focusChangedByTabKey);
    EXPECT_EQ (editor->readoutIndex, 8);

    auto& glide = editor->sliders[0];
    const juce::Point<float> centre (40, 40);
    // The pointer has not entered this knob and it has no focus, so the change of the read-out
    // comes from the press.
    glide.mouseDown (mouseAt (glide, centre, leftButton));
    EXPECT_EQ (editor->readoutIndex, 0);
    // Ends the drag that the press began, so the knob is not destroyed in the middle of a gesture.
    glide.mouseUp (mouseAt (glide, centre));
}

TEST (ValueText, WritesEachKnobInItsUnit)
{
    struct Case
    {
        const char* name;
        double value;
        const char* text;
    };
    // Times change from ms to s at 1000 and then have two decimals. Below that, Glide is written
    // with one decimal (0 gives "0.0 ms"), while the decays keep the digits they have (650 stays
    // "650 ms", 433.77 is not shortened). A value that rounds to zero loses its minus sign: -0.04
    // gives "0.0 dB". Pitch Bend Down uses -1 to mean that it is linked. Names without a unit of
    // their own are written as per cent.
    const Case cases[] = {
        { "Glide", 22.6, "22.6 ms" },
        { "Glide", 0, "0.0 ms" },
        { "Glide", 1500, "1.50 s" },
        { "Filter Decay", 2400, "2.40 s" },
        { "Volume Decay", 650, "650 ms" },
        { "Volume Decay", 433.77, "433.77 ms" },
        { "Filter Decay", 99.5, "99.5 ms" },
        { "Volume Decay", 6050, "6.05 s" },
        { "Filter Decay", 1000, "1.00 s" },
        { "Volume", -5.2, "-5.2 dB" },
        { "Volume", -0.04, "0.0 dB" },
        { "Volume", 0.05, "0.1 dB" },
        { "Tune", 0.03, "0.0 ct" },
        { "Tune", -25.5, "-25.5 ct" },
        { "Pitch Bend Up", 12, "12 st" },
        { "Pitch Bend Down", -1, "Linked" },
        { "Pitch Bend Down", 0, "0 st" },
        { "Saw / Square Mix", 50.39, "50.4 %" },
        { "Cutoff", 0, "0.0 %" },
        { "Resonance", 100, "100.0 %" },
        { "Overdrive", 7.26, "7.3 %" },
        { "decay", 5, "5.0 %" }, // names are matched case-sensitively
    };

    for (const auto& c : cases)
    {
        juce::Slider knob;
        knob.setName (c.name);
        // Wide enough for the values in the table and without a step, so that the slider neither
        // clips nor rounds them before the text is made.
        knob.setRange (-1000.0, 20000.0);
        knob.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (valueText (knob), juce::String (c.text)) << c.name << " at " << c.value;
    }
}

TEST_F (EditorTest, TuneBendValuesOfTheDefaultProgram)
{
    EXPECT_EQ (valueText (editor->sliders[12]), "12 st");
    EXPECT_EQ (valueText (editor->sliders[13]), "Linked");
    EXPECT_EQ (valueText (editor->sliders[14]), "0.0 ct");
}

TEST_F (EditorTest, MeterLightsSegmentsLinearlyInAmplitude)
{
    const juce::Colour silver (0xffe2e5e7), red (0xfff05042), unlit (0xff3c444a);
    struct Case
    {
        float meter;
        int lit; // segments 0 .. lit - 1 are lit
    };
    // At 0.3 the 22 lit segments are 21 silver ones and the first red one, so the case covers the
    // change of colour and an unlit remainder at once. 1.0 lights no more than the 24 there are.
    const Case cases[] = { { 0.0f, 0 }, { 0.3f, 22 }, { 0.32f, 24 }, { 1.0f, 24 } };

    for (const auto& c : cases)
    {
        // Set directly and painted without a timer tick, which would lower it before it was drawn.
        editor->meter = c.meter;
        const auto image = render();
        for (int i = 0; i < 24; ++i)
        {
            const auto expected = i >= c.lit ? unlit : i < 21 ? silver : red;
            // Segments repeat every 6 pixels, from x = 861 to 861 + 6 x 23 = 999. The positions
            // hold for the default size of 1024 x 800, which the fixture starts with.
            EXPECT_EQ (image.getPixelAt (861 + 6 * i, 724), expected) << "meter " << c.meter << ", segment " << i;
        }
    }
}

TEST_F (EditorTest, MeterFallsByTheTickAndCatchesLouderBlocks)
{
    processor.outputPeak = 0.5f;
    editor->timerCallback();
    EXPECT_EQ (editor->meter, 0.5f);
    processor.outputPeak = 0.1f;
    editor->timerCallback();
    // The larger of the new peak and the old reading times 0.85: 0.425 wins over 0.1. A meter that
    // simply showed the last peak would read 0.1 here.
    EXPECT_EQ (editor->meter, 0.5f * 0.85f);
}

TEST_F (EditorTest, PanicReleasesAHeldKeyAndReachesTheAudioThread)
{
    // Rate and block size are set before the first block, as a host does; the buffer below has the
    // same 256 samples.
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    // A key held on the on-screen keyboard: what the keyboard does with the press. (Pressing it
    // through the component needs a window on a display, which this program does not open; the
    // standalone program's null-device test clicks a key on its window and hears it.)
    processor.keyboardState.noteOn (editor->keyboard.getMidiChannel(), 48, 0.8f);
    ASSERT_TRUE (processor.keyboardState.isNoteOn (1, 48));
    // Carries the held key to the engine. The two assertions after it make sure that a note really
    // sounds, since silence after the panic would otherwise prove nothing.
    processor.processBlock (buffer, midi);
    ASSERT_EQ (processor.engine.currentNote, 48);
    ASSERT_GT (buffer.getMagnitude (0, 256), 0.0f);

    // Panic works in two steps. The click releases the keys at once and raises a flag; the engine
    // is not stopped until the next block takes the flag and clears it.
    editor->panicButton.onClick();
    // One bit for each of the 16 MIDI channels, so the key has to be up on all of them.
    EXPECT_FALSE (processor.keyboardState.isNoteOnForChannels (0xffff, 48));
    EXPECT_TRUE (processor.panicRequested.load());

    processor.processBlock (buffer, midi);
    EXPECT_FALSE (processor.panicRequested.load());
    EXPECT_EQ (processor.engine.currentNote, -1);
    // Exactly zero over the whole block: the note is cut off, not left to fade out.
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

TEST_F (EditorTest, DoubleClickAndAltClickReturnAKnobToItsDefault)
{
    for (int i : { 0, 3, 8, 11, 13, 14 })
    {
        auto& k = editor->sliders[(size_t) i];
        const juce::Point<float> centre ((float) k.getWidth() / 2, (float) k.getHeight() / 2);

        // Seven tenths of the range, away from the default of these knobs; the assertion below
        // confirms it, since a knob already at its default would pass without being reset.
        k.setValue (k.getMinimum() + 0.7 * (k.getMaximum() - k.getMinimum()), juce::sendNotificationSync);
        ASSERT_NE (valueOf (i), defaultOf (i));
        ASSERT_NEAR (defaultOf (i), presets[0].values[i], 0.005f) << "the default program, on the parameter's grid";
        k.mouseDoubleClick (mouseAt (k, centre, leftButton, 2));
        EXPECT_FLOAT_EQ (valueOf (i), defaultOf (i)) << names[i] << " double-click";

        k.setValue (k.getMinimum() + 0.7 * (k.getMaximum() - k.getMinimum()), juce::sendNotificationSync);
        const juce::ModifierKeys alt (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        // The press alone has to reset the knob, as it carries Alt together with the left button.
        // The release that follows has Alt but no button, as a real one would.
        k.mouseDown (mouseAt (k, centre, alt));
        k.mouseUp (mouseAt (k, centre, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
        EXPECT_FLOAT_EQ (valueOf (i), defaultOf (i)) << names[i] << " Alt-click";
    }
}

TEST_F (EditorTest, ShiftMakesADragFiner)
{
    auto& cutoff = editor->sliders[3];
    const juce::Point<float> from (60, 80), to (60, 60); // 20 pixels up

    const auto drag = [&] (juce::ModifierKeys mods)
    {
        // Shift is held on the desktop and also passed in the events, so the result does not
        // depend on which of the two the knob reads. Leaving the lambda restores the modifiers for
        // the next drag.
        const HeldModifiers held (mods);
        // Each drag starts from 50, so the returned difference is the travel of that drag alone.
        cutoff.setValue (50.0, juce::sendNotificationSync);
        cutoff.mouseDown (mouseAt (cutoff, from, mods.withFlags (juce::ModifierKeys::leftButtonModifier)));
        cutoff.mouseDrag (mouseAt (cutoff, to, mods.withFlags (juce::ModifierKeys::leftButtonModifier), 1, from));
        cutoff.mouseUp (mouseAt (cutoff, to, mods, 1, from));
        return cutoff.getValue() - 50.0;
    };

    const double coarse = drag ({});
    const double fine = drag (juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR (coarse, 10.0, 0.01) << "200 pixels for the whole range";
    EXPECT_GT (fine, 0.0);
    // With 10 for the plain drag, the fine one has to stay below 2.5 for the same 20 pixels.
    EXPECT_LT (fine, coarse / 4.0);
    EXPECT_NEAR (drag ({}), coarse, 0.01) << "the next plain drag is coarse again";
}

//==============================================================================
TEST_F (EditorTest, PaintsTheArtworkOrTheBackgroundWhereItIsMissing)
{
    const juce::Colour background (0xff25292c), header (0xff191c1f);
    // The artwork covers y from 64 to 704 at the default size; the other two points lie above and
    // below it.
    const juce::Point<int> inArtwork (60, 150), inHeader (10, 5), inBottomStrip (10, 790);

    // Without the picture, the first check below would fail for a reason that has nothing to do
    // with painting.
    ASSERT_TRUE (editor->panel.isValid()) << "the artwork is copied next to the test program";
    auto image = render();
    EXPECT_NE (image.getPixelAt (inArtwork.x, inArtwork.y), background);
    EXPECT_EQ (image.getPixelAt (inHeader.x, inHeader.y), header);
    EXPECT_EQ (image.getPixelAt (inBottomStrip.x, inBottomStrip.y), header);

    // The render above has already painted at this size. With the picture gone, a scaled copy kept
    // from then must not appear in its place.
    editor->panel = {};
    image = render();
    EXPECT_EQ (image.getPixelAt (inArtwork.x, inArtwork.y), background);
    EXPECT_EQ (image.getPixelAt (inHeader.x, inHeader.y), header);
    EXPECT_EQ (image.getPixelAt (inBottomStrip.x, inBottomStrip.y), header);
}

TEST_F (EditorTest, ThePanelCopyPaintsWhatThePictureWould)
{
    for (int width : { 896, 1000, 1024, 1337, 1536 })
    {
        setWidth (width);
        const float s = (float) width / 1024.0f;
        render(); // the picture at the size this width needs

        // The reference: the picture drawn straight through the scaling transform, with the same
        // source and quality setting, over the colour the editor uses behind it.
        juce::Image direct (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        {
            juce::Graphics g (direct);
            g.fillAll (juce::Colour (0xff25292c));
            g.addTransform (juce::AffineTransform::scale (s));
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (editor->panel, { 0.0f, 64.0f, 1024.0f, 640.0f }, juce::RectanglePlacement::stretchToFit);
        }

        for (int round = 0; round < 2; ++round) // making the copy, then using it
        {
            juce::Image painted (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            {
                juce::Graphics g (painted);
                // Calls paint by itself, so the knobs and buttons do not cover the pixels to be
                // compared.
                editor->paint (g);
            }

            const juce::Image::BitmapData directPixels (direct, juce::Image::BitmapData::readOnly),
                                          paintedPixels (painted, juce::Image::BitmapData::readOnly);
            int worst = 0;
            // Leaves out the rows at the top and bottom edge, where the scaled picture can blend
            // with what lies beside it. At width 1337, 64 x s is about 83.6 and 704 x s about
            // 919.2, so rows 85 to 917 are compared.
            for (int y = (int) std::ceil (64 * s) + 1; y < (int) std::floor (704 * s) - 1; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const auto a = directPixels.getPixelColour (x, y), b = paintedPixels.getPixelColour (x, y);
                    worst = std::max ({ worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                        std::abs (a.getBlue() - b.getBlue()) });
                }
            // The largest difference in any colour channel, out of 255: one step is allowed for
            // rounding.
            EXPECT_LE (worst, 1) << "width " << width << ", round " << round;
        }
        EXPECT_EQ (editor->scaledPanel.getWidth(), width);
    }
}

TEST (EditorLifetime, OpeningAndClosingLeavesTheProcessorUntouched)
{
    Processor processor;
    // The program and the peak are set away from their starting values, so that an editor that
    // reset them would be noticed.
    processor.setCurrentProgram (13);
    processor.outputPeak = 0.25f;

    const auto snapshot = [&processor]
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        std::vector<float> values;
        for (auto* raw : processor.rawParams)
            values.push_back (raw->load());
        return std::make_tuple (state, values, processor.getCurrentProgram(), processor.panicRequested.load(),
                                processor.outputPeak.load());
    };
    const auto before = snapshot();

    for (int i = 0; i < 100; ++i)
    {
        // Deleted at the end of the loop's body, before the next one is asked for.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
    }
    // The tuples are compared as a whole, so a failure says that something changed but not which
    // part.
    EXPECT_TRUE (before == snapshot());
}

TEST (EditorLifetime, EachEditorStartsAfresh)
{
    // The processor is shared by both editors, while the inner block closes the first before the
    // second opens. What the first had of page, read-out, meter and size must go with it.
    Processor processor;
    {
        Editor first (processor);
        first.auxButton.onClick();
        first.sliders[9].mouseEnter (mouseAt (first.sliders[9], { 5, 5 }));
        processor.outputPeak = 0.4f;
        first.timerCallback();
        first.setSize (1536, 1200);
    }
    // Clears the peak the first editor was shown, so that it can't be where a reading in the
    // second comes from.
    processor.outputPeak = 0.0f;

    Editor second (processor);
    EXPECT_FALSE (second.showAux);
    EXPECT_TRUE (second.keyboard.isVisible());
    EXPECT_EQ (second.readoutIndex, 3);
    EXPECT_EQ (second.meter, 0.0f);
    EXPECT_EQ (second.getWidth(), 1024);
}

//==============================================================================
// Hosts that size the window freely: the panel keeps its own shape, as large as fits, centred.
TEST_F (EditorTest, LetterboxesThePanelInAWindowOfAnyShape)
{
    struct Case
    {
        int width, height;
        Bounds panel;
    };
    // The panel is the largest 1.28 shape that fits, held between 896 and 1536 wide. At 1400 x 825
    // it is 825 x 1.28 = 1056 wide, with (1400 - 1056) / 2 = 172 on the left. At 1100 x 1000 it is
    // 859 high, and (1000 - 859) / 2 = 70.5 becomes 70.
    const Case cases[] = {
        { 1400, 825, { 172, 0, 1056, 825 } },   // wide: bars left and right
        { 1400, 800, { 188, 0, 1024, 800 } },
        { 1024, 1100, { 0, 150, 1024, 800 } },  // tall: bars above and below
        { 1100, 1000, { 0, 70, 1100, 859 } },
        { 2400, 1600, { 432, 200, 1536, 1200 } }, // no larger than the largest size
        { 600, 400, { 0, 0, 896, 700 } },        // no smaller than the smallest, from the top-left corner
    };
    const juce::Colour background (0xff25292c), header (0xff191c1f);

    for (const auto& c : cases)
    {
        // The layout of an editor of the panel's own size, moved to where the panel sits.
        // (The resize corner and the tooltip window belong to the window, not to the panel.)
        const auto onThePanel = [this]
        {
            std::vector<juce::Component*> children;
            for (auto* child : editor->getChildren())
                if (dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr && dynamic_cast<juce::TooltipWindow*> (child) == nullptr)
                    children.push_back (child);
            return children;
        };
        // Measured first in a window of exactly the panel's size, which has no bars; moving those
        // bounds by the panel's corner gives what the larger window must show.
        editor->setSize (c.panel.getWidth(), c.panel.getHeight());
        std::vector<Bounds> ownShape;
        for (auto* child : onThePanel())
            ownShape.push_back (child->getBounds() + c.panel.getPosition());
        const auto keyWidth = editor->keyboard.getKeyWidth();

        editor->setSize (c.width, c.height);
        const auto where = std::to_string (c.width) + " x " + std::to_string (c.height);
        const auto children = onThePanel();
        for (size_t i = 0; i < ownShape.size(); ++i)
            EXPECT_EQ (children[i]->getBounds(), ownShape[i]) << children[i]->getName() << " in " << where;
        EXPECT_EQ (editor->keyboard.getKeyWidth(), keyWidth) << where;

        // The bars show the background; the panel's header and bottom strip fill their corners.
        const auto image = render();
        // In the 600 x 400 window the panel reaches beyond the edges, and this is the part that
        // can be seen.
        const auto panel = c.panel.getIntersection (editor->getLocalBounds());
        // A check applies just where there is something to see: without a bar on a side, the pixel
        // beyond the panel would lie outside the image.
        const auto expectColour = [&image, &where] (bool applies, int x, int y, juce::Colour expected)
        {
            if (! applies)
                return;
            EXPECT_EQ (image.getPixelAt (x, y), expected) << "at " << x << ", " << y << " in " << where;
        };
        expectColour (panel.getX() > 0, panel.getX() - 1, c.height / 2, background);
        // The right edge is the first column past the panel, so it needs no + 1, while the left
        // side needs - 1. Top and bottom follow the same pattern.
        expectColour (panel.getRight() < c.width, panel.getRight(), c.height / 2, background);
        expectColour (panel.getY() > 0, c.width / 2, panel.getY() - 1, background);
        expectColour (panel.getBottom() < c.height, c.width / 2, panel.getBottom(), background);
        expectColour (true, panel.getX() + 2, panel.getY() + 2, header);
        // Skipped when the window cuts the panel off, since its bottom right corner is then out of
        // sight.
        expectColour (panel == c.panel, panel.getRight() - 3, panel.getBottom() - 3, header);
    }
}

// A host that keeps the editor's shape (as JUCE's size constraint gives it) sees the panel fill
// the whole window at every width: the same layout as in a window 100 pixels taller, where the
// panel of that width sits 50 pixels down.
TEST_F (EditorTest, AtItsOwnShapeThePanelFillsTheWindow)
{
    const auto layout = [this]
    {
        std::vector<Bounds> bounds;
        for (auto* child : editor->getChildren())
            if (dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
                bounds.push_back (child->getBounds());
        return bounds;
    };

    for (int width = 896; width <= 1536; ++width)
    {
        // The integer division rounds the height down, for example 897 to 700; the constrainer
        // settles the final height, and the assertion below makes sure that it left the width
        // alone.
        editor->setBoundsConstrained ({ 0, 0, width, width * 800 / 1024 });
        ASSERT_EQ (editor->getWidth(), width);
        auto expected = layout();
        for (auto& b : expected)
            b = b.isEmpty() ? b : b.translated (0, 50);

        // The extra height can't enlarge the panel, because the width already limits it, so the
        // 100 pixels are split into 50 above and 50 below.
        editor->setSize (width, editor->getHeight() + 100);
        // Stops at the first width that differs, as a mistake in the layout would probably repeat
        // at hundreds of the 641 widths.
        ASSERT_EQ (layout(), expected) << "width " << width;
    }
}
