// The manual names what a player meets: every control of the editor on both pages, every
// parameter with its ID and choices, and every program, numbered as the product numbers them.

#include "Plugin.h"
#include "SculptedEditor.h"

#include <gtest/gtest.h>

namespace
{
// The manual as a reader sees it: tags left out, entities read, every run of spaces one space.
juce::String readableText (const juce::String& html)
{
    juce::String text;
    bool inTag = false;
    for (auto p = html.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '<' || c == '>')
            inTag = c == '<';
        else if (! inTag)
            text += juce::String::charToString (c);
    }
    text = text.replace ("&lt;", "<").replace ("&gt;", ">").replace ("&amp;", "&");
    auto words = juce::StringArray::fromTokens (text, " \n\t", "");
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}

TEST (Manual, NamesEveryControlParameterAndProgram)
{
    const auto html = juce::File (ONDREL_MANUAL).loadFileAsString();
    ASSERT_TRUE (html.isNotEmpty()) << ONDREL_MANUAL;
    const auto text = readableText (html);

    Processor processor;
    Editor editor (processor);
    for (int page = 0; page < 2; ++page)
    {
        for (auto* child : editor.getChildren())
        {
            if (! child->isVisible())
                continue;
            auto* button = dynamic_cast<juce::Button*> (child);
            const auto name = button != nullptr ? button->getButtonText() : child->getName();
            if (name.isNotEmpty())
            {
                EXPECT_TRUE (text.contains (name)) << "the control \"" << name << "\" is not in the manual";
            }
        }
        editor.auxButton.onClick(); // the other page of the bottom strip
    }

    // The picture numbers a parameter's control with its place in the parameter order.
    for (int i = 0; i < numParameters; ++i)
    {
        EXPECT_TRUE (html.contains ("<td class=\"n\">" + juce::String (i + 1) + "</td><td>" + names[i]))
            << names[i] << " is not control " << i + 1 << " of the manual's table";
        EXPECT_TRUE (text.contains (ids[i])) << "the parameter ID " << ids[i] << " is not in the manual";
    }
    for (const auto& choice : processor.parameters.getParameter ("octave")->getAllValueStrings())
        EXPECT_TRUE (text.contains (choice)) << choice.toStdString();

    for (int i = 0; i < processor.getNumPrograms(); ++i)
        EXPECT_TRUE (html.contains ("<td>" + juce::String (i) + "</td><td>" + processor.getProgramName (i) + "</td>"))
            << "the program " << i << " \"" << processor.getProgramName (i) << "\" is not in the manual's table";
}
} // namespace
