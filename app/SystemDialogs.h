/*
 * Declares views whose children are built in onCreate(), not in the constructor, so the button,
 * slider and status bar pointers stay null until it has run. MessageView and SDInsertView also
 * need their text chosen, through setMessageId() and setSlot(), as both start with id 0.
 * MessageView keeps its answer in result(), while SDInsertView and LockView act on the Player
 * directly.
 */
#pragma once
// The views the application puts over any screen: the modal yes/no box, the
// card-inserted prompt, the power-off picture and the lock screen.
#include "toolkit/View.h"
#include "toolkit/widgets/Trackbar.h"

namespace velto {

// Only pointers to these two are kept here, so a declaration is enough; Trackbar is a base class
// and needs its full header.
class Button;
class Statusbar;

class MessageView : public View {
  public:
    static constexpr int kYes = 2;
    static constexpr int kNo = 3;

    MessageView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~MessageView() override;

    int onCreate() override;
    int onCommand(int id, int code, ViewBase* sender) override;
    int onDestroy() override;
    int onDraw() override;

    void setMessageId(int id) { mMessageId = id; }
    int messageId() const { return mMessageId; }
    int result() const { return mResult; }
    Button* yesButton() const { return mYes; }
    Button* noButton() const { return mNo; }

  private:
    int mMessageId = 0;
    // A box destroyed without a click on yes answers no.
    int mResult = kNo;
    Button* mYes = nullptr;
    Button* mNo = nullptr;
    // Set once VM_QUIT is posted, so a repeated onDestroy() does not post it again.
    bool mQuitPosted = false;
};

class SDInsertView : public View {
  public:
    static constexpr int kYes = 40;
    static constexpr int kNo = 41;

    SDInsertView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);

    int onCreate() override;
    int onCommand(int id, int code, ViewBase* sender) override;
    int onDraw() override;

    void setSlot(int index);
    int slot() const { return mSlot; }
    int messageId() const { return mMessageId; }
    // The storage root the prompt offers to scan.
    const char* scanRoot() const;

  private:
    // Anything but 1, including this start value, makes scanRoot() return the internal storage.
    int mSlot = -1;
    int mMessageId = 0;
    Button* mYes = nullptr;
    Button* mNo = nullptr;
};

class PowerOffView : public View {
  public:
    PowerOffView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    int onCreate() override;
    int onDraw() override;
};

// The unlock slider: remembers where a drag began and reports every release.
class LockSlider : public Trackbar {
  public:
    LockSlider(View* parent, const Rect* rect);
    int onTouchDown(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int downX() const { return mDownX; }

  private:
    int mDownX = 0;
    bool mDragging = false;
};

class LockView : public View {
  public:
    static constexpr int kSliderId = 1;
    // Unlocking needs a position above this on the slider's 0 to 100 range; 90 itself is not
    // enough.
    static constexpr int kUnlockAbove = 90;
    // This limit and the next are compared with downX(), a touch coordinate, not with the slider
    // position.
    static constexpr int kThumbZoneRight = 185;
    static constexpr int kHoldZoneLeft = 165;

    LockView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);

    int onCreate() override;
    int onActivate() override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onDraw() override;

    LockSlider* slider() const { return mSlider; }
    Statusbar* statusbar() const { return mStatusbar; }

  private:
    Statusbar* mStatusbar = nullptr;
    LockSlider* mSlider = nullptr;
};

}  // namespace velto
