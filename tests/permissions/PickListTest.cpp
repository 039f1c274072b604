// The check list: how a selected and an unselected item are drawn (box, tick, text place, unchanged
// background), a click toggling one item with one click event, and the tab-stop errors.

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

#include "permissions/TPickList.h"

namespace {

constexpr int kH = TPickList::kItemHeight;

QImage drawItem(TPickList& list, bool selected) {
    QImage image(200, kH, QImage::Format_RGB32);
    image.fill(Qt::magenta);  // anything the item does not paint shows as magenta
    QPainter painter(&image);
    list.paintItem(painter, QRect(0, 0, 200, kH), 0, selected);
    return image;
}

TEST(PickList, DrawsTheBoxAndTheTickWithoutChangingTheBackground) {
    TPickList list;
    list.addItem("Broadcast messages allowed");
    const QColor base = list.palette().color(QPalette::Base);
    const QColor ink = list.palette().color(QPalette::Text);
    const QImage plain = drawItem(list, false);
    const QImage ticked = drawItem(list, true);

    auto at = [](const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); };
    // The box spans columns 2 to 15 and rows 1 to 14; its frame is in the text colour.
    for (const QImage* image : {&plain, &ticked}) {
        for (int x = 2; x <= 15; ++x) {
            EXPECT_EQ(at(*image, x, 1), ink) << x;
            EXPECT_EQ(at(*image, x, 14), ink) << x;
        }
        for (int y = 1; y <= 14; ++y) {
            EXPECT_EQ(at(*image, 2, y), ink) << y;
            EXPECT_EQ(at(*image, 15, y), ink) << y;
        }
        // Outside the box and the text the background is the list's, selected or not.
        for (int y = 0; y < kH; ++y) {
            EXPECT_EQ(at(*image, 0, y), base);
            EXPECT_EQ(at(*image, 17, y), base);
            EXPECT_EQ(at(*image, 199, y), base);
        }
        EXPECT_EQ(at(*image, 5, 0), base);
        EXPECT_EQ(at(*image, 5, 15), base);
    }
    // The tick: strokes three pixels tall, h' = 15, from column 3 (rows 8-10) down to column 6
    // (rows 11-13), then up from column 7 (rows 10-12) to column 13 (rows 4-6).
    struct Stroke {
        int x, top;
    };
    const Stroke strokes[] = {{3, 8}, {4, 9},  {5, 10}, {6, 11}, {7, 10}, {8, 9},
                              {9, 8}, {10, 7}, {11, 6}, {12, 5}, {13, 4}};
    for (const Stroke& s : strokes) {
        for (int y = s.top; y < s.top + 3; ++y) {
            EXPECT_EQ(at(ticked, s.x, y), ink) << s.x << "," << y;
            EXPECT_EQ(at(plain, s.x, y), base) << s.x << "," << y;
        }
        EXPECT_EQ(at(ticked, s.x, s.top - 1), base) << s.x;
        if (s.top + 3 < 14) {
            EXPECT_EQ(at(ticked, s.x, s.top + 3), base) << s.x;
        }
    }
    // The text starts at column 20: nothing of it before, some of it after.
    bool inkBefore = false, inkAfter = false;
    for (int y = 0; y < kH; ++y) {
        for (int x = 16; x < 20; ++x) inkBefore |= at(ticked, x, y) != base;
        for (int x = 20; x < 120; ++x) inkAfter |= at(ticked, x, y) != base;
    }
    EXPECT_FALSE(inkBefore);
    EXPECT_TRUE(inkAfter);
    // Only the tick differs between the two.
    int differing = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 200; ++x) differing += plain.pixel(x, y) != ticked.pixel(x, y);
    EXPECT_EQ(differing, 33);
}

TEST(PickList, AClickTogglesOneItemAndRaisesOneClick) {
    TPickList list;
    list.addItems({"one", "two", "three"});
    list.resize(200, 3 * kH + 4);
    list.show();
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::MultiSelection);
    EXPECT_EQ(list.sizeHintForRow(0), kH);
    EXPECT_EQ(list.SelectedStyle(), psCheckbox);
    EXPECT_TRUE(list.UseTabStops());
    int changes = 0;
    list.OnChange = [&](TPickList*) { ++changes; };
    QSignalSpy clicks(&list, &TPickList::Click);
    list.item(0)->setSelected(true);
    const QPoint second = list.visualItemRect(list.item(1)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(list.item(0)->isSelected());
    EXPECT_TRUE(list.item(1)->isSelected());
    EXPECT_EQ(changes, 1);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_FALSE(list.item(1)->isSelected());
    EXPECT_EQ(changes, 1) << "the current item did not move";
}

TEST(PickList, TabStopsAreIntegersAndABadEntryIsNamedInTheError) {
    TPickList list;
    list.setTabStops("10;20;30");
    EXPECT_EQ(list.TabStops(), "10;20;30");
    EXPECT_EQ(list.tabPositions().size(), 3);
    EXPECT_EQ(list.tabPositions()[1], 20 * list.fontMetrics().averageCharWidth());
    try {
        list.setTabStops("10;20;x;40");
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "x is an invalid tab stop");
    }
    EXPECT_EQ(list.TabStops(), "10;20") << "the entries before the bad one stay";
    list.setTabStops("");
    EXPECT_EQ(list.TabStops(), "");
}

}  // namespace
