// printf formatting into a string, for the texts whose wording is a printf pattern ("Error 0x%04X
// in %s!"). The one place the core turns a pattern into a std::string; no length limit.
#pragma once

#include <string>

namespace app {

std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

} // namespace app
