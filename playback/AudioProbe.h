#pragma once
// The stream rate of a file, read from its container without decoding, for
// choosing the output path before the player is built.
namespace velto {

// Sample rate in Hz of the file's audio stream; 0 when it cannot be read.
int probeSampleRate(const char* path);

}  // namespace velto
