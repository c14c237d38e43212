// ScriptValue conversions and ownership that the language cannot show.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "script_fixture.h"

namespace {

// Sets the value in its constructor, so that a test can pass an integer operand as a temporary, as
// in Int(7).
struct Int : ScriptValue {
    explicit Int(int32_t i) { SetInt(i); }
};

// Fractions are cut toward zero, and NaN or a value outside the int32 range gives INT_MIN, where a
// plain C++ cast would be undefined. 2147483520 is the largest float below 2^31, so it must still
// convert exactly.
TEST(ScriptValue, ConversionsAreDefinedForEveryFloat) {
    struct Row {
        float f;
        int32_t want;
    } rows[] = {
        {-2.7f, -2},
        {2.7f, 2},
        {NAN, INT_MIN},
        {3e9f, INT_MIN},
        {-3e9f, INT_MIN},
        {INFINITY, INT_MIN},
        {-2147483648.0f, INT_MIN},
        {2147483520.0f, 2147483520},
    };
    for (const Row& r : rows) {
        ScriptValue v;
        v.SetFloat(r.f);
        EXPECT_EQ(v.AsInt(), r.want) << r.f;
    }
    ScriptValue s;
    s.SetText("12");
    EXPECT_EQ(s.AsInt(), 0);  // texts read as 0, whatever their address
    EXPECT_EQ(s.AsFloat(), 0.0f);
    Int i(-5);
    EXPECT_EQ(i.AsFloat(), -5.0f);
}

// INT_MAX minus -1 does not fit in 32 bits, so a comparison by subtraction would get the wrong
// sign here.
TEST(ScriptValue, CompareOrdersWithoutOverflow) {
    Int big(INT_MAX), neg(-1);
    ScriptValue a, b;
    EXPECT_EQ(big.Compare(neg), 1);
    EXPECT_EQ(neg.Compare(big), -1);
    EXPECT_EQ(big.Compare(big), 0);
    a.SetText("abc");
    b.SetText("abd");
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(b.Compare(a), 1);
}

TEST(ScriptValue, StringOwnership) {
    ScriptValue a, b;
    a.SetText("hello");
    // Kept from before the move, so that the check can tell the same string object from an equal
    // copy.
    dstring* text = a.Str();
    b.MoveFrom(a);
    EXPECT_EQ(a.type, SV_NONE);
    EXPECT_EQ(a.data, 0u);
    EXPECT_EQ(b.Str(), text);  // moved, not copied

    ScriptValue c;
    c.SetText("x");
    dstring* own = c.Str();
    c.Assign(b);
    EXPECT_EQ(c.Str(), own);  // the text is copied into the string it had
    EXPECT_STREQ(c.Text(), "hello");
    EXPECT_NE(c.Str(), b.Str());

    // Release keeps the type: an empty string slot takes new text.
    c.Release();
    EXPECT_EQ(c.type, SV_STRING);
    EXPECT_EQ(c.data, 0u);
    c.BinaryOp(SOP_ADD, Int(7), false);
    EXPECT_STREQ(c.Text(), "7");
    c.SetInt(3);
    EXPECT_EQ(c.type, SV_INT);

    ScriptValue d;
    d.SetText("q");
    // Self-assignment must not release the text before it has been read.
    d.Assign(d);
    EXPECT_STREQ(d.Text(), "q");
}

TEST(ScriptValue, MixWithOnlyNumbers) {
    Int a(10), b(20);
    ScriptValue s;
    // 10 * 0.75 + 20 * 0.25 = 12.5, so an int target turns into a float. A text target is left as
    // it was.
    a.MixWith(0.75f, b, 0.25f);
    EXPECT_EQ(describe_value(a), "f:12.5");
    s.SetText("t");
    s.MixWith(0.5f, b, 0.5f);
    EXPECT_EQ(describe_value(s), "s:t");
}

}  // namespace
