/*
 * Collects failure texts in a list and mirrors them to the debug log. An exception is unwrapped to
 * its message and passed through the text overload, so both forms are recorded alike. Access to
 * the list takes errorsLock, while logging happens outside it.
 */
#include "device/ErrorReporter.h"

#include "device/DebugLog.h"

ErrorReporter::~ErrorReporter() = default;

void ErrorReporter::report (const std::string& text)
{
    debugLog ("%s", text.c_str());

    const std::lock_guard<std::mutex> lock (errorsLock);
    errors.push_back (text);
}

void ErrorReporter::report (std::exception_ptr error)
{
    if (error == nullptr)
        return;

    // An exception_ptr gives no access to its message, so the exception is thrown again and caught
    // by its base type.
    try
    {
        std::rethrow_exception (error);
    }
    catch (const std::exception& e)
    {
        report (std::string (e.what()));
    }
}

std::string ErrorReporter::lastError() const
{
    const std::lock_guard<std::mutex> lock (errorsLock);
    return errors.empty() ? std::string ("-") : errors.back();
}

size_t ErrorReporter::errorCount() const
{
    const std::lock_guard<std::mutex> lock (errorsLock);
    return errors.size();
}

std::vector<std::string> ErrorReporter::errorsFrom (size_t first) const
{
    const std::lock_guard<std::mutex> lock (errorsLock);
    // With three texts, first = 1 gives the last two and first = 3 gives none.
    return first < errors.size() ? std::vector<std::string> (errors.begin() + (long)first, errors.end())
                                 : std::vector<std::string>{};
}

void ErrorReporter::clearErrors()
{
    const std::lock_guard<std::mutex> lock (errorsLock);
    errors.clear();
}

void ErrorReporter::printErrors (const std::string& label) const
{
    std::vector<std::string> copy;

    {
        // The lock ends with this scope: a log sink that reads this reporter would otherwise block
        // on it.
        const std::lock_guard<std::mutex> lock (errorsLock);
        copy = errors;
    }

    if (copy.empty())
    {
        debugLog ("%s: no errors", label.c_str());
        return;
    }

    debugLog ("%s errors:", label.c_str());

    for (size_t i = 0; i < copy.size(); ++i)
        debugLog ("\t%d: %s", (int)i, copy[i].c_str());
}
