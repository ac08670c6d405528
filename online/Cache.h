#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

/** The on-disk cache of everything fetched from the server: list files, pictures and
    emulation data, so that the program can work offline.

    Static operations only; the folders are the only state. A cached file lies in the base
    folder of its content type, then "cache/", then its name; a name may hold "/" to reach a
    sub-folder ("news/Sonx3Newsnav_e.txt"). A name that would leave the cache folder (an
    empty component, ".", "..", a leading "/", a backslash) is refused: it is never written,
    never found and loads as nothing.

    Every write goes to a temporary file beside the target and then replaces the target by a
    rename, so a reader on another thread sees either the old or the new contents, and a
    write that fails leaves the old file as it was. Writes are serialised by one lock, so one
    name is never written by two threads at once. Any thread.
*/
class Cache
{
public:
    /** Selects the base folder of a cached file. Any other value means AppData. */
    enum ContentType : int
    {
        AppData = 0,     // the application-data folder + "Sonx"
        PatchBackup = 1, // the documents folder + "QORV Sonorix/UXA-3PatchBackup"
        AppData3 = 2     // the application-data folder + "Sonx3"
    };

    /** Stores the text as its UTF-8 bytes followed by one zero byte, replacing an earlier file
        of that name. Creates missing folders. A failure is silent and keeps the earlier file. */
    static void Save (std::string name, const juce::String& text, ContentType type);

    /** Stores the bytes unchanged, replacing an earlier file of that name. An empty block
        stores nothing and leaves an earlier file untouched. A failure is silent and keeps the
        earlier file. */
    static void Save (std::string name, const juce::MemoryBlock& block, ContentType type);

    /** The cached text without its terminating zero byte, read as UTF-8 (Utf8Decoder: an
        invalid byte becomes U+FFFD); an empty text when the file does not exist, is a folder
        or cannot be read. */
    static juce::String Load (std::string name, ContentType type);

    /** Appends the cached file's bytes to the block; true only when the file exists, is not a
        folder and all of it was read. */
    static bool Load (std::string name, juce::MemoryBlock& block, ContentType type);

    /** The cached file exists and is not a folder. */
    static bool Exists (std::string name, ContentType type);

    /** Where the cached file of that name lies, whether it exists or not; a default
        (non-existent) juce::File for a refused name. */
    static juce::File GetFile (std::string name, ContentType type);

    /** The files (not folders) directly in the cache folder of AppData whose names begin with
        the prefix, in the order the folder is read; an empty prefix lists them all. */
    static std::vector<juce::File> List (std::string prefix);

    /** The one writer behind both Save operations: opens a temporary file beside the target
        (creating missing folders), calls the writer with its stream, and replaces the target
        with it when the stream opened and every write succeeded; otherwise the target stays as
        it was. The writer must not be empty. Holds the cache's write lock throughout. */
    static void Write (std::string name, ContentType type, std::function<void (juce::FileOutputStream*)> writer);

    /** The base folder of a content type (the folder that holds "cache/"); see ContentType.
        The folder is not created here. */
    static juce::File GetBaseFolder (ContentType type);

    /** True when the name stays inside the cache folder (see the class comment). */
    static bool IsSafeName (const std::string& name);
};
