/*
 * Wraps pthreads so that a handle holds at most one unjoined thread and gives it up through
 * join(), detach() or the destructor. A callable is moved to the heap and passed as the argument
 * of runFunction, which deletes it after the call. mStarted is a plain bool, so threads sharing
 * one handle need their own locking.
 */
#include "runtime/Thread.h"

#include <cstring>
#include <memory>

namespace velto {
namespace {

void* runFunction(void* arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

}  // namespace

Thread::~Thread() {
    // Detaching changes nothing for a running thread but lets the system
    // reclaim it when it ends, instead of leaving an unjoinable zombie.
    if (mStarted) pthread_detach(mHandle);
}

int Thread::start(Routine routine, void* argument) {
    if (mStarted) join();
    int rc = pthread_create(&mHandle, nullptr, routine, argument);
    mStarted = rc == 0;
    return rc;
}

int Thread::start(std::function<void()> body) {
    auto* heap = new std::function<void()>(std::move(body));
    int rc = start(runFunction, heap);
    // After a failure no thread exists to take ownership; after success the callable may already
    // be gone and must not be touched.
    if (rc != 0) delete heap;
    return rc;
}

int Thread::join() {
    if (!mStarted) return -1;
    mStarted = false;
    return pthread_join(mHandle, nullptr) == 0 ? 0 : -1;
}

int Thread::detach() {
    if (!mStarted) return -1;
    mStarted = false;
    return pthread_detach(mHandle) == 0 ? 0 : -1;
}

int Thread::startDetached(Routine routine, void* argument) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t handle;
    int rc = pthread_create(&handle, &attr, routine, argument);
    pthread_attr_destroy(&attr);
    return rc;
}

int Thread::startDetached(std::function<void()> body) {
    auto* heap = new std::function<void()>(std::move(body));
    int rc = startDetached(runFunction, heap);
    if (rc != 0) delete heap;
    return rc;
}

void Thread::setCurrentName(const char* name) {
    char cut[16] = {};
    // Copies at most 15 characters, so the zeroed last byte ends the string.
    std::strncpy(cut, name ? name : "", sizeof cut - 1);
    pthread_setname_np(pthread_self(), cut);
}

}  // namespace velto
