// The result views over their models: message lists filled by index from the
// document's records, the Line page, the trees' HTML texts, captions, the
// placeholder, column clicks, tag counts and the Results texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>

#include "documents/KyDocuments.h"
#include "qv_locale.h"
#include "results/KyMessageListModel.h"
#include "results/KyResultsSmallModels.h"
#include "results/KyResultsTreeModel.h"
#include "results_test_support.h"

namespace {

const QByteArray kText = "line one\nline two\nline three\nline four\nline five\n";

// Clearing these three options gives the tests a fixed start: the Main list holds plain messages
// only, ungrouped, and records flagged as CSS or accessibility stay on their own pages. The row
// counts expected below depend on it.
class Views : public ResultsFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the next statement already goes through
        // program->iface.
        ResultsFixture::SetUp();
        program->iface->Flags2V45 &= ~(interfaceclass::Flags2V45Bits::GROUPED_ON_MAIN |
                                       interfaceclass::Flags2V45Bits::CSS_ON_MAIN |
                                       interfaceclass::Flags2V45Bits::ACCESSIBILITY_ON_MAIN);
    }
    // Reads one column of the top-level rows as displayed text, in the order the model holds them,
    // so a comparison checks content and sorting at once. Children of a tree's rows are not
    // visited.
    QStringList column(QTreeView *v, int c)
    {
        QStringList out;
        for (int r = 0; r < v->model()->rowCount(); ++r)
            out << v->model()->index(r, c).data().toString();
        return out;
    }
    void activate(const char *sheet) { window->pages()->setCurrentWidget(panel->findChild<QWidget *>(sheet)); }
};

} // namespace

TEST_F(Views, MessageListsShowTheRecordsWithoutCopies)
{
    // In each record the first number is the type (1 error, 2 warning, 4 message), the second the
    // line counted from 1, the fifth the flags, and the last text the category. Flag 0x1 marks a
    // CSS message, which is why the fourth record is missing from Main.
    load(kText, {{2, 3, 1, 0, 0, u"a warning", u""},
                 {1, 1, 1, 0, 0, u"an error", u""},
                 {4, 0, 0, 0, 0, u"no line", u""},
                 {1, 2, 2, 0, 0x1, u"css error", u"Colors"}});
    buildPanel();
    QTreeView *main = view("ResultsListView");
    // The return value tells whether the list was rebuilt: the first call fills it, the same call
    // again finds the document already shown, and UPDATE_FORCE rebuilds it although nothing
    // changed.
    EXPECT_EQ(window->updateMessageResults(main, doc.get(), 0), KyResultsWindow::FILLED);
    EXPECT_EQ(column(main, 0), (QStringList{"Warning", "Error", "Message"}));
    EXPECT_EQ(column(main, 1), (QStringList{"3", "1", ""}));
    EXPECT_EQ(column(main, 2), (QStringList{"a warning", "an error", "no line"}));
    EXPECT_EQ(main->model()->headerData(2, Qt::Horizontal).toString(), "Message");
    EXPECT_FALSE(main->model()->index(0, 0).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(window->updateMessageResults(main, doc.get(), 0), KyResultsWindow::ALREADY_SHOWN);
    EXPECT_EQ(window->updateMessageResults(main, doc.get(), KyResultsWindow::UPDATE_FORCE), KyResultsWindow::FILLED);

    QTreeView *errors = view("ResultsErrorsListView");
    window->updateMessageResults(errors, doc.get(), KyResultsWindow::UPDATE_ERRORS_LIST);
    // The errors list selects by type alone: both records of type 1 appear, including the CSS one
    // that Main leaves out.
    EXPECT_EQ(column(errors, 2), (QStringList{"an error", "css error"}));

    // A reset empties the views before the records go.
    window->clearViews(doc.get());
    EXPECT_EQ(main->model()->rowCount(), 0);
    EXPECT_EQ(errors->model()->rowCount(), 0);
}

// A reset empties every view before the records go: painting and moving
// through the views afterwards touches none of them.
TEST_F(Views, ResetViewsOutliveTheirRecords)
{
    load(kText, {{2, 3, 1, 0, 0, u"a warning", u"Links"}, {1, 1, 1, 0, 0, u"an error", u""}});
    buildPanel();
    panel->resize(600, 400);
    // The panel has to be shown, otherwise the repaint calls further down would paint nothing.
    panel->show();
    QTreeView *main = view("ResultsListView");
    QTreeView *grouped = view("ResultsTreeViewNew");
    window->updateMessageResults(main, doc.get(), 0);
    window->updateTreeViewNewResults(0, doc.get(), 0);
    window->pages()->setCurrentIndex(0);
    // Each view gets a current row that stands for a record, here the second message and below the
    // first child of the first group. The keys sent later then start from a position whose record
    // has been dropped.
    main->setCurrentIndex(main->model()->index(1, 0));
    grouped->expandAll();
    grouped->setCurrentIndex(grouped->model()->index(0, 0, grouped->model()->index(0, 0)));

    // The order is the point of the test: reset_Handles has to empty the views while the records
    // still exist, and update_msginfoarray then drops them. The other way round, a model could
    // still lead to a record that is gone.
    KyDocuments::reset_Handles(*doc, fileinfoclass::RESET_RESULTS);
    KyDocuments::update_msginfoarray(*doc); // the records go
    EXPECT_EQ(doc->messages->size(), 0u);
    for (QTreeView *v : {main, grouped}) {
        EXPECT_EQ(v->model()->rowCount(), 0);
        v->repaint();
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Return}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            // sendEvent delivers the key press before it returns, so a view that reached for a
            // dropped record would do so inside this loop.
            QApplication::sendEvent(v, &press);
        }
    }
    // The document's own pointer to the selected message has to go as well, since it would outlive
    // the record it points to.
    EXPECT_EQ(doc->currentMessage, nullptr);
}

TEST_F(Views, LinePageAndItsPlaceholderRow)
{
    load(kText, {{1, 2, 1, 0, 0x2, u"alt missing", u"Images"}, {4, 2, 3, 0, 0, u"note", u""}});
    buildPanel();
    activate("LineSheet");
    editView->setCursorPosition(1, 0);
    EXPECT_EQ(window->updateLineResults(doc.get(), KyResultsWindow::UPDATE_FORCE), KyResultsWindow::FILLED);
    QTreeView *line = view("ResultsLineListView");
    // Flag 0x2 together with a category puts the "(Accessibility->Images)" prefix into the list.
    // The memo shows the message without that prefix, and the second record, with neither flag nor
    // category, gets none.
    EXPECT_EQ(column(line, 2), (QStringList{"(Accessibility->Images) alt missing", "note"}));
    EXPECT_TRUE(memoText().startsWith("alt missing\n---"));

    editView->setCursorPosition(4, 0);
    window->updateLineResults(doc.get(), 0);
    EXPECT_EQ(column(line, 0), QStringList{"Message"});
    EXPECT_EQ(column(line, 1), QStringList{"5"});
    EXPECT_EQ(column(line, 2), QStringList{"No messages for this line."});
    EXPECT_EQ(line->model()->index(0, 0).data(KyMessageListModel::RecordRole).value<void *>(), nullptr);
    EXPECT_EQ(memoText(), "No messages for this line.\n---");
}

TEST_F(Views, TreesAnswerTheirHtml)
{
    // "Links" and "links" fall into one group, which keeps the spelling met first. The two records
    // with flag 0x1 go to the CSS tree instead, so the grouped tree has a single root.
    load(kText, {{2, 1, 1, 0, 0, u"a <b>bold</b> &amp; claim", u"Links"},
                 {1, 2, 1, 0, 0, u"broken", u"links"},
                 {3, 3, 1, 0, 0x1, u"css comment", u"Colors & Fonts"},
                 {1, 4, 1, 0, 0x3, u"css and access", u"Colors & Fonts"}});
    buildPanel();
    EXPECT_EQ(window->updateTreeViewNewResults(0, doc.get(), 0), KyResultsWindow::FILLED);
    auto *grouped = qobject_cast<KyResultsTreeModel *>(view("ResultsTreeViewNew")->model());
    ASSERT_EQ(grouped->rowCount(), 1);
    const QModelIndex root = grouped->index(0, 0);
    // The error wins over the earlier warning; the square is an image by index at normal density.
    EXPECT_EQ(root.data(KyResultsTreeModel::HtmlRole).toString(), "<img src=\"idx:0\"> <b>Links</b>");
    // The message is escaped as plain text, so even an "&amp;" already in it becomes "&amp;amp;".
    // The image index is one less than the type here: a warning, type 2, uses image 1, and the
    // error's image on the root is 0.
    EXPECT_EQ(grouped->index(0, 0, root).data(KyResultsTreeModel::HtmlRole).toString(),
              "<img src=\"idx:1\"> a &lt;b&gt;bold&lt;/b&gt; &amp;amp; claim");
    // A group's root stands for no single message, so its record is null; the children carry the
    // records.
    EXPECT_EQ(root.data(KyResultsTreeModel::RecordRole).value<void *>(), nullptr);
    // The delegate draws the text as written.
    QString drawn;
    // parse splits the HTML into runs that are either an image, with an index of 0 or more, or
    // text. Joining them shows that parsing undoes the escaping exactly once.
    for (const auto &run :
         KyHtmlItemDelegate::parse(grouped->index(0, 0, root).data(KyResultsTreeModel::HtmlRole).toString()))
        drawn += run.image >= 0 ? QStringLiteral("[%1]").arg(run.image) : run.text;
    EXPECT_EQ(drawn, "[1] a <b>bold</b> &amp; claim");

    window->updateTreeViewNewResults(2, doc.get(), 0);
    auto *css = qobject_cast<KyResultsTreeModel *>(view("StyleMessagesTreeView")->model());
    ASSERT_EQ(css->rowCount(), 1);
    EXPECT_EQ(css->index(0, 0).data(KyResultsTreeModel::HtmlRole).toString(),
              "<img src=\"idx:0\"> <b>Colors &amp; Fonts</b>");
    EXPECT_EQ(css->rowCount(css->index(0, 0)), 2);
    // The message flagged both ways has a CSS category only: no root in the Accessibility tree.
    window->updateTreeViewNewResults(1, doc.get(), 0);
    auto *access = qobject_cast<KyResultsTreeModel *>(view("AccessibilityTreeView")->model());
    ASSERT_EQ(access->rowCount(), 1);
    EXPECT_EQ(access->index(0, 0).data(KyResultsTreeModel::HtmlRole).toString(),
              "<img src=\"idx:4\"> <b>No messages here</b>");
    // Kinds 0, 1 and 2 select the grouped, accessibility and CSS trees; 3 is the first value out
    // of range and is refused.
    EXPECT_EQ(window->updateTreeViewNewResults(3, doc.get(), 0), KyResultsWindow::BAD_KIND);

    // At a non-standard density the squares are coloured text, 31 characters each.
    const char *colors[] = {"#e60000", "#ffff00", "#0000ff", "#00e600", "#c0c0c0"};
    for (int i = 0; i < 5; ++i) {
        const QString sq = KyResultsTreeModel::square(i, true);
        EXPECT_EQ(sq, QStringLiteral("<font color=\"%1\">\u25A0</font> ").arg(colors[i]));
        // The length is fixed: 22 characters for the opening tag with its colour, 1 for the
        // square, 7 for the closing tag and 1 for the space.
        EXPECT_EQ(sq.size(), 31);
    }
    // Valid squares run from 0 to 4; an index past them gives an empty text.
    EXPECT_EQ(KyResultsTreeModel::square(5, true), "");
}

TEST_F(Views, CaptionsPlaceholderAndColumnClicks)
{
    buildPanel();
    QTreeView *main = view("ResultsListView");
    QWidget *placeholder = panel->findChild<QWidget *>("MessagesPanel");
    // isVisible is true only when the parents are shown too, so the panel must be shown before the
    // checks on the placeholder and the list.
    panel->show();
    EXPECT_EQ(window->updateMessageResults(main, doc.get(), 0), KyResultsWindow::NO_RESULT);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(qobject_cast<QLabel *>(placeholder)->text(),
              "You must first validate the document (F6 or click here) to see the messages.");
    // Before a validation the pages show their names, with no empty count.
    window->updateTabCaptions(doc.get());
    QStringList before;
    for (int i = 0; i < 7; ++i)
        before << window->pages()->tabText(i);
    EXPECT_EQ(before, (QStringList{"Main", "Errors", "Warnings", "Line", "Grouped", "Access", "CSS"}));

    // Only CSS messages: Main (0) with no image, CSS counted with its worst image.
    load(kText, {{2, 1, 1, 0, 0x1, u"w", u""},
                 {3, 2, 1, 0, 0x1, u"c", u""},
                 {1, 3, 1, 0, 0, u"e", u""},
                 {2, 4, 1, 0, 0, u"w2", u""},
                 {4, 5, 1, 0, 0, u"m", u""}});
    window->updateMessageResults(main, doc.get(), 0);
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_TRUE(main->isVisible());
    window->updateTabCaptions(doc.get());
    QStringList captions;
    for (int i = 0; i < 7; ++i)
        captions << window->pages()->tabText(i);
    // Main counts the three records without flags, while Warnings counts both records of type 2,
    // the CSS one included. None of the five has a category, so Grouped stays at 0, yet the CSS
    // count does not need one. Line never gets a count here.
    EXPECT_EQ(captions,
              (QStringList{"Main (3)", "Errors (1)", "Warnings (2)", "Line", "Grouped (0)", "Access (0)", "CSS (2)"}));

    // Column clicks: Type twice from 0 gives 0x7 then 0x6; Line then gives 0xD.
    doc->messageSortOrder = 0;
    const struct {
        int column;
        int32_t word;
        QStringList lines;
    } clicks[] = {{0, 0x7, {"3", "4", "5"}},
                  {0, 0x6, {"5", "4", "3"}},
                  {1, 0xD, {"3", "4", "5"}},
                  {1, 0xC, {"5", "4", "3"}},
                  {2, 0x15, {"3", "5", "4"}}};
    for (const auto &c : clicks) {
        // Emitting the header's signal directly stands in for a mouse click, so the test does not
        // depend on column widths or positions.
        main->header()->sectionClicked(c.column);
        EXPECT_EQ(doc->messageSortOrder, c.word);
        EXPECT_EQ(column(main, 1), c.lines) << c.word;
    }
}

TEST_F(Views, TagCountsOpenDocumentsAndTabColours)
{
    const auto row = KyTagCountModel::makeRow("p", 3, 3, 1);
    EXPECT_EQ(row.texts[KyTagCountModel::ColPercent], "33.33");
    {
        // The percentage keeps its decimal point under a decimal-comma locale.
        QvLocaleScope german("de_DE.UTF-8", LC_ALL);
        // Without the locale on the machine only this check is left out; the rest of the test
        // still runs.
        if (german.ok()) {
            EXPECT_EQ(KyTagCountModel::makeRow("p", 3, 3, 1).texts[KyTagCountModel::ColPercent], "33.33");
        }
    }
    // A total of 0 gives a dash, as there is nothing to divide by.
    EXPECT_EQ(KyTagCountModel::makeRow("br", 2, 0, 0).texts[KyTagCountModel::ColPercent], "-");
    // The largest unsigned 64-bit value must come out whole; passing through a signed type would
    // turn it into -1.
    EXPECT_EQ(KyTagCountModel::makeRow("x", 18446744073709551615ull, 1, 1).texts[KyTagCountModel::ColUsed],
              "18446744073709551615");

    std::vector<StubRow> rows;
    for (int i = 0; i < 120; ++i)
        rows.push_back({1, 1, 1, 0, 0, u"e", u""});
    for (int i = 0; i < 7; ++i)
        rows.push_back({2, 1, 1, 0, 0, u"w", u""});
    load(kText, rows);
    // Each count stops at 99 and is padded to two digits, so 120 errors and 7 warnings read
    // "99e,07w".
    EXPECT_EQ(KyOpenedDocsModel::resultsText(doc.get()), "99e,07w");
    EXPECT_EQ(QString::fromUtf16(KyDocuments::getString(*doc, fileinfoclass::STRING_OPEN_DOCS_TEXT)), "99e,07w");
    KyDocuments::setNumReplacements(*doc, 1500);
    // Replacements take the place of the error and warning counts and stop at 999, while finds,
    // checked next, stop at 99.
    EXPECT_EQ(KyOpenedDocsModel::resultsText(doc.get()), "999 repl.");
    KyDocuments::setNumFinds_Done(*doc);
    EXPECT_EQ(KyOpenedDocsModel::resultsText(doc.get()), "99 finds");

    program->iface->Flags5 |= interfaceclass::Flags5Bits::TAB_COLORS;
    EXPECT_TRUE(KyResultsWindow::isTabColorEnabled(doc.get()));
    EXPECT_EQ(KyResultsWindow::getTabColor(doc.get()), 0xA6A6FFu);
    // Once the text has changed since the validation, the tab loses its colour although the option
    // is still on.
    doc->docFlags |= fileinfoclass::DOC_CHANGED_SINCE_RESULTS;
    EXPECT_FALSE(KyResultsWindow::isTabColorEnabled(doc.get()));
}
