// The tools' JSON writer: whatever bytes a file name or tag holds, the line
// is valid JSON in valid UTF-8, and the exact bytes can be recovered.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tools/ToolRun.h"
#include "tools/common/Json.h"

namespace {

using nlohmann::json;

// One input text and what must come back. Each byte that is not part of valid UTF-8 turns into one
// U+FFFD (EF BF BD), so the two bytes C0 AF give two of them.
struct TextCase {
    const char* label;
    std::string bytes;
    std::string shown;  // what the parsed text must be
    bool bad;           // whether <key>_bytes must be there
};

TEST(JsonWriter, TextFieldsAreValidUtf8AndKeepTheirBytes) {
    // The "lone 0xff" row splits its literals because b is a hex digit and would extend the
    // escape. The last row gives its length, 6, explicitly.
    const std::vector<TextCase> cases = {
        {"ascii", "plain", "plain", false},
        {"two-byte", "Bj\xc3\xb6rk", "Bj\xc3\xb6rk", false},
        {"four-byte", "\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5", false},
        {"latin-1 byte", "Bj\xf6rk", "Bj\xef\xbf\xbdrk", true},
        {"lone 0xff",
         "a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b",
         true},
        {"gbk pair", "\xc4\xe3\xba\xc3", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", true},
        {"overlong slash", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd", true},
        {"surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", true},
        {"five-byte form", "\xf8\x88\x80\x80\x80",
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", true},
        {"truncated at end", "ok\xe2\x82", "ok\xef\xbf\xbd\xef\xbf\xbd", true},
        {"controls", std::string("a\x01\x7f\n\"\\", 6), std::string("a\x01\x7f\n\"\\", 6), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        tools::JsonWriter w;
        // The field after the title shows that a title_bytes key put in between leaves the commas
        // right.
        w.beginObject().field("title", c.bytes).field("after", 1).endObject();
        json doc;
        ASSERT_NO_THROW(doc = json::parse(w.str())) << w.str();
        EXPECT_EQ(doc["title"], c.shown);
        EXPECT_EQ(doc["after"], 1);
        if (c.bad)
            EXPECT_EQ(doc["title_bytes"], toolstest::hexOf(c.bytes));
        else
            EXPECT_FALSE(doc.contains("title_bytes"));
    }
}

TEST(JsonWriter, BadTextsInAKeyedArrayGetABytesArrayBeside) {
    tools::JsonWriter w;
    w.beginObject().key("members").beginArray();
    w.value("/a.mp3").value("/\xff.mp3").value("/b.mp3").value("/\xc4\xe3.flac");
    w.endArray().field("n", 4).endObject();
    json doc = json::parse(w.str());
    ASSERT_EQ(doc["members"].size(), 4u);
    ASSERT_TRUE(doc.contains("members_bytes")) << w.str();
    // The companion array runs parallel to the texts: null where the text was valid, the hex of
    // all its bytes where it was not. "/\xff.mp3" is 2f ff 2e 6d 70 33.
    EXPECT_EQ(doc["members_bytes"], json::parse(R"([null,"2fff2e6d7033",null,"2fc4e32e666c6163"])"));
    EXPECT_EQ(doc["n"], 4);
}

// A bad text inside a nested object gets its bytes key in that object, here 78 ff for "x\xff", and
// must not make the enclosing array grow a companion.
TEST(JsonWriter, CleanArraysAndNestedObjectsGetNoBytesKeys) {
    tools::JsonWriter w;
    w.beginObject().key("tracks").beginArray();
    w.beginObject().field("title", "x\xff").endObject();
    w.beginObject().field("title", "fine").endObject();
    w.endArray().key("list").beginArray().value("a").value(2).endArray().endObject();
    json doc = json::parse(w.str());
    EXPECT_EQ(doc["tracks"][0]["title_bytes"], "78ff");
    EXPECT_FALSE(doc["tracks"][1].contains("title_bytes"));
    EXPECT_FALSE(doc.contains("tracks_bytes"));
    EXPECT_FALSE(doc.contains("list_bytes"));
}

}  // namespace
