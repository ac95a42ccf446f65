#pragma once

#include <string>
#include <vector>

namespace kestrune {

// One label–value line of a metadata listing; both texts are shown as they stand.
struct ZorvaneMetadataRow {
    // The label, "-", then the value: unique enough within one section.
    std::string id;
    std::string label;
    std::string value;

    ZorvaneMetadataRow() = default;
    ZorvaneMetadataRow(std::string label, std::string value)
        : id(label + "-" + value), label(std::move(label)), value(std::move(value)) {}

    bool operator==(const ZorvaneMetadataRow&) const = default;
};

// A titled group of rows; its id is its title. Plain strings only, so sections built on a worker
// can be handed to the main thread as they are.
struct ZorvaneMetadataSection {
    std::string id;
    std::string title;
    std::vector<ZorvaneMetadataRow> rows;

    ZorvaneMetadataSection() = default;
    ZorvaneMetadataSection(std::string title, std::vector<ZorvaneMetadataRow> rows)
        : id(title), title(std::move(title)), rows(std::move(rows)) {}

    bool operator==(const ZorvaneMetadataSection&) const = default;
};

}  // namespace kestrune
