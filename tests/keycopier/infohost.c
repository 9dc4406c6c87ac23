/* A host of the fuelling control system as it would ask the key copier what
 * it offers: loads libTocklet.so by name, calls both descriptor entries and
 * prints what it finds, one line each:
 *   <entry> <count> "<text>" <entry name length>:<entry name> <caption length>:<caption> <rights in hex>
 * then "same-variable" or "other-variable" for two calls of PrawoInfo_GO, and
 * "newest" when the variable leads to the second call's list.
 * Exit 0 when every step worked, 1 otherwise. */
#include "tockletinfo.h"

#include <dlfcn.h>
#include <stdio.h>

static int show(const char *entryName, TockletInfoFunction entry, TockletList ***variable)
{
    *variable = 0;
    if (entry(variable) != 0 || !*variable || !**variable)
        return 1;
    const TockletList *list = **variable;
    if (list->Count < 1 || !list->Items || !list->Items[0].Object)
        return 1;
    const unsigned char *bytes = (const unsigned char *)list->Items[0].Object;
    const PluginInfoRec *record = (const PluginInfoRec *)bytes;
    printf("%s %d \"%s\" %u:%.*s %u:%.*s %02X%02X\n", entryName, (int)list->Count, list->Items[0].Text,
           record->EntryName[0], (int)record->EntryName[0], (const char *)record->EntryName + 1,
           record->MenuCaption[0], (int)record->MenuCaption[0], (const char *)record->MenuCaption + 1, bytes[513],
           bytes[512]);
    return 0;
}

int main(void)
{
    void *library = dlopen("libTocklet.so", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    TockletInfoFunction libraryInfo = (TockletInfoFunction)dlsym(library, TOCKLET_LIBRARY_INFO_ENTRY);
    TockletInfoFunction prawoInfo = (TockletInfoFunction)dlsym(library, TOCKLET_PRAWO_INFO_ENTRY);
    if (!libraryInfo || !prawoInfo) {
        fprintf(stderr, "entry missing\n");
        return 1;
    }
    TockletList **first = 0;
    TockletList **second = 0;
    if (show(TOCKLET_LIBRARY_INFO_ENTRY, libraryInfo, &first) || show(TOCKLET_PRAWO_INFO_ENTRY, prawoInfo, &first))
        return 1;
    const TockletList *firstList = *first;
    if (show(TOCKLET_PRAWO_INFO_ENTRY, prawoInfo, &second))
        return 1;
    printf("%s\n", first == second ? "same-variable" : "other-variable");
    if (*first != firstList)
        printf("newest\n");
    dlclose(library);
    return 0;
}
