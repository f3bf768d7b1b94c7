// Shared pieces of the inserter tests: the application, a window host over a
// shown edit view, and texts with their selection written in: "{" and "}"
// mark a selection whose caret is at its end, "}" first and "{" second one
// whose caret is at its start, "|" a caret without a selection.
#pragma once

#include <QApplication>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

#include <Qsci/qsciscintilla.h>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditText.h"
#include "app/edit/KyEditView.h"
#include "app/fileinfoclass.h"
#include "editor/inserters/KyInserterHost.h"

// Gives the inserter tests a real window and edit view, and lets them write a text and its
// selection as one string. A TestInserterHost makes itself the global inserter host for its
// lifetime; its overrides answer from public switches and record messages, status texts and opened
// paths instead of showing them. A test sets the switches, calls load, runs the code and compares
// what marked returns, which writes the selection in the form load reads. PrintTo makes googletest
// print a QString as readable text when a comparison fails.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// Created on first use and kept until the process ends, since Qt allows one application object.
// QApplication keeps references to argc and argv, so they are static too.
inline QApplication *inserterTestApp()
{
    static int argc = 1;
    static char name[] = "inserter_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

// A window host over one shown view and its document record.
class TestInserterHost : public KyInserterHost {
public:
    // The application must exist before the first widget. The host becomes global only once the
    // window, view and record are complete.
    TestInserterHost()
    {
        inserterTestApp();
        win = std::make_unique<QMainWindow>();
        doc = std::make_unique<KyEditDocument>();
        view = new KyEditView(win.get());
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setAutoIndent(true);
        view->setEditDocument(doc.get());
        win->setCentralWidget(view);
        win->resize(600, 300);
        win->show();
        record = std::make_unique<fileinfoclass>();
        record->deleteEditDoc(record->editDocument); // tests attach the host's own document
        // Kept so that the destructor can put back whichever host was set before.
        m_previous = gInserterHost;
        gInserterHost = this;
        QApplication::processEvents();
    }
    // The order matters: the global pointer goes first, then the record, then the window with its
    // view, and the document last. Left to the members' own reverse order, the document would go
    // before the view that shows it.
    ~TestInserterHost() override
    {
        gInserterHost = m_previous;
        record.reset();
        win.reset();
        doc.reset();
    }
    QMainWindow *window() override { return win.get(); }
    KyEditView *activeEditView() override { return viewActive ? view : nullptr; }
    // Tells two cases apart: without a tab control the flag is false and the result null; with one
    // but no active document the flag is true and the result still null.
    fileinfoclass *currentDocument(bool *hasTabControl) override
    {
        if (hasTabControl) *hasTabControl = tabControl;
        return tabControl && documentActive ? record.get() : nullptr;
    }
    int displayMessage(const char16_t *text, const char16_t *caption, unsigned, const char16_t *instruction) override
    {
        messages << QString::fromUtf16(caption) + QStringLiteral(" | ") + QString::fromUtf16(instruction) +
                        QStringLiteral(" | ") + QString::fromUtf16(text);
        return 0;
    }
    void setStatusBarText(const char16_t *text, unsigned kinds) override
    {
        statuses << QString::fromUtf16(text);
        statusKinds << kinds;
    }
    void focusWindow() override { ++focused; }
    bool isMainEditView(const QObject *object) const override { return object == view; }
    bool shiftDown() const override { return shift; }
    // False means the choice was cancelled, and the caller's colour is left as it was.
    bool pickColor(QColor &color) override
    {
        if (!colorAnswer.isValid()) return false;
        color = colorAnswer;
        return true;
    }
    int openFileInTab(const StrStore &path) override
    {
        opened << QString::fromUtf16(path.c_str(), qsizetype(path.length()));
        return 0;
    }

    // Loads a marked text (see the file comment) and sets its selection.
    void load(const QString &marked, bool crlf = false)
    {
        QString text;
        int64_t anchor = -1, caret = -1;
        parse(marked, crlf, text, anchor, caret);
        const std::string bytes = KyEditText::toUtf8(text);
        doc->setUtf8Text(bytes.data(), bytes.size(), false);
        // New line ends follow this mode, so it must agree with those in the loaded text.
        view->SendScintilla(QsciScintillaBase::SCI_SETEOLMODE,
                            (unsigned long)(crlf ? QsciScintillaBase::SC_EOL_CRLF : QsciScintillaBase::SC_EOL_LF));
        // Scintilla counts UTF-8 bytes while the marks count QString units: U+00A0 is one unit but
        // two bytes, so both ends are converted.
        view->SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)view->positionFromOffset(anchor),
                            (long)view->positionFromOffset(caret));
    }
    // The document's text with its selection marked as load takes it.
    QString marked()
    {
        QString text = doc->text();
        const int64_t anchor = view->offsetFromPosition(view->SendScintilla(QsciScintillaBase::SCI_GETANCHOR));
        const int64_t caret = view->offsetFromPosition(view->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
        if (anchor == caret) return text.insert(caret, QLatin1Char('|'));
        // The later mark goes in first, so the earlier offset still holds: with 1 and 4 in
        // "xsely", "}" at 4 and then "{" at 1 give "x{sel}y".
        if (anchor < caret) return text.insert(caret, QLatin1Char('}')).insert(anchor, QLatin1Char('{'));
        return text.insert(anchor, QLatin1Char('{')).insert(caret, QLatin1Char('}'));
    }
    static void parse(const QString &marked, bool crlf, QString &text, int64_t &anchor, int64_t &caret)
    {
        QString m = marked;
        // Done before the marks are looked up, so the offsets count both characters of a line end.
        if (crlf) m.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        const qsizetype open = m.indexOf(QLatin1Char('{')), close = m.indexOf(QLatin1Char('}')),
                        bar = m.indexOf(QLatin1Char('|'));
        text = m;
        text.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('|'));
        if (open >= 0 && close >= 0) {
            if (open < close) {
                anchor = open;
                // Less one for the "{" removed before it: "x{sel}y" has marks at 1 and 5, giving
                // anchor 1 and caret 4.
                caret = close - 1;
            } else {
                caret = close;
                // In "x}sel{y" the "}" comes first, so it is the anchor that loses one: caret 1,
                // anchor 4.
                anchor = open - 1;
            }
        } else {
            // Without a pair of braces the caret goes to the bar, or to the end of the text if
            // there is no bar.
            anchor = caret = bar >= 0 ? bar : text.size();
        }
    }

    std::unique_ptr<QMainWindow> win;
    std::unique_ptr<KyEditDocument> doc;
    // Owned by the window as its central widget, so it must not be used or deleted after win is
    // reset.
    KyEditView *view = nullptr;
    std::unique_ptr<fileinfoclass> record;
    bool viewActive = true, tabControl = true, documentActive = true, shift = false;
    QColor colorAnswer;
    QStringList messages, statuses, opened;
    QList<unsigned> statusKinds;
    int focused = 0;

private:
    KyInserterHost *m_previous = nullptr;
};
