#include "runtime/ViewBase.h"

#include "runtime/MessageQueue.h"

namespace velto {

int ViewBase::onDestroy() {
    if (ViewBase* parent = parentView())
        gMessageQueue().postMessage(parent, VM_CHILDDESTROY, reinterpret_cast<intptr_t>(this), 0);
    return -1;
}

}  // namespace velto
