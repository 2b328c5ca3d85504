#pragma once
// The board's two input devices as the simulator drives them: the key FIFO
// (/dev/input/event1) and the touch FIFO (/dev/input/event0) under the
// device root, carrying the records the board's kernel would send.
//
// The simulator keeps both ends of each FIFO open, so writes never block
// or raise SIGPIPE while no player is running; records left over from a
// player that died are dropped before the next one starts.
#include <cstdint>
#include <string>

namespace velto::sim {

// The panel reports x in 0..854 for the 768 pixels of the screen; the
// firmware scales it with x * 768 / 855. This is the smallest panel value
// that the firmware maps to screenX, so a click lands on the pixel under it.
int panelXForScreenX(int screenX);
int screenXForPanelX(int panelX);

class PanelInput {
  public:
    static constexpr int kPanelWidth = 855;  // panel x runs 0..854
    static constexpr int kScreenWidth = 768;
    static constexpr int kScreenHeight = 1280;

    PanelInput() = default;
    ~PanelInput();
    PanelInput(const PanelInput&) = delete;
    PanelInput& operator=(const PanelInput&) = delete;

    // Creates the FIFOs under the current device root and opens them. False
    // with a message in error on failure.
    bool open(std::string* error);
    void close();

    // Throws away records no player has read yet.
    void drain();

    // EV_KEY press (1) or release (0) of a hardware key, then SYN_REPORT.
    bool key(int code, bool down);

    // One touch report at panel x, screen y. A press starts with BTN_TOUCH
    // and carries the touch-major value the firmware takes as "finger down";
    // a move repeats the position with touch-major; a release is BTN_TOUCH
    // without touch-major.
    enum class Touch { Down, Move, Up };
    bool touch(Touch phase, int panelX, int y);

  private:
    bool write(int fd, const void* records, size_t bytes);
    int mKeys = -1;
    int mTouch = -1;
};

}  // namespace velto::sim
