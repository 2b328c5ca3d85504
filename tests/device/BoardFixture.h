#pragma once
// A device manager on a freshly built virtual board: its own device root,
// note store and timing-task manager, a clock that only moves when the
// manager waits, and a journal of every node write and shell command in
// the order the firmware made them.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "device/DeviceManager.h"
#include "device/TempDeviceRoot.h"
#include "platform/os/LogSink.h"
#include "runtime/Message.h"
#include "runtime/MessageQueue.h"
#include "runtime/Note.h"
#include "runtime/TimingTask.h"
#include "sim/board/VirtualBoard.h"

namespace velto::testing {

class Journal {
  public:
    Journal() {
        platform::setLogObserver([this](int, const char*, const char* line) { record(line); });
    }
    ~Journal() { platform::setLogObserver({}); }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Node writes ("/sys/... <- 1") and commands, without the log's prefix.
    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> hold(mMutex);
        return mEntries;
    }
    std::vector<std::string> hardware() {
        std::vector<std::string> out;
        for (const std::string& e : entries())
            if (e.find(" <- ") != std::string::npos || isCommand(e)) out.push_back(e);
        return out;
    }
    bool contains(const std::string& text) {
        for (const std::string& e : entries())
            if (e.find(text) != std::string::npos) return true;
        return false;
    }
    // Events of the test itself (waits), in line with the firmware's.
    void add(const std::string& text) {
        std::lock_guard<std::mutex> hold(mMutex);
        mEntries.push_back(text);
    }
    void clear() {
        std::lock_guard<std::mutex> hold(mMutex);
        mEntries.clear();
    }

  private:
    static bool isCommand(const std::string& e) {
        for (const char* c : {"wait ", "openadb", "sync", "umount ", "mount ", "echo ", "reboot"})
            if (e.rfind(c, 0) == 0) return true;
        return false;
    }
    void record(const char* line) {
        // "function(line) : level : text"
        std::string text = line;
        size_t first = text.find(" : ");
        size_t second = first == std::string::npos ? first : text.find(" : ", first + 3);
        if (second != std::string::npos) text = text.substr(second + 3);
        size_t thread = text.rfind(" ---[");
        if (thread != std::string::npos) text.erase(thread);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        std::lock_guard<std::mutex> hold(mMutex);
        mEntries.push_back(text);
    }
    std::mutex mMutex;
    std::vector<std::string> mEntries;
};

class BoardFixture : public ::testing::Test {
  protected:
    TempDeviceRoot root;
    Note note;
    TimingTaskManger tasks;
    DeviceManager dm;
    Journal journal;
    int virtualMs = 0;

    void SetUp() override { buildBoard({}); }
    void TearDown() override { gMessageQueue().clear(); }

    void buildBoard(const platform::VirtualBoardOptions& options) {
        ASSERT_EQ(platform::VirtualBoard::create(options), 1);
        ASSERT_EQ(note.openPath(root.host("/data/velto/system.db").c_str()), 1);
        dm.setNote(&note);
        dm.setTimingTaskManger(&tasks);
        dm.setSleepFunction([this](int ms) {
            virtualMs += ms;
            journal.add("wait " + std::to_string(ms));
            platform::VirtualBoard::settle();
        });
        gMessageQueue().clear();
        journal.clear();
    }

    std::string node(const char* path) { return platform::VirtualBoard::readNode(path); }

    // Every VM_DEVICECHANGE code queued so far, oldest first; the queue is emptied.
    std::vector<int> postedDeviceChanges() {
        std::vector<int> codes;
        Message m;
        while (gMessageQueue().peekMessage(m))
            if (m.id == VM_DEVICECHANGE) codes.push_back(static_cast<int>(m.p1));
        return codes;
    }

    int noteInt(const char* key, int fallback = -12345) {
        int v = fallback;
        note.getInt(key, &v);
        return v;
    }
};

}  // namespace velto::testing
