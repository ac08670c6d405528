/*
 * Cleans an optional environment override into a server root and appends fixed folder names to it.
 * The builders join text unchecked, so they need a root without a trailing slash, as rootFrom
 * returns it. The four subfolders extend archiveFolder, so a change there moves them all.
 */
#include "online/ServerPaths.h"

#include <cctype>
#include <cstdlib>

const std::string& ServerPaths::root()
{
    static const std::string configured = rootFrom (std::getenv (rootVariable));
    return configured;
}

std::string ServerPaths::rootFrom (const char* overrideValue)
{
    std::string value = overrideValue != nullptr ? overrideValue : "";

    while (!value.empty() && std::isspace ((unsigned char)value.back()))
        value.pop_back();
    size_t first = 0;
    while (first < value.size() && std::isspace ((unsigned char)value[first]))
        ++first;
    value.erase (0, first);

    while (!value.empty() && value.back() == '/')
        value.pop_back();

    return value.empty() ? std::string (defaultRoot) : value;
}

std::string ServerPaths::archiveFolder (const std::string& root)
{
    return root + "/archive/SONORIX/";
}

std::string ServerPaths::pictureFolder (const std::string& root)
{
    return archiveFolder (root) + "ColorSvg/";
}

std::string ServerPaths::firmwareFolder (const std::string& root)
{
    return archiveFolder (root) + "FirmwareUpdate/";
}

std::string ServerPaths::effectModuleFolder (const std::string& root)
{
    return archiveFolder (root) + "QMFF6/";
}

std::string ServerPaths::emulationFolder (const std::string& root)
{
    return archiveFolder (root) + "UXA/";
}

std::string ServerPaths::plainFileName (const std::string& name)
{
    auto plain = name.substr (name.find_last_of ("/\\") == std::string::npos ? 0 : name.find_last_of ("/\\") + 1);
    // A prefix survives the cut only when no separator follows it: "C:a.bin" becomes "a.bin" here.
    if (plain.size() >= 2 && plain[1] == ':' && std::isalpha ((unsigned char)plain[0]))
        plain.erase (0, 2);
    // Checked last, because "C:.." turns into ".." only above.
    if (plain == "." || plain == "..")
        plain.clear();
    return plain;
}
