/*
 * Carries an import from dropped paths to filled slots. Paths are filtered into files, the files
 * are checked as a group, and run then uploads them in order, counting those that succeeded.
 * Nothing is rolled back: files uploaded before a failure or a stop stay in their slots.
 */
#include "library/ir/IRImport.h"

juce::String IRImportJob::nameFor (size_t i) const
{
    // An entry in names wins even when it is an empty string; the file name is used only past the
    // end of the list.
    if (i < names.size())
        return names[i];

    return i < files.size() ? files[i].getFileNameWithoutExtension() : juce::String();
}

std::vector<juce::File> IRImport::filesOfDrop (const juce::StringArray& paths, int maxCount)
{
    std::vector<juce::File> files;

    // The limit counts paths, not accepted files: with maxCount 2, the paths a.txt, b.wav, c.wav
    // give only b.wav.
    for (int i = 0; i < paths.size() && i < maxCount; ++i)
    {
        const juce::File file (paths[i]);

        if (file.hasFileExtension (".wav"))
            files.push_back (file);
    }

    return files;
}

bool IRImport::allWavFiles (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (!juce::File (path).hasFileExtension (".wav"))
            return false;

    return true;
}

std::vector<IRImport::Refusal> IRImport::check (const std::vector<juce::File>& files)
{
    std::vector<Refusal> refusals;

    for (const auto& file : files)
    {
        const auto problem = WavFileCheck::checkFile (file);

        if (problem != WavFileCheck::Problem::none)
            refusals.push_back ({file, problem});
    }

    return refusals;
}

juce::String IRImport::describe (const std::vector<Refusal>& refusals)
{
    juce::String text = TRANS ("These files were not imported:");

    for (const auto& r : refusals)
        text << "\n" << r.file.getFileName() << ": " << WavFileCheck::describe (r.problem);

    return text;
}

IRImport::Outcome IRImport::run (const IRImportJob& job, LibraryController& controller,
                                 const std::function<bool()>& stopRequested)
{
    Outcome outcome;

    for (size_t i = 0; i < job.files.size(); ++i)
    {
        // An empty function means the job cannot be stopped. The question comes before each
        // upload, so one already under way is completed.
        if (stopRequested && stopRequested())
        {
            outcome.stopped = true;
            break;
        }

        const auto slot = (uint32_t)(job.firstSlot + (int)i) & 0xFFFF;

        if (!controller.uploadImpulseResponse (slot, job.files[i], job.nameFor (i).toStdString()))
        {
            outcome.failed = true;
            break;
        }

        ++outcome.loaded;
    }

    return outcome;
}
