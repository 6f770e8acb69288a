/*
 * Lays out a table in two passes: the first measures the widest cell, in characters, of every
 * column but the last, and the second builds each row by padding its cells to those widths plus
 * the gap, then adding the last cell unpadded.
 */
#include "text_table.h"

#include <algorithm>
#include <string_view>

namespace cli {

namespace {

// UTF-8 characters: every byte but the continuation bytes.
size_t characters(std::string_view text) {
    // Counts every byte that is not of the form 10xxxxxx, so "héllo" (six bytes, é being two)
    // counts as 5.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The last cell, its further lines indented to the column it starts in.
std::string lastCell(const std::string& cell, size_t column) {
    std::string out;
    for (char c : cell)
        out += c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, c);
    return out;
}

std::string alignedRow(const TextRow& row, const std::vector<size_t>& width, size_t gap) {
    std::string line;
    size_t column = 0;
    // The last cell is never padded, whatever its width. A row of one cell goes straight to
    // lastCell with column 0.
    for (size_t c = 0; c + 1 < row.size(); ++c) {
        line += row[c] + std::string(width[c] + gap - characters(row[c]), ' ');
        column += width[c] + gap;
    }
    if (!row.empty()) line += lastCell(row.back(), column);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + "\n";
}

} // namespace

std::string AlignedText(const std::vector<TextRow>& rows, size_t gap) {
    std::vector<size_t> width;
    for (const TextRow& row : rows) {
        // Rows may differ in length. Widths grow so that a row of n cells has n-1 measured
        // columns, and a shorter row's last cell starts after its own padded cells.
        if (row.size() > width.size() + 1) width.resize(row.size() - 1, 0);
        for (size_t c = 0; c + 1 < row.size(); ++c)
            width[c] = std::max(width[c], characters(row[c]));
    }
    std::string text;
    for (const TextRow& row : rows)
        text += alignedRow(row, width, gap);
    return text;
}

} // namespace cli
