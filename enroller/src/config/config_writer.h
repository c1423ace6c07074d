// Writes operator settings into config.xml, keeping everything else the file holds.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum class ConfigWriteOutcome {
    Written,
    NotXml,      // the file is there but not well-formed XML: left as it is
    Unreadable,  // the file is there but could not be read (`reason`: the system's words)
    Unwritable,  // the new file could not be written or put in place (`reason` likewise)
};

// Gives each named var of the settings file (//Data/var[@name=NAME], attribute value) its new
// value (ANSI text, stored as the file's own encoding), adding a var to the Data element where
// none has that name. Every other node of the file (declaration, comments, other elements and
// attributes, the white space between them) stays as it was. A missing file is made with a
// Data element. The file is replaced whole: on any failure it is as it was before the call.
ConfigWriteOutcome WriteConfigValues(const std::string& path,
                                     const std::vector<std::pair<std::string, std::string>>& values,
                                     std::string& reason);
