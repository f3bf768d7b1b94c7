// The batch job's credential lookup and the cursor saver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>

#include "app/controls/WindowControl.h"
#include "documents/links/LinkCheckJobInterface.h"

namespace {

TEST(BatchWizardJobAuth, FirstEntryWhosePathIsEmptyOrAPrefixWithoutCase)
{
    BatchWizardAuthInfo a, b, c;
    a.path = u"http://example.com/private/";
    b.path = u"HTTP://EXAMPLE.COM/";
    c.path = u"";
    const BatchWizardAuthInfo *entries[] = {&a, &b, &c};
    struct Row {
        const char16_t *link;
        const BatchWizardAuthInfo *want;
    } rows[] = {
        {u"http://example.com/private/x.html", &a},
        {u"http://example.com/public/x.html", &b},
        {u"https://other.org/", &c},
        {u"http://example.com/priv", &b}, // shorter than a's path
    };
    for (const Row &r : rows) {
        StrStore link(r.link);
        EXPECT_EQ(LinkCheckJobInterface::findAuthInfo(entries, 3, link), r.want)
            << QString::fromUtf16(r.link).toStdString();
    }
    StrStore link(u"http://nowhere/");
    EXPECT_EQ(LinkCheckJobInterface::findAuthInfo(entries, 2, link), nullptr);
}

TEST(WindowControl, RestoresTheRememberedCursorOnlyWithFlagOne)
{
    int argc = 1;
    char name[] = "t";
    char *argv[] = {name};
    QApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        WindowControl outer(WindowControl::SAVE_CURSOR);
        EXPECT_FALSE(outer.savedCursor().has_value());
        outer.setBusyCursor();
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            WindowControl inner(WindowControl::SAVE_CURSOR);
            ASSERT_TRUE(inner.savedCursor().has_value());
            EXPECT_EQ(inner.savedCursor()->shape(), Qt::WaitCursor);
            inner.setBusyCursor(Qt::BusyCursor);
            inner.setBusyCursor(Qt::BusyCursor);
        }
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            WindowControl none(0);
            none.setBusyCursor();
            EXPECT_FALSE(none.savedCursor().has_value());
        }
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
