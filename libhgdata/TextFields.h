// Records made only of optional texts, one child element each, written in a fixed order.
#pragma once

#include <string>

#include <hg/DataObject.h>

namespace hg {

// Ties a child element's name to the member holding its text. Giving both functions below the same
// table keeps reading and writing in step.
template <typename Record>
struct TextField {
    std::string element;
    property<std::string> Record::*member;
};

// N is deduced from the table. A field whose element is missing has its flag cleared, and the
// result is still true.
template <typename Record, size_t N>
bool parseTextFields(Record& record, XMLElement element, const std::string& rootName,
                     const TextField<Record> (&fields)[N]) {
    if (element.elementName() != rootName) {
        return false;
    }
    record.parseVersionAttribute(element);
    for (const TextField<Record>& field : fields) {
        element.getStringValue(field.element, record.*field.member);
    }
    return true;
}

template <typename Record, size_t N>
XMLElement appendTextFields(const Record& record, XMLNode& parent, const std::string& rootName,
                            const TextField<Record> (&fields)[N]) {
    XMLElement root = record.appendRootXMLElement(rootName, parent);
    if (!root.isValid()) {
        return root;
    }
    record.appendVersionAttribute(root);
    // Table order is output order. Unset texts are skipped, while a set but empty one still gets
    // its element.
    for (const TextField<Record>& field : fields) {
        root.appendChildString(field.element, record.*field.member, false);
    }
    return root;
}

}  // namespace hg
