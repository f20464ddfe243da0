/*
 * Checks what the editor paints by comparing a list of drawing operations with fixed positions,
 * colours and captions. Later operations cover earlier ones, so order is part of the result and
 * many checks go by index: picture, separators, titles, filter sliders, the bass slider if its
 * stage is on, check boxes and, at the end, the output-gain knob. A test first changes the
 * instance, then calls paint(), and the list it gets reflects the state at that call. A further
 * change needs a new paint() before it can be checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "face_support.h"
#include "support.h"

namespace orvik {
namespace {

using editor::DrawOp;
using editor::Font;
using editor::Op;
using editor::Point;
using editor::Rect;
using test::ops;
using test::paint;
using test::Rig;

// One expected text operation. A shadow and the white text over it are separate operations, so
// they take two entries, with points one pixel apart.
struct TextAt {
    Point at;
    editor::Rgb color;
    const char* text;
};

// Uses EXPECT rather than ASSERT, so one wrong text does not hide the others of a table. STREQ
// compares the characters; EXPECT_EQ on two char pointers would compare addresses.
void expectText(const DrawOp& d, const TextAt& t) {
    EXPECT_EQ(d.op, Op::Text);
    EXPECT_EQ(d.points[0], t.at) << t.text;
    EXPECT_EQ(d.color, t.color) << t.text;
    EXPECT_STREQ(d.text, t.text);
}

TEST(Face, ConstructionValues) {
    Rig r;
    const editor::DrawList list = paint(r.eq);
    // White texts in drawing order. Other tests rely on these positions: 3 and 7 are the
    // frequencies, 5 and 9 the Q values, 11 the shelf gain, and the last entry is the output gain.
    // With the bass stage on, two more entries appear at 12 and push the check-box texts back.
    const std::vector<std::string> expected = {
        "High-Pass Filter", "High Shelf Filter",                          // titles
        "Frequency:", "80", "Q Factor:", "0.50",                          // high-pass sliders
        "Frequency:", "2.5 k", "Q Factor:", "0.50", "Gain:", "+0.0 dB",  // high-shelf sliders
        "Bass Control", "Disable high peak", "FixedEq",                   // check boxes
        "Out Gain:", "+0.0 dB"};
    EXPECT_EQ(test::whiteTexts(list), expected);

    // The picture comes first and covers the client area; nothing else is drawn under it.
    ASSERT_GT(list.size(), 0u);
    EXPECT_EQ(list[0].op, Op::Picture);
    EXPECT_EQ(list[0].resource, 101);
    EXPECT_EQ(list[0].rect, (Rect{0, 0, 620, 380}));
    EXPECT_EQ(ops(list, Op::Picture).size(), 1u);

    EXPECT_TRUE(ops(list, Op::Polyline).empty()) << "no check marks";
    // (230, 283) is the top-left corner of the bass slider's track, so finding no dark fill there
    // means the slider was not drawn.
    EXPECT_EQ(test::fillAt(list, 230, 283, editor::kWellDark), nullptr) << "no bass-gain slider";
}

TEST(Face, EveryTextIsShadowedFirst) {
    Rig r;
    // Turns the bass stage on so that the texts of its slider are checked as well.
    r.eq.toggleSwitch(kBassEnable);
    const editor::DrawList list = paint(r.eq);
    size_t white = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const DrawOp& d = list[i];
        if (d.op != Op::Text || !(d.color == editor::kWhite)) continue;
        ++white;
        bool shadowed = false;
        // Searches earlier operations only: a black copy painted after the white text would lie
        // over it instead of behind it. A match needs the same font and characters, one pixel to
        // the right and one down.
        for (size_t j = 0; j < i; ++j) {
            const DrawOp& s = list[j];
            shadowed |= s.op == Op::Text && s.color == editor::kBlack && s.font == d.font &&
                        std::strcmp(s.text, d.text) == 0 && s.points[0] == (Point{d.points[0].x + 1, d.points[0].y + 1});
        }
        EXPECT_TRUE(shadowed) << d.text;
    }
    // Half of the texts are white and the other half are their shadows. The loop skips other
    // colours, so this count is what notices a group of texts it did not examine.
    EXPECT_EQ(white, ops(list, Op::Text).size() / 2);
}

TEST(Face, FontsOfTheTexts) {
    Rig r;
    const editor::DrawList list = paint(r.eq);
    // ops() returns pointers into the list, so the list is kept in a named variable for as long as
    // they are read.
    for (const DrawOp* d : ops(list, Op::Text)) {
        const std::string t = d->text;
        // Titles and check-box texts are bold; slider labels and values, and the output gain's
        // texts, are in the normal font.
        const bool bold = t == "High-Pass Filter" || t == "High Shelf Filter" || t == "Bass Control" ||
                          t == "Disable high peak" || t == "FixedEq";
        EXPECT_EQ(d->font, bold ? Font::Bold : Font::Normal) << t;
    }
}

TEST(Face, SeparatorsAndTitles) {
    Rig r;
    // A client area larger than 620 by 380 separates what follows the window from what is fixed:
    // the picture grows to 800 by 500, while the horizontal separator still ends at 620.
    const editor::DrawList list = paint(r.eq, 800, 500);
    EXPECT_EQ(list[0].rect, (Rect{0, 0, 800, 500})) << "the picture follows the client size";
    std::vector<const DrawOp*> lines = ops(list, Op::Line);
    // Has to stop the test on failure, since the lines are read by index below.
    ASSERT_EQ(lines.size(), 3u);  // two separators and the knob pointer
    EXPECT_EQ(lines[0]->points[0], (Point{310, 15}));
    EXPECT_EQ(lines[0]->points[1], (Point{310, 235}));
    EXPECT_EQ(lines[1]->points[0], (Point{0, 250}));
    EXPECT_EQ(lines[1]->points[1], (Point{620, 250})) << "fixed, whatever the client width";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i]->color, editor::kOutlineGrey);
        EXPECT_EQ(lines[i]->penWidth, 1);
    }
    // Titles: both shadows, then both white texts.
    const std::vector<const DrawOp*> texts = ops(list, Op::Text);
    const TextAt titles[] = {{{151, 16}, editor::kBlack, "High-Pass Filter"},
                  {{331, 16}, editor::kBlack, "High Shelf Filter"},
                  {{150, 15}, editor::kWhite, "High-Pass Filter"},
                  {{330, 15}, editor::kWhite, "High Shelf Filter"}};
    for (size_t i = 0; i < 4; ++i) expectText(*texts[i], titles[i]);
}

TEST(Face, HighPassFrequencySliderInFull) {
    Rig r;
    const editor::DrawList list = paint(r.eq);
    // The operations right after the four titles belong to the first slider.
    size_t i = 1 + 2 + 4;
    // The value starts 50 pixels left of the slider's right end: 15 + 260 - 50 = 225. Both shadows
    // come before both white texts, as with the titles.
    const TextAt texts[] = {{{16, 46}, editor::kBlack, "Frequency:"},
                 {{226, 46}, editor::kBlack, "80"},
                 {{15, 45}, editor::kWhite, "Frequency:"},
                 {{225, 45}, editor::kWhite, "80"}};
    for (const TextAt& t : texts) expectText(list[i++], t);
    // Back to front: dark track, blue filled part, thumb. At 0.2 the filled part is 0.2 * 260 = 52
    // pixels and ends at 15 + 52 = 67; the thumb reaches 4 pixels to either side of that, from 63
    // to 71.
    const struct {
        Rect rect;
        editor::Rgb color;
    } fills[] = {{{15, 78, 275, 82}, editor::kWellDark},
                 {{15, 78, 67, 82}, editor::kAccentBlue},  // 0.2 of 260 pixels
                 {{63, 72, 71, 88}, editor::kThumbLight}};
    for (const auto& f : fills) {
        const DrawOp& d = list[i++];
        EXPECT_EQ(d.op, Op::Fill);
        EXPECT_EQ(d.rect, f.rect);
        EXPECT_EQ(d.color, f.color);
    }
}

TEST(Face, SliderFillAndThumb) {
    // The filled width drops the fraction: 0.01 * 260 = 2.6 gives 2, and 0.99 * 260 = 257.4 gives
    // 257. The thumb's centre is the same number held between 4 and 256, so that its 8 pixels stay
    // inside the slider at both ends.
    const struct {
        float value;
        int32_t filled;
        int32_t thumb;  // centre, from the slider's x
    } cases[] = {{0.0f, 0, 4}, {0.01f, 2, 4}, {0.2f, 52, 52}, {0.5f, 130, 130}, {0.99f, 257, 256}, {1.0f, 260, 256}};
    for (const auto& c : cases) {
        Rig r;
        r.eq.writeParam(kHsQ, c.value);
        const editor::DrawList list = paint(r.eq);
        // Left end and middle line of the high-shelf Q slider, the one that kHsQ moves.
        const int32_t x = 325, mid = 150;
        const DrawOp* fill = test::fillAt(list, x, mid - 2, editor::kAccentBlue);
        // An empty slider has no blue operation at all, not one of zero width.
        if (c.filled == 0) {
            EXPECT_EQ(fill, nullptr) << c.value;
        } else {
            ASSERT_NE(fill, nullptr) << c.value;
            EXPECT_EQ(fill->rect, (Rect{x, mid - 2, x + c.filled, mid + 2})) << c.value;
        }
        const int32_t t = x + c.thumb;
        EXPECT_NE(test::fillAt(list, t - 4, mid - 8, editor::kThumbLight), nullptr) << c.value;
        // Asks the geometry function directly too, so that the painted width and the computed one
        // are held to the same number.
        EXPECT_EQ(editor::sliderGeometry(260, c.value).filled, c.filled);
    }
    // The short bass-gain slider keeps its thumb inside its 130 pixels too.
    EXPECT_EQ(editor::sliderGeometry(130, 1.0f).thumb, 126);
    EXPECT_EQ(editor::sliderGeometry(130, 0.5f).filled, 65);
}

TEST(Face, KnobPointer) {
    // The pointer turns clockwise from lower left at 0, through straight up at 0.5, to lower right
    // at 1. The ends for 0.25 and 0.75 mirror each other, 9 pixels to either side of the centre at
    // x 142.
    const struct {
        float v;
        Point end;
    } cases[] = {{0.0f, {135, 342}}, {0.25f, {133, 332}}, {0.5f, {142, 326}}, {0.75f, {151, 332}}, {1.0f, {149, 342}}};
    for (const auto& c : cases) {
        Rig r;
        r.eq.writeParam(kOutGain, c.v);
        const editor::DrawList list = paint(r.eq);
        // The knob is painted last, its face and then the pointer over it, so both are found from
        // the end of the list. That holds whether or not optional parts are drawn before them.
        const DrawOp& pointer = list[list.size() - 1];
        const DrawOp& face = list[list.size() - 2];
        EXPECT_EQ(face.op, Op::Ellipse);
        EXPECT_EQ(face.rect, (Rect{130, 323, 154, 347}));
        EXPECT_EQ(face.brush, editor::Brush::Solid);
        EXPECT_EQ(face.brushColor, editor::kKnobFace);
        EXPECT_EQ(face.color, editor::kOutlineGrey);
        EXPECT_EQ(face.penWidth, 1);
        EXPECT_EQ(pointer.op, Op::Line);
        EXPECT_EQ(pointer.points[0], (Point{142, 335}));
        EXPECT_EQ(pointer.points[1], c.end) << c.v;
        EXPECT_EQ(pointer.color, editor::kAccentBlue);
        EXPECT_EQ(pointer.penWidth, 2);
    }
}

TEST(Face, FrequencyCaptions) {
    // The change to "k" is decided on the unrounded value: 999.99 is below 1000, so it is rounded
    // to a whole number and reads "1000", while 1000.0 reads "1.0 k".
    const struct {
        double hz;
        const char* caption;
    } cases[] = {{20.0, "20"}, {79.62143574984323, "80"}, {999.5, "1000"}, {999.99, "1000"},
                 {1000.0, "1.0 k"}, {2517.850616251234, "2.5 k"}, {20000.0, "20.0 k"}};
    for (const auto& c : cases) {
        Rig r;
        // Stores hertz directly, past the parameter's 0 to 1 scale, so that values right at the
        // limit can be tested.
        r.eq.hpFreq.store(c.hz);
        r.eq.hsFreq.store(c.hz);
        const std::vector<std::string> t = test::whiteTexts(paint(r.eq));
        EXPECT_EQ(t[3], c.caption) << c.hz;
        EXPECT_EQ(t[7], c.caption) << c.hz;
    }
}

TEST(Face, GainAndQCaptions) {
    Rig r;
    r.eq.writeParam(kHpQ, 1.0f);
    r.eq.writeParam(kHsQ, 0.0f);
    r.eq.writeParam(kHsGain, 0.0f);
    r.eq.writeParam(kOutGain, 1.0f);
    // Parameters at their ends show the ranges: Q from 0.10 to 10.00, shelf gain down to -24 dB,
    // output gain up to +18 dB.
    const std::vector<std::string> t = test::whiteTexts(paint(r.eq));
    EXPECT_EQ(t[5], "10.00");
    EXPECT_EQ(t[9], "0.10");
    EXPECT_EQ(t[11], "-24.0 dB");
    EXPECT_EQ(t.back(), "+18.0 dB");
}

TEST(Face, BassSliderOnlyWhileTheStageIsOn) {
    Rig r;
    r.eq.writeParam(kBassGain, 0.5f);
    const editor::DrawList off = paint(r.eq);
    r.eq.toggleSwitch(kBassEnable);
    const editor::DrawList on = paint(r.eq);
    // Seven is four texts, that is label and value with their shadows, plus track, filled part and
    // thumb.
    EXPECT_EQ(on.size(), off.size() + 7 + 1) << "a slider's seven operations and the check mark";

    EXPECT_EQ(test::fillAt(off, 230, 283, editor::kWellDark), nullptr);
    const DrawOp* track = test::fillAt(on, 230, 283, editor::kWellDark);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->rect, (Rect{230, 283, 360, 287}));
    const DrawOp* fill = test::fillAt(on, 230, 283, editor::kAccentBlue);
    ASSERT_NE(fill, nullptr);
    // Half of the slider's 130 pixels.
    EXPECT_EQ(fill->rect.right, 230 + 65);
    // Caption 50 pixels left of the slider's right end, drawn in the normal font.
    bool caption = false;
    for (const DrawOp* d : ops(on, Op::Text))
        caption |= d->points[0] == (Point{310, 250}) && std::strcmp(d->text, "+0.0 dB") == 0 && d->font == Font::Normal;
    EXPECT_TRUE(caption);
    // Drawn after the five filter sliders and before the check boxes.
    const std::vector<std::string> t = test::whiteTexts(on);
    // Positions 12 and 13 belong to "Bass Control" and its neighbour while the stage is off; here
    // they hold the bass slider's texts.
    EXPECT_EQ(t[12], "Gain:");
    EXPECT_EQ(t[13], "+0.0 dB");
    EXPECT_EQ(t[14], "Bass Control");
}

TEST(Face, CheckBoxes) {
    const struct {
        int32_t param;
        int32_t x, y;
    } boxes[] = {{kBassEnable, 10, 270}, {kDisableHighPeak, 370, 270}, {kFixedEq, 10, 295}};
    for (const auto& b : boxes) {
        Rig r;
        r.eq.toggleSwitch(b.param);
        const editor::DrawList list = paint(r.eq);
        const std::vector<const DrawOp*> marks = ops(list, Op::Polyline);
        // Exactly one mark also proves that the other two boxes stay empty.
        ASSERT_EQ(marks.size(), 1u) << b.param;
        const DrawOp& m = *marks[0];
        EXPECT_EQ(m.numPoints, 3);
        EXPECT_EQ(m.points[0], (Point{b.x + 3, b.y + 8}));
        EXPECT_EQ(m.points[1], (Point{b.x + 7, b.y + 12}));
        EXPECT_EQ(m.points[2], (Point{b.x + 13, b.y + 4}));
        EXPECT_EQ(m.color, editor::kAccentBlue);
        EXPECT_EQ(m.penWidth, 2);

        // Well, outline over it, the mark, then the shadowed text.
        const size_t at = static_cast<size_t>(&m - list.begin());
        const DrawOp& well = list[at - 2];
        const DrawOp& outline = list[at - 1];
        EXPECT_EQ(well.op, Op::Fill);
        EXPECT_EQ(well.rect, (Rect{b.x, b.y, b.x + 16, b.y + 16}));
        EXPECT_EQ(well.color, editor::kWellDark);
        EXPECT_EQ(outline.op, Op::Rectangle);
        EXPECT_EQ(outline.rect, well.rect);
        EXPECT_EQ(outline.brush, editor::Brush::Hollow);
        EXPECT_EQ(outline.color, editor::kOutlineGrey);
        EXPECT_EQ(outline.penWidth, 1);
        EXPECT_EQ(list[at + 1].points[0], (Point{b.x + 25, b.y + 1}));
        EXPECT_EQ(list[at + 2].points[0], (Point{b.x + 24, b.y}));
    }
    Rig all;
    for (const auto& b : boxes) all.eq.toggleSwitch(b.param);
    EXPECT_EQ(ops(paint(all.eq), Op::Polyline).size(), 3u);
    // The state comes from the switch field: a host value of 0.7 shows a mark.
    Rig host;
    // The parameter keeps a fraction, but the painted state is on or off, so 0.7 gives a full
    // mark.
    host.eq.hostSetParam(kFixedEq, 0.7f);
    EXPECT_EQ(ops(paint(host.eq), Op::Polyline).size(), 1u);
}

TEST(Face, PresetShowsItsValues) {
    Rig r;
    r.eq.loadPreset(2);  // "Bass Boost": the bass stage on at +8 dB
    const std::vector<std::string> t = test::whiteTexts(paint(r.eq));
    EXPECT_EQ(t[12], "Gain:");
    EXPECT_EQ(t[13], "+8.0 dB");
    // The second preset is loaded into the same instance, so its captions must replace those of
    // the first.
    r.eq.loadPreset(0);
    const std::vector<std::string> d = test::whiteTexts(paint(r.eq));
    EXPECT_EQ(d[3], "20");
    EXPECT_EQ(d[7], "20.0 k");
}

}  // namespace
}  // namespace orvik
