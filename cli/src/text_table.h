// Rows of cells as aligned columns on a terminal: every column but the last is padded to its
// widest cell (counted in characters, not bytes) and `gap` blanks; a line break inside the last
// cell goes on in that cell's column. Trailing blanks are dropped; every row ends with '\n'.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

using TextRow = std::vector<std::string>;

std::string AlignedText(const std::vector<TextRow>& rows, size_t gap);

} // namespace cli
