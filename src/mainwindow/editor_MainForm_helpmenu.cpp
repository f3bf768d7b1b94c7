// The Help menu's topics and web pages.  Topics go to the engine's help
// request, which shows the program's own help document; pages open through
// the engine's address request in the desktop's browser.  Every address the
// menus open stands in one table.
#include <QAction>

#include "app/controls/KyControlFunctions.h"
#include "app/engine/KyEngineBinding.h"
#include "app/tips/KyTips.h"
#include "mainwindow/editor_MainForm.h"

namespace {

struct LinkPage {
    const char *item;
    const char *address;
};

// The maker's pages, then the standards' own.
const LinkPage kLinkPages[] = {
    {"HelpOnline", "https://www.trinavel.example/quorvale/help/21/"},
    {"LinksPMQHome", "https://www.trinavel.example/"},
    {"LinksSupport", "https://www.trinavel.example/support/"},
    {"LinksSupportForum", "https://www.trinavel.example/forum/"},
    {"LinksRecommendedResources", "https://www.trinavel.example/resources/"},
    {"LinksWhatsNew", "https://www.trinavel.example/quorvale/news/"},
    {"LinksDownload", "https://www.trinavel.example/download/"},
    {"LinksReference", "https://www.trinavel.example/reference/?v="},
    {"LinksWorldWideWebConsortium", "https://www.w3.org/"},
    {"LinksSpecsHTML401", "https://www.w3.org/TR/html401/"},
    {"LinksSpecsXHTML10", "https://www.w3.org/TR/xhtml1/"},
    {"LinksSpecsXHTML11", "https://www.w3.org/TR/xhtml11/"},
    {"LinksSpecsHTML5", "https://www.w3.org/TR/2014/REC-html5-20141028/"},
    {"LinksSpecsHTML51", "https://www.w3.org/TR/html51/"},
    {"LinksSpecsHTML52", "https://www.w3.org/TR/html52/"},
    {"LinksSpecsHTML5WHATWG", "https://html.spec.whatwg.org/multipage/"},
    {"LinksSpecsCSS1", "https://www.w3.org/TR/CSS1/"},
    {"LinksSpecsCSS21", "https://www.w3.org/TR/CSS21/"},
    {"LinksSpecsCSS", "https://www.w3.org/Style/CSS/"},
    {"LinksSpecsAMPHTML", "https://amp.dev/documentation/guides-and-tutorials/learn/spec/amphtml/"},
    {"LinksWCAG10", "https://www.w3.org/TR/WCAG10/"},
    {"LinksWCAG20", "https://www.w3.org/TR/WCAG20/"},
    {"LinksSection508Accessibility", "https://www.section508.gov/"},
};

} // namespace

QString TQVLMWForm::linkAddress(const char *item)
{
    for (const LinkPage &p : kLinkPages) {
        if (qstrcmp(p.item, item) != 0) continue;
        QString address = QString::fromLatin1(p.address);
        // The reference page is told which version's reference to show.
        if (address.endsWith(QLatin1String("?v="))) address += QString::fromUtf16(KyEngine::kProgramVersionText);
        return address;
    }
    return QString();
}

void TQVLMWForm::openLinkItem(const char *item)
{
    if (isShuttingDown() || !KyEngine::isBound()) return;
    const QString address = linkAddress(item);
    if (address.isEmpty()) return;
    KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_OPEN_ADDRESS, address.toStdU16String().c_str(), 0);
}

void TQVLMWForm::showHelpTopic(const char16_t *topic)
{
    if (isShuttingDown() || !KyEngine::isBound()) return;
    KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_HELP_TOPIC, topic, 0);
}

void TQVLMWForm::HelpContentsClick() { showHelpTopic(u"getting_started.htm"); }
void TQVLMWForm::HelpGettingStartedClick() { showHelpTopic(u"getting_started.htm"); }
void TQVLMWForm::ToolsHelpClick() { showHelpTopic(u"tools.htm"); }
void TQVLMWForm::EditorPopupHelpClick() { showHelpTopic(u"selected_text_processing.htm"); }
void TQVLMWForm::TidyHelpBtnClick() { showHelpTopic(u"html_tidy_tool.htm"); }

void TQVLMWForm::HelpStartupTipsClick()
{
    if (!isShuttingDown()) ShowStartupTips(KY_STARTUP_TIPS_FORCE | KY_STARTUP_TIPS_FOCUS);
}

void TQVLMWForm::HelpOnlineClick() { openLinkItem("HelpOnline"); }
void TQVLMWForm::LinksPMQHomeClick() { openLinkItem("LinksPMQHome"); }
void TQVLMWForm::LinksSupportClick() { openLinkItem("LinksSupport"); }
void TQVLMWForm::LinksSupportForumClick() { openLinkItem("LinksSupportForum"); }
void TQVLMWForm::LinksRecommendedResourcesClick() { openLinkItem("LinksRecommendedResources"); }
void TQVLMWForm::LinksWhatsNewClick() { openLinkItem("LinksWhatsNew"); }
void TQVLMWForm::LinksDownloadClick() { openLinkItem("LinksDownload"); }
void TQVLMWForm::LinksReferenceClick() { openLinkItem("LinksReference"); }

void TQVLMWForm::AskQuestionClick()
{
    if (isShuttingDown()) return;
    setStatusBarTextEx(u"Opening web page to ask a question, please wait...", ST_NOTICE);
    KyAskQuestion();
}

void TQVLMWForm::SendFeedbackClick()
{
    if (isShuttingDown()) return;
    setStatusBarTextEx(u"Opening web page to send feedback, please wait...", ST_NOTICE);
    KySendFeedback();
}
