// The two configuration files a user edits as text: the tidy profiles (7080)
// and the message-id settings (7090).  Each is written from the built-ins when
// it is missing; a reload reads it whole first, so a damaged file is refused
// and changes nothing.
#pragma once

#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "engine/EngineInternal.h"

namespace qve {

struct TidyProfileEntry {
    u16 name, hint;
    std::vector<std::pair<std::string, std::string>> options; // tidy option name, value
};

// 7080 and 7090 as configured, else their files in the options folder.
QString tidyProfilesPath(const OptionSet &opt);
QString messageIdsPath(const OptionSet &opt);

// The profiles in use: read from the file on first use (written from the
// built-ins when missing; the built-ins when it is damaged).
std::vector<TidyProfileEntry> currentTidyProfiles(const OptionSet &opt);
// Reads the profiles file again; -1 and nothing changed when it is damaged.
int reloadTidyProfiles(const OptionSet &opt);
// Parses a profiles file; false (with the line) when it is damaged.
bool parseTidyProfiles(const QString &text, std::vector<TidyProfileEntry> &out, int &badLine);

// Writes the message-id file from the catalogue and `opt` when it is missing;
// false when it cannot be written.
bool ensureMessageIdsFile(const OptionSet &opt);
// Reads the file's type and enabled columns into `opt`; -1 and `opt`
// unchanged when the file is missing or damaged.
int reloadMessageIds(OptionSet &opt);

struct MessageIdInfo {
    int64_t id;
    const char *key;
    int defaultType; // QVE_MSG_*; 0 when the checker decides per message
};
// The engine's own message ids and the HTML checker's.
std::vector<MessageIdInfo> messageCatalogue();

} // namespace qve
