#pragma once

#include <string>

/** Where the server's files lie: the one configuration point of the server root and the
    addresses and list names built from it.

    The root is an address without a trailing "/": "http://host[:port]" for a web server or
    "file:///folder" for a local copy of the server's tree. Its value is the built-in default,
    the stand-in server on this machine, unless the environment variable named by
    rootVariable holds another one. Any thread.
*/
class ServerPaths
{
public:
    /** The built-in root: the stand-in server's fixed local address. */
    static constexpr const char* defaultRoot = "http://127.0.0.1:38451";

    /** The environment variable that overrides the built-in root. */
    static constexpr const char* rootVariable = "SONORIX_SERVER_ROOT";

    /** The program's root: the environment variable's value when it is set and not blank,
        else the built-in root; read once, at the first call. */
    static const std::string& root();

    /** The root for an override value: the value trimmed of white space and of trailing "/",
        or the built-in root when the value is null or nothing remains. */
    static std::string rootFrom (const char* overrideValue);

    /** The archive folder below a root, with a trailing "/": root + "/archive/SONORIX/". */
    static std::string archiveFolder (const std::string& root);

    /** The folders below the archive folder, each with a trailing "/". */
    static std::string pictureFolder (const std::string& root);      // "ColorSvg/"
    static std::string firmwareFolder (const std::string& root);     // "FirmwareUpdate/"
    static std::string effectModuleFolder (const std::string& root); // "QMFF6/"
    static std::string emulationFolder (const std::string& root);    // "UXA/"

    /** The list names, relative to the archive folder (the emulation list: to the emulation
        folder). */
    static constexpr const char* appVersionList = "AppVersion.lst";
    static constexpr const char* modelVersionList = "ModelVersion6.lst";
    static constexpr const char* midiPortNameList = "SonorixMIDIPortName.json";
    static constexpr const char* serverInfoList = "AllQMF6.lst";
    static constexpr const char* englishNewsList = "news/Sonx3Newsnav_e.txt";
    static constexpr const char* japaneseNewsList = "news/Sonx3Newsnav_j.txt";
    static constexpr const char* emulationList = "EmulatableModel.lst";

    /** A catalogue name or an address tail reduced to a plain file name: the text after its
        last "/" or backslash, without a drive prefix ("C:"); empty for "." and "..". A name
        that is already plain comes back byte-identical. */
    static std::string plainFileName (const std::string& name);

    /** The name of this program's entry in the application-version list. */
    static constexpr const char* ownAppName = "Velmora";
};
