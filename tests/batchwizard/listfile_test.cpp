// Target list files: the XML form written and read back (order, options,
// attributes it does not know, file mode), the older tagged-text and line
// forms from fixtures, and every read failure with its code and place.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <sys/stat.h>
#include <tuple>
#include <vector>

#include "app/BatchWizClass.h"
#include "base/text/FileStore.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "documents/fileinfoextraclass.h"
#include "qv_test_env.h"

namespace {

using T = BatchWizTargetClass;
// Built from pointer and length, not from the pointer alone, so text after an embedded null would
// still take part in a comparison.
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }
// Returns the path by value. Callers use fixture(...).c_str() inside the call itself, where the
// temporary string lives until the full expression ends; a pointer stored for later would dangle.
std::u16string fixture(const char *name) { return qvFixture(QString("batchwizard/") + name).toStdU16String(); }

// Copies the names in list order, so comparing the result with an expected vector checks order,
// number and spelling in one step.
std::vector<std::u16string> targets(const BatchWizTargetArray &list)
{
    std::vector<std::u16string> v;
    for (uint64_t i = 0; i < list.size(); ++i)
        v.push_back(str(list.at(i)->Target));
    return v;
}

TEST(ListFile, XmlFixtureKeepsOrderOptionsAndUnknownAttributes)
{
    BatchWizTargetArray list;
    T::ListRead read;
    // ASSERT rather than EXPECT, because the checks below index into the list and read through
    // read.options, which mean nothing after a failed load.
    ASSERT_EQ(T::loadArrayAux(list, fixture("v8.lst").c_str(), read), T::LIST_OK);
    EXPECT_EQ(read.form, T::ListForm::XML);
    EXPECT_EQ(read.version, 8);
    EXPECT_TRUE(list.isSaved());
    EXPECT_EQ(read.options->optionflags, 0);
    // The capitalised TARGET element is passed over; the two names differing
    // only in case are two targets.
    EXPECT_EQ(targets(list), (std::vector<std::u16string>{u"/srv/A.html", u"/srv/a.html", u"/srv/b.html"}));
    // The indexes rest on the order just compared: the capital A sorts ahead of the small a, so
    // /srv/A.html is 0 and /srv/a.html is 1.
    const T *a = list.at(1), *A = list.at(0), *b = list.at(2);
    EXPECT_EQ(a->ErrorCount, 2);
    EXPECT_EQ(a->WarningCount, 1);
    EXPECT_EQ(A->DepthLimit, 3);
    EXPECT_DOUBLE_EQ(A->DaysLimit, 1.5);
    EXPECT_EQ(b->FLExtensions, nullptr); // "(default)": the global default
    // Stops here on null, since the next line dereferences the pointer.
    ASSERT_TRUE(b->FLMimeTypes);
    EXPECT_EQ(str(*b->FLMimeTypes), u"text/html");
    EXPECT_TRUE(T::versionMessages(read).empty());

    // Written and read again: the same targets, options and unknown attributes.
    QTemporaryDir dir;
    const std::u16string out = dir.filePath("out.lst").toStdU16String();
    // Loading left the list marked as saved. Clearing the mark first makes the isSaved() check
    // after the write show that saving itself sets it.
    list.saved = false;
    // The options just read are handed on as a plain pointer; read goes on owning them, so it must
    // outlive this call.
    ASSERT_EQ(T::saveArrayAuxXML(list, out.c_str(), read.options.get()), T::SAVE_OK);
    EXPECT_TRUE(list.isSaved());
    BatchWizTargetArray again;
    T::ListRead read2;
    ASSERT_EQ(T::loadArrayAux(again, out.c_str(), read2), T::LIST_OK);
    EXPECT_EQ(targets(again), targets(list));
    EXPECT_EQ(read2.options->optionflags, 0);
    EXPECT_EQ(again.at(0)->DepthLimit, 3);
    EXPECT_EQ(again.at(2)->FLExtensions, nullptr);
    FileStore text;
    // The unknown attributes are looked for in the written text itself, because the fields
    // compared above do not show them. A negative result from loadFileEx counts as a failed load.
    ASSERT_GE(text.loadFileEx(out.c_str()), 0);
    StrStore whole;
    text.getWholeFile(whole);
    const std::u16string all = str(whole);
    for (const char16_t *kept : {u"futureoption=\"kept\"", u"colour=\"blue\"", u"kept child"})
        EXPECT_NE(all.find(kept), std::u16string::npos) << std::string(QString::fromStdU16String(kept).toUtf8());
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.lst"});
}

// The XML reader takes the root's target elements as it meets them: comments,
// text and other elements around them change nothing, options may follow the
// targets, and a target element anywhere but in the root is no target.
TEST(ListFile, XmlTargetsAreTakenAmongOtherNodes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mixed.lst");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The file names z before m and puts the options last. Of the four target elements written
    // here, one is inside a comment and one inside a group, which leaves two to be read.
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n"
              "<pmqbatchwizardtargetlist version=\"7\">\n"
              "  <target target=\"/srv/z.html\" flags=\"17\"/>  stray text\n"
              "  <!-- <target target=\"/srv/commented.html\" flags=\"17\"/> -->\n"
              "  <group><target target=\"/srv/nested.html\" flags=\"17\"/></group>\n"
              "  <target target=\"/srv/m.html\" flags=\"17\" errors=\"4\"></target>\n"
              "  <options optionflags=\"5\"/>\n"
              "</pmqbatchwizardtargetlist>\n");
    // QFile buffers its writes, so the file has to be closed before the loader opens it by name.
    out.close();
    BatchWizTargetArray list;
    T::ListRead read;
    ASSERT_EQ(T::loadArrayAux(list, path.toStdU16String().c_str(), read), T::LIST_OK);
    // The result is in sorted order, not file order: m.html comes second in the file but first in
    // the list.
    EXPECT_EQ(targets(list), (std::vector<std::u16string>{u"/srv/m.html", u"/srv/z.html"}));
    EXPECT_EQ(list.at(0)->ErrorCount, 4);
    EXPECT_EQ(read.version, 7);
    EXPECT_EQ(read.options->optionflags, 5);
}

// A target element written on one line reads, and saves again, exactly as
// the same element spread over lines: its fields, its decoded values, the
// first of a repeated attribute, and the attributes it does not know.
TEST(ListFile, OneLineTargetReadsAsSpreadTarget)
{
    // Each entry is the inside of one target element. Between them they cover an entity in a
    // value, single quotes with loose spacing, counts, a repeated attribute, an unknown attribute
    // without flags, and an empty name.
    const char *bodies[] = {
        "target=\"/srv/a.html\" flags=\"17\"",
        "flags=\"5\" target=\"http://h/x?a=1&amp;b=2\" dayslimit=\"1.5\" fllimitto=\"/srv/\" flextensions=\"html\" "
        "flextnofollow=\"css\" flmimetypes=\"text/html\" fldepthlimit=\"3\"",
        "target='/srv/q.html'  flags = \"17\"",
        "target=\"/srv/e.html\" flags=\"17\" errors=\"2\" warnings=\"1\"",
        "target=\"/srv/d.html\" target=\"/srv/dup.html\" flags=\"17\"",
        "target=\"/srv/u.html\" colour=\"blue\"",
        "target=\"\" flags=\"17\"",
    };
    // Read without the parser when every element is plain: with a byte-order
    // mark, CR LF line ends, names beyond ASCII and a flag word beyond 32 bits.
    const char *plainBodies[] = {
        bodies[0],
        bodies[1],
        bodies[2],
        bodies[3],
        bodies[6],
        "target=\"/srv/d\xC3\xA9j\xC3\xA0 vu/\xE5\x90\x8D.html\" flags=\"4294967313\"",
        "flags=\"17\" target=\"/srv/&#x41;&lt;.html\"",
    };
    QTemporaryDir dir;
    // Writes a list file and returns its path. With spread set, each element is broken over
    // several lines; with plain set, the second table is used and a byte-order mark is put in
    // front. Calling it twice with the same bodies gives two files that differ in layout but
    // should read the same.
    const auto write = [&](const char *name, bool spread, bool plain = false) {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n";
        if (plain) xml.prepend("\xEF\xBB\xBF");
        for (const char *b : plain ? std::vector<const char *>(std::begin(plainBodies), std::end(plainBodies))
                                   : std::vector<const char *>(std::begin(bodies), std::end(bodies))) {
            QByteArray body(b);
            // Breaks the line only where a space follows a closing quote, so target="/srv/a.html"
            // flags="17" becomes two lines, while a space inside a value, as in the name ending in
            // "vu", is left alone.
            if (spread) body.replace("\" ", "\"\n    ").replace("' ", "'\n    ");
            xml += "  <target " + body + "/>\n";
        }
        xml += "</pmqbatchwizardtargetlist>\n";
        // Done once the text is complete, so the header and root lines get CR LF too. The spread
        // file keeps bare LF, so the pair also compares the two kinds of line end.
        if (plain && !spread) xml.replace("\n", "\r\n");
        QFile out(dir.filePath(name));
        // EXPECT is needed here: a failing ASSERT does a bare return, which does not compile in a
        // lambda that returns a value.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // There is no explicit close: the QFile is destroyed as the lambda returns, which flushes
        // and closes it before the caller loads the path.
        out.write(xml);
        return dir.filePath(name).toStdU16String();
    };
    // Gives a null filter a visible mark, so a filter that is absent does not compare equal to one
    // that is present but empty.
    const auto text = [](const StrStore *s) { return s ? str(*s) : std::u16string(u"(none)"); };
    // Flattens each target into one string with its fields parted by bars, so two lists can be
    // compared whole and a mismatch prints readable values. Unknown attributes are not among these
    // fields; comparing the saved text covers them.
    const auto fields = [&](const BatchWizTargetArray &list) {
        std::vector<std::u16string> v;
        for (uint64_t i = 0; i < list.size(); ++i) {
            const T *t = list.at(i);
            StrStore f;
            // The flags are printed as 64 bits. The flag word 4294967313 is 2^32 + 17, so a 32-bit
            // print would show it as a mere 17.
            f << t->Target << u"|" << uint64_t(t->TargetFlags) << u"|" << QString::number(t->DaysLimit) << u"|"
              << QString::number(t->DepthLimit) << u"|" << QString::number(t->ErrorCount) << u"|"
              << QString::number(t->WarningCount) << u"|" << text(t->FLLimitTo).c_str() << u"|"
              << text(t->FLExtensions).c_str() << u"|" << text(t->FLExtNoFollow).c_str() << u"|"
              << text(t->FLMimeTypes).c_str();
            v.push_back(str(f));
        }
        return v;
    };
    // Saves the list without options and returns the text of the file, so that two lists can be
    // compared by exactly what is written for them.
    const auto saved = [&](BatchWizTargetArray &list, const char *name) {
        const std::u16string path = dir.filePath(name).toStdU16String();
        EXPECT_EQ(T::saveArrayAuxXML(list, path.c_str(), nullptr), T::SAVE_OK);
        FileStore f;
        EXPECT_GE(f.loadFileEx(path.c_str()), 0);
        StrStore whole;
        f.getWholeFile(whole);
        return str(whole);
    };
    BatchWizTargetArray oneLine, spread;
    T::ListRead r1, r2;
    ASSERT_EQ(T::loadArrayAux(oneLine, write("one.lst", false).c_str(), r1), T::LIST_OK);
    ASSERT_EQ(T::loadArrayAux(spread, write("spread.lst", true).c_str(), r2), T::LIST_OK);
    // All seven bodies must arrive, the one with an empty target name included. Without this check
    // two lists that had lost the same element would still compare equal.
    ASSERT_EQ(oneLine.size(), std::size(bodies));
    EXPECT_EQ(fields(oneLine), fields(spread));
    const auto all = targets(oneLine);
    // The entity is decoded on reading: a=1&amp;b=2 in the file becomes a=1&b=2 in the target.
    EXPECT_NE(std::find(all.begin(), all.end(), u"http://h/x?a=1&b=2"), all.end());
    const std::u16string out = saved(oneLine, "one-out.lst");
    // Comparing the whole saved text also catches differences in what fields() leaves out, such as
    // colour="blue".
    EXPECT_EQ(out, saved(spread, "spread-out.lst"));
    // Equal output alone would not show that anything was kept, so these pieces are looked for by
    // name. The last one is the second value of the repeated target attribute, which has to
    // survive the save as well.
    for (const char16_t *kept : {u"colour=\"blue\"", u"errors=\"2\"", u"dup.html"})
        EXPECT_NE(out.find(kept), std::u16string::npos) << QString::fromStdU16String(kept).toStdString();

    BatchWizTargetArray plain, plainSpread;
    T::ListRead r3, r4;
    // The arguments after the name are spread, then plain: this file has one-line elements, the
    // next one spread elements, both from the second table.
    ASSERT_EQ(T::loadArrayAux(plain, write("plain.lst", false, true).c_str(), r3), T::LIST_OK);
    ASSERT_EQ(T::loadArrayAux(plainSpread, write("plain-spread.lst", true, true).c_str(), r4), T::LIST_OK);
    ASSERT_EQ(plain.size(), std::size(plainBodies));
    EXPECT_EQ(fields(plain), fields(plainSpread));
    const auto plainNames = targets(plain);
    // Two layouts could agree on a wrong decoding, so the names are also checked against fixed
    // text: the UTF-8 bytes C3 A9 must give U+00E9, and &#x41;&lt; must give A<.
    for (const char16_t *name : {u"/srv/d\u00E9j\u00E0 vu/\u540D.html", u"/srv/A<.html"})
        EXPECT_NE(std::find(plainNames.begin(), plainNames.end(), name), plainNames.end());
    EXPECT_EQ(r3.version, 8);
    EXPECT_EQ(saved(plain, "plain-out.lst"), saved(plainSpread, "plain-spread-out.lst"));

    // Windows-1252 text (no mark, not UTF-8) read plain and, after a comment,
    // by the parser.
    const QByteArray ansi = "<pmqbatchwizardtargetlist version=\"8\">\n"
                            "  <target target=\"/srv/caf\xE9 \x80.html\" flags=\"17\"/>\n"
                            "</pmqbatchwizardtargetlist>\n";
    BatchWizTargetArray ansiPlain, ansiParsed;
    // Both tuples deduce to the same type, as the string literals decay to const char pointers;
    // the braced list needs that to be iterated. The third member says which list the file is
    // loaded into.
    for (auto [name, head, list] :
         {std::tuple{"ansi.lst", "", &ansiPlain}, std::tuple{"ansi-parsed.lst", "<!-- by hand -->\n", &ansiParsed}}) {
        QFile out(dir.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The two files differ only in the comment line between the declaration and the root, so a
        // difference in the results can come only from the way they were read. The declaration
        // names no encoding.
        out.write("<?xml version=\"1.0\"?>\n" + QByteArray(head) + ansi);
        out.close();
        T::ListRead r;
        ASSERT_EQ(T::loadArrayAux(*list, dir.filePath(name).toStdU16String().c_str(), r), T::LIST_OK) << name;
    }
    // Byte E9 must be read as U+00E9 and byte 80 as the euro sign U+20AC. Latin-1 would give a
    // control character for 80, so this tells the two encodings apart.
    EXPECT_EQ(targets(ansiPlain), (std::vector<std::u16string>{u"/srv/caf\u00E9 \u20AC.html"}));
    EXPECT_EQ(fields(ansiPlain), fields(ansiParsed));
}

// A fault after one-line targets and blank lines is placed on its own line.
TEST(ListFile, XmlFaultAfterOneLineTargetsNamesItsLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.lst");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n"
              "<target target=\"/srv/a.html\" flags=\"17\"/>\n"
              "\n"
              "   <target flags=\"17\" target=\"/srv/b.html\"/>\n"
              "<target target=\"/srv/c.html\" flags/>\n"
              "</pmqbatchwizardtargetlist>\n");
    out.close();
    BatchWizTargetArray list;
    T::ListRead read;
    EXPECT_EQ(T::loadArrayAux(list, path.toStdU16String().c_str(), read), T::LIST_BAD_XML);
    // The two good targets ahead of the fault must not stay behind: a failed read gives an empty
    // list, not a partial one.
    EXPECT_EQ(list.size(), 0u);
    StrStore why;
    read.errors.getError(why);
    EXPECT_NE(str(why).find(u"line 6"), std::u16string::npos) << QString::fromStdU16String(str(why)).toStdString();
}

TEST(ListFile, ListWithCredentialsIsPrivate)
{
    QTemporaryDir dir;
    BatchWizTargetArray list;
    T *t = T::getNewTarget(nullptr, u"http://127.0.0.1:1/private/", nullptr, T::NEW_URL);
    // The user name is the only credential set here, with no password, and it is enough to require
    // the private file mode.
    t->Request->setUsername(StrStore(u"user"));
    T::insertSorted(list, t);
    const QString path = dir.filePath("secret.lst");
    ASSERT_EQ(T::saveArrayAuxXML(list, path.toStdU16String().c_str(), nullptr), T::SAVE_OK);
    struct stat st {};
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    // The mask drops the file type bits from st_mode. What remains must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Into a folder that does not exist: a failure, nothing written.
    EXPECT_EQ(T::saveArrayAuxXML(list, dir.filePath("no/such/x.lst").toStdU16String().c_str(), nullptr),
              T::SAVE_CANNOT_WRITE);
    // An empty name has a code of its own, apart from the one for a path that cannot be written.
    EXPECT_EQ(T::saveArrayAuxXML(list, u"", nullptr), T::SAVE_NO_NAME);
}

TEST(ListFile, TaggedTextVersion6WithExcludeStrings)
{
    BatchWizTargetArray list;
    T::ListRead read;
    ASSERT_EQ(T::loadArrayAux(list, fixture("v6_exclude.lst").c_str(), read), T::LIST_OK);
    EXPECT_EQ(read.form, T::ListForm::Tagged);
    EXPECT_EQ(read.version, 6); // the first version line counts
    EXPECT_EQ(str(read.options->getString(batchwizclass2::STR_REPORT_FILE)), u"/srv/reports/site.html");
    // Asserted, because the checks below take the folder at index 0 and the file at index 1.
    ASSERT_EQ(targets(list), (std::vector<std::u16string>{u"/srv/site/docs", u"/srv/site/index.html"}));
    const T *docs = list.at(0);
    // kind() yields only the sort of target, so it can be compared for equality, while the
    // subfolders bit is tested separately in TargetFlags.
    EXPECT_EQ(docs->kind(), T::FLAG_FOLDER);
    EXPECT_TRUE(docs->TargetFlags & T::FLAG_SUBFOLDERS);
    EXPECT_EQ(docs->FLExtensions, nullptr);
    ASSERT_TRUE(docs->FLExtNoFollow);
    EXPECT_EQ(str(*docs->FLExtNoFollow), u"zip,exe");
    EXPECT_EQ(docs->DepthLimit, -1);
    EXPECT_EQ(list.at(1)->ErrorCount, 3);
    // Version 6 brings two messages, and their order matters: the format notice comes first, the
    // option change second.
    const auto boxes = T::versionMessages(read);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(std::u16string(boxes[0].caption), u"Quorvale: Old Format Target List");
    EXPECT_EQ(std::u16string(boxes[1].caption), u"Quorvale: Important Option Change");

    T::ListRead newer;
    // Loaded into the list that still holds the version 6 targets, with a fresh ListRead so that
    // no state of the first read carries over.
    ASSERT_EQ(T::loadArrayAux(list, fixture("v9.lst").c_str(), newer), T::LIST_OK);
    const auto box = T::versionMessages(newer);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(std::u16string(box[0].caption), u"Quorvale: New Format Target List");
}

TEST(ListFile, LineFormKeepsOneOfEachAndForeignPaths)
{
    BatchWizTargetArray list;
    T::ListRead read;
    ASSERT_EQ(T::loadArrayAux(list, fixture("lines.lst").c_str(), read), T::LIST_OK);
    EXPECT_EQ(read.form, T::ListForm::Lines);
    // The line form yields no version number, and -1 stands for that.
    EXPECT_EQ(read.version, -1);
    EXPECT_EQ(targets(list), (std::vector<std::u16string>{u"http://127.0.0.1:8080/page.html", u"/srv/site/docs",
                                                          u"C:\\Sites\\Old\\default.htm", u"/srv/site/index.html"}));
    const auto boxes = T::versionMessages(read);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(std::u16string(boxes[0].instruction), u"Old file format detected.");
}

// The shipped example a user copies and edits: the line form, notes passed
// over; with no one to answer, its old-format notice is one line on stderr.
TEST(ListFile, ShippedHandWrittenExampleReads)
{
    // The path is joined at compile time from adjacent literals, so QV_FIXTURES_DIR must be a
    // string literal. The example is found relative to the fixtures, two folders up.
    const std::u16string example =
        QStringLiteral(QV_FIXTURES_DIR "/../../data/examples/target-list.lst").toStdU16String();
    BatchWizTargetArray list;
    T::ListRead read;
    ASSERT_EQ(T::loadArrayAux(list, example.c_str(), read), T::LIST_OK);
    EXPECT_EQ(read.form, T::ListForm::Lines);
    ASSERT_EQ(list.size(), 4u);
    int files = 0, folders = 0, urls = 0;
    // Each comparison adds 0 or 1. A folder with the subfolders flag would be counted nowhere, and
    // the three sums would then fall short of the four targets.
    for (uint64_t i = 0; i < list.size(); ++i) {
        files += list.at(i)->kind() == T::FLAG_FILE;
        folders += list.at(i)->kind() == T::FLAG_FOLDER && !(list.at(i)->TargetFlags & T::FLAG_SUBFOLDERS);
        urls += list.at(i)->kind() == T::FLAG_URL;
    }
    EXPECT_EQ(files, 2);
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(urls, 1);
    const auto messages = T::versionMessages(read);
    ASSERT_EQ(messages.size(), 1u);
    const std::u16string note = T::versionNote(messages[0], u"/x/target-list.lst");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the note
    // begins with this text.
    EXPECT_EQ(note.rfind(u"quorvale: note: \"/x/target-list.lst\": Old file format detected. This target list", 0), 0u)
        << QString::fromStdU16String(note).toStdString();
    EXPECT_EQ(note.find(u'\n'), std::u16string::npos);
}

TEST(ListFile, ReadFailuresGiveTheirCodeFileAndLine)
{
    // One row for each failure: the code returned by the load, the number in the error object, and
    // a piece of its text. Five of the six rows share ErrorListRead, so it is the returned code
    // that tells those apart.
    struct Case {
        const char *file;
        int code;
        int errorNumber;
        const char16_t *where; // a piece of the error text
    } cases[] = {
        {"lines_bad.lst", T::LIST_LINE_NO_SEPARATOR, T::ErrorListRead, u"line 2"},
        {"unfinished_target.lst", T::LIST_BLOCK_NOT_ENDED, T::ErrorListRead, u"line 3"},
        {"no_end.lst", T::LIST_NO_END, T::ErrorListRead, u"line 5"},
        {"root_case.xml.lst", T::LIST_BAD_XML, T::ErrorNoRoot, u"root_case.xml.lst"},
        {"not_a_list.lst", T::LIST_NO_HEADER, T::ErrorListRead, u"not_a_list.lst"},
        {"missing.lst", T::LIST_CANNOT_LOAD, T::ErrorListRead, u"missing.lst"},
    };
    for (const Case &c : cases) {
        BatchWizTargetArray list;
        // The list starts with one target in it, so the size check after the load shows that a
        // failed read clears old content instead of leaving it.
        T::insertSorted(list, T::getNewTarget(nullptr, u"/left/over", nullptr, T::NEW_FILE));
        T::ListRead read;
        // EXPECT lets the remaining rows run after a mismatch, and the file name in the message
        // tells which row failed.
        EXPECT_EQ(T::loadArrayAux(list, fixture(c.file).c_str(), read), c.code) << c.file;
        EXPECT_EQ(list.size(), 0u) << c.file; // reset
        EXPECT_EQ(read.errors.number, c.errorNumber) << c.file;
        StrStore text;
        read.errors.getError(text);
        EXPECT_NE(str(text).find(c.where), std::u16string::npos)
            << c.file << ": " << QString::fromStdU16String(str(text)).toStdString();
    }
}

} // namespace

// A list in every form is read whole and sorted once, duplicates of the line
// form dropped; past its bound (shortened here) or when the reader cancels,
// the list stays empty and the reason names the bound.
TEST(ListFile, BoundsAndCancelLeaveTheListEmpty)
{
    QTemporaryDir dir;
    // Out of order and with a.html twice, so one input shows both the sorting and how each form
    // treats duplicates.
    const QStringList names = {"/srv/c.html", "/srv/a.html", "/srv/b.html", "/srv/a.html", "/srv/d.html"};
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n";
    QByteArray tagged = "<PMQBATCHWIZARDTARGETLIST>\nVERSION=6\n";
    QByteArray lines;
    for (const QString &n : names) {
        xml += "<target target=\"" + n.toUtf8() + "\" flags=\"17\"/>\n";
        tagged += "<TARGET>\nFLAGS=17\nTARGET=" + n.toUtf8() + "\n</TARGET>\n";
        lines += "File: " + n.toUtf8() + "\n";
    }
    xml += "</pmqbatchwizardtargetlist>\n";
    tagged += "</PMQBATCHWIZARDTARGETLIST>\n";
    // The read member holds the expected names: five for XML and tagged text, which keep both
    // a.html entries, and four for the line form, which keeps one.
    struct Form {
        const char *name;
        QByteArray bytes;
        std::vector<std::u16string> read;
    } forms[] = {
        {"xml.lst", xml, {u"/srv/a.html", u"/srv/a.html", u"/srv/b.html", u"/srv/c.html", u"/srv/d.html"}},
        {"tagged.lst", tagged, {u"/srv/a.html", u"/srv/a.html", u"/srv/b.html", u"/srv/c.html", u"/srv/d.html"}},
        {"lines.lst", lines, {u"/srv/a.html", u"/srv/b.html", u"/srv/c.html", u"/srv/d.html"}},
        {"lines-crlf.lst",
         QByteArray(lines).replace("\n", "\r\n"),
         {u"/srv/a.html", u"/srv/b.html", u"/srv/c.html", u"/srv/d.html"}},
    };
    for (const Form &f : forms) {
        // Adds the form's name to every failure reported in this pass of the loop.
        SCOPED_TRACE(f.name);
        const QString path = dir.filePath(f.name);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
        out.close();

        BatchWizTargetArray list;
        T::ListRead whole;
        ASSERT_EQ(T::loadArrayAux(list, path.toStdU16String().c_str(), whole), T::LIST_OK);
        EXPECT_EQ(targets(list), f.read);

        T::ListRead bounded;
        // Three is below the smallest result, the four distinct names of the line form, so the
        // bound is passed in every form.
        bounded.maxTargets = 3;
        // The list still holds the targets of the full read above, so finding it empty afterwards
        // shows that hitting the bound clears it.
        EXPECT_EQ(T::loadArrayAux(list, path.toStdU16String().c_str(), bounded), T::LIST_TOO_LARGE);
        EXPECT_EQ(list.size(), 0u);
        StrStore why;
        bounded.errors.getError(why);
        EXPECT_NE(str(why).find(u"The target list holds more than 3 targets, the most a list may hold"),
                  std::u16string::npos)
            << QString::fromStdU16String(str(why)).toStdString();
    }

    // The reader is told how far the read is every few thousand targets, and may cancel it.
    QByteArray many;
    // Each name is different, so dropping duplicates takes nothing away and the size must be
    // exactly 10000.
    for (int i = 0; i < 10000; ++i)
        many += "File: /srv/p" + QByteArray::number(i) + ".html\n";
    const QString path = dir.filePath("many.lst");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(many);
    out.close();
    BatchWizTargetArray list;
    T::ListRead followed;
    std::vector<uint64_t> seen;
    // Returning true lets the read go on. The total is checked only as no less than the real
    // number of targets, and progress must never run past it.
    followed.progress = [&](uint64_t done, uint64_t total) {
        EXPECT_GE(total, 10000u);
        EXPECT_LE(done, total);
        seen.push_back(done);
        return true;
    };
    ASSERT_EQ(T::loadArrayAux(list, path.toStdU16String().c_str(), followed), T::LIST_OK);
    EXPECT_EQ(list.size(), 10000u);
    // Ties the test to the reporting interval: if calls come every N targets with none at the end,
    // two calls for 10000 targets put N between 3334 and 5000. Changing the interval may require a
    // change here.
    EXPECT_EQ(seen.size(), 2u);
    T::ListRead cancelled;
    // Refuses at the first call. The input has to be long enough for a call to happen at all,
    // which is why the large file is used again.
    cancelled.progress = [](uint64_t, uint64_t) { return false; };
    EXPECT_EQ(T::loadArrayAux(list, path.toStdU16String().c_str(), cancelled), T::LIST_CANCELLED);
    // The list held 10000 targets before this read, so a cancelled read discards the earlier
    // content as well as its own.
    EXPECT_EQ(list.size(), 0u);
}
