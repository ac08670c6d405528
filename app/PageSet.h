#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** What the main content may ask of a page beyond being a juce::Component. A page implements
    it when it has something to do at these moments (the editor page); the main content finds
    it with dynamic_cast, so the other pages need not derive from it. Message thread. */
class MainContentPage
{
public:
    virtual ~MainContentPage() = default;

    /** The editor page is shown and the pedal is in its editor mode (EnterEditorPage has
        returned): follow the pedal's editing patch; reselect is true after a page switch and
        false after a reconnection. */
    virtual void followEditingPatch (bool reselect) {}

    /** Another page was shown while a pedal is connected and the pedal has left its editor
        mode: drop the patch selection. */
    virtual void clearPatchSelection() {}
};

/** The pages that the program puts into the main content, made by the program (app/Main.cpp),
    which knows the page classes of the other subsystems. Each factory is called once, on the
    message thread, in the order effect, patch, editor, news, IR; an empty factory (or one that
    returns null) gives the stand-in page, which shows the device-status notice only.

    A page must:
    - be a juce::Component that lays itself out in resized() (the main content gives it
      (0, 98, width, height - 98)) and paints its own device-status notice (it is repainted by
      the main content after Connected and AllInitializing reactions, and should repaint itself on
      other state changes it cares about);
    - never block the message thread on the pedal;
    - implement MainContentPage when it reacts to editor-mode changes (the editor page).
    Only the page on show is a child of the main content; a page is never deleted before the
    main content's destructor, which destroys them in the order IR, news, editor, patch, effect
    after the controller has been shut down. */
struct PageSet
{
    using Factory = std::function<std::unique_ptr<juce::Component>()>;

    Factory effectPage;
    Factory patchPage;
    Factory editorPage;
    /** The news page, given the patch page (the real one: the news page puts downloaded patches
        into its pool; a stand-in when the patch page is missing). */
    std::function<std::unique_ptr<juce::Component> (juce::Component& patchPage)> newsPage;
    Factory irPage;

    /** The program-wide undo history: whether it can undo, and undoing. Empty: Undo stays
        disabled. */
    std::function<bool()> canUndo;
    std::function<void()> undo;
};
