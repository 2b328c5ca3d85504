/*
 * Holds the label's resource id, a private copy of the value text and two picture ids, which
 * onDraw combines into one row.
 */
#pragma once
// A label-and-value row of the information screens; a tap reports a click.
#include "toolkit/View.h"

namespace velto {

class ValueTextView : public View {
  public:
    ValueTextView(int id, const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                  int showState);
    ~ValueTextView() override;

    int onTouchDown(int x, int y, int gesture) override { return 0; }
    int onTouchUp(int x, int y, int gesture) override;
    int onRender() override;
    int onDraw() override;

    void setValue(const char* value);
    void setLabelRes(int id);
    void setColors(uint32_t label, uint32_t value);
    void setFontSize(int size);
    void setImages(int image, int altImage) {
        mImage = image;
        mAltImage = altImage;
    }
    void setImageMode(int mode) { mImageMode = mode; }
    // Null when the value is empty; the pointer is good until the next setValue.
    const char* value() const { return mValue; }
    // Measured while drawing, so it is 0 until the first draw with a label.
    int labelWidth() const { return mLabelWidth; }

  private:
    char* mValue = nullptr;
    int mLabelId = 0;
    int mHasLabel = 0;
    uint32_t mLabelColor = 0xEFEFEF;
    uint32_t mValueColor = 0x969696;
    int mImage = 0;
    int mAltImage = 0;
    int mFontSize = 36;
    // 0 draws mImage, 1 draws mAltImage.
    int mImageMode = 0;
    int mLabelWidth = 0;
};

}  // namespace velto
