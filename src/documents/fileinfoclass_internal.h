#pragma once
// What the documents layer's parts of fileinfoclass share: settings with
// their defaults when no program object exists.
#include <QString>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "base/strings/StrStore.h"
#include "base/text/TextBridge.h"

namespace KyDocDetail {

// The settings in use: the program's, or the defaults without a program object.
const interfaceclass &iface();
const prgconfigclass &config();
inline uint32_t flags2V45() { return iface().Flags2V45; }
inline uint32_t flags5() { return iface().Flags5; }
inline uint32_t tipFlags() { return iface().TipFlags; }
inline uint32_t editorFlags40() { return config().Flags40; }
inline int64_t maxLineLengthToParse() { return iface().EditorMaxLineLengthToParse; }
inline StrStore noExtensionFileTypeID() { return config().NoExtensionFileTypeID; }
inline StrStore defaultFileExtension() { return config().DefaultFileExtension; }
StrStore temporaryFolder();

// The tab colour used when results do not colour the tab (clBtnFace).
inline QColor buttonFace() { return QColor(0xF0, 0xF0, 0xF0); }
// 0x00BBGGRR to a colour.
inline QColor bgr(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

} // namespace KyDocDetail
