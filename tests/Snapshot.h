#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

// With ONDREL_SNAPSHOT_DIR set, rendering tests also write what they painted there as
// NAME.png, so a person can look at the pictures the assertions are about.
inline void saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const char* folder = std::getenv ("ONDREL_SNAPSHOT_DIR");
    if (folder == nullptr || *folder == 0 || ! image.isValid())
        return;

    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (folder));
    dir.createDirectory();
    const auto file = dir.getChildFile (name + ".png");
    file.deleteFile();

    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
