// Writing a clip file over an existing one (the clipboard's rename does): the new clip replaces
// the old one whole, and a write that the disk refuses, at once or part-way, leaves the old clip
// as it was and no partial file behind.
#include "controller/PatchClip.h"

#include "support/ConnectedController.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

namespace
{
PatchClip clipNamed (const std::string& name, size_t records)
{
    PatchClip clip;
    clip.generationMask = 0x2;
    clip.capabilityMask = 0x1;
    clip.name = name;

    for (size_t i = 0; i < records; ++i)
    {
        clip.slotData.emplace_back (24, true);
        clip.effectIds.push_back (0x01000010u + (uint32_t)i);
    }

    return clip;
}
} // namespace

TEST (ClipFileWrite, ANewClipReplacesTheOldOneAndARefusedWriteLeavesTheOldOneWhole)
{
    auto& sonx = testController();
    const auto folder = juce::File::createTempFile ("clipwrite");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Clip 1_1766800000000.qpcd");

    const auto oldData = clipNamed ("Old", 2).toFileData();
    const auto newClip = clipNamed ("New name", 3);

    // Replacing works as before.
    ASSERT_TRUE (file.replaceWithData (oldData.getData(), oldData.getSize()));
    EXPECT_EQ (sonx.writeClipFile (file, newClip), file);
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written, newClip.toFileData());

    for (const auto& c : fullDiskCases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithData (oldData.getData(), oldData.getSize()));

        {
            const FileSizeLimit limit (c.room);
            ASSERT_TRUE (limit.applied);
            sonx.writeClipFile (file, newClip);
        }

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after)) << "the clip file is still there";
        EXPECT_EQ (after, oldData) << "and holds the old clip whole";
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no partial file is left beside it";
    }

    folder.deleteRecursively();
}
