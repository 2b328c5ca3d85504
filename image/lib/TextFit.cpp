#include "image/lib/TextFit.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cctype>
#include <memory>

#include "toolkit/Script.h"

namespace velto::image {

int ladderSize(int requested) {
    if (requested < 12) return 8;
    int best = 8;
    for (int s : kLadder)
        if (s <= requested) best = s;
    return best;
}

int ladderIndex(int size) {
    for (int i = 0; i < 11; ++i)
        if (kLadder[i] == size) return i;
    return -1;
}

static bool isThaiMark(char32_t c) {
    return isThaiCombining(c);
}

static bool isKana(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF);
}

// Katakana spell a word each run (loan words, names), so a break inside
// one reads like a Latin word cut in two.
static bool isKatakanaLetter(char32_t c) {
    return (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC || (c >= 0x31F0 && c <= 0x31FF);
}

// Stops, commas, brackets and blanks, which do not count as letters.
static bool isPunctuation(char32_t c) {
    return c == ' ' || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) ||
           (c >= 0xFF1A && c <= 0xFF20) || c == 0x30FB || (c < 0x80 && !std::isalnum(static_cast<int>(c)));
}

// What Japanese never puts at the start of a line: the prolonged sound
// mark, small kana, iteration marks, stops and commas, closing brackets.
static bool mayNotStartJapaneseLine(char32_t c) {
    static const std::u32string kNever =
        U"ーぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ"
        U"ゝゞヽヾ々、。，．・：；？！）」』】〕〉》｝］゠〜";
    return kNever.find(c) != std::u32string::npos || (c >= 0x31F0 && c <= 0x31FF);
}

// Thai vowels and signs that follow their consonant (sara a, sara aa,
// sara am, lakkhangyao, mai yamok, the marks) cannot open a line; the
// vowels written before their consonant cannot close one.
static bool mayNotStartThaiLine(char32_t c) {
    return isThaiMark(c) || c == 0x0E30 || c == 0x0E32 || c == 0x0E33 || c == 0x0E45 || c == 0x0E46;
}
static bool mayNotEndThaiLine(char32_t c) {
    return c >= 0x0E40 && c <= 0x0E44;
}

static bool isThaiLetter(char32_t c) {
    return isThai(c) && !isThaiMark(c);
}

// Whether Thai may break at pos of text: Thai writes no blank between
// words, so this asks ICU's dictionary-based line breaker.
static bool isThaiBreakOpportunity(const std::u32string& text, size_t pos) {
    thread_local std::unique_ptr<icu::BreakIterator> breaker;
    if (!breaker) {
        UErrorCode status = U_ZERO_ERROR;
        breaker.reset(icu::BreakIterator::createLineInstance(icu::Locale("th"), status));
        if (U_FAILURE(status)) breaker.reset();
        if (!breaker) return false;
    }
    icu::UnicodeString utf16 = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                                             static_cast<int32_t>(text.size()));
    int32_t at = 0;
    for (size_t i = 0; i < pos; ++i) at += text[i] > 0xFFFF ? 2 : 1;
    breaker->setText(utf16);
    return breaker->isBoundary(at);
}

// A Thai or Japanese line break is checked where the canvas cannot: it
// breaks by character, so these translations carry their own line feeds
// and the breaks must be where a reader of the language expects them.
static std::string badBreak(const TextLayout& layout, bool japanese) {
    if (layout.lines.size() < 2) return {};
    std::u32string joined;
    for (const auto& line : layout.lines) joined += line.text;
    size_t lineStart = 0;
    for (size_t k = 0; k < layout.lines.size(); ++k) {
        const size_t lineEnd = lineStart + layout.lines[k].text.size();
        // A line feed between two Thai letters must fall between words.
        if (k + 1 < layout.lines.size() && lineEnd > 0 && lineEnd < joined.size() &&
            isThaiLetter(joined[lineEnd - 1]) && isThai(joined[lineEnd]) &&
            !isThaiBreakOpportunity(joined, lineEnd))
            return "a line feed inside a Thai word";
        lineStart = lineEnd;
        const std::u32string& t = layout.lines[k].text;
        int letters = 0;
        char32_t only = 0;
        for (char32_t c : t)
            if (!isPunctuation(c) && !isThaiMark(c)) {
                ++letters;
                only = c;
            }
        if (letters == 1 && (isThai(only) || (japanese && (isKana(only) || scriptOf(only) == SCRIPT_CJK))))
            return "one character alone on a line";
        if (k > 0 && !t.empty() && (mayNotStartJapaneseLine(t.front()) || mayNotStartThaiLine(t.front())))
            return "a line starts with a character that cannot open one";
        if (k + 1 < layout.lines.size() && !t.empty() && mayNotEndThaiLine(t.back()))
            return "a line ends with a vowel written before its consonant";
    }
    return {};
}

// Scripts that separate words with blanks, where a break inside a word reads wrong.
static bool isSpacedLetter(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0x00C0 && c <= 0x02AF && c != 0x00D7 && c != 0x00F7) || (c >= 0x0370 && c <= 0x052F) ||
           (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0xAC00 && c <= 0xD7AF);
}

int advanceOf(const WidthTable& table, char32_t c) {
    if (isThaiMark(c)) return 0;
    return table.advance(c);
}

TextLayout layoutText(const std::u32string& text, const TextBox& box, const WidthTable& table) {
    TextLayout out;
    int height = table.lineHeight();
    if (!table.isLoaded() || height <= 0) {
        out.fits = false;
        out.problem = "no width table";
        return out;
    }
    out.maxLines = box.singleLine ? 1 : std::min(10, box.height / height);
    if (box.singleLine) {
        TextLine line;
        for (char32_t c : text) {
            if (c == '\n') {
                out.fits = false;
                out.problem = "line feed in a one-line box";
                continue;
            }
            line.text += c;
            line.width += advanceOf(table, c);
        }
        out.lines.push_back(line);
    } else {
        TextLine line;
        for (char32_t c : text) {
            if (c == '\r') continue;
            if (c == '\n') {
                out.lines.push_back(line);
                line = TextLine{};
                continue;
            }
            int a = advanceOf(table, c);
            if (!line.text.empty() && line.width + a > box.width) {
                line.forced = true;
                char32_t before = line.text.back();
                if (isSpacedLetter(before) && isSpacedLetter(c) && out.problem.empty())
                    out.problem = "a word is broken at the box edge";
                // Thai has no blanks between words, so only its own line feeds may break it.
                if (isThai(before) && isThai(c) && out.problem.empty())
                    out.problem = "a Thai word is broken at the box edge";
                if (isKatakanaLetter(before) && isKatakanaLetter(c) && out.problem.empty())
                    out.problem = "a katakana word is broken at the box edge";
                out.lines.push_back(line);
                line = TextLine{};
            }
            line.text += c;
            line.width += a;
        }
        out.lines.push_back(line);
    }
    for (auto& l : out.lines) out.widest = std::max(out.widest, l.width);
    bool japanese = false;
    for (char32_t c : text) japanese = japanese || isKana(c);
    if (out.problem.empty()) out.problem = badBreak(out, japanese);
    if (out.widest > box.width && out.problem.empty()) out.problem = "wider than the box";
    if (static_cast<int>(out.lines.size()) > out.maxLines && out.problem.empty())
        out.problem = "more lines than the box holds";
    if (box.height < height && out.problem.empty()) out.problem = "box lower than one line";
    if (!out.problem.empty()) out.fits = false;
    return out;
}

}  // namespace velto::image
