#pragma once

#include "controller/EffectUpdateInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

/** The main content's decisions, apart from its components: the pages, what a page switch
    tells the pedal, the report of updated effects, the busy indicator's place and which
    commands are enabled. Pure functions; any thread. */
namespace MainContentRules
{
/** The pages, as the navigation bar numbers its tabs. */
enum Page : int
{
    effectPage = 0,
    patchPage = 1,
    editorPage = 2,
    newsPage = 3,
    irPage = 4,
    pageCount = 5
};

/** The screen number that showing the page announces to the pedal (8 effect, 9 patch, 11 IR);
    0 for the editor and news pages, which announce none. */
int appScreenFor (int page);

/** The report of updated effects: the text and the dialog's height. */
struct EffectsReport
{
    juce::String text;
    int height = 124;
};

/** One line pair per record for 1 to 10 records, else the count ("11 Effects were
    successfully updated."); translate is applied to the fixed sentence. */
EffectsReport effectsReport (const std::vector<EffectUpdateInfo>& updates);

/** The busy indicator's top-left corner in a main content of width x height. */
juce::Point<int> busyIndicatorPosition (int width, int height);

/** Whether the command is enabled: the device commands for the interface kind only, Undo on
    the patch page while the undo history can undo, the others always. */
bool isCommandEnabled (juce::CommandID command, uint32_t deviceWord, int shownPage, bool canUndo);
} // namespace MainContentRules
