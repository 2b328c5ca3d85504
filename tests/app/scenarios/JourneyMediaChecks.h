#pragma once
// The user journeys' checks, for app_scenario_check: the captured audio
// against the source files, the screen's text record and the library.
//   gapless WAV FILE...          the files, joined without a gap, are in the capture
//   eq WAV SOURCE G0,...,G9 S    untouched, then at least S s through these gains, then untouched
//   stopped WAV SOURCE           the capture ends with the source's start, cut short
//   painted-in-order TEXT...     the screen first drew these texts in this order
//   scan-percent N               the scan showed at least N percentages on the way
//   drawn-between A B TEXT       TEXT was drawn between the log lines with A and then B ("-": the end)
//   not-drawn-between A B TEXT   ... and was not
//   albums-in-order ALBUM...     the library's albums, in the albums screen's order, are these
//   list-size N                  N rows are in the saved now-playing list
// Relative WAV paths are in $SCENARIO_OUT, the text record is
// $SCENARIO_OUT/text.tsv.
#include <string>
#include <vector>

namespace journey {

// 1 passed, 0 failed (reasons printed), -1 not a journey check.
int journeyCheck(const std::vector<std::string>& words);

}  // namespace journey
