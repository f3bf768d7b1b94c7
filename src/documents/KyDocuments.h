#pragma once
// The documents layer's side of the document record.  fileinfoclass (app
// layer) holds the record's data and what that layer calls itself; the
// behaviour that needs this layer (names and file types, loading and saving,
// engine results, message and link records, the Links page, web requests)
// is here, as functions over the record, so that each layer defines only its
// own types.  install() puts the part the application layer calls back into
// (construction, names, refresh, results, tool versions) into the record's
// hook table once: the main window calls it while it is built, tests before
// making records.  Main thread only, as the record.
#include <cstdint>

#include "app/fileinfoclass.h"

class FileStore;
class KyEditDocument;
class LinkCheckJobInterface;
class StrStore;
class fileinfoextraclass;
class msginfoclass;
class parserclass;

namespace KyDocuments {
void install();
// The Results text of a document's Open Documents row: "03e,12w", "07 finds",
// "120 repl.", or empty without a result.
StrStore &getOpenDocs_Results(const fileinfoclass &doc, StrStore &out);

// --- the record: copies, the saved state, major changes, queries --------------
void copyFrom(fileinfoclass &doc, fileinfoclass *other, unsigned flags);
void setSaved(fileinfoclass &doc, bool saved);
void updateForFileSavedStatusChange(fileinfoclass &doc);
void setDocChanged2(fileinfoclass &doc);
void setMajorUndo(fileinfoclass &doc, fileinfoclass *snapshot, const StrStore *text);
void setMajorRedo(fileinfoclass &doc, fileinfoclass *snapshot);
int64_t getInteger(fileinfoclass &doc, int code);
int64_t getIntegerStatic(int64_t handle, unsigned flags);
int64_t getInteger2(fileinfoclass &doc, int structureLine, unsigned flags);
int64_t getInteger3(fileinfoclass &doc, int code);
int setInteger(fileinfoclass &doc, int value, unsigned flags);
const char16_t *getString(fileinfoclass &doc, unsigned flags);
int getEOLType(const fileinfoclass &doc);
void loadFileStoreFromEditSource(fileinfoclass &doc, FileStore &store, unsigned flags);
bool canReload(const fileinfoclass &doc);
bool canSave(const fileinfoclass &doc);
bool canValidate(const fileinfoclass &doc);
bool canWBPreview(const fileinfoclass &doc);
void setExtraInfoPointer_Takes(fileinfoclass &doc, fileinfoextraclass *descriptor, unsigned flags);
void setUrl(fileinfoclass &doc, const KyStuff::StringBase &url);
unsigned updateTab(fileinfoclass &doc, unsigned flags);

// --- names, file types and code pages -------------------------------------------
void getFileNameWork(const fileinfoclass &doc, StrStore &out, unsigned flags);
StrStore &getFileName2(const fileinfoclass &doc, StrStore &out, unsigned flags);
void setFileName(fileinfoclass &doc, const KyStuff::StringBase &name);
bool fileExists(const fileinfoclass &doc);
bool isURL(const fileinfoclass &doc);
const StrStore &getFullTarget(const fileinfoclass &doc);
const StrStore &getFullTarget_WithRedirect(const fileinfoclass &doc);
void setWBSource(fileinfoclass &doc, bool on);
int getFileType(const KyStuff::StringBase &name, const parserclass **scheme, unsigned flags);
int getLooksLikeFileType(fileinfoclass &doc);
bool looksLikeCSS(fileinfoclass &doc);
bool isXHTML(KyEditDocument *document);
const char16_t *getFileTypeName(const fileinfoclass &doc);
StrStore getExtension_Default(fileinfoclass &doc);
void setCodePage(fileinfoclass &doc, codepage_t cp, bool force);
void setCodePageEx(fileinfoclass &doc, codepage_t cp, bool bom, unsigned flags);
bool setCodePage_Auto(fileinfoclass &doc, codepage_t *out);
void updateCopyCodePage(fileinfoclass &doc);
bool guessCodePage(fileinfoclass &doc, codepage_t *out);
bool isSourceUnicode(const fileinfoclass &doc);
StrStore &getSourceCodePageString(const fileinfoclass &doc, StrStore &out, unsigned flags);
void updateWork(fileinfoclass &doc);

// --- loading, saving and reloading ----------------------------------------------
int load(fileinfoclass &doc, fileinfoclass::LoadArgsClass &args);
int load2(fileinfoclass::LoadArgsClass &args);
bool setFileTime(fileinfoclass &doc, const char16_t *path);
int hasFileTimeChangedEx(fileinfoclass &doc, unsigned flags);
inline bool hasFileTimeChanged(fileinfoclass &doc) { return hasFileTimeChangedEx(doc, 0) == 1; }
bool hasLongLines(fileinfoclass &doc, bool *computedNow, uint64_t *longestLength, uint64_t *longestLine);
int saveToFileNormal(fileinfoclass &doc, unsigned mode = 0);
int saveToFileEx(fileinfoclass &doc, const char16_t *path, codepage_t cp, bool writeBom, unsigned mode);
int saveToFileCopy(fileinfoclass &doc);
int reload(fileinfoclass &doc);
// Whether reloading the document from the file at path (on disk) is kept as
// one undo step: only while the step's copies of both texts stay small.
bool reloadKeepsUndo(fileinfoclass &doc, const char16_t *path);
int saveCopy(fileinfoclass &doc, const char16_t *path, codepage_t cp, bool writeBom, unsigned mode);

// --- engine results and message records -----------------------------------------
int64_t reset_Handles(fileinfoclass &doc, unsigned flags);
void update_msginfoarray(fileinfoclass &doc);
int update2(fileinfoclass &doc, unsigned flags);
int update2Aux(msginfoclass *message, unsigned flags);
int loadEditFromResult(fileinfoclass &doc, int64_t handle, unsigned flags);
int64_t getNumErrorsAndWarnings_MainListView(fileinfoclass &doc);
void updateAll(fileinfoclass::List *list, unsigned flags);
void reset_ResultsAux(fileinfoclass::List *list);
void setNumFinds_Done(fileinfoclass &doc);
void setNumReplacements(fileinfoclass &doc, int count);
void updateEditDocument(KyEditDocument *document, unsigned flags);
int SortMessageCategoriesFunction(const void *a, const void *b);

// --- link arrays, link checking, the Links page and link exports (links/) ------
int32_t *createNewLinkArray(fileinfoclass::LinkLocArray *&array, EditorLinkStoreSupport *&support);
int32_t *createNewLinkArray(fileinfoclass::LinkMainArray *&array, EditorLinkStoreSupport *&support);
int32_t createLinkArray(int32_t handle, fileinfoclass::LinkLocArray **occurrences,
                        fileinfoclass::LinkMainArray **records, EditorLinkStoreSupport *&support,
                        const fileinfoextraclass *descriptor, uint64_t *count, const char16_t *baseAddress);
void updateLinkArray(fileinfoclass::LinkLocArray *array, unsigned flags);
void updateLinkArray(fileinfoclass::LinkMainArray *array, LinkCheckJobInterface *job, unsigned flags);
void updateLinkArrayFromDLL(fileinfoclass::LinkLocArray *array);
void updateLinkArrayFromDLL(fileinfoclass::LinkMainArray *array, LinkCheckJobInterface *job);
void updateLinkArrayFromDLL_Aux(EditorLinkStore_Main *link, LinkCheckJobInterface *job);
void updateLinkArrayFromDLL_CheckMediaType(EditorLinkStore_Main *link, const char16_t *contentType);
void updateLinkArrayFromDLL_CheckMediaType_Bad(EditorLinkStore_Main *link, const StrStore &comment);
const StrStore *get_basehref(fileinfoclass &doc);
void set_basehref(fileinfoclass &doc, const char16_t *text, bool fix);
bool useUsernamePassword(const char16_t *documentUrl, const StrStore &link);
void reset_ForLinkCacheReset(fileinfoclass &doc);
void reset_ForLinkCacheReset(fileinfoclass::List *list);
// Builds the occurrence array for the current result when missing (base
// address refreshed from get_basehref first); the createLinkArray result.
int32_t buildLinkArray(fileinfoclass &doc);
void loadLinkArrayIntoValidator(fileinfoclass::LinkLocArray *array, LinkCheckJobInterface *job);
int32_t go_LinkCheck(unsigned flags);
void exportLinks(fileinfoclass &doc, fileinfoclass *target, unsigned flags);
// The Links page of the document's Links list (nothing without one).
int updateLinksResults(fileinfoclass &doc, unsigned flags);
void updateStatusBar_Links(fileinfoclass &doc);
void updateResults_LinksSheetImageIndex(fileinfoclass &doc, unsigned flags);
int SortLinks(fileinfoclass &doc, int column, unsigned flags);
void exportLinks_CSV(fileinfoclass &doc, fileinfoclass *target, unsigned flags);
} // namespace KyDocuments
