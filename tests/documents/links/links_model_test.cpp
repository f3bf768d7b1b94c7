// The Links page model: the click rules, the row contents, fill with the
// only-bad filter and the row cap, sorting over the whole array, the
// orderings being strict weak orderings, and emptying before records die.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "documents/links/KyLinksModel.h"

namespace {

using Model = KyLinksModel;

// Counts a signal's emissions.
struct Count {
    int n = 0;
    int count() const { return n; }
};
// The counter starts at the call, so connect it after any setup whose signals should not count.
// The lambda holds its own share of the counter, and the connection lasts as long as the model.
template <class Signal>
std::shared_ptr<Count> spy(const Model &m, Signal signal)
{
    auto c = std::make_shared<Count>();
    QObject::connect(&m, signal, [c] { ++c->n; });
    return c;
}


// Null and empty differ here: a null text leaves the record's field unset, while u"" creates an
// empty one. Both kinds occur in the ordering test.
struct LinkRow {
    const char16_t *link, *written, *type, *status;
    int8_t statusType;
    int64_t bytes;
    const char16_t *contentType, *comment;
};

// Holds the link records and the array that the models read. The models are locals of the test
// bodies, so they are gone before the array they point at is destroyed.
class LinksModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps referring to argc and argv for its whole life, so they are static.
        // The instance is shared by the tests of the program and is not deleted here.
        static int argc = 1;
        static char name[] = "links_model_test";
        static char *argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    // Appends one record. Its position in the array matters to the tests: the order column shows
    // that position plus one, so the first record added reads "1".
    void add(const LinkRow &s)
    {
        auto *m = new EditorLinkStore_Main;
        m->support = &support;
        m->link = s.link;
        if (s.written) m->actualLink = std::make_unique<StrStore>(s.written);
        m->linkType = s.type ? support.linkTypes.getOrAdd(s.type) : nullptr;
        m->statusString = s.status ? support.statusStrings.getOrAdd(s.status) : nullptr;
        m->statusType = s.statusType;
        m->numBytes = s.bytes;
        if (s.contentType) m->contentTypeString = std::make_unique<StrStore>(s.contentType);
        if (s.comment) m->linkComment = std::make_unique<StrStore>(s.comment);
        // The occurrence owns its record by default, so the record is freed along with it.
        array.addPointer(new EditorLinkStore_Loc(m));
    }
    // Every position in the array, with no filter, for building a Sorter directly.
    std::vector<uint32_t> all() const
    {
        std::vector<uint32_t> rows;
        for (uint32_t i = 0; i < array.size(); ++i)
            rows.push_back(i);
        return rows;
    }
    // Reads the displayed texts from top to bottom. Used on the order column, it shows in one
    // comparison which records passed the filter and how they were sorted.
    QStringList column(const Model &model, int col) const
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.data(model.index(r, col), Qt::DisplayRole).toString();
        return out;
    }

    // Declared before array, so destroyed after it: the records hold pointers into the type and
    // status tables kept here.
    EditorLinkStoreSupport support;
    EditorLinkLocArray array;
};

TEST_F(LinksModelTest, ClickRules)
{
    // The lowest bit of the word is the direction and the rest names the column. Clicking the
    // current column flips that bit (33 to 32 and back). Another column starts ascending, for
    // example 33 to 9 for the link, except bytes, which starts descending at 0x80. An unknown
    // column such as 99 leaves the word as it is.
    struct Row {
        uint32_t current;
        int column;
        uint32_t want;
    } rows[] = {
        {33, Model::COL_STATUS, 32},         {32, Model::COL_STATUS, 33},      {33, Model::COL_BYTES, 0x80},
        {0x80, Model::COL_BYTES, 0x81},      {33, Model::COL_ORDER, 3},        {33, Model::COL_LINK, 9},
        {33, Model::COL_ABSOLUTE_URL, 0x11}, {33, Model::COL_TYPE, 5},         {33, Model::COL_CONTENT_TYPE, 0x101},
        {33, Model::COL_COMMENT, 0x41},      {0x41, Model::COL_COMMENT, 0x40}, {33, 99, 33},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Model::nextSortWord(r.current, r.column), r.want) << r.current << " " << r.column;
    EXPECT_EQ(Model::rowImage(LINKSTATUS_BAD), Model::IMAGE_BAD);
    EXPECT_EQ(Model::rowImage(LINKSTATUS_WARNING), Model::IMAGE_WARNING);
    EXPECT_EQ(Model::rowImage(LINKSTATUS_GOOD), Model::IMAGE_GOOD);
    // The values tried here outside bad, warning and good, even a negative one, show the
    // not-checked image.
    for (int8_t s : {int8_t(1), int8_t(0), int8_t(-1), int8_t(9)})
        EXPECT_EQ(Model::rowImage(s), Model::IMAGE_NOT_CHECKED);
}

TEST_F(LinksModelTest, RowTextsAndTheFilter)
{
    add({u"http://a/1", u"1", u"a", u"200 OK", LINKSTATUS_GOOD, 0, nullptr, nullptr});
    add({u"http://a/2", nullptr, u"a", u"x", LINKSTATUS_BAD, 5, nullptr, nullptr}); // no written link: left out
    add({u"http://a/3", u"3", nullptr, nullptr, LINKSTATUS_BAD, 3000000000, u"text/html", u"<b>not markup</b>"});
    add({u"http://a/4", u"4", u"a", u"w", LINKSTATUS_WARNING, 1, nullptr, nullptr});
    add({u"http://a/5", u"5", u"a", u"n", LINKSTATUS_NOT_CHECKED, 1, nullptr, nullptr});
    add({u"http://a/6", u"6", u"a", u"u", LINKSTATUS_UNKNOWN, 1, nullptr, nullptr});
    Model model;
    // Six records go in and five come out, since the second has no written link. anyComment
    // becomes true through the third record alone.
    Model::FillResult r = model.fill(&array, array.size(), false, Model::SORT_ORDER | Model::SORT_ASCENDING);
    EXPECT_EQ(r.shown, 5);
    EXPECT_TRUE(r.anyComment);
    EXPECT_EQ(column(model, Model::COL_ORDER), QStringList({"1", "3", "4", "5", "6"}));
    // Row 1 holds the third record, because the second was left out.
    const int third = 1;
    auto cell = [&](int col) { return model.data(model.index(third, col), Qt::DisplayRole).toString(); };
    // A null status or type is displayed as "[error]" instead of an empty cell.
    EXPECT_EQ(cell(Model::COL_STATUS), QStringLiteral("[error]"));
    EXPECT_EQ(cell(Model::COL_TYPE), QStringLiteral("[error]"));
    // The value is above 2147483647, so it only survives if the size stays 64-bit all the way to
    // the cell.
    EXPECT_EQ(cell(Model::COL_BYTES), QStringLiteral("3000000000"));
    EXPECT_EQ(cell(Model::COL_CONTENT_TYPE), QStringLiteral("text/html"));
    EXPECT_EQ(cell(Model::COL_COMMENT), QStringLiteral("<b>not markup</b>"));
    // The tool tip holds the whole cell as text, never as markup.
    EXPECT_EQ(model.data(model.index(third, Model::COL_COMMENT), Qt::ToolTipRole).toString(),
              QStringLiteral("<p style='white-space:pre-wrap'>&lt;b&gt;not markup&lt;/b&gt;</p>"));
    // The first record has 0 bytes, which is displayed as a dash.
    EXPECT_EQ(model.data(model.index(0, Model::COL_BYTES), Qt::DisplayRole).toString(), QStringLiteral("-"));
    // Only bad: not checked (1) and good (2) go; warnings, unknown and bad stay.
    model.fill(&array, array.size(), true, Model::SORT_ORDER | Model::SORT_ASCENDING);
    EXPECT_EQ(column(model, Model::COL_ORDER), QStringList({"3", "4", "6"}));
    // Only positions below the link count.
    model.fill(&array, 3, false, Model::SORT_ORDER | Model::SORT_ASCENDING);
    // A count of 3 covers positions 0 to 2. The second of those has no written link, so records 1
    // and 3 remain.
    EXPECT_EQ(column(model, Model::COL_ORDER), QStringList({"1", "3"}));
}

TEST_F(LinksModelTest, SortAndFilterRunOverTheWholeArrayBeforeTheCap)
{
    // Sizes grow with the position, so a cap applied before the sort would be visible: descending
    // would then start below 2999.
    for (int i = 0; i < 3000; ++i) {
        const std::u16string link = u"http://a/" + QString::number(i).toStdU16String();
        add({link.c_str(), u"w", u"a", u"s", LINKSTATUS_GOOD, int64_t(i), nullptr, nullptr});
    }
    Model model;
    // Connected before the fill, so that the one reset the fill causes is counted.
    auto resets = spy(model, &QAbstractItemModel::modelReset);
    auto layouts = spy(model, &QAbstractItemModel::layoutChanged);
    const Model::FillResult r = model.fill(&array, array.size(), false, Model::SORT_BYTES);
    EXPECT_EQ(r.showable, 3000u);
    EXPECT_EQ(r.shown, Model::MAX_ROWS);
    EXPECT_EQ(resets->count(), 1);
    EXPECT_EQ(model.data(model.index(0, Model::COL_BYTES), Qt::DisplayRole).toString(), QStringLiteral("2999"));
    // Sorting again works on all 3000 rows, not just the ones shown: the smallest sizes were
    // beyond the cap in the descending order and must now come to the front. It is announced as a
    // layout change.
    model.sortRows(Model::SORT_BYTES | Model::SORT_ASCENDING);
    EXPECT_EQ(layouts->count(), 1);
    EXPECT_EQ(model.data(model.index(0, Model::COL_BYTES), Qt::DisplayRole).toString(), QStringLiteral("-"));
    // Ascending, row r holds the record of r bytes, so the last row under the cap of 2500 holds
    // 2499.
    EXPECT_EQ(model.data(model.index(Model::MAX_ROWS - 1, Model::COL_BYTES), Qt::DisplayRole).toString(),
              QStringLiteral("2499"));
    // Divided by the 3000 showable rows, not the shown ones, because the order is kept for the
    // rows beyond the cap too.
    EXPECT_LE(model.bytesAtRest() / model.showableCount(), 16u);
}

TEST_F(LinksModelTest, StatusSortsByRankThenTextThenOrder)
{
    add({u"http://a/1", u"1", u"a", u"200 OK", LINKSTATUS_GOOD, 0, nullptr, nullptr});
    add({u"http://a/2", u"2", u"a", u"404", LINKSTATUS_BAD, 0, nullptr, nullptr});
    add({u"http://a/3", u"3", u"a", u"[not checked]", LINKSTATUS_NOT_CHECKED, 0, nullptr, nullptr});
    add({u"http://a/4", u"4", u"a", u"301", LINKSTATUS_WARNING, 0, nullptr, nullptr});
    add({u"http://a/5", u"5", u"a", u"200 OK", LINKSTATUS_GOOD, 0, nullptr, nullptr});
    add({u"http://a/6", u"6", u"a", u"202 Accepted", LINKSTATUS_GOOD, 0, nullptr, nullptr});
    Model model;
    model.fill(&array, array.size(), false, Model::SORT_INITIAL);
    // Bad comes first, then warning, not checked and good. Within good, "200 OK" precedes "202
    // Accepted", and the two equal texts, records 1 and 5, keep their array order.
    EXPECT_EQ(column(model, Model::COL_ORDER), QStringList({"2", "4", "3", "1", "5", "6"}));
    model.sortRows(Model::SORT_STATUS);
    // Descending reverses the ranks and the texts but not the final tie: record 1 still stands
    // before 5.
    EXPECT_EQ(column(model, Model::COL_ORDER), QStringList({"6", "1", "5", "3", "4", "2"}));
}

// Every ordering, both directions, over rows with equal, empty, case-variant
// and huge values: irreflexive, antisymmetric and transitive.
TEST_F(LinksModelTest, EveryOrderingIsAStrictWeakOrdering)
{
    // The first two rows are equal in every field, to force ties. The third differs from them in
    // case and has empty texts where they have null. Sizes around 2^31 and 2^32 would change order
    // if cut to 32 bits: 2^32 would become 0 and 2^32 + 5 would become 5.
    const LinkRow linkRows[] = {
        {u"http://a/x", u"x", u"a", u"200 OK", LINKSTATUS_GOOD, 0, nullptr, nullptr},
        {u"http://a/x", u"x", u"a", u"200 OK", LINKSTATUS_GOOD, 0, nullptr, nullptr},
        {u"http://A/X", u"X", u"A", u"200 ok", LINKSTATUS_GOOD, 0, u"", u""},
        {u"", u"", u"", u"", LINKSTATUS_NOT_CHECKED, 1, u"Text/HTML", u"Comment"},
        {u"http://a/\u00e9", u"\u00e9", u"img", u"404", LINKSTATUS_BAD, int64_t(1) << 31, u"text/html", u"comment"},
        {u"http://a/e", u"e", u"img", u"404", LINKSTATUS_BAD, (int64_t(1) << 32) + 5, u"text/css", u"b"},
        {u"http://a/z", u"z", nullptr, nullptr, LINKSTATUS_WARNING, -1, nullptr, u"B"},
        {u"http://a/z", u"z", nullptr, nullptr, LINKSTATUS_UNKNOWN, 4294967296, nullptr, nullptr},
    };
    for (const LinkRow &s : linkRows)
        add(s);
    const std::vector<uint32_t> rows = all();
    for (int col = 0; col < Model::COLUMN_COUNT; ++col) {
        for (uint32_t dir : {0u, Model::SORT_ASCENDING}) {
            const uint32_t word = Model::columnSortKey(col) | dir;
            // Built once for a column and direction, then asked about every pair of rows.
            const Model::Sorter sorter(array, rows, word);
            auto less = [&](uint32_t a, uint32_t b) { return sorter.compare(a, b) < 0; };
            for (uint32_t a : rows) {
                EXPECT_FALSE(less(a, a)) << word;
                for (uint32_t b : rows) {
                    // Stricter than opposite signs: the two results have to be exact negatives of
                    // each other. For a row against itself that means 0.
                    EXPECT_EQ(sorter.compare(a, b), -sorter.compare(b, a)) << word << " " << a << " " << b;
                    // std::sort and its relatives have undefined behaviour when the comparison is
                    // not transitive, so all triples of the eight rows are tried.
                    for (uint32_t c : rows)
                        if (less(a, b) && less(b, c)) {
                            EXPECT_TRUE(less(a, c)) << word << " " << a << b << c;
                        }
                }
            }
        }
    }
    // Empty Content-Type and Comment rows go last in both directions, in order.
    Model model;
    for (uint32_t word : {Model::SORT_COMMENT, Model::SORT_COMMENT | Model::SORT_ASCENDING}) {
        model.fill(&array, array.size(), false, word);
        const QStringList orders = column(model, Model::COL_ORDER);
        // Records 4 to 7 have a comment and fill the first four rows, in an order that depends on
        // the direction; mid(4) skips them. Records 1, 2 and 8 have a null comment and record 3 an
        // empty one, and they are treated alike.
        EXPECT_EQ(orders.mid(4), QStringList({"1", "2", "3", "8"})) << word;
    }
    // Bytes: 64-bit, 0 as -1, ties by order.
    model.fill(&array, array.size(), false, Model::SORT_BYTES | Model::SORT_ASCENDING);
    // Records 1 to 3 have 0 bytes, which sorts as -1, so they tie with the real -1 of record 7.
    // Then come 1, 2^31, 2^32 and 2^32 + 5.
    EXPECT_EQ(column(model, Model::COL_ORDER), QStringList({"1", "2", "3", "7", "4", "5", "8", "6"}));
}

// The collated columns keep their ranks between sorts of one fill: again
// and the other way give the same orders as fresh keys, and a new fill over
// changed records ranks them again.
TEST_F(LinksModelTest, CollatedSortsKeepTheirRanksUntilTheNextFill)
{
    const LinkRow linkRows[] = {
        {u"http://b/", u"b", u"a", u"s", LINKSTATUS_GOOD, 0, nullptr, nullptr},
        {u"http://a/", u"d", u"a", u"s", LINKSTATUS_GOOD, 0, nullptr, nullptr},
        {u"http://c/", u"c", u"a", u"s", LINKSTATUS_GOOD, 0, nullptr, nullptr},
        {u"http://a/", u"a", u"a", u"s", LINKSTATUS_GOOD, 0, nullptr, nullptr},
        {u"http://b/", u"b", u"a", u"s", LINKSTATUS_GOOD, 0, nullptr, nullptr},
    };
    for (const LinkRow &s : linkRows)
        add(s);
    Model model;
    // Filled by order first, so each of the two collated columns is sorted for the first time by
    // sortRows.
    model.fill(&array, array.size(), false, Model::SORT_ORDER);
    // The written links are b, d, c, a, b and the absolute ones b, a, c, a, b. Equal texts (1 and
    // 5, 2 and 4) stay in array order in both directions. The link column is sorted again after
    // the absolute URL, to show that the ranks of one column do not spoil those of the other.
    const struct {
        uint32_t word;
        QStringList orders;
    } sorts[] = {
        {Model::SORT_LINK | Model::SORT_ASCENDING, {"4", "1", "5", "3", "2"}},
        {Model::SORT_LINK, {"2", "3", "1", "5", "4"}},
        {Model::SORT_ABSOLUTE_URL | Model::SORT_ASCENDING, {"2", "4", "1", "5", "3"}},
        {Model::SORT_LINK | Model::SORT_ASCENDING, {"4", "1", "5", "3", "2"}},
        {Model::SORT_ABSOLUTE_URL, {"3", "1", "5", "2", "4"}},
    };
    for (const auto &s : sorts) {
        model.sortRows(s.word);
        EXPECT_EQ(column(model, Model::COL_ORDER), s.orders) << s.word;
    }
    EXPECT_LE(model.bytesAtRest() / model.showableCount(), 12u);

    // New texts in the same array: the next fill ranks them afresh.
    array.at(3)->main->actualLink = std::make_unique<StrStore>(u"zz");
    // Record 4 was "a" and came first; as "zz" it has to move behind "d". Ranks left from the
    // previous fill would keep it in front.
    model.fill(&array, array.size(), false, Model::SORT_LINK | Model::SORT_ASCENDING);
    EXPECT_EQ(column(model, Model::COL_ORDER), QStringList({"1", "5", "3", "2", "4"}));
}

TEST_F(LinksModelTest, ReleasingTheArrayEmptiesTheModelFirst)
{
    add({u"http://a/1", u"1", u"a", u"s", LINKSTATUS_GOOD, 0, nullptr, nullptr});
    Model model;
    model.fill(&array, array.size(), false, Model::SORT_INITIAL);
    ASSERT_EQ(model.rowCount(), 1);
    auto resets = spy(model, &QAbstractItemModel::modelReset);
    // A static call that is given just the array: the model filled from it is found and emptied,
    // with a single reset, and forgets the array. Call it while the records still exist.
    KyLinksModel::releaseRecordsOf(&array);
    EXPECT_EQ(resets->count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.array(), nullptr);
    // An address that is not the model's array must cause no further reset.
    KyLinksModel::releaseRecordsOf(&support); // another array: nothing
    EXPECT_EQ(resets->count(), 1);
}

} // namespace
