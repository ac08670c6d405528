#include "support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace sonorix::test
{
namespace
{
std::string& homeFolder()
{
    static std::string folder;
    return folder;
}
} // namespace

void TestEnvironment::install()
{
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/sonorix-test-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();

    homeFolder() = pattern;
    const auto tmp = pattern + "/tmp";
    std::filesystem::create_directories (tmp);
    std::filesystem::create_directories (pattern + "/Documents");
    setenv ("HOME", pattern.c_str(), 1);
    setenv ("TMPDIR", tmp.c_str(), 1);
    setenv ("SONORIX_RESOURCES", SONORIX_SOURCE_DIR "/resources", 1);
}

void TestEnvironment::remove()
{
    std::error_code ec;
    if (! homeFolder().empty())
        std::filesystem::remove_all (homeFolder(), ec);
}

const std::string& TestEnvironment::home()
{
    return homeFolder();
}
} // namespace sonorix::test
