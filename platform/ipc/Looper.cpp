#include "platform/ipc/Looper.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/ipc/CallingIdentity.h"
#include "platform/ipc/Wire.h"
#include "platform/os/LogSink.h"

namespace platform {
namespace {

constexpr int kReplyTimeoutMs = 5000;
constexpr const char* kTag = "ipc";

// Isolated processes run with uids in this range of every user.
bool isIsolatedUid(uid_t uid) {
    uid_t app = uid % 100000;
    return app >= 99000 && app <= 99999;
}

void logErrno(const char* what) {
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s", what, std::strerror(errno));
    logWrite(LOG_PRIO_ERROR, kTag, line);
}

}  // namespace

struct Looper::Worker {
    int epoll = -1;
    size_t channels = 0;  // guarded by the looper's mutex
    ~Worker() {
        if (epoll >= 0) ::close(epoll);
    }
};

struct Looper::Endpoint {
    enum Kind { kListen, kChannel } kind;
    int fd = -1;
    Worker* worker = nullptr;  // the one thread that serves a channel
    std::shared_ptr<Binder> binder;
    bool allowIsolated = false;
    uid_t uid = 0;
    pid_t pid = 0;
    wire::Receiver receiver;
    ~Endpoint() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

bool watch(int epoll, int fd, void* ptr, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = ptr;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

}  // namespace

Looper::Looper() {
    mWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Looper::~Looper() {
    shutdown();
    mEndpoints.clear();
    mWorkers.clear();
    ::close(mWake);
}

void Looper::stop() {
    mStopping = true;
    // Level-triggered and in every set: once written, every thread sees it.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(mWake, &one, sizeof one);
}

void Looper::shutdown() {
    stop();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        threads.swap(mThreads);
    }
    for (auto& t : threads)
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

size_t Looper::channelCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    size_t n = 0;
    for (auto& [p, ep] : mEndpoints) n += ep->kind == Endpoint::kChannel;
    return n;
}

size_t Looper::threadCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mThreads.size();
}

Looper::Worker* Looper::newWorker() {
    auto worker = std::make_unique<Worker>();
    worker->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    watch(worker->epoll, mWake, nullptr, EPOLLIN);
    std::lock_guard<std::mutex> lock(mMutex);
    for (Endpoint* listener : mListeners)
        watch(worker->epoll, listener->fd, listener, EPOLLIN | EPOLLEXCLUSIVE);
    mWorkers.push_back(std::move(worker));
    return mWorkers.back().get();
}

status_t Looper::addChannel(std::unique_ptr<Endpoint> ep) {
    Endpoint* raw = ep.get();
    std::lock_guard<std::mutex> lock(mMutex);
    if (mWorkers.empty()) return NO_INIT;
    Worker* least = mWorkers.front().get();
    for (auto& w : mWorkers)
        if (w->channels < least->channels) least = w.get();
    raw->worker = least;
    if (!watch(least->epoll, raw->fd, raw, EPOLLIN)) return -errno;
    ++least->channels;
    mEndpoints.emplace(raw, std::move(ep));
    return OK;
}

void Looper::remove(Endpoint* ep) {
    std::unique_ptr<Endpoint> gone;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mEndpoints.find(ep);
        if (it == mEndpoints.end()) return;
        ::epoll_ctl(ep->worker->epoll, EPOLL_CTL_DEL, ep->fd, nullptr);
        --ep->worker->channels;
        gone = std::move(it->second);
        mEndpoints.erase(it);
    }
    // The binder may be released here, outside the table lock.
}

status_t Looper::listen(const std::string& path, std::shared_ptr<Binder> binder, bool allowIsolated) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        logWrite(LOG_PRIO_ERROR, kTag, ("socket path too long: " + path).c_str());
        return BAD_VALUE;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -errno;
    // A socket file that nobody answers on is left over from an earlier run.
    int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
        if (::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            ::close(probe);
            ::close(fd);
            logWrite(LOG_PRIO_ERROR, kTag, ("already served: " + path).c_str());
            return -EADDRINUSE;
        }
        ::close(probe);
    }
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), 0666) != 0 || ::listen(fd, 128) != 0) {
        status_t st = -errno;
        logErrno(path.c_str());
        ::close(fd);
        return st;
    }
    auto ep = std::make_unique<Endpoint>();
    ep->kind = Endpoint::kListen;
    ep->fd = fd;
    ep->binder = std::move(binder);
    ep->allowIsolated = allowIsolated;
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& w : mWorkers) watch(w->epoll, fd, ep.get(), EPOLLIN | EPOLLEXCLUSIVE);
    mListeners.push_back(ep.get());
    mEndpoints.emplace(ep.get(), std::move(ep));
    return OK;
}

status_t Looper::offerChannel(std::shared_ptr<Binder> binder, int* peerFd) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -errno;
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    wire::widenSendBuffer(pair[0]);
    wire::widenSendBuffer(pair[1]);
    auto ep = std::make_unique<Endpoint>();
    ep->kind = Endpoint::kChannel;
    ep->fd = pair[0];
    ep->binder = std::move(binder);
    // The peer end can be passed anywhere; what the kernel knows is only
    // who made the pair, which is this process.
    ep->uid = ::getuid();
    ep->pid = ::getpid();
    startThreadPool(1);
    status_t st = addChannel(std::move(ep));
    if (st != OK) {
        ::close(pair[1]);
        return st;
    }
    *peerFd = pair[1];
    return OK;
}

void Looper::startThreadPool(size_t count) {
    std::lock_guard<std::mutex> start(mStartMutex);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mThreads.size() >= count || mStopping) return;
        }
        Worker* worker = newWorker();
        std::lock_guard<std::mutex> lock(mMutex);
        mThreads.emplace_back([this, worker] { serve(worker); });
    }
}

void Looper::joinThreadPool() {
    serve(newWorker());
}

void Looper::serve(Worker* worker) {
    while (!mStopping) {
        epoll_event ev{};
        int n = ::epoll_wait(worker->epoll, &ev, 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            logErrno("epoll_wait");
            return;
        }
        if (n == 0) continue;
        if (!ev.data.ptr) return;  // stop() was called
        auto* ep = static_cast<Endpoint*>(ev.data.ptr);
        if (ep->kind == Endpoint::kListen)
            acceptAll(ep);
        else if (!serveOne(ep))
            remove(ep);
    }
}

void Looper::acceptAll(Endpoint* listener) {
    for (;;) {
        int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN) logErrno("accept");
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            logErrno("SO_PEERCRED");
            ::close(fd);
            continue;
        }
        if (!listener->allowIsolated && isIsolatedUid(cred.uid)) {
            ::close(fd);
            continue;
        }
        wire::widenSendBuffer(fd);
        auto ep = std::make_unique<Endpoint>();
        ep->kind = Endpoint::kChannel;
        ep->fd = fd;
        ep->binder = listener->binder;
        ep->uid = cred.uid;
        ep->pid = cred.pid;
        if (addChannel(std::move(ep)) != OK) logErrno("epoll add");
    }
}

bool Looper::serveOne(Endpoint* ep) {
    wire::Message msg;
    switch (ep->receiver.receive(ep->fd, false, &msg)) {
        case wire::Receiver::kAgain:
            return true;
        case wire::Receiver::kClosed:
            return false;
        case wire::Receiver::kError:
            logWrite(LOG_PRIO_WARN, kTag, "malformed message; channel closed");
            return false;
        case wire::Receiver::kMessage:
            break;
    }
    if (msg.kind != wire::kTransaction) return false;
    Parcel reply;
    status_t st;
    {
        ScopedCallingIdentity identity(ep->uid, ep->pid);
        st = ep->binder->onTransact(msg.code, msg.parcel, &reply, msg.flags);
    }
    msg.parcel.freeData();  // the call's descriptors end with the call
    if (msg.flags & tx::kFlagOneWay) return true;
    return wire::sendMessage(ep->fd, wire::kReply, msg.code, 0, st, reply, kReplyTimeoutMs) == OK;
}

Looper& processLooper() {
    static Looper looper;
    return looper;
}

}  // namespace platform
