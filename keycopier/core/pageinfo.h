#pragma once

// Page records of a key as the copier holds them, and the list that owns them.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Page kinds. 0 (scratchpad image) and 2 (8-byte block) are reserved codes
// that the copier never produces.
inline constexpr int16_t kPageKindMemory = 1;
inline constexpr int16_t kPageKindAppRegister = 3;

// The most data bytes a record holds.
inline constexpr int kPageDataSize = 34;

// One page of a key on its way from the key to the dump file and back.
struct PageInfo
{
    // Page number; for the application register, the value the driver gave
    // back for the address byte (0 on a sound bus).
    int16_t PageNum = 0;
    // The page after this one, or the redirection target; 0 for the
    // application register.
    int16_t NextPageNum = 0;
    // The page the device redirects this one to; -1 for none.
    int16_t RedirectPage = -1;
    // Number of data bytes: 32 for a page, 8 for the application register, or
    // what the extended page read gave. Writers use at most kPageDataSize.
    int16_t ByteCount = 0;
    // kPageKindMemory or kPageKindAppRegister.
    int16_t PageKind = 0;
    // The data bytes from byte 0 on.
    std::array<uint8_t, kPageDataSize> PageData{};
    // Display class of each data byte; the last element is never used.
    std::array<int16_t, 33> DisplayClass{};
    // The next read of this record addresses the device with the strong access.
    bool StrongAccess = false;
    // Bytes of the record the write-back has already put on the destination.
    int16_t BytesWritten = 0;
    // The record's text in the page list.
    QString PageCaption;

    // ByteCount limited to what PageData holds (0..kPageDataSize), the number
    // of bytes any writer of the record may use.
    int usableByteCount() const;
};

// The copier's page list: the records in the order they were read or
// reloaded. The list owns its records; emptying it disposes of them. The text
// of an item is its record's PageCaption.
class PageList
{
public:
    using Records = std::vector<std::unique_ptr<PageInfo>>;

    PageList() = default;
    PageList(const PageList &) = delete;
    PageList &operator=(const PageList &) = delete;
    PageList(PageList &&) = default;
    PageList &operator=(PageList &&) = default;

    // Takes the record over and appends it; returns its index. A null record
    // is not added and gives -1.
    int add(std::unique_ptr<PageInfo> record);
    // Disposes of every record.
    void clear();

    int count() const { return int(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }

    // The record at index (0 <= index < count()).
    PageInfo &at(int index) { return *m_records.at(std::size_t(index)); }
    const PageInfo &at(int index) const { return *m_records.at(std::size_t(index)); }
    PageInfo &operator[](int index) { return at(index); }
    const PageInfo &operator[](int index) const { return at(index); }

    // Iteration over the owning pointers, in list order.
    Records::const_iterator begin() const { return m_records.begin(); }
    Records::const_iterator end() const { return m_records.end(); }

private:
    Records m_records;
};
