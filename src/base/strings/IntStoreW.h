#pragma once
// Growable array of signed 32-bit integers: item options of lists, line number
// lists and other small integer lists.  Growth is exact (one value at a time
// grows by 4), which keeps the many small option lists small.
#include <cstdint>
#include <cstdio>

class IntStoreW {
public:
    // Negative when key sorts before element, 0 when equal, positive after.
    using CompareFunction = int (*)(int key, int element);

    IntStoreW() = default;
    IntStoreW(int64_t n, int value);
    IntStoreW(const IntStoreW &other);
    IntStoreW(IntStoreW &&other) noexcept;
    ~IntStoreW();

    IntStoreW &operator=(const IntStoreW &other);
    void move(IntStoreW &other) noexcept;
    bool operator==(const IntStoreW &other) const;
    IntStoreW &operator<<(const IntStoreW &other);

    // File form at the current position: [u32 1][u32 count][count x i32], little-endian.
    bool loadArray(FILE *file);
    bool saveArray(FILE *file) const;

    void kyrealloc_exact_aux(uint64_t n);
    void shrink_to_fit();

    int &operator[](uint64_t index);
    const int &operator[](uint64_t index) const;

    uint64_t size() const { return m_count; }
    uint64_t capacity() const { return m_capacity; }
    int *data() { return m_values; }
    const int *data() const { return m_values; }
    void clear() { m_count = 0; }

    void push_back(int value);
    void addInt(int value, CompareFunction cmp = nullptr);
    uint64_t kybsearch(int value, CompareFunction cmp) const;
    uint64_t kylsearch(int value) const;
    bool isIntInArray(int value, CompareFunction cmp = nullptr) const;
    void add_IfDoesntExist(const IntStoreW &other);
    bool areAllValuesEqual() const;

    bool removeInt_First(int value);
    uint64_t removeInt_All(int value);
    int replaceInt_First(int key, int value);
    bool deleteInt(int value, CompareFunction cmp = nullptr);
    bool deleteIntIndex(uint64_t index);

    // Helpers on plain integer arrays.
    static bool isIntInArray(int value, const int *list); // list ends at the first -1
    // Sets the entries to -1, up to the first -1 unless INIT_WHOLE.
    static constexpr unsigned INIT_WHOLE = 0x1;
    static uint64_t initializeIntArray(int *array, uint64_t count, unsigned flags);
    static int64_t getIndexOfEntry(const int *array, uint64_t count, int value);
    static uint64_t getIntCount(const int *array, uint64_t count, int value);

private:
    void growForOneMore();
    void removeAt(uint64_t index);

    int *m_values = nullptr;
    uint64_t m_count = 0;
    uint64_t m_capacity = 0;
};
