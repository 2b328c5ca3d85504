#pragma once
// The client's event listener as DrmManager sees it; the service supplies
// one that forwards over IPC.
#include "keywarden/DrmTypes.h"

namespace velto {

class IDrmServiceListener {
  public:
    virtual ~IDrmServiceListener() = default;
    virtual int notify(const DrmInfoEvent& event) = 0;
};

}  // namespace velto
