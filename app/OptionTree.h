#pragma once
// The constant tables behind the option pages: each group lists its rows,
// the handler that marks the stored choice when the list is built and the
// handler that applies a chosen row.
#include <cstdint>

namespace velto {

class OptionView;
struct OptionGroup;

struct OptionItem {
    int value;
    int image;    // 0 or -1: none
    int caption;  // string id; 0 for an empty row
    bool menuLook;
    const OptionGroup* subGroup;
};

using OptionShowHandler = void (*)(OptionView& page);
using OptionSelectHandler = void (*)(OptionView& page, const OptionItem& item);

struct OptionGroup {
    int reserved;
    int title;
    int count;
    const OptionItem* items;
    OptionShowHandler show;
    OptionSelectHandler select;
};

namespace options {
extern const OptionGroup kGapless;
extern const OptionGroup kUsbMode;
extern const OptionGroup kPlayMode;
extern const OptionGroup kDigitalFilter;
extern const OptionGroup kGain;
extern const OptionGroup kSystem;  // with the firmware-update row
extern const OptionGroup kSystemNoUpdate;
extern const OptionGroup kLanguage;
extern const OptionGroup kTimers;
extern const OptionGroup kBacklightOff;
extern const OptionGroup kAutoPowerOff;
extern const OptionGroup kSleepTimer;
extern const OptionGroup kRescan;

// The row a stored value marks; a value the page does not offer gives the
// row after the last one, which marks nothing.
int backlightOffRow(int ms);
int autoPowerOffRow(int ms);
int sleepTimerRow(int ms);
int digitalFilterRow(int value);
int gainRow(int gain);

// The scan roots of the rescan rows 0..2.
const char* rescanRoot(int row);
}  // namespace options

}  // namespace velto
