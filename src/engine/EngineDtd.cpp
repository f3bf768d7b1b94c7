// DTD validation by OpenSP's onsgmls.  Only a document type whose public
// identifier our catalog names is validated, and the page reaches onsgmls with
// its document type declaration cut down to that identifier: no system
// identifier or internal subset of a page makes onsgmls read a file or an
// address.  The page goes through standard input, so its lines and columns
// are onsgmls's own.
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>

#include "engine/EngineInternal.h"

namespace qve {

namespace {

// The limit applies once to starting onsgmls and once more to its finishing, so a stuck run can
// hold the calling thread for about 20 seconds, plus the second allowed after a kill. The note
// about a late finish spells out "10 seconds" in its text, so both change together.
constexpr int kDtdTimeoutMs = 10'000;
const char *const kDtdFolder = "/usr/share/xml/w3c-sgml-lib/schema/dtd";

// The xml mark decides three things in dtdCheck: whether the rebuilt declaration gets a system
// identifier, whether -wxml is passed, and whether xml.dcl or sgml.dcl is read ahead of the page.
struct KnownType {
    const char *publicId;
    bool xml;
};
// dtdCheck compares a page's identifier with these as whole strings, case included, so one
// different letter or space leaves the page without a DTD check.
const KnownType kKnownTypes[] = {
    {"-//W3C//DTD HTML 4.01//EN", false},
    {"-//W3C//DTD HTML 4.01 Transitional//EN", false},
    {"-//W3C//DTD HTML 4.01 Frameset//EN", false},
    {"-//W3C//DTD HTML 4.0//EN", false},
    {"-//W3C//DTD HTML 4.0 Transitional//EN", false},
    {"-//W3C//DTD HTML 4.0 Frameset//EN", false},
    {"-//W3C//DTD XHTML 1.0 Strict//EN", true},
    {"-//W3C//DTD XHTML 1.0 Transitional//EN", true},
    {"-//W3C//DTD XHTML 1.0 Frameset//EN", true},
};

// Builds the message for a check that could not be made. Its id and key differ from those of
// onsgmls's findings (kMsgDtd, "dtd_validation"), so a reader can tell "not validated" from
// "invalid".
Message dtdNote(const char *text)
{
    Message m;
    m.type = QVE_MSG_MESSAGE;
    m.id = kMsgDtdNote;
    m.text = lit(text);
    m.category = u"DTD";
    m.key = u"dtd_note";
    return m;
}

// The page's document type declaration: where it is and what it names.
struct Doctype {
    // Byte offsets into the page, with to one past the closing ">", so to - from is the
    // declaration's length.
    size_t from = 0, to = 0; // the declaration, "<!" to ">" included
    std::string name, publicId;
    bool found = false;
};

// Walks the start of the page by hand and sets found as its last act. An early return can leave
// name or publicId filled for a declaration that broke off, so callers must look at found first.
Doctype findDoctype(const std::string &t)
{
    Doctype d;
    // It comes before the first element; a long prolog of comments is rare.
    const size_t limit = std::min<size_t>(t.size(), 64 * 1024);
    size_t at = std::string::npos;
    // "<!DOCTYPE" is nine bytes, so this bound keeps t[i + 1] and the seven letters after it
    // inside the text. The limit holds for where a declaration may start; its remainder may run
    // past it.
    for (size_t i = 0; i + 9 <= limit; ++i) {
        if (t[i] != '<' || t[i + 1] != '!') continue;
        std::string word = t.substr(i + 2, 7);
        for (char &c : word)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (word == "DOCTYPE") {
            at = i;
            break;
        }
        if (t.compare(i, 4, "<!--") != 0) break; // some other declaration
        const size_t end = t.find("-->", i + 4);
        if (end == std::string::npos) return d;
        // Points at the ">" of the comment's end, so the loop's ++i goes on with the character
        // behind it. Declarations named inside a comment are thereby passed over.
        i = end + 2;
    }
    if (at == std::string::npos) return d;
    size_t k = at + 9;
    const auto space = [&] {
        while (k < t.size() && std::isspace(static_cast<unsigned char>(t[k])))
            ++k;
    };
    // Stops at a quote as well as at white space, so PUBLIC written directly against its
    // identifier is still split. It may return an empty string and leave k where it was.
    const auto word = [&] {
        const size_t s = k;
        while (k < t.size() && !std::isspace(static_cast<unsigned char>(t[k])) && t[k] != '>' && t[k] != '[' &&
               t[k] != '"' && t[k] != '\'')
            ++k;
        return t.substr(s, k - s);
    };
    // The quote that opens must also close, so an apostrophe may stand inside double quotes. On
    // failure k has not moved and the caller can go on from the same place.
    const auto literal = [&](std::string &out) {
        if (k >= t.size() || (t[k] != '"' && t[k] != '\'')) return false;
        const size_t end = t.find(t[k], k + 1);
        if (end == std::string::npos) return false;
        out = t.substr(k + 1, end - k - 1);
        k = end + 1;
        return true;
    };
    // For "<!DOCTYPE html>" the name becomes "html", the keyword and publicId stay empty and found
    // ends up true; dtdCheck then finds no known type and leaves its note.
    space();
    d.name = word();
    space();
    std::string keyword = word();
    for (char &c : keyword)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (keyword == "PUBLIC") {
        space();
        if (!literal(d.publicId)) return d;
        space();
        std::string system;
        // The result is ignored because HTML allows a public identifier without a system one. With
        // none there, k has not moved and the checks below see the "[" or ">".
        literal(system);
    } else if (keyword == "SYSTEM") {
        space();
        std::string system;
        literal(system);
    }
    space();
    // The internal subset is stepped over and not kept; dtdCheck writes the declaration anew
    // without it.
    if (k < t.size() && t[k] == '[') {
        const size_t close = t.find(']', k);
        if (close == std::string::npos) return d;
        k = close + 1;
        space();
    }
    if (k >= t.size() || t[k] != '>') return d;
    d.from = at;
    d.to = k + 1;
    d.found = true;
    return d;
}

QString onsgmlsProgram() { return QStandardPaths::findExecutable(QStringLiteral("onsgmls")); }

} // namespace

bool dtdCheckerAvailable()
{
    // Three things must be present: the program, the W3C DTDs, for which one file stands as the
    // probe, and the catalog shipped with the engine. dtdCheck asks again on each run, so a
    // package installed meanwhile is noticed.
    return !onsgmlsProgram().isEmpty() &&
           QFileInfo::exists(QString::fromLatin1(kDtdFolder) + QStringLiteral("/REC-html401-19991224/strict.dtd")) &&
           QFileInfo::exists(shippedFile(QStringLiteral("engine/dtd/catalog")));
}

bool outsideCheckerAvailable(int group)
{
    // The group is the flag id under which a checker's options are kept. PMQGetFlag passes it on
    // when asked with QVE_OUTSIDE_CHECKER_FOUND. The two JavaScript linters need their script file
    // and Node both.
    switch (group) {
    case QVE_CFG_FLAGS_1030: return dtdCheckerAvailable();
    case QVE_CFG_FLAGS_1037: return !jsLinterFile(kLintJsLint).isEmpty() && jsNodeFound();
    case QVE_CFG_FLAGS_1042: return !jsLinterFile(kLintJsHint).isEmpty() && jsNodeFound();
    default: return false;
    }
}

// Appends to out and leaves what is there alone. Each early return adds one note saying why there
// was no check. The call blocks its thread until onsgmls ends or the time limit passes.
void dtdCheck(const std::string &utf8, std::vector<Message> &out)
{
    const QString program = onsgmlsProgram();
    if (!dtdCheckerAvailable()) {
        out.push_back(dtdNote("DTD validation needs onsgmls (Debian package opensp) and the W3C DTDs (Debian package "
                              "w3c-sgml-lib), which were not found; the page was not validated against a DTD."));
        return;
    }
    const Doctype d = findDoctype(utf8);
    const KnownType *known = nullptr;
    if (d.found)
        for (const KnownType &k : kKnownTypes)
            if (d.publicId == k.publicId) known = &k;
    if (!known) {
        out.push_back(dtdNote("DTD validation: the page's document type names no DTD known here (HTML 4.01, HTML 4.0 "
                              "or XHTML 1.0); it was not validated against a DTD."));
        return;
    }
    // The declaration cut down to its public identifier, padded so that
    // everything after it keeps its line and column.
    std::string input;
    input.reserve(utf8.size());
    input.append(utf8, 0, d.from);
    // XML wants a system identifier; the catalog's public one is read instead.
    input += "<!DOCTYPE " + d.name + " PUBLIC \"" + d.publicId + (known->xml ? "\" \"known.dtd\">" : "\">");
    // The view covers the declaration as the page wrote it. Its length and line breaks set the
    // padding that follows the rebuilt one.
    const std::string_view decl(utf8.data() + d.from, d.to - d.from);
    const size_t lastBreak = decl.rfind('\n');
    if (lastBreak == std::string_view::npos) {
        // input.size() - d.from is the length of the rebuilt declaration, as input held d.from
        // bytes before it. An original of 100 bytes rebuilt in 60 gets 40 spaces. The comparison
        // keeps the unsigned subtraction from wrapping round when the rebuilt one is longer.
        input.append(decl.size() > input.size() - d.from ? decl.size() - (input.size() - d.from) : 0, ' ');
    } else {
        // The rebuilt declaration stands on one line, so the original's line breaks are added
        // after it, then as many spaces as its last line had bytes. An original of two lines, the
        // second 40 bytes long, gets one break and 40 spaces, and what follows starts at the same
        // place as before.
        input.append(size_t(std::count(decl.begin(), decl.end(), '\n')), '\n');
        input.append(decl.size() - lastBreak - 1, ' ');
    }
    input.append(utf8, d.to, std::string::npos);

    const QString dtd = QString::fromLatin1(kDtdFolder);
    // -s leaves out the parsed document and keeps the errors; -c names the catalog that turns a
    // public identifier into a DTD file.
    QStringList args{QStringLiteral("-s"), QStringLiteral("-c"), shippedFile(QStringLiteral("engine/dtd/catalog"))};
    if (known->xml) args << QStringLiteral("-wxml");
    // onsgmls reads its file arguments one after the other as one document, so the SGML or XML
    // declaration must come before "-", the page on standard input.
    args << dtd + (known->xml ? QStringLiteral("/xml.dcl") : QStringLiteral("/sgml.dcl")) << QStringLiteral("-");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these two onsgmls reads the page as UTF-8 whatever the user's environment says, which
    // matches the bytes written below.
    env.insert(QStringLiteral("SP_CHARSET_FIXED"), QStringLiteral("YES"));
    env.insert(QStringLiteral("SP_ENCODING"), QStringLiteral("UTF-8"));
    // A catalog or search path from the user's environment could otherwise take part in resolving
    // identifiers beside the catalog passed with -c.
    env.remove(QStringLiteral("SGML_CATALOG_FILES"));
    env.remove(QStringLiteral("SGML_SEARCH_PATH"));
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(kDtdTimeoutMs)) {
        out.push_back(dtdNote("The page was not validated against its DTD: onsgmls could not be started."));
        return;
    }
    p.write(input.data(), qint64(input.size()));
    // Gives onsgmls its end of file. QProcess still sends what is buffered while waitForFinished
    // runs; without the close onsgmls would wait for more input until the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(kDtdTimeoutMs)) {
        p.kill();
        // Lets the killed process be collected before p is destroyed.
        p.waitForFinished(1000);
        out.push_back(dtdNote("The page was not validated against its DTD: onsgmls did not finish within 10 seconds."));
        return;
    }
    // "onsgmls:<OSFD>0:LINE:COLUMN:E: text"; lines without a type letter
    // ("start tag was here") and those about other files are passed over.
    static const QRegularExpression kLine(QStringLiteral("^[^:]*:<OSFD>0:(\\d+):(\\d+):([EW]): (.*)$"));
    const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'));
    for (const QString &l : lines) {
        const QRegularExpressionMatch m = kLine.match(l);
        if (!m.hasMatch()) continue;
        Message msg;
        msg.type = m.captured(3) == QLatin1String("E") ? QVE_MSG_ERROR : QVE_MSG_WARNING;
        msg.line = m.captured(1).toLongLong();
        msg.column = m.captured(2).toLongLong() + 1; // onsgmls counts columns from 0
        msg.id = kMsgDtd;
        msg.text = fromQ(m.captured(4));
        msg.category = u"DTD";
        msg.key = u"dtd_validation";
        out.push_back(std::move(msg));
    }
}

} // namespace qve
