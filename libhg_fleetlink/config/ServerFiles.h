// The files that name the agent's server and its registration, read as a start reads them.
#pragma once

namespace hg {
namespace fleetlink {
namespace config {

struct ServerFiles {
    // Connection.xml was read and nothing that steers the agent was refused: the agent goes on
    // to register (or, with a PC code, to report).
    bool usable = false;
    // Connection.xml was read (config.xml then was too).
    bool connectionRead = false;
    // config.xml was read, with the connection code of Connection.xml.
    bool registered = false;
};

// Reads Proxy.xml, Connection.xml and then config.xml (where the settings name them) into
// their process-wide records, each logging what it found. Where detail_config.xml, Proxy.xml
// or config.xml was refused as one that another user could have written, the agent stays as
// without Connection.xml until the file is mended; without the settings file meant, the files
// it names are not even looked at.
ServerFiles ReadServerFiles();

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
