/* What the key-copier library tells a host about itself: the descriptor
 * record and the list that LibraryInfo_GO and PrawoInfo_GO hand over. Plain C,
 * so that a host in C or C++ reads them without Qt.
 *
 * A call fills the host's variable with the address of a variable of the
 * library's own (one per export), which holds the newest list; the record is
 * the object of the list's only item. The library never frees a list or a
 * record: both come from malloc() and stay allocated, and each call of an
 * export puts a new list into that export's variable. The library's variables
 * are gone once it is unloaded, so a host reads the list while it is loaded
 * (or keeps the list's own address, which stays valid). */
#ifndef TOCKLETINFO_H
#define TOCKLETINFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 514 bytes. EntryName and MenuCaption are short strings: the first byte is
 * the number of characters that follow (text in Windows-1250), the bytes
 * after the text are zero. Rights: bit n set means that user right n is
 * required, little-endian. */
#pragma pack(push, 1)
typedef struct PluginInfoRec {
    unsigned char EntryName[256];
    unsigned char MenuCaption[256];
    uint16_t Rights;
} PluginInfoRec;
#pragma pack(pop)

/* One item of a list: a text (NUL-terminated, Windows-1250) and the object
 * that belongs to it. */
typedef struct TockletListItem {
    const char *Text;
    void *Object;
} TockletListItem;

typedef struct TockletList {
    int32_t Count;
    TockletListItem *Items;
} TockletList;

/* LibraryInfo_GO(out) and PrawoInfo_GO(out): out is the address of the host's
 * variable; after the call it holds the address of the export's own variable,
 * which holds the newest list. The result is always 0. */
typedef int32_t (*TockletInfoFunction)(TockletList ***out);

#define TOCKLET_LIBRARY_INFO_ENTRY "LibraryInfo_GO"
#define TOCKLET_PRAWO_INFO_ENTRY "PrawoInfo_GO"

#ifdef __cplusplus
}
static_assert(sizeof(PluginInfoRec) == 514, "PluginInfoRec is 514 bytes");
#else
_Static_assert(sizeof(PluginInfoRec) == 514, "PluginInfoRec is 514 bytes");
#endif

#endif
