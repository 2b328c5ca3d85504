#pragma once
// The client's event listener as DrmManager sees it; the service supplies
// one that forwards over IPC.
#include "keywarden/DrmTypes.h"

namespace velto {

class IDrmServiceListener {
  public:
    virtual ~IDrmServiceListener() = default;
    virtual int notify(const DrmInfoEvent& event) = 0;
    // False once the client can no longer be reached (it went away or did
    // not answer in time); such a listener gets nothing more.
    virtual bool reachable() const { return true; }
};

}  // namespace velto
