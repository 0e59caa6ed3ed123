// Reading the result records of the agent's reports, and writing server texts into a script.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/protocol/ProtocolSupport.h"

namespace agent_test {

// Every result record of a report, in document order, as "<RemoteIDCode> <CommandResult in
// hex>" (with the command type between them when asked for) followed by its Information items
// as " Type=value".
inline std::vector<std::string> ResultTexts(const std::string& param, bool withType = false) {
    std::vector<std::string> texts;
    if (param.empty())
        return texts;
    auto document = protocol_test::ParseXML(param);
    Poco::AutoPtr<Poco::XML::NodeList> records = document->getElementsByTagName("Record");
    for (unsigned long i = 0; i < records->length(); ++i) {
        const auto* record = static_cast<const Poco::XML::Element*>(records->item(i));
        char result[16];
        std::snprintf(result, sizeof result, "0x%08lX",
                      std::stoul(record->getChildElement("CommandResult")->innerText()));
        std::string text = record->getChildElement("RemoteIDCode")->innerText() + " ";
        if (withType)
            text += record->getChildElement("Command")->innerText() + " ";
        text += result;
        for (Poco::XML::Node* child = record->firstChild(); child; child = child->nextSibling()) {
            if (child->nodeName() == "Information")
                text += " " + static_cast<Poco::XML::Element*>(child)->getAttribute("Type") + "=" +
                        child->innerText();
        }
        texts.push_back(text);
    }
    return texts;
}

// A text as the contents of a JSON string (quotes and backslashes escaped, control characters
// as \u escapes).
inline std::string JSONText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace agent_test
