// The document's side of the Links page: each call goes to the page of the
// document's Links list.
#include "app/fileinfoclass.h"
#include "documents/KyDocuments.h"
#include "documents/links/KyLinksPage.h"

int KyDocuments::updateLinksResults(fileinfoclass &doc, unsigned flags)
{
    KyLinksPage *page = KyLinksPage::of(doc.linksListView);
    return page ? page->updateLinksResults(&doc, flags) : -1;
}

void KyDocuments::updateStatusBar_Links(fileinfoclass &doc)
{
    if (KyLinksPage *page = KyLinksPage::of(doc.linksListView)) page->updateStatusBar_Links(&doc);
}

void KyDocuments::updateResults_LinksSheetImageIndex(fileinfoclass &doc, unsigned flags)
{
    if (KyLinksPage *page = KyLinksPage::of(doc.linksListView)) page->updateResults_LinksSheetImageIndex(&doc, flags);
}

int KyDocuments::SortLinks(fileinfoclass &doc, int column, unsigned flags)
{
    KyLinksPage *page = KyLinksPage::of(doc.linksListView);
    return page ? page->SortLinks(&doc, column, flags) : -1;
}
