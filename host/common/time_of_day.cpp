/*
 * Parses a time of fixed width: the length and the separators are checked first, then each pair of
 * digits against its limit, and one bad field rejects the whole text.
 */
#include "host/common/time_of_day.h"

namespace nimbrel {

namespace {

// Two digits at text[at], at most `limit`.
std::optional<int> Field(std::string_view text, std::size_t at, int limit) {
  const char tens = text[at], units = text[at + 1];
  if (tens < '0' || tens > '9' || units < '0' || units > '9') return std::nullopt;
  const int value = (tens - '0') * 10 + (units - '0');
  if (value > limit) return std::nullopt;
  return value;
}

}  // namespace

std::optional<LocalTime> ParseTimeOfDay(std::string_view text) {
  // The length is tested first, because the indexes here and in Field go up to text[10] unchecked.
  if (text.size() != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.') return std::nullopt;
  const auto hour = Field(text, 0, 23);
  const auto minute = Field(text, 3, 59);
  const auto second = Field(text, 6, 59);
  const auto hundredth = Field(text, 9, 99);
  if (!hour || !minute || !second || !hundredth) return std::nullopt;
  return LocalTime{*hour, *minute, *second, *hundredth};
}

}  // namespace nimbrel
