#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <vector>

/** Keeps the texts of the failures that an object of the protocol layer met, oldest first.

    Base of the commands, the command manager, the MIDI manager, the device part and the
    server connection. Every recorded text also goes to the debug log. Any thread may report
    and read; the list is guarded by a lock of its own that is never held while another lock
    is taken or while the debug log is written.

    Copying an object gives it an empty list of its own: failures belong to the object that
    met them.
*/
class ErrorReporter
{
public:
    ErrorReporter() = default;

    /** A copy starts with an empty list. */
    ErrorReporter (const ErrorReporter&) noexcept {}

    /** Assignment leaves both lists as they are. */
    ErrorReporter& operator= (const ErrorReporter&) noexcept { return *this; }

    virtual ~ErrorReporter();

    /** Writes the text to the debug log (as text, never as a format) and appends it to the list. */
    void report (const std::string& text);

    /** Records the what() text of a standard exception as report (text) does. A null pointer
        records nothing; an exception of any other type is rethrown to the caller. */
    void report (std::exception_ptr error);

    /** The newest recorded text, or "-" when the list is empty. */
    std::string lastError() const;

    /** The number of texts in the list. */
    size_t errorCount() const;

    /** The texts from index first on, oldest first (none when first is past the end). */
    std::vector<std::string> errorsFrom (size_t first) const;

    /** Empties the list. */
    void clearErrors();

    /** Writes the list to the debug log under the given label: "<label>: no errors" for an empty
        list, otherwise "<label> errors:" and one line "\t<index>: <text>" per entry, from 0. */
    void printErrors (const std::string& label) const;

private:
    mutable std::mutex errorsLock;
    std::vector<std::string> errors;
};
