// The SEO, mobile and security rules.  They watch the same walk of the page
// that builds its tree, so no rule reads the page again; what only the whole
// page can tell (a missing title, the word count) is decided in `finish`,
// at places remembered during the walk.
#include "engine/EngineRules.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace qve {

namespace {

// The limits are inclusive: `finish` reports a title of 61 characters but not one of 60, and a
// description of 161 but not 160. The figures also stand as literals in the descriptions in
// `kFlags` and in the message texts, so changing a constant here means changing those too.
constexpr size_t kLongestTitle = 60;        // characters a search result shows
constexpr size_t kLongestDescription = 160; // characters a search result shows
constexpr int64_t kFewestWords = 150;
// Link text is read only as far as it could still be "click here".
constexpr size_t kLinkTextRead = 256;

// Ties a numbered flag to the text that describes it. The description points at a string literal,
// so the table owns nothing and needs no clean-up.
struct FlagInfo {
    int64_t flag;
    const char16_t *description;
};

// The one list of the numbered flags these rules use: `defaultNumberedFlags` and
// `numberedFlagDescription` both read it. A rule whose flag is left out here is missing from the
// default set and has an empty description. The order of the rows is the order in which the
// defaults are returned.
const FlagInfo kFlags[] = {
    {kFlagSeoTitle, u"SEO: report a page whose title is missing, empty or longer than 60 characters."},
    {kFlagSeoDescription, u"SEO: report a page whose meta description is missing or longer than 160 characters."},
    {kFlagSeoH1, u"SEO: report a page with no h1 heading, or with more than one."},
    {kFlagSeoHeadingLevels, u"SEO: report a heading that skips a level (an h4 after an h2)."},
    {kFlagSeoLinkText, u"SEO: report links whose text is \"click here\"."},
    {kFlagSeoWordCount, u"SEO: note a page with fewer than 150 words of text."},
    {kFlagMobileViewport, u"Mobile: report a page without a viewport meta element."},
    {kFlagMobileZoom, u"Mobile: report a viewport that disables zooming."},
    {kFlagMobileFixedWidth, u"Mobile: report a viewport with a fixed width in place of device-width."},
    {kFlagMobilePlugins, u"Mobile: report object and embed elements, whose plugins mobile browsers do not run."},
    {kFlagSecurityBlankTarget,
     u"Security: report links that open another site in a new window (target=\"_blank\") without rel=\"noopener\"."},
    {kFlagSecurityMixedContent,
     u"Security: report content loaded over http: on an https page (scripts, style sheets, frames and plugins "
     u"as errors, images and media as warnings)."},
    {kFlagSecurityPasswordForm, u"Security: report forms with a password field that are sent over http:."},
    {kFlagSecurityScriptLinks, u"Security: report links to javascript: addresses."},
};

// Compares characters directly instead of calling the C library's test, which depends on the
// locale and is undefined for the negative values that UTF-8 bytes take where char is signed. A
// vertical tab does not count.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Changes ASCII letters alone, adding 32 ('A' is 65, 'a' is 97). The bytes of a multi-byte UTF-8
// character lie outside 'A' to 'Z' and pass through untouched, so byte lengths and offsets stay
// the same.
std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

// An address as a browser reads it: outer controls and spaces stripped, tabs
// and line breaks inside removed.
std::string browserForm(const std::string &s)
{
    size_t a = 0, b = s.size();
    // The cast to unsigned matters: as a signed char, a UTF-8 byte of 0x80 or more would be
    // negative, count as below 0x20 and be stripped with the controls. An address of nothing but
    // controls ends with a == b and gives an empty string.
    while (a < b && static_cast<unsigned char>(s[a]) <= 0x20)
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= 0x20)
        --b;
    std::string out;
    // Without this, "java", a line feed and "script:" would not be seen as a javascript: address,
    // though a browser runs it as one.
    for (size_t i = a; i < b; ++i)
        if (s[i] != '\t' && s[i] != '\n' && s[i] != '\r') out += s[i];
    return out;
}

// A string shorter than the prefix compares as unequal, so no length check is needed first. Case
// counts: callers that want it ignored pass the text through `lower`.
bool startsWith(const std::string &s, const char *prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

// Looks for a whole word in a space-separated list, so "noopener" is not found in "noopenerx". The
// list is lowered but the token is not: callers must pass the token in lower case.
bool hasToken(const std::string &list, const char *token)
{
    const std::string l = lower(list);
    size_t i = 0;
    while (i < l.size()) {
        while (i < l.size() && isSpace(l[i]))
            ++i;
        size_t e = i;
        while (e < l.size() && !isSpace(l[e]))
            ++e;
        if (l.compare(i, e - i, token) == 0 && e - i == strlen(token)) return true;
        // e is either the end of the list or a space, which the next round skips, so the loop
        // moves on even after a word that did not match.
        i = e;
    }
    return false;
}

// Characters as a reader counts them: code points.
size_t characters(const u16 &s)
{
    size_t n = 0;
    // The second half of a surrogate pair (0xDC00 to 0xDFFF) is left out, so an emoji stored as
    // two units counts once. This is the count that the title and description limits are held
    // against.
    for (char16_t c : s)
        if (c < 0xDC00 || c > 0xDFFF) ++n;
    return n;
}

u16 number(int64_t n) { return fromQ(QString::number(n)); }

// The viewport's "key=value" pairs, keys in lower case.
std::vector<std::pair<std::string, std::string>> viewportPairs(const std::string &content)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t i = 0;
    // The test is <= so that a last, empty piece is still visited; i = e + 1 then passes the size
    // and ends the loop. "Width=320;user-scalable=NO," gives ("width", "320") and
    // ("user-scalable", "no"), and the empty piece after the comma is dropped for having no key.
    while (i <= content.size()) {
        size_t e = content.find_first_of(",;", i);
        if (e == std::string::npos) e = content.size();
        const std::string item = content.substr(i, e - i);
        const size_t eq = item.find('=');
        const std::string key = lower(collapseHtmlSpace(item.substr(0, eq)));
        // A key without '=' is kept with an empty value. Values are lowered too, so `viewport` can
        // compare them with plain lower-case words.
        const std::string value = eq == std::string::npos ? std::string()
                                                          : lower(collapseHtmlSpace(item.substr(eq + 1)));
        if (!key.empty()) pairs.emplace_back(key, value);
        i = e + 1;
    }
    return pairs;
}

} // namespace

const std::vector<int64_t> &defaultNumberedFlags()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the reference.
    static const std::vector<int64_t> all = [] {
        std::vector<int64_t> v;
        for (const FlagInfo &f : kFlags)
            v.push_back(f.flag);
        return v;
    }();
    return all;
}

// Gives an empty string for a flag that is not in the table.
u16 numberedFlagDescription(int64_t flag)
{
    for (const FlagInfo &f : kFlags)
        if (f.flag == flag) return f.description;
    return {};
}

// What the rules remember between the callbacks of one walk. It keeps references to the options,
// the page's text and the message list, so these must outlive the checker, and the text must stay
// the one that the tags' offsets were taken from.
struct RuleChecker::State {
    // Inside this initializer list `page` is the parameter, not the QUrl member of the same name,
    // which stays empty until the RuleChecker constructor sets it.
    State(const OptionSet &o, const std::string &utf8, const PageText &page, std::vector<Message> &msgs)
        : opt(o), t(utf8), positions(utf8, page), out(msgs)
    {}

    struct Place {
        int64_t line = 1, column = 1, length = 1;
        bool known = false;
    };

    const OptionSet &opt;
    const std::string &t;
    // Remembers how far it has walked, so asking for a position changes it; that is why `placeOf`
    // is not const. Requests in text order are the cheap ones.
    TextPositions positions;
    std::vector<Message> &out;
    // One switch for each group of rules, and `notes` for messages of the mildest type. A message
    // needs its group's switch and its own numbered flag as well.
    bool seo = false, mobile = false, security = false, notes = false;
    QUrl page; // the page's own address, when it is a web one
    bool httpsPage = false, httpPage = false;
    bool wholePage = false; // a doctype, html, head or body is written
    Place html, head;       // where whole-page messages go
    bool sawTitle = false, sawDescription = false, sawViewport = false;
    // The first title and the first description meta element; later ones do not move these places.
    Place title, description;
    // `lastHeading` is the level of the heading before, 0 until one is met.
    int64_t h1s = 0, lastHeading = 0;
    bool inLink = false;
    std::string linkText;
    Place link;
    bool inForm = false, formHasPassword = false;
    std::string formAction;
    Place form;

    // A flag missing from the set is off.
    bool on(int64_t flag) const { return opt.numberedFlags.count(flag) != 0; }

    Place placeOf(const HtmlStartTag &tag)
    {
        Place p;
        std::tie(p.line, p.column) = positions.of(tag.at);
        // The tag up to its '>' on its line, in UTF-16 units.
        int64_t n = 0;
        for (size_t k = tag.at; k < t.size() && t[k] != '\n' && t[k] != '\r'; ++k) {
            const auto c = static_cast<unsigned char>(t[k]);
            // Continuation bytes (10xxxxxx) add nothing; a lead byte of 0xF0 or more starts a
            // four-byte character, which takes two UTF-16 units. A start tag `a` with title="😀" is
            // 16 bytes long but counts as 14.
            if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
            if (c == '>') break;
        }
        // A message has a length of at least 1, even when nothing could be counted.
        p.length = std::max<int64_t>(n, 1);
        p.known = true;
        return p;
    }

    void add(int type, int64_t id, int64_t flag, const Place &at, const char16_t *category, const char16_t *key,
             const u16 &text)
    {
        // The last gate before a message is written, after the group switch tested by the wrappers
        // below. Rules may therefore call those wrappers without checking any option themselves.
        if (!on(flag) || (type == QVE_MSG_MESSAGE && !notes)) return;
        Message m;
        m.type = type;
        m.id = id;
        m.flagNumber = flag;
        m.line = at.line;
        m.column = at.column;
        m.length = at.length;
        m.category = category;
        m.key = key;
        m.text = text;
        out.push_back(std::move(m));
    }

    void seoMessage(int type, int64_t id, int64_t flag, const Place &at, const char16_t *key, const u16 &text)
    {
        if (seo) add(type, id, flag, at, u"SEO", key, text);
    }
    void mobileMessage(int64_t id, int64_t flag, const Place &at, const char16_t *key, const u16 &text)
    {
        if (mobile) add(QVE_MSG_WARNING, id, flag, at, u"Mobile", key, text);
    }
    void securityMessage(int type, int64_t id, int64_t flag, const Place &at, const char16_t *key, const u16 &text)
    {
        if (security) add(type, id, flag, at, u"Security", key, text);
    }

    // Reads the attribute's value out of the page text and decodes its character references, so an
    // address written with references is judged in its decoded form. A missing attribute and one
    // without a value both give an empty string; callers cannot tell them apart.
    std::string value(const HtmlStartTag &tag, const char *name) const
    {
        const HtmlAttribute *a = tag.find(name);
        if (!a || !a->hasValue) return {};
        return decodeReferences(std::string_view(t).substr(a->valueAt, a->valueLength), true);
    }

    // The page's scheme for an address that names none ("//host/x" or relative).
    static bool isHttp(const std::string &address) { return startsWith(lower(address), "http:"); }
    // Checks that what stands before the first colon is made like a URL scheme: a letter, then
    // letters, digits, '+', '-' or '.'. In "page?t=1:2" the '?' before the colon rules it out, so
    // the address is taken as relative.
    bool hasScheme(const std::string &address) const
    {
        const size_t colon = address.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        for (size_t i = 0; i < colon; ++i) {
            const char c = address[i];
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
            if (!ok) return false;
        }
        return true;
    }

    // Whether a link leaves the page's origin for another web site.
    bool otherOrigin(const std::string &href) const
    {
        if (!startsWith(href, "//") && !hasScheme(href)) return false; // relative: this page's site
        // An address that starts with "//" takes the page's own scheme, or https: when the page
        // has no web address, because QUrl needs a scheme for the comparison below.
        QString text = QString::fromStdString(href);
        if (text.startsWith(QLatin1String("//")))
            text.prepend(page.isValid() && !page.scheme().isEmpty() ? page.scheme() + QLatin1Char(':')
                                                                    : QStringLiteral("https:"));
        const QUrl target(text, QUrl::TolerantMode);
        const QString scheme = target.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
        // With no web address for the page there is no origin to compare with, so an absolute
        // http: or https: link counts as leaving it.
        if (!httpPage && !httpsPage) return true;
        // Ports left out are filled in with the scheme's default, so an https: link that spells
        // out port 443 matches a page address that names no port. A different scheme, host or port
        // is enough to make another origin.
        const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
        const int pageDefault = httpsPage ? 443 : 80;
        return scheme != page.scheme().toLower() || target.host().toLower() != page.host().toLower() ||
               target.port(defaultPort) != page.port(pageDefault);
    }

    // Judges the link text gathered by `text`. It runs at the closing tag, at the next `a` start
    // tag and in `finish`; clearing `inLink` first means that a link is judged once, whichever
    // comes first.
    void linkEnded()
    {
        if (!inLink) return;
        inLink = false;
        std::string text = lower(collapseHtmlSpace(linkText));
        // Closing punctuation is dropped one character at a time, so "Click here..." is still
        // caught. The text must then be the phrase exactly: "click here for prices" is not
        // reported.
        while (!text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == ':'))
            text.pop_back();
        if (text == "click here")
            seoMessage(QVE_MSG_WARNING, kMsgSeoClickHere, kFlagSeoLinkText, link, u"seo_click_here",
                       u"The link text \"click here\" does not say where the link goes.");
    }

    // Decided at the form's end, because the password field comes after the form's start tag. Like
    // `linkEnded`, it does nothing when called again for the same form.
    void formEnded()
    {
        if (!inForm) return;
        inForm = false;
        if (!formHasPassword) return;
        const std::string action = browserForm(formAction);
        // An address without a scheme inherits the page's, so on an http: page an empty or
        // relative action is sent over http: too. On an https: page only an action that spells out
        // http: is reported.
        const bool overHttp = isHttp(action) || (httpPage && !hasScheme(action));
        if (overHttp)
            securityMessage(QVE_MSG_WARNING, kMsgSecurityPasswordForm, kFlagSecurityPasswordForm, form,
                            u"security_password_form", u"A form with a password field is sent over http:.");
    }

    void heading(const HtmlStartTag &tag)
    {
        // Relies on `element` having checked that the name is 'h' and a digit from 1 to 6.
        const int64_t level = tag.name[1] - '0';
        const Place at = placeOf(tag);
        // Testing for exactly 2 reports the second h1 and stays silent on a third or later one.
        // The count goes up only for level 1, as the right side of && is not evaluated otherwise;
        // `finish` reads it to find a page with none.
        if (level == 1 && ++h1s == 2)
            seoMessage(QVE_MSG_WARNING, kMsgSeoSeveralH1, kFlagSeoH1, at, u"seo_several_h1",
                       u"The page has more than one h1 heading.");
        // After an h2, an h3 passes (3 is not above 3) and an h4 is reported. Going back up by
        // several levels is fine, and the first heading may have any level, since `lastHeading` is
        // still 0.
        if (lastHeading > 0 && level > lastHeading + 1)
            seoMessage(QVE_MSG_WARNING, kMsgSeoHeadingSkipped, kFlagSeoHeadingLevels, at, u"seo_heading_skipped",
                       u"Heading level skipped: h" + number(level) + u" follows h" + number(lastHeading) + u".");
        // Updated after a skip as well, so an h5 after a reported h4 is not reported again.
        lastHeading = level;
    }

    void meta(const HtmlStartTag &tag)
    {
        // Only the first description and the first viewport element are looked at; the
        // description's content is judged in `finish`, from the result.
        const std::string name = lower(collapseHtmlSpace(value(tag, "name")));
        if (name == "description" && !sawDescription) {
            sawDescription = true;
            description = placeOf(tag);
        } else if (name == "viewport" && !sawViewport) {
            sawViewport = true;
            viewport(tag);
        }
    }

    void viewport(const HtmlStartTag &tag)
    {
        const Place at = placeOf(tag);
        bool zoomOff = false, fixed = false;
        for (const auto &[key, v] : viewportPairs(value(tag, "content"))) {
            if (key == "user-scalable" && (v == "no" || v == "0")) zoomOff = true;
            if (key == "maximum-scale") {
                bool ok = false;
                // A value that is not a number leaves `ok` false and is ignored. A limit of 1.0 or
                // less leaves no room to enlarge; 1.5 does and is not reported.
                const double scale = QString::fromStdString(v).toDouble(&ok);
                if (ok && scale <= 1.0) zoomOff = true;
            }
            // A width made only of digits, dots and the letters of "px" is fixed: "320" and
            // "320px" match, while "device-width" fails at its first letter. The emptiness test is
            // needed because all_of is true for an empty string.
            if (key == "width" && !v.empty() && std::all_of(v.begin(), v.end(), [](char c) {
                    return (c >= '0' && c <= '9') || c == '.' || c == 'p' || c == 'x';
                }))
                fixed = true;
        }
        // Reported after the loop, so a viewport with both user-scalable=no and maximum-scale=1
        // gets one zoom message.
        if (zoomOff)
            mobileMessage(kMsgMobileZoomDisabled, kFlagMobileZoom, at, u"mobile_zoom_disabled",
                          u"The viewport disables zooming, which readers on small screens need.");
        if (fixed)
            mobileMessage(kMsgMobileFixedWidth, kFlagMobileFixedWidth, at, u"mobile_fixed_width",
                          u"The viewport has a fixed width; width=device-width fits every screen.");
    }

    void anchor(const HtmlStartTag &tag, const Place &at)
    {
        const std::string href = browserForm(value(tag, "href"));
        if (startsWith(lower(href), "javascript:"))
            securityMessage(QVE_MSG_WARNING, kMsgSecurityScriptLink, kFlagSecurityScriptLinks, at,
                            u"security_javascript_link", u"The link runs a javascript: address.");
        if (lower(collapseHtmlSpace(value(tag, "target"))) == "_blank" && otherOrigin(href)) {
            const std::string rel = value(tag, "rel");
            // "noreferrer" is accepted as well, since by the HTML standard it implies "noopener".
            if (!hasToken(rel, "noopener") && !hasToken(rel, "noreferrer"))
                securityMessage(QVE_MSG_WARNING, kMsgSecurityBlankTarget, kFlagSecurityBlankTarget, at,
                                u"security_blank_target",
                                u"The link opens another site in a new window (target=\"_blank\") without "
                                u"rel=\"noopener\": that page can reach this one.");
        }
    }

    // Content over http: on an https page; `active` content can act on the page.
    void mixed(const HtmlStartTag &tag, const char *attr, bool active, const Place &at)
    {
        // Only an address that spells out http: counts: a relative one, or one starting with "//",
        // takes the https: scheme of the page.
        if (!httpsPage || !isHttp(browserForm(value(tag, attr)))) return;
        if (active)
            securityMessage(QVE_MSG_ERROR, kMsgSecurityActiveMixed, kFlagSecurityMixedContent, at,
                            u"security_active_mixed_content",
                            u"<" + fromUtf8(tag.name) +
                                u"> loads content over http: on an https page; browsers "
                                u"block it.");
        else
            securityMessage(QVE_MSG_WARNING, kMsgSecurityPassiveMixed, kFlagSecurityMixedContent, at,
                            u"security_passive_mixed_content",
                            u"<" + fromUtf8(tag.name) + u"> loads content over http: on an https page.");
    }

    void securityElement(const HtmlStartTag &tag)
    {
        const std::string &n = tag.name;
        // Spares the other tags the cost of `placeOf`. An element given a check below must be
        // added to this list too, or the check is never reached.
        const bool interesting = n == "a" || n == "area" || n == "script" || n == "link" || n == "iframe" ||
                                 n == "frame" || n == "object" || n == "embed" || n == "img" || n == "source" ||
                                 n == "audio" || n == "video" || n == "input" || n == "form";
        if (!interesting) return;
        const Place at = placeOf(tag);
        if (n == "a" || n == "area") anchor(tag, at);
        if (n == "script") mixed(tag, "src", true, at);
        // Other kinds of link element are passed over; only a style sheet is treated as active
        // content.
        if (n == "link" && hasToken(value(tag, "rel"), "stylesheet")) mixed(tag, "href", true, at);
        if (n == "iframe" || n == "frame" || n == "embed") mixed(tag, "src", true, at);
        if (n == "object") mixed(tag, "data", true, at);
        if (n == "img" || n == "source" || n == "audio" || n == "video") mixed(tag, "src", false, at);
        if (n == "video") mixed(tag, "poster", false, at);
        if (n == "input" && lower(collapseHtmlSpace(value(tag, "type"))) == "image") mixed(tag, "src", false, at);
        // A password field outside a form is not noted, as there is no action to judge it by.
        if (n == "input" && lower(collapseHtmlSpace(value(tag, "type"))) == "password" && inForm)
            formHasPassword = true;
        if (n == "form") {
            // A form still open is judged first, because `formEnded` reads the action, place and
            // password mark that the next lines overwrite.
            formEnded();
            inForm = true;
            formHasPassword = false;
            formAction = value(tag, "action");
            form = at;
        }
    }
};

RuleChecker::RuleChecker(const OptionSet &opt, const std::string &utf8, const PageText &given, const u16 &address,
                         std::vector<Message> &out)
    : s_(std::make_unique<State>(opt, utf8, given, out))
{
    // An option group that was never set counts as having its bits off.
    auto bit = [&](int id, uint32_t b) {
        const auto it = opt.flags.find(id);
        return it != opt.flags.end() && (it->second & b);
    };
    s_->seo = bit(QVE_CFG_FLAGS_SEO, QVE_SEO_RULES);
    s_->mobile = bit(QVE_CFG_FLAGS_1040, QVE_CFG1040_MOBILE_RULES);
    s_->security = bit(QVE_CFG_FLAGS_1045, QVE_CFG1045_SECURITY_RULES);
    s_->notes = bit(QVE_CFG_FLAGS_1001, QVE_CFG1001_EXTENDED_MESSAGES);
    // An empty address, or one such as file:, leaves both scheme marks false. Mixed content is
    // then not reported, and `page` stays an invalid URL, which `otherOrigin` tests for.
    const QUrl page(toQ(address), QUrl::TolerantMode);
    const QString scheme = page.scheme().toLower();
    s_->httpsPage = scheme == QLatin1String("https");
    s_->httpPage = scheme == QLatin1String("http");
    if (s_->httpsPage || s_->httpPage) s_->page = page;
    size_t i = 0;
    while (i < utf8.size() && isSpace(utf8[i]))
        ++i;
    // Nine characters is the length of the doctype's opening, compared in any case. When the text
    // is blank, i equals its size, which substr accepts, giving an empty string.
    s_->wholePage = lower(utf8.substr(i, 9)) == "<!doctype";
}

RuleChecker::~RuleChecker() = default;

// True when at least one group is switched on; the numbered flags are not consulted.
bool RuleChecker::active() const { return s_->seo || s_->mobile || s_->security; }

void RuleChecker::element(const HtmlStartTag &tag, int64_t, uint32_t place)
{
    // Content of a template is passed over entirely, so its titles, headings and links neither
    // raise messages nor satisfy a rule.
    if (place & kPlaceTemplate) return;
    State &s = *s_;
    const std::string &n = tag.name;
    if (n == "html" || n == "head" || n == "body") {
        s.wholePage = true;
        if (n == "html") s.html = s.placeOf(tag);
        if (n == "head") s.head = s.placeOf(tag);
    } else if (n == "title" && !s.sawTitle) {
        s.sawTitle = true;
        s.title = s.placeOf(tag);
    } else if (n == "meta") {
        s.meta(tag);
    } else if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') {
        s.heading(tag);
    } else if (n == "object" || n == "embed") {
        s.mobileMessage(kMsgMobilePlugin, kFlagMobilePlugins, s.placeOf(tag), u"mobile_plugin",
                        u"<" + fromUtf8(n) + u"> needs a plugin, which mobile browsers do not run.");
    }
    // Stands apart from the chain above because links are tracked on their own. `linkEnded` must
    // come before the text is cleared and the place replaced, since it judges the previous link by
    // both.
    if (n == "a") {
        s.linkEnded();
        s.inLink = true;
        s.linkText.clear();
        s.link = s.placeOf(tag);
    }
    if (s.security) s.securityElement(tag);
}

void RuleChecker::merged(const HtmlStartTag &) {}

// An end tag for a link or form that was not open does no harm: both calls return at once.
void RuleChecker::closed(const std::string &name, int32_t, bool)
{
    if (name == "a") s_->linkEnded();
    if (name == "form") s_->formEnded();
}

void RuleChecker::implied(const std::string &, int32_t) {}

void RuleChecker::text(size_t from, size_t to, const std::string &, uint32_t place)
{
    State &s = *s_;
    // Hidden text is left out of the link's text. The size is tested before adding, and one run
    // adds no more than 256 bytes of source, so the buffer stays small however long the link is.
    if (!s.inLink || (place & (kPlaceHidden | kPlaceTemplate)) || s.linkText.size() > kLinkTextRead) return;
    s.linkText += decodeReferences(std::string_view(s.t).substr(from, std::min(to - from, kLinkTextRead)), false);
}

void RuleChecker::finish(const ResultObject &res)
{
    State &s = *s_;
    // A link or form that was never closed is judged here, before the return below, so these two
    // rules also work on a fragment.
    s.linkEnded();
    s.formEnded();
    // The rest asks for things only a whole page must have; a fragment without a doctype, html,
    // head or body is not blamed for lacking a title.
    if (!s.wholePage) return;
    // Something that is missing has no place of its own, so its message points at the head tag,
    // else the html tag, else the start of the text.
    const State::Place page = s.head.known ? s.head : s.html.known ? s.html : State::Place();
    if (!s.sawTitle) {
        s.seoMessage(QVE_MSG_WARNING, kMsgSeoTitleMissing, kFlagSeoTitle, page, u"seo_title_missing",
                     u"The page has no title.");
    } else {
        // The title's text comes from the result, while its place comes from the walk. A variable
        // that is not there counts as length 0 and is reported as an empty title.
        const auto v = res.vars.find("document_title");
        const size_t length = v == res.vars.end() ? 0 : characters(v->second.text);
        if (length == 0)
            s.seoMessage(QVE_MSG_WARNING, kMsgSeoTitleEmpty, kFlagSeoTitle, s.title, u"seo_title_empty",
                         u"The title is empty.");
        else if (length > kLongestTitle)
            s.seoMessage(QVE_MSG_WARNING, kMsgSeoTitleLong, kFlagSeoTitle, s.title, u"seo_title_long",
                         u"The title is " + number(int64_t(length)) +
                             u" characters long; search results show about 60.");
    }
    if (!s.sawDescription) {
        s.seoMessage(QVE_MSG_WARNING, kMsgSeoDescriptionMissing, kFlagSeoDescription, page, u"seo_description_missing",
                     u"The page has no meta description.");
    } else {
        const auto a = std::find_if(res.arrays.begin(), res.arrays.end(),
                                    [](const NamedArray &n) { return n.name == "metadesctext"; });
        const size_t length = a == res.arrays.end() || a->texts.empty() ? 0 : characters(u16(a->texts.front()));
        // An empty description shares its id and key with a missing one, but points at the meta
        // element and has its own text.
        if (length == 0)
            s.seoMessage(QVE_MSG_WARNING, kMsgSeoDescriptionMissing, kFlagSeoDescription, s.description,
                         u"seo_description_missing", u"The meta description is empty.");
        else if (length > kLongestDescription)
            s.seoMessage(QVE_MSG_WARNING, kMsgSeoDescriptionLong, kFlagSeoDescription, s.description,
                         u"seo_description_long",
                         u"The meta description is " + number(int64_t(length)) +
                             u" characters long; search results show about 160.");
    }
    if (s.h1s == 0)
        s.seoMessage(QVE_MSG_WARNING, kMsgSeoNoH1, kFlagSeoH1, page, u"seo_no_h1", u"The page has no h1 heading.");
    const auto words = res.vars.find("document_word_count");
    // A missing count is taken as 0 and so falls under the limit. The message is a note, which
    // `add` drops unless extended messages are on.
    const int64_t count = words == res.vars.end() ? 0 : words->second.i;
    if (count < kFewestWords)
        s.seoMessage(QVE_MSG_MESSAGE, kMsgSeoFewWords, kFlagSeoWordCount, page, u"seo_few_words",
                     u"The page has " + number(count) +
                         u" words of text; a page with fewer than 150 says little "
                         u"to search engines.");
    if (!s.sawViewport)
        s.mobileMessage(kMsgMobileNoViewport, kFlagMobileViewport, page, u"mobile_no_viewport",
                        u"The page has no viewport meta element: mobile browsers show it as a zoomed-out desktop "
                        u"page.");
}

} // namespace qve
