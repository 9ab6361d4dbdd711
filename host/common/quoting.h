// Values from outside (arguments, environment variables, the page's address)
// as an error line may show them, whatever bytes they hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nimbrel {

// At most this many bytes of an argument are quoted in an error line.
inline constexpr std::size_t maxQuotedBytes = 200;

// The argument as an error line may show it: in double quotes, with control
// characters (C0, DEL, C1, the bidirectional marks, embeddings, overrides and
// isolates, and the line and paragraph separators),
// bytes that are not UTF-8, quotes and backslashes written as escapes, and
// cut after maxQuotedBytes with "..." after the closing quote.
std::string QuoteArgument(std::string_view argument);

}  // namespace nimbrel
