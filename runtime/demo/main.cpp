// veltoruntime --root DIR [--self-test] [--run-ms N]
//
// Starts the application base on a device root: the timer thread, key
// repeat, the hot-plug listener and the main loop, logging every message it
// dispatches. With --self-test it pushes a one-second key press into the key
// repeat task and sends a memory-card uevent to the socket under the root,
// and exits 0 once both arrived as they should (1 otherwise).
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/os/DeviceRoot.h"
#include "platform/os/UeventSource.h"
#include "runtime/Desktop.h"
#include "runtime/KeyTimingTask.h"
#include "runtime/Log.h"
#include "runtime/MessageQueue.h"
#include "runtime/Time.h"
#include "runtime/demo/DemoParty.h"

namespace {

const char kCardEvent[] =
    "add@/devices/ff520000.rksdmmc/mmc_host/mmc1/mmc1:aaaa/block/mmcblk1/mmcblk1p1\0"
    "ACTION=add\0DEVPATH=/devices/ff520000.rksdmmc/mmc_host/mmc1/mmc1:aaaa/block/mmcblk1/mmcblk1p1\0"
    "SUBSYSTEM=block\0DEVNAME=mmcblk1p1";

int usage() {
    std::fprintf(stderr, "usage: veltoruntime --root DIR [--self-test] [--run-ms N]\n");
    return 2;
}

void makeFolders(const std::string& root) {
    for (const char* sub : {"", "/data", "/dev", "/sys", "/sys/power"}) ::mkdir((root + sub).c_str(), 0755);
    // The board has these nodes; a fresh demo root gets empty stand-ins.
    for (const char* node : {"/sys/power/wake_lock", "/sys/power/wake_unlock"}) {
        if (FILE* f = std::fopen((root + node).c_str(), "a")) std::fclose(f);
    }
}

// A press held for a second, as the key reader would push it, then the card.
void selfTestInputs() {
    velto::sleepMs(100);
    velto::KeyTimingTask& keys = velto::gDesktop().keyTimingTask();
    keys.push(velto::KEY_CODE_VOLUMEUP | velto::KeyTimingTask::kPressBit);
    velto::sleepMs(1000);
    keys.push(velto::KEY_CODE_VOLUMEUP);
    if (platform::sendUevent(kCardEvent, sizeof kCardEvent - 1) != 0) VLOGE("could not send the uevent");
}

bool selfTestPassed(const veltodemo::DemoParty::Seen& s) {
    if (s.deviceCode != 1 || s.deviceDetail != 0x101) return false;
    if (s.keyStates.size() < 3 || s.keyStates.front() != 1) return false;
    for (size_t i = 1; i + 1 < s.keyStates.size(); ++i) {
        if (!(s.keyStates[i] & 1) || s.keyStates[i] < 300) return false;
    }
    uint32_t release = s.keyStates.back();
    return (release & 1) == 0 && release >= 900;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    bool selfTest = false;
    long runMs = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--root" && i + 1 < argc)
            root = argv[++i];
        else if (a == "--self-test")
            selfTest = true;
        else if (a == "--run-ms" && i + 1 < argc)
            runMs = std::atol(argv[++i]);
        else
            return usage();
    }
    if (root.empty() || root == "/") return usage();  // the demo never runs on the board's own root
    makeFolders(root);
    platform::setDeviceRoot(root);

    // Signals end the loop from a thread of their own: posting is not async-signal-safe.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        velto::gMessageQueue().postMessage(nullptr, velto::VM_QUIT, 0, 0);
    }).detach();

    static veltodemo::DemoView view;
    static veltodemo::DemoStack stack(&view);
    static veltodemo::DemoParty party;
    velto::gDesktop().setViewStack(&stack);
    party.wakeLock("velto");
    party.initialize();
    VLOGI("veltoruntime running on %s", root.c_str());

    velto::gDesktop().setTimer(&view, 1, 1000);
    if (selfTest) {
        std::thread(selfTestInputs).detach();
        std::thread([] {
            // Finish as soon as everything arrived; give up after 5 s.
            for (int i = 0; i < 500; ++i) {
                velto::sleepMs(10);
                if (selfTestPassed(party.seen())) {
                    velto::gMessageQueue().postMessage(nullptr, velto::VM_QUIT, 0, 0);
                    return;
                }
            }
            velto::gMessageQueue().postMessage(nullptr, velto::VM_QUIT, 1, 0);
        }).detach();
    } else if (runMs >= 0) {
        std::thread([runMs] {
            velto::sleepMs(static_cast<uint32_t>(runMs));
            velto::gMessageQueue().postMessage(nullptr, velto::VM_QUIT, 0, 0);
        }).detach();
    }

    int result = party.messageAndRenderLoop(nullptr);
    velto::gDesktop().stop();
    velto::gDesktop().killTimers(&view);
    party.wakeUnlock("velto");
    if (selfTest) {
        veltodemo::DemoParty::Seen s = party.seen();
        std::printf("self-test: %zu key reports, device change %d detail 0x%x: %s\n", s.keyStates.size(),
                    s.deviceCode, s.deviceDetail, result == 0 ? "passed" : "FAILED");
    }
    VLOGI("veltoruntime leaving with %d", result);
    std::fflush(nullptr);
    // Threads of the readers may still block on their devices: leave without
    // running static destructors under them.
    std::_Exit(result);
}
