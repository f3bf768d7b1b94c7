// The document's side of the Links page: each call goes to the page of the
// document's Links list.
#include "app/fileinfoclass.h"
#include "documents/links/KyLinksPage.h"

int fileinfoclass::updateLinksResults(unsigned flags)
{
    KyLinksPage *page = KyLinksPage::of(linksListView);
    return page ? page->updateLinksResults(this, flags) : -1;
}

void fileinfoclass::updateStatusBar_Links()
{
    if (KyLinksPage *page = KyLinksPage::of(linksListView)) page->updateStatusBar_Links(this);
}

void fileinfoclass::updateResults_LinksSheetImageIndex(unsigned flags)
{
    if (KyLinksPage *page = KyLinksPage::of(linksListView)) page->updateResults_LinksSheetImageIndex(this, flags);
}

int fileinfoclass::SortLinks(int column, unsigned flags)
{
    KyLinksPage *page = KyLinksPage::of(linksListView);
    return page ? page->SortLinks(this, column, flags) : -1;
}
