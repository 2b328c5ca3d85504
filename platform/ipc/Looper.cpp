#include "platform/ipc/Looper.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/ipc/CallingIdentity.h"
#include "platform/ipc/SharedWindow.h"
#include "platform/ipc/Wire.h"
#include "platform/os/LogSink.h"

namespace platform {
namespace {

constexpr const char* kTag = "ipc";
// How often a serving thread looks for overdue channels and paused listeners.
constexpr int kSweepMs = 100;
// How long a listening socket rests after accept ran out of resources.
constexpr int kAcceptPauseMs = 250;
constexpr status_t kOverLimit = -EUSERS;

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

// At most one line a second of one kind, however often it happens: a peer
// must not be able to fill the log.
class Looper::LogLimiter {
  public:
    void write(int priority, const std::string& line) {
        int64_t now = wire::monotonicMs();
        int64_t last = mLast.load();
        if (now - last < 1000 || !mLast.compare_exchange_strong(last, now)) {
            ++mSuppressed;
            return;
        }
        int more = mSuppressed.exchange(0);
        std::string text = line;
        if (more > 0) text += " (" + std::to_string(more) + " more like it)";
        logWrite(priority, kTag, text.c_str());
    }

  private:
    std::atomic<int64_t> mLast{-1000000};
    std::atomic<int> mSuppressed{0};
};

struct Looper::PendingReply {
    Parcel parcel;
    wire::Outgoing out;
    PendingReply(status_t status, uint32_t code, Parcel&& reply, uint8_t* window)
        : parcel(std::move(reply)), out(wire::kReply, code, 0, status, parcel, window) {}
};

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
    uint64_t id = 0;
    bool counted = false;  // against the connection limits
    wire::Receiver receiver;
    std::unique_ptr<wire::SharedWindow> window;  // offered by the peer, at most once
    bool windowHeld = false;                     // a reply of ours is in it
    int64_t windowHeldSinceMs = 0;
    std::unique_ptr<PendingReply> pending;  // a reply the peer has not taken yet
    int64_t pendingSinceMs = 0;
    bool paused = false;  // a listener resting after accept failed
    int64_t resumeAtMs = 0;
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

Looper::Looper()
    : mAcceptLog(std::make_unique<LogLimiter>()),
      mRefusedLog(std::make_unique<LogLimiter>()),
      mDroppedLog(std::make_unique<LogLimiter>()) {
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
        if (!listener->paused) watch(worker->epoll, listener->fd, listener, EPOLLIN | EPOLLEXCLUSIVE);
    mWorkers.push_back(std::move(worker));
    return mWorkers.back().get();
}

status_t Looper::addChannel(std::unique_ptr<Endpoint> ep, bool counted) {
    Endpoint* raw = ep.get();
    std::lock_guard<std::mutex> lock(mMutex);
    if (mWorkers.empty()) return NO_INIT;
    if (counted) {
        size_t& ofUid = mChannelsPerUid[raw->uid];
        if (mCountedChannels >= mLimits.connections || ofUid >= mLimits.connectionsPerUid) {
            if (ofUid == 0) mChannelsPerUid.erase(raw->uid);
            return kOverLimit;
        }
        ++ofUid;
        ++mCountedChannels;
        raw->counted = true;
    }
    Worker* least = mWorkers.front().get();
    for (auto& w : mWorkers)
        if (w->channels < least->channels) least = w.get();
    raw->worker = least;
    if (!watch(least->epoll, raw->fd, raw, EPOLLIN)) {
        status_t st = -errno;
        if (raw->counted) {
            --mCountedChannels;
            if (--mChannelsPerUid[raw->uid] == 0) mChannelsPerUid.erase(raw->uid);
        }
        return st;
    }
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
        if (ep->counted) {
            --mCountedChannels;
            if (--mChannelsPerUid[ep->uid] == 0) mChannelsPerUid.erase(ep->uid);
        }
        gone = std::move(it->second);
        mEndpoints.erase(it);
    }
    // Outside the table lock: what the object keeps for the channel may
    // take a while to let go, and the binder may be released here.
    ::close(gone->fd);
    gone->fd = -1;
    if (gone->binder) gone->binder->onChannelClosed(gone->id);
}

void Looper::rearm(Endpoint* ep, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = ep;
    ::epoll_ctl(ep->worker->epoll, EPOLL_CTL_MOD, ep->fd, &ev);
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
    ep->id = mNextChannel++;
    startThreadPool(1);
    status_t st = addChannel(std::move(ep), false);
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
    int64_t nextSweep = wire::monotonicMs() + kSweepMs;
    while (!mStopping) {
        epoll_event ev{};
        int timeout = static_cast<int>(std::max<int64_t>(0, nextSweep - wire::monotonicMs()));
        int n = ::epoll_wait(worker->epoll, &ev, 1, timeout);
        if (n < 0 && errno != EINTR) {
            logErrno("epoll_wait");
            return;
        }
        if (n > 0) {
            if (!ev.data.ptr) return;  // stop() was called
            auto* ep = static_cast<Endpoint*>(ev.data.ptr);
            if (ep->kind == Endpoint::kListen)
                acceptAll(ep);
            else if (!serveOne(ep, ev.events))
                remove(ep);
        }
        int64_t now = wire::monotonicMs();
        if (now >= nextSweep) {
            sweep(worker, now);
            resumeListeners(now);
            nextSweep = now + kSweepMs;
        }
    }
}

void Looper::sweep(Worker* worker, int64_t now) {
    std::vector<Endpoint*> overdue, quiet;
    {
        // Only this thread changes its channels' state, so it may look at
        // them here; the lock keeps the table itself steady.
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto& [raw, ep] : mEndpoints) {
            if (ep->kind != Endpoint::kChannel || ep->worker != worker) continue;
            if ((ep->receiver.inProgress() && now - ep->receiver.startedMs() > mLimits.messageDeadlineMs) ||
                (ep->pending && now - ep->pendingSinceMs > mLimits.replyDeadlineMs))
                overdue.push_back(raw);
            else if (ep->windowHeld && !ep->pending && !ep->receiver.inProgress() &&
                     now - ep->windowHeldSinceMs > mLimits.windowHoldMs)
                quiet.push_back(raw);
        }
    }
    for (Endpoint* ep : quiet) {
        // Each channel may hold a reply's worth of our memory in its window;
        // an idle one gives it back.
        ep->window->releaseOutbound();
        ep->windowHeld = false;
    }
    for (Endpoint* ep : overdue) {
        mDroppedLog->write(LOG_PRIO_WARN,
                           "uid " + std::to_string(ep->uid) +
                               (ep->pending ? " did not take its reply" : " did not finish a message") +
                               " in time; channel closed");
        remove(ep);
    }
}

void Looper::pauseListener(Endpoint* listener, int64_t now) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (listener->paused) return;
    // The socket stays readable while its backlog waits, so it leaves every
    // set for a while instead of waking the threads for nothing.
    listener->paused = true;
    listener->resumeAtMs = now + kAcceptPauseMs;
    for (auto& w : mWorkers) ::epoll_ctl(w->epoll, EPOLL_CTL_DEL, listener->fd, nullptr);
}

void Looper::resumeListeners(int64_t now) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (Endpoint* listener : mListeners) {
        if (!listener->paused || now < listener->resumeAtMs) continue;
        listener->paused = false;
        for (auto& w : mWorkers) watch(w->epoll, listener->fd, listener, EPOLLIN | EPOLLEXCLUSIVE);
    }
}

void Looper::acceptAll(Endpoint* listener) {
    for (;;) {
        int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN) return;
            int error = errno;
            mAcceptLog->write(LOG_PRIO_ERROR, std::string("accept: ") + std::strerror(error));
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                pauseListener(listener, wire::monotonicMs());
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
        ep->id = mNextChannel++;
        status_t st = addChannel(std::move(ep), true);
        if (st == kOverLimit)
            mRefusedLog->write(LOG_PRIO_WARN, "refused a connection of uid " + std::to_string(cred.uid) +
                                                  ": too many connections");
        else if (st != OK)
            logErrno("epoll add");
    }
}

bool Looper::serveOne(Endpoint* ep, uint32_t events) {
    if (ep->pending) {
        // Nothing more is read from a peer until it has taken its reply.
        status_t st = ep->pending->out.sendSome(ep->fd);
        if (st == WOULD_BLOCK) return true;
        if (st != OK) return false;
        ep->pending->parcel.freeData();
        ep->pending.reset();
        rearm(ep, EPOLLIN);
        return true;
    }
    wire::Message msg;
    switch (ep->receiver.receive(ep->fd, false, &msg)) {
        case wire::Receiver::kAgain:
            return true;
        case wire::Receiver::kClosed:
            return false;
        case wire::Receiver::kError:
            mDroppedLog->write(LOG_PRIO_WARN,
                               "malformed message from uid " + std::to_string(ep->uid) + "; channel closed");
            return false;
        case wire::Receiver::kMessage:
            break;
    }
    if (msg.kind == wire::kWindow) {
        // A channel has one window for its life: a second one, or one that
        // is not a sealed window of the agreed size, ends the channel.
        if (ep->window) return false;
        ep->window = wire::SharedWindow::adopt(msg.parcel);
        msg.parcel.freeData();
        if (!ep->window) {
            mDroppedLog->write(LOG_PRIO_WARN, "unusable shared window from uid " + std::to_string(ep->uid) +
                                                  "; channel closed");
            return false;
        }
        ep->receiver.setWindow(ep->window->inbound());
        return true;
    }
    if (msg.kind != wire::kTransaction) return false;
    Parcel reply;
    status_t st;
    {
        ScopedCallingIdentity identity(ep->uid, ep->pid, ep->id);
        st = ep->binder->onTransact(msg.code, msg.parcel, &reply, msg.flags);
    }
    msg.parcel.freeData();  // the call's descriptors end with the call
    if (msg.flags & tx::kFlagOneWay) return true;
    // The peer waits for this reply before it sends again, so its window
    // half is free for the reply until then.
    auto pending = std::make_unique<PendingReply>(st, msg.code, std::move(reply),
                                                  ep->window ? ep->window->outbound() : nullptr);
    if (pending->out.inWindow()) {
        ep->windowHeld = true;
        ep->windowHeldSinceMs = wire::monotonicMs();
    }
    status_t sent = pending->out.sendSome(ep->fd);
    if (sent == OK) {
        pending->parcel.freeData();
        return true;
    }
    if (sent != WOULD_BLOCK) return false;
    ep->pending = std::move(pending);
    ep->pendingSinceMs = wire::monotonicMs();
    rearm(ep, EPOLLOUT);
    return true;
}

Looper& processLooper() {
    static Looper looper;
    return looper;
}

}  // namespace platform
