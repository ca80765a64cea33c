// Until the data-age reminder is linked in: the check only ends the pending state.
#include "addin/addin_services.h"

namespace qip {

bool DataWarnPending = false;
void CheckDataAge() { DataWarnPending = false; }

}  // namespace qip
