/* What a host needs to use the key-copier library, in plain C: the copy
 * entry with its slots and the message 1025 it posts (a Qt host follows this
 * part and links nothing of the project's), and the descriptor record and
 * list that LibraryInfo_GO and PrawoInfo_GO hand over (a host in C or C++
 * reads them without Qt).
 *
 * ---- The copy entry ----
 *
 * TockletCopy_GO(hostParams) runs one copy in a modal window on the calling
 * thread, which must be the Qt host's GUI thread (one Qt 6, one C++ runtime
 * with the library), and returns 0 once the window has closed. hostParams is
 * the address of the host's variable that holds its slot list, a Qt
 * QStringList of at least 19 slots (QStringList ** in C++); the host owns the
 * list, and the variable must hold the same list for the whole call. Slots:
 *   18 in:  the dump folder, with its trailing separator;
 *    0 out: the full path of the dump written during the call (untouched when
 *           none was written);
 *    1 in:  the window that gets the message: the winId() of a top-level
 *           widget of the host, in decimal;
 *    2 in:  a number the message carries back, in decimal.
 * Slots 1 and 2 hold decimal integers in the signed 64-bit range, with an
 * optional minus sign and nothing else; when either holds anything else, or
 * slot 1 names no top-level widget, nothing is posted.
 *
 * ---- Message 1025 ----
 *
 * At the end of every call the library posts (QCoreApplication::postEvent) a
 * plain QEvent of type TOCKLET_MESSAGE_TYPE to the widget of slot 1: an
 * object of Qt's own class, not of a class of the library, so the host may
 * unload the library right after the call and the event is still delivered
 * and freed without any code of the library. The library reserves the type
 * with QEvent::registerEventType(TOCKLET_MESSAGE_TYPE) before its first post.
 *
 * The event carries no data: its two parameters (0 and the number of slot 2)
 * wait on the receiving widget, in its dynamic property
 * TOCKLET_MESSAGE_PROPERTY, a QVariantList with one item per message posted
 * and not yet taken, oldest first; each item is a QVariantList of the two
 * parameters as qlonglong. The host takes them when the event arrives (in
 * its widget's event() or customEvent(), or an event filter), first item
 * first, and stores the rest back:
 *
 *     QVariantList queue = widget->property(TOCKLET_MESSAGE_PROPERTY).toList();
 *     if (!queue.isEmpty()) {
 *         const QVariantList message = queue.takeFirst().toList();
 *         widget->setProperty(TOCKLET_MESSAGE_PROPERTY,
 *                             queue.isEmpty() ? QVariant() : QVariant(queue));
 *         qlonglong wParam = message.value(0).toLongLong(); // always 0
 *         qlonglong lParam = message.value(1).toLongLong(); // slot 2
 *     }
 *
 * The property's values are Qt's own types, so they too outlive the library.
 *
 * ---- The descriptor exports ----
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

/* The copy entry: TockletCopyFunction(address of the host's variable that
 * holds its QStringList *). The result is always 0. */
typedef int32_t (*TockletCopyFunction)(void *hostParams);

#define TOCKLET_COPY_ENTRY "TockletCopy_GO"

#define TOCKLET_SLOT_DUMP_PATH 0
#define TOCKLET_SLOT_WINDOW 1
#define TOCKLET_SLOT_POSTED_NUMBER 2
#define TOCKLET_SLOT_DUMP_FOLDER 18
#define TOCKLET_SLOT_COUNT_MIN 19

#define TOCKLET_MESSAGE_TYPE 1025
#define TOCKLET_MESSAGE_PROPERTY "TockletMessages"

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
