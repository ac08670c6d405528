#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The options of the program's settings file: the framework's properties file named
    "QORV Sonorix.settings", stored as XML, per user, saved 3000 ms after the last change.

    On Linux it lies in the user's application-data folder under "Application Support",
    the same place below that folder that the file has below the Library folder on macOS,
    and the same tree as the legacy data folder (AppUtils::GetLegacyFolder). */
juce::PropertiesFile::Options getAppPropertiesOptions();

/** The process-wide settings object, created with the options above on first use and
    ready to read at once (its files are opened when it is created, so readers on any
    thread never race to open them). Its user settings hold "language",
    "notifyNewFirmware" and "notifyNewApp".

    The object lives until the process ends. The application saves and closes its files at
    shutdown (closeFiles()); a value changed afterwards is saved when the process ends.
    Any thread may read and write values: the framework's property set guards them. */
juce::ApplicationProperties& getAppProperties();
