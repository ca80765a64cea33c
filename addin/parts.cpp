/*
 * Fills AddinParts with the linked implementations and keeps one static table, reached through
 * Parts(), whose entries tests may replace.
 */
#include "addin/parts.h"

#include "dialogs/frm_settings.h"
#include "getdata/get_data.h"
#include "maps/map_pictures.h"

namespace qip {

AddinParts LinkedParts() {
    AddinParts parts;
    parts.runRowcaster = RunRowcaster;
    parts.loadFormulaDialog = LoadFormulaDialog;
    parts.unloadFormulaDialog = UnloadFormulaDialog;
    parts.showSettingsDialog = [] {
        ShowSettingsDialog([] {
            // Looks up quitMapPoint through Parts() when called, so a replacement or an emptied
            // entry is honoured.
            if (Parts().quitMapPoint) Parts().quitMapPoint();
        });
    };
    parts.quitMapPoint = QuitMapPoint;
    parts.releaseMapPoint = ReleaseMapPoint;
    return parts;
}

AddinParts& Parts() {
    static AddinParts parts = LinkedParts();
    return parts;
}

}  // namespace qip
