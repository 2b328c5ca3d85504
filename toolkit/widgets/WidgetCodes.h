#pragma once
// What widgets, lists and tile pages tell their parents: VM_COMMAND codes
// (the high half of p1) and onNotify codes.
namespace velto {

enum CommandCode : int {
    CMD_CLICK = 0,
    CMD_PRESS = 2,
    CMD_RELEASE = 3,
};

enum NotifyCode : int {
    NM_LIST_CLICK = 1,
    NM_TRACK_CHANGING = 3,
    NM_TRACK_CHANGED = 4,
    NM_IMAGE_CLICK = 4,
    NM_LIST_LONGPRESS = 6,
    NM_TRACK_THUMB = 20,
};

// Swipes travel as VM_COMMAND with this id and a direction code.
constexpr int GESTURE_ID = 0x1000;
enum GestureCommandCode : int {
    GESTURE_CODE_MOVE_LEFT = 1,
    GESTURE_CODE_MOVE_RIGHT = 2,
    GESTURE_CODE_NONE = 3,  // a release that was no swipe
};

// The one timer id widgets use: long press and swipe guards.
constexpr int kWidgetTimerId = 1600;
constexpr int kLongPressMs = 1500;

}  // namespace velto
