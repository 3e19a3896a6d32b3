#pragma once

#include <string>

namespace ondrel
{
// The licence and where the source is, as the programs' --version and the standalone's About box
// say it. The binaries contain JUCE, whose open-source licence is the AGPL version 3, so they are
// conveyed under it; Ondrel's own code may also be used under any later version.
inline std::string licenceNotice (const std::string& version)
{
    return "Copyright 2026 Brindlewerk.\n"
           "License AGPLv3: GNU Affero General Public License, version 3 (Ondrel's own code: version 3\n"
           "or any later version). This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n"
           "The complete source is Ondrel-" + version + "-source.tar.gz, beside the package or archive\n"
           "this copy came from. The licence and the notices of the code and fonts it includes are in\n"
           "/usr/share/doc/ondrel (share/doc/ondrel in the portable archive).\n";
}
} // namespace ondrel
