#pragma once

#include <csignal>
#include <sys/resource.h>

namespace sonorix::test
{
/** While it lives, no file of the process grows beyond limit bytes: a write past the limit
    fails, wholly or after the bytes that still fit, as on a full disk (the signal such a write
    raises is ignored meanwhile). The limit is the whole process's: test thread only, with no
    other thread writing files. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t limit)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = limit;
        applied = ::setrlimit (RLIMIT_FSIZE, &lowered) == 0;
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    /** Whether the limit is in force. */
    bool applied = false;

private:
    rlimit previous{};
    void (*previousHandler) (int) = nullptr;
};

/** The two ways a full disk refuses a write, as limits for FileSizeLimit: no byte at all, or
    the first bytes and then no more. */
struct FullDisk
{
    const char* what;
    rlim_t room;
};

inline constexpr FullDisk fullDiskCases[] = {
    {"nothing can be written", 0},
    {"the write stops part-way", 40},
};
} // namespace sonorix::test
