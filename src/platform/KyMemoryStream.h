#pragma once
// A growable block of bytes with a read/write position, which the loaders and
// checkers hand around: a whole file read into memory, or repaired bytes.
#include "platform/KyRegularFile.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

class KyMemoryStream {
public:
    const uint8_t *memory() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    uint8_t *memory() { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    uint64_t size() const { return m_bytes.size(); }
    uint64_t position() const { return m_position; }
    void setPosition(uint64_t p) { m_position = p > m_bytes.size() ? m_bytes.size() : p; }
    void setSize(uint64_t n)
    {
        m_bytes.resize(n);
        if (m_position > n) m_position = n;
    }
    void clear()
    {
        m_bytes.clear();
        m_position = 0;
    }

    // Writes at the position, growing the block as needed.
    void write(const void *data, uint64_t n)
    {
        if (!n) return;
        if (m_position + n > m_bytes.size()) m_bytes.resize(m_position + n);
        std::memcpy(m_bytes.data() + m_position, data, n);
        m_position += n;
    }

    // Reads up to n bytes from the position; returns the count read.
    uint64_t read(void *data, uint64_t n)
    {
        uint64_t left = m_bytes.size() - m_position;
        if (n > left) n = left;
        if (n) std::memcpy(data, m_bytes.data() + m_position, n);
        m_position += n;
        return n;
    }

    // Replaces the contents with a file's bytes (native path in UTF-8);
    // false, and the stream empty, when the file cannot be read.
    bool loadFromFile(const std::string &path)
    {
        clear();
        std::FILE *f = KyRegularFile::fopenForReading(path.c_str()); // never a FIFO or device
        if (!f) return false;
        bool ok = true;
        char buf[65536];
        for (;;) {
            size_t got = std::fread(buf, 1, sizeof buf, f);
            if (got) m_bytes.insert(m_bytes.end(), buf, buf + got);
            if (got < sizeof buf) {
                ok = !std::ferror(f);
                break;
            }
        }
        std::fclose(f);
        if (!ok) clear();
        return ok;
    }

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_position = 0;
};
