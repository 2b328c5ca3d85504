#pragma once
#include <string>

#include "library/tags/TagReader.h"

namespace velto {

// The tag texts the library stores: GetTags, with texts that an ID3 frame
// declared Latin-1 but that really hold legacy Chinese or Japanese bytes
// turned back into what was meant.
class TagText {
  public:
    explicit TagText(TagReader& reader) : mReader(reader) {}
    // 1 with the text in value, or 0 when the tag is absent.
    int get(int key, std::string& value);

  private:
    TagReader& mReader;
};

}  // namespace velto
