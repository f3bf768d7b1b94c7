// Shared pieces of the edit facade tests: the application, a shown view on a
// document, and a QString model of a text that the expectations come from.
#pragma once

#include <QApplication>
#include <QString>

#include <memory>
#include <ostream>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

inline QApplication *editTestApp()
{
    static int argc = 1;
    static char name[] = "edit_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

// é, a CJK character, an emoji (a surrogate pair) and mixed CRLF/LF breaks.
inline QString mixedModelText()
{
    return QString::fromUtf16(u"caf\u00e9 <b>x</b>\r\n"
                              u"\u6f22\u5b57 and \U0001F600 smile\n"
                              u"\r\n"
                              u"\tplain ascii line\n"
                              u"\U0001F600\U0001F600\u00e9\r\n"
                              u"a long ascii run before \u00e9 and a longer one after it \U0001F600 end\n"
                              u"last");
}

// Lines and line starts of the model, breaks being CRLF or LF.
struct TextModel {
    explicit TextModel(const QString &t) : text(t)
    {
        starts.push_back(0);
        for (qsizetype i = 0; i < t.size(); ++i)
            if (t[i] == QLatin1Char('\n')) starts.push_back(i + 1);
    }
    int lineOf(qsizetype offset) const
    {
        int line = 0;
        while (line + 1 < int(starts.size()) && starts[size_t(line + 1)] <= offset)
            ++line;
        return line;
    }
    // The offset just past the line's last character.
    qsizetype lineEnd(int line) const
    {
        qsizetype end = line + 1 < int(starts.size()) ? starts[size_t(line + 1)] - 1 : text.size();
        if (end > starts[size_t(line)] && end < text.size() && text[end - 1] == QLatin1Char('\r')) --end;
        return end;
    }
    bool insideSurrogatePair(qsizetype offset) const
    {
        return offset > 0 && offset < text.size() && text[offset].isLowSurrogate();
    }
    QString text;
    std::vector<qsizetype> starts;
};

// A shown view on a new document.
struct ShownView {
    ShownView(int width = 600, int height = 300)
    {
        editTestApp();
        doc = std::make_unique<KyEditDocument>();
        view = std::make_unique<KyEditView>();
        // Qt's raster engine splits a fill of 96 spans or more (the scroll
        // bars' lines and gradients, one span a row) over Qt's global thread
        // pool, whose hand-over the race checker cannot see in Qt's
        // uninstrumented build.  Scroll bars are not under test here, and
        // Scintilla keeps its scroll state without them.
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(width, height);
        view->setEditDocument(doc.get());
        view->show();
        QApplication::processEvents();
    }
    ~ShownView()
    {
        view.reset();
        doc.reset();
    }
    std::unique_ptr<KyEditDocument> doc;
    std::unique_ptr<KyEditView> view;
};
