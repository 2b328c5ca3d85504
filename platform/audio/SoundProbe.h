#pragma once
// When sound first reached an output: the moment the players handed an
// output the first block with a sample that is not silence, after the probe
// was armed. For measuring how soon an action is heard (benchmarks).
#include <cstddef>
#include <cstdint>

namespace platform::audio {

// Forgets an earlier moment and watches the blocks from now on.
void armSoundProbe();
// Steady-clock microseconds (time since the clock's epoch) of that block,
// or -1 while nothing audible was written since armSoundProbe().
int64_t soundProbeMicros();

// Called by the players with each block just before the output takes it.
void noteBlockForSoundProbe(const uint8_t* bytes, size_t size);

}  // namespace platform::audio
