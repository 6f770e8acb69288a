// IPv4 address ranges as people write them for a search, separated by commas, semicolons or
// white space:
//
//   "10.1.3.20"   "10.1.3.20-10.1.3.60"   "10.1.3.20-60"   "10.1.3.0/24"
//
// A prefix of /30 or shorter stands for its hosts (without the network and broadcast address).
// Header-only, so that the library, the core and the front ends read a range the same way and
// refuse it with the same words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nli {

struct AddressRange {
    uint32_t first = 0; // host order
    uint32_t last = 0;
    uint32_t size() const { return last - first + 1; }
    bool operator==(const AddressRange&) const = default;
};

// One search covers at most a /16.
inline constexpr uint32_t kMaxSearchAddresses = 65536;

namespace range_detail {

inline std::optional<uint32_t> number(std::string_view text, uint32_t max) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
}

inline std::optional<uint32_t> address(std::string_view text) {
    uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return std::nullopt;
        auto octet = number(text.substr(0, dot), 255);
        if (!octet) return std::nullopt;
        value = value << 8 | *octet;
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return value;
}

inline bool isSeparator(char c) {
    return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The range one word names; problem says why not.
inline std::optional<AddressRange> range(std::string_view word, std::string& problem) {
    const std::string quoted = "\"" + std::string(word) + "\"";
    problem = quoted + " is not an address range: write a.b.c.d, a.b.c.d-a.b.c.e or a.b.c.d/nn";
    AddressRange r;
    if (size_t slash = word.find('/'); slash != std::string_view::npos) {
        auto base = address(word.substr(0, slash));
        auto bits = number(word.substr(slash + 1), 32);
        if (!base || !bits) return std::nullopt;
        const uint32_t mask = *bits == 0 ? 0 : ~uint32_t{0} << (32 - *bits);
        r = {*base & mask, (*base & mask) | ~mask};
        if (*bits <= 30) r = {r.first + 1, r.last - 1};
    } else if (size_t dash = word.find('-'); dash != std::string_view::npos) {
        auto first = address(word.substr(0, dash));
        std::string_view tail = word.substr(dash + 1);
        auto last = tail.find('.') == std::string_view::npos ? number(tail, 255) : address(tail);
        if (!first || !last) return std::nullopt;
        if (tail.find('.') == std::string_view::npos) *last |= *first & 0xFFFFFF00u;
        if (*last < *first) {
            problem = quoted + " runs backwards: its first address comes after its last";
            return std::nullopt;
        }
        r = {*first, *last};
    } else {
        auto one = address(word);
        if (!one) return std::nullopt;
        r = {*one, *one};
    }
    if (uint64_t{r.last} - r.first + 1 > kMaxSearchAddresses) {
        problem = quoted + " holds " + std::to_string(uint64_t{r.last} - r.first + 1) +
                  " addresses; a search covers at most a /16 (65536 addresses)";
        return std::nullopt;
    }
    if (r.last >= 0xE0000000u || r.first == 0) {
        problem = quoted + " reaches an address no module can have (0.0.0.0, multicast or " +
                  "broadcast addresses from 224.0.0.0 on)";
        return std::nullopt;
    }
    problem.clear();
    return r;
}

} // namespace range_detail

// Every range the text names, in its order; nothing (and why in problem) when a word is not a
// range or all of them together hold more than kMaxSearchAddresses. Empty text is no range.
inline std::optional<std::vector<AddressRange>> parseAddressRanges(std::string_view text,
                                                                   std::string* problem) {
    std::vector<AddressRange> ranges;
    uint64_t total = 0;
    std::string why;
    while (!text.empty()) {
        if (range_detail::isSeparator(text.front())) {
            text.remove_prefix(1);
            continue;
        }
        size_t end = 0;
        while (end < text.size() && !range_detail::isSeparator(text[end]))
            ++end;
        auto r = range_detail::range(text.substr(0, end), why);
        if (!r) {
            if (problem) *problem = why;
            return std::nullopt;
        }
        total += r->size();
        if (total > kMaxSearchAddresses) {
            if (problem)
                *problem = "the ranges hold " + std::to_string(total) +
                           " addresses together; a search covers at most 65536 (a /16)";
            return std::nullopt;
        }
        ranges.push_back(*r);
        text.remove_prefix(end);
    }
    if (problem) problem->clear();
    return ranges;
}

} // namespace nli
