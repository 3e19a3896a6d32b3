/*
 * Checks drawing, hit areas and shared image memory of the synth's custom widgets: rotary knobs,
 * octave sectors, buttons, fonts and the on-screen keyboard. Most drawing tests place a widget in
 * an editor of a chosen width, paint it into an image filled with a known colour and compare
 * pixels with positions worked out here from the same tables and a scale of width / 1024. The
 * atlas tests instead count decodes and look up shared frames by level, so they depend on when
 * holders are created and released. Pixels on antialiased edges are skipped or given a tolerance,
 * and counters guard several scans against passing with nothing examined.
 */
#include "Plugin.h"
#include "SculptedEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr float startAngle = 3.926991f; // 1.25 pi: the editor's knob arc
constexpr float endAngle = 8.63938f;    // 2.75 pi

const juce::Colour panelColour (0xff0ac8fa); // like nothing the widgets draw, so untouched pixels show
const juce::Colour inkColour (0xff25292d);
const juce::Colour silverColour (0xffe2e5e7);
const juce::Colour redColour (0xfff05042);
const juce::Colour headerColour (0xff191c1f);

// A plug-in editor of the given width: whatever sits inside it is drawn at width / 1024.
struct ScaledEditor : juce::AudioProcessorEditor
{
    // The multiplication comes before the integer division, so the three widths used here give
    // exact heights: 896 becomes 700, 1024 becomes 800 and 1536 becomes 1200.
    ScaledEditor (Processor& p, int width) : juce::AudioProcessorEditor (p) { setSize (width, width * 800 / 1024); }
    // The look is detached here because JUCE expects a LookAndFeel to have no component still
    // using it when it is destroyed.
    ~ScaledEditor() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics&) override {}
};

// One editor of a given width with the look installed, for widgets to be placed in.
struct Stage
{
    explicit Stage (int width) : editor (processor, width) { editor.setLookAndFeel (&look); }

    float scale() const { return (float) editor.getWidth() / 1024.0f; }

    // The order of these members matters. They are destroyed in reverse, so the editor goes first,
    // while the look it uses and the processor it refers to still exist.
    Processor processor;
    SculptedLook look;
    ScaledEditor editor;
};

// Rounds down rather than towards zero, so a coordinate of -0.5 gives pixel -1, outside the image,
// and not pixel 0.
int pixelIndex (float coordinate) { return (int) std::floor (coordinate); }

// The largest difference among red, green and blue, so one wrong channel cannot be averaged away
// by two right ones. Alpha is ignored; the images compared this way are filled with an opaque
// colour first.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

std::string describe (juce::Colour c) { return c.toDisplayString (true).toStdString(); }

//==============================================================================
// Knobs

struct Geometry
{
    const char* what;
    int tableRow; // a row of velmora::knobs, or -1 for an auxiliary knob
};

// Rows 0 and 3 of the knob table stand for the two sizes. By the worked dot radii further down,
// their horizontal radii are about 30 and 48 panel pixels, one on each side of the point where the
// dot's minimum radius takes over.
const Geometry smallKnob { "small atlas knob", 0 };
const Geometry bigKnob { "big atlas knob", 3 };
const Geometry auxKnob { "auxiliary knob", -1 };

// A knob placed as the editor places it, with the properties the editor gives it.
struct Knob
{
    // atlasRow is passed separately from the table row because the test atlas has just rows 0 and
    // 1, while a knob's size may come from table row 3. The slider joins the stage's editor so
    // that it inherits the look and the scale.
    Knob (Stage& stage, const Geometry& geometry, int atlasRow)
    {
        const auto s = stage.scale();
        juce::Rectangle<float> box (0, 0, 48, 48);
        auto& properties = slider.getProperties();
        properties.set ("aux", geometry.tableRow < 0);

        if (geometry.tableRow >= 0)
        {
            const auto* row = velmora::knobs[geometry.tableRow];
            properties.set ("rx", (double) row[2]);
            properties.set ("ry", (double) row[3]);
            properties.set ("atlasRow", atlasRow);
            properties.set ("drop", (double) row[4]);
            // The box leaves 16 panel pixels beyond the face radius on each side, which gives the
            // body's drop, the ring and the shadows room inside the component.
            box = { 0, 0, 2 * row[2] + 32, 2 * row[3] + 32 };
        }

        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRotaryParameters (startAngle, endAngle, true);
        slider.setRange (0.0, 1.0);
        slider.setBounds (0, 0, juce::roundToInt (box.getWidth() * s), juce::roundToInt (box.getHeight() * s));
        stage.editor.addAndMakeVisible (slider);

        // Radii and drop are kept in screen pixels, already multiplied by the scale, so the
        // formulas below must not scale them again. An auxiliary knob has no table row: it is a
        // circle of radius 18 with no drop.
        rx = geometry.tableRow < 0 ? 18.0f * s : velmora::knobs[geometry.tableRow][2] * s;
        ry = geometry.tableRow < 0 ? 18.0f * s : velmora::knobs[geometry.tableRow][3] * s;
        drop = geometry.tableRow < 0 ? 0.0f : velmora::knobs[geometry.tableRow][4] * s;
        scale = s;
    }

    // Taken from the slider's rounded size, not from the unrounded box, because the drawing is
    // given that rounded size too. Using the box would put expectations up to a quarter of a pixel
    // off.
    float cx() const { return (float) slider.getWidth() * 0.5f; }
    float cy() const { return (float) slider.getHeight() * 0.5f; }

    // Calls the drawing function directly, so atlas, ring state and position are the test's choice
    // and neither the slider's value nor the mouse has a say. The opaque fill lets a test
    // recognise any pixel the knob did not touch.
    juce::Image paint (const KnobAtlas& atlas, bool ring, float position) const
    {
        juce::Image image (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (panelColour);
        drawSculptedKnob (g, atlas, ring, slider.getWidth(), slider.getHeight(), position, startAngle, endAngle, slider);
        return image;
    }

    // Where the dot should be, and its radius.
    juce::Point<float> dot (float position) const
    {
        // With angles clockwise from up, x follows the sine and y the negated cosine. At position
        // 0.5 the angle is 2 pi, so the dot sits straight above the centre at 0.72 of the vertical
        // radius; at position 0 it sits at the lower left.
        const auto a = startAngle + position * (endAngle - startAngle);
        return { cx() + std::sin (a) * rx * 0.72f, cy() - std::cos (a) * ry * 0.72f };
    }

    // The share of 0.066 overtakes the minimum at a radius of about 36.4 panel pixels. An
    // auxiliary knob's 18 would give 1.19, so it gets 2.4.
    float dotRadius() const { return std::max (rx * 0.066f, 2.4f * scale); }

    // Whether a point is within the dot's shadow, dot or glint, with a pixel to spare.
    bool nearDot (float position, float x, float y) const
    {
        // The circle is moved down by 1.4 and widened by 0.7 panel pixels to take in the shadow;
        // the last 1.5 are screen pixels and do not scale, because antialiasing spreads by whole
        // pixels at any size.
        const auto centre = dot (position);
        return centre.translated (0, 1.4f * scale).getDistanceFrom ({ x, y }) < dotRadius() + 0.7f * scale + 1.5f;
    }

    SculptedKnob slider;
    float rx = 0, ry = 0, drop = 0, scale = 1;
};

// Frame (c, r) of the test atlas is one flat colour that tells c and r apart, with a white square
// ring 40..44 panel pixels (80..88 pixels of a 224-pixel frame) around the frame's centre that
// shows where the frame lands and how large. Odd and even columns differ strongly in red, so the
// cross-fade shows. There is one at each level's frame size.
juce::Colour frameColour (int column, int row)
{
    // The values fit a byte for the 96 columns and the two rows used: green reaches 230 at column
    // 95 and blue is 60 or 180. A third row would give 300 and wrap round, so the test atlas must
    // keep to two.
    return juce::Colour ((juce::uint8) (column % 2 == 1 ? 230 : 20), (juce::uint8) (40 + 2 * column), (juce::uint8) (60 + 120 * row));
}

KnobAtlas makeTestAtlas (int size)
{
    // The integer division is exact for the frame sizes 112 and 224: a width of 88 stays 88 or
    // becomes 176, and the line thickness of 4 stays 4 or becomes 8.
    const auto panel = [size] (int pixels) { return pixels * size / 112; }; // panel pixels to frame pixels
    // Left uncleared, because the loops paint each of the 96 by 2 frames in full.
    juce::Image image (juce::Image::RGB, 96 * size, 2 * size, false);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 96; ++column)
        {
            const juce::Rectangle<int> frame (size * column, size * row, size, size);
            image.clear (frame, frameColour (column, row));
            const auto outer = frame.withSizeKeepingCentre (panel (88), panel (88));
            const auto inset = panel (84);
            // Four strips make the ring: top, bottom, left and right. Trimming 84 of the outer
            // square's 88 panel pixels leaves the last 4, at the bottom or at the right.
            for (const auto& strip : { outer.withHeight (panel (4)), outer.withTrimmedTop (inset), outer.withWidth (panel (4)), outer.withTrimmedLeft (inset) })
                image.clear (strip, juce::Colours::white);
        }
    return wholeAtlas (image, size);
}

const KnobAtlas& testAtlas (int level = 0)
{
    // Built on the first call and kept until the program ends, since the larger image is 21504 by
    // 448 pixels and many tests ask for it. The vector is const, so the references handed out stay
    // valid. Its order follows atlasFrameSizes, which makes a level its index.
    static const std::vector<KnobAtlas> atlases = []
    {
        std::vector<KnobAtlas> made;
        for (int size : atlasFrameSizes)
            made.push_back (makeTestAtlas (size));
        return made;
    }();
    return atlases[(size_t) level];
}

std::string where (int width, int level) { return "width " + std::to_string (width) + ", frames of " + std::to_string (atlasFrameSizes[level]); }

juce::Colour blend (juce::Colour from, juce::Colour to, float amount)
{
    return from.interpolatedWith (to, amount);
}

struct FrameCase
{
    float position;
    int atlasRow;
    int expectedI0;
    int expectedI1; // -1: only frame i0
    float expectedFade;
};

// The frame position is position * 95, its whole part the first frame and the rest the fade. So
// 0.5 gives 47.5: frames 47 and 48 in equal parts. At 1.0 it is exactly 95, the last frame, with
// no next one to fade to.
const FrameCase frameCases[] = {
    { 0.0f, 0, 0, 1, 0.0f },
    { 0.5f, 1, 47, 48, 0.5f },
    { 1.0f, 0, 95, -1, 0.0f },
    { (60.0f - 0.01f) / 95.0f, 1, 59, 60, 0.99f }, // just below frame 60: nearly all of it already
};

// Scales of 0.875, 1 and 1.5: reduced, exact and enlarged. With frames of 112 and 224 pixels they
// cover knob images scaled both up and down.
const int widths[] = { 896, 1024, 1536 };

// Each level is paired with each width, including pairs the look would not choose, so the drawing
// is checked apart from the choice of level.
std::vector<std::pair<int, int>> levelsAndWidths()
{
    std::vector<std::pair<int, int>> all;
    for (int level = 0; level < atlasLevels; ++level)
        for (int width : widths)
            all.emplace_back (level, width);
    return all;
}

// One pixel at the knob's centre is enough, because a test frame is flat there and the dot sits
// 0.72 of the radius away. Neighbouring columns differ by 210 in red: at 59.99 the expected red is
// about 22, while drawing frame 59 alone would give 230, far beyond the tolerance of 3.
TEST (KnobDrawing, ChoosesAndCrossFadesFramesOfItsRow)
{
    for (const auto& [level, width] : levelsAndWidths())
        for (const auto& c : frameCases)
        {
            SCOPED_TRACE (where (width, level) + ", position " + std::to_string (c.position));
            Stage stage (width);
            Knob knob (stage, bigKnob, c.atlasRow);
            const auto image = knob.paint (testAtlas (level), false, c.position);

            auto expected = frameColour (c.expectedI0, c.atlasRow);
            if (c.expectedI1 >= 0)
                expected = blend (expected, frameColour (c.expectedI1, c.atlasRow), c.expectedFade);

            const auto centre = image.getPixelAt (pixelIndex (knob.cx()), pixelIndex (knob.cy()));
            EXPECT_LE (channelDistance (centre, expected), 3) << describe (centre) << " instead of " << describe (expected);
        }
}

// The big knob is used because the ring lies 40 to 44 panel pixels out, beyond the face of the
// small one. The face colour is an equal mix of frames 28 and 29, so its red is about 125 and the
// white ring stands out.
TEST (KnobDrawing, FrameFillsThe112PanelPixelSquareAroundTheCentre)
{
    for (const auto& [level, width] : levelsAndWidths())
    {
        SCOPED_TRACE (where (width, level));
        Stage stage (width);
        const auto s = stage.scale();
        Knob knob (stage, bigKnob, 0);
        const auto image = knob.paint (testAtlas (level), false, 0.3f); // f = 28.5; the dot sits off the axes
        const auto faceColour = blend (frameColour (28, 0), frameColour (29, 0), 0.5f);

        // The frame's ring marker lies 40..44 panel pixels from its centre on every side.
        const juce::Point<float> directions[] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
        for (auto direction : directions)
        {
            // Samples along one axis at a distance in panel pixels. 42 is the middle of the ring
            // and gets a wider tolerance for resampling, while 36 and 45.5 lie on either side of
            // it. A frame drawn 4 percent too large would carry the ring out to 45.8 and turn the
            // outer sample white.
            const auto at = [&] (float distance)
            {
                return image.getPixelAt (pixelIndex (knob.cx() + direction.x * distance * s),
                                         pixelIndex (knob.cy() + direction.y * distance * s));
            };
            EXPECT_LE (channelDistance (at (42), juce::Colours::white), 12) << direction.toString() << ": " << describe (at (42));
            EXPECT_LE (channelDistance (at (36), faceColour), 4) << direction.toString() << ": " << describe (at (36));
            EXPECT_LE (channelDistance (at (45.5f), faceColour), 4) << direction.toString() << ": " << describe (at (45.5f));
        }
    }
}

// The top face grown by s, and the same shape dropped by the body's height, joined by their sides.
float silhouetteMargin (const Knob& knob, float x, float y)
{
    // Returns a signed margin in screen pixels, negative inside. The ellipse term is the
    // normalised radius less one, times the shorter radius, which never exceeds the true distance
    // to the edge. A margin beyond 1 or -1 therefore means a point is really at least a pixel away
    // from the outline.
    const auto s = knob.scale;
    const auto ax = knob.rx + s, ay = knob.ry + s;
    const auto ellipse = [&] (float centreY)
    {
        const auto dx = (x - knob.cx()) / ax, dy = (y - centreY) / ay;
        return (std::sqrt (dx * dx + dy * dy) - 1.0f) * std::min (ax, ay);
    };
    // The sides form a box between the two ellipse centres, as wide as the face. Taking the
    // smallest of the three margins joins the shapes: a point inside one of them is inside the
    // silhouette.
    const auto side = std::max (std::abs (x - knob.cx()) - ax, std::max (knob.cy() - y, y - knob.cy() - knob.drop));
    return std::min ({ ellipse (knob.cy()), ellipse (knob.cy() + knob.drop), side }); // < 0 inside
}

// Inside, a pixel must have changed; outside, it must still be exactly the panel colour. This
// works because the frames drawn at position 0.3 mix to about (125, 97, 180) in row 1, far from
// the panel's (10, 200, 250).
TEST (KnobDrawing, LeavesThePanelOutsideTheSilhouetteUntouched)
{
    for (const auto& [level, width] : levelsAndWidths())
        for (const auto* geometry : { &smallKnob, &bigKnob })
        {
            SCOPED_TRACE (std::string (geometry->what) + ", " + where (width, level));
            Stage stage (width);
            Knob knob (stage, *geometry, 1);
            const float position = 0.3f;
            const auto image = knob.paint (testAtlas (level), false, position);
            int outside = 0, inside = 0, wrong = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const auto fx = (float) x + 0.5f, fy = (float) y + 0.5f;
                    // The dot with its shadow is drawn over the face by its own rule and has its
                    // own test, so its pixels count for neither side.
                    if (knob.nearDot (position, fx, fy))
                        continue;

                    const auto margin = silhouetteMargin (knob, fx, fy);
                    const bool untouched = image.getPixelAt (x, y) == panelColour;

                    // Pixels whose margin lies between -1 and 1 fall into neither branch, because
                    // antialiasing may blend them partly with the panel.
                    if (margin > 1.0f)
                    {
                        ++outside;
                        wrong += untouched ? 0 : 1;
                    }
                    else if (margin < -1.0f)
                    {
                        ++inside;
                        wrong += untouched ? 1 : 0;
                    }
                }

            // Without these minimum counts a wrong geometry that put each pixel in the skipped
            // band would leave wrong at 0 and pass.
            EXPECT_GT (outside, 1000);
            EXPECT_GT (inside, 1000);
            EXPECT_EQ (wrong, 0);
        }
}

struct DotCase
{
    const Geometry* geometry;
    float position;
    // The radius at scale 1, written as a number rather than taken from Knob::dotRadius, so that
    // an error in that helper cannot hide the same error in the drawing.
    float expectedRadiusAtS1;
};

TEST (KnobDrawing, DotFollowsTheAngleOnTheFaceEllipse)
{
    // Radii from the worked values: the small knob's share (1.97) is below the 2.4 minimum.
    const DotCase cases[] = {
        { &smallKnob, 0.0f, 2.4f }, { &smallKnob, 0.5f, 2.4f }, { &smallKnob, 1.0f, 2.4f },
        { &bigKnob, 0.0f, 3.19f },  { &bigKnob, 0.5f, 3.19f },  { &bigKnob, 1.0f, 3.19f },
        { &auxKnob, 0.0f, 2.4f },   { &auxKnob, 0.75f, 2.4f },
    };

    for (int width : widths)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.geometry->what) + ", width " + std::to_string (width) + ", position " + std::to_string (c.position));
            Stage stage (width);
            const auto s = stage.scale();
            Knob knob (stage, *c.geometry, 0);
            const auto radius = c.expectedRadiusAtS1 * s;

            // Without an atlas (or on a disc) the dot is the only red thing drawn.
            const auto image = knob.paint ({}, false, c.position);
            // The same knob with its dot half the range, 135 degrees, further round. It shows what
            // lies beneath the first dot, be it the bare panel or an auxiliary disc. The new
            // position stays within 0 to 1: 0.75 becomes 0.25 and 0 becomes 0.5.
            const auto elsewhere = knob.paint ({}, false, c.position < 0.5f ? c.position + 0.5f : c.position - 0.5f);
            double sumX = 0, sumY = 0, area = 0;
            int count = 0;
            const auto expected = knob.dot (c.position);

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const auto p = image.getPixelAt (x, y);
                    // The dot's red is about 230: the red it adds to what lies beneath measures how
                    // much of a pixel it covers.
                    if (expected.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) < radius + 3 * s)
                    {
                        const auto beneath = elsewhere.getPixelAt (x, y).getRed();
                        // Turns the red a pixel gained into the share of it that is covered. On
                        // the panel, whose red is 10, a pixel of 120 gained 110 out of a possible
                        // 220 and counts as half. The shadow can lower the red, and the clamp
                        // keeps that from taking area away.
                        area += std::max (0, p.getRed() - beneath) / (230.0 - beneath);
                    }
                    // The centroid uses clearly red pixels alone. On the panel a pixel passes 150
                    // when the dot covers about 64 percent of it, which keeps the shadow and faint
                    // edges from pulling the average aside.
                    if (p.getRed() > 150 && p.getRed() > p.getGreen() + 40 && p.getBlue() < 200)
                    {
                        sumX += x + 0.5;
                        sumY += y + 0.5;
                        ++count;
                    }
                }

            // Stops the case here when no red pixel was found, since the next lines divide by
            // count.
            ASSERT_GT (count, 0);
            EXPECT_NEAR (sumX / count, expected.x, 0.3 * s);
            EXPECT_NEAR (sumY / count, expected.y, 0.3 * s);
            const auto circle = juce::MathConstants<double>::pi * radius * radius;
            EXPECT_NEAR (area, circle, 0.12 * circle);

            // Its shadow falls 1.4 s lower and reaches 0.7 s further.
            const auto shadow = image.getPixelAt (pixelIndex (expected.x), pixelIndex (expected.y + radius + 1.3f * s));
            EXPECT_LT (shadow.getBlue(), panelColour.getBlue() - 40) << describe (shadow);
        }
}

// Two pictures that differ in the ring flag alone are compared pixel by pixel. The plain one is
// also checked against the panel colour, to show that a knob without an atlas draws no leftovers
// of a face.
TEST (KnobDrawing, RingOnlyWhenAttendedAndNothingElseWithoutAtlas)
{
    for (int width : widths)
        for (const auto* geometry : { &smallKnob, &bigKnob, &auxKnob })
        {
            SCOPED_TRACE (std::string (geometry->what) + ", width " + std::to_string (width));
            Stage stage (width);
            const auto s = stage.scale();
            Knob knob (stage, *geometry, 0);
            const float position = 0.5f;
            const auto plain = knob.paint ({}, false, position);
            const auto ringed = knob.paint ({}, true, position);

            // The ring is drawn s thick on the ellipse of radii (Rx + 2 s, Ry + 2 s); it is all that
            // the ring state changes. Without an atlas the panel stays untouched but for the dot
            // (and the disc of an auxiliary knob).
            int ringPixels = 0, changedElsewhere = 0, strayPixels = 0;
            for (int y = 0; y < plain.getHeight(); ++y)
                for (int x = 0; x < plain.getWidth(); ++x)
                {
                    const auto fx = (float) x + 0.5f - knob.cx(), fy = (float) y + 0.5f - knob.cy();
                    const auto reach = std::hypot (fx / (knob.rx + 2 * s), fy / (knob.ry + 2 * s));
                    // An approximate distance to the middle of the ring's line: the deviation from
                    // 1 on the normalised ellipse, turned back into pixels by the vertical radius.
                    const auto distance = std::abs (reach - 1.0f) * (knob.ry + 2 * s);
                    const auto before = plain.getPixelAt (x, y), after = ringed.getPixelAt (x, y);

                    // The line reaches 0.5 s to each side of its middle, so pixels within 0.2 s
                    // must turn clearly redder and those past 0.5 s plus one pixel must be
                    // identical. What lies between is antialiased and not judged.
                    if (distance < 0.2f * s)
                        ringPixels += after.getRed() > before.getRed() + 40 ? 1 : 0;
                    else if (distance > 0.5f * s + 1.0f)
                        changedElsewhere += after == before ? 0 : 1;

                    // The disc ends at 18.4 s, its radius of 18 plus the outer half of the 0.8 s
                    // edge, and 1.5 pixels more allow for antialiasing.
                    const bool onDisc = geometry == &auxKnob && std::hypot (fx, fy) < 18.4f * s + 1.5f;
                    if (! onDisc && ! knob.nearDot (position, (float) x + 0.5f, (float) y + 0.5f))
                        strayPixels += before == panelColour ? 0 : 1;
                }

            EXPECT_GT (ringPixels, 30);
            EXPECT_EQ (changedElsewhere, 0);
            EXPECT_EQ (strayPixels, 0);
        }
}

// The test atlas is handed in on purpose: none of its colours may show, since this knob is to
// ignore it. At position 0 the dot is about 9 panel pixels left of and below the centre, clear of
// the samples at the upper right and top.
TEST (KnobDrawing, AuxiliaryKnobIsAPlainDiscWhateverTheAtlas)
{
    for (int width : widths)
    {
        SCOPED_TRACE ("width " + std::to_string (width));
        Stage stage (width);
        const auto s = stage.scale();
        Knob knob (stage, auxKnob, 0);
        const auto image = knob.paint (testAtlas(), false, 0.0f); // dot lower left

        const auto at = [&] (float dx, float dy) { return image.getPixelAt (pixelIndex (knob.cx() + dx), pixelIndex (knob.cy() + dy)); };
        EXPECT_EQ (at (6 * s, -6 * s), juce::Colour (0xff454d53)) << describe (at (6 * s, -6 * s));
        EXPECT_EQ (at (0, -14 * s), juce::Colour (0xff454d53));
        // The 0.8 s edge brightens the disc's rim; beyond it lies the panel.
        EXPECT_GT (at (18 * s - 0.5f, 0).getRed(), 0x45 + 10) << describe (at (18 * s - 0.5f, 0));
        // One and a half pixels past the radius clears the edge, whose outer half is 0.4 s, or 0.6
        // pixels at the largest scale. The panel colour must be exact there.
        EXPECT_EQ (at (18 * s + 1.5f, 0), panelColour);
        EXPECT_EQ (at (0, 18 * s + 1.5f), panelColour);
    }
}

// An exact comparison with no tolerance. The sizes are compared first, which also keeps the reads
// of the second image within its bounds when they are driven by the first one's width and height.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData p (a, juce::Image::BitmapData::readOnly), q (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (p.getPixelColour (x, y) != q.getPixelColour (x, y))
                return false;
    return true;
}

// Decoding one frame by itself must give the very pixels that a full decode gives at that place;
// any difference would show as a seam or jump when a knob turns. Exact equality is asked for at
// full size and at half size.
TEST (KnobAtlasFile, EachFrameDecodesOnItsOwnExactlyAsCutFromTheWholePicture)
{
    const AtlasFile file (knobAtlasFile());
    ASSERT_TRUE (file.indexed()) << "the bundle's atlas has no restart marker at each frame's edge";

    for (int level = 0; level < atlasLevels; ++level)
    {
        const auto size = atlasFrameSizes[level];
        SCOPED_TRACE ("frames of " + std::to_string (size));
        // The argument divides the size: 224 / 224 is 1 for full frames and 224 / 112 is 2 for
        // half-size ones. The atlas holds 96 columns and 12 rows of frames, so a full decode is
        // 21504 by 2688 pixels at level 0.
        const auto whole = file.decodeWhole (atlasFrameSizes[0] / size);
        ASSERT_EQ (whole.getWidth(), 96 * size);
        ASSERT_EQ (whole.getHeight(), 12 * size);

        // Corners and edges of the atlas, and frames whose lines of blocks start at every restart number.
        for (const auto& [column, row] : { std::pair { 0, 0 }, { 95, 0 }, { 47, 3 }, { 1, 5 }, { 13, 7 }, { 0, 11 }, { 95, 11 } })
        {
            const auto frame = file.decodeFrame (column, row, atlasFrameSizes[0] / size);
            EXPECT_TRUE (samePixels (frame, whole.getClippedImage ({ size * column, size * row, size, size })))
                << "frame " << column << ", " << row;
        }

        // One step past each side of the 96 by 12 grid. A column or row out of range must give an
        // invalid image rather than pixels of a neighbouring frame.
        for (const auto& [column, row] : { std::pair { 96, 0 }, { 0, 12 }, { -1, 0 }, { 0, -1 } })
            EXPECT_FALSE (file.decodeFrame (column, row, 1).isValid()) << "frame " << column << ", " << row;
    }
}

TEST (KnobAtlasFile, AFileWithoutTheIndexIsDecodedWholeAndADamagedOneDrawsNothing)
{
    const juce::TemporaryFile scratch (".jpg"), damagedFile (".jpg"); // names of their own: runs side by side do not meet
    const auto damaged = damagedFile.getFile();
    juce::MemoryBlock shipped;
    ASSERT_TRUE (knobAtlasFile().loadFileAsData (shipped));
    // The first half of the shipped file: it begins as a real JPEG does but ends early, so it
    // stands for a copy that was cut short.
    ASSERT_TRUE (damaged.replaceWithData (shipped.getData(), shipped.getSize() / 2));

    // A picture written by another encoder: no restart markers.
    juce::Image picture (juce::Image::RGB, 2 * 224, 224, true);
    // Two frames side by side, the left one black and the right one orange, so that taking the
    // wrong column would change the colour. There is no third column, which the invalid frame (2,
    // 0) below relies on.
    picture.clear ({ 224, 0, 224, 224 }, juce::Colours::orange);
    {
        // The inner scope closes the stream, so the picture is completely written before AtlasFile
        // reads it.
        juce::FileOutputStream out (scratch.getFile());
        ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (picture, out));
    }

    const AtlasFile plain (scratch.getFile()), cut (damaged);
    EXPECT_FALSE (plain.indexed());
    EXPECT_FALSE (cut.indexed());

    for (int level = 0; level < atlasLevels; ++level)
    {
        const auto size = atlasFrameSizes[level];
        // Without an index, a frame must equal the same area cut from the whole decoded picture at
        // this level's size. For the damaged file, asking for a frame gives an invalid image, so
        // there is nothing to draw.
        KnobFrames frames (std::make_shared<const AtlasFile> (scratch.getFile()), level);
        const auto frame = frames.atlas().frame (1, 0);
        EXPECT_TRUE (samePixels (frame, plain.decodeWhole (224 / size).getClippedImage ({ size, 0, size, size })));
        EXPECT_FALSE (frames.atlas().frame (2, 0).isValid());

        KnobFrames none (std::make_shared<const AtlasFile> (damaged), level);
        EXPECT_FALSE (none.atlas().frame (0, 0).isValid());
    }
    damaged.deleteFile();
}

// The first call obtains the level and keeps it alive through first. Passing false looks up a
// level without creating it: it finds the same frames while first exists, and null once the loop
// body has released its last holder.
TEST (KnobAtlasLevels, EachLevelIsSharedWhileHeldAndLetGoWithItsLastHolder)
{
    for (int level = 0; level < atlasLevels; ++level)
    {
        SCOPED_TRACE ("frames of " + std::to_string (atlasFrameSizes[level]));
        const auto first = sharedKnobAtlas (level);
        const auto frame = first->atlas().frame (10, 3);
        ASSERT_TRUE (frame.isValid());
        EXPECT_EQ (frame.getWidth(), atlasFrameSizes[level]);

        // Everything that asks meanwhile shares those frames.
        EXPECT_EQ (sharedKnobAtlas (level), first);
        // Comparing the pixel data pointers proves that both handles show the same memory and not
        // an equal copy. The frame was asked for twice, yet the decode counter has to stay at 1.
        EXPECT_EQ (sharedKnobAtlas (level, false)->atlas().frame (10, 3).getPixelData(), frame.getPixelData());
        EXPECT_EQ (first->decoded, 1);
    }

    for (int level = 0; level < atlasLevels; ++level)
        EXPECT_EQ (sharedKnobAtlas (level, false), nullptr) << "level " << level << " outlived its holders";
}

// Counts decodes to show which frame is dropped when the store is full. The counter must start at
// 0, so this needs a newly created level, which holds because the levels go away with their last
// holder.
TEST (KnobAtlasLevels, TheMostRecentlyDrawnFramesAreKept)
{
    const auto frames = sharedKnobAtlas (atlasLevels - 1);
    const auto kept = (int) KnobFrames::framesKept;

    // Sweeps of every knob, one after another: each frame is decoded once while there is room.
    const auto draw = [&] (int i) { return frames->frame (i % 96, 1 + i / 96); };
    for (int i = 0; i < kept; ++i)
        draw (i);
    EXPECT_EQ (frames->decoded, kept);
    // Both frames are still kept, so nothing is decoded, but drawing frame 0 again makes it the
    // most recent. That leaves frame 1 as the one drawn longest ago.
    draw (kept - 1);
    draw (0);
    EXPECT_EQ (frames->decoded, kept);

    // One more makes room by letting go of the frame drawn longest ago: frame 1, not frame 0.
    draw (kept);
    // Frame 0 must still be there after frame kept took a place, so the count rises by one alone.
    // Drawing frame 1 afterwards decodes it anew, which shows that it was the one let go.
    draw (0);
    EXPECT_EQ (frames->decoded, kept + 1);
    draw (1);
    EXPECT_EQ (frames->decoded, kept + 2);
}

// The limit belongs to the smaller size: exactly 112 physical pixels still use frames of 112,
// while 112.5 needs 224. Above the largest frame, as at 336, the largest is used and scaled up.
TEST (KnobAtlasLevels, SmallestFramesAtLeastAsLargeAsDrawn)
{
    struct Case
    {
        float physicalPixels;
        int frameSize;
    };
    const Case cases[] = { { 56, 112 }, { 98, 112 }, { 112, 112 }, { 112.5f, 224 }, { 168, 224 }, { 224, 224 }, { 336, 224 } };

    for (const auto& c : cases)
        EXPECT_EQ (atlasFrameSizes[atlasLevelFor (c.physicalPixels)], c.frameSize) << c.physicalPixels << " pixels";
}

// Paints the slider once through the look and once directly with the level expected for the width,
// and asks for identical pixels. Widths 896 and 1024 need 98 and 112 pixels and so the small
// frames; 1536 needs 168 and so the large ones.
TEST (KnobAtlasLevels, RealAtlasDrawnThroughTheLookAtTheLevelOfTheWidth)
{
    // Holds the levels between the rounds, so a width that uses the same level as the one before
    // finds its frames already decoded.
    std::vector<std::shared_ptr<KnobFrames>> held;

    for (int width : widths)
    {
        SCOPED_TRACE ("width " + std::to_string (width));
        Stage stage (width);
        Knob knob (stage, bigKnob, 3);
        knob.slider.setValue (0.5);
        const auto level = atlasLevelFor (112.0f * stage.scale());
        held.push_back (sharedKnobAtlas (level));
        const auto atlas = held.back()->atlas();

        juce::Image painted (juce::Image::ARGB, knob.slider.getWidth(), knob.slider.getHeight(), true);
        {
            juce::Graphics g (painted);
            g.fillAll (panelColour);
            knob.slider.paintEntireComponent (g, false);
        }

        EXPECT_EQ (stage.look.drawnFrameSize, atlasFrameSizes[level]);
        const auto expected = knob.paint (atlas, false, 0.5f);
        int different = 0;
        for (int y = 0; y < painted.getHeight(); ++y)
            for (int x = 0; x < painted.getWidth(); ++x)
                different += painted.getPixelAt (x, y) == expected.getPixelAt (x, y) ? 0 : 1;

        EXPECT_EQ (different, 0);
        EXPECT_NE (painted.getPixelAt (pixelIndex (knob.cx()), pixelIndex (knob.cy())), panelColour);
        EXPECT_EQ (painted.getPixelAt (0, 0), panelColour);
    }
}

// The whole editor as a screen of the given content scale shows it.
juce::Image paintEditor (Editor& editor, float scale)
{
    // The image has the physical size and the transform enlarges the drawing to fill it, as a
    // high-density screen does. The editor's own size stays in logical pixels, so the look has to
    // find the physical scale from the graphics context.
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) editor.getWidth() * scale),
                       juce::roundToInt ((float) editor.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    editor.paintEntireComponent (g, false);
    return image;
}

// The cutoff knob alone, as such a screen shows it: enough for the look to choose its atlas.
void paintKnob (Editor& editor, float scale)
{
    // Painting is what makes the look choose and hold a level. After a change of size or scale a
    // test has to call this before it reads drawnFrameSize or asks which levels are alive.
    auto& knob = editor.sliders[3];
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) knob.getWidth() * scale),
                       juce::roundToInt ((float) knob.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    knob.paintEntireComponent (g, false);
}

// Returns an editor that has painted a knob once and therefore already holds the atlas level for
// its width and scale, as one on screen would.
std::unique_ptr<Editor> openEditor (Processor& processor, int width, float scale)
{
    auto editor = std::make_unique<Editor> (processor);
    editor->setSize (width, width * 800 / 1024);
    paintKnob (*editor, scale);
    return editor;
}

// Every atlas knob drawn from the full-resolution frames, whatever the screen.
struct FullResolutionLook : SculptedLook
{
    FullResolutionLook() { applyLookColours (*this); }

    void drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float sliderPos, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override
    {
        const bool ring = slider.isMouseOverOrDragging (false) || slider.hasKeyboardFocus (false);
        const bool aux = slider.getProperties()["aux"];
        // A request for a million pixels is larger than any frame, so knobAtlasFor falls back to
        // the full-size level. Auxiliary knobs get an empty atlas, because they are drawn as
        // discs.
        drawSculptedKnob (g, aux ? KnobAtlas() : knobAtlasFor (1.0e6f), ring, width, height, sliderPos,
                          rotaryStartAngle, rotaryEndAngle, slider);
    }
};

// Mean absolute difference of neighbouring pixels (right and down) in a box: falls when a picture blurs.
double detail (const juce::Image& image, juce::Rectangle<int> box)
{
    // The loops stop one pixel short of the right and bottom edges so that both neighbours lie
    // inside the box. Each pair adds three channel differences, hence count += 3, and the final
    // max avoids dividing by zero for a box less than two pixels wide or high.
    double sum = 0;
    int count = 0;
    for (int y = box.getY(); y < box.getBottom() - 1; ++y)
        for (int x = box.getX(); x < box.getRight() - 1; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            for (const auto& q : { image.getPixelAt (x + 1, y), image.getPixelAt (x, y + 1) })
            {
                sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
                count += 3;
            }
        }
    return sum / std::max (count, 1);
}

TEST (KnobAtlasLevels, EditorDrawsFromTheLevelOfWidthTimesScaleAndLooksAsWithTheFullAtlas)
{
    Processor processor;
    FullResolutionLook fullResolution;
    const auto fullAtlas = sharedKnobAtlas (0); // shared by every comparison below

    for (int width : widths)
        for (float scale : { 1.0f, 1.5f, 2.0f })
        {
            const auto name = juce::String (width) + "-x" + juce::String (scale, 1);
            SCOPED_TRACE (name.toStdString());
            // The physical size of a knob frame. Of the nine combinations just 896 and 1024 at
            // scale 1, with 98 and 112 pixels, use the smaller level and go on to the comparison;
            // the others need 147 or more and leave at the continue.
            const auto physical = 112.0f * (float) width / 1024.0f * scale;
            const auto level = atlasLevelFor (physical);
            const auto editor = openEditor (processor, width, scale);
            paintKnob (*editor, scale);
            EXPECT_EQ (editor->look.drawnFrameSize, atlasFrameSizes[level]);
            EXPECT_GE ((float) editor->look.drawnFrameSize, std::min (physical, 224.0f));
            if (level == 0)
                continue; // the full frames themselves

            const auto painted = paintEditor (*editor, scale);
            // The panel picture is halved only where the screen shows that pixel for pixel.
            const auto wholePanel = loadBundleArtwork ("OndrelArtwork/Panel.jpg");
            // Only a frame size of exactly 112, at width 1024 and scale 1, uses the halved panel.
            // At width 896 the small knob frames are drawn over the whole panel picture.
            EXPECT_EQ (editor->panel.getWidth(), wholePanel.getWidth() / (juce::approximatelyEqual (physical, 112.0f) ? 2 : 1));

            // As drawn before: the knobs from the full frames, the panel from the whole picture.
            const auto halvedPanel = editor->panel;
            // The same editor is painted again with panel and look exchanged, so nothing else can
            // differ between the two pictures. Both are put back afterwards, since the editor
            // still has to draw with, and be destroyed with, its own look.
            editor->panel = wholePanel;
            editor->setLookAndFeel (&fullResolution);
            const auto full = paintEditor (*editor, scale);
            editor->setLookAndFeel (&editor->look);
            editor->panel = halvedPanel;

            // Over the whole picture, and in every knob's box: nowhere a seam or a wrong frame.
            double total = 0;
            {
                const juce::Image::BitmapData a (painted, juce::Image::BitmapData::readOnly), b (full, juce::Image::BitmapData::readOnly);
                for (int y = 0; y < painted.getHeight(); ++y)
                    for (int x = 0; x < painted.getWidth(); ++x)
                    {
                        const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
                        total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
                    }
            }
            // The total covers three channels of each pixel, so this is the mean difference per
            // channel, allowed to reach 2 of 255. A fault confined to one knob could vanish in it,
            // which is why each knob box is checked again below.
            EXPECT_LE (total / (3.0 * painted.getWidth() * painted.getHeight()), 2.0);

            // Frames shown at their own size are as sharp as the full ones halved (resampled half a
            // pixel off they would not be); scaled further down they lose only some of the full
            // frames' aliasing.
            const auto sharpness = juce::approximatelyEqual (physical, (float) atlasFrameSizes[level]) ? 0.98 : 0.85;

            for (int i = 0; i < 12; ++i)
            {
                if (i == 1)
                    continue;
                const auto box = (editor->sliders[(size_t) i].getBounds().toFloat() * scale).toNearestInt();
                double knobTotal = 0;
                for (int y = box.getY(); y < box.getBottom(); ++y)
                    for (int x = box.getX(); x < box.getRight(); ++x)
                        knobTotal += channelDistance (painted.getPixelAt (x, y), full.getPixelAt (x, y));
                EXPECT_LE (knobTotal / box.getWidth() / box.getHeight(), 6.0) << "knob " << i;
                // The middle half of the box in each direction, so sharpness is measured on the
                // knob itself and the surrounding panel does not dilute it.
                const auto face = box.withSizeKeepingCentre (box.getWidth() / 2, box.getHeight() / 2);
                EXPECT_GE (detail (painted, face), sharpness * detail (full, face)) << "knob " << i << " blurred";
            }

        }
}

// Follows two shared levels through opening, growing and closing editors. Looking a level up
// without creating it shows whether some editor still holds it, so the steps depend on one another
// and on their order.
TEST (KnobAtlasLevels, LevelsLiveWhileAnOpenEditorNeedsThem)
{
    Processor processor;
    auto small = openEditor (processor, 1024, 1.0f);
    auto large = openEditor (processor, 1536, 1.0f);

    // Openings at alternating sizes and scales share what the two hold and add nothing.
    for (int i = 0; i < 100; ++i)
    {
        // Four combinations take turns: 896 and 1536 at scale 1, then both at scale 2. They need
        // 98, 168, 196 and 336 pixels, so the first uses the small frames held by one open editor
        // and the others the large ones held by the other.
        const int width = i % 2 == 0 ? 896 : 1536;
        const float scale = (i / 2) % 2 == 0 ? 1.0f : 2.0f;
        const auto editor = openEditor (processor, width, scale);
        EXPECT_EQ (editor->look.drawnFrameSize, atlasFrameSizes[atlasLevelFor (112.0f * (float) width / 1024.0f * scale)]);
    }

    // The large editor was the last holder of level 0 once the temporary ones closed, so that
    // level must go at once, while the small editor keeps level 1.
    large = nullptr;
    EXPECT_EQ (sharedKnobAtlas (0, false), nullptr);
    ASSERT_NE (sharedKnobAtlas (1, false), nullptr);

    // Grown past its frames, an editor draws from the larger ones at once and lets the smaller go.
    small->setSize (1536, 1200);
    // At 1536 the knob needs 168 pixels, more than its frames of 112 offer. The paint call is what
    // makes the look move to level 0, and by then level 1 has no holder left.
    paintKnob (*small, 1.0f);
    EXPECT_EQ (small->look.drawnFrameSize, 224);
    EXPECT_EQ (sharedKnobAtlas (1, false), nullptr);

    small = nullptr;
    EXPECT_EQ (sharedKnobAtlas (0, false), nullptr);
}

// With no rx or ry set, the radii count as zero: the dot's offset from the centre vanishes, but
// its minimum radius of 2.4 still applies. The samples 10 pixels away show that no frame of the
// atlas spreads over the panel.
TEST (KnobDrawing, MissingPropertiesDrawADotOnTheCentre)
{
    Stage stage (1024);
    SculptedKnob slider;
    slider.setBounds (0, 0, 40, 40);
    stage.editor.addAndMakeVisible (slider);

    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    g.fillAll (panelColour);
    drawSculptedKnob (g, testAtlas(), false, 40, 40, 0.5f, startAngle, endAngle, slider);

    // Frames show only inside a circle of radius s around the centre, and the dot covers that.
    const auto centre = image.getPixelAt (20, 20);
    EXPECT_TRUE (centre.getRed() > 200 && centre.getGreen() < 120) << describe (centre);
    EXPECT_EQ (image.getPixelAt (10, 20), panelColour);
    EXPECT_EQ (image.getPixelAt (20, 10), panelColour);
}

TEST (KnobBehaviour, CallsBackOnHoverAndFocus)
{
    SculptedKnob knob;
    int calls = 0;
    // The event is built by hand so that the handler can be called directly, with no window and no
    // real pointer movement.
    const juce::MouseEvent enter (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0, &knob, &knob,
                                  juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 0, false);

    knob.mouseEnter (enter);
    knob.focusGained (juce::Component::focusChangedDirectly);
    EXPECT_EQ (calls, 0); // an empty callback is skipped

    knob.onHoverOrFocus = [&] { ++calls; };
    knob.mouseEnter (enter);
    EXPECT_EQ (calls, 1);
    knob.focusGained (juce::Component::focusChangedByTabKey);
    EXPECT_EQ (calls, 2);
}

//==============================================================================
// Octave sectors

TEST (OctaveSectors, PathsFollowTheTableInPanelPixels)
{
    // The table's y values count from the top of the artwork, while the path counts from the top
    // of the panel, 64 pixels higher. Row { 0, 0 } has 338.0590 and must come out as 402.0590.
    struct Row
    {
        int sector, point;
        float x, artworkY;
    };
    const Row rows[] = {
        { 0, 0, 146.5683f, 338.0590f }, { 0, 24, 170.8702f, 392.4827f }, { 0, 25, 180.2950f, 386.2094f },
        { 0, 49, 157.8625f, 335.9720f }, { 1, 0, 148.9168f, 274.1286f }, { 1, 15, 143.8202f, 310.9288f },
        { 1, 49, 160.0304f, 276.9594f }, { 2, 0, 180.5090f, 217.6471f }, { 2, 24, 150.3559f, 269.3579f },
        { 2, 49, 189.1925f, 224.8226f },
    };

    for (const auto& row : rows)
    {
        // Points are visited in table order: the first element starts the path, the rest are lines.
        const auto path = octaveSectorPath (row.sector);
        juce::Path::Iterator it (path);
        float x = 0, y = 0;
        // The loop runs point + 1 times, so point 0 still reads the first element. The assertion
        // inside it catches a path with too few points.
        for (int p = 0; p <= row.point; ++p)
        {
            ASSERT_TRUE (it.next());
            x = it.x1;
            y = it.y1;
        }
        EXPECT_NEAR (x, row.x, 0.0003f) << row.sector << "/" << row.point;
        EXPECT_NEAR (y, row.artworkY + 64.0f, 0.0003f) << row.sector << "/" << row.point;
    }
}

// Where the placement lands is the editor's layout (its tests hold the worked bounds).
TEST (OctaveSectors, PlacingAgainAccumulatesNothing)
{
    for (int width : { 896, 1024, 1536 })
        for (int k = 0; k < 3; ++k)
        {
            SCOPED_TRACE ("width " + std::to_string (width) + ", sector " + std::to_string (k));
            const auto s = (float) width / 1024.0f;
            OctaveSector sector (k);
            placeOctaveSector (sector, s);
            const auto bounds = sector.getBounds();
            const auto outline = sector.outline.getBounds();
            placeOctaveSector (sector, s);
            EXPECT_EQ (sector.getBounds(), bounds);
            EXPECT_EQ (sector.outline.getBounds(), outline);
        }

    EXPECT_EQ (OctaveSector (0).getName(), "32 foot octave");
    EXPECT_EQ (OctaveSector (2).getName(), "8 foot octave");
    // Before the first placement a sector has a name but no outline; the hit test for an unplaced
    // sector further down builds on that.
    EXPECT_TRUE (OctaveSector (1).outline.isEmpty());
}

// A sector placed in an editor of the given width, as the editor's layout places it.
struct PlacedSector
{
    PlacedSector (Stage& stage, int k) : sector (k)
    {
        stage.editor.addAndMakeVisible (sector);
        placeOctaveSector (sector, stage.scale());
        s = stage.scale();
        // The margin of 7 panel pixels has to match the one used when a sector is placed. If that
        // one changes and this does not, the points computed below miss the shape.
        origin = octaveSectorPath (k).getBounds().expanded (7.0f).getTopLeft();
    }

    // A panel-pixel point in the sector's own (scaled) coordinates.
    juce::Point<float> local (juce::Point<float> panel) const { return (panel - origin) * s; }

    // hitTest takes whole pixels, so a point may move by half a pixel each way, about 0.7
    // diagonally. Tests near the edge of the band have to leave that much room.
    bool hits (juce::Point<float> panel)
    {
        const auto p = local (panel);
        return sector.hitTest (juce::roundToInt (p.x), juce::roundToInt (p.y));
    }

    OctaveSector sector;
    float s = 1;
    juce::Point<float> origin;
};

// Each sector takes 100 numbers in the table: 50 points of x and y. Point 12 of sector 1 is
// therefore at indices 124 and 125. Points 0 to 24 run along the outer arc and 25 to 49 back along
// the inner one.
juce::Point<float> tablePoint (int k, int p) { return { velmora::octaves[100 * k + 2 * p], velmora::octaves[100 * k + 2 * p + 1] + 64.0f }; }

// A point the given distance straight out from the middle of the outer arc (point 12).
juce::Point<float> outwardFromOuterArc (int k, float panelPixels)
{
    // Point 37 lies opposite point 12 on the inner arc, so the line from one to the other crosses
    // the segment. Dividing by its length makes panelPixels a true distance beyond the outer arc.
    const auto outer = tablePoint (k, 12), inner = tablePoint (k, 37);
    return outer + (outer - inner) * (panelPixels / outer.getDistanceFrom (inner));
}

// The band around the outline is 5 panel pixels wide. At scale 1 a point 4 out stays inside even
// after rounding, at 4.7 at most, and one 6 out stays outside, at 5.3 at least.
TEST (OctaveSectors, HitTestTakesTheOutlineAndABandAroundIt)
{
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE ("sector " + std::to_string (k));
        Stage stage (1024);
        PlacedSector placed (stage, k);
        const auto middle = (tablePoint (k, 12) + tablePoint (k, 37)) * 0.5f;

        EXPECT_TRUE (placed.hits (middle));
        EXPECT_TRUE (placed.hits (outwardFromOuterArc (k, 4)));
        EXPECT_FALSE (placed.hits (outwardFromOuterArc (k, 6)));
        EXPECT_FALSE (placed.sector.hitTest (0, 0)); // inside the box, away from the segment
        EXPECT_FALSE (placed.sector.hitTest (placed.sector.getWidth() - 1, placed.sector.getHeight() - 1));
    }

    // It has bounds, so the tested point is within the component, but no outline. Having a size
    // alone must not make a sector clickable.
    OctaveSector unplaced (1);
    unplaced.setBounds (0, 0, 30, 30);
    EXPECT_FALSE (unplaced.hitTest (15, 15));
}

TEST (OctaveSectors, BandScalesWithTheEditor)
{
    // At s = 1.5 the band reaches 7.5 screen pixels: a point 7 outside hits, one 8 outside does not.
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE ("sector " + std::to_string (k));
        Stage stage (1536);
        PlacedSector placed (stage, k);
        const auto outer = tablePoint (k, 12), inner = tablePoint (k, 37);
        const auto away = (outer - inner) / outer.getDistanceFrom (inner);
        const auto screenPoint = [&] (float screenPixels)
        {
            // The distance is added after the conversion to local coordinates, so it counts screen
            // pixels and is not multiplied by the scale.
            const auto p = placed.local (outer) + away * screenPixels;
            return juce::Point<int> (juce::roundToInt (p.x), juce::roundToInt (p.y));
        };

        // Rounding to whole pixels moves a point by up to 0.7 pixels; these stay clear of the edge.
        const auto near = screenPoint (6.6f), far = screenPoint (8.4f);
        EXPECT_TRUE (placed.sector.hitTest (near.x, near.y));
        EXPECT_FALSE (placed.sector.hitTest (far.x, far.y));
    }
}

// Distance from p to the polygon through the given points, and whether p lies inside it.
std::pair<float, bool> polygonDistance (const std::vector<juce::Point<float>>& polygon, juce::Point<float> p)
{
    // Finds the nearest edge and, in the same pass, counts how many edges a ray going right from p
    // crosses; an odd number means inside. Starting j at the last point closes the polygon without
    // repeating its first point.
    auto nearest = std::numeric_limits<float>::max();
    bool inside = false;

    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
    {
        const juce::Line<float> edge (polygon[j], polygon[i]);
        juce::Point<float> onEdge;
        nearest = std::min (nearest, edge.getDistanceFromPoint (p, onEdge));

        const auto a = polygon[j], b = polygon[i];
        // Comparing both ends with a strict > counts a shared corner once and skips horizontal
        // edges, so the division by b.y - a.y cannot be by zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = ! inside;
    }

    return { nearest, inside };
}

// Compares hitTest for each pixel of the component with an independent answer computed from the
// table's polygon. The short checks above look at single points; this one would also find holes or
// a band of uneven width.
TEST (OctaveSectors, HitsTheOutlineAndABandFivePanelPixelsWideAtEveryScale)
{
    for (int width : { 896, 1024, 1536 })
        for (int k = 0; k < 3; ++k)
        {
            SCOPED_TRACE ("width " + std::to_string (width) + ", sector " + std::to_string (k));
            Stage stage (width);
            PlacedSector placed (stage, k);
            const auto s = placed.s;

            std::vector<juce::Point<float>> polygon;
            for (int p = 0; p < 50; ++p)
                polygon.push_back (placed.local (tablePoint (k, p)));

            int hits = 0, checked = 0, wrong = 0;
            for (int y = 0; y < placed.sector.getHeight(); ++y)
                for (int x = 0; x < placed.sector.getWidth(); ++x)
                {
                    const juce::Point<float> p ((float) x, (float) y);
                    // Mitred joins reach further than the band at the segment's four corners.
                    bool nearCorner = false;
                    for (int corner : { 0, 24, 25, 49 })
                        nearCorner = nearCorner || p.getDistanceFrom (polygon[(size_t) corner]) < 8 * s;

                    const auto [distance, inside] = polygonDistance (polygon, p);
                    // A quarter of a pixel on each side of the band's edge is not judged, because
                    // the path's stroke and this computation may round differently there.
                    if (nearCorner || std::abs (distance - 5 * s) < 0.25f)
                        continue;

                    const bool expected = inside || distance < 5 * s;
                    const bool hit = placed.sector.hitTest (x, y);
                    ++checked;
                    hits += hit ? 1 : 0;
                    wrong += hit == expected ? 0 : 1;
                }

            // Both hits and misses must be plentiful, or a sector that always or never answers
            // could agree with a wrong expectation. The minimum grows with the square of the
            // scale, as areas do.
            EXPECT_GT (hits, 300 * s * s);
            EXPECT_GT (checked - hits, 300 * s * s);
            EXPECT_EQ (wrong, 0);
        }
}

// Each point in the middle of one segment is offered to all three sectors, converted to each one's
// own coordinates. Just the owner may accept it, or clicks in the overlapping corners would go to
// the sector on top.
TEST (OctaveSectors, EachAnswersForItsOwnShapeWhereBoxesOverlap)
{
    Stage stage (1024);
    PlacedSector sectors[] = { { stage, 0 }, { stage, 1 }, { stage, 2 } };

    for (int k = 0; k < 3; ++k)
        for (int other = 0; other < 3; ++other)
        {
            const auto middle = (tablePoint (k, 12) + tablePoint (k, 37)) * 0.5f;
            EXPECT_EQ (sectors[other].hits (middle), k == other) << "middle of " << k << " tested on " << other;
        }
}

// Calls paintButton directly, so hover and press are arguments and need no mouse. The toggle state
// still comes from the sector and must be set beforehand.
juce::Image paintSector (OctaveSector& sector, bool highlighted, bool down, juce::Colour under)
{
    juce::Image image (juce::Image::ARGB, sector.getWidth(), sector.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (under);
    sector.paintButton (g, highlighted, down);
    return image;
}

TEST (OctaveSectors, StatesFillAndEdgeTheOutline)
{
    struct Case
    {
        const char* what;
        bool highlighted, down, on;
        float fillAlpha; // 0: not filled
        bool redEdge;
    };
    const Case cases[] = {
        { "off", false, false, false, 0.0f, false },
        { "hovered", true, false, false, 0.25f, false },
        { "pressed", false, true, false, 0.25f, false },
        { "on", false, false, true, 0.88f, true },
        { "on and hovered", true, false, true, 0.88f, true },
    };
    const juce::Colour under (0xffb0b4b8); // a light panel, so ink shows

    for (int width : widths)
        for (const auto& c : cases)
            for (int k = 0; k < 3; ++k)
            {
                SCOPED_TRACE (std::string (c.what) + ", width " + std::to_string (width) + ", sector " + std::to_string (k));
                Stage stage (width);
                PlacedSector placed (stage, k);
                placed.sector.setToggleState (c.on, juce::dontSendNotification);
                const auto image = paintSector (placed.sector, c.highlighted, c.down, under);

                // Away from the label (which sits at the centre of the box) and from the edges.
                const auto fillPoint = placed.local ((tablePoint (k, 4) + tablePoint (k, 45)) * 0.5f);
                const auto fill = image.getPixelAt (pixelIndex (fillPoint.x), pixelIndex (fillPoint.y));
                // The fill is blended over the light panel. Its red of 176 becomes about 141 with
                // a quarter of the ink and about 54 at 0.88; with alpha 0 it stays as it was.
                const auto expected = under.overlaidWith (inkColour.withAlpha (c.fillAlpha));
                EXPECT_LE (channelDistance (fill, expected), 2) << describe (fill) << " instead of " << describe (expected);

                // Along the outer arc the edge is red when on, a faint ink line otherwise.
                int reddish = 0, dimmed = 0;
                // Points 2 to 22 make 21 samples and leave out the ends of the arc, where the
                // short sides meet it. All 21 have to agree, so a gap in the edge line fails the
                // test.
                for (int p = 2; p < 23; ++p)
                {
                    const auto onEdge = placed.local (tablePoint (k, p));
                    const auto e = image.getPixelAt (pixelIndex (onEdge.x), pixelIndex (onEdge.y));
                    reddish += e.getRed() > e.getGreen() + 15 ? 1 : 0;
                    dimmed += e.getRed() < under.getRed() - 5 ? 1 : 0;
                }
                EXPECT_EQ (reddish, c.redEdge ? 21 : 0);
                if (! c.on)
                {
                    EXPECT_EQ (dimmed, 21);
                }
            }
}

// Pixels of the label: bright ones on a dark fill when on, dark ones on a light panel when off.
struct LabelPixels
{
    int count = 0;
    juce::Point<float> centre;
    float axisDegrees = 0; // direction of the longest extent, 0..180, y downwards
    juce::Colour extreme;  // the most saturated label pixel
};

// Adds up positions, squares and products of the label's pixels in one pass, then derives their
// centre and main direction from these sums. The area to search must exclude the sector's edge,
// which could otherwise be taken for text.
LabelPixels findLabel (const juce::Image& image, bool brightOnDark, juce::Rectangle<float> around)
{
    LabelPixels label;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    // Start values outside the range of a channel, so the first label pixel found always replaces
    // them.
    int best = brightOnDark ? -1 : 1000;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (! around.contains ((float) x + 0.5f, (float) y + 0.5f))
                continue;
            const auto p = image.getPixelAt (x, y);
            const auto level = p.getGreen();
            // Green tells ink from panel in both states. On a dark fill blue is asked for as well;
            // the red of the edge, with green 80 and blue 66, fails both conditions.
            const bool isLabel = brightOnDark ? (level > 110 && p.getBlue() > 110) : level < 110;
            if (! isLabel)
                continue;
            ++label.count;
            sx += x;
            sy += y;
            sxx += (double) x * x;
            syy += (double) y * y;
            sxy += (double) x * y;
            if (brightOnDark ? level > best : level < best)
            {
                best = level;
                label.extreme = p;
            }
        }

    if (label.count == 0)
        return label;

    const auto n = (double) label.count;
    const auto mx = sx / n, my = sy / n;
    const auto cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    label.centre = { (float) mx + 0.5f, (float) my + 0.5f };
    // The angle of the principal axis of the pixels' spread. A horizontal line of text gives 0 and
    // a vertical one atan2 (0, negative) / 2 = 90. Negative results gain 180, since a line has no
    // front or back and -113 and 67 degrees are the same axis.
    auto degrees = 0.5 * std::atan2 (2 * cxy, cxx - cyy) * 180.0 / juce::MathConstants<double>::pi;
    label.axisDegrees = (float) (degrees < 0 ? degrees + 180 : degrees);
    return label;
}

TEST (OctaveSectors, LabelRunsAlongTheCurveInTheStateColour)
{
    // Rotations of -113 and -87 degrees: text axes at 67 and 93 degrees modulo 180.
    const float axes[] = { 67.0f, 93.0f };

    for (int width : widths)
        for (bool on : { false, true })
            for (int k = 0; k < 3; ++k)
            {
                SCOPED_TRACE (std::string (on ? "on" : "off") + ", width " + std::to_string (width) + ", sector " + std::to_string (k));
                Stage stage (width);
                const auto s = stage.scale();
                PlacedSector placed (stage, k);
                placed.sector.setToggleState (on, juce::dontSendNotification);
                const auto image = paintSector (placed.sector, false, false, on ? juce::Colours::black : juce::Colour (0xffb0b4b8));

                const auto centre = placed.sector.outline.getBounds().getCentre();
                // A window of 32 panel pixels around the centre holds the label and keeps the
                // outline's edge out of the statistics.
                const auto label = findLabel (image, on, juce::Rectangle<float> (32 * s, 32 * s).withCentre (centre));
                ASSERT_GT (label.count, (int) (12 * s * s));
                EXPECT_LT (label.centre.getDistanceFrom (centre), 3.0f * s);
                // "8′" is too short for its pixels to show the line of the text: the prime, raised
                // after the digit, tilts their spread.
                if (k < 2)
                {
                    // The two expected axes are 26 degrees apart, so a tolerance of 12 allows for
                    // uneven letter shapes and still notices when two sectors have each other's
                    // rotation.
                    EXPECT_NEAR (label.axisDegrees, axes[k], 12.0f);
                }
                EXPECT_LE (channelDistance (label.extreme, on ? silverColour : inkColour), 40) << describe (label.extreme);
            }
}

//==============================================================================
// Look

TEST (Look, FontsAndCornersScaleWithTheEditor)
{
    struct Case
    {
        int width; // 0: not inside an editor
        float s;
    };
    // The scale is the editor's width / 1024, and a component outside any editor counts as scale
    // 1. The popup menu font is asked for without a component and so stays at 13 at each width.
    const Case cases[] = { { 0, 1.0f }, { 896, 0.875f }, { 1024, 1.0f }, { 1536, 1.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("width " + std::to_string (c.width));
        Stage stage (c.width == 0 ? 1024 : c.width);
        juce::TextButton button ("Panic");
        juce::ComboBox box;
        if (c.width != 0)
        {
            stage.editor.addAndMakeVisible (button);
            stage.editor.addAndMakeVisible (box);
        }

        const auto buttonFont = stage.look.getTextButtonFont (button, 30);
        EXPECT_FLOAT_EQ (buttonFont.getHeight(), 12 * c.s);
        EXPECT_FLOAT_EQ (stage.look.getComboBoxFont (box).getHeight(), 13 * c.s);
        EXPECT_FLOAT_EQ (stage.look.getPopupMenuFont().getHeight(), 13);
        EXPECT_EQ (buttonFont.getTypefacePtr(), stage.look.getTypefaceForFont (juce::FontOptions()));

        // The corner size: the drawing matches a rounded rectangle of corner 4 s and not one a
        // panel pixel larger or smaller. The outline is drawn in the colour beneath here, so only
        // the fill's shape counts.
        const juce::Colour under (0xff495159), fill (0xff2b3136);
        button.setBounds (0, 0, 80, 40);
        // Draws either the look's button, for a negative corner, or a reference with the given
        // corner radius. Both use the same size and the same order of fill and outline, so their
        // antialiasing can match exactly.
        const auto paint = [&] (float corner)
        {
            juce::Image image (juce::Image::ARGB, 80, 40, true);
            juce::Graphics g (image);
            g.fillAll (under);
            if (corner < 0)
            {
                stage.look.drawButtonBackground (g, button, juce::Colours::white, false, false);
            }
            else
            {
                g.setColour (fill);
                // The area is inset by half a pixel on each side, leaving 79 by 39 of the 80 by 40
                // button.
                g.fillRoundedRectangle ({ 0.5f, 0.5f, 79.0f, 39.0f }, corner);
                g.setColour (under);
                g.drawRoundedRectangle ({ 0.5f, 0.5f, 79.0f, 39.0f }, corner, 0.7f);
            }
            return image;
        };
        const auto drawn = paint (-1);
        const auto difference = [&] (float corner)
        {
            const auto reference = paint (corner);
            int total = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 80; ++x)
                    total += std::abs (drawn.getPixelAt (x, y).getBlue() - reference.getPixelAt (x, y).getBlue());
            return total;
        };
        // Exact agreement at the right radius and a clear difference one panel pixel either way
        // pin the corner down from both sides. A single tolerance could let a slightly wrong
        // radius pass.
        EXPECT_EQ (difference (4 * c.s), 0);
        EXPECT_GT (difference (4 * c.s - c.s), 20);
        EXPECT_GT (difference (4 * c.s + c.s), 20);
    }
}

// Pressed takes precedence over hovered for the fill, and the toggle state changes the outline
// alone. All eight combinations of the three flags are listed, so neither rule can leak into the
// other.
TEST (Look, ButtonFillAndOutlineFollowTheState)
{
    struct Case
    {
        bool highlighted, down, toggled;
        juce::uint32 fill, outline;
    };
    const Case cases[] = {
        { false, false, false, 0xff2b3136, 0xff495159 }, { true, false, false, 0xff3c444b, 0xff495159 },
        { false, true, false, 0xff505a62, 0xff495159 },  { true, true, false, 0xff505a62, 0xff495159 },
        { false, false, true, 0xff2b3136, 0xfff05042 },  { true, false, true, 0xff3c444b, 0xfff05042 },
        { false, true, true, 0xff505a62, 0xfff05042 },   { true, true, true, 0xff505a62, 0xfff05042 },
    };

    for (int width : { 1024, 1536 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("width " + std::to_string (width) + (c.highlighted ? " highlighted" : "") + (c.down ? " down" : "")
                          + (c.toggled ? " toggled" : ""));
            Stage stage (width);
            juce::TextButton button ("<");
            stage.editor.addAndMakeVisible (button);
            button.setBounds (0, 0, 60, 30);
            button.setToggleState (c.toggled, juce::dontSendNotification);

            const auto paint = [&] (juce::Colour given)
            {
                juce::Image image (juce::Image::ARGB, 60, 30, true);
                juce::Graphics g (image);
                g.fillAll (juce::Colours::black);
                stage.look.drawButtonBackground (g, button, given, c.highlighted, c.down);
                return image;
            };
            const auto image = paint (juce::Colours::white);

            EXPECT_EQ (image.getPixelAt (30, 15), juce::Colour (c.fill));
            // Row 0 is half fill (the area starts at 0.5) under 0.7 of outline.
            const auto edge = image.getPixelAt (30, 0);
            // The outline is 0.7 thick and centred on 0.5, so it runs from 0.15 to 0.85 and lies
            // wholly within row 0. For the plain fill, red goes from 0 to 21.5 at half cover and
            // then to about 58 under the outline's 73.
            const auto expectedEdge = juce::Colours::black.interpolatedWith (juce::Colour (c.fill), 0.5f)
                                          .interpolatedWith (juce::Colour (c.outline), 0.7f);
            EXPECT_LE (channelDistance (edge, expectedEdge), 4) << describe (edge) << " instead of " << describe (expectedEdge);

            // Neither the colour handed in nor the button's own colours change anything.
            button.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
            button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::blue);
            const auto other = paint (juce::Colours::magenta);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 60; ++x)
                    ASSERT_EQ (other.getPixelAt (x, y), image.getPixelAt (x, y)) << x << ", " << y;
        }
}

// Widths 0 and 1 leave no area once half a pixel is taken off each side. The image starts fully
// transparent, so an alpha of 0 everywhere proves that nothing at all was painted, even with hover
// and press both set.
TEST (Look, TinyButtonsDrawNothing)
{
    SculptedLook look;
    for (int size : { 0, 1 })
    {
        juce::TextButton button;
        button.setBounds (2, 2, size, 20);
        juce::Image image (juce::Image::ARGB, 8, 8, true);
        {
            juce::Graphics g (image);
            look.drawButtonBackground (g, button, juce::Colours::white, true, true);
        }
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << size << ": " << x << ", " << y;
    }
}

// The face depends on the bold flag alone: the requested name, height and italics are ignored.
// Comparing pointers across two looks shows that they share the same two faces instead of loading
// their own.
TEST (Look, TypefacesAreMadeOnceAndChosenByWeight)
{
    SculptedLook first, second;
    const auto regular = first.getTypefaceForFont (juce::FontOptions());
    const auto heavy = first.getTypefaceForFont (juce::FontOptions().withStyle ("Bold"));
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (heavy, nullptr);
    EXPECT_NE (regular, heavy);
    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (heavy->getStyle(), "Bold");

    const juce::Font fonts[] = {
        juce::FontOptions ("Arial", 30.0f, juce::Font::bold),
        juce::FontOptions ("Satoshi", 9.0f, juce::Font::plain),
        juce::FontOptions ("Some Face", 13.0f, juce::Font::bold | juce::Font::italic),
        juce::FontOptions (12.0f),
    };
    for (const auto& f : fonts)
    {
        EXPECT_EQ (first.getTypefaceForFont (f), f.isBold() ? heavy : regular) << f.toString();
        EXPECT_EQ (second.getTypefaceForFont (f), f.isBold() ? heavy : regular) << f.toString();
    }

    // The fonts the look hands out share those faces.
    EXPECT_EQ (first.getPopupMenuFont().getTypefacePtr(), regular);
}

// These fonts name no face and belong to no component, so the editor's own look is not consulted
// through a parent. They resolve to its regular face while the editor exists, which is why it must
// stay open during the checks.
TEST (Look, FontsThatNameNoTypefaceAreSatoshiOnceAnEditorIsOpen)
{
    Processor processor;
    Editor editor (processor);
    const auto regular = editor.look.getTypefaceForFont (juce::FontOptions());

    // As the keyboard's labels and the tooltips ask for theirs.
    for (const auto& options : { juce::FontOptions (12.0f), juce::FontOptions (12.0f).withHorizontalScale (0.8f),
                                 juce::FontOptions (13.0f).withMetricsKind (juce::TypefaceMetricsKind::legacy) })
        EXPECT_EQ (juce::Font (options).getTypefacePtr(), regular);
}

TEST (Look, ColourSettingsAndDefaultsForTheRest)
{
    SculptedLook look;
    applyLookColours (look);
    const juce::LookAndFeel_V4 plain;

    const std::pair<int, juce::uint32> settings[] = {
        { 0x1000b00, 0xff2b3136 }, { 0x1000c00, 0xff495159 }, { 0x1000a00, 0xffe2e5e7 }, { 0x1000102, 0xffe2e5e7 },
        { 0x1000103, 0xffe2e5e7 }, { 0x1000700, 0xff191c1f }, { 0x1000600, 0xffe2e5e7 }, { 0x1000900, 0xff454e56 },
        { 0x1001b00, 0xff191c1f }, { 0x1001c00, 0xffe2e5e7 }, { 0x1001c10, 0xff929ba2 },
    };
    for (const auto& [id, argb] : settings)
        EXPECT_EQ (look.findColour (id), juce::Colour (argb)) << std::hex << id;

    // Ids the look does not set must keep the values of a plain LookAndFeel_V4, so an accidental
    // extra setting is noticed. The casts give the list one element type, since the ids come from
    // different enums.
    for (int id : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId,
                    (int) juce::ComboBox::arrowColourId, (int) juce::PopupMenu::highlightedTextColourId,
                    (int) juce::Slider::thumbColourId, (int) juce::ResizableWindow::backgroundColourId })
        EXPECT_EQ (look.findColour (id), plain.findColour (id)) << std::hex << id;
}

//==============================================================================
// Keyboard

struct KeyboardStage
{
    // Keys are 25 pixels wide in a strip 42 high, and the visible part starts at note 36 although
    // the range begins at 24. The label test depends on these numbers.
    explicit KeyboardStage (int width)
    {
        applyKeyboardColours (keyboard);
        keyboard.setAvailableRange (24, 108);
        keyboard.setKeyWidth (25.0f);
        keyboard.setBounds (0, 0, width, 42);
        keyboard.setLowestVisibleKey (36);
    }

    // The state is declared before the keyboard, which holds a reference to it, so it is built
    // first and destroyed last.
    juce::MidiKeyboardState state;
    SculptedKeyboard keyboard { state, juce::KeyboardComponentBase::horizontalKeyboard };
};

TEST (Keyboard, ColourSettings)
{
    KeyboardStage stage (984);
    const std::pair<int, juce::uint32> settings[] = {
        { 0x1005000, 0xffcdd1d3 }, { 0x1005001, 0xff191c1f }, { 0x1005002, 0xff8a939a },
        { 0x1005004, 0xfff05042 }, { 0x1005006, 0x00000000 },
    };
    for (const auto& [id, argb] : settings)
        EXPECT_EQ (stage.keyboard.findColour (id), juce::Colour (argb)) << std::hex << id;
    // Kept out of the table so that the alpha is derived from 0.2 in the same way as in the
    // setting, rather than written as a rounded byte.
    EXPECT_EQ (stage.keyboard.findColour (0x1005003), redColour.withAlpha (0.2f));
}

// The key is drawn straight into a small white image with the flags given. A pressed key is plain
// red whether hovered or not; a hovered one lays a fifth of red over the dark key, raising its red
// from 25 to about 68.
TEST (Keyboard, BlackKeysAreFlatAndPressedOnesSolidRed)
{
    KeyboardStage stage (984);
    const auto hovered = headerColour.overlaidWith (redColour.withAlpha (0.2f));
    struct Case
    {
        bool down, over;
        juce::Colour expected;
    };
    const Case cases[] = { { false, false, headerColour }, { false, true, hovered }, { true, false, redColour }, { true, true, redColour } };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 20, 30, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::white);
            stage.keyboard.drawBlackNote (37, g, { 2.0f, 0.0f, 16.0f, 28.0f }, c.down, c.over,
                                          stage.keyboard.findColour (juce::MidiKeyboardComponent::blackNoteColourId));
        }
        // Every pixel of the key is the one colour: no bevel, highlight or outline.
        for (int y = 0; y < 28; ++y)
            for (int x = 2; x < 18; ++x)
                ASSERT_EQ (image.getPixelAt (x, y), c.expected) << c.down << c.over << " at " << x << ", " << y;
        // The key covers columns 2 to 17 and rows 0 to 27. One pixel to its left and one below it
        // must stay white, so the drawing keeps to the area it was given.
        EXPECT_EQ (image.getPixelAt (1, 10), juce::Colours::white);
        EXPECT_EQ (image.getPixelAt (10, 29), juce::Colours::white);
    }
}

// Notes are switched on in the shared state and not by mouse, as incoming MIDI would do it.
// Neighbouring keys 38 and 39 are checked as well, so that the red cannot spread beyond the held
// notes.
TEST (Keyboard, KeysHeldInTheStateShowSolidRed)
{
    KeyboardStage stage (984);
    stage.state.noteOn (1, 37, 0.8f); // black
    stage.state.noteOn (1, 40, 0.8f); // white

    juce::Image image (juce::Image::RGB, 984, 42, true);
    juce::Graphics g (image);
    stage.keyboard.paintEntireComponent (g, false);

    const auto colourOf = [&] (int note)
    {
        const auto key = stage.keyboard.getRectangleForKey (note);
        // At 0.4 of its height the sample is on a black key's body, and on the white keys tested
        // the middle column runs clear of their black neighbours there. This is above the area
        // where labels are drawn.
        return image.getPixelAt (pixelIndex (key.getCentreX()), pixelIndex (key.getY() + key.getHeight() * 0.4f));
    };
    EXPECT_EQ (colourOf (37), redColour);
    EXPECT_EQ (colourOf (40), redColour);
    EXPECT_EQ (colourOf (39), headerColour);
    EXPECT_EQ (colourOf (38).getARGB(), 0xffcdd1d3u);
}

TEST (Keyboard, CLabelsAreLeftOutNearTheEdges)
{
    struct Case
    {
        int width, lowest, note;
        bool labelled;
    };
    // Key width 25: a label needs its key's left edge at 20 or more and its right edge at most
    // 15 short of the component's right edge.
    const Case cases[] = {
        { 984, 36, 36, false }, // at the left edge
        { 984, 35, 36, true },  // the same key one key inwards
        { 984, 36, 48, true },  { 984, 36, 38, false }, // not a C
        { 984, 24, 24, false }, { 984, 24, 36, true },
        { 910, 36, 96, false }, // right edge 900 > 910 - 15
        { 920, 36, 96, true },  // right edge 900 <= 905
    };

    for (const auto& c : cases)
    {
        KeyboardStage stage (c.width);
        // Replaces the 36 set by the stage and so moves the keys sideways. Starting at 35 puts one
        // white key before note 36, whose left edge goes from 0 to 25 and passes the minimum of
        // 20.
        stage.keyboard.setLowestVisibleKey (c.lowest);
        const auto text = stage.keyboard.getWhiteNoteText (c.note);
        EXPECT_EQ (text.isNotEmpty(), c.labelled) << c.width << " " << c.lowest << " " << c.note << ": " << text;
        if (c.labelled)
        {
            // The octave number depends on which octave the keyboard gives middle C, so the
            // expected text uses that setting instead of a fixed name.
            EXPECT_EQ (text, juce::MidiMessage::getMidiNoteName (c.note, true, true, stage.keyboard.getOctaveForMiddleC()));
        }
    }
}
} // namespace
