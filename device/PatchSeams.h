#pragma once

#include <cstdint>
#include <functional>

class QmfEffectList;
class QmfEffect;

/** What the patch record and the patch codec ask of the rest of the program: the user
    interface language (answered by the server connection) and a few facts about the
    connected pedal (answered by the device controller).

    Each question is one hook. Its owner installs it once, before the threads that read
    patches start (the server connection and the controller when they are made); tests set
    explicit values and reset them. While a hook is unset, its question gets the answer
    "nothing known", given beside each one below; that is also what the program answers
    before a pedal is connected.

    The getters may be called from any thread; a hook runs on the caller's thread, outside
    any lock of this class. Installing is thread-safe too, but a caller that reads while a
    hook is replaced may still get the old answer.
*/
class PatchSeams
{
public:
    /** The controller's two global settings about category-0x0B effects. */
    struct CategoryRules
    {
        bool categoryRuleA = false; // category-0x0B effects are enabled at all
        bool categoryRuleB = false; // a second active instance is allowed
    };

    //==============================================================================
    /** Installs the language question: true when the user interface is English. */
    static void setIsEnglish (std::function<bool()> hook);

    /** Whether the user interface is English, which picks the comment chunk of a patch
        block. Unset: true (the language is English unless someone says otherwise). */
    static bool isEnglish();

    //==============================================================================
    /** Installs the controller's slot count (11 for the embedded kind, 9 for the other,
        0 while no pedal is connected). */
    static void setEffectSlotCount (std::function<int()> hook);

    /** The number of effect slots of the connected pedal. Unset: 0 (no pedal). */
    static int effectSlotCount();

    //==============================================================================
    /** Installs the controller's mapping from a device unit to the index of the editing
        patch's unit record that covers it. */
    static void setUnitToEffectIndex (std::function<uint8_t (uint8_t unit)> hook);

    /** The effect index of a device unit in the editing patch. Unset: the unit itself
        (what the controller answers without an editing patch). */
    static uint8_t unitToEffectIndex (uint8_t unit);

    //==============================================================================
    /** Installs the controller's category rules (its global settings 10 and 11). */
    static void setCategoryRules (std::function<CategoryRules()> hook);

    /** The category rules in force. Unset: both clear (the settings' state before the
        pedal reports them). */
    static CategoryRules categoryRules();

    //==============================================================================
    /** Installs the controller's list of the connected pedal's effects. */
    static void setEffectList (std::function<QmfEffectList*()> hook);

    /** The controller's effect list, or null. Unset: null (no effects known). */
    static QmfEffectList* effectList();

    //==============================================================================
    /** Installs the controller's built-in descriptor of an empty slot ("Bypass", id 0). */
    static void setBypassEffect (std::function<QmfEffect*()> hook);

    /** The built-in empty-slot descriptor, or null. Unset: null (no descriptor known). */
    static QmfEffect* bypassEffect();

    //==============================================================================
    /** Installs the effect list of the connected pedal's device description (the server's
        model record of the pedal, or of its emulated model); the hook answers null when
        there is no description. */
    static void setDeviceDescriptionEffects (std::function<QmfEffectList*()> hook);

    /** The device description's effect list, or null when there is no description.
        Unset: null. */
    static QmfEffectList* deviceDescriptionEffects();

    //==============================================================================
    /** Unsets every hook. */
    static void resetAll();
};
