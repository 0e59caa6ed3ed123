// Builds capability tag blocks for tests: [tag][length][data] entries.
#ifndef OXC_TESTS_TAGBLOCK_H
#define OXC_TESTS_TAGBLOCK_H

#include <cstdint>
#include <utility>
#include <vector>

// Joins the pairs in the given order, so {5, {1, 2}} becomes 05 02 01 02. The length is a single
// byte, so keep each entry's data to 255 bytes.
inline std::vector<uint8_t> tagBlock(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& tags) {
    std::vector<uint8_t> block;
    for (const auto& t : tags) {
        block.push_back(t.first);
        block.push_back(static_cast<uint8_t>(t.second.size()));
        block.insert(block.end(), t.second.begin(), t.second.end());
    }
    return block;
}

#endif
