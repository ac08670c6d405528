/*
 * Builds the clipboard's path anew on each call, caching nothing here.
 */
#include "editor/ClipboardFolder.h"

#include "device/AppUtils.h"

juce::File getClipboardFolder()
{
    return AppUtils::GetLibraryFolder().getChildFile ("Clipboard");
}
