// The descriptor entries: what the library offers a host of the fuelling
// control system (its copy entry, a caption for it and the user rights it
// requires).

#include "rights.h"
#include "tockletexport.h"
#include "tockletinfo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr char kEntryName[] = "TockletCopy_GO";
// Windows-1250; the caption has no letters outside ASCII.
constexpr char kMenuCaption[] = "Importuj dane z klucza (Kastrel/Tovex)";

// Each entry's own variable: the newest list it made.
TockletList *LibraryInfoList = nullptr;
TockletList *PrawoInfoList = nullptr;

void *allocate(size_t size)
{
    void *p = std::calloc(1, size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void setShortString(unsigned char (&field)[256], const char *text)
{
    const size_t length = std::strlen(text);
    static_assert(sizeof kMenuCaption - 1 <= 255 && sizeof kEntryName - 1 <= 255);
    field[0] = static_cast<unsigned char>(length);
    std::memcpy(field + 1, text, length);
}

// A new record with the entry's name and caption; its rights word 0.
PluginInfoRec *newRecord()
{
    auto *record = static_cast<PluginInfoRec *>(allocate(sizeof(PluginInfoRec)));
    setShortString(record->EntryName, kEntryName);
    setShortString(record->MenuCaption, kMenuCaption);
    return record;
}

void setRights(PluginInfoRec *record, uint16_t rights)
{
    auto *bytes = reinterpret_cast<unsigned char *>(&record->Rights);
    bytes[0] = static_cast<unsigned char>(rights & 0xFF);
    bytes[1] = static_cast<unsigned char>(rights >> 8);
}

// A new list of one item, an empty text with the record as its object, put
// into the entry's variable (the previous list stays allocated); the host's
// variable gets the address of the entry's variable.
void handOver(TockletList *&variable, PluginInfoRec *record, TockletList ***out)
{
    auto *list = static_cast<TockletList *>(allocate(sizeof(TockletList)));
    auto *items = static_cast<TockletListItem *>(allocate(sizeof(TockletListItem)));
    items[0].Text = static_cast<const char *>(allocate(1));
    items[0].Object = record;
    list->Items = items;
    list->Count = 1;
    variable = list;
    if (out)
        *out = &variable;
}

} // namespace

TOCKLET_EXPORT int32_t LibraryInfo_GO(TockletList ***out)
{
    try {
        handOver(LibraryInfoList, newRecord(), out);
    } catch (...) {
    }
    return 0;
}

TOCKLET_EXPORT int32_t PrawoInfo_GO(TockletList ***out)
{
    try {
        PluginInfoRec *record = newRecord();
        setRights(record, RightsToWord(rightsOf({0})));
        handOver(PrawoInfoList, record, out);
    } catch (...) {
    }
    return 0;
}
