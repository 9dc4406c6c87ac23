#include "pageinfo.h"

#include <algorithm>

int PageInfo::usableByteCount() const
{
    return std::clamp<int>(ByteCount, 0, kPageDataSize);
}

int PageList::add(std::unique_ptr<PageInfo> record)
{
    if (!record)
        return -1;
    m_records.push_back(std::move(record));
    return count() - 1;
}

void PageList::clear()
{
    m_records.clear();
}
