// Until the map pictures are linked in: the MapPoint objects are never set.
#include "addin/seams.h"

namespace qip {

com::Ref<com::Object> MapPointApp;
com::Ref<com::Object> MapPointDriverProfile;

}  // namespace qip
