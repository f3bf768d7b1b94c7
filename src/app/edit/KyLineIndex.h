#pragma once
// KyLineIndex: a copy of a Scintilla document's line starts, each line's
// UTF-16 start and byte start side by side, so that turning a UTF-16 offset
// into a byte position reads one place in memory (Scintilla keeps the two
// starts in separate arrays, and each lookup crosses its message dispatch).
//
// The copy holds only while the text is unchanged: every change drops it,
// and it is made again from Scintilla's own index (so both always agree)
// only once the conversions since the change have cost about as much as
// making it does.  Documents of 4 GiB or more are never copied.
#include <cstddef>
#include <cstdint>
#include <vector>

class KyEditView;

class KyLineIndex {
public:
    // The text is about to change or has changed (the copy's room is kept).
    void drop()
    {
        m_lines.clear();
        m_blockStarts.clear();
        m_slowConversions = 0;
        m_nextCheck = kFirstCheck;
    }
    // By the copy: the starts of the line holding offset (the line
    // Scintilla's UTF-16 lookup answers) and of the next line (the text's
    // end after the last line).  False when there is no copy yet: the
    // caller asks Scintilla.  view shows the document.
    bool find(const KyEditView &view, int64_t offset, int64_t &start8, int64_t &start16, int64_t &end8, int64_t &end16);

private:
    // The copy is made once the conversions without it since the change
    // number an eighth of the lines: one costs about what copying a dozen
    // lines does.  The count is compared from kFirstCheck on, then at each
    // doubling.
    static constexpr uint64_t kFirstCheck = 64;
    static constexpr uint64_t kLinesPerConversion = 8;
    struct Starts {
        uint32_t units; // UTF-16 start
        uint32_t bytes; // byte start
    };
    // Lines by blocks: a block's lines lie in a few cache lines, and the
    // table of the blocks' first UTF-16 starts is small enough to stay cached.
    static constexpr size_t kBlockLines = 32;
    std::vector<Starts> m_lines; // one per line, then the text's end; empty: no copy
    std::vector<uint32_t> m_blockStarts;
    uint64_t m_slowConversions = 0;
    uint64_t m_nextCheck = kFirstCheck;

    bool build(const KyEditView &view);
};
