/*
 * Feeds key and touch reports into two FIFOs under the device root. open must succeed before key
 * or touch can deliver; until then write sees a descriptor of -1 and returns false. Each report is
 * put together in memory, ended by a sync record and handed over in one write. The two x
 * conversions stand apart from the class: touch takes an x already in panel units.
 */
#include "sim/core/PanelInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/os/DeviceRoot.h"
#include "platform/os/InputSource.h"

namespace velto::sim {
namespace {

constexpr const char* kTouchDevice = "/dev/input/event0";
constexpr const char* kKeyDevice = "/dev/input/event1";
constexpr uint16_t kBtnTouch = 330;
constexpr uint16_t kAbsTouchMajor = 48;
constexpr uint16_t kAbsX = 53;
constexpr uint16_t kAbsY = 54;
constexpr int kTouchMajor = 12;

platform::InputEvent record(uint16_t type, uint16_t code, int32_t value) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return {uint32_t(ts.tv_sec), uint32_t(ts.tv_nsec / 1000), type, code, value};
}

int openFifo(const char* device, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(platform::devicePath("/dev/input"), ec);
    if (platform::makeInputFifo(device) != 0) {
        if (error) *error = "cannot create the input FIFO " + platform::devicePath(device);
        return -1;
    }
    // Opening for reading and writing makes this process a reader too, so the open does not wait
    // for a player. With O_NONBLOCK a full FIFO makes a write fail instead of stalling the
    // simulator.
    int fd = ::open(platform::devicePath(device).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && error) *error = "cannot open " + platform::devicePath(device) + ": " + std::strerror(errno);
    return fd;
}

void drainFd(int fd) {
    char buffer[4096];
    // On an empty FIFO the nonblocking read fails and ends the loop.
    while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

// For screenX 1 this gives (855 + 767) / 768 = 2, which screenXForPanelX turns back into 1536 /
// 855 = 1; panel value 1 would give 0. Clamping the input keeps the result within 0 to 854.
int panelXForScreenX(int screenX) {
    if (screenX <= 0) return 0;
    if (screenX >= PanelInput::kScreenWidth - 1) screenX = PanelInput::kScreenWidth - 1;
    // ceil(screenX * 855 / 768): the first panel value whose truncated
    // scaling reaches screenX.
    return (screenX * PanelInput::kPanelWidth + PanelInput::kScreenWidth - 1) / PanelInput::kScreenWidth;
}

int screenXForPanelX(int panelX) {
    return panelX * PanelInput::kScreenWidth / PanelInput::kPanelWidth;
}

PanelInput::~PanelInput() {
    close();
}

bool PanelInput::open(std::string* error) {
    // Opening again must not leak the earlier descriptors.
    close();
    mTouch = openFifo(kTouchDevice, error);
    if (mTouch < 0) return false;
    mKeys = openFifo(kKeyDevice, error);
    if (mKeys < 0) {
        close();
        return false;
    }
    return true;
}

void PanelInput::close() {
    if (mKeys >= 0) ::close(mKeys);
    if (mTouch >= 0) ::close(mTouch);
    // Makes a second close, such as the destructor's, do nothing; a stale number could by then
    // belong to another file.
    mKeys = mTouch = -1;
}

void PanelInput::drain() {
    drainFd(mKeys);
    drainFd(mTouch);
}

bool PanelInput::write(int fd, const void* records, size_t bytes) {
    if (fd < 0) return false;
    // One report is far below PIPE_BUF, so it lands whole or not at all.
    ssize_t n = ::write(fd, records, bytes);
    return n == ssize_t(bytes);
}

bool PanelInput::key(int code, bool down) {
    platform::InputEvent events[2] = {record(platform::EV_KEY_TYPE, uint16_t(code), down ? 1 : 0),
                                      record(platform::EV_SYN_TYPE, 0, 0)};
    return write(mKeys, events, sizeof events);
}

bool PanelInput::touch(Touch phase, int panelX, int y) {
    std::vector<platform::InputEvent> events;
    if (phase == Touch::Down) events.push_back(record(platform::EV_KEY_TYPE, kBtnTouch, 1));
    // A release leaves panelX and y unused.
    if (phase == Touch::Up) {
        events.push_back(record(platform::EV_KEY_TYPE, kBtnTouch, 0));
    } else {
        events.push_back(record(platform::EV_ABS_TYPE, kAbsTouchMajor, kTouchMajor));
        events.push_back(record(platform::EV_ABS_TYPE, kAbsX, panelX));
        events.push_back(record(platform::EV_ABS_TYPE, kAbsY, y));
    }
    events.push_back(record(platform::EV_SYN_TYPE, 0, 0));
    return write(mTouch, events.data(), events.size() * sizeof(platform::InputEvent));
}

}  // namespace velto::sim
