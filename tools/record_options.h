// What nimbrel-record is asked for on its command line.
#pragma once

#include <span>
#include <string_view>

#include "host/common/command_line.h"
#include "tools/recorder.h"

namespace nimbrel {

struct RecordRequest {
  RecordOptions record{};
  bool report = false;
  double speed = 1;  // the report's times are divided by it
};

struct RecordCommandLine {
  ParseOutcome outcome;
  RecordRequest request;
};

// The options, checked against each other too: one of --out, --gif, --film,
// --icons and --report is needed, --scene goes with a film, --fps with --film,
// --film-scale with an .mp4 or .webm film and --speed with --report.
RecordCommandLine ParseRecordCommandLine(std::span<const std::string_view> arguments);

}  // namespace nimbrel
