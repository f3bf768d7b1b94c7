#pragma once
// Automatic end tags: "Insert Auto End Tag" closes the innermost element still
// open before the caret (walking back over tags with KyFindTagClass and
// asking the engine which elements take an end tag), and typing ">" behind a
// start tag can type its end tag.  Main thread only; the window is reached
// through gInserterHost.
#include <cstdint>

class KyEditView;
class QObject;
class QString;

namespace KyAutoEndTag {
// insertEndTag flags: "</" has just been typed, so only the name and ">" go in.
constexpr unsigned AFTER_END_TAG_OPEN = 0x1;
// The engine's answer (PMQGetInteger4EZW) whether an element takes an end tag.
constexpr int32_t ENGINE_HAS_END_TAG = 21003;

constexpr const char16_t *kInTagText = u"The caret cannot be in a tag when auto-inserting end tags.";
constexpr const char16_t *kNoEndTagText = u"Unable to auto-insert end tag. Can a valid end tag be here?";

// Insert Auto End Tag on the active edit view; sender is recorded for Repeat Last.
void insertEndTag(QObject *sender, unsigned flags);
// After ">" was typed into the view: types the matching end tag behind the
// caret when the start tag's element is on the automatic list.
void typeEndTagAfterGreaterThan(KyEditView *view);
// True when the element is on the automatic end-tag list (case ignored).
bool isAutoEndTagElement(const QString &name);
} // namespace KyAutoEndTag
