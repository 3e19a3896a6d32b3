#include "Plugin.h"
#include "ExactMath.h"
#include "SculptedEditor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string_view>

namespace ondrel
{
namespace
{
constexpr double pi = 3.141592653589793;

// Polynomial band-limited step correction around a discontinuity at phase 0.
double blep (double t, double d)
{
    if (d > t)
    {
        const double u = t / d;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - d)
    {
        const double u = (t - 1.0) / d;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

// One-pole smoothing of a float parameter: the difference is formed in float, scaled in double.
void smooth (float& s, float t, double k)
{
    s += static_cast<float> (static_cast<double> (t - s) * k);
}
} // namespace

float Engine::tick()
{
    constexpr int steps = 4;
    const double sr = sampleRate;
    const double osr = 4.0 * sr;
    const double k = 1.0 - exact::exp (-1.0 / (0.004 * osr));
    const double gs = target[0] * 0.001;
    const double cg = 1.0 - exact::exp (-1.0 / (osr * gs));
    const double fmax = std::min (0.44 * sr, 20000.0);
    const double bendRange = (bend < 0.0 && target[13] >= 0.0f) ? target[13] : target[12];
    const double bendSemis = bendRange * bend;
    const double octSemis = (std::round (target[1]) - 1.0f) * 12.0f;
    const bool playing = currentNote >= 0;

    // Only the ladder's input saturation sits on the loop-carried audio path. Pitch, cutoff,
    // envelopes and gains depend on parameters and envelopes alone, so their arguments are
    // worked out for all four steps first, and their library calls are issued next to the ladder
    // of the step before, where the processor overlaps them with it. Every value is still formed
    // by the same operations in the same order as in a plain step-by-step loop.
    double pitchExponent[steps], mix[steps], cutoffBase[steps], intensity[steps], filterVelocityScale[steps], feedback[steps];
    double ampVelocityScale[steps], drive[steps], volumeExponent[steps], filterDecayExponent[steps], ampDecayExponent[steps];

    double pitch = pitchNote;
    for (int j = 0; j < steps; ++j)
    {
        if (gs > 0.0 && playing)
            pitch += (targetNote - pitch) * cg;
        else
            pitch = targetNote;

        smooth (smoothed[14], target[14], k);
        const double semis = ((pitch - 69.0) + octSemis) + bendSemis;
        pitchExponent[j] = (smoothed[14] * 0.01 + semis) / 12.0;

        for (int i = 2; i <= 11; ++i)
            smooth (smoothed[i], target[i], k);

        mix[j] = smoothed[2] * 0.01;
        const double fv = smoothed[7] * 0.01;
        cutoffBase[j] = smoothed[3] * 0.01;
        intensity[j] = smoothed[6];
        filterVelocityScale[j] = fv * velocity + (1.0 - fv);
        feedback[j] = smoothed[4] * 0.0396;
        const double fa = smoothed[9] * 0.01;
        ampVelocityScale[j] = fa * velocity + (1.0 - fa);
        drive[j] = smoothed[10] * 0.01;
        volumeExponent[j] = smoothed[11] / 20.0;
        filterDecayExponent[j] = -6.907755 / (std::max (smoothed[5], 1.0f) * 0.001 * osr);
        ampDecayExponent[j] = -6.907755 / (std::max (smoothed[8], 1.0f) * 0.001 * osr);
    }
    pitchNote = pitch;

    const auto increment = [&] (int j) { return std::min (0.2, 440.0 * exact::exp2 (pitchExponent[j]) / osr); };
    const auto prewarp = [&] (int j, double level)
    {
        const double fc = 20.0 * exact::exp2 (10.0 * (cutoffBase[j] + intensity[j] * level * 0.01 * filterVelocityScale[j]));
        return exact::tan ((fc < 20.0 ? 62.83185307179586 : std::min (fmax, fc) * pi) / osr);
    };

    // The filter envelope as each step sees it, so that every step's cutoff is known in advance.
    double filterLevel[steps];
    for (int j = 0; j < steps; ++j)
    {
        filterLevel[j] = filterEnv;
        filterEnv *= exact::exp (filterDecayExponent[j]);
    }

    double inc = increment (0);
    double g = prewarp (0, filterLevel[0]);
    const double cd = 1.0 - exact::exp (-6.283185307179586 * std::min (0.4 * sr, 18000.0) / osr);
    const double qr = exact::exp (-1.0 / (0.0005 * osr));
    static constexpr double squareLevel[2] = { -1.0, 1.0 };
    double F = lastOutput;

    for (int j = 0; j < steps; ++j)
    {
        const double twice = 2.0 * phase;
        const double x = twice - std::floor (twice);
        const double saw = (2.0 * x - 1.0) - blep (x, inc);
        const double halfInc = inc * 0.5;
        const double shifted = phase + 0.5;
        const double sq = squareLevel[phase < 0.5 ? 1 : 0] + blep (phase, halfInc) - blep (shifted - std::floor (shifted), halfInc);
        const double osc = mix[j] * sq + (1.0 - mix[j]) * saw;
        const double advanced = phase + halfInc;
        phase = advanced - std::floor (advanced);

        // Zero-delay-feedback ladder: the feedback loop is solved for this step.
        const double G = g / (1.0 + g);
        const double G2 = G * G;
        const double G3 = G2 * G;
        const double G4 = G3 * G;
        const double kr = feedback[j];
        const double sigma = (((G * stage[2] + (G3 * stage[0] + G2 * stage[1])) + stage[3]) / (1.0 + g)) * kr;
        double y = exact::tanh (((kr * 0.8 + 1.0) * osc - sigma) / (G4 * kr + 1.0));
        for (double& s : stage)
        {
            const double v = (y - s) * G;
            y = s + v;
            s = y + v;
        }

        // Independent of the ladder above: the next step's pitch and cutoff, and the envelope.
        if (j + 1 < steps)
        {
            inc = increment (j + 1);
            g = prewarp (j + 1, filterLevel[j + 1]);
        }
        const double ampLevel = ampEnv;
        ampEnv *= exact::exp (ampDecayExponent[j]);
        if (! playing)
            ampEnv *= qr;

        const double dry = y * ampLevel * ampVelocityScale[j];
        const double d = drive[j];
        const double out = (1.0 - d) * dry + d * exact::tanh ((d * 24.0 + 1.0) * dry);
        F = exact::exp10 (volumeExponent[j]) * 0.22 * out;

        if (fadePos < 1.0)
        {
            const double p = fadePos;
            F = (F - fadeFrom) * ((3.0 - 2.0 * p) * (p * p)) + fadeFrom;
            fadePos = std::min (p + fadeStep, 1.0);
        }

        decim1 += (F - decim1) * cd;
        decim2 += (decim1 - decim2) * cd;
    }
    lastOutput = F;

    const double R = exact::exp (-50.26548245743669 / sr);
    const double y = (decim2 - dcIn) + R * dcOut;
    dcIn = decim2;
    dcOut = y;

    // The float bound also catches a finite double that would round to an infinite sample.
    if (std::abs (y) <= static_cast<double> (FLT_MAX))
        return static_cast<float> (y);

    resetVoice();
    return 0.0f;
}

void Engine::resetVoice()
{
    std::fill (std::begin (held), std::end (held), false);
    std::fill (std::begin (sustained), std::end (sustained), false);
    pressOrder.fill (0);
    pressCounter = 0;
    currentNote = -1;
    phase = 0.0;
    sustainDown = false;
    smoothedReady = false;
    lastOutput = fadeFrom = ampEnv = filterEnv = 0.0;
    bend = decim1 = decim2 = dcIn = dcOut = 0.0;
    std::fill (std::begin (stage), std::end (stage), 0.0);
    fadePos = 1.0;
}
} // namespace ondrel

namespace
{
// The most recently pressed key that still counts as pressed, or -1.
int newestPressedKey (const ondrel::Engine& e)
{
    int key = -1;
    std::uint64_t newest = 0;
    for (int k = 0; k < 128; ++k)
    {
        if ((e.held[k] || e.sustained[k]) && e.pressOrder[(size_t) k] > newest)
        {
            newest = e.pressOrder[(size_t) k];
            key = k;
        }
    }
    return key;
}

void moveToNewestKey (ondrel::Engine& e)
{
    e.currentNote = newestPressedKey (e);
    if (e.currentNote >= 0)
        e.targetNote = e.currentNote;
}

void noteOn (ondrel::Engine& e, int n, float v)
{
    const bool fresh = e.currentNote < 0;
    e.held[n] = true;
    e.sustained[n] = false;
    e.pressOrder[(size_t) n] = ++e.pressCounter;
    e.currentNote = n;
    e.targetNote = n;
    if (fresh)
    {
        e.pitchNote = n;
        e.ampEnv = 1.0;
        e.filterEnv = 1.0;
        e.velocity = v;
        e.fadeFrom = e.lastOutput;
        e.fadePos = 0.0;
    }
}

void noteOff (ondrel::Engine& e, int n)
{
    e.held[n] = false;
    e.sustained[n] = e.sustainDown;
    if (n == e.currentNote && ! e.sustainDown)
        moveToNewestKey (e);
}

void sustainPedal (ondrel::Engine& e, int value)
{
    e.sustainDown = value >= 64;
    if (e.sustainDown)
        return;
    std::fill (std::begin (e.sustained), std::end (e.sustained), false);
    moveToNewestKey (e);
}

void allNotesOff (ondrel::Engine& e)
{
    std::fill (std::begin (e.held), std::end (e.held), false);
    std::fill (std::begin (e.sustained), std::end (e.sustained), false);
    e.currentNote = -1;
    e.ampEnv = 0.0;
    e.filterEnv = 0.0;
}

// Only complete channel messages with 7-bit data bytes reach the voice; anything longer (SysEx)
// is skipped before a message object could need heap space.
bool isWellFormedChannelMessage (const juce::uint8* data, int numBytes)
{
    if (numBytes < 1 || numBytes > 3 || data[0] < 0x80 || data[0] >= 0xf0)
        return false;
    const int length = juce::MidiMessage::getMessageLengthFromFirstByte (data[0]);
    if (numBytes < length)
        return false;
    for (int i = 1; i < length; ++i)
        if (data[i] >= 0x80)
            return false;
    return true;
}

void handleEvent (ondrel::Engine& e, const juce::MidiMessageMetadata& event)
{
    if (! isWellFormedChannelMessage (event.data, event.numBytes))
        return;

    const juce::MidiMessage m (event.data, event.numBytes, event.samplePosition);
    if (m.isNoteOn (false))
        noteOn (e, m.getNoteNumber(), m.getFloatVelocity());
    else if (m.isNoteOff (true))
        noteOff (e, m.getNoteNumber());
    else if (m.isPitchWheel())
        e.bend = juce::jlimit (-1.0f, 1.0f, (float) (m.getPitchWheelValue() - 8192) * (1.0f / 8192.0f));
    else if (m.isAllSoundOff())
        e.resetVoice();
    else if (m.isAllNotesOff())
        allNotesOff (e);
    else if (m.isController() && m.getControllerNumber() == 64)
        sustainPedal (e, m.getControllerValue());
}

const char* const stateTag = "OndrelState";

const juce::String octaveChoices[] = {
    juce::String (juce::CharPointer_UTF8 ("32\xe2\x80\xb2")),
    juce::String (juce::CharPointer_UTF8 ("16\xe2\x80\xb2")),
    juce::String (juce::CharPointer_UTF8 ("8\xe2\x80\xb2")),
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout Processor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    for (int i = 0; i < numParameters; ++i)
    {
        if (i == 1)
        {
            result.add (std::make_unique<juce::AudioParameterChoice> (
                juce::ParameterID (ids[i], 1), names[i], juce::StringArray (octaveChoices, 3), 1));
            continue;
        }

        float minimum = 0.0f, maximum = 100.0f, interval = 0.01f, skew = 1.0f;
        const char* label = "%";
        float centre = 0.0f;
        switch (i)
        {
            case 0:  label = "ms"; maximum = 2000.0f; centre = 100.0f; break;
            case 5:
            case 8:  label = "ms"; minimum = 1.0f; maximum = 10000.0f; centre = 650.0f; break;
            case 11: label = "dB"; minimum = -60.0f; maximum = 6.0f; break;
            case 12: label = "st"; maximum = 24.0f; interval = 1.0f; break;
            case 13: label = "st"; minimum = -1.0f; maximum = 24.0f; interval = 1.0f; break;
            case 14: label = "ct"; minimum = -100.0f; maximum = 100.0f; break;
            default: break;
        }
        // Puts the centre value at the middle of the knob's travel.
        if (centre > 0.0f)
            skew = -0.6931472f / std::log ((centre - minimum) / (maximum - minimum));

        result.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID (ids[i], 1), names[i],
            juce::NormalisableRange<float> (minimum, maximum, interval, skew, false),
            presets[0].values[i], juce::AudioParameterFloatAttributes().withLabel (label)));
    }
    return result;
}

Processor::Processor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (stateTag), layout())
{
    for (int i = 0; i < numParameters; ++i)
    {
        // JUCE starts a live value at its default unsnapped, and a load that finds the saved value
        // "approximately equal" keeps it: a state saved with a program's glide of 22.6 would reopen as
        // 22.599998 in a new instance. Every later change lands on the grid, so put the default there too.
        auto* parameter = parameters.getParameter (ids[i]);
        parameter->setValueNotifyingHost (parameter->getValue());
        rawParams[(size_t) i] = parameters.getRawParameterValue (ids[i]);
    }
    // Room for more short events in a block than hosts' own MIDI buffers hold.
    shortEvents.ensureSize (8192);
}

Processor::~Processor() = default;

const juce::String Processor::getName() const { return "Ondrel"; }

void Processor::prepareToPlay (double sampleRate, int)
{
    engine.sampleRate = sampleRate;
    engine.fadeStep = 1.0 / (sampleRate * 0.008);
    engine.resetVoice();
    keyboardState.reset();
}

void Processor::releaseResources() {}

void Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    if (panicRequested.exchange (false))
        engine.resetVoice();

    // Only messages of up to three bytes reach the keyboard state and the voice: the keyboard state
    // copies every event it sees into a message object, which takes heap memory for a longer one
    // (SysEx), and the voice ignores those anyway.
    shortEvents.clear();
    for (const auto event : midi)
        if (event.numBytes <= 3)
            shortEvents.addEvent (event.data, event.numBytes, event.samplePosition);

    const int numSamples = buffer.getNumSamples();
    keyboardState.processNextMidiBuffer (shortEvents, 0, numSamples, true);

    for (int i = 0; i < numParameters; ++i)
        engine.target[i] = rawParams[(size_t) i]->load();

    if (! engine.smoothedReady)
    {
        std::copy (std::begin (engine.target), std::end (engine.target), std::begin (engine.smoothed));
        engine.smoothedReady = true;
    }

    float* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();
    float peak = 0.0f;
    int pos = 0;
    const auto renderUntil = [&] (int end)
    {
        for (; pos < end; ++pos)
        {
            const float x = engine.tick();
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][pos] = x;
            peak = std::max (peak, std::abs (x));
        }
    };

    for (const auto event : shortEvents)
    {
        renderUntil (juce::jlimit (0, numSamples, event.samplePosition));
        handleEvent (engine, event);
    }
    renderUntil (numSamples);

    outputPeak.store (peak);
    midi.clear();
}

double Processor::getTailLengthSeconds() const { return 0.01; }
bool Processor::acceptsMidi() const { return true; }
bool Processor::producesMidi() const { return false; }
juce::AudioProcessorEditor* Processor::createEditor() { return new Editor (*this); }
bool Processor::hasEditor() const { return true; }

int Processor::getNumPrograms() { return numPrograms; }
int Processor::getCurrentProgram() { return currentProgram.load(); }

void Processor::setCurrentProgram (int index)
{
    if ((unsigned) index >= (unsigned) getNumPrograms())
        return;

    currentProgram.store (index);
    for (int i = 0; i < numParameters; ++i)
    {
        auto* parameter = parameters.getParameter (ids[i]);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (presets[index].values[i]));
    }

    // The host's program display follows a choice made in the editor. JUCE's client tells the host
    // only when its own record of the program differs, so a host's selection is not sent back.
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

const juce::String Processor::getProgramName (int index)
{
    if ((unsigned) index >= (unsigned) getNumPrograms())
        return {};
    return presets[index].name;
}

void Processor::changeProgramName (int, const juce::String&) {}

void Processor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("program", currentProgram.load(), nullptr);
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
// Whether JUCE's XML parser can safely be given this text. It reads past the end of text that ends
// inside a broken UTF-8 sequence or whose character entities decode to a NUL, and it loops for ever
// on a processing instruction followed by text inside an element. A saved state is plain ASCII
// without entities or any processing instruction but the declaration it starts with, so anything
// else is refused before it reaches the parser.
bool isSafeToParse (const char* data, int length)
{
    const std::string_view whole (data, (size_t) juce::jmax (0, length));
    const auto text = whole.substr (0, whole.find ('\0'));
    if (text.find ("<?", 1) != std::string_view::npos)
        return false;

    return std::all_of (text.begin(), text.end(), [] (char c)
    {
        const auto u = (unsigned char) c;
        return (u >= 0x20 && u < 0x7f && u != '&') || u == '\n' || u == '\r' || u == '\t';
    });
}
} // namespace

void Processor::setStateInformation (const void* data, int sizeInBytes)
{
    // The text getXmlFromBinary would parse: after a marker and a length field, at most that length.
    if (sizeInBytes > 8)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        if (! isSafeToParse (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length)))
            return;
    }

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    // The tag is compared exactly (hasTagName ignores case) and with the constant, not with the live
    // tree, which a restore on another thread may be replacing. A root without children is what
    // the parser makes of a block cut off inside the root's start tag: loading it would reset every
    // value, so it is refused like any other damaged block.
    if (xml == nullptr || xml->getTagName() != stateTag || xml->getNumChildElements() == 0)
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    // A "nan" value would reach the engine as one; without a value the parameter takes its default.
    // The XML may repeat an attribute, and the tree keeps every copy: the first one counts.
    for (auto child : state)
        while (child.hasProperty ("value") && std::isnan ((double) child.getProperty ("value")))
            child.removeProperty ("value", nullptr);

    // Only what a save writes is taken over: the program and, per parameter, the value of the last
    // element that names it (the one the tree's parameters take), as a number. Anything else could
    // come back escaped in the next save, which this loader would then refuse.
    juce::ValueTree clean (state.getType());
    if (state.hasProperty ("program"))
        clean.setProperty ("program", (double) state.getProperty ("program"), nullptr);
    for (auto child : state)
    {
        const auto id = child.getProperty ("id").toString();
        if (parameters.getParameter (id) == nullptr)
            continue;
        auto kept = clean.getChildWithProperty ("id", id);
        if (! kept.isValid())
        {
            kept = juce::ValueTree ("PARAM");
            kept.setProperty ("id", id, nullptr);
            clean.appendChild (kept, nullptr);
        }
        if (child.hasProperty ("value"))
            kept.setProperty ("value", (double) child.getProperty ("value"), nullptr);
        else
            kept.removeProperty ("value", nullptr);
    }
    parameters.replaceState (clean);

    // Read as a double: JUCE's int parsing wraps numbers outside the int range.
    const double program = state.getProperty ("program", 0.0);
    currentProgram.store (program >= 1.0 ? (int) std::min (program, getNumPrograms() - 1.0) : 0);
}

bool Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto main = layouts.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::stereo() || main == juce::AudioChannelSet::mono();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Processor(); }
