#include "addin/parts.h"

#include "getdata/get_data.h"

namespace qip {

AddinParts LinkedParts() {
    AddinParts parts;
    parts.runRowcaster = RunRowcaster;
    parts.loadFormulaDialog = LoadFormulaDialog;
    parts.unloadFormulaDialog = UnloadFormulaDialog;
    // The Application Settings dialog and the map pictures are not built yet.
    return parts;
}

AddinParts& Parts() {
    static AddinParts parts = LinkedParts();
    return parts;
}

}  // namespace qip
